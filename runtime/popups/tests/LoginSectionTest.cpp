// The login section's reader and the passwords: bad sections and entries,
// checking, changing, and the level screens a waiting login keeps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/LoginSection.h"
#include "runtime/popups/Login.h"
#include "runtime/popups/tests/LoginFixture.h"

using namespace kv;
using namespace kv::test::popups;

namespace {

// Turns "1234" into {1, 2, 3, 4}, the digit values LoginSectionBytes stores, so typed input and
// stored passwords compare byte for byte.
std::vector<uint8_t> Digits(const std::string& s) {
  std::vector<uint8_t> d;
  for (char c : s) d.push_back(uint8_t(c - '0'));
  return d;
}

// Ben's 8 digits are the most an entry holds, and Carl's empty password is what lets an empty
// input match.
LoginSpec ThreeUsers() {
  LoginSpec s;
  s.users = {{1, u"Anna", "1234"}, {2, u"Ben", "90817263"}, {3, u"Carl", ""}};
  return s;
}

}  // namespace

// The logout screen -2 is written as 0xFFFE and must read back as -2. Only indices 0..2 exist, so
// User(3) fails.
TEST(LoginSection, FixedFields) {
  LoginSpec spec = ThreeUsers();
  spec.loginScreen = 7;
  spec.logoutScreen = -2;
  spec.logoutHundredths = 123456;
  spec.flags = 3;
  const std::vector<uint8_t> b = LoginSectionBytes(spec);
  const LoginSection s(b);
  ASSERT_TRUE(s.valid());
  EXPECT_EQ(s.LoginScreen(), 7);
  EXPECT_EQ(s.LogoutScreen(), -2);
  EXPECT_EQ(s.LogoutTime(), 123456u);
  EXPECT_EQ(s.Flags(), 3);
  ASSERT_TRUE(s.LevelVariable());
  EXPECT_EQ(s.LevelVariable()->address, LevelVar().ref().address);
  EXPECT_EQ(s.UserCount(), 3u);
  LoginUser u;
  ASSERT_TRUE(s.User(1, &u));
  EXPECT_EQ(u.level, 2);
  EXPECT_EQ(u.Name(), u"Ben");
  EXPECT_FALSE(s.User(3, &u));
}

