#pragma once
// The host's 10 ms tick for tests that drive the runtime context and a real
// data manager by hand: mode reports arrive on the connection's thread and
// are only queued there; each tick runs them on the test thread, then the
// runtime cycle (in RUN) and the data manager's cycle, as the host does.
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "datamgr/Datamgr.h"
#include "platform/Clock.h"
#include "runtime/RuntimeContext.h"

namespace kv::test {

class HostLoop {
 public:
  // Installs the data manager's mode closure; all three must outlive the loop.
  HostLoop(RuntimeContext& ctx, TKVDataManager& mgr, ManualClock& clock) : ctx_(ctx), mgr_(mgr), clock_(clock) {
    mgr_.SetModeClosure([this](int run) {
      std::lock_guard<std::mutex> g(postedGuard_);
      posted_.push_back(run);
    });
  }
  ~HostLoop() { mgr_.SetModeClosure(nullptr); }
  HostLoop(const HostLoop&) = delete;
  HostLoop& operator=(const HostLoop&) = delete;

  void Tick() {
    std::deque<int> modes;
    {
      std::lock_guard<std::mutex> g(postedGuard_);
      modes.swap(posted_);
    }
    for (int run : modes) {
      if (run)
        StartRuntime(ctx_);
      else
        StopRuntime(ctx_);
    }
    clock_.Advance(10);
    ctx_.now += 10;
    if (ctx_.runState == kRunRunning) RuntimeCycle(ctx_);
    mgr_.Cycle();
  }

  // Ticks until `pred` holds; false after `limit` (generous: the machine may be loaded).
  bool PumpUntil(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Tick();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the event thread answer
    }
    return false;
  }

 private:
  RuntimeContext& ctx_;
  TKVDataManager& mgr_;
  ManualClock& clock_;
  std::mutex postedGuard_;
  std::deque<int> posted_;
};

}  // namespace kv::test
