/*
 * Checks names against the file name rules of the device and Windows, and reads hexadecimal text.
 * Both work on single bytes, so the bytes of UTF-8 characters above 0x7F pass the name checks
 * without being examined.
 */
#include "platform/Names.h"

#include <cctype>
#include <cstdint>

namespace kv {
namespace {
// Space and every control byte below it count as blanks to trim.
bool IsTrimmed(unsigned char c) { return c <= 0x20; }
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

bool IsValidFileName(std::string_view name) {
  while (!name.empty() && IsTrimmed(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && IsTrimmed(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 32) return false;
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return false;
      default:
        break;
    }
  }
  // Reserved names are checked on the part before the first dot: "con.txt" has stem "con" and is
  // refused, "con_1.txt" is accepted.
  std::string_view stem = name.substr(0, name.find('.'));
  for (std::string_view reserved : {"AUX", "CON", "NUL", "PRN"})
    if (EqualsNoCase(stem, reserved)) return false;
  // Only a four-character stem ending in 1-9 matches: "lpt1" is refused, "COM0" and "COM10" are
  // accepted.
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9' &&
      (EqualsNoCase(stem.substr(0, 3), "COM") || EqualsNoCase(stem.substr(0, 3), "LPT")))
    return false;
  return true;
}

bool HexTextToInt(std::string_view text, int& value) {
  uint32_t v = 0;
  size_t digits = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    // Each digit shifts in four bits, so beyond eight digits the earliest ones drop out:
    // "123456789" gives 0x23456789.
    v = (v << 4) | static_cast<uint32_t>(d);
    ++digits;
  }
  // Values from 80000000 upward wrap to negative ints.
  value = static_cast<int>(v);
  // true means nothing was read; a partial read such as "1Fz" returns false with 31.
  return digits == 0;
}

}  // namespace kv
