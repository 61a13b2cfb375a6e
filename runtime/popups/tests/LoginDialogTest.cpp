// The login dialog over a project made by kv-pfbuild, driven by the runtime
// cycle: PIN entry, wrong and right passwords, the password change, the
// automatic logout, and no password in any trace line.
#include <gtest/gtest.h>

#include <string>

#include "platform/ByteOrder.h"
#include "runtime/HostWindow.h"
#include "runtime/PlcValueTable.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/popups/LoginDialog.h"
#include "runtime/popups/tests/LoginFixture.h"
#include "runtime/tests/TraceCapture.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;

namespace {

LoginSpec Users(int flags = 0x01) {
  LoginSpec s;
  s.flags = flags;
  s.users = {{1, u"Anna", "1234"}, {2, u"Ben", "90817263"}, {3, u"Carl", "55"}};
  return s;
}

class LoginDialogTest : public ::testing::Test {
 protected:
  bool Start(const LoginSpec& spec = Users(), const Json& objects = Json::array(), size_t dialogSize = 362) {
    if (kv::test::PfBuildPath().empty()) return false;
    return r.Open(PopupProject(spec, {LoginDialogSection(dialogSize)}, objects),
                  std::string("login_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  kv::popups::LoginDialog& Dialog() { return *dynamic_cast<kv::popups::LoginDialog*>(r.Slot(kPopupLogin)); }
  bool DialogOpen() { return r.Slot(kPopupLogin)->IsOpen(); }
  void Type(const std::string& digits) {
    for (char c : digits) r.ClickCentre(LoginKey(c - '0'));
  }
  void Enter() { r.ClickCentre(LoginKey(13)); }
  int16_t ScreenNumber() { return int16_t(GetLE16(r.rig.ctx.Screen().data() + 4)); }
  bool Login(const LoginRequest& req = {}) { return kv::popups::OpenLogin(r.rig.ctx, req); }

  PopupRig r;
};

#define START(...)                                       \
  do {                                                   \
    KV_REQUIRE_PFBUILD();                                \
    ASSERT_TRUE(Start(__VA_ARGS__));                     \
  } while (0)

}  // namespace

// First drawing: the dialog picture, the released keys and the prompt in the
// white display; the screen around it stays.
TEST_F(LoginDialogTest, FirstDrawing) {
  START();
  const uint16_t around = r.Px(5, 5);
  ASSERT_TRUE(Login());
  EXPECT_TRUE(DialogOpen());
  EXPECT_EQ(r.Px(kLoginPopup.left + 2, kLoginPopup.bottom - 3), kPicture);
  EXPECT_EQ(r.Px(kLoginPopup.right - 2, kLoginPopup.top + 2), kPicture);
  for (int code : {0, 1, 5, 9, 13, 27}) EXPECT_TRUE(r.AllOf(LoginKey(code), kKeyUp)) << code;
  EXPECT_TRUE(r.AllOf(kLoginMessage, kMessageColour[0]));
  // The display outside the message's rectangle is white.
  EXPECT_EQ(r.Px(kLoginDisplay.left, kLoginDisplay.top), 0xFFFF);
  EXPECT_EQ(r.Px(kLoginDisplay.right - 1, kLoginDisplay.bottom - 1), 0xFFFF);
  EXPECT_EQ(r.Px(5, 5), around);
  EXPECT_EQ(r.Px(kLoginPopup.right + 1, 100), around);
  // Pressed key: its pressed image and a click.
  r.rig.host.ClearSounds();
  r.PressCentre(LoginKey(5));
  EXPECT_TRUE(r.AllOf(LoginKey(5), kKeyDown));
  EXPECT_EQ(r.rig.host.sounds(), std::vector<int>{kSoundClick});
  r.ReleaseCentre(LoginKey(5));
  EXPECT_TRUE(r.AllOf(LoginKey(5), kKeyUp));
  EXPECT_EQ(Dialog().typed(), 1u);
}

TEST_F(LoginDialogTest, NinthDigitIgnored) {
  START();
  ASSERT_TRUE(Login());
  int blacks[10] = {};
  for (int i = 1; i <= 9; ++i) {
    Type("7");
    blacks[i] = r.Count(kLoginDisplay, 0x0000);
  }
  EXPECT_EQ(Dialog().typed(), 8u);
  EXPECT_GT(blacks[1], 0) << "an asterisk is drawn";
  EXPECT_GT(blacks[8], blacks[7]) << "the eighth digit adds an asterisk";
  EXPECT_EQ(blacks[9], blacks[8]) << "the ninth does not";
  // The same from the PC keyboard.
  auto* keys = dynamic_cast<PopupKeyHandler*>(r.Slot(kPopupLogin));
  keys->KeyPress(u'3');
  EXPECT_EQ(Dialog().typed(), 8u);
}

// A wrong password: message 1, the level stays; the prompt returns once more
// than 4,999 ms passed, counted in 16 bits across the clock's wrap.
TEST_F(LoginDialogTest, WrongPasswordShowsMessageForFiveSeconds) {
  START();
  r.rig.ctx.now = 0xFFFF0000u + 65000;  // the low 16 bits wrap while the message shows
  ASSERT_TRUE(Login());
  r.rig.plc.ClearJobs();
  Type("1111");
  Enter();
  EXPECT_TRUE(DialogOpen());
  EXPECT_EQ(Dialog().message(), 1);
  EXPECT_EQ(Dialog().typed(), 0u);
  EXPECT_TRUE(r.AllOf(kLoginMessage, kMessageColour[1]));
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  EXPECT_TRUE(r.rig.plc.jobs().empty()) << "no level written";
  const uint32_t shown = r.rig.ctx.now;
  while (r.rig.ctx.now - shown < 4990) r.Cycle(10);
  ASSERT_EQ(r.rig.ctx.now - shown, 4990u);
  r.Cycle(9);  // 4,999 ms
  EXPECT_EQ(Dialog().message(), 1);
  r.Cycle(1);  // 5,000 ms
  EXPECT_EQ(Dialog().message(), 0);
  EXPECT_TRUE(r.AllOf(kLoginMessage, kMessageColour[0]));
}

// A key press while the message shows returns to the entry at once and counts.
TEST_F(LoginDialogTest, KeyPressEndsWrongMessage) {
  START();
  ASSERT_TRUE(Login());
  Type("9");
  Enter();
  ASSERT_EQ(Dialog().message(), 1);
  r.PressCentre(LoginKey(1));
  EXPECT_EQ(Dialog().message(), 0);
  r.ReleaseCentre(LoginKey(1));
  EXPECT_EQ(Dialog().typed(), 1u);
  Type("234");
  Enter();
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.rig.ctx.accessLevel, 1);
}

// The right password: the level, the level variable, then the screen.
TEST_F(LoginDialogTest, RightPasswordSetsLevelAndOpensScreen) {
  START();
  r.rig.plc.Set(LevelVar().ref(), 0);
  LoginRequest req;
  req.screen = 3;
  ASSERT_TRUE(Login(req));
  Type("90817263");
  Enter();
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.rig.ctx.accessLevel, 2);
  EXPECT_EQ(r.Value(LevelVar()), 2);
  EXPECT_EQ(Dialog().typed(), 0u);
  r.Cycle();
  EXPECT_EQ(ScreenNumber(), 3);
  EXPECT_TRUE(r.rig.Filled(kBlue));
}

TEST_F(LoginDialogTest, PreselectedLevel) {
  START();
  LoginRequest req;
  req.level = 1;
  ASSERT_TRUE(Login(req));
  Type("90817263");  // Ben's, but the dialog asks for Anna's
  Enter();
  EXPECT_EQ(Dialog().message(), 1);
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  Type("1234");
  Enter();
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.rig.ctx.accessLevel, 1);
}

