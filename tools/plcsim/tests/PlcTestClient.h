#pragma once
// Test helpers: starts the real kv-plcsim process, and a small blocking S7
// client that speaks hand-built frames to it.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kv::plcsim::test {

using Bytes = std::vector<uint8_t>;

// Generous waits: the tests must hold on a loaded two-core machine.
constexpr int kWaitMs = 10000;

class PlcProcess {
 public:
  // Writes `configJson` to a temporary file and starts kv-plcsim on port 0
  // with the extra arguments; fails the test when it does not come up.
  explicit PlcProcess(const std::string& configJson, std::vector<std::string> extraArgs = {});
  ~PlcProcess();
  uint16_t port() const { return port_; }
  bool running() const { return pid_ > 0; }
  // Sends `signal` and waits for the exit; returns the wait status (-1 on time-out).
  int Stop(int signal);
  // Sends `signal` and lets the process run on.
  bool Signal(int signal);
  // Everything the process wrote to standard error so far (after Stop: all).
  std::string StdErr();

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
  std::string configPath_;
  std::string errPath_;
};

// Runs kv-plcsim with `args` to its end; returns the exit code and output.
int RunPlcsim(const std::vector<std::string>& args, std::string* out, std::string* err);

struct Item {
  uint8_t area = 0x84;
  uint16_t db = 0;
  uint8_t type = 2;     // BYTE
  uint16_t count = 1;
  uint32_t bitAddress = 0;
};
Item DbBytes(uint16_t db, uint32_t byte, uint16_t count);
Item AreaBytes(uint8_t area, uint32_t byte, uint16_t count);
Item Bit(uint8_t area, uint16_t db, uint32_t byte, uint8_t bit);

struct ReadResultItem {
  uint8_t code = 0;
  uint8_t transport = 0;
  uint16_t length = 0;
  Bytes data;
};

class TestClient {
 public:
  TestClient() = default;
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // TCP connect and CR/CC; returns the CC frame (empty on failure).
  Bytes ConnectIso(uint16_t port, uint8_t tpduCode = 0x0A);
  // Setup communication; returns the agreed PDU size (0 on failure).
  uint16_t Setup(uint16_t pduSize);
  // Both of the above.
  bool Open(uint16_t port, uint16_t pduSize = 960, uint8_t tpduCode = 0x0A);
  void Close();

  bool SendFrame(const Bytes& frame);
  bool SendPdu(const Bytes& pdu);
  // Next whole PDU (DT frames joined until EOT); nullopt on time-out or close.
  std::optional<Bytes> ReceivePdu(int timeoutMs = kWaitMs);
  std::optional<Bytes> Exchange(const Bytes& pdu, int timeoutMs = kWaitMs);
  // Next raw TPKT frame; nullopt on time-out or close.
  std::optional<Bytes> ReceiveFrame(int timeoutMs = kWaitMs);
  // True when the server closes the link within the time.
  bool WaitClosed(int timeoutMs = kWaitMs);
  // Number of recv() calls the frames of the last ReceivePdu took.
  int lastReads() const { return lastReads_; }
  size_t lastFrames() const { return lastFrames_; }

  uint16_t NextRef() { return ++ref_; }

 private:
  bool Fill(size_t n, int timeoutMs);
  int fd_ = -1;
  Bytes buffer_;
  uint16_t ref_ = 0x0100;
  int lastReads_ = 0;
  size_t lastFrames_ = 0;
};

// Request builders (reference given so answers can be matched).
Bytes ReadRequest(uint16_t ref, const std::vector<Item>& items);
Bytes WriteRequest(uint16_t ref, const std::vector<Item>& items, const std::vector<Bytes>& values,
                   const std::vector<uint8_t>& transports = {});
Bytes SzlRequest(uint16_t ref, uint16_t id, uint16_t index);
Bytes SzlFollowUp(uint16_t ref, uint8_t sequence);
// Read file (file group, subfunction 1) of a device path.
Bytes FileReadRequest(uint16_t ref, const std::string& path);
Bytes ClockReadRequest(uint16_t ref);
Bytes ClockSetRequest(uint16_t ref, const Bytes& bcd10);
Bytes LedFlashRequest(uint16_t ref);
Bytes StopRequest(uint16_t ref);
Bytes StartRequest(uint16_t ref);
Bytes SubscribeRequest(uint16_t ref, uint8_t mask);

// Answer views.
uint16_t Ref(const Bytes& pdu);
uint16_t ErrorWord(const Bytes& pdu);          // ack / ack-data header
std::vector<ReadResultItem> ReadItems(const Bytes& pdu);
std::vector<uint8_t> WriteCodes(const Bytes& pdu);
struct UserDataView {
  uint8_t typeGroup = 0, subfunction = 0, sequence = 0;
  bool more = false;
  uint16_t error = 0;
  uint8_t returnCode = 0;
  Bytes payload;
};
std::optional<UserDataView> UserData(const Bytes& pdu);

// "01 0A FF" -> bytes.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

}  // namespace kv::plcsim::test
