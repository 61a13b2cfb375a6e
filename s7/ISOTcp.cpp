#include "s7/ISOTcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/CheckedMutex.h"
#include "platform/Trace.h"
#include "s7/S7Protocol.h"

namespace kv {
using namespace s7proto;

size_t ParseTsapText(const std::string& text, uint8_t out[16]) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  size_t n = 0;
  // An odd last digit has no partner and is dropped.
  for (size_t i = 0; i + 1 < text.size() && n < 16; i += 2) {
    int hi = hex(text[i]), lo = hex(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    out[n++] = static_cast<uint8_t>((hi << 4) | lo);
  }
  return n;
}

size_t BuildConnectionRequest(uint8_t* out, uint16_t sourceRef, const uint8_t* localTsap, size_t localLen,
                              const uint8_t* remoteTsap, size_t remoteLen) {
  size_t li = 13 + localLen + remoteLen;
  size_t total = li + 5;
  out[0] = kTpktVersion;
  out[1] = 0;
  PutBE16(out + 2, static_cast<uint16_t>(total));
  out[4] = static_cast<uint8_t>(li);
  out[5] = kCotpCR;
  out[6] = 0;
  out[7] = 0;
  // Our reference is an opaque identity; it goes out in host order.
  std::memcpy(out + 8, &sourceRef, 2);
  out[10] = 0;
  out[11] = kCotpParamTpduSize;
  out[12] = 1;
  out[13] = kCotpTpdu1024;
  size_t p = 14;
  out[p++] = kCotpParamSrcTsap;
  out[p++] = static_cast<uint8_t>(localLen);
  if (localLen) std::memcpy(out + p, localTsap, localLen);
  p += localLen;
  out[p++] = kCotpParamDstTsap;
  out[p++] = static_cast<uint8_t>(remoteLen);
  if (remoteLen) std::memcpy(out + p, remoteTsap, remoteLen);
  p += remoteLen;
  return p;
}

bool ParseConnectionConfirm(const uint8_t* frame, size_t len, int* tpduSize, uint16_t* partnerRef) {
  if (len < 11) return false;
  *partnerRef = GetBE16(frame + 8);
  size_t p = 11;
  while (p + 2 <= len) {
    uint8_t code = frame[p];
    size_t plen = frame[p + 1];
    if (p + 2 + plen > len) break;
    if (code == kCotpParamTpduSize && plen >= 1) {
      uint64_t size = uint64_t(1) << (frame[p + 2] & 0x1F);
      if (size < static_cast<uint64_t>(*tpduSize)) *tpduSize = static_cast<int>(size);
      break;
    }
    p += 2 + plen;
  }
  return true;
}

TIsoReceiver::TIsoReceiver() : buf_(new uint8_t[kBufferSize]) {}

uint8_t* TIsoReceiver::FreeSpace(size_t* n) {
  if (end_ == kBufferSize && start_ > 0) {
    // An incomplete frame reached the end: move it to the start.
    std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  *n = kBufferSize - end_;
  return buf_.get() + end_;
}

TIsoReceiver::Result TIsoReceiver::Commit(size_t n, Sink& sink) {
  if (n > kBufferSize - end_) n = kBufferSize - end_;
  end_ += n;
  while (end_ - start_ >= kTpktHeaderSize) {
    const uint8_t* frame = buf_.get() + start_;
    size_t len = GetBE16(frame + 2);
    // A length shorter than a TPDU header or longer than the buffer can never
    // be walked past safely: the stream is lost.
    if (len < kMinFrameSize || len > kBufferSize) return kBadFrame;
    if (end_ - start_ < len) break;
    start_ += len;
    switch (frame[5]) {
      case kCotpCC:
        sink.OnConfirm(frame, len);
        break;
      case kCotpDT: {
        size_t li = frame[4];
        // The payload starts after the COTP header; a header that runs past
        // the frame (or is too short to hold type and EOT) is not a DT.
        if (li < 2 || 5 + li > len) return kBadFrame;
        size_t payload = len - (5 + li);
        if (payload > 0) sink.OnData(frame + 5 + li, payload);
        break;
      }
      case kCotpDR:
        start_ = end_ = 0;
        sink.OnDisconnectRequest();
        return kDisconnectRequest;
      default:
        break;
    }
    if (sink.Stopped()) return kStopped;
  }
  if (start_ == end_) start_ = end_ = 0;
  return kOk;
}

// ---------------------------------------------------------------------------

namespace {
constexpr size_t kRxChunk = 4096;

int ThreadId() { return static_cast<int>(::syscall(SYS_gettid)); }

// The transport core whose event thread this is (null on other threads).
thread_local const void* tlsCore = nullptr;

// A send slot is reserved by GetSendBuffer, filled and marked ready by Send,
// and free again once the socket has taken all of it.
enum class SlotState : uint8_t { kFree, kReserved, kReady };

struct Slot {
  SlotState state = SlotState::kFree;
  size_t len = 0;
  size_t sent = 0;  // bytes already handed to the socket
  uint8_t frame[TISOTcp::kSlotFrameSize];
};
}  // namespace

// Everything the event thread touches lives here, shared with the thread, so
// that the object may be destroyed from inside one of its own handlers.
struct TISOTcp::Core : TIsoReceiver::Sink {
  mutable CheckedMutex lock;  // send ring, handlers, connect-time reset
  int fd = -1;
  int wakeFd = -1;
  std::atomic<int> state{kIsoUnusable};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};  // the thread has ended: no new connection
  std::atomic<bool> debug{false};
  std::atomic<int> tpduSize{1024};
  std::atomic<int> connectError{0};
  uint8_t localTsap[16] = {};
  uint8_t remoteTsap[16] = {};
  size_t localLen = 0, remoteLen = 0;
  uint16_t ownRef = 0;
  std::atomic<uint16_t> partnerRef{0};
  TIsoReceiver rx;
  Slot ring[kSendSlots];
  unsigned readIdx = 0, writeIdx = 0;
  StatusHandler status;
  PacketHandler packet;
  std::thread thread;
  std::atomic<int> tid{0};
  uint32_t identity = 0;

  ~Core() {
    if (fd >= 0) ::close(fd);
    if (wakeFd >= 0) ::close(wakeFd);
  }
  bool IsThisThread() const { return tlsCore == this; }

  void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void SetState(int next);
  void Wake() {
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd, &one, sizeof one);
    (void)r;
  }
  void Run();
  bool OnTcpConnectEvent();
  void OnTcpSent();
  bool OnTcpRecv();  // false when the link ended
  void SendStartLocked();
  bool RingHasReady() const {
    KV_ASSERT_HELD(lock);
    return ring[readIdx].state == SlotState::kReady;
  }
  void EndLink(const char* why);

