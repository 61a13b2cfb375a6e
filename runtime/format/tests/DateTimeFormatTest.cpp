/*
 * Tests FormatTimeStamp through a helper that formats into a 64-byte buffer and returns the text.
 * The cases cover all 30 date codes on one fixed stamp, the time codes and their combination with
 * the blank, and out-of-range codes. They also cover the century chosen from the two-digit year,
 * bytes that are not valid BCD, and truncation to a short destination.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/format/DateTimeFormat.h"

using namespace kv;

namespace {

std::string Stamp(const uint8_t (&s)[8], int date, int time) {
  char buf[64];
  // buf converts to a std::span<char> over all 64 bytes, so none of these cases is truncated.
  FormatTimeStamp(s, date, time, buf);
  return buf;
}

}  // namespace

TEST(DateTimeFormat, EveryDateFormat) {
  const uint8_t s[8] = {0x26, 0x12, 0x11, 0x13, 0x45, 0x07, 0, 0};
  const char* expected[kDateFormatCount] = {
      "2026/12/11", "11/12/2026", "12/11/2026", "26/12/11", "11/12/26",
      "12/11/26",   "2026/12",    "26/12",      "11/12",    "12/11",
      "2026-12-11", "11-12-2026", "12-11-2026", "26-12-11", "11-12-26",
      "12-11-26",   "2026-12",    "26-12",      "11-12",    "12-11",
      "2026.12.11", "11.12.2026", "12.11.2026", "26.12.11", "11.12.26",
      "12.11.26",   "2026.12",    "26.12",      "11.12",    "12.11",
  };
  for (int code = 0; code < kDateFormatCount; ++code) {
    EXPECT_EQ(Stamp(s, code, -1), expected[code]) << "code " << code;
  }
}

TEST(DateTimeFormat, TimeFormatsAndCombination) {
  const uint8_t s[8] = {0x26, 0x12, 0x11, 0x13, 0x45, 0x07, 0, 0};
  EXPECT_EQ(Stamp(s, -1, 0), "13:45:07");
  EXPECT_EQ(Stamp(s, -1, 1), "13:45");
  EXPECT_EQ(Stamp(s, 21, 0), "11.12.2026 13:45:07");
  EXPECT_EQ(Stamp(s, 3, 1), "26/12/11 13:45");
  // Unknown codes print nothing for their part, and no separating blank.
  EXPECT_EQ(Stamp(s, 0, 2), "2026/12/11");
  EXPECT_EQ(Stamp(s, 30, 0), "13:45:07");
  EXPECT_EQ(Stamp(s, -2, -1), "");
  EXPECT_EQ(Stamp(s, -1, -1), "");
  EXPECT_EQ(Stamp(s, 1000, 1000), "");
}

TEST(DateTimeFormat, Century) {
  const uint8_t y99[8] = {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0, 0};
  EXPECT_EQ(Stamp(y99, 0, 0), "1999/12/31 23:59:59");
  const uint8_t y00[8] = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0, 0};
  EXPECT_EQ(Stamp(y00, 11, 0), "01-01-2000 00:00:00");
  // 94-99 belong to the last century, 00-93 to this one, as the archive
  // view and the PLC clock read them.
  struct Case {
    uint8_t yy;
    const char* printed;
  };
  // 0x93 and 0x94 are the boundary pair: 93 gets the 20 prefix and 94 gets 19.
  for (const Case& c : {Case{0x93, "2093.06.15"}, Case{0x94, "1994.06.15"}, Case{0x96, "1996.06.15"},
                        Case{0x98, "1998.06.15"}, Case{0x99, "1999.06.15"}}) {
    const uint8_t stamp[8] = {c.yy, 0x06, 0x15, 0, 0, 0, 0, 0};
    EXPECT_EQ(Stamp(stamp, 20, -1), c.printed) << std::hex << int(c.yy);
  }
}

TEST(DateTimeFormat, BytesArePrintedAsTheyAre) {
  // A corrupt BCD byte shows its hex digits instead of being guessed at.
  const uint8_t bad[8] = {0xAB, 0xFF, 0x00, 0x9A, 0x0F, 0x60, 0, 0};
  EXPECT_EQ(Stamp(bad, 0, 0), "20AB/FF/00 9A:0F:60");
}

TEST(DateTimeFormat, TextIsCutToTheDestination) {
  const uint8_t s[8] = {0x26, 0x12, 0x11, 0x13, 0x45, 0x07, 0, 0};
  char small[8];
  // In an 8-byte buffer vsnprintf keeps 7 characters of 2026/12/11 and the length clamps to 7;
  // neither the blank nor the time fits after that.
  EXPECT_EQ(FormatTimeStamp(s, 0, 0, small), 7u);
  EXPECT_STREQ(small, "2026/12");
}
