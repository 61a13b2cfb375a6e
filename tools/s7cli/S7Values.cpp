/*
 * Converts between the big-endian bytes of an S7 address and command-line text. FormatValue
 * renders each element according to item.type, with Element doing the per-type formatting;
 * ParseValue turns one value typed by the user into the bytes to write, using ParseInteger for
 * integer types. Data shorter than the element count is printed only as far as it goes.
 */
#include "tools/s7cli/S7Values.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/S7DateTime.h"
#include "s7/S7Protocol.h"

namespace kv::cli {
using namespace s7proto;

namespace {
std::string Fmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 128-byte buffer; vsnprintf truncates longer output.
std::string Fmt(const char* fmt, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// A non-positive size makes FormatValue print "?".
int ElementSize(uint8_t type) { return S7DataTypeSize(type, 1); }

// FromBcd of the upper byte's low nibble times 100 plus FromBcd of the low byte, multiplied by the
// base from bits 12 and 13: 10, 100, 1000 or 10000 ms; bits 14 and 15 are ignored.
std::string S5Time(uint16_t w) {
  static const int kBaseMs[4] = {10, 100, 1000, 10000};
  int value = FromBcd(static_cast<uint8_t>(w >> 8) & 0x0F) * 100 + FromBcd(static_cast<uint8_t>(w));
  long ms = static_cast<long>(value) * kBaseMs[(w >> 12) & 3];
  return Fmt("S5T#%ldMS", ms);
}

std::string Element(uint8_t type, const uint8_t* p) {
  switch (type) {
    case kTypeByte: return Fmt("16#%02X", p[0]);
    // Printable ASCII is quoted; anything else is shown in hex.
    case kTypeChar: return p[0] >= 0x20 && p[0] < 0x7F ? Fmt("'%c'", p[0]) : Fmt("16#%02X", p[0]);
    case kTypeWord: return Fmt("16#%04X", GetBE16(p));
    case kTypeDWord: return Fmt("16#%08X", GetBE32(p));
    case kTypeInt: return Fmt("%d", static_cast<int16_t>(GetBE16(p)));
    case kTypeDInt: return Fmt("%" PRId32, static_cast<int32_t>(GetBE32(p)));
    case kTypeReal: {
      uint32_t u = GetBE32(p);
      float f;
      // memcpy reinterprets the 32-bit pattern as a float.
      std::memcpy(&f, &u, 4);
      return Fmt("%g", static_cast<double>(f));
    }
    case kTypeDate: {
      // Days since 1990-01-01.
      int days = GetBE16(p);
      // Walks forward up to a month at a time; with 31 days the step of 31 pushes d to 32, past
      // January, so the result is 1990-02-01, and 0 days stays 1990-01-01.
      int y = 1990, m = 1, d = 1;
      static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      while (days > 0) {
        bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        int dim = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
        int step = std::min(days, dim - d + 1);
        days -= step;
        d += step;
        if (d > dim) {
          d = 1;
          if (++m > 12) {
            m = 1;
            ++y;
          }
        }
      }
      return Fmt("D#%04d-%02d-%02d", y, m, d);
    }
    case kTypeTod: {
      uint32_t ms = GetBE32(p);
      // Milliseconds since midnight, hours not wrapped: 3723004 prints as 01:02:03.004.
      return Fmt("TOD#%02u:%02u:%02u.%03u", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    }
    case kTypeTime: return Fmt("T#%" PRId32 "MS", static_cast<int32_t>(GetBE32(p)));
    case kTypeS5Time: return S5Time(GetBE16(p));
    case kTypeDateTime: {
      DateTime dt = S7DateTimeToDateTime(p);
      return Fmt("DT#%04d-%02d-%02d-%02d:%02d:%02d", dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
    }
    // Timer and counter words are shown raw, not decoded.
    case kTypeTimer:
    case kTypeCounter: return Fmt("16#%04X", GetBE16(p));
    default: return "?";
  }
}

// Hex with a 16#, 0x or 0X prefix, decimal otherwise; empty digits, trailing characters, overflow
// and values outside lo to hi fail. With 0 to 255, "16#FF" gives 255 and "256" fails.
bool ParseInteger(const std::string& t, long long lo, long long hi, long long* out) {
  std::string s = t;
  int base = 10;
  if (s.rfind("16#", 0) == 0) {
    s = s.substr(3);
    base = 16;
  } else if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) {
    s = s.substr(2);
    base = 16;
  }
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, base);
  if (errno != 0 || end == nullptr || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}
}  // namespace

std::string FormatValue(const s7_any& item, const uint8_t* bytes, size_t len) {
  // A count of 0 is treated as a single element.
  int count = item.Count() == 0 ? 1 : item.Count();
  std::string out;
  if (item.type == kTypeBool) {
    // A single BOOL reads only bit 0 of the first byte.
    if (count == 1) return len >= 1 && (bytes[0] & 1) ? "TRUE" : "FALSE";
    // The bits of an array come packed from bit 0 of the first byte.
    for (int i = 0; i < count; ++i) {
      unsigned bit = static_cast<unsigned>(i);
      size_t byte = bit / 8;
      if (byte >= len) break;
      // Element i sits in byte i / 8 at bit i % 8, e.g. element 9 is byte 1, bit 1.
      out += (bytes[byte] >> (bit % 8)) & 1 ? '1' : '0';
    }
    return out;
  }
  int es = ElementSize(item.type);
  if (es <= 0) return "?";
  for (int i = 0; i < count; ++i) {
    size_t off = static_cast<size_t>(i) * static_cast<size_t>(es);
    // Stops at a partial element, so a short answer prints fewer values.
    if (off + static_cast<size_t>(es) > len) break;
    if (!out.empty()) out += ' ';
    out += Element(item.type, bytes + off);
  }
  return out;
}

bool ParseValue(const s7_any& item, const std::string& text, std::vector<uint8_t>* bytes, std::string* error) {
  // Only single values are written; each result is big-endian.
  if (item.Count() > 1) {
    *error = "only single values can be written";
    return false;
  }
  long long v = 0;
  bytes->clear();
  switch (item.type) {
    case kTypeBool: {
      if (text == "1" || text == "TRUE" || text == "true") v = 1;
      else if (text == "0" || text == "FALSE" || text == "false") v = 0;
      else break;
      bytes->push_back(static_cast<uint8_t>(v));
      return true;
    }
    case kTypeByte:
      if (!ParseInteger(text, 0, 0xFF, &v)) break;
      bytes->push_back(static_cast<uint8_t>(v));
      return true;
    case kTypeChar:
      // Exactly one byte of text, so a multibyte UTF-8 character is refused.
      if (text.size() != 1) break;
      bytes->push_back(static_cast<uint8_t>(text[0]));
      return true;
    case kTypeWord:
    case kTypeInt:
    case kTypeTimer:
    case kTypeCounter: {
      bool isInt = item.type == kTypeInt;
      // INT takes -32768 to 32767; WORD, timer and counter take 0 to 0xFFFF.
      if (!ParseInteger(text, isInt ? -32768 : 0, isInt ? 32767 : 0xFFFF, &v)) break;
      bytes->resize(2);
      PutBE16(bytes->data(), static_cast<uint16_t>(v));
      return true;
    }
    case kTypeDWord:
    case kTypeDInt:
    case kTypeTime: {
      bool isUnsigned = item.type == kTypeDWord;
      // DWORD is unsigned 32-bit; DINT and TIME are signed 32-bit.
      if (!ParseInteger(text, isUnsigned ? 0 : INT32_MIN, isUnsigned ? 0xFFFFFFFFll : INT32_MAX, &v)) break;
      bytes->resize(4);
      PutBE32(bytes->data(), static_cast<uint32_t>(v));
      return true;
    }
    case kTypeReal: {
      errno = 0;
      char* end = nullptr;
      float f = std::strtof(text.c_str(), &end);
      // Rejects empty text, trailing characters, range errors, NaN and infinity.
      if (text.empty() || errno != 0 || *end != '\0' || !std::isfinite(f)) break;
      uint32_t u;
      std::memcpy(&u, &f, 4);
      bytes->resize(4);
      PutBE32(bytes->data(), u);
      return true;
    }
    default:
      *error = "this data type cannot be written from the command line";
      return false;
  }
  *error = "\"" + text + "\" is not a valid value for this address";
  return false;
}

}  // namespace kv::cli
