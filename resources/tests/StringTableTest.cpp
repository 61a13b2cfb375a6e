/*
 * Checks the invariants DefaultText relies on. Ids must ascend, be unique and lie within 6000 to
 * 20004, and every text must be non-empty. Formats may hold at most one %s or %d. Known ids must
 * be found, and ids between or beyond the entries must not.
 */
#include <gtest/gtest.h>

#include <string>

#include "resources/StringTable.h"

using namespace kv;

TEST(StringTable, IdsAscendUniqueAndInRange) {
  int previous = 0;
  for (const StringEntry& e : AllStrings()) {
    EXPECT_GT(e.id, previous) << "ids must ascend for the lookup";
    EXPECT_GE(e.id, 6000);
    EXPECT_LE(e.id, 20004);
    ASSERT_NE(e.text, nullptr);
    EXPECT_NE(std::string(e.text), "") << e.id;
    EXPECT_STREQ(DefaultText(e.id), e.text) << e.id;
    previous = e.id;
  }
}

// A text is used as a format only with one argument: at most one conversion,
// and only %s or %d.
TEST(StringTable, FormatsTakeAtMostOneArgument) {
  for (const StringEntry& e : AllStrings()) {
    std::string t = e.text;
    int conversions = 0;
    for (size_t i = 0; i < t.size(); ++i) {
      if (t[i] != '%') continue;
      ASSERT_LT(i + 1, t.size()) << e.id;
      char c = t[i + 1];
      // "%%" is a literal percent and is skipped as a pair, so it counts as no conversion; a lone
      // % at the end fails the assert above.
      EXPECT_TRUE(c == 's' || c == 'd' || c == '%') << e.id << ": " << t;
      if (c != '%') ++conversions;
      ++i;
    }
    EXPECT_LE(conversions, 1) << e.id;
  }
}

TEST(StringTable, KnownTexts) {
  struct Case {
    int id;
    const char* text;
  } cases[] = {
      {6000, "Please select the folder"},
      {6005, "ENU"},
      {IDS_KEY_CTRL, "Ctrl+"},
      {IDS_KEY_BKSP, "BkSp"},
      {IDS_MENU_FILE_EXIT, "E&xit"},
      {IDS_HINT_FILE_EXIT, "Exit|Quits the application"},
      {IDS_SETTINGS_ARCHIVE_GROUP, " Archiving folder"},
  };
  for (const Case& c : cases) EXPECT_STREQ(DefaultText(c.id), c.text) << c.id;
}

TEST(StringTable, UnknownIdsHaveNoText) {
  // 6001 and 6006 fall between entries, so lower_bound lands on a neighbour whose id differs.
  for (int id : {0, 5999, 6001, 6006, 11999, 20005, -1}) EXPECT_EQ(DefaultText(id), nullptr) << id;
}