TEST_F(LoginDialogTest, EscapeClosesAndRedraws) {
  START();
  ASSERT_TRUE(Login());
  Type("12");
  r.rig.ctx.pendingLanguage = 0;
  r.ClickCentre(LoginKey(27));
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(Dialog().typed(), 0u) << "typed digits are cleared on close";
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  EXPECT_NE(r.rig.ctx.pendingLanguage, 0) << "the screen is redrawn whole";
}

// The new password twice: equal replaces the current user's password in the
// retain copy (kept across a new connect), different changes nothing.
TEST_F(LoginDialogTest, PasswordChange) {
  START();
  SetAccessLevel(r.rig.ctx, 2);
  LoginRequest change;
  change.changePassword = true;
  ASSERT_TRUE(Login(change));
  EXPECT_EQ(Dialog().message(), 2);
  EXPECT_TRUE(r.AllOf(kLoginMessage, kMessageColour[2]));
  Type("4321");
  Enter();
  EXPECT_EQ(Dialog().message(), 3);
  EXPECT_TRUE(r.AllOf(kLoginMessage, kMessageColour[3]));
  Type("4322");
  Enter();
  EXPECT_EQ(Dialog().message(), 1) << "different entries";
  r.Cycle(5001);
  EXPECT_EQ(Dialog().message(), 2) << "back to the first entry";
  EXPECT_EQ(kv::popups::CheckPassword(r.rig.ctx.login, 2, std::vector<uint8_t>{9, 0, 8, 1, 7, 2, 6, 3}),
            std::optional<uint8_t>(2));
  Type("4321");
  Enter();
  Type("4321");
  Enter();
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.rig.ctx.accessLevel, 2);

  // Reconnecting keeps the retain copy: the new password logs in, the old one not.
  ASSERT_EQ(LoadRuntimeImage(r.rig.ctx), 0);
  const std::vector<uint8_t> fresh{4, 3, 2, 1}, old{9, 0, 8, 1, 7, 2, 6, 3};
  EXPECT_EQ(kv::popups::CheckPassword(r.rig.ctx.login, 0, fresh), std::optional<uint8_t>(2));
  EXPECT_FALSE(kv::popups::CheckPassword(r.rig.ctx.login, 0, old));
  r.rig.ctx.accessLevel = 0;
  ASSERT_TRUE(Login());
  Type("4321");
  Enter();
  EXPECT_EQ(r.rig.ctx.accessLevel, 2);
}

