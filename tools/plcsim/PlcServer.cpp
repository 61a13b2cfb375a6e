/*
 * Runs the soft PLC's server: Start binds the listener, opens a wake pipe and starts an accept
 * thread and a plant thread, while Stop sets stopping_, wakes both, joins them and then shuts down
 * and joins every session. The accept loop polls the listener and the pipe, reaps finished
 * sessions on each pass and starts one PlcSession per accepted socket, up to maxConnections. The
 * plant loop ticks the simulation only in RUN, ends a timed STARTUP and pushes diagnostic events
 * when alarm bits change. Mode changes take modeChangeGuard_ and then stateGuard_, and
 * notifications go out after stateGuard_ is released.
 */
#include "tools/plcsim/PlcServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <ctime>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "tools/plcsim/PlcPdu.h"
#include "tools/plcsim/PlcSession.h"

namespace kv::plcsim {

namespace {

// How long LedFlashing stays true after the last FlashLed.
constexpr uint32_t kLedFlashMs = 3000;

// Wall-clock time, which moves when the host clock is set; it feeds the PLC clock and the mode
// time stamp, while time-outs use MonotonicMs.
int64_t WallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Splits milliseconds into whole seconds for LocalDateTime and a remainder: 5123 gives second 5 of
// the epoch plus msec 123.
DateTime LocalFromMs(int64_t ms) {
  DateTime d = LocalDateTime(ms / 1000);
  d.msec = static_cast<int>(ms % 1000);
  return d;
}

// Inverse of LocalFromMs: the fields are read as local time, and tm_isdst -1 lets mktime decide
// whether daylight saving applies.
int64_t MsFromLocal(const DateTime& d) {
  tm t{};
  t.tm_year = d.year - 1900;
  t.tm_mon = d.month - 1;
  t.tm_mday = d.day;
  t.tm_hour = d.hour;
  t.tm_min = d.minute;
  t.tm_sec = d.second;
  t.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&t)) * 1000 + d.msec;
}

}  // namespace

// Initial values are written before any thread runs; a bit-wide address ('X') sets one bit from
// whether its first byte is non-zero, any other width stores all its bytes.
PlcServer::PlcServer(PlcConfig config, LogSink log)
    : config_(std::move(config)), log_(std::move(log)), memory_(config_.areas), blocks_(config_.blocks), plant_(config_.simulation) {
  for (const auto& iv : config_.initialValues) {
    if (iv.address.width == 'X') {
      memory_.StoreBit(iv.address.area, iv.address.db, iv.address.byte, iv.address.bit, iv.bytes.at(0) != 0);
    } else {
      memory_.Store(iv.address.area, iv.address.db, iv.address.byte, iv.bytes);
    }
  }
  mode_ = config_.mode;
  silent_ = config_.faults.silent;
  // A CPU configured in RUN reports STARTUP as its previous mode, as if it had just started up;
  // any other mode reports STOP.
  previousMode_ = mode_ == CpuMode::Run ? CpuMode::Startup : CpuMode::Stop;
  modeChanged_ = LocalFromMs(WallMs());
}

PlcServer::~PlcServer() { Stop(); }

bool PlcServer::Start(const std::string& address, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* res = nullptr;
  // An empty address with AI_PASSIVE resolves to the wildcard address, so the server listens on
  // every interface.
  const int gai = getaddrinfo(address.empty() ? nullptr : address.c_str(), nullptr, &hints, &res);
  if (gai != 0 || !res) {
    error = "cannot resolve " + address + ": " + gai_strerror(gai);
    return false;
  }
  sockaddr_in sa{};
  // Only the first resolved address is used; the port is set afterwards because none was passed to
  // getaddrinfo.
  std::memcpy(&sa, res->ai_addr, sizeof sa);
  freeaddrinfo(res);
  sa.sin_port = htons(port);

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listenFd_, 16) != 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Reads back the bound address, so Port() reports the port the system picked when 0 was asked.
  socklen_t len = sizeof sa;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&sa), &len);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
  address_ = text;
  port_ = ntohs(sa.sin_port);
  if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Cleared again so a server that was stopped can be started anew; the threads start last, once
  // every descriptor they use is open.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  plantThread_ = std::thread([this] { PlantLoop(); });
  return true;
}

