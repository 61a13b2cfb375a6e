/*
 * Table-driven checks of IsValidFileName and HexTextToInt; each case reports its own input on
 * failure.
 */
#include <gtest/gtest.h>

#include "platform/Names.h"

using namespace kv;

TEST(Names, IsValidFileName) {
  struct Case { const char* name; bool valid; } cases[] = {
      {"Rec1", true},        {"  Rec1  ", true},   {"", false},           {"   ", false},
      {".hidden", false},    {"name.", false},     {"a.b", true},         {"a:b", false},
      {"a\"b", false},       {"a*b", false},       {"a/b", false},        {"a<b", false},
      {"a>b", false},        {"a?b", false},       {"a\\b", false},       {"a|b", false},
      {"a\x01" "b", false},  {"CON", false},       {"con.txt", false},    {"Nul", false},
      {"AUX", false},        {"PRN", false},       {"COM1", false},       {"lpt9.rec", false},
      {"COM0", true},        {"COM10", true},      {"CONSOLE", true},     {"\tRec\n", true},
      {"Gr\xC3\xBC\xC3\x9F" "e", true},
  };
  for (auto c : cases) EXPECT_EQ(IsValidFileName(c.name), c.valid) << '"' << c.name << '"';
}

TEST(Names, HexTextToInt) {
  // The result is true when no hex digit starts the text, and then the value is 0; parsing stops
  // at the first non-digit, so "1Ag" gives 0x1A and " 12" has no digits.
  struct Case { const char* text; bool noDigits; int value; } cases[] = {
      {"0202", false, 0x0202}, {"ff", false, 255},  {"1Ag", false, 0x1A}, {"", true, 0},
      {"xyz", true, 0},        {"0", false, 0},     {"7fffffff", false, 0x7fffffff},
      {" 12", true, 0},
  };
  for (auto c : cases) {
    int v = -1;
    EXPECT_EQ(HexTextToInt(c.text, v), c.noDigits) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}
