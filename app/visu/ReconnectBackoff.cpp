/*
 * Computes reconnect waits: a nominal delay doubling from the first delay up to the cap, then
 * shortened at random by up to the jitter share.
 */
#include "app/visu/ReconnectBackoff.h"

#include <algorithm>
#include <memory>
#include <random>

namespace kv {

TReconnectBackoff::TReconnectBackoff(const TReconnectTiming& timing, Random random)
    : timing_(timing), random_(std::move(random)) {
  timing_.jitterPercent = std::min<uint32_t>(timing_.jitterPercent, 100);
  timing_.maxDelayMs = std::max(timing_.maxDelayMs, timing_.firstDelayMs);
  if (!random_) {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    random_ = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
  }
}

// With 1000 and 30000 ms, attempt 5 doubles four times to 16000; attempt 6 reaches 32000 and is
// cut to 30000.
uint32_t TReconnectBackoff::NominalDelayMs(int attempt) const {
  uint64_t delay = timing_.firstDelayMs;
  // Doubling stops at the cap, so no attempt count can overflow it.
  for (int i = 1; i < attempt && delay < timing_.maxDelayMs; ++i) delay *= 2;
  return static_cast<uint32_t>(std::min<uint64_t>(delay, timing_.maxDelayMs));
}

uint32_t TReconnectBackoff::NextDelayMs() {
  // Counting stops at a million, far past the cap, so the int cannot overflow.
  if (attempt_ < 1000000) ++attempt_;
  const uint32_t nominal = NominalDelayMs(attempt_);
  double u = random_();
  u = std::clamp(u, 0.0, 1.0);
  // Nominal 16000, 20 percent, u 0.5: cut 1600, wait 14400.
  const auto cut = static_cast<uint32_t>(static_cast<double>(nominal) * timing_.jitterPercent / 100.0 * u);
  return nominal - std::min(cut, nominal);
}

}  // namespace kv
