/*
 * Turns a 32-bit PLC exchange value into display text in a caller buffer. FormatValue rejects
 * unknown types and clamps width and decimals to 0-255. It then reads the leading-zeros flag, the
 * plus flag and the two-bit representation from the format word and dispatches. Hex and binary
 * print the raw bits, the integer representation reads the value as signed or unsigned by type,
 * and by-type hands each type to its own helper. All helpers append through one TextOut, so the
 * output is truncated to the destination and stays zero-terminated.
 */
#include "runtime/format/ValueFormat.h"

#include <algorithm>
#include <cstring>

#include "runtime/format/TextOut.h"

namespace kv {
namespace {

using detail::TextOut;

// Field widths and decimal places come from single bytes of the object
// records; anything beyond that is a corrupt record, not a wish.
constexpr int kMaxField = 255;

// Field widths derived from the total width (w - d - 2 ...) must not go
// negative: printf takes a negative '*' width as left alignment and would pad
// the number with blanks in the middle of the text.
int NonNegative(int v) { return v < 0 ? 0 : v; }

uint64_t PowerOfTen(int d) {
  // 10^19 is the largest power of ten in 64 bits; every 32-bit value is
  // below it, so a larger d gives the same quotient (0) and remainder.
  uint64_t p = 1;
  for (int i = 0; i < std::min(d, 19); ++i) p *= 10;
  return p;
}

struct Flags {
  bool zeros;
  bool plus;
};

void Unsigned(TextOut& out, uint32_t u, int w, int d, Flags f) {
  if (d == 0) {
    // Without decimals the '+' is a literal outside printf's width, so the zero padding gets w -
    // 1: 42 at w 5 gives +0042.
    if (f.plus && f.zeros) out.Printf("+%0*u", NonNegative(w - 1), u);
    else if (f.plus) out.Printf("+%-u", u);
    else if (f.zeros) out.Printf("%0*u", NonNegative(w), u);
    else out.Printf("%-u", u);
    return;
  }
  const uint64_t p = PowerOfTen(d);
  const unsigned long long q = u / p, r = u % p;
  // The value carries d implied decimals and is printed as q.r, with r padded to d digits. The
  // zero-padded integer part gets w minus d digits, minus one for the dot and one for the '+'.
  // Example: 12345 with d 2 and w 8 gives q 123, r 45 and width 4, so +0123.45.
  if (f.plus && f.zeros) out.Printf("+%0*llu.%0*llu", NonNegative(w - d - 2), q, d, r);
  else if (f.plus) out.Printf("+%-llu.%0*llu", q, d, r);
  else if (f.zeros) out.Printf("%0*llu.%0*llu", NonNegative(w - d - 1), q, d, r);
  else out.Printf("%-llu.%0*llu", q, d, r);
}

void Signed(TextOut& out, int32_t v, int w, int d, Flags f) {
  if (d == 0) {
    // %+ lets printf place the sign inside the width, so 42 and -42 at w 5 give +0042 and -0042.
    if (f.plus && f.zeros) out.Printf("%+0*d", NonNegative(w), v);
    else if (f.plus) out.Printf("%-+d", v);
    else if (f.zeros) out.Printf("%0*d", NonNegative(w), v);
    else out.Printf("%-d", v);
    return;
  }
  const uint64_t p = PowerOfTen(d);
  // |INT32_MIN| does not fit an int: work on the magnitude in 64 bits.
  const uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
  const unsigned long long q = mag / p, r = mag % p;
  if (v < 0) {
    // A negative value always shows '-', whether or not the plus flag is set, and reserves one
    // character of the zero-padded width just as '+' does.
    if (f.zeros) out.Printf("-%0*llu.%0*llu", NonNegative(w - d - 2), q, d, r);
    else out.Printf("-%-llu.%0*llu", q, d, r);
    return;
  }
  if (f.plus && f.zeros) out.Printf("+%0*llu.%0*llu", NonNegative(w - d - 2), q, d, r);
  else if (f.plus) out.Printf("+%-llu.%0*llu", q, d, r);
  else if (f.zeros) out.Printf("%0*llu.%0*llu", NonNegative(w - d - 1), q, d, r);
  else out.Printf("%-llu.%0*llu", q, d, r);
}

void Real(TextOut& out, uint32_t bits, int w, int d, Flags f) {
  float x;
  static_assert(sizeof x == sizeof bits);
  std::memcpy(&x, &bits, sizeof x);
  const double v = x;
  // Here d is the printed precision; with the zeros flag printf pads NaN and infinity with blanks,
  // not zeros.
  if (f.plus && f.zeros) out.Printf("%+0*.*f", NonNegative(w), d, v);
  else if (f.plus) out.Printf("%-+.*f", d, v);
  else if (f.zeros) out.Printf("%0*.*f", NonNegative(w), d, v);
  else out.Printf("%-.*f", d, v);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Shifting the epoch to 0000-03-01 makes each year run from March to February, so the leap day
  // comes last; one era is 400 years, or 146097 days. For days 59: z 726832, era 4, doe 142444,
  // yoe 390, so y is 1990; doy 0 then gives mp 0, d 1 and m 3, which is 1990-03-01.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

void Date(TextOut& out, uint32_t days) {
  constexpr int64_t k1990 = 7305;  // days from 1970-01-01 to 1990-01-01
  int64_t y;
  unsigned m, d;
  CivilFromDays(k1990 + days, y, m, d);
  out.Printf("%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

constexpr uint32_t kDayMs = 24u * 60 * 60 * 1000;

void TimeOfDay(TextOut& out, uint32_t ms, int w, int d, Flags f) {
  // A value of 24 h or more is no time of day, so it prints as an unsigned number with the
  // caller's width and flags.
  if (ms >= kDayMs) {
    Unsigned(out, ms, w, d, f);
    return;
  }
  const int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60),
            s = static_cast<int>(ms / 1000 % 60), milli = static_cast<int>(ms % 1000);
  // A width below 9 drops the milliseconds; from 9 up they are appended, making 12 characters in
  // all.
  if (w < 9) out.Printf("%02d:%02d:%02d", h, mi, s);
  else out.Printf("%02d:%02d:%02d.%03d", h, mi, s, milli);
}

void Duration(TextOut& out, int32_t v) {
  const uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
  const int days = static_cast<int>(mag / kDayMs), h = static_cast<int>(mag / 3600000 % 24),
            mi = static_cast<int>(mag / 60000 % 60), s = static_cast<int>(mag / 1000 % 60),
            ms = static_cast<int>(mag % 1000);
  if (v < 0) {
    // Leading zero units are left out, but every smaller unit is printed even when zero: -60000
    // gives -1m0s0ms, and 0 gives 0ms.
    if (days) out.Printf("-%dd%dh%dm%ds%dms", days, h, mi, s, ms);
    else if (h) out.Printf("-%dh%dm%ds%dms", h, mi, s, ms);
    else if (mi) out.Printf("-%dm%ds%dms", mi, s, ms);
    else if (s) out.Printf("-%ds%dms", s, ms);
    else out.Printf("-%dms", ms);
    return;
  }
  if (days) out.Printf("%dd%dh%dm%ds%dms", days, h, mi, s, ms);
  else if (h) out.Printf("%dh%dm%ds%dms", h, mi, s, ms);
  else if (mi) out.Printf("%dm%ds%dms", mi, s, ms);
  else if (s) out.Printf("%ds%dms", s, ms);
  else out.Printf("%dms", ms);
}

// S5TIME and TIMER: never negative, hours are not split into days.
void TimerDuration(TextOut& out, uint32_t ms) {
  const unsigned h = ms / 3600000, mi = ms / 60000 % 60, s = ms / 1000 % 60, milli = ms % 1000;
  if (h) out.Printf("%uh%um%us%ums", h, mi, s, milli);
  else if (mi) out.Printf("%um%us%ums", mi, s, milli);
  else if (s) out.Printf("%us%ums", s, milli);
  else out.Printf("%ums", milli);
}

int BitCount(uint8_t type) {
  switch (type) {
    case s7type::kBool:
      return 1;
    case s7type::kByte:
    case s7type::kChar:
      return 8;
    case s7type::kDWord:
    case s7type::kDInt:
    case s7type::kReal:
    case s7type::kTod:
    case s7type::kTime:
      return 32;
    default:
      // WORD, INT, DATE, S5TIME, COUNTER and TIMER land here, so binary shows only their low 16
      // bits.
      return 16;
  }
}

void Binary(TextOut& out, uint8_t type, uint32_t value, int w, Flags f) {
  const int bits = BitCount(type);
  // The flag only pads with '0' up to w. All bits are always printed, so a BYTE at w 3 still shows
  // eight digits.
  if (f.zeros) {
    for (int i = bits; i < w; ++i) out.Put('0');
  }
  for (int i = bits - 1; i >= 0; --i) out.Put((value >> i) & 1u ? '1' : '0');
}

// The signed types as their own width: CHAR 8, INT 16, DINT and TIME 32 bits.
bool SignedValue(uint8_t type, uint32_t value, int32_t& out) {
  switch (type) {
    case s7type::kChar:
      out = static_cast<int8_t>(value & 0xFF);
      return true;
    case s7type::kInt:
      out = static_cast<int16_t>(value & 0xFFFF);
      return true;
    case s7type::kDInt:
    case s7type::kTime:
      out = static_cast<int32_t>(value);
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsDisplayableType(uint8_t t) {
  return (t >= s7type::kBool && t <= s7type::kS5Time) || t == s7type::kCounter ||
         t == s7type::kTimer;
}

size_t FormatValue(uint8_t type, uint32_t value, uint16_t formatWord, int width, int decimals,
                   std::span<char> dest) {
  TextOut out(dest);
  // The constructor has already written the terminator, so a rejected type leaves an empty string.
  if (!IsDisplayableType(type)) return 0;
  const int w = std::clamp(width, 0, kMaxField);
  const int d = std::clamp(decimals, 0, kMaxField);
  const Flags f{(formatWord & fmtword::kLeadingZeros) != 0, (formatWord & fmtword::kPlusSign) != 0};
  int32_t sv = 0;
  // The default branch is representation 0, by type. Hex ignores decimals and the plus flag and
  // prints all 32 bits, so a sign-extended INT -1 shows FFFFFFFF.
  switch ((formatWord & fmtword::kRepresentationMask) >> fmtword::kRepresentationShift) {
    case fmtword::kHex:
      if (f.zeros) out.Printf("%0*X", w, value);
      else out.Printf("%-X", value);
      break;
    case fmtword::kBinary:
      Binary(out, type, value, w, f);
      break;
    case fmtword::kInteger:
      // CHAR, INT, DINT and TIME stay signed. REAL bits, DATE, TOD, S5TIME and the rest print as
      // unsigned numbers, still with implied decimals.
      if (SignedValue(type, value, sv)) Signed(out, sv, w, d, f);
      else Unsigned(out, value, w, d, f);
      break;
    default:
      switch (type) {
        case s7type::kChar:
        case s7type::kInt:
        case s7type::kDInt:
          SignedValue(type, value, sv);
          Signed(out, sv, w, d, f);
          break;
        case s7type::kReal:
          Real(out, value, w, d, f);
          break;
        case s7type::kDate:
          Date(out, value);
          break;
        case s7type::kTod:
          TimeOfDay(out, value, w, d, f);
          break;
        case s7type::kTime:
          // Like DATE and S5TIME/TIMER, TIME ignores width, decimals and flags.
          Duration(out, static_cast<int32_t>(value));
          break;
        case s7type::kS5Time:
        case s7type::kTimer:
          TimerDuration(out, value);
          break;
        default:
          Unsigned(out, value, w, d, f);
          break;
      }
      break;
  }
  return out.size();
}

size_t FormatFixedPoint(int32_t value, int decimals, std::span<char> dest) {
  TextOut out(dest);
  const int d = std::clamp(decimals, 0, kMaxField);
  if (d == 0) {
    out.Printf("%d", value);
    return out.size();
  }
  const uint64_t p = PowerOfTen(d);
  const uint64_t mag = value < 0 ? uint64_t(-int64_t(value)) : uint64_t(value);
  // This is the same split as in Signed, without width or flags: -2147483648 with 4 decimals gives
  // q 214748 and r 3648.
  const unsigned long long q = mag / p, r = mag % p;
  if (value < 0) out.Printf("-%llu.%0*llu", q, d, r);
  else out.Printf("%llu.%0*llu", q, d, r);
  return out.size();
}

}  // namespace kv
