// The user list: rows of names, paging, choosing a user for the login
// dialog, the pressed look, and a definition too short to open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/HostWindow.h"
#include "runtime/popups/LoginDialog.h"
#include "runtime/popups/UserList.h"
#include "runtime/popups/tests/LoginFixture.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;

namespace {

constexpr uint16_t kBevelMid = 0xA535, kBevelLight = 0xDEFC;  // outer top-left ring: sunken, raised

LoginSpec FiveUsers() {
  LoginSpec s;
  s.flags = 0x03;
  s.users = {{1, u"Anna", "11"}, {2, u"Ben", "22"}, {3, u"Carl", "33"}, {4, u"Dora", "44"}, {5, u"Emil", "55"}};
  return s;
}

class UserListTest : public ::testing::Test {
 protected:
  bool Start(const Json& listSection = UserListSection(3)) {
    if (kv::test::PfBuildPath().empty()) return false;
    return r.Open(PopupProject(FiveUsers(), {LoginDialogSection(), listSection}),
                  std::string("userlist_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  kv::popups::UserList& List() { return *dynamic_cast<kv::popups::UserList*>(r.Slot(kPopupUserList)); }
  bool ListOpen() { return r.Slot(kPopupUserList)->IsOpen(); }
  bool DialogOpen() { return r.Slot(kPopupLogin)->IsOpen(); }
  // The pixels of a row's name area.
  std::vector<uint16_t> RowPixels(int row) {
    const Rect rr = UserRow(row);
    std::vector<uint16_t> px;
    for (int y = rr.top + 2; y < rr.bottom - 2; ++y)
      for (int x = rr.left + 3; x < rr.right - 3; ++x) px.push_back(r.Px(x, y));
    return px;
  }
  void Type(const std::string& digits) {
    for (char c : digits) r.ClickCentre(LoginKey(c - '0'));
    r.ClickCentre(LoginKey(13));
  }
  PopupRig r;
};

}  // namespace

// First drawing: the popup frame, the raised rows with the names, the keys.
TEST_F(UserListTest, FirstDrawing) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(kv::popups::OpenLogin(r.rig.ctx, LoginRequest{}));
  ASSERT_TRUE(ListOpen());
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.Px(kUserListPopup.left + 5, kUserListPopup.bottom - 5), kListFrame);
  for (int row = 0; row < 3; ++row) {
    const Rect rr = UserRow(row);
    EXPECT_EQ(r.Px(rr.left, rr.top), kBevelLight) << row;
    EXPECT_GT(r.Count(rr, 0x0000), 10) << "a name is written in row " << row;
    EXPECT_GT(r.Count(rr, kRowFace), 100) << row;
  }
  EXPECT_NE(RowPixels(0), RowPixels(1)) << "different names";
  for (int code : {38, 40, 27}) EXPECT_EQ(r.Centre(UserListKey(code)), kRowFace) << code;
}

// 40 shows the list from one user later while users remain below, 38 from
// one earlier down to the first; the rows move with it.
TEST_F(UserListTest, Paging) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(kv::popups::OpenLogin(r.rig.ctx, LoginRequest{}));
  const std::vector<uint16_t> ben = RowPixels(1), carl = RowPixels(2);
  r.ClickCentre(UserListKey(40));
  EXPECT_EQ(List().first(), 1u);
  EXPECT_EQ(RowPixels(0), ben);
  EXPECT_EQ(RowPixels(1), carl);
  r.ClickCentre(UserListKey(40));
  EXPECT_EQ(List().first(), 2u);
  r.ClickCentre(UserListKey(40));
  EXPECT_EQ(List().first(), 2u) << "Emil is on the last row";
  r.ClickCentre(UserListKey(38));
  r.ClickCentre(UserListKey(38));
  EXPECT_EQ(List().first(), 0u);
  r.ClickCentre(UserListKey(38));
  EXPECT_EQ(List().first(), 0u);
  // The PC keyboard's cursor keys page too.
  auto* keys = dynamic_cast<PopupKeyHandler*>(r.Slot(kPopupUserList));
  EXPECT_TRUE(keys->KeyDown(keys::kDown, 0));
  EXPECT_EQ(List().first(), 1u);
}

// A row opens the login dialog preselected with that user's level.
TEST_F(UserListTest, ChoosingAUser) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  LoginRequest req;
  req.screen = 3;
  ASSERT_TRUE(kv::popups::OpenLogin(r.rig.ctx, req));
  r.ClickCentre(UserListKey(40));
  r.ClickCentre(UserRow(1));  // Carl
  EXPECT_FALSE(ListOpen());
  ASSERT_TRUE(DialogOpen());
  Type("44");  // Dora's password is not Carl's
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
  Type("33");
  EXPECT_EQ(r.rig.ctx.accessLevel, 3);
  r.Cycle();
  EXPECT_EQ(int16_t(r.rig.ctx.Screen()[4] | r.rig.ctx.Screen()[5] << 8), 3) << "the request's screen";
}

// Pressed rows are sunken with a click; moving off releases without choosing.
TEST_F(UserListTest, PressedLookAndEscape) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(kv::popups::OpenLogin(r.rig.ctx, LoginRequest{}));
  const Rect row = UserRow(0);
  r.rig.host.ClearSounds();
  r.PressCentre(row);
  EXPECT_EQ(r.Px(row.left, row.top), kBevelMid);
  EXPECT_EQ(r.rig.host.sounds().size(), 1u);
  r.Event(5, 5, kInputMove);
  EXPECT_EQ(r.Px(row.left, row.top), kBevelLight);
  r.Event(5, 5, kInputRelease);
  EXPECT_TRUE(ListOpen());
  r.ClickCentre(UserListKey(27));
  EXPECT_FALSE(ListOpen());
  EXPECT_FALSE(DialogOpen());
  EXPECT_EQ(r.rig.ctx.accessLevel, 0);
}

// A row without a user stays empty and choosing it does nothing.
TEST_F(UserListTest, RowsBeyondTheUsers) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start(UserListSection(6)));
  ASSERT_TRUE(kv::popups::OpenLogin(r.rig.ctx, LoginRequest{}));
  EXPECT_EQ(r.Count(UserRow(5), 0x0000), 0);
  r.ClickCentre(UserRow(5));
  EXPECT_TRUE(ListOpen());
  r.ClickCentre(UserListKey(40));
  EXPECT_EQ(List().first(), 0u) << "every user is shown";
}

TEST_F(UserListTest, ShortDefinitionRefused) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start(Json{{"id", 113}, {"fields", Json::array({F("zeros", 31)})}}));
  EXPECT_FALSE(kv::popups::OpenLogin(r.rig.ctx, LoginRequest{}));
  EXPECT_FALSE(r.AnyOpen());
}

// A preselected level or a password change skips the list.
TEST_F(UserListTest, NotForAPreselectedLevel) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  LoginRequest req;
  req.level = 2;
  ASSERT_TRUE(kv::popups::OpenLogin(r.rig.ctx, req));
  EXPECT_TRUE(DialogOpen());
  EXPECT_FALSE(ListOpen());
}
