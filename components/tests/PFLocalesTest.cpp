/*
 * Checks the locale table through FindLocaleById, FindLocaleByAbbrev and NativeLanguageName. Known
 * ids and their three-letter abbreviations map both ways, and unknown ids and strings give null or
 * an empty name. Every id found below 0x5000 has a unique three-letter abbreviation and a native
 * name.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "components/PFLocales.h"

using namespace kv;

TEST(PFLocales, LookupByIdAndAbbreviation) {
  struct Case {
    int lcid;
    const char* abbrev;
  } cases[] = {{1033, "ENU"}, {1031, "DEU"}, {1036, "FRA"}, {3079, "DEA"}, {2057, "ENG"}, {1049, "RUS"}};
  for (const Case& c : cases) {
    const TPFLocale* byId = FindLocaleById(c.lcid);
    ASSERT_NE(byId, nullptr) << c.lcid;
    EXPECT_STREQ(byId->abbrev, c.abbrev);
    // The abbreviation is looked up in lower case, so the search must ignore case.
    const TPFLocale* byAbbrev = FindLocaleByAbbrev(QString(c.abbrev).toLower());
    ASSERT_NE(byAbbrev, nullptr) << c.abbrev;
    EXPECT_EQ(byAbbrev->lcid, c.lcid);
  }
  EXPECT_EQ(FindLocaleById(0), nullptr);
  EXPECT_EQ(FindLocaleById(9999), nullptr);
  EXPECT_EQ(FindLocaleByAbbrev("INI"), nullptr);
  EXPECT_EQ(FindLocaleByAbbrev(""), nullptr);
}

TEST(PFLocales, NativeNames) {
  EXPECT_EQ(NativeLanguageName(1033).toStdString(), "English");
  EXPECT_EQ(NativeLanguageName(1031).toStdString(), "Deutsch");
  EXPECT_EQ(NativeLanguageName(1036).toStdString(), "Français");
  EXPECT_TRUE(NativeLanguageName(4242).isEmpty());
}

TEST(PFLocales, AbbreviationsAreUniqueThreeLetters) {
  std::set<std::string> seen;
  // Walks every id below 0x5000 and skips those not in the table; more than 20 must be found.
  for (int lcid = 1; lcid < 0x5000; ++lcid) {
    const TPFLocale* l = FindLocaleById(lcid);
    if (l == nullptr) continue;
    std::string a = l->abbrev;
    EXPECT_EQ(a.size(), 3u) << lcid;
    EXPECT_TRUE(seen.insert(a).second) << "duplicate " << a;
    EXPECT_FALSE(NativeLanguageName(lcid).isEmpty()) << lcid;
  }
  EXPECT_GT(seen.size(), 20u);
}
