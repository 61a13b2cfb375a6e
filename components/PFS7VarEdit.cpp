/*
 * Edits one S7 variable in a line edit. The held value is a 32-bit raw word (or a Windows-1252
 * string for STRING), shown as text according to its type, display format and decimals.
 * ValueToText renders the raw word, TextToValue parses text back, IsAllowedKey filters keystrokes,
 * and ConvertValue carries a value across a type change. Text is committed by Enter, or by losing
 * focus after an edit, through CheckText; CheckText turns invalid text red and emits OnValueChange
 * only when the raw value changed. An optional sibling label follows the edit's geometry, enabled
 * state and visibility.
 */
#include "components/PFS7VarEdit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "platform/Text.h"
#include "s7/S7Protocol.h"

namespace kv {

namespace {

using namespace s7proto;

// Groups the S7 types by how their raw 32 bits are read, which decides how ConvertValue reads and
// writes them.
enum class TypeClass { kNone, kBool, kUnsigned, kSigned, kReal, kString };

TypeClass ClassOf(int type) {
  switch (type) {
    case kTypeBool:
      return TypeClass::kBool;
    case kTypeByte:
    case kTypeWord:
    case kTypeDWord:
    case kTypeDate:
    case kTypeTod:
    case kTypeS5Time:
    case kTypeCounter:
    case kTypeTimer:
      return TypeClass::kUnsigned;
    case kTypeChar:
    case kTypeInt:
    case kTypeDInt:
    case kTypeTime:
      return TypeClass::kSigned;
    case kTypeReal:
      return TypeClass::kReal;
    case kTypeString:
      return TypeClass::kString;
    default:
      return TypeClass::kNone;
  }
}

// Range of an integer type as it is held in the 32 raw bits.
struct IntRange {
  int64_t lo, hi;
};

// These are the limits ClampToType enforces. Signed values are clamped first and then stored as
// two's-complement bits, so INT -5 is held as 0xFFFFFFFB.
IntRange RangeOf(int type) {
  switch (type) {
    case kTypeBool:
      return {0, 1};
    case kTypeByte:
      return {0, 255};
    case kTypeChar:
      return {-128, 127};
    case kTypeWord:
    case kTypeDate:
      return {0, 65535};
    case kTypeInt:
      return {-32768, 32767};
    case kTypeDWord:
    case kTypeTod:
      return {0, 4294967295LL};
    case kTypeS5Time:
    case kTypeTimer:
      return {0, TPFS7VarEdit::kS5TimeMax};
    case kTypeCounter:
      return {0, 999};
    default:  // DINT, TIME
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

uint32_t ClampToType(int type, int64_t v) {
  const IntRange r = RangeOf(type);
  // The clamp is done in 64 bits, so a negative value for an unsigned type becomes 0 rather than
  // wrapping. The cast keeps the bit pattern of in-range negatives.
  return static_cast<uint32_t>(std::clamp(v, r.lo, r.hi));
}

// bit_cast reinterprets the REAL's IEEE bits without converting them, so the raw word and the
// float round-trip exactly.
float FloatOf(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t BitsOf(float f) { return std::bit_cast<uint32_t>(f); }

QString Printf(const char* format, auto... args) {
  // snprintf truncates output that does not fit the buffer rather than writing past it.
  char buf[48];
  std::snprintf(buf, sizeof buf, format, args...);
  return QString::fromLatin1(buf);
}

// The current default QLocale decides both how REAL text is shown and how it is parsed, so the two
// match.
QString DecimalPoint() { return QLocale().decimalPoint(); }

// --- leading-number readings (what follows the number is ignored) -------------

struct Scanned {
  bool ok = false;
  bool negative = false;
  uint64_t magnitude = 0;  // saturates far above 32 bits
};

int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  // A digit that is not valid in the base, such as 'a' in base 10, ends the number.
  return d < base ? d : -1;
}

Scanned ScanLeading(std::string_view s, int base) {
  Scanned r;
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // A sign is accepted in every base; the callers decide whether a negative makes sense.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) r.negative = s[i++] == '-';
  // The "0x" prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and
  // stops at the x.
  if (base == 16 && i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      DigitValue(s[i + 2], 16) >= 0)
    i += 2;
  const size_t start = i;
  // The cap of 2^40 keeps magnitude*16+15 far below 2^64 for any input length. It is still above
  // every 32-bit limit the callers check.
  constexpr uint64_t kSaturate = uint64_t(1) << 40;
  for (int d; i < s.size() && (d = DigitValue(s[i], base)) >= 0; ++i)
    r.magnitude = std::min(r.magnitude * base + d, kSaturate);
  // ok needs at least one digit after the whitespace, sign and prefix, so an empty text or a lone
  // "-" fails.
  r.ok = i > start;
  return r;
}

// "%x" / "%u": a minus sign wraps like the C readings; more than 32 bits is refused.
std::optional<uint32_t> ReadUnsigned(std::string_view s, int base) {
  const Scanned r = ScanLeading(s, base);
  if (!r.ok || r.magnitude > 0xFFFFFFFFu) return std::nullopt;
  const auto m = static_cast<uint32_t>(r.magnitude);
  // Unsigned negation wraps: "-1" becomes 0xFFFFFFFF.
  return r.negative ? 0u - m : m;
}

// "%d": the signed value, checked by the caller.
std::optional<int64_t> ReadSigned(std::string_view s) {
  const Scanned r = ScanLeading(s, 10);
  if (!r.ok) return std::nullopt;
  const auto m = static_cast<int64_t>(r.magnitude);
  return r.negative ? -m : m;
}

// The whole text is an optional sign and decimal digits.
std::optional<int64_t> ReadWholeInt(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // An empty text or a lone sign has no digits and is refused.
  if (i == s.size()) return std::nullopt;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
  // By this point every character is a digit. ReadSigned's saturation keeps a huge input above any
  // range instead of overflowing.
  return ReadSigned(s);
}

std::optional<int64_t> InRange(std::optional<int64_t> v, int64_t lo, int64_t hi) {
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at s[i]; false when there are none or the number passes `max`.
bool ReadField(std::string_view s, size_t& i, uint64_t max, uint64_t& out) {
  const size_t start = i;
  out = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i) {
    out = out * 10 + uint64_t(s[i] - '0');
    // The check runs after each digit, so the running value never exceeds max*10+9 and cannot
    // overflow.
    if (out > max) return false;
  }
  return i > start;
}

// --- value texts --------------------------------------------------------------

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m counts from 1; the callers pass only months 1 to 12.
  return m == 2 && IsLeapYear(y) ? 29 : kDays[m - 1];
}

QString DateText(uint32_t value) {
  // A DATE counts days from 1990-01-01 in its low 16 bits: 0 is 1990-01-01 and 365 is 1991-01-01.
  int days = static_cast<int>(value & 0xFFFF);
  int year = 1990;
  // Whole years are subtracted first and then whole months, which leaves the day of the month
  // counted from 0.
  for (int n; days >= (n = IsLeapYear(year) ? 366 : 365); ++year) days -= n;
  int month = 1;
  for (int n; days >= (n = DaysInMonth(year, month)); ++month) days -= n;
  return Printf("%04d-%02d-%02d", year, month, days + 1);
}

QString S7TimeText(int64_t ms) {
  if (ms == 0) return QStringLiteral("0ms");
  QString t = ms < 0 ? QStringLiteral("-") : QString();
  // The magnitude is taken once, so every unit is computed from a positive number and the sign is
  // printed once in front.
  const uint64_t a = static_cast<uint64_t>(ms < 0 ? -ms : ms);
  const struct {
    uint64_t value;
    const char* unit;
  } parts[] = {{a / 86400000, "d"},          {a / 3600000 % 24, "h"}, {a / 60000 % 60, "m"},
               {a / 1000 % 60, "s"},         {a % 1000, "ms"}};
  // Units with a value of zero are left out: 90061001 ms gives "1d1h1m1s1ms", and 60000 gives
  // "1m".
  for (const auto& p : parts)
    if (p.value != 0) t += QString::number(p.value) + QLatin1String(p.unit);
  return t;
}

QString TimeOfDayText(uint32_t ms) {
  // A value of a whole day or more is not a time of day, so it falls back to the plain number.
  if (ms >= 86400000u) return Printf("%u", ms);
  // For example, 45005250 gives "12:30:05.250".
  return Printf("%02u:%02u:%02u.%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

QString S5TimeText(uint32_t ms) {
  // Uses the same unit scheme as S7 time, but with no days and no sign: 5400000 gives "1h30m".
  if (ms == 0) return QStringLiteral("0ms");
  QString t;
  const struct {
    uint32_t value;
    const char* unit;
  } parts[] = {{ms / 3600000, "h"}, {ms / 60000 % 60, "m"}, {ms / 1000 % 60, "s"}, {ms % 1000, "ms"}};
  for (const auto& p : parts)
    if (p.value != 0) t += QString::number(p.value) + QLatin1String(p.unit);
  return t;
}

std::string ToChars(double d, std::chars_format fmt, int precision) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, fmt, precision);
  // An empty string means the conversion did not fit the buffer.
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Fixed point after rounding to 7 significant digits, like a float of the
// panel; magnitudes of 8 integer digits and more switch to the exponent form.
QString RealText(float f, int decimals) {
  const double d = f;
  if (std::isnan(d)) return QStringLiteral("NAN");
  if (std::isinf(d)) return d < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
  // Printing six decimals in scientific form rounds to 7 significant digits, and reading that back
  // gives the rounded value. For example, 0.1f (0.100000001490116...) becomes exactly 0.1 before
  // the fixed form is printed.
  const std::string sci = ToChars(d, std::chars_format::scientific, 6);
  double rounded = 0;
  std::from_chars(sci.data(), sci.data() + sci.size(), rounded);
  if (rounded == 0) rounded = 0;  // no "-0"
  std::string text;
  // From 1e7 on, the fixed form would show digits beyond a float's precision, so 12345678.0f is
  // shown as 1.234568E+07.
  if (std::fabs(rounded) >= 1e7) {
    text = sci;
    for (char& c : text) c = c == 'e' ? 'E' : c;
  } else {
    text = ToChars(rounded, std::chars_format::fixed, decimals);
    // A small negative value that prints as all zeros loses its sign: -0.001 with 2 decimals
    // prints "-0.00" and becomes "0.00".
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
  }
  QString q = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  // Only the '.' is localised; the sign and the exponent letter stay as printed.
  q.replace(QLatin1Char('.'), DecimalPoint());
  return q;
}

// --- parsers (each reads the whole text) ---------------------------------------

std::optional<uint32_t> ParseDate(std::string_view s) {
  // Expects YYYY-MM-DD with nothing around it. Each field is capped at 65535 while it is read and
  // range-checked afterwards.
  uint64_t field[3] = {0, 0, 0};
  size_t i = 0;
  for (int f = 0; f < 3; ++f) {
    if (!ReadField(s, i, 65535, field[f])) return std::nullopt;
    if (f == 0 && (field[0] < 1990 || field[0] > 2169)) return std::nullopt;
    if (f == 1 && (field[1] < 1 || field[1] > 12)) return std::nullopt;
    if (f < 2) {
      if (i >= s.size() || s[i] != '-') return std::nullopt;
      ++i;
    }
  }
  // The day is checked only against 1 to 31, and it must end the text.
  if (i != s.size() || field[2] < 1 || field[2] > 31) return std::nullopt;
  int64_t y = static_cast<int64_t>(field[0]);
  int64_t m = static_cast<int64_t>(field[1]);
  // Counting months from March puts February last, so the leap day falls at the end of the shifted
  // year and the month term 367*m/12 stays regular.
  if (m <= 2) {
    y -= 1;
    m += 10;
  } else {
    m -= 2;
  }
  // The constant is this formula's value for 1990-01-01. With y=1989 and m=11 it gives
  // 725985+497-19+4+336+1 = 726804, so that date maps to 0.
  const int64_t days =
      365 * y + y / 4 - y / 100 + y / 400 + 367 * m / 12 + static_cast<int64_t>(field[2]) - 726804;
  // Late in 2169 the day count leaves the 16 bits of a DATE: refused, not wrapped.
  if (days < 0 || days > 65535) return std::nullopt;
  return static_cast<uint32_t>(days);
}

// Numbers with units in a fixed order, each at most once. Returns the signed
// total in milliseconds.
struct UnitSpec {
  // A NUL-terminated name of one or two letters.
  char name[3];
  uint64_t factor;
  // The cap for a unit that follows another one, such as 59 for minutes after hours. The first
  // unit given may carry any number up to the caller's maxNumber, so "90m" passes but "1h90m" is
  // refused.
  uint64_t maxAfterFirst;
};

std::optional<int64_t> ParseUnits(std::string_view s, size_t i, const UnitSpec* units, int unitCount,
                                  uint64_t maxNumber, uint64_t maxTotal) {
  // next is the index of the earliest unit still allowed. Requiring u >= next enforces the fixed
  // order and rules out repeats.
  int next = 0;
  bool anyUnit = false;
  bool anyNumber = false;
  uint64_t total = 0;
  while (i < s.size()) {
    uint64_t num = 0;
    if (!ReadField(s, i, maxNumber, num)) return std::nullopt;
    anyNumber = true;
    if (i == s.size()) {
      if (!anyUnit) total = num;  // a bare number is milliseconds; after units it is ignored
      break;
    }
    // u stays -1 for an unknown suffix, which then fails the order check below.
    int u = -1;
    for (int k = 0; k < unitCount && u < 0; ++k) {
      const std::string_view name(units[k].name);
      // "m" must not take the "m" of "ms".
      if (s.substr(i, name.size()) == name && !(name == "m" && s.substr(i, 2) == "ms")) u = k;
    }
    if (u < next) return std::nullopt;
    i += std::string_view(units[u].name).size();
    if (anyUnit && num > units[u].maxAfterFirst) return std::nullopt;
    // num is at most 2^31-1 and a factor at most one day in milliseconds, so the product fits in
    // 64 bits, and the total is checked after each step. For example, "1h30m" gives 3600000 +
    // 1800000 = 5400000.
    total += num * units[u].factor;
    if (total > maxTotal) return std::nullopt;
    next = u + 1;
    anyUnit = true;
  }
  // An empty text holds no number and is refused.
  if (!anyNumber) return std::nullopt;
  return static_cast<int64_t>(total);
}

std::optional<int64_t> ParseS7Time(std::string_view s) {
  static constexpr UnitSpec kUnits[] = {{"d", 86400000, 0},  {"h", 3600000, 23}, {"m", 60000, 59},
                                        {"s", 1000, 59},     {"ms", 1, 999}};
  size_t i = 0;
  bool negative = false;
  // Only a leading sign is read, and it applies to the whole total, so "-1m30s" gives -90000.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) negative = s[i++] == '-';
  // Days come first, and their cap of 0 means they can never follow another unit. Totals up to
  // 0xFFFFFFFF pass here; the caller narrows them to its type's range.
  auto v = ParseUnits(s, i, kUnits, 5, 2147483647, 0xFFFFFFFFu);
  if (v && negative) *v = -*v;
  return v;
}

std::optional<uint32_t> ParseS5Time(std::string_view s) {
  static constexpr UnitSpec kUnits[] = {{"h", 3600000, 0}, {"m", 60000, 59}, {"s", 1000, 59}, {"ms", 1, 999}};
  // Hours lead, and the later units are capped as for S7 time. The total may not exceed
  // kS5TimeMax.
  auto v = ParseUnits(s, 0, kUnits, 4, 65534, TPFS7VarEdit::kS5TimeMax);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<uint32_t> ParseTimeOfDay(std::string_view s) {
  static constexpr uint64_t kMax[4] = {23, 59, 59, 999};
  uint64_t field[4] = {0, 0, 0, 0};
  size_t i = 0;
  int count = 0;
  for (;;) {
    uint64_t v = 0;
    // Each field is capped while it is read and then checked against 23:59:59.999 by its position.
    if (!ReadField(s, i, 32767, v) || v > kMax[count]) return std::nullopt;
    field[count++] = v;
    if (i == s.size()) break;
    const char sep = s[i++];
    // The first three fields are separated by ':', and the optional fourth (milliseconds) by '.'
    // or ':'. Any separator after the fourth field is refused.
    const bool ok = count < 3 ? sep == ':' : count == 3 && (sep == '.' || sep == ':');
    if (!ok) return std::nullopt;
  }
  // Hours, minutes and seconds are required: "12:30" fails, "12:30:05" gives 45005000 and
  // "12:30:05.250" gives 45005250.
  if (count < 3) return std::nullopt;
  return static_cast<uint32_t>(field[0] * 3600000 + field[1] * 60000 + field[2] * 1000 + field[3]);
}

std::optional<uint32_t> ParseReal(QString text) {
  text = text.trimmed();
  const QString point = DecimalPoint();
  // In a locale with a comma as decimal point, a '.' is refused outright instead of being misread.
  // "1,5" becomes "1.5" for from_chars.
  if (point != QLatin1String(".")) {
    if (text.contains(QLatin1Char('.'))) return std::nullopt;
    text.replace(point, QLatin1String("."));
  }
  std::string s = text.toStdString();
  if (s.empty()) return std::nullopt;
  // Allowing only these characters keeps from_chars from accepting "inf", "nan" or hex floats.
  for (char c : s)
    if (!IsDigit(c) && c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') return std::nullopt;
  // from_chars does not accept a leading '+'.
  if (s[0] == '+') s.erase(0, 1);
  double d = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  // Values beyond the float range are refused instead of becoming infinity; values inside it round
  // to the nearest float.
  if (std::fabs(d) > std::numeric_limits<float>::max()) return std::nullopt;
  return BitsOf(static_cast<float>(d));
}

// A character of an 8-bit text that prints: not a control code and present
// in Windows-1252.
bool IsPrintable8(QChar ch) {
  const char16_t c = ch.unicode();
  // Control codes and the C1 range never print. A code point that Windows-1252 cannot hold
  // converts to the '\0' replacement and fails.
  if (c < 32 || c == 127 || (c >= 0x80 && c < 0xA0)) return false;
  const std::string b = Utf16ToCp1252(std::u16string_view(&c, 1), '\0');
  return b.size() == 1 && b[0] != '\0';
}

bool IsHexDigit(QChar c) { return c.unicode() < 128 && DigitValue(char(c.unicode()), 16) >= 0; }
bool IsDecDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool OneOf(QChar c, const char* set) {
  // Only ASCII characters can match the set.
  return c.unicode() < 128 && c.unicode() != 0 && std::string_view(set).find(char(c.unicode())) != std::string_view::npos;
}

// Holds the letters of every S7 time unit in both cases, plus the sign. Upper case is allowed here
// because TextToValue lowers the text before parsing.
constexpr const char* kTimeChars = "0123456789dDhHmMsS-";

}  // namespace

// --- conversions ----------------------------------------------------------------

QString TPFS7VarEdit::ValueToText(int type, int format, int decimals, uint32_t value) {
  // Each case masks the raw word to its type's width before formatting, so bits above that width
  // are never shown.
  const bool hex = format == dfHex;
  switch (type) {
    case kTypeBool:
      if (format == dfBoolText) return value ? QStringLiteral("true") : QStringLiteral("false");
      return Printf("%u", value != 0 ? 1u : 0u);
    case kTypeByte:
      return hex ? Printf("%02X", value & 0xFF) : Printf("%u", value & 0xFF);
    case kTypeChar: {
      // Hex shows the byte itself (two digits), the same two digits it reads back.
      if (hex) return Printf("%02X", value & 0xFF);
      const int c = static_cast<int8_t>(value & 0xFF);
      // Only non-negative printable bytes show as a character. Bytes from 0x80 up are negative
      // here and show as their number: 0xE4 shows as -28.
      if (format == dfChar && c >= 32 && c != 127) return QString(QChar(c));
      return Printf("%d", c);
    }
    case kTypeWord:
    case kTypeDate:
      if (hex) return Printf("%04X", value & 0xFFFF);
      if (format == dfDate) return DateText(value);
      return Printf("%u", value & 0xFFFF);
    case kTypeInt:
      // INT is sign-extended from 16 bits: raw 0xFFFB shows as -5 in decimal and as FFFB in hex.
      return hex ? Printf("%04X", value & 0xFFFF) : Printf("%d", int(static_cast<int16_t>(value & 0xFFFF)));
    case kTypeDWord:
    case kTypeTod:
      if (hex) return Printf("%08X", value);
      if (format == dfTime) return S7TimeText(value);
      if (format == dfTimeOfDay) return TimeOfDayText(value);
      return Printf("%u", value);
    case kTypeDInt:
    case kTypeTime:
      if (hex) return Printf("%08X", value);
      // TIME is signed: raw 0xFFFFFC18 shows as "-1s".
      if (format == dfTime) return S7TimeText(static_cast<int32_t>(value));
      return Printf("%d", static_cast<int32_t>(value));
    case kTypeReal:
      // Decimals outside 0 to 5 are clamped.
      return hex ? Printf("%08X", value) : RealText(FloatOf(value), std::clamp(decimals, 0, 5));
    case kTypeS5Time:
    case kTypeTimer:
      if (hex) return Printf("%04X", value);
      if (format == dfS5Time) return S5TimeText(value);
      return Printf("%u", value);
    case kTypeCounter:
      return hex ? Printf("%04X", value) : Printf("%u", value & 0xFFFF);
    default:
      return QString();
  }
}

bool TPFS7VarEdit::TextToValue(const QString& text, int type, int format, S7Var_value& out) {
  if (text.isEmpty()) return false;
  // For types numbered from WORD on, except STRING, the text is lowered so that hex digits and
  // unit letters match in either case. BOOL lowers its own copy.
  const bool lower = type >= kTypeWord && type != kTypeString;
  const std::string s = (lower ? text.toLower() : text).toStdString();
  const bool hex = format == dfHex;
  std::optional<int64_t> v;
  switch (type) {
    case kTypeBool: {
      const QString t = text.toLower();
      if (t == QLatin1String("true") || t == QLatin1String("1")) v = 1;
      else if (t == QLatin1String("false") || t == QLatin1String("0")) v = 0;
      break;
    }
    case kTypeByte:
      // Hex BYTE reads leading digits and stops at the first other character, while decimal BYTE
      // must be digits only.
      v = hex ? InRange(ReadUnsigned(s, 16), 0, 255) : InRange(ReadWholeInt(s), 0, 255);
      break;
    case kTypeChar:
      if (hex) {
        // Two hex digits are the byte; the sign-extended eight-digit form is read too.
        if (auto h = ReadUnsigned(s, 16); h && (*h <= 0xFF || *h >= 0xFFFFFF80u))
          v = static_cast<int8_t>(*h & 0xFF);
      } else if (format == dfChar && text.size() == 1 && IsPrintable8(text[0])) {
        // The character was already checked to print in Windows-1252, so the conversion gives
        // exactly one byte, which is stored as its signed value.
        const std::string b = Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), 1));
        v = static_cast<int8_t>(b[0]);
      } else {
        v = InRange(ReadWholeInt(s), -128, 127);
      }
      break;
    case kTypeWord:
    case kTypeDate:
      if (hex) v = InRange(ReadUnsigned(s, 16), 0, 65535);
      else if (format == dfDate) v = ParseDate(s);
      else v = InRange(ReadUnsigned(s, 10), 0, 65535);
      break;
    case kTypeInt:
      if (hex) {
        if (auto h = ReadUnsigned(s, 16)) {
          // Up to four hex digits form the 16-bit pattern, so "FFFF" reads as -1. A value above
          // 0xFFFF is refused.
          if (*h <= 0xFFFF) v = static_cast<int16_t>(*h);
        } else {
          v = InRange(ReadSigned(s), -32768, 32767);
        }
      } else {
        v = InRange(ReadSigned(s), -32768, 32767);
      }
      break;
    case kTypeDWord:
    case kTypeTod:
      // Hex DWORD takes any 32-bit pattern; ReadUnsigned already refuses anything wider.
      if (hex) v = ReadUnsigned(s, 16);
      else if (format == dfTime) v = InRange(ParseS7Time(s), 0, 0xFFFFFFFFLL);  // no negative unsigned
      else if (format == dfTimeOfDay) v = ParseTimeOfDay(s);
      else v = ReadUnsigned(s, 10);
      break;
    case kTypeDInt:
    case kTypeTime: {
      constexpr int64_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
      if (hex) {
        // The hex pattern is reinterpreted as signed, so "FFFFFFFF" reads as -1.
        if (auto h = ReadUnsigned(s, 16)) v = static_cast<int32_t>(*h);
      } else if (format == dfTime) {
        // Totals past the signed 32 bits would wrap: refused.
        v = InRange(ParseS7Time(s), kMin, kMax);
      } else {
        v = InRange(ReadSigned(s), kMin, kMax);
      }
      break;
    }
    case kTypeReal:
      if (hex) {
        // Hex REAL is the raw IEEE pattern, so any bit pattern can be entered this way.
        if (auto h = ReadUnsigned(s, 16)) v = *h;
      } else if (auto bits = ParseReal(text)) {
        v = *bits;
      }
      break;
    case kTypeS5Time:
    case kTypeTimer:
      if (hex) v = InRange(ReadUnsigned(s, 16), 0, kS5TimeMax);
      else if (format == dfS5Time) v = ParseS5Time(s);
      else v = InRange(ReadUnsigned(s, 10), 0, kS5TimeMax);
      break;
    case kTypeCounter:
      v = InRange(ReadUnsigned(s, hex ? 16 : 10), 0, 999);
      break;
    case kTypeString:
      // STRING text is always valid. CheckText takes it directly, not through the raw word.
      return true;
    default:
      return false;
  }
  if (!v) return false;
  // Negative results are stored as their two's-complement bits, which is what ValueToText reads
  // back.
  out.raw = static_cast<uint32_t>(*v);
  return true;
}

bool TPFS7VarEdit::IsAllowedKey(int type, int format, QChar ch) {
  // Control characters such as Backspace pass so that editing keys work; only printable input is
  // filtered.
  if (ch.unicode() < 32 || ch.unicode() == 127) return true;
  const bool hex = format == dfHex;
  switch (type) {
    case kTypeBool:
      // Letters are allowed so that "true" and "false" can be typed. The whole word is checked on
      // commit.
      if (format == dfBoolText) return ch.isLetterOrNumber();
      return ch == QLatin1Char('0') || ch == QLatin1Char('1');
    case kTypeByte:
    case kTypeCounter:
      return hex ? IsHexDigit(ch) : IsDecDigit(ch);
    case kTypeChar:
      if (hex) return IsHexDigit(ch);
      if (format == dfChar) return IsPrintable8(ch);
      return IsDecDigit(ch) || ch == QLatin1Char('-');
    case kTypeWord:
    case kTypeDate:
      if (hex) return IsHexDigit(ch);
      if (format == dfDate) return OneOf(ch, "0123456789-");
      return IsDecDigit(ch);
    case kTypeInt:
      return hex ? IsHexDigit(ch) : IsDecDigit(ch) || ch == QLatin1Char('-');
    case kTypeDWord:
    case kTypeTod:
      if (hex) return IsHexDigit(ch);
      if (format == dfTime) return OneOf(ch, kTimeChars);
      if (format == dfTimeOfDay) return OneOf(ch, "0123456789:.");
      return IsDecDigit(ch);
    case kTypeDInt:
    case kTypeTime:
      if (hex) return IsHexDigit(ch);
      if (format == dfTime) return OneOf(ch, kTimeChars);
      return IsDecDigit(ch) || ch == QLatin1Char('-');
    case kTypeReal:
      // Both ',' and '.' are allowed whatever the locale; ParseReal decides on commit.
      return hex ? IsHexDigit(ch) : OneOf(ch, "0123456789+,-.Ee");
    case kTypeS5Time:
    case kTypeTimer:
      if (hex) return IsHexDigit(ch);
      if (format == dfTime) return OneOf(ch, kTimeChars);
      if (format == dfS5Time) return OneOf(ch, "0123456789hHmMsS");
      return IsDecDigit(ch);
    case kTypeString:
      return IsPrintable8(ch);
    default:
      return false;
  }
}

void TPFS7VarEdit::ConvertValue(int oldType, int newType, int decimals, uint32_t& value, std::string& str) {
  const TypeClass from = ClassOf(oldType);
  const TypeClass to = ClassOf(newType);
  // If the type is unchanged, or either type is outside the known classes, the raw word is left as
  // it is.
  if (oldType == newType || from == TypeClass::kNone || to == TypeClass::kNone) return;

  if (from == TypeClass::kReal) {
    const float f = FloatOf(value);
    switch (to) {
      case TypeClass::kBool:
        value = f != 0.0f ? 1 : 0;
        return;
      case TypeClass::kString:
        // REAL to STRING prints the fixed form with the configured decimals, or with 3 when none
        // are set.
        str = ToChars(f, std::chars_format::fixed, decimals == 0 ? 3 : decimals);
        return;
      default:
        break;
    }
    if (std::isnan(f)) {
      value = 0;
    } else if (newType == kTypeDInt || newType == kTypeTime) {
      constexpr double k31 = 2147483648.0;
      // The value is truncated toward zero. Values outside the signed 32-bit range, infinities
      // included, become 0x80000000.
      value = (f < -k31 || f >= k31) ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(std::trunc(f)));
    } else {
      // Clamping to ±1e12 first keeps the int64 cast defined even for infinities, and ClampToType
      // then narrows. For example, 300.7 to BYTE gives 255, and -5.5 to WORD gives 0.
      const double t = std::clamp(std::trunc(static_cast<double>(f)), -1e12, 1e12);
      value = ClampToType(newType, static_cast<int64_t>(t));
    }
    return;
  }

