#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/visu/ReconnectBackoff.h"

using namespace kv;

namespace {

// Attempt -> delay range with the default timing (1 s doubling to 30 s, up
// to 20 % shorter at random): the lowest draw gives the upper bound, the
// highest the lower one.
TEST(ReconnectBackoff, DelaysDoubleUpToTheCapWithJitterBounds) {
  struct Case {
    int attempt;
    uint32_t nominal, low;
  } cases[] = {
      {1, 1000, 800},   {2, 2000, 1600},   {3, 4000, 3200},   {4, 8000, 6400},
      {5, 16000, 12800}, {6, 30000, 24000}, {7, 30000, 24000}, {40, 30000, 24000},
  };
  for (double u : {0.0, 0.5, 0.999999}) {
    TReconnectBackoff b({}, [u] { return u; });
    int attempt = 0;
    for (const Case& c : cases) {
      uint32_t d = 0;
      while (attempt < c.attempt) {
        d = b.NextDelayMs();
        ++attempt;
      }
      EXPECT_EQ(b.Attempt(), c.attempt);
      EXPECT_EQ(b.NominalDelayMs(c.attempt), c.nominal) << c.attempt;
      EXPECT_LE(d, c.nominal) << "attempt " << c.attempt << " u " << u;
      EXPECT_GE(d, c.low) << "attempt " << c.attempt << " u " << u;
      if (u == 0.0) {
        EXPECT_EQ(d, c.nominal) << c.attempt;
      }
      if (u == 0.5) {
        EXPECT_EQ(d, c.nominal - c.nominal / 10) << c.attempt;
      }
    }
  }
}

TEST(ReconnectBackoff, RealRandomStaysWithinTheBoundsAndSpreads) {
  TReconnectBackoff b;
  std::vector<uint32_t> firsts;
  for (int i = 0; i < 200; ++i) {
    const uint32_t d = b.NextDelayMs();
    EXPECT_GE(d, 800u);
    EXPECT_LE(d, 1000u);
    firsts.push_back(d);
    b.Reset();
  }
  // Two hundred draws that all agree would be no jitter at all.
  EXPECT_NE(*std::min_element(firsts.begin(), firsts.end()), *std::max_element(firsts.begin(), firsts.end()));
}

TEST(ReconnectBackoff, ResetStartsFromTheFirstDelay) {
  TReconnectBackoff b({}, [] { return 0.0; });
  for (int i = 0; i < 5; ++i) b.NextDelayMs();
  EXPECT_EQ(b.Attempt(), 5);
  b.Reset();
  EXPECT_EQ(b.Attempt(), 0);
  EXPECT_EQ(b.NextDelayMs(), 1000u);
  EXPECT_EQ(b.Attempt(), 1);
}

// Scaled timings as tests use them, and settings that make no sense: a cap
// below the first step is the first step, jitter above 100 % is 100 %, and a
// random source out of range is held to [0, 1].
TEST(ReconnectBackoff, TimingIsKeptSane) {
  struct Case {
    const char* name;
    TReconnectTiming timing;
    double u;
    std::vector<uint32_t> delays;
  } cases[] = {
      {"scaled", {100, 400, 20, 1000}, 0.0, {100, 200, 400, 400}},
      {"cap below first", {500, 100, 0, 1000}, 0.0, {500, 500}},
      {"no jitter", {100, 1000, 0, 1000}, 0.9, {100, 200, 400}},
      {"jitter past 100 %", {100, 1000, 250, 1000}, 1.0, {0, 0}},
      {"random below 0", {100, 1000, 20, 1000}, -3.0, {100, 200}},
      {"random above 1", {100, 1000, 20, 1000}, 7.0, {80, 160}},
  };
  for (const Case& c : cases) {
    TReconnectBackoff b(c.timing, [u = c.u] { return u; });
    for (size_t i = 0; i < c.delays.size(); ++i) EXPECT_EQ(b.NextDelayMs(), c.delays[i]) << c.name << " #" << i;
  }
}

}  // namespace
