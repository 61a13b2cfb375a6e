#pragma once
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

class ManualClock final : public Clock {
 public:
  uint32_t NowMs() const override { return now_; }
  void Set(uint32_t ms) { now_ = ms; }
  void Advance(uint32_t ms) { now_ += ms; }

 private:
  uint32_t now_ = 0;
};

}  // namespace kv