TEST_F(LoginDialogTest, PasswordChangeNeedsALoggedInUser) {
  START();
  LoginRequest change;
  change.changePassword = true;
  EXPECT_FALSE(Login(change));
  EXPECT_FALSE(r.AnyOpen());
}

// The PC keyboard: digits, Backspace, Enter.
TEST_F(LoginDialogTest, PcKeyboard) {
  START();
  ASSERT_TRUE(Login());
  auto* keys = dynamic_cast<PopupKeyHandler*>(r.Slot(kPopupLogin));
  for (char16_t c : std::u16string(u"559")) keys->KeyPress(c);
  keys->KeyPress(8);
  EXPECT_EQ(Dialog().typed(), 2u);
  EXPECT_FALSE(keys->KeyDown(keys::kLeft, 0));
  keys->KeyPress(13);
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.rig.ctx.accessLevel, 3);
}

// After the configured time without input the operator is logged out: the
// dialog closes, level 0 is written and the logout screen opens.
TEST_F(LoginDialogTest, AutomaticLogout) {
  LoginSpec spec = Users();
  spec.logoutHundredths = 500;
  spec.logoutScreen = 4;
  START(spec);
  ASSERT_TRUE(Login());
  Type("55");
  Enter();
  ASSERT_EQ(r.rig.ctx.accessLevel, 3);
  ASSERT_EQ(r.Value(LevelVar()), 3);
  const uint32_t last = r.rig.ctx.lastActivity;
  ASSERT_TRUE(Login());  // open again; the logout closes it
  while (r.rig.ctx.now - last < 5000) r.Cycle(10);
  EXPECT_EQ(r.rig.ctx.accessLevel, 3) << "5,000 ms is not more than the logout time";
  r.Cycle(1);
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  EXPECT_EQ(r.Value(LevelVar()), 0);
  EXPECT_FALSE(r.AnyOpen());
  r.Cycle();
  EXPECT_EQ(ScreenNumber(), 4);
}

