/*
 * Test harness for the kv-plcsim executable: PlcProcess writes a configuration to a temporary
 * file, starts the simulator on a port it picks itself and reads that port back from the first
 * line of standard output. TestClient then connects over loopback, sends a connection-request
 * frame and a setup PDU, and exchanges PDUs wrapped in frames whose bytes 2-3 hold the frame
 * length. Incoming bytes collect in buffer_, ReceiveFrame cuts whole frames from it and ReceivePdu
 * joins frame payloads until one carries the final flag. The free builder functions assemble
 * request PDUs by fixed offsets, and the parser functions check and decode the answers by the same
 * offsets.
 */
#include "tools/plcsim/tests/PlcTestClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ByteOrder.h"

#ifndef KV_PLCSIM_EXE
#error "KV_PLCSIM_EXE must name the kv-plcsim executable"
#endif

namespace kv::plcsim::test {

namespace {

// mkstemp creates the file and the descriptor is closed at once, so the path names an existing
// empty file; the later opens with O_WRONLY | O_TRUNC and no O_CREAT depend on that. An unset or
// empty TMPDIR falls back to /tmp.
std::string TempPath(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const int fd = mkstemp(buf.data());
  if (fd >= 0) ::close(fd);
  return buf.data();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// args is const, so it is copied to get writable char pointers for execv; the child writes to its
// own copy of that memory after fork. In the child, stdout and stderr are replaced by the given
// descriptors, and exit code 127 reports a failed execv.
pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd) {
  std::vector<char*> argv;
  std::string exe = KV_PLCSIM_EXE;
  argv.push_back(exe.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Polls with WNOHANG every 10 ms, so a status of 0 (a clean exit) is returned as-is. When the
// deadline passes the child is killed and reaped, which leaves no zombie, and -1 is returned so
// the result cannot be mistaken for a wait status.
int WaitExit(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

}  // namespace

// Steps run in a fixed order: write the config, open the pipe and stderr file, spawn, close the
// parent's copies of the write ends, then read the port line. On any failure the test is marked
// failed and port_ keeps its default value.
PlcProcess::PlcProcess(const std::string& configJson, std::vector<std::string> extraArgs) {
  configPath_ = TempPath("plcsim-config");
  errPath_ = TempPath("plcsim-stderr");
  std::ofstream(configPath_) << configJson;
  int out[2];
  if (pipe(out) != 0) {
    ADD_FAILURE() << "pipe failed";
    return;
  }
  const int errFd = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC);
  // With port 0 the real port is not known in advance; it is parsed from standard output below.
  std::vector<std::string> args = {"--config", configPath_, "--port", "0", "--log"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The parent's write end must be closed after the spawn, or read would never return 0 when the
  // child exits without printing and the loop would run until the deadline.
  pid_ = Spawn(args, out[1], errFd);
  ::close(out[1]);
  ::close(errFd);
  // The first line on standard output names the port.
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Chunks are gathered until a newline arrives or kWaitMs passes; a read of 0 means the child
  // closed its stdout.
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c[256];
    const ssize_t n = ::read(out[0], c, sizeof c);
    if (n <= 0) break;
    line.append(c, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // The port is taken after the last colon: for "listening on host:40123\n", stoi reads "40123\n"
  // and stops at the newline, giving 40123.
  const auto colon = line.rfind(':');
  if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
    ADD_FAILURE() << "kv-plcsim did not start; stdout: " << line << " stderr: " << ReadFile(errPath_);
    Stop(SIGKILL);
    return;
  }
  port_ = static_cast<uint16_t>(std::stoi(line.substr(colon + 1)));
}

// The captured stderr is printed only when the current test has already failed, and both temporary
// files are removed in every case.
PlcProcess::~PlcProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  // The server's own account helps to understand a failed test.
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "kv-plcsim standard error:\n%s\n", ReadFile(errPath_).c_str());
  std::remove(configPath_.c_str());
  std::remove(errPath_.c_str());
}

// WaitExit escalates to SIGKILL if the signal does not end the process within kWaitMs. pid_ is
// reset so that a second Stop returns -1 and the destructor does not kill again; the result is the
// raw waitpid status or -1.
int PlcProcess::Stop(int signal) {
  if (pid_ <= 0) return -1;
  kill(pid_, signal);
  const int status = WaitExit(pid_, kWaitMs);
  pid_ = -1;
  return status;
}

// Sends the signal without waiting, so pid_ stays valid for a later Stop.
bool PlcProcess::Signal(int signal) { return pid_ > 0 && kill(pid_, signal) == 0; }

std::string PlcProcess::StdErr() { return ReadFile(errPath_); }

// Runs the executable to completion with both outputs captured in temporary files. The result is
// the exit code, or -1 when the process timed out or ended by a signal.
int RunPlcsim(const std::vector<std::string>& args, std::string* out, std::string* err) {
  const std::string outPath = TempPath("plcsim-out");
  const std::string errPath = TempPath("plcsim-err");
  const int o = ::open(outPath.c_str(), O_WRONLY | O_TRUNC);
  const int e = ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
  const pid_t pid = Spawn(args, o, e);
  ::close(o);
  ::close(e);
  const int status = WaitExit(pid, kWaitMs);
  if (out) *out = ReadFile(outPath);
  if (err) *err = ReadFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Addresses are counted in bits: Bit(area, 1, 6, 3) yields 6 * 8 + 3 = 51. Byte items use type 2
// and bit items type 1, the value WriteRequest treats as boolean.
Item DbBytes(uint16_t db, uint32_t byte, uint16_t count) { return Item{0x84, db, 2, count, byte * 8}; }
Item AreaBytes(uint8_t area, uint32_t byte, uint16_t count) { return Item{area, 0, 2, count, byte * 8}; }
Item Bit(uint8_t area, uint16_t db, uint32_t byte, uint8_t bit) { return Item{area, db, 1, 1, byte * 8 + bit}; }

TestClient::~TestClient() { Close(); }

// Emptying buffer_ keeps leftover bytes from an old connection from being read as frames of the
// next one.
void TestClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

// Closes any earlier connection first and returns the confirm frame, or an empty vector on any
// failure. The request is 22 bytes, matching 0x16 in its length field; byte 4 (0x11 = 17) counts
// the bytes after it, and tpduCode sits at index 13.
Bytes TestClient::ConnectIso(uint16_t port, uint8_t tpduCode) {
  Close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return {};
  const int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  Bytes cr = {0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x12, 0x34, 0x00,
              0xC0, 0x01, tpduCode, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};
  if (!SendFrame(cr)) return {};
  auto cc = ReceiveFrame();
  return cc ? *cc : Bytes{};
}

// The 18-byte setup PDU carries pduSize at offsets 16-17. An answer is accepted only with byte 1
// equal to 3, byte 12 equal to 0xF0 and at least 20 bytes, and the size at offsets 18-19 is
// returned. The value 0 marks failure, which Open relies on.
uint16_t TestClient::Setup(uint16_t pduSize) {
  Bytes setup = Hex("32 01 00 00 02 00 00 08 00 00 F0 00 00 01 00 01 00 00");
  PutBE16(setup.data() + 16, pduSize);
  auto answer = Exchange(setup);
  if (!answer || answer->size() < 20 || (*answer)[1] != 3 || (*answer)[12] != 0xF0) return 0;
  return GetBE16(answer->data() + 18);
}

bool TestClient::Open(uint16_t port, uint16_t pduSize, uint8_t tpduCode) {
  return !ConnectIso(port, tpduCode).empty() && Setup(pduSize) != 0;
}

// Loops over partial sends; MSG_NOSIGNAL turns a closed peer into a failed send instead of a
// SIGPIPE that would end the test process.
bool TestClient::SendFrame(const Bytes& frame) {
  size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The length field is patched after the PDU is appended: an 18-byte setup PDU gives a 25-byte
// frame. Byte 6 always carries 0x80, the flag ReceivePdu takes as the last frame, so every PDU
// goes out in one frame.
bool TestClient::SendPdu(const Bytes& pdu) {
  Bytes f = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80};
  f.insert(f.end(), pdu.begin(), pdu.end());
  PutBE16(f.data() + 2, static_cast<uint16_t>(f.size()));
  return SendFrame(f);
}

// The poll timeout is recomputed from the time left, so the whole call keeps one deadline.
// lastReads_ counts recv calls, letting tests see how many TCP reads a PDU took. Returns false on
// timeout, end of stream or error, and keeps any bytes already buffered.
bool TestClient::Fill(size_t n, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (buffer_.size() < n) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buf[4096];
    const ssize_t k = ::recv(fd_, buf, sizeof buf, 0);
    if (k <= 0) return false;
    ++lastReads_;
    buffer_.insert(buffer_.end(), buf, buf + k);
  }
  return true;
}

// The frame length at offsets 2-3 includes the 4-byte head, so a value below 4 is rejected. Bytes
// beyond the frame stay in buffer_ for the next call.
std::optional<Bytes> TestClient::ReceiveFrame(int timeoutMs) {
  if (fd_ < 0 || !Fill(4, timeoutMs)) return std::nullopt;
  const size_t len = GetBE16(buffer_.data() + 2);
  if (len < 4 || !Fill(len, timeoutMs)) return std::nullopt;
  Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(len));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(len));
  return frame;
}

