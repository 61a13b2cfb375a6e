/*
 * Reads the steady clock in milliseconds; TickCountMs keeps the low 32 bits, wrapping about every
 * 49.7 days.
 */
#include "platform/Clock.h"

#include <chrono>

namespace kv {

uint64_t MonotonicMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t TickCountMs() { return static_cast<uint32_t>(MonotonicMs()); }

}  // namespace kv
