/*
 * A one-connection TCP server on a kernel-chosen loopback port, driven step by step by the test
 * thread to play the PLC. The constructor binds and listens. Handshake accepts, records the
 * connection request, answers with a confirm, records the setup request and answers it with the
 * chosen PDU size. ReadFrame and ReadPdu rebuild TPKT frames from the bytes kept in pending_, and
 * Send writes a buffer completely. The static helpers build DT, CC and DR frames and S7 answers
 * that copy a request's reference. Each blocking wait has a timeout so a broken connection fails a
 * test instead of hanging it.
 */
#include "s7/tests/ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kv::test {

namespace {
// Port 0 lets the kernel pick a free port. BoundPort then reads it back.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}
uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
  return ntohs(a.sin_port);
}
// Uses the steady clock so deadlines do not move when the wall clock changes.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

ScriptedPeer::ScriptedPeer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Loopback(0);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 4);
  // Tests read this port to point the connection at the peer before it connects.
  port_ = BoundPort(listenFd_);
}

ScriptedPeer::~ScriptedPeer() {
  Close();
  if (listenFd_ >= 0) ::close(listenFd_);
}

// Returns false if nobody connects within the timeout.
bool ScriptedPeer::Accept(int timeoutMs) {
  pollfd p{listenFd_, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  fd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Drops bytes left over from an earlier connection so they cannot prefix the new stream.
  pending_.clear();
  return fd_ >= 0;
}

std::vector<uint8_t> ScriptedPeer::ReadFrame(int timeoutMs) {
  // One deadline covers all reads, so several short recvs cannot stretch the total wait past
  // timeoutMs.
  int64_t end = NowMs() + timeoutMs;
  for (;;) {
    if (pending_.size() >= 4) {
      // Bytes 2-3 of a TPKT header hold the whole frame length, big-endian. Lengths below 4 are
      // never taken as a frame.
      size_t len = (size_t(pending_[2]) << 8) | pending_[3];
      if (len >= 4 && pending_.size() >= len) {
        std::vector<uint8_t> f(pending_.begin(), pending_.begin() + static_cast<long>(len));
        // Bytes past this frame stay in pending_ for the next call.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(len));
        return f;
      }
    }
    int64_t left = end - NowMs();
    if (fd_ < 0 || left <= 0) return {};
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
    uint8_t buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    // A closed or failed connection ends the read with an empty frame, just like a timeout.
    if (n <= 0) return {};
    pending_.insert(pending_.end(), buf, buf + n);
  }
}

std::vector<uint8_t> ScriptedPeer::ReadPdu(int timeoutMs) {
  std::vector<uint8_t> f = ReadFrame(timeoutMs);
  // Only DT frames (code F0 at byte 5) are accepted. The PDU starts after the LI byte and the LI
  // bytes it covers, e.g. 5 + 2 = 7 for a plain DT.
  if (f.size() < 7 || f[5] != 0xF0) return {};
  return std::vector<uint8_t>(f.begin() + 5 + f[4], f.end());
}

bool ScriptedPeer::Send(const std::vector<uint8_t>& bytes) {
  if (fd_ < 0) return false;
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection return an error instead of raising
    // SIGPIPE. The loop resends whatever a partial send left.
    ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

void ScriptedPeer::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Setting -1 makes a second Close, such as the one in the destructor, do nothing.
  fd_ = -1;
}

bool ScriptedPeer::WaitClosed(int timeoutMs) {
  int64_t end = NowMs() + timeoutMs;
  // Incoming bytes are read and discarded until recv reports the far side closed, or the deadline
  // passes and false is returned.
  while (fd_ >= 0) {
    int64_t left = end - NowMs();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    uint8_t buf[4096];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
  }
  return true;
}

bool ScriptedPeer::Handshake(uint16_t pduSize, uint8_t tpduCode) {
  if (!Accept()) return false;
  cr = ReadFrame();
  // Byte 5 of a connection request is E0.
  if (cr.size() < 7 || cr[5] != 0xE0) return false;
  if (!Send(CC(tpduCode))) return false;
  setup = ReadPdu();
  // An 18-byte setup request whose parameter starts with function F0 at byte 10.
  if (setup.size() != 18 || setup[10] != 0xF0) return false;
  // The answer's parameter after the function byte is 00, two 16-bit fields of 1, and the chosen
  // PDU size big-endian.
  std::vector<uint8_t> param = {0x00, 0x00, 0x01, 0x00, 0x01, static_cast<uint8_t>(pduSize >> 8),
                                static_cast<uint8_t>(pduSize)};
  return SendPdu(AckData(setup, 0xF0, 0, param, {}));
}

std::vector<uint8_t> ScriptedPeer::DT(const std::vector<uint8_t>& pdu) {
  std::vector<uint8_t> f = {0x03, 0x00, 0, 0, 0x02, 0xF0, 0x80};
  f.insert(f.end(), pdu.begin(), pdu.end());
  // The length is written after appending so it counts the 7-byte header, e.g. a 2-byte PDU gives
  // 9.
  f[2] = static_cast<uint8_t>(f.size() >> 8);
  f[3] = static_cast<uint8_t>(f.size());
  return f;
}

// A fixed 22-byte confirm with source reference 00 07, TSAPs 01 00 and 01 02, and the given size
// code.
std::vector<uint8_t> ScriptedPeer::CC(uint8_t tpduCode) {
  return {0x03, 0x00, 0x00, 0x16, 0x11, 0xD0, 0x00, 0x01, 0x00, 0x07, 0x00, 0xC0, 0x01,
          tpduCode, 0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02};
}

std::vector<uint8_t> ScriptedPeer::DR() {
  // An 11-byte frame with code 80 and no parameters.
  return {0x03, 0x00, 0x00, 0x0B, 0x06, 0x80, 0x00, 0x01, 0x00, 0x07, 0x00};
}

std::vector<uint8_t> ScriptedPeer::AckData(const std::vector<uint8_t>& request, uint8_t func, uint16_t error,
                                           const std::vector<uint8_t>& paramRest,
                                           const std::vector<uint8_t>& data) {
  // Copies reference bytes 4-5 of the request, or zeros for a request of 5 bytes or fewer, so the
  // connection can match the answer to its job.
  std::vector<uint8_t> p = {0x32, 0x03, 0x00, 0x00, request.size() > 5 ? request[4] : uint8_t(0),
                            request.size() > 5 ? request[5] : uint8_t(0), 0, 0, 0, 0,
                            static_cast<uint8_t>(error >> 8), static_cast<uint8_t>(error), func};
  p.insert(p.end(), paramRest.begin(), paramRest.end());
  // The function byte counts toward the parameter length, e.g. a one-item read answer has
  // paramRest {1} and length 2.
  size_t plen = 1 + paramRest.size();
  p[6] = static_cast<uint8_t>(plen >> 8);
  p[7] = static_cast<uint8_t>(plen);
  p[8] = static_cast<uint8_t>(data.size() >> 8);
  p[9] = static_cast<uint8_t>(data.size());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

std::vector<uint8_t> ScriptedPeer::UserDataAnswer(const std::vector<uint8_t>& request, uint8_t typeGroup,
                                                  uint8_t sub, uint8_t seq, uint8_t more, uint16_t error,
                                                  const std::vector<uint8_t>& payload) {
  // Header with parameter length 12, followed by the user data parameter block carrying type
  // group, sub-function, sequence number, the more byte and the error code.
  std::vector<uint8_t> p = {0x32, 0x07, 0x00, 0x00, request.size() > 5 ? request[4] : uint8_t(0),
                            request.size() > 5 ? request[5] : uint8_t(0), 0x00, 0x0C, 0, 0,
                            0x00, 0x01, 0x12, 0x08, 0x12, typeGroup, sub, seq, 0x00, more,
                            static_cast<uint8_t>(error >> 8), static_cast<uint8_t>(error)};
  size_t dlen = 4 + payload.size();
  p[8] = static_cast<uint8_t>(dlen >> 8);
  p[9] = static_cast<uint8_t>(dlen);
  // Return code FF marks a good answer and 0A an error, followed by transport 09 and the payload
  // length.
  p.push_back(error == 0 ? 0xFF : 0x0A);
  p.push_back(0x09);
  p.push_back(static_cast<uint8_t>(payload.size() >> 8));
  p.push_back(static_cast<uint8_t>(payload.size()));
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

uint16_t RefusedPort() {
  // Binds to get a free port and closes the socket without listening, so connects to that port are
  // refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = Loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  uint16_t port = BoundPort(fd);
  ::close(fd);
  return port;
}

}  // namespace kv::test
