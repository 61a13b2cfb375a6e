// The log-in, change-password, level-screen and log-out actions of a
// button, through the input hooks to the real popups.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/ByteOrder.h"
#include "runtime/popups/LoginDialog.h"
#include "runtime/popups/tests/LoginFixture.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;

namespace {

// The same rectangle places the touch area and is the point the tests click.
constexpr Rect kButton{10, 150, 60, 200};

// Three users with levels 1 to 3 and their PINs; flag 0x01 is the default, and logout screen 4 is
// where a log-out action with screen 0 goes.
LoginSpec Users(int flags = 0x01) {
  LoginSpec s;
  s.flags = flags;
  s.logoutScreen = 4;
  s.users = {{1, u"Anna", "1234"}, {2, u"Ben", "90817263"}, {3, u"Carl", "55"}};
  return s;
}

// Action code plus its payload as hex bytes, which the action decodes in little-endian order.
Json Action(int code, const std::string& hex) { return Json{{"action", code}, {"hex", hex}}; }

class LoginActionTest : public ::testing::Test {
 protected:
  // Returns false without kv-pfbuild; otherwise builds a project with the login dialog, a user
  // list and one type-9 touch area carrying the action, named after the running test.
  bool Start(const Json& action, int flags = 0x01) {
    if (kv::test::PfBuildPath().empty()) return false;
    const Json button =
        TouchArea(9, {kButton.left, kButton.top, kButton.right, kButton.bottom}, nullptr, Json::array({action}));
    return R().Open(PopupProject(Users(flags), {LoginDialogSection(), UserListSection(2)}, Json::array({button})),
                  std::string("action_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  kv::popups::LoginDialog& Dialog() { return *dynamic_cast<kv::popups::LoginDialog*>(R().Slot(kPopupLogin)); }
  bool DialogOpen() { return R().Slot(kPopupLogin)->IsOpen(); }
  // Expects decimal digits only; each is clicked as a key, then Enter (13) submits.
  void Type(const std::string& digits) {
    for (char c : digits) R().ClickCentre(LoginKey(c - '0'));
    R().ClickCentre(LoginKey(13));
  }
  // The screen number is the little-endian 16-bit value at byte 4 of the current screen.
  int16_t ScreenNumber() { return int16_t(GetLE16(R().rig.ctx.Screen().data() + 4)); }
  PopupRig& R() { return *rig_; }
  // A fresh rig for the next case of a table.
  void Reset() { rig_ = std::make_unique<PopupRig>(); }
  std::unique_ptr<PopupRig> rig_ = std::make_unique<PopupRig>();
};

}  // namespace

// Log in: u8 level, u8 not used, i16 screen after the login.
TEST_F(LoginActionTest, LogInWithLevelAndScreen) {
  KV_REQUIRE_PFBUILD();
  // Level 2, an unused byte, then screen 3 as 03 00.
  ASSERT_TRUE(Start(Action(15, "02 00 03 00")));
  R().ClickCentre(kButton);
  ASSERT_TRUE(DialogOpen());
  // Anna's PIN gives level 1, below the asked level 2, so it is refused.
  Type("1234");  // Anna's: the action asks for level 2
  EXPECT_EQ(R().rig.ctx.accessLevel, 0);
  Type("90817263");
  EXPECT_EQ(R().rig.ctx.accessLevel, 2);
  // The screen switch shows only after a cycle.
  R().Cycle();
  EXPECT_EQ(ScreenNumber(), 3);
}

// Any user: with the user-list flag the list comes first.
TEST_F(LoginActionTest, LogInShowsUserListWhenAsked) {
  KV_REQUIRE_PFBUILD();
  // Flag 0x03 adds the user-list bit to 0x01.
  ASSERT_TRUE(Start(Action(15, "00 00 00 00"), 0x03));
  R().ClickCentre(kButton);
  EXPECT_TRUE(R().Slot(kPopupUserList)->IsOpen());
  EXPECT_FALSE(DialogOpen());
}

TEST_F(LoginActionTest, ChangePassword) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start(Action(17, "")));
  R().ClickCentre(kButton);
  EXPECT_FALSE(DialogOpen()) << "nobody logged in";
  SetAccessLevel(R().rig.ctx, 1);
  R().ClickCentre(kButton);
  ASSERT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().message(), 2);
  // Typing the new PIN twice and getting equal entries replaces the logged-in user's password, so
  // 777 then yields level 1.
  Type("777");
  Type("777");
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(kv::popups::CheckPassword(R().rig.ctx.login, 0, std::vector<uint8_t>{7, 7, 7}), std::optional<uint8_t>(1));
}

// Level screen: flags, count, the screens of levels 1 .. n.
TEST_F(LoginActionTest, LevelScreen) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    const char* hex;
    int levelBefore;
    const char* password;  // empty: Escape
    int screenAfter;
  };
  // Payload is flags, count, then count i16 screens for levels 1 to n; here 2, 3 and 4, so Ben
  // (level 2) gets 3 and Carl (level 3) gets 4. Carl's level 3 has no screen when the count is 1
  // or when only two screens follow.
  const Case cases[] = {
      {"logged out: the new level's screen", "00 03 02 00 03 00 04 00", 0, "90817263", 3},
      {"logged in: the level's screen at once, Escape stays there", "00 03 02 00 03 00 04 00", 1, "", 2},
      {"flag: no screen at once; after the login the new level's", "01 03 02 00 03 00 04 00", 1, "55", 4},
      {"level not listed: stay", "00 01 02 00", 0, "55", 1},
      {"count past the action: only the screens there", "00 09 02 00 03 00", 0, "55", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    ASSERT_TRUE(Start(Action(22, c.hex)));
    if (c.levelBefore) SetAccessLevel(R().rig.ctx, uint8_t(c.levelBefore));
    R().ClickCentre(kButton);
    ASSERT_TRUE(DialogOpen());
    if (*c.password)
      Type(c.password);
    else
      R().ClickCentre(LoginKey(27));
    ASSERT_FALSE(DialogOpen());
    // Two cycles give a requested screen change time to apply before the check.
    R().Cycle();
    R().Cycle();
    EXPECT_EQ(ScreenNumber(), c.screenAfter);
  }
}

// Log out: level 0 written, then the action's screen or else the section's.
TEST_F(LoginActionTest, LogOut) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* hex;
    int level;
    int screen;
  };
  // Screen 00 00 falls back to the section's logout screen 4; with nobody logged in the screen
  // stays 1.
  for (const Case& c : {Case{"00 00", 2, 4}, Case{"02 00", 2, 2}, Case{"02 00", 0, 1}}) {
    SCOPED_TRACE(c.hex);
    Reset();
    ASSERT_TRUE(Start(Action(16, c.hex)));
    // Preset to 7 so that a written 0 can be told apart.
    R().rig.plc.Set(LevelVar().ref(), 7);
    if (c.level) SetAccessLevel(R().rig.ctx, uint8_t(c.level));
    R().ClickCentre(kButton);
    EXPECT_EQ(R().rig.ctx.accessLevel, 0);
    EXPECT_EQ(R().Value(LevelVar()), c.level ? 0 : 7) << "nothing written when nobody is logged in";
    R().Cycle();
    EXPECT_EQ(ScreenNumber(), c.screen);
  }
}