// Logout screen 0: the screen stays and is drawn again whole.
TEST_F(LoginDialogTest, AutomaticLogoutStaysOnScreen) {
  LoginSpec spec = Users();
  spec.logoutHundredths = 100;
  START(spec);
  SetAccessLevel(r.rig.ctx, 1);
  r.rig.ctx.lastActivity = r.rig.ctx.now;
  r.rig.ctx.pendingLanguage = 0;
  r.Cycle(1001);
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  EXPECT_EQ(r.rig.ctx.requestedScreen, 0);
  EXPECT_EQ(ScreenNumber(), 1);
}

TEST_F(LoginDialogTest, ShortDefinitionRefused) {
  START(Users(), Json::array(), 332);
  EXPECT_FALSE(Login());
  EXPECT_FALSE(r.AnyOpen());
}

// No trace line ever holds a password, typed or stored.
TEST_F(LoginDialogTest, NoPasswordInTrace) {
  START();
  kv::test::TraceCapture trace;
  ASSERT_TRUE(Login());
  Type("24681357");
  Enter();
  Type("90817263");
  Enter();
  LoginRequest change;
  change.changePassword = true;
  ASSERT_TRUE(Login(change));
  Type("86420");
  Enter();
  Type("86421");
  Enter();
  r.Cycle(6000);
  Type("86420");
  Enter();
  Type("86420");
  Enter();
  ASSERT_FALSE(trace.lines.empty()) << "the refusals are traced";
  for (const std::string& line : trace.lines)
    for (const char* secret : {"24681357", "90817263", "86420", "86421", "2 4 6 8", "9 0 8 1"})
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

// An operator at level 0 pressing a level-2 button, with the dialog
// configured: the dialog opens and the button's actions do not run.
TEST_F(LoginDialogTest, ButtonAboveLevelOpensDialog) {
  const Var target{"M", "INT", 60};
  const Json write = Json::array({Json{{"action", "write"}, {"var", target.json()}, {"value", 5}}});
  Json button = TouchArea(9, {10, 150, 60, 200}, write, write);
  button["level"] = 2;
  START(Users(), Json::array({button}));
  r.rig.plc.ClearJobs();
  r.Click(30, 170);
  EXPECT_EQ(r.hooks().loginRequests, 1);
  EXPECT_TRUE(DialogOpen());
  EXPECT_TRUE(r.rig.plc.jobs().empty());
  EXPECT_NE(r.Value(target), 5);
  Type("90817263");
  Enter();
  ASSERT_EQ(r.rig.ctx.accessLevel, 2);
  r.Cycle();  // the redraw after the dialog
  r.rig.plc.ClearJobs();
  r.Click(30, 170);
  EXPECT_EQ(r.Value(target), 5) << "at level 2 the button works";
}

// A static image (type 48) as a login button: its level and screen.
TEST_F(LoginDialogTest, LoginObject) {
  Json image = Obj(48, {10, 150, 60, 200}, Json::array({F("u8", 1), F("u8", 0), F("i16", 2), F("imageList", Fill(kRed))}));
  image["input"] = true;
  START(Users(), Json::array({image}));
  r.Click(30, 170);
  ASSERT_TRUE(DialogOpen());
  Type("55");  // Carl's: not the object's level
  Enter();
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  Type("1234");
  Enter();
  EXPECT_EQ(r.rig.ctx.accessLevel, 1);
  r.Cycle();
  EXPECT_EQ(ScreenNumber(), 2);
}

// A key typed into an open popup counts as operator activity, like a touch.
TEST_F(LoginDialogTest, PopupKeysPostponeTheLogout) {
  LoginSpec spec = Users();
  spec.logoutHundredths = 500;
  START(spec);
  SetAccessLevel(r.rig.ctx, 3);
  r.rig.ctx.lastActivity = r.rig.ctx.now;
  ASSERT_TRUE(Login());
  r.Cycle(4000);
  dynamic_cast<PopupKeyHandler*>(r.Slot(kPopupLogin))->KeyPress(u'1');
  const uint32_t typed = r.rig.ctx.now;
  EXPECT_EQ(GetLE32(r.rig.ctx.login.data() + 12), typed) << "the login section's last input";
  r.Cycle(4000);
  EXPECT_EQ(r.rig.ctx.accessLevel, 3);
  r.Cycle(1001);
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
}