  // TIsoReceiver::Sink
  void OnConfirm(const uint8_t* frame, size_t len) override;
  void OnData(const uint8_t* payload, size_t len) override;
  void OnDisconnectRequest() override;
  bool Stopped() const override { return stop.load(); }
};

void TISOTcp::Core::Trace(const char* fmt, ...) {
  if (!debug.load() || !TraceEnabled()) return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) TraceLine(std::string_view(buf, std::min<size_t>(size_t(n), sizeof buf - 1)));
}

void TISOTcp::Core::SetState(int next) {
  // The socket has been used: this object serves no further connection. Set
  // before the handler runs, so a Connect made from it is refused at once.
  if (next == kIsoClosed) finished = true;
  int old = state.exchange(next);
  StatusHandler h;
  {
    std::lock_guard g(lock);
    h = status;
  }
  if (h && !stop.load()) h(next, old);
}

TISOTcp::TISOTcp() : core_(std::make_shared<Core>()) {
  Core& c = *core_;
  c.identity = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  c.ownRef = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(this));
  c.wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.wakeFd < 0 || c.fd < 0) {
    TraceLine("TISOTcp: Error on socket startup.");
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    return;
  }
  int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(c.fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int idle = 40, interval = 2;  // seconds: 40000 ms idle, 2000 ms between probes
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  c.state = kIsoClosed;
  c.thread = std::thread([core = core_] { core->Run(); });
}