void PlcServer::Stop() {
  // Nothing was started, or Stop already ran; the destructor relies on this to call Stop
  // unconditionally.
  if (listenFd_ < 0) return;
  {
    // Set under stateGuard_ so the plant loop cannot check its wait predicate and then miss the
    // notify_all below.
    std::lock_guard lock(stateGuard_);
    stopping_ = true;
  }
  stateChanged_.notify_all();
  // A byte in the pipe ends the accept loop's poll at once instead of after up to 500 ms.
  const char c = 1;
  if (::write(wakePipe_[1], &c, 1) < 0) {
    // The accept loop also wakes on its poll time-out.
  }
  // Both threads are joined before the final reap, so the accept loop can no longer add a session
  // that would be left unjoined.
  if (acceptThread_.joinable()) acceptThread_.join();
  if (plantThread_.joinable()) plantThread_.join();
  // Shuts down and joins every remaining session; the descriptors are closed only after no thread
  // can use them.
  ReapSessions(true);
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
  listenFd_ = -1;
  wakePipe_[0] = wakePipe_[1] = -1;
}

void PlcServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // The 500 ms time-out bounds how long a finished session waits to be reaped and how long a
    // missed wake-up delays stopping.
    const int n = ::poll(fds, 2, 500);
    ReapSessions(false);
    if (n <= 0 || stopping_) continue;
    // Readiness of the wake pipe alone loops back to the stopping_ check.
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A client that does not read its answers must not block a sender forever.
    const timeval sendTimeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    const std::string peerText = std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
    // Held while counting and starting, so sessions that have ended but were not yet reaped still
    // count toward the limit.
    std::lock_guard lock(sessionsGuard_);
    if (sessions_.size() >= config_.maxConnections) {
      Log("refusing " + peerText + ": connection limit reached");
      ::close(fd);
      continue;
    }
    auto s = std::make_shared<PlcSession>(*this, fd, nextSessionId_++, peerText);
    sessions_.push_back(s);
    s->Start();
  }
}

