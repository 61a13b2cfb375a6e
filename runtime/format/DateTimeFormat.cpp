/*
 * Prints the date and time parts of an 8-byte time stamp into a caller buffer through TextOut,
 * which truncates the text and keeps it zero-terminated. FormatTimeStamp picks a century byte from
 * the year, lets Date print the date part, and then appends the time itself. Every printed byte
 * goes out through %02X without conversion, so 0x26 shows as 26.
 */
#include "runtime/format/DateTimeFormat.h"

#include "platform/S7DateTime.h"
#include "runtime/format/TextOut.h"

namespace kv {
namespace {

using detail::TextOut;

// BCD bytes are printed as two hex digits, which are their decimal digits.
void Date(TextOut& out, int code, unsigned cy, unsigned yy, unsigned mm, unsigned dd) {
  // Within each ten the units digit fixes the layout, so codes 1, 11 and 21 all give day, month
  // and four-digit year; that year is the century byte printed in front of yy. Codes outside 0-29
  // print nothing.
  switch (code) {
    case 0: out.Printf("%02X%02X/%02X/%02X", cy, yy, mm, dd); break;
    case 1: out.Printf("%02X/%02X/%02X%02X", dd, mm, cy, yy); break;
    case 2: out.Printf("%02X/%02X/%02X%02X", mm, dd, cy, yy); break;
    case 3: out.Printf("%02X/%02X/%02X", yy, mm, dd); break;
    case 4: out.Printf("%02X/%02X/%02X", dd, mm, yy); break;
    case 5: out.Printf("%02X/%02X/%02X", mm, dd, yy); break;
    case 6: out.Printf("%02X%02X/%02X", cy, yy, mm); break;
    case 7: out.Printf("%02X/%02X", yy, mm); break;
    case 8: out.Printf("%02X/%02X", dd, mm); break;
    case 9: out.Printf("%02X/%02X", mm, dd); break;
    case 10: out.Printf("%02X%02X-%02X-%02X", cy, yy, mm, dd); break;
    case 11: out.Printf("%02X-%02X-%02X%02X", dd, mm, cy, yy); break;
    case 12: out.Printf("%02X-%02X-%02X%02X", mm, dd, cy, yy); break;
    case 13: out.Printf("%02X-%02X-%02X", yy, mm, dd); break;
    case 14: out.Printf("%02X-%02X-%02X", dd, mm, yy); break;
    case 15: out.Printf("%02X-%02X-%02X", mm, dd, yy); break;
    case 16: out.Printf("%02X%02X-%02X", cy, yy, mm); break;
    case 17: out.Printf("%02X-%02X", yy, mm); break;
    case 18: out.Printf("%02X-%02X", dd, mm); break;
    case 19: out.Printf("%02X-%02X", mm, dd); break;
    case 20: out.Printf("%02X%02X.%02X.%02X", cy, yy, mm, dd); break;
    case 21: out.Printf("%02X.%02X.%02X%02X", dd, mm, cy, yy); break;
    case 22: out.Printf("%02X.%02X.%02X%02X", mm, dd, cy, yy); break;
    case 23: out.Printf("%02X.%02X.%02X", yy, mm, dd); break;
    case 24: out.Printf("%02X.%02X.%02X", dd, mm, yy); break;
    case 25: out.Printf("%02X.%02X.%02X", mm, dd, yy); break;
    case 26: out.Printf("%02X%02X.%02X", cy, yy, mm); break;
    case 27: out.Printf("%02X.%02X", yy, mm); break;
    case 28: out.Printf("%02X.%02X", dd, mm); break;
    case 29: out.Printf("%02X.%02X", mm, dd); break;
    default: break;
  }
}

}  // namespace

size_t FormatTimeStamp(const uint8_t stamp[8], int dateFormat, int timeFormat,
                       std::span<char> dest) {
  TextOut out(dest);
  const unsigned yy = stamp[0], mm = stamp[1], dd = stamp[2];
  const unsigned hh = stamp[3], mi = stamp[4], ss = stamp[5];
  // Two-digit years: 94-99 are the last century, as everywhere time stamps are read.
  const unsigned cy = S7Year(stamp[0]) < 2000 ? 0x19 : 0x20;
  // Only codes that Date knows print a date, and only time codes 0 and 1 print a time; -1 and any
  // other value skip that part.
  const bool hasDate = dateFormat >= 0 && dateFormat < kDateFormatCount;
  const bool hasTime = timeFormat == 0 || timeFormat == 1;
  if (hasDate) Date(out, dateFormat, cy, yy, mm, dd);
  // The blank goes in only between two printed parts, never before or after a lone one.
  if (hasDate && hasTime) out.Put(' ');
  if (timeFormat == 0) out.Printf("%02X:%02X:%02X", hh, mi, ss);
  else if (timeFormat == 1) out.Printf("%02X:%02X", hh, mi);
  return out.size();
}

}  // namespace kv
