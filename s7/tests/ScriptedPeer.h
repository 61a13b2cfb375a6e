#pragma once
// A loopback TCP peer for transport and connection tests: the test thread
// drives it step by step (accept, read a frame, answer with given bytes,
// split frames, close) while the client runs on its own threads.
#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

class ScriptedPeer {
 public:
  ScriptedPeer();  // listens on 127.0.0.1, port chosen by the system
  ~ScriptedPeer();
  uint16_t Port() const { return port_; }

  bool Accept(int timeoutMs = 10000);
  // One whole TPKT frame; empty on timeout or close.
  std::vector<uint8_t> ReadFrame(int timeoutMs = 10000);
  // The S7 PDU of the next DT frame; empty on timeout or close.
  std::vector<uint8_t> ReadPdu(int timeoutMs = 10000);
  bool Send(const std::vector<uint8_t>& bytes);
  bool SendPdu(const std::vector<uint8_t>& pdu) { return Send(DT(pdu)); }
  // Closes the accepted connection.
  void Close();
  // True once the client has closed its side (read returns 0).
  bool WaitClosed(int timeoutMs = 10000);

  // Accepts, confirms the CR (TPDU size code), answers the setup request with
  // `pduSize`. The CR and the setup PDU are kept for inspection.
  bool Handshake(uint16_t pduSize = 960, uint8_t tpduCode = 0x0A);
  std::vector<uint8_t> cr, setup;

  static std::vector<uint8_t> DT(const std::vector<uint8_t>& pdu);
  static std::vector<uint8_t> CC(uint8_t tpduCode);
  static std::vector<uint8_t> DR();
  // The answer to a request: ack-data or user data echoing its reference.
  static std::vector<uint8_t> AckData(const std::vector<uint8_t>& request, uint8_t func, uint16_t error,
                                      const std::vector<uint8_t>& paramRest, const std::vector<uint8_t>& data);
  static std::vector<uint8_t> UserDataAnswer(const std::vector<uint8_t>& request, uint8_t typeGroup, uint8_t sub,
                                             uint8_t seq, uint8_t more, uint16_t error,
                                             const std::vector<uint8_t>& payload);

 private:
  int listenFd_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::vector<uint8_t> pending_;
};

// A port on which nothing listens (connects are refused).
uint16_t RefusedPort();

}  // namespace kv::test