  // Every other source is an integer first.
  int64_t n = 0;
  switch (from) {
    case TypeClass::kBool:
      n = value != 0 ? 1 : 0;
      break;
    case TypeClass::kUnsigned:
      // Unsigned raw words are taken as they are; signed ones are sign-extended from 32 bits.
      n = value;
      break;
    case TypeClass::kSigned:
      n = static_cast<int32_t>(value);
      break;
    case TypeClass::kString:
      // A string that is not a whole decimal number converts to 0.
      n = ReadWholeInt(str).value_or(0);
      break;
    default:
      return;
  }
  switch (to) {
    case TypeClass::kBool:
      value = n != 0 ? 1 : 0;
      break;
    case TypeClass::kReal:
      // Large integers lose precision as a float: 16777217 becomes 16777216.
      value = BitsOf(static_cast<float>(n));
      break;
    case TypeClass::kString:
      str = std::to_string(n);
      break;
    default:
      // Negative values become 0 for unsigned types, every type is capped at its range.
      value = ClampToType(newType, n);
      break;
  }
}

// --- the control ----------------------------------------------------------------

TPFS7VarEdit::TPFS7VarEdit(QWidget* parent) : QLineEdit(parent) {}

TPFS7VarEdit::~TPFS7VarEdit() {
  // The label's Qt parent is the edit's parent, not the edit, so the label is deleted here
  // whenever it still exists.
  if (FLabel) delete FLabel.data();
}

bool TPFS7VarEdit::SetVarType(int type) {
  // Returns false when the type is unchanged, so callers can skip the redraw.
  if (type == FVarType) return false;
  // The held value is converted before the type changes, because the old type is needed to read
  // it.
  ConvertValue(FVarType, type, FDecimals, FValue, FStrValue);
  FVarType = type;
  // The limits are raw words of the old type, so they are cleared rather than converted.
  FLimit[0] = FLimit[1] = 0;
  return true;
}

void TPFS7VarEdit::SetVariableType(int type) {
  if (SetVarType(type)) RefreshText();
}

void TPFS7VarEdit::SetTypeFormat(int type, int format) {
  SetVarType(type);
  // A negative format selects the type's default: float for REAL, decimal for every other type.
  FFormat = format < 0 ? (type == kTypeReal ? dfFloat : dfDecimal) : format;
  RefreshText();
}

void TPFS7VarEdit::SetFormatDisplay(int format) {
  FFormat = format;
  RefreshText();
}

void TPFS7VarEdit::SetVarDot(int decimals) {
  // Decimals out of range are ignored, and the last valid setting stays.
  if (decimals < 0 || decimals > 5) return;
  FDecimals = decimals;
  // Decimals affect only the text of a REAL.
  if (FVarType == kTypeReal) RefreshText();
}

uint32_t TPFS7VarEdit::GetIntValue(int which) const {
  // which 1 and 2 select the two limits; any other value selects the value itself.
  if (which == 1 || which == 2) return FLimit[which - 1];
  return FValue;
}

void TPFS7VarEdit::SetIntValue(uint32_t value, int which) {
  if (which == 1 || which == 2) {
    // Limits are only stored. The text shows the value, so it is not redrawn.
    FLimit[which - 1] = value;
    return;
  }
  FValue = value;
  RefreshText();
}

float TPFS7VarEdit::GetFloatValue(int which) const { return FloatOf(GetIntValue(which)); }
void TPFS7VarEdit::SetFloatValue(float value, int which) { SetIntValue(BitsOf(value), which); }

void TPFS7VarEdit::SetStrValue(const std::string& text) {
  FStrValue = text;
  RefreshText();
}

void TPFS7VarEdit::SetTypeValue(int type, uint32_t value, uint32_t limit1, uint32_t limit2) {
  SetVarType(type);
  // The given raw word replaces whatever SetVarType converted.
  FValue = value;
  SetValueLimit(limit1, limit2);
  RefreshText();
}

void TPFS7VarEdit::SetTypeValue(int type, float value, float limit1, float limit2) {
  SetTypeValue(type, BitsOf(value), BitsOf(limit1), BitsOf(limit2));
}

void TPFS7VarEdit::SetTypeValue(int type, const std::string& text) {
  SetVarType(type);
  FStrValue = text;
  RefreshText();
}

void TPFS7VarEdit::SetValueLimit(uint32_t limit1, uint32_t limit2) {
  FLimit[0] = limit1;
  FLimit[1] = limit2;
}

void TPFS7VarEdit::SetValueLimit(float limit1, float limit2) { SetValueLimit(BitsOf(limit1), BitsOf(limit2)); }

bool TPFS7VarEdit::IsValueValid() const {
  if (FVarType == kTypeString) return true;
  S7Var_value v;
  // Validity is judged by parsing the current text, not the held value.
  return TextToValue(text(), FVarType, FFormat, v);
}

void TPFS7VarEdit::RefreshText() {
  if (FVarType == kTypeString) {
    // The string is held as Windows-1252 bytes and converted to UTF-16 for display.
    const std::u16string t = Cp1252ToUtf16(FStrValue);
    setText(QString::fromStdU16String(t));
  } else {
    setText(ValueToText(FVarType, FFormat, FDecimals, FValue));
  }
  // Redrawing from the held value always clears the invalid colour.
  SetTextColor(false);
}

void TPFS7VarEdit::SetTextColor(bool invalid) {
  FInvalidShown = invalid;
  QPalette p = palette();
  // Only the Text role of a copied palette is changed, so the other roles keep their values.
  p.setColor(QPalette::Text, invalid ? QColor(Qt::red) : QColor(Qt::black));
  setPalette(p);
}

void TPFS7VarEdit::CheckText() {
  bool changed = false;
  if (FVarType == kTypeString) {
    // Any STRING text is accepted. It counts as a change only when the encoded bytes differ.
    const std::string s = Utf16ToCp1252(text().toStdU16String());
    changed = s != FStrValue;
    FStrValue = s;
    SetTextColor(false);
  } else if (text() == ValueToText(FVarType, FFormat, FDecimals, FValue)) {
    // The text of the held value stands for it: a REAL shown with fewer
    // decimals, or a control code shown as a digit, keeps its exact value.
    SetTextColor(false);
  } else {
    S7Var_value v;
    if (!TextToValue(text(), FVarType, FFormat, v)) {
      // Invalid text stays as typed and turns red. Returning before setModified(false) leaves the
      // edit marked as modified, so leaving the field checks it again.
      SetTextColor(true);
      return;
    }
    changed = v.raw != FValue;
    FValue = v.raw;
    // Redrawing normalises the text; for example, a hex "ff" becomes "FF".
    RefreshText();
  }
  setModified(false);
  if (changed) {
    // The whole text is selected after a change, so the next keystroke replaces it.
    selectAll();
    emit OnValueChange(this);
  }
}

void TPFS7VarEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter commits even when nothing was typed. It is not passed to QLineEdit, so QLineEdit's own
    // Enter handling does not run.
    CheckText();
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    // Escape discards the typed text and restores the held value.
    RefreshText();
    setModified(false);
    selectAll();
    e->accept();
    return;
  }
  const QString t = e->text();
  if (!t.isEmpty()) {
    // A key event that carries several characters is dropped whole if any one of them is not
    // allowed.
    for (QChar ch : t) {
      if (!IsAllowedKey(FVarType, FFormat, ch)) {
        e->accept();  // dropped
        return;
      }
    }
    // Typing after a failed commit removes the red colour.
    SetTextColor(false);
  }
  // Keys without text, such as the arrow keys and Delete, reach QLineEdit unfiltered.
  QLineEdit::keyPressEvent(e);
}

