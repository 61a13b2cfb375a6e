/*
 * Converts text between Windows-1252 bytes, UTF-8 and UTF-16, always one code point at a time:
 * decoders return a single code point or U+FFFD, and encoders append it. Bytes outside 0x80..0x9F
 * stand for the code point of the same value; bytes in that range go through the kHigh table, and
 * the reverse direction searches it. Code points that Windows-1252 cannot hold become the caller's
 * replacement byte.
 */
#include "platform/Text.h"

#include <array>
#include <cstdint>

namespace kv {
namespace {

// 0x80..0x9F of Windows-1252; the five unassigned bytes map to themselves,
// as the Windows conversion does.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t ByteToUnit(uint8_t b) { return (b >= 0x80 && b <= 0x9F) ? kHigh[b - 0x80] : static_cast<char16_t>(b); }

int CodePointToByte(char32_t cp) {
  // Outside 0x80..0x9F the byte and the code point are equal, as in ByteToUnit.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  // A linear search of the 32 entries; the unassigned bytes are found as themselves.
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
  // e.g. U+4E2D has no Windows-1252 byte.
  return -1;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one code point at text[i]; advances i. Returns U+FFFD for bad input.
char32_t DecodeUtf8(std::string_view text, size_t& i, bool* bad) {
  auto b0 = static_cast<uint8_t>(text[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A continuation byte or a byte from F8 upward cannot start a sequence; one byte is used up.
    if (bad) *bad = true;
    return 0xFFFD;
  }
  for (int k = 0; k < extra; ++k) {
    // i stays on the offending byte, so it starts the next decode.
    if (i >= text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) {
      if (bad) *bad = true;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<uint8_t>(text[i++]) & 0x3F);
  }
  // Overlong forms (C0 80 gives 0, below 0x80), values above U+10FFFF and surrogate values are all
  // refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    if (bad) *bad = true;
    return 0xFFFD;
  }
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    // U+1F600 gives D83D DE00.
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
  char16_t u = text[i++];
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      char32_t lo = text[i++];
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
    }
    // A high surrogate without a low one gives U+FFFD, and the next unit is left to be decoded on
    // its own.
    return 0xFFFD;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return 0xFFFD;
  return u;
}

}  // namespace

char16_t Cp1252ToUtf16(uint8_t byte) { return ByteToUnit(byte); }

std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += ByteToUnit(static_cast<uint8_t>(c));
  return out;
}

std::string Utf16ToCp1252(std::u16string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int b = CodePointToByte(DecodeUtf16(text, i));
    // U+FFFD from bad input is not in Windows-1252, so it becomes the replacement byte.
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, ByteToUnit(static_cast<uint8_t>(c)));
  return out;
}

std::string Utf8ToCp1252(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int b = CodePointToByte(DecodeUtf8(text, i, nullptr));
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i, nullptr));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, DecodeUtf16(text, i));
  return out;
}

bool IsValidUtf8(std::string_view text) {
  bool bad = false;
  // Decoding stops at the first bad sequence.
  for (size_t i = 0; i < text.size() && !bad;) DecodeUtf8(text, i, &bad);
  return !bad;
}

}  // namespace kv