// Byte 4 gives the length of the frame header after itself, so the payload starts at 5 + byte 4,
// which is offset 7 for the frames SendPdu builds. Any frame without 0xF0 at byte 5 fails the
// whole PDU. The timeout applies to each frame separately, and both counters are reset so they
// describe this PDU only.
std::optional<Bytes> TestClient::ReceivePdu(int timeoutMs) {
  Bytes pdu;
  lastReads_ = 0;
  lastFrames_ = 0;
  for (;;) {
    auto f = ReceiveFrame(timeoutMs);
    if (!f || f->size() < 7 || (*f)[5] != 0xF0) return std::nullopt;
    ++lastFrames_;
    pdu.insert(pdu.end(), f->begin() + 5 + (*f)[4], f->end());
    if ((*f)[6] & 0x80) return pdu;
  }
}

std::optional<Bytes> TestClient::Exchange(const Bytes& pdu, int timeoutMs) {
  if (!SendPdu(pdu)) return std::nullopt;
  return ReceivePdu(timeoutMs);
}

// Data that still arrives is discarded. The call returns true once recv reports end of stream or
// an error, and false if the deadline passes first.
bool TestClient::WaitClosed(int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    uint8_t buf[512];
    const ssize_t k = ::recv(fd_, buf, sizeof buf, 0);
    if (k <= 0) return true;
  }
  return false;
}

