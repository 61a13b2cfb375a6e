#pragma once
// S7 DATE_AND_TIME (8 BCD bytes): the time stamp of every archive entry and
// of the PLC clock.
#include <cstdint>

namespace kv {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  bool IsValid() const;
  // 1 = Sunday .. 7 = Saturday; 0 when the date is not valid.
  int DayOfWeek() const;
  bool operator==(const DateTime&) const = default;
};

// Bytes 0..5 are year, month, day, hour, minute, second in BCD; a byte with a
// nibble above 9 counts as 0. Years below 94 are 20xx. Bytes 6 and 7 are not
// used (milliseconds 0). The result may be an invalid date (IsValid()).
DateTime S7DateTimeToDateTime(const uint8_t bytes[8]);
// Years outside 1900..2099 are clamped into that range; byte 6 is
// BCD(msec / 10), byte 7 the day of the week (1 = Sunday).
void DateTimeToS7DateTime(const DateTime& dt, uint8_t out[8]);
DateTime LocalNow();
// The local date and time of `utcSeconds` since 1970 (milliseconds 0).
DateTime LocalDateTime(int64_t utcSeconds);
// The local wall-clock time of `utcSeconds`, counted as seconds since 1970
// as if it were UTC (file times shown as the system shows them).
int64_t LocalWallSeconds(int64_t utcSeconds);

// The full year of a two-digit BCD year: 00-93 are 2000-2093, 94-99 are
// 1994-1999 (a byte with a nibble above 9 counts as 0).
int S7Year(uint8_t bcdYear);

uint8_t ToBcd(int value);        // 0..99, clamped
int FromBcd(uint8_t b);          // a nibble above 9 gives 0

}  // namespace kv