TISOTcp::~TISOTcp() {
  Core& c = *core_;
  c.Trace("ISOTCP: %08x destructing ...", c.identity);
  c.stop = true;
  if (c.wakeFd >= 0) c.Wake();
  if (c.thread.joinable()) {
    if (c.thread.get_id() == std::this_thread::get_id()) {
      // Destroyed from one of our own handlers: the thread holds the core and
      // leaves its loop as soon as the handler returns.
      c.thread.detach();
    } else {
      c.thread.join();
    }
  }
  c.Trace("ISOTCP: %08x destructed", c.identity);
  {
    std::lock_guard g(c.lock);
    c.status = nullptr;
    c.packet = nullptr;
  }
  // The descriptors close with the core, after the thread is done with them.
}

void TISOTcp::SetStatusHandler(StatusHandler h) {
  std::lock_guard g(core_->lock);
  core_->status = std::move(h);
}

void TISOTcp::SetPacketHandler(PacketHandler h) {
  std::lock_guard g(core_->lock);
  core_->packet = std::move(h);
}

void TISOTcp::SetDebug(bool on) {
  core_->debug = on;
  core_->Trace("ISOTCP: %08x created", core_->identity);
}

int TISOTcp::Connect(const std::string& host, const std::string& localTsap, const std::string& remoteTsap,
                     uint16_t port) {
  Core& c = *core_;
  if (c.fd < 0 || c.wakeFd < 0 || c.finished.load()) return -1;
  if (c.state.load() != kIsoClosed) return -2;
  {
    std::lock_guard g(c.lock);
    c.localLen = ParseTsapText(localTsap, c.localTsap);
    c.remoteLen = ParseTsapText(remoteTsap, c.remoteTsap);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
      if (res) ::freeaddrinfo(res);
      return -3;
    }
    addr.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    ::freeaddrinfo(res);
  }
  c.SetState(kIsoTcpConnecting);
  int r = ::connect(c.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  if (r != 0 && errno != EINPROGRESS) c.connectError = errno != 0 ? errno : ECONNREFUSED;
  // The outcome is reported from the event thread.
  c.Wake();
  return 0;
}

int TISOTcp::Disconnect() {
  Core& c = *core_;
  int old = c.state.load();
  if (old == kIsoClosed || old == kIsoUnusable) return 0;
  c.SetState(kIsoDisconnecting);
  if (::shutdown(c.fd, SHUT_RDWR) != 0) c.SetState(kIsoClosed);
  c.Wake();
  return 0;
}

int TISOTcp::Write(const void* data, size_t len) {
  Core& c = *core_;
  if (c.state.load() != kIsoConnected) return -2;
  if (len == 0) return 0;
  if (data == nullptr || len > kMaxWriteSize) return -3;
  uint8_t* frame = GetSendBuffer();
  if (frame == nullptr) return -4;
  frame[0] = kTpktVersion;
  frame[1] = 0;
  PutBE16(frame + 2, static_cast<uint16_t>(len + 7));
  frame[4] = 2;
  frame[5] = kCotpDT;
  frame[6] = kCotpEot;
  std::memcpy(frame + 7, data, len);
  Send(frame, len + 7);
  return 0;
}

uint8_t* TISOTcp::GetSendBuffer() {
  Core& c = *core_;
  std::lock_guard g(c.lock);
  Slot& s = c.ring[c.writeIdx];
  if (s.state != SlotState::kFree) return nullptr;
  s.state = SlotState::kReserved;
  c.writeIdx = (c.writeIdx + 1) % kSendSlots;
  return s.frame;
}

void TISOTcp::Send(uint8_t* frame, size_t len) {
  Core& c = *core_;
  bool pending = false;
  {
    std::lock_guard g(c.lock);
    for (Slot& s : c.ring) {
      if (s.frame == frame && s.state == SlotState::kReserved) {
        s.len = len > kSlotFrameSize ? kSlotFrameSize : len;
        s.sent = 0;
        s.state = SlotState::kReady;
      }
    }
    c.SendStartLocked();
    pending = c.RingHasReady();
  }
  // A frame the socket could not take yet goes out when it turns writable.
  if (pending && !c.IsThisThread()) c.Wake();
}

void TISOTcp::SendStart() {
  std::lock_guard g(core_->lock);
  core_->SendStartLocked();
}

