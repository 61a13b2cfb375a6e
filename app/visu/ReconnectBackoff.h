#pragma once
// When the visualization frame tries again after a lost link: exponential
// backoff (1, 2, 4, ... s, capped) with random jitter, so that many panels
// that lost one PLC do not all knock at the same moment. Plain C++.
#include <cstdint>
#include <functional>

namespace kv {

struct TReconnectTiming {
  uint32_t firstDelayMs = 1000;  // the delay before the first attempt
  uint32_t maxDelayMs = 30000;   // no delay grows past this
  uint32_t jitterPercent = 20;   // a delay is shortened by up to this share, at random
  uint32_t countdownStepMs = 1000;  // the status bar's countdown unit ("N s")
};

class TReconnectBackoff {
 public:
  // Uniform in [0, 1); the default draws from a generator seeded once per
  // backoff.
  using Random = std::function<double()>;

  explicit TReconnectBackoff(const TReconnectTiming& timing = {}, Random random = {});

  // Counts one more attempt and gives the wait before it: the nominal delay
  // of that attempt less a random part of up to jitterPercent of it, so the
  // cap holds for every delay.
  uint32_t NextDelayMs();
  // The attempt NextDelayMs last counted (0 after a reset).
  int Attempt() const { return attempt_; }
  // A connection that came up: the next loss starts from the first delay.
  void Reset() { attempt_ = 0; }

  // firstDelayMs * 2^(attempt - 1), capped at maxDelayMs; attempt from 1.
  uint32_t NominalDelayMs(int attempt) const;
  const TReconnectTiming& timing() const { return timing_; }

 private:
  TReconnectTiming timing_;
  Random random_;
  int attempt_ = 0;
};

}  // namespace kv
