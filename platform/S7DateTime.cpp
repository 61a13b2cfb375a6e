/*
 * Converts between DateTime and the eight-byte S7 DATE_AND_TIME layout in packed BCD, and reads
 * the local clock through localtime_r. Decoding keeps whatever fields the bytes give and leaves
 * checking to IsValid; encoding clamps the year to 1900..2099 and every other field to 0..99
 * through ToBcd.
 */
#include "platform/S7DateTime.h"

#include <chrono>
#include <ctime>

namespace kv {
namespace {
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1..12; IsValid checks the month first, so its && stops before an out-of-range index.
  return (m == 2 && IsLeap(y)) ? 29 : kDays[m - 1];
}
}  // namespace

uint8_t ToBcd(int value) {
  if (value < 0) value = 0;
  if (value > 99) value = 99;
  // 45 gives 0x45; 123 is clamped to 99 and gives 0x99.
  return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

int FromBcd(uint8_t b) {
  int hi = b >> 4, lo = b & 0x0F;
  // 0x4A has a low nibble above 9 and gives 0.
  if (hi > 9 || lo > 9) return 0;
  return hi * 10 + lo;
}

bool DateTime::IsValid() const {
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 &&
         hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && msec >= 0 && msec <= 999;
}

int DateTime::DayOfWeek() const {
  if (!IsValid()) return 0;
  // Sakamoto's method: 0 = Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = month < 3 ? year - 1 : year;
  // For 2024-03-01: y = 2024, t[2] = 2, and (2024 + 506 - 20 + 5 + 2 + 1) % 7 = 5, Friday,
  // returned as 6.
  int w = (y + y / 4 - y / 100 + y / 400 + t[month - 1] + day) % 7;
  return w + 1;
}

int S7Year(uint8_t bcdYear) {
  const int yy = FromBcd(bcdYear);
  // 0x93 gives 2093 and 0x94 gives 1994.
  return yy < 94 ? 2000 + yy : 1900 + yy;
}

DateTime S7DateTimeToDateTime(const uint8_t bytes[8]) {
  DateTime dt;
  dt.year = S7Year(bytes[0]);
  dt.month = FromBcd(bytes[1]);
  dt.day = FromBcd(bytes[2]);
  dt.hour = FromBcd(bytes[3]);
  dt.minute = FromBcd(bytes[4]);
  dt.second = FromBcd(bytes[5]);
  dt.msec = 0;
  return dt;
}

void DateTimeToS7DateTime(const DateTime& dt, uint8_t out[8]) {
  // 2150 becomes 2099 and is stored as 0x99.
  int year = dt.year < 1900 ? 1900 : (dt.year > 2099 ? 2099 : dt.year);
  out[0] = ToBcd(year >= 2000 ? year - 2000 : year - 1900);
  out[1] = ToBcd(dt.month);
  out[2] = ToBcd(dt.day);
  out[3] = ToBcd(dt.hour);
  out[4] = ToBcd(dt.minute);
  out[5] = ToBcd(dt.second);
  // 987 ms is stored as 98, i.e. 0x98.
  out[6] = ToBcd(dt.msec / 10);
  // The weekday is computed for the clamped year so it matches the stored date; an invalid date
  // gives 0.
  DateTime clamped = dt;
  clamped.year = year;
  out[7] = static_cast<uint8_t>(clamped.DayOfWeek() & 0x0F);
}

DateTime LocalDateTime(int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  // On failure every field is zero, which IsValid rejects.
  if (!localtime_r(&t, &tm)) return {};
  DateTime dt;
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.minute = tm.tm_min;
  dt.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as 59
  return dt;
}

int64_t LocalWallSeconds(int64_t utcSeconds) {
  const std::time_t t = static_cast<std::time_t>(utcSeconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return utcSeconds;
  // tm_gmtoff includes daylight saving time, so at UTC+2 7200 seconds are added.
  return utcSeconds + tm.tm_gmtoff;
}

DateTime LocalNow() {
  using namespace std::chrono;
  const int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  DateTime dt = LocalDateTime(ms / 1000);
  // The milliseconds come from the same reading as the seconds, so both describe one instant.
  dt.msec = static_cast<int>(ms % 1000);
  return dt;
}

}  // namespace kv