namespace {

// The 10-byte header holds the reference at offset 4 and the parameter and data lengths at 6 and
// 8. Byte 1 is 1 here; user data requests use 7, and the parsers expect 3 in answers.
Bytes JobHeader(uint16_t ref, size_t paramLen, size_t dataLen) {
  Bytes h = {0x32, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0};
  PutBE16(h.data() + 4, ref);
  PutBE16(h.data() + 6, static_cast<uint16_t>(paramLen));
  PutBE16(h.data() + 8, static_cast<uint16_t>(dataLen));
  return h;
}

// Each item takes 12 bytes. Only the low 24 bits of bitAddress fit: byte 1000 gives bit 8000, sent
// as 00 1F 40.
void AppendItem(Bytes& p, const Item& it) {
  const uint8_t bytes[] = {0x12,
                          0x0A,
                          0x10,
                          it.type,
                          static_cast<uint8_t>(it.count >> 8),
                          static_cast<uint8_t>(it.count),
                          static_cast<uint8_t>(it.db >> 8),
                          static_cast<uint8_t>(it.db),
                          it.area,
                          static_cast<uint8_t>(it.bitAddress >> 16),
                          static_cast<uint8_t>(it.bitAddress >> 8),
                          static_cast<uint8_t>(it.bitAddress)};
  p.insert(p.end(), std::begin(bytes), std::end(bytes));
}

Bytes UserDataRequest(uint16_t ref, const Bytes& param, const Bytes& data) {
  Bytes h = {0x32, 0x07, 0x00, 0x00, 0, 0, 0, 0, 0, 0};
  PutBE16(h.data() + 4, ref);
  PutBE16(h.data() + 6, static_cast<uint16_t>(param.size()));
  PutBE16(h.data() + 8, static_cast<uint16_t>(data.size()));
  h.insert(h.end(), param.begin(), param.end());
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

}  // namespace

// The item count is stored in one byte. Two items give a parameter block of 2 + 2 * 12 = 26 bytes.
Bytes ReadRequest(uint16_t ref, const std::vector<Item>& items) {
  Bytes p = {0x04, static_cast<uint8_t>(items.size())};
  for (const auto& it : items) AppendItem(p, it);
  Bytes pdu = JobHeader(ref, p.size(), 0);
  pdu.insert(pdu.end(), p.begin(), p.end());
  return pdu;
}

// values[i] pairs with items[i], so values may not outnumber items. The transport size defaults to
// 0x03 for boolean items and 0x04 otherwise, and a value in transports overrides it. For a boolean
// item the length is its count; for transports 3, 4 and 5 it is given in bits; otherwise in bytes.
// A 2-byte word under 0x04 is declared as 16, while 3 bytes under 0x09 are declared as 3. An
// odd-length value is followed by one zero byte unless it is the last one.
Bytes WriteRequest(uint16_t ref, const std::vector<Item>& items, const std::vector<Bytes>& values,
                   const std::vector<uint8_t>& transports) {
  Bytes p = {0x05, static_cast<uint8_t>(items.size())};
  for (const auto& it : items) AppendItem(p, it);
  Bytes d;
  for (size_t i = 0; i < values.size(); ++i) {
    const bool isBool = items[i].type == 1;
    const uint8_t ts = i < transports.size() ? transports[i] : (isBool ? 0x03 : 0x04);
    const bool bits = ts == 0x03 || ts == 0x04 || ts == 0x05;
    const size_t len = isBool ? items[i].count : (bits ? values[i].size() * 8 : values[i].size());
    d.push_back(0x00);
    d.push_back(ts);
    d.push_back(static_cast<uint8_t>(len >> 8));
    d.push_back(static_cast<uint8_t>(len));
    d.insert(d.end(), values[i].begin(), values[i].end());
    if ((values[i].size() & 1) && i + 1 < values.size()) d.push_back(0);
  }
  Bytes pdu = JobHeader(ref, p.size(), d.size());
  pdu.insert(pdu.end(), p.begin(), p.end());
  pdu.insert(pdu.end(), d.begin(), d.end());
  return pdu;
}

// The 4 in bytes 2-3 of the data block counts the id and index bytes that follow it.
Bytes SzlRequest(uint16_t ref, uint16_t id, uint16_t index) {
  Bytes data = {0xFF, 0x09, 0x00, 0x04, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
  return UserDataRequest(ref, Hex("00 01 12 04 11 44 01 00"), data);
}

Bytes FileReadRequest(uint16_t ref, const std::string& path) {
  Bytes data = {0xFF, 0x09, 0, 0};
  PutBE16(data.data() + 2, static_cast<uint16_t>(path.size()));
  data.insert(data.end(), path.begin(), path.end());
  return UserDataRequest(ref, Hex("00 01 12 04 11 4F 01 00"), data);
}

// Offset 17 holds the sequence, the same position UserData reads it from in answers.
Bytes SzlFollowUp(uint16_t ref, uint8_t sequence) {
  // As the client library sends it: both header lengths 8 although the
  // parameter block is 12 bytes and the data block 4.
  Bytes pdu = Hex("32 07 00 00 00 00 00 08 00 08 00 01 12 08 12 44 01 00 00 00 00 00 0A 00 00 00");
  PutBE16(pdu.data() + 4, ref);
  pdu[17] = sequence;
  return pdu;
}

Bytes ClockReadRequest(uint16_t ref) { return UserDataRequest(ref, Hex("00 01 12 04 11 47 01 00"), Hex("0A 00 00 00")); }

// The data header always declares 10 bytes, so bcd10 must be exactly 10 bytes long for the header
// and contents to agree.
Bytes ClockSetRequest(uint16_t ref, const Bytes& bcd10) {
  Bytes data = Hex("FF 09 00 0A");
  data.insert(data.end(), bcd10.begin(), bcd10.end());
  return UserDataRequest(ref, Hex("00 01 12 04 11 47 02 00"), data);
}

// The 0x18 in the data header matches the 24 bytes that follow it.
Bytes LedFlashRequest(uint16_t ref) {
  return UserDataRequest(ref, Hex("00 01 12 08 12 41 16 00 00 00 00 00"),
                         Hex("FF 09 00 18 00 14 00 00 00 00 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 01 00 00"));
}

// The final 09 in the parameter bytes is the length of the 9-character name appended after it;
// StartRequest follows the same rule.
Bytes StopRequest(uint16_t ref) {
  Bytes p = Hex("29 00 00 00 00 00 09");
  p.insert(p.end(), {'P', '_', 'P', 'R', 'O', 'G', 'R', 'A', 'M'});
  Bytes pdu = JobHeader(ref, p.size(), 0);
  pdu.insert(pdu.end(), p.begin(), p.end());
  return pdu;
}

Bytes StartRequest(uint16_t ref) {
  Bytes p = Hex("28 00 00 00 00 00 00 FD 00 00 09");
  p.insert(p.end(), {'P', '_', 'P', 'R', 'O', 'G', 'R', 'A', 'M'});
  Bytes pdu = JobHeader(ref, p.size(), 0);
  pdu.insert(pdu.end(), p.begin(), p.end());
  return pdu;
}

// The 0x0A in the header counts the mask byte, the zero byte and the 8-byte name, which is
// "remote" padded with two zeros.
Bytes SubscribeRequest(uint16_t ref, uint8_t mask) {
  Bytes data = Hex("FF 09 00 0A");
  data.push_back(mask);
  data.push_back(0x00);
  data.insert(data.end(), {'r', 'e', 'm', 'o', 't', 'e', 0, 0});
  return UserDataRequest(ref, Hex("00 01 12 04 11 44 02 00"), data);
}

uint16_t Ref(const Bytes& pdu) { return pdu.size() >= 6 ? GetBE16(pdu.data() + 4) : 0; }

// Offsets 10-11 exist only in answer headers; 0xFFFF is returned for a short PDU, so a truncated
// answer does not look like error word 0.
uint16_t ErrorWord(const Bytes& pdu) { return pdu.size() >= 12 ? GetBE16(pdu.data() + 10) : 0xFFFF; }

// An answer without 3 at byte 1 and 0x04 at byte 12 gives an empty vector without marking a
// failure. For bit transports the length is rounded up to whole bytes: 12 bits give 2 bytes and 1
// bit gives 1. The odd-length pad is skipped except after the last item. On overrun, the items
// parsed so far are returned, and any bytes left over mark the test as failed.
std::vector<ReadResultItem> ReadItems(const Bytes& pdu) {
  std::vector<ReadResultItem> out;
  if (pdu.size() < 14 || pdu[1] != 3 || pdu[12] != 0x04) return out;
  ByteReader r(pdu.data() + 14, pdu.size() - 14);
  const uint8_t count = pdu[13];
  for (uint8_t i = 0; i < count; ++i) {
    ReadResultItem it;
    it.code = r.U8();
    it.transport = r.U8();
    it.length = r.BE16();
    const bool bits = it.transport == 3 || it.transport == 4 || it.transport == 5;
    const size_t n = bits ? (it.length + 7u) / 8u : it.length;
    auto d = r.Bytes(n);
    it.data.assign(d.begin(), d.end());
    if ((n & 1) && i + 1 < count) r.Skip(1);
    if (!r.ok()) {
      ADD_FAILURE() << "read answer runs past its end at item " << int(i);
      break;
    }
    out.push_back(it);
  }
  EXPECT_EQ(r.remaining(), 0u) << "bytes left after the last item";
  return out;
}

// Each byte after offset 14 is one return code; the count at byte 13 is not compared with them.
std::vector<uint8_t> WriteCodes(const Bytes& pdu) {
  if (pdu.size() < 14 || pdu[1] != 3 || pdu[12] != 0x05) return {};
  return Bytes(pdu.begin() + 14, pdu.end());
}

// The fixed offsets assume a 12-byte parameter block, so the data block starts at 22 and its
// payload at 26. The declared data length must equal the size minus 22: a 40-byte PDU must declare
// 18. Returns nullopt when the payload length reaches past the end.
std::optional<UserDataView> UserData(const Bytes& pdu) {
  if (pdu.size() < 26 || pdu[1] != 7 || GetBE16(pdu.data() + 6) != 12) return std::nullopt;
  UserDataView v;
  v.typeGroup = pdu[15];
  v.subfunction = pdu[16];
  v.sequence = pdu[17];
  v.more = pdu[19] != 0;
  v.error = GetBE16(pdu.data() + 20);
  v.returnCode = pdu[22];
  const size_t len = GetBE16(pdu.data() + 24);
  if (GetBE16(pdu.data() + 8) != pdu.size() - 22 || 26 + len > pdu.size()) return std::nullopt;
  v.payload.assign(pdu.begin() + 26, pdu.begin() + 26 + static_cast<std::ptrdiff_t>(len));
  return v;
}

}  // namespace kv::plcsim::test
