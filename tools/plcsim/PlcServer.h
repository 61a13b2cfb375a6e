#pragma once
// The soft PLC's S7 server: a listener thread, one thread per client
// connection, and a plant thread that runs the simulation and the start-up
// of the CPU. Services are looked up in tables (job functions, user-data
// groups and subfunctions, PI service names), so more of them can be added
// without touching the connection handling.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/S7DateTime.h"
#include "tools/plcsim/PlantSimulation.h"
#include "tools/plcsim/PlcBlocks.h"
#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcMemory.h"

namespace kv::plcsim {

class PlcSession;

class PlcServer {
 public:
  using LogSink = std::function<void(const std::string&)>;

  // `log` receives one line per request when set.
  PlcServer(PlcConfig config, LogSink log = {});
  ~PlcServer();
  PlcServer(const PlcServer&) = delete;
  PlcServer& operator=(const PlcServer&) = delete;

  // Binds and starts serving; port 0 picks a free port. False with a message
  // when the address cannot be used.
  bool Start(const std::string& address, uint16_t port, std::string& error);
  // Closes the listener and every connection and waits for all threads.
  void Stop();

  uint16_t Port() const { return port_; }
  const std::string& Address() const { return address_; }
  const PlcConfig& Config() const { return config_; }
  PlcMemory& Memory() { return memory_; }
  PlcBlockStore& Blocks() { return blocks_; }

  CpuMode Mode() const;
  struct ModeInfo {
    CpuMode mode, previous;
    DateTime changed;
  };
  ModeInfo ModeState() const;
  // Asks for RUN or STOP as the PI services do; false when already there.
  bool RequestMode(CpuMode target);

  // PLC clock: the host's local time plus an offset that a clock set moves.
  DateTime ClockNow() const;
  void ClockSet(const DateTime& t);

  void FlashLed();
  bool LedFlashing() const;

  // Faults driven while running (signals of kv-plcsim, tests in-process).
  // Closes every client link at once, as a pulled cable or a PLC reboot
  // would; the listener stays open, so clients can connect again.
  void DropLinks();
  // A silent PLC reads every request and sends nothing back (no CC, no
  // answers, no notifications), while the TCP links stay open.
  void SetSilent(bool on);
  bool Silent() const { return silent_.load(std::memory_order_relaxed); }

  void Log(const std::string& line) const;
  bool Logging() const { return static_cast<bool>(log_); }
  bool Stopping() const { return stopping_; }
  // Waits up to `ms`, returning early when the server stops.
  void Pause(uint32_t ms) const;

 private:
  void AcceptLoop();
  void PlantLoop();
  void ReapSessions(bool all);
  // Callers hold stateGuard_.
  void SetModeLocked(CpuMode mode);
  void NotifyMode(CpuMode mode);
  void NotifyDiagnostic(uint16_t eventId, uint16_t alarmIndex, bool coming);

  PlcConfig config_;
  LogSink log_;
  mutable std::mutex logGuard_;  // one line at a time from many threads
  PlcMemory memory_;
  PlcBlockStore blocks_;
  PlantSimulation plant_;
  std::string address_;
  uint16_t port_ = 0;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> silent_{false};
  std::thread acceptThread_;
  std::thread plantThread_;

  // Guards the session list.
  std::mutex sessionsGuard_;
  std::vector<std::shared_ptr<PlcSession>> sessions_;
  int nextSessionId_ = 1;

  // One mode change and its notifications at a time, so every client sees
  // the transitions in the order they happened. Taken before stateGuard_.
  std::mutex modeChangeGuard_;

  // Guards the CPU state below; never held while sending. Taken before the
  // memory's guard when both are needed.
  mutable std::mutex stateGuard_;
  mutable std::condition_variable stateChanged_;
  CpuMode mode_ = CpuMode::Run;
  CpuMode previousMode_ = CpuMode::Stop;
  DateTime modeChanged_;
  uint64_t runAtMs_ = 0;           // monotonic time STARTUP ends; 0 none
  int64_t clockOffsetMs_ = 0;
  uint64_t ledUntilMs_ = 0;
};

}  // namespace kv::plcsim
