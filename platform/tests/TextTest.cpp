/*
 * Checks the Windows-1252, UTF-8 and UTF-16 converters. Every byte from 1 to 255 round-trips, and
 * special bytes map to their code points. Unmappable characters become the replacement, and
 * malformed UTF-8 becomes U+FFFD.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

using namespace kv;

TEST(Text, Cp1252RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Text, Cp1252SpecialBytes) {
  struct Case { unsigned char byte; char16_t unit; } cases[] = {
      {0x80, 0x20AC}, {0x8A, 0x0160}, {0x9F, 0x0178}, {0xE4, 0x00E4}, {0x81, 0x0081}, {'A', 'A'}};
  for (auto c : cases) {
    std::string s(1, static_cast<char>(c.byte));
    EXPECT_EQ(Cp1252ToUtf16(s), std::u16string(1, c.unit)) << int(c.byte);
  }
}

TEST(Text, UnmappableCharactersAreReplaced) {
  EXPECT_EQ(Utf8ToCp1252("a\xE4\xB8\xAD" "b"), "a?b");  // CJK character
  // The emoji is one surrogate pair in UTF-16 and becomes a single '_'.
  EXPECT_EQ(Utf16ToCp1252(u"\U0001F600x", '_'), "_x");
}

TEST(Text, MalformedUtf8) {
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));  // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_TRUE(IsValidUtf8("Gr\xC3\xBC\xC3\x9F" "e"));
  EXPECT_EQ(Utf8ToUtf16("\xFFz"), u"\uFFFDz");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // A four-byte sequence must become a surrogate pair and come back unchanged.
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("\xF0\x9F\x98\x80")), "\xF0\x9F\x98\x80");
}
