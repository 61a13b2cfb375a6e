#pragma once
// ISO-on-TCP transport: S7 PDUs as COTP class 0 data units inside TPKT frames
// (RFC 1006) on one TCP connection. One object serves one connection attempt.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kv {

// Transport states.
enum TIsoState : int {
  kIsoUnusable = 0,
  kIsoClosed = 1,
  kIsoTcpConnecting = 2,
  kIsoTcpConnected = 3,
  kIsoCrSent = 4,
  kIsoConnected = 5,
  kIsoDisconnecting = 6,
};

// Key of the PIN-protected upload, filled by TISOTcp::ConnReference.
struct TISOTCP_ConnRef {
  uint8_t bytes[16];
};

// Parses a TSAP written as hexadecimal text ("0100" -> 01 00). An odd last
// digit is dropped; parsing stops at the first non-hex character or after 16
// bytes. Returns the byte count.
size_t ParseTsapText(const std::string& text, uint8_t out[16]);

// Builds the connection request frame into `out` (at least 11 + 4 + 32 bytes)
// and returns its length.
size_t BuildConnectionRequest(uint8_t* out, uint16_t sourceRef, const uint8_t* localTsap, size_t localLen,
                              const uint8_t* remoteTsap, size_t remoteLen);

// Reads a connection confirm frame (whole TPKT frame). Returns false when it is
// too short for its fixed part. `tpduSize` is lowered to the partner's offer
// when that is smaller.
bool ParseConnectionConfirm(const uint8_t* frame, size_t len, int* tpduSize, uint16_t* partnerRef);

// The receive buffer and its frame walk, kept apart from the socket so that it
// can be tested and fuzzed on its own.
class TIsoReceiver {
 public:
  static constexpr size_t kBufferSize = 5120;

  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void OnConfirm(const uint8_t* frame, size_t len) = 0;
    virtual void OnData(const uint8_t* payload, size_t len) = 0;
    virtual void OnDisconnectRequest() = 0;
    // Checked after every callback: true stops the walk at once.
    virtual bool Stopped() const = 0;
  };
  enum Result { kOk, kBadFrame, kDisconnectRequest, kStopped };

  TIsoReceiver();
  void Reset() { start_ = end_ = 0; }
  // Free space after the buffered bytes (never empty while the link is sane).
  uint8_t* FreeSpace(size_t* n);
  // Accounts for `n` received bytes and hands on every complete frame.
  Result Commit(size_t n, Sink& sink);
  size_t Buffered() const { return end_ - start_; }
  size_t EndOffset() const { return end_; }

 private:
  std::unique_ptr<uint8_t[]> buf_;
  size_t start_ = 0;  // first unprocessed frame
  size_t end_ = 0;    // end of buffered data
};

class TISOTcp {
 public:
  using StatusHandler = std::function<void(int newState, int oldState)>;
  using PacketHandler = std::function<void(const uint8_t* data, size_t len)>;

  static constexpr size_t kSendSlots = 4;
  static constexpr size_t kSlotFrameSize = 1024;
  static constexpr size_t kMaxWriteSize = kSlotFrameSize - 7;

  TISOTcp();
  // Waits for the event thread (unless called on it, from one of its handlers).
  ~TISOTcp();
  TISOTcp(const TISOTcp&) = delete;
  TISOTcp& operator=(const TISOTcp&) = delete;

  // Handlers are set before Connect; they run on the event thread (the status
  // call for state 2 runs inside Connect).
  void SetStatusHandler(StatusHandler h);
  void SetPacketHandler(PacketHandler h);
  void SetDebug(bool on);

  // 0 started; -1 no socket (or the object already served a connection);
  // -2 state is not 1; -3 host not resolvable.
  int Connect(const std::string& host, const std::string& localTsap, const std::string& remoteTsap,
              uint16_t port);
  int Disconnect();
  // Sends one PDU as one DT. -2 not ISO-connected, -3 null data or longer than
  // a slot holds, -4 no send slot free, 0 queued (or nothing to send).
  int Write(const void* data, size_t len);
  // Raw slot access: a reserved frame area of kSlotFrameSize bytes, or null.
  uint8_t* GetSendBuffer();
  void Send(uint8_t* frame, size_t len);
  void SendStart();

  int State() const;
  int TpduSize() const;
  uint16_t SourceReference() const;
  std::string GetPeerAddr() const;
  uint32_t GetPartnerAddr() const;
  uint32_t GetLocalAddr() const;
  int ConnReference(TISOTCP_ConnRef* ref) const;
  // True when called from this object's event thread.
  bool IsEventThread() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace kv