// Entries that cannot be right are skipped; the section is never read past its end.
TEST(LoginSection, BadSectionsAndEntries) {
  struct Case {
    const char* name;
    LoginSpec spec;
    size_t cutTo;  // bytes kept (0 = all)
    bool valid;
    std::vector<int> levels;  // the usable users
  };
  const auto with = [](std::vector<UserSpec> users, int count = -1) {
    LoginSpec s;
    s.users = std::move(users);
    s.count = count;
    return s;
  };
  const UserSpec a{1, u"Anna", "1"}, b{2, u"Ben", "2"};
  UserSpec name13{3, u"Carl", "3"};
  name13.nameLength = 13;
  UserSpec name12{4, u"Dora", "4"};
  name12.nameLength = 12;
  UserSpec pw9{5, u"Emil", "5"};
  pw9.passwordLength = 9;
  UserSpec pw8{6, u"Fred", "6"};
  pw8.passwordLength = 8;
  const UserSpec level0{0, u"Nobody", ""};
  // 27 bytes is one short of the 28-byte fixed part, which makes the section invalid, while 28
  // bytes is valid with no users. 28 + 36 + 20 keeps Anna's entry whole and only 20 bytes of
  // Ben's, so only level 1 remains. The lengths 13 and 9 exceed the 12 characters and 8 digits an
  // entry holds.
  const Case cases[] = {
      {"whole", with({a, b}), 0, true, {1, 2}},
      {"short of the user count", with({a}), 27, false, {}},
      {"empty", with({}), 1, false, {}},
      {"only the fixed part", with({}), 28, true, {}},
      {"count past the end", with({a, b}, 5), 0, true, {1, 2}},
      {"last entry cut", with({a, b}), 28 + 36 + 20, true, {1}},
      {"name length 13 skipped, 12 kept", with({a, name13, name12}), 0, true, {1, 4}},
      {"password length 9 skipped, 8 kept", with({pw9, pw8, b}), 0, true, {6, 2}},
      {"level 0 skipped", with({level0, a}), 0, true, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = LoginSectionBytes(c.spec);
    if (c.cutTo) bytes.resize(c.cutTo);
    const LoginSection s(bytes);
    EXPECT_EQ(s.valid(), c.valid);
    std::vector<int> levels;
    LoginUser u;
    // User counts only usable entries, so skipped ones leave no gap and the loop stops after the
    // last usable user. UserCount must equal that number, not the count byte.
    for (size_t i = 0; s.User(i, &u); ++i) {
      levels.push_back(u.level);
      EXPECT_LE(u.nameLength, 12);
    }
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(s.UserCount(), c.levels.size());
  }
}

TEST(LoginSection, CheckPassword) {
  const std::vector<uint8_t> b = LoginSectionBytes(ThreeUsers());
  struct Case {
    const char* name;
    int level;
    std::string typed;
    int expect;  // -1 refused
  };
  // Level 0 means no preselected user, so every entry is tried. A match needs the whole password,
  // so "123" and "12345" both fail against "1234". With a preselected level, only that user's
  // password counts.
  const Case cases[] = {
      {"first match", 0, "1234", 1},
      {"second user", 0, "90817263", 2},
      {"empty password", 0, "", 3},
      {"no match", 0, "4321", -1},
      {"prefix of a password", 0, "123", -1},
      {"longer than a password", 0, "12345", -1},
      {"preselected right", 2, "90817263", 2},
      {"preselected, another user's password", 2, "1234", -1},
      {"preselected level without a user", 9, "1234", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> d = Digits(c.typed);
    const std::optional<uint8_t> level = kv::popups::CheckPassword(b, uint8_t(c.level), d);
    EXPECT_EQ(level ? int(*level) : -1, c.expect);
  }
}

TEST(LoginSection, ChangePassword) {
  std::vector<uint8_t> b = LoginSectionBytes(ThreeUsers());
  const std::vector<uint8_t> before = b;
  // A level with no user, nine digits and a value of 10 are each refused, and the bytes must stay
  // exactly as they were.
  EXPECT_FALSE(kv::popups::ChangePassword(b, 7, Digits("1")));
  EXPECT_FALSE(kv::popups::ChangePassword(b, 2, Digits("123456789")));
  const std::vector<uint8_t> notDigits{1, 10};
  EXPECT_FALSE(kv::popups::ChangePassword(b, 2, notDigits));
  EXPECT_EQ(b, before);

  ASSERT_TRUE(kv::popups::ChangePassword(b, 2, Digits("42")));
  EXPECT_EQ(kv::popups::CheckPassword(b, 0, Digits("42")), std::optional<uint8_t>(2));
  EXPECT_FALSE(kv::popups::CheckPassword(b, 0, Digits("90817263")));
  // The old digits are gone from the entry, not only cut off by the length.
  const size_t entry = 28 + 36;
  for (size_t i = 2; i < 8; ++i) EXPECT_EQ(b[entry + 4 + i], 0) << i;
  // The other users keep theirs.
  EXPECT_EQ(kv::popups::CheckPassword(b, 1, Digits("1234")), std::optional<uint8_t>(1));
}

TEST(LoginSection, SavedRequestKeepsLevelScreens) {
  // Level screens are one LE16 per level starting at level 1, so level 1 is 11, level 2 is 0 and
  // level 3 is 13. Level 4 lies past the 6 bytes and level 0 before them, and both read 0.
  std::vector<uint8_t> screens(6);
  PutLE16(screens.data(), 11);
  PutLE16(screens.data() + 2, 0);
  PutLE16(screens.data() + 4, 13);
  kv::popups::SavedLoginRequest saved;
  LoginRequest r;
  r.toLevelScreen = true;
  r.levelScreens = screens;
  saved.Save(r);
  // Overwriting the caller's bytes after Save must not change what the saved request reports.
  screens.assign(6, 0xFF);  // the caller's bytes go away
  EXPECT_EQ(saved.LevelScreen(1), 11);
  EXPECT_EQ(saved.LevelScreen(2), 0);
  EXPECT_EQ(saved.LevelScreen(3), 13);
  EXPECT_EQ(saved.LevelScreen(4), 0);
  EXPECT_EQ(saved.LevelScreen(0), 0);
  EXPECT_EQ(saved.Get().levelScreens.size(), 6u);
}