void PlcServer::ReapSessions(bool all) {
  std::vector<std::shared_ptr<PlcSession>> done;
  {
    std::lock_guard lock(sessionsGuard_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      // With all set, each socket is shut down so its blocked recv returns and the session thread
      // can end before Join.
      if (all || (*it)->Finished()) {
        if (all) (*it)->Shutdown();
        done.push_back(*it);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the guard: a closing session may still be pushing.
  for (auto& s : done) s->Join();
}

// plantMs counts only time spent in RUN: with 100 ms ticks, a tick at 1000 after one at 900 adds
// 100 in RUN, while in STOP `last` still moves on, so the plant time pauses and does not jump when
// RUN resumes.
void PlcServer::PlantLoop() {
  uint64_t last = MonotonicMs();
  uint64_t plantMs = 0;
  bool first = true;
  const auto& alarms = config_.simulation.alarms;
  std::vector<uint8_t> alarmBefore(alarms.size()), alarmAfter(alarms.size());
  while (true) {
    bool startupOver = false;
    bool running = false;
    {
      std::unique_lock lock(stateGuard_);
      // The first pass does not wait, and the early return on stopping_ comes from the predicate.
      if (!first) stateChanged_.wait_for(lock, std::chrono::milliseconds(config_.simulation.tickMs), [this] { return stopping_.load(); });
      if (stopping_) return;
      const uint64_t now = MonotonicMs();
      // Only noted here; the switch to RUN happens below under modeChangeGuard_, which must be
      // taken before stateGuard_.
      startupOver = runAtMs_ != 0 && now >= runAtMs_;
      running = mode_ == CpuMode::Run;
      if (running && !first) plantMs += now - last;
      last = now;
      // Written under the state guard (then the memory guard, never the other
      // way round), so no plant value changes once STOP has been entered.
      if (running && !plant_.Empty()) {
        for (size_t i = 0; i < alarms.size(); ++i) alarmBefore[i] = plant_.AlarmOn(i);
        // The first pass applies the plant too, but its alarm changes are not announced, so the
        // initial alarm state produces no events.
        plant_.Apply(memory_, plantMs);
        for (size_t i = 0; i < alarms.size(); ++i) alarmAfter[i] = plant_.AlarmOn(i);
      }
    }
    if (startupOver) {
      std::lock_guard change(modeChangeGuard_);
      bool toRun = false;
      {
        std::lock_guard lock(stateGuard_);
        // Checked again: a STOP (and perhaps a new start) may have come in between.
        if (runAtMs_ != 0 && MonotonicMs() >= runAtMs_ && mode_ == CpuMode::Startup) {
          runAtMs_ = 0;
          SetModeLocked(CpuMode::Run);
          toRun = true;
        }
      }
      // Sent with modeChangeGuard_ still held and stateGuard_ released, so no RequestMode
      // notification can slip in ahead of this one.
      if (toRun) NotifyMode(CpuMode::Run);
    }
    // Alarms that carry a diagnostic event announce each change of their bit.
    if (running && !first) {
      for (size_t i = 0; i < alarms.size(); ++i) {
        if (alarms[i].diagnosticEvent == 0 || alarmBefore[i] == alarmAfter[i]) continue;
        // The alarm's position in the configuration is sent as the alarm index.
        NotifyDiagnostic(alarms[i].diagnosticEvent, static_cast<uint16_t>(i), alarmAfter[i] != 0);
      }
    }
    first = false;
  }
}

CpuMode PlcServer::Mode() const {
  std::lock_guard lock(stateGuard_);
  return mode_;
}

PlcServer::ModeInfo PlcServer::ModeState() const {
  std::lock_guard lock(stateGuard_);
  return {mode_, previousMode_, modeChanged_};
}

void PlcServer::SetModeLocked(CpuMode mode) {
  previousMode_ = mode_;
  mode_ = mode;
  // The time stamp includes the clock offset, so it matches what ClockNow reports.
  modeChanged_ = LocalFromMs(WallMs() + clockOffsetMs_);
}

// Any target other than STOP is a start and is accepted only from STOP; a STOP clears runAtMs_,
// which cancels a STARTUP still waiting for its end.
bool PlcServer::RequestMode(CpuMode target) {
  std::lock_guard change(modeChangeGuard_);
  std::vector<CpuMode> changes;
  bool timedStartup = false;
  {
    std::lock_guard lock(stateGuard_);
    if (target == CpuMode::Stop) {
      if (mode_ == CpuMode::Stop) return false;
      runAtMs_ = 0;
      SetModeLocked(CpuMode::Stop);
      changes.push_back(CpuMode::Stop);
    } else {
      if (mode_ != CpuMode::Stop) return false;
      SetModeLocked(CpuMode::Startup);
      changes.push_back(CpuMode::Startup);
      // With no start-up time, STARTUP and RUN are both recorded and announced in that order
      // within one call.
      if (config_.startupMs == 0) {
        SetModeLocked(CpuMode::Run);
        changes.push_back(CpuMode::Run);
      } else {
        timedStartup = true;
      }
    }
  }
  for (CpuMode m : changes) NotifyMode(m);
  if (timedStartup) {
    // Armed only now, so RUN is never announced before STARTUP. One more
    // millisecond: the clock counts whole milliseconds, and STARTUP must last
    // at least the configured time.
    std::lock_guard lock(stateGuard_);
    // With startupMs 2000 at monotonic time 10000, runAtMs_ becomes 12001; the plant loop switches
    // on its first tick at or after that, so STARTUP lasts at least 2000 ms plus up to one tick.
    if (mode_ == CpuMode::Startup) runAtMs_ = MonotonicMs() + config_.startupMs + 1;
  }
  return true;
}

void PlcServer::NotifyMode(CpuMode mode) {
  // Subscribers are collected under sessionsGuard_ and pushed to outside it, so a slow client, up
  // to its 10 s send time-out, does not block the accept loop or reaping.
  const auto pdu = BuildModePush(ModePushCode(mode));
  std::vector<std::shared_ptr<PlcSession>> targets;
  {
    std::lock_guard lock(sessionsGuard_);
    for (auto& s : sessions_) {
      if (s->ModeSubscribed()) targets.push_back(s);
    }
  }
  for (auto& s : targets) s->Push(pdu);
  Log(std::string("mode ") + ModeName(mode) + ", notified " + std::to_string(targets.size()) + " client(s)");
}

void PlcServer::NotifyDiagnostic(uint16_t eventId, uint16_t alarmIndex, bool coming) {
  // Diagnostic entry: event id, priority class, OB number, 2 reserved bytes,
  // additional information (alarm index, coming 1 / going 0), time stamp.
  std::array<uint8_t, 20> entry{};
  // Offsets: event id 0-1, priority class 2, OB 3, reserved 4-5 left zero, alarm index 6-7, coming
  // flag 8-11, PLC-clock time stamp 12-19.
  PutBE16(entry.data(), eventId);
  entry[2] = 1;
  entry[3] = 1;
  PutBE16(entry.data() + 6, alarmIndex);
  PutBE32(entry.data() + 8, coming ? 1 : 0);
  DateTimeToS7DateTime(ClockNow(), entry.data() + 12);
  const auto pdu = BuildDiagnosticPush(entry);
  std::vector<std::shared_ptr<PlcSession>> targets;
  {
    std::lock_guard lock(sessionsGuard_);
    for (auto& s : sessions_) {
      if (s->DiagnosticSubscribed()) targets.push_back(s);
    }
  }
  for (auto& s : targets) s->Push(pdu);
  char id[8];
  // Four upper-case hex digits, so event 0x00AB logs as "0x00AB"; the buffer holds them and the
  // terminator.
  std::snprintf(id, sizeof id, "%04X", eventId);
  Log(std::string("diagnostic event 0x") + id + (coming ? " coming" : " going") + ", notified " +
      std::to_string(targets.size()) + " client(s)");
}

DateTime PlcServer::ClockNow() const {
  std::lock_guard lock(stateGuard_);
  return LocalFromMs(WallMs() + clockOffsetMs_);
}

void PlcServer::ClockSet(const DateTime& t) {
  std::lock_guard lock(stateGuard_);
  // Keeps only the difference: setting a time 3600000 ms ahead of the host makes every later
  // ClockNow and mode stamp read one hour ahead.
  clockOffsetMs_ = MsFromLocal(t) - WallMs();
}

void PlcServer::FlashLed() {
  std::lock_guard lock(stateGuard_);
  // A new flash restarts the 3 s from now rather than adding to a running one.
  ledUntilMs_ = MonotonicMs() + kLedFlashMs;
}

bool PlcServer::LedFlashing() const {
  std::lock_guard lock(stateGuard_);
  // Monotonic time, so a clock set does not shorten or lengthen a flash; ledUntilMs_ starting at 0
  // means no flash.
  return MonotonicMs() < ledUntilMs_;
}

void PlcServer::DropLinks() {
  std::vector<std::shared_ptr<PlcSession>> all;
  {
    std::lock_guard lock(sessionsGuard_);
    // Copied so the shutdowns run without sessionsGuard_; each shutdown makes its session's recv
    // return.
    all = sessions_;
  }
  // The sessions end on their own threads; the accept loop reaps them.
  for (auto& s : all) s->Shutdown();
  Log("fault injection, dropped " + std::to_string(all.size()) + " link(s)");
}

void PlcServer::SetSilent(bool on) {
  // Atomic and read by SendRaw on each send, so the change takes effect for the next frame of any
  // session without a lock.
  silent_ = on;
  Log(on ? "fault injection, silent: nothing is answered" : "fault injection, answering again");
}

void PlcServer::Log(const std::string& line) const {
  if (!log_) return;
  // Serializes calls into the sink, which sessions, the plant loop and the accept loop all use.
  std::lock_guard lock(logGuard_);
  log_(line);
}

void PlcServer::Pause(uint32_t ms) const {
  std::unique_lock lock(stateGuard_);
  // wait_for releases stateGuard_ while waiting; Stop's notify_all ends the pause early.
  stateChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_.load(); });
}

}  // namespace kv::plcsim