void TPFS7VarEdit::focusOutEvent(QFocusEvent* e) {
  // Only edited text is committed, so tabbing through the field never rewrites the value.
  if (isModified()) CheckText();
  selectAll();
  QLineEdit::focusOutEvent(e);
}

// --- bound label ----------------------------------------------------------------

void TPFS7VarEdit::SetLabelShow(bool show) {
  FLabelShow = show;
  // The label is created once, and only when it is to be shown and the edit already has a parent.
  // Hiding it later keeps it.
  if (show && !FLabel && parentWidget()) {
    FLabel = new QLabel(parentWidget());
    FLabel->setBuddy(this);
  }
  SyncLabel();
}

void TPFS7VarEdit::SetLabelPosition(TPFLabelPosition position) {
  FLabelPosition = position;
  PlaceLabel();
}

void TPFS7VarEdit::SetLabelSpacing(int spacing) {
  FLabelSpacing = spacing;
  PlaceLabel();
}

void TPFS7VarEdit::SetLabelWidth(int width) {
  FLabelWidth = width;
  PlaceLabel();
}

void TPFS7VarEdit::SetLabelAlignment(Qt::Alignment alignment) {
  FLabelAlignment = alignment;
  if (FLabel) FLabel->setAlignment(alignment);
}

void TPFS7VarEdit::SyncLabel() {
  if (!FLabel) return;
  FLabel->setAlignment(FLabelAlignment);
  FLabel->setEnabled(isEnabled());
  FLabel->setLayoutDirection(layoutDirection());
  // The label follows the edit's visibility, so it hides with the edit even when it is set to
  // show.
  FLabel->setVisible(FLabelShow && isVisible());
  PlaceLabel();
}

