// The popups run inside the runtime cycle, which allocates nothing once a
// project is loaded: opening, typing, paging, confirming and closing may not.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "runtime/popups/MessageBox.h"
#include "runtime/popups/tests/LoginFixture.h"
#include "runtime/tests/AllocationCounter.h"
#include "runtime/tests/QuietPlcData.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;

namespace {

// PLC data that answers from fixed storage and counts writes, allocating nothing.
class FixedPlc final : public test::QuietPlcData {
 public:
  int GetValue(const TDMGR_VarRef&, int32_t* value) override {
    *value = 0;
    return 0;
  }
  int GetString(const TDMGR_VarRef&, uint8_t* buffer, size_t size) override {
    if (size < 6) return -1;
    std::memcpy(buffer, "\x0A\x04Pump", 6);
    return 0;
  }
  void WriteValue(const TDMGR_VarRef&, int32_t) override { ++writes; }
  void WriteString(const TDMGR_VarRef&, const uint8_t*, size_t) override { ++strings; }
  int writes = 0, strings = 0;
};

void Ignore(RuntimeContext&, const kv::popups::PopupResult&, uintptr_t cookie) { ++*reinterpret_cast<int*>(cookie); }

}  // namespace

TEST(PopupAllocation, LoginKeyboardAndMessageBoxAllocateNothing) {
  KV_REQUIRE_PFBUILD();
  LoginSpec spec;
  spec.flags = 0x03;
  spec.users = {{1, u"Anna", "11"}, {2, u"Ben", "22"}, {3, u"Carl", "33"}};
  const Rect field{10, 200, 110, 230};
  PopupRig r;
  ASSERT_TRUE(r.Open(PopupProject(spec, {LoginDialogSection(), UserListSection(2), KeyboardSection()},
                                  Json::array({StringField(field)})),
                     "popup_noalloc"));
  FixedPlc plc;
  r.rig.ctx.plc = &plc;
  for (int i = 0; i < 1000; ++i) r.rig.host.PlaySound(kSoundNone);
  r.rig.host.ClearSounds();
  const kv::popups::MessageButton buttons[] = {{1, u"Yes"}, {2, u"No"}};
  kv::popups::MessageBoxRequest question;
  question.text = u"Save the record?";
  question.buttons = buttons;
  question.centreOn = {0, 0, 320, 240};
  int answers = 0;
  const auto type = [&](const char* digits) {
    for (const char* c = digits; *c; ++c) r.ClickCentre(LoginKey(*c - '0'));
    r.ClickCentre(LoginKey(13));
  };

  CountAllocations(true);
  for (int round = 0; round < 5; ++round) {
    // User list, paging, a user, a wrong and a right password.
    kv::popups::OpenLogin(r.rig.ctx, LoginRequest{});
    r.ClickCentre(UserListKey(40));
    r.ClickCentre(UserListKey(38));
    r.ClickCentre(UserRow(1));
    type("9");
    r.Cycle(5001);
    type("22");
    // The password change.
    LoginRequest change;
    change.changePassword = true;
    kv::popups::OpenLogin(r.rig.ctx, change);
    type("22");
    type("22");
    // The keyboard of the text field, once the screen is drawn again.
    r.Cycle();
    r.ClickCentre(field);
    for (int code : {int('a'), 21, int('b'), 22, int('a'), 16, 14, 20, int('b'), 13}) r.ClickCentre(KeyboardKey(code));
    // A question.
    kv::popups::OpenMessageBox(r.rig.ctx, question, {Ignore, reinterpret_cast<uintptr_t>(&answers)});
    r.ClickCentre(dynamic_cast<kv::popups::MessageBox*>(r.Slot(kPopupRecipeMessage))->geometry().Button(0));
    r.Cycle();
  }
  CountAllocations(false);
  EXPECT_EQ(Allocations(), 0);
  EXPECT_EQ(r.rig.ctx.accessLevel, 2);
  EXPECT_EQ(plc.writes, 5);
  EXPECT_EQ(plc.strings, 5);
  EXPECT_EQ(answers, 5);
}
