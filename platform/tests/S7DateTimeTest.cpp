/*
 * Checks conversion between DateTime and the 8-byte BCD form: year, month, day, hour, minute,
 * second, then hundredths and weekday.
 */
#include <gtest/gtest.h>

#include "platform/S7DateTime.h"

using namespace kv;

TEST(S7DateTime, Decode) {
  // A year byte of 0x94 to 0x99 decodes to 1994-1999 and lower ones to 20xx, as 0x93 gives 2093;
  // the decoder returns msec 0 even when byte 6 holds 0x99.
  struct Case { uint8_t b[8]; DateTime want; } cases[] = {
      {{0x24, 0x12, 0x31, 0x23, 0x59, 0x58, 0x99, 0x12}, {2024, 12, 31, 23, 59, 58, 0}},
      {{0x93, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0}, {2093, 1, 1, 0, 0, 0, 0}},
      {{0x94, 0x06, 0x15, 0x12, 0x30, 0x00, 0, 0}, {1994, 6, 15, 12, 30, 0, 0}},
      {{0x99, 0x12, 0x31, 0x00, 0x00, 0x00, 0, 0}, {1999, 12, 31, 0, 0, 0, 0}},
      // A nibble above 9 counts the byte as 0.
      {{0x2A, 0x1F, 0x05, 0xA1, 0x00, 0x00, 0, 0}, {2000, 0, 5, 0, 0, 0, 0}},
  };
  for (auto& c : cases) EXPECT_EQ(S7DateTimeToDateTime(c.b), c.want);
  EXPECT_FALSE(S7DateTimeToDateTime(cases[4].b).IsValid());
}

TEST(S7DateTime, Encode) {
  struct Case { DateTime dt; uint8_t want[8]; } cases[] = {
      {{2024, 12, 31, 23, 59, 58, 999}, {0x24, 0x12, 0x31, 0x23, 0x59, 0x58, 0x99, 3}},  // Tuesday
      {{1999, 1, 3, 0, 0, 0, 5}, {0x99, 0x01, 0x03, 0, 0, 0, 0x00, 1}},                  // Sunday
      {{2000, 2, 29, 1, 2, 3, 120}, {0x00, 0x02, 0x29, 0x01, 0x02, 0x03, 0x12, 3}},
      {{2026, 12, 12, 8, 0, 0, 0}, {0x26, 0x12, 0x12, 0x08, 0, 0, 0, 7}},               // Saturday
      {{2150, 1, 1, 0, 0, 0, 0}, {0x99, 0x01, 0x01, 0, 0, 0, 0, 5}},                    // clamped to 2099
  };
  for (auto& c : cases) {
    uint8_t out[8] = {};
    DateTimeToS7DateTime(c.dt, out);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], c.want[i]) << c.dt.year << " byte " << i;
  }
}

TEST(S7DateTime, RoundTripNow) {
  DateTime now = LocalNow();
  uint8_t b[8];
  DateTimeToS7DateTime(now, b);
  DateTime back = S7DateTimeToDateTime(b);
  // The decoder yields msec 0, so it is cleared before comparing.
  now.msec = 0;
  EXPECT_EQ(back, now);
}