void TPFS7VarEdit::PlaceLabel() {
  if (!FLabel) return;
  // Spacing is given at 96 dpi and scaled: 4 at 144 dpi becomes 6 pixels.
  const int spacing = FLabelSpacing * logicalDpiY() / 96;
  // The height of "Wg" spans the ascenders and descenders of the label's font.
  const int h = QFontMetrics(FLabel->font()).boundingRect(QStringLiteral("Wg")).height();
  const int w = FLabelWidth > 0 ? FLabelWidth : FLabel->sizeHint().width();
  // geometry() is in the parent's coordinates, the same ones the sibling label uses.
  const QRect r = geometry();
  QRect lr;
  switch (FLabelPosition) {
    case TPFLabelPosition::lpAbove:
      lr = QRect(r.left(), r.top() - h - spacing, w, h);
      break;
    case TPFLabelPosition::lpBelow:
      // bottom() is the last pixel row of the edit, hence the +1.
      lr = QRect(r.left(), r.bottom() + 1 + spacing, w, h);
      break;
    case TPFLabelPosition::lpLeft:
      // Labels placed to the side are centred vertically on the edit.
      lr = QRect(r.left() - w - spacing, r.top() + (r.height() - h) / 2, w, h);
      break;
    case TPFLabelPosition::lpRight:
      lr = QRect(r.right() + 1 + spacing, r.top() + (r.height() - h) / 2, w, h);
      break;
  }
  FLabel->setGeometry(lr);
}

void TPFS7VarEdit::changeEvent(QEvent* e) {
  QLineEdit::changeEvent(e);
  // Only changes to the enabled state and the layout direction affect the label, and the base
  // handler runs first.
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::LayoutDirectionChange) SyncLabel();
}

void TPFS7VarEdit::moveEvent(QMoveEvent* e) {
  QLineEdit::moveEvent(e);
  // Moves and resizes only reposition the label.
  PlaceLabel();
}

void TPFS7VarEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  PlaceLabel();
}

void TPFS7VarEdit::showEvent(QShowEvent* e) {
  QLineEdit::showEvent(e);
  SyncLabel();
}

void TPFS7VarEdit::hideEvent(QHideEvent* e) {
  QLineEdit::hideEvent(e);
  SyncLabel();
}

}  // namespace kv
