#pragma once
#include <atomic>
#include <cstdint>

namespace kv {

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick counter.
uint32_t TickCountMs();
// Milliseconds of a monotonic clock, 64-bit.
uint64_t MonotonicMs();

// Time source handed to the parts that run on timing (data manager, runtime),
// so tests can drive time by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t NowMs() const = 0;
};

class SystemClock final : public Clock {
 public:
  uint32_t NowMs() const override { return TickCountMs(); }
};

// Read on the connection's event thread too (the response watchdog stamps
// answers there), so the tests' hand-driven time is atomic.
class ManualClock final : public Clock {
 public:
  uint32_t NowMs() const override { return now_.load(std::memory_order_relaxed); }
  void Set(uint32_t ms) { now_.store(ms, std::memory_order_relaxed); }
  void Advance(uint32_t ms) { now_.fetch_add(ms, std::memory_order_relaxed); }

 private:
  std::atomic<uint32_t> now_{0};
};

}  // namespace kv