void TISOTcp::Core::SendStartLocked() {
  KV_ASSERT_HELD(lock);
  while (ring[readIdx].state == SlotState::kReady) {
    Slot& s = ring[readIdx];
    ssize_t n = ::send(fd, s.frame + s.sent, s.len - s.sent, MSG_NOSIGNAL);
    if (n < 0) return;  // would block, or the link is failing (the read side reports it)
    s.sent += static_cast<size_t>(n);
    if (s.sent < s.len) return;
    s.state = SlotState::kFree;
    s.len = s.sent = 0;
    readIdx = (readIdx + 1) % kSendSlots;
  }
}

int TISOTcp::State() const { return core_->state.load(); }
int TISOTcp::TpduSize() const { return core_->tpduSize.load(); }
uint16_t TISOTcp::SourceReference() const { return core_->ownRef; }
bool TISOTcp::IsEventThread() const { return core_->IsThisThread(); }

std::string TISOTcp::GetPeerAddr() const {
  if (core_->state.load() <= kIsoTcpConnecting) return {};
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (::getpeername(core_->fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) return {};
  char buf[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf) == nullptr) return {};
  return buf;
}

uint32_t TISOTcp::GetPartnerAddr() const {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (core_->fd < 0 || ::getpeername(core_->fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
  return a.sin_addr.s_addr;
}

uint32_t TISOTcp::GetLocalAddr() const {
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (core_->fd < 0 || ::getsockname(core_->fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) return 0;
  return a.sin_addr.s_addr;
}

int TISOTcp::ConnReference(TISOTCP_ConnRef* ref) const {
  std::memset(ref->bytes, 0, sizeof ref->bytes);
  int st = core_->state.load();
  if (st < kIsoTcpConnected) return st;
  uint32_t local = GetLocalAddr(), partner = GetPartnerAddr();
  std::memcpy(ref->bytes + 0, &local, 4);
  std::memcpy(ref->bytes + 4, &core_->ownRef, 2);
  PutBE16(ref->bytes + 6, kConnRefKeyA);
  std::memcpy(ref->bytes + 8, &partner, 4);
  PutBE16(ref->bytes + 12, core_->partnerRef);
  PutBE16(ref->bytes + 14, kConnRefKeyB);
  return 0;
}

// --- event thread ------------------------------------------------------------

void TISOTcp::Core::Run() {
  tid = ThreadId();
  tlsCore = this;
  Trace("ISOTCP: TCP event thread %d running.", tid.load());
  while (!stop.load()) {
    pollfd fds[2];
    fds[0] = {wakeFd, POLLIN, 0};
    nfds_t nfds = 1;
    int st = state.load();
    short ev = 0;
    if (st == kIsoTcpConnecting || st == kIsoTcpConnected) {
      ev = POLLOUT;
    } else if (st >= kIsoCrSent) {
      ev = POLLIN;
      std::lock_guard g(lock);
      if (RingHasReady()) ev |= POLLOUT;
    }
    if (ev != 0 && connectError.load() == 0) {
      fds[1] = {fd, ev, 0};
      nfds = 2;
    }
    int r = ::poll(fds, nfds, connectError.load() != 0 ? 0 : -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      Trace("ISOTCP: WSA_WAIT_FAILED.");
      break;
    }
    if (fds[0].revents & POLLIN) {
      uint64_t v;
      ssize_t n = ::read(wakeFd, &v, sizeof v);
      (void)n;
    }
    if (stop.load()) break;
    if (state.load() == kIsoTcpConnecting && connectError.load() != 0) {
      Trace("ISOTCP: Connection failed.");
      SetState(kIsoClosed);
      break;
    }
    if (nfds < 2 || fds[1].revents == 0) continue;
    short re = fds[1].revents;
    st = state.load();
    if (st == kIsoTcpConnecting) {
      if (!OnTcpConnectEvent()) break;
      continue;  // the CR goes out on the next writable report
    }
    if ((re & POLLOUT) && (st == kIsoTcpConnected || st == kIsoConnected)) OnTcpSent();
    if (stop.load()) break;
    if (re & (POLLIN | POLLHUP | POLLERR)) {
      if (!OnTcpRecv()) break;
    }
  }
  finished = true;
  Trace("ISOTCP: TCP event thread %d end.", tid.load());
}

bool TISOTcp::Core::OnTcpConnectEvent() {
  int err = 0;
  socklen_t l = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) != 0) err = errno;
  if (err != 0) {
    Trace("ISOTCP: Connection failed.");
    SetState(kIsoClosed);
    return false;
  }
  {
    std::lock_guard g(lock);
    rx.Reset();
    for (Slot& s : ring) {
      s.state = SlotState::kFree;
      s.len = s.sent = 0;
    }
    readIdx = writeIdx = 0;
  }
  Trace("ISOTCP: Connected.");
  SetState(kIsoTcpConnected);
  return true;
}

void TISOTcp::Core::OnTcpSent() {
  Trace("ISOTCP: OnTcpSent.>>>");
  if (state.load() == kIsoTcpConnected) {
    tpduSize = 1024;
    std::lock_guard g(lock);
    Slot& s = ring[writeIdx];
    if (s.state == SlotState::kFree) {
      s.len = BuildConnectionRequest(s.frame, ownRef, localTsap, localLen, remoteTsap, remoteLen);
      s.sent = 0;
      s.state = SlotState::kReady;
      writeIdx = (writeIdx + 1) % kSendSlots;
    }
  }
  if (state.load() == kIsoTcpConnected) SetState(kIsoCrSent);
  {
    std::lock_guard g(lock);
    SendStartLocked();
  }
  Trace("ISOTCP: OnTcpSent<<<");
}

void TISOTcp::Core::EndLink(const char* why) {
  Trace("ISOTCP: %s", why);
  ::shutdown(fd, SHUT_RDWR);
  SetState(kIsoClosed);
}

bool TISOTcp::Core::OnTcpRecv() {
  Trace("ISOTCP: OnTcpRecv. >>>");
  bool alive = true;
  for (;;) {
    size_t space = 0;
    uint8_t* dst = rx.FreeSpace(&space);
    if (space > kRxChunk * 2) space = kRxChunk * 2;
    if (space == 0) {  // cannot happen while frames are bounded by the buffer size
      EndLink("Receive buffer full.");
      alive = false;
      break;
    }
    ssize_t n = ::recv(fd, dst, space, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
    if (n <= 0) {
      Trace("ISOTCP: Closed.");
      SetState(kIsoClosed);
      alive = false;
      break;
    }
    Trace("ISOTCP: TID: %lu, Received %u bytes, Buffered %u bytes", static_cast<unsigned long>(tid.load()),
          static_cast<unsigned>(n), static_cast<unsigned>(rx.EndOffset() + size_t(n)));
    TIsoReceiver::Result res = rx.Commit(static_cast<size_t>(n), *this);
    if (res == TIsoReceiver::kBadFrame) {
      EndLink("Invalid frame, closing.");
      alive = false;
      break;
    }
    if (res == TIsoReceiver::kStopped || stop.load()) {
      alive = false;
      break;
    }
    // A short read drained the socket: poll() reports anything that follows,
    // so the extra recv() that would only say EAGAIN is saved.
    if (static_cast<size_t>(n) < space) break;
    // After a DR the close that follows ends the loop.
  }
  Trace("ISOTCP: OnTcpRecv. <<<");
  return alive;
}

void TISOTcp::Core::OnConfirm(const uint8_t* frame, size_t len) {
  if (state.load() != kIsoCrSent) return;
  int size = tpduSize.load();
  uint16_t ref = 0;
  if (!ParseConnectionConfirm(frame, len, &size, &ref)) return;
  partnerRef = ref;
  tpduSize = size;
  SetState(kIsoConnected);
}

void TISOTcp::Core::OnData(const uint8_t* payload, size_t len) {
  PacketHandler h;
  {
    std::lock_guard g(lock);
    h = packet;
  }
  if (h && !stop.load()) h(payload, len);
}

void TISOTcp::Core::OnDisconnectRequest() {
  SetState(kIsoDisconnecting);
  // The partner released the ISO connection; closing our side makes sure the
  // TCP close follows even if the partner keeps the socket open.
  ::shutdown(fd, SHUT_RDWR);
}

}  // namespace kv
