// The message box: its geometry from the texts, the buttons and the
// rectangle to centre on; the pressed button; the answer, or -1.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/draw/Graphic.h"
#include "runtime/popups/MessageBox.h"
#include "runtime/popups/tests/LoginFixture.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;
using kv::popups::MessageButton;

namespace {

// The top-left pixel shows kBevelLight on a raised box or button and kBevelMid on a sunken one;
// kFace fills the inside.
constexpr uint16_t kBevelMid = 0xA535, kBevelLight = 0xDEFC, kFace = 0xC618;

struct Answer {
  int calls = 0;
  int32_t value = 0;
};
// The cookie is the address of the fixture's Answer. Counting the calls lets a test check that the
// answer arrives exactly once.
void Keep(RuntimeContext&, const kv::popups::PopupResult& r, uintptr_t cookie) {
  auto* a = reinterpret_cast<Answer*>(cookie);
  ++a->calls;
  a->value = r.value;
}

class MessageBoxTest : public ::testing::Test {
 protected:
  bool Start() {
    // Returns false when kv-pfbuild is unavailable; otherwise each test opens a project named
    // after itself.
    if (kv::test::PfBuildPath().empty()) return false;
    return r.Open(PopupProject(LoginSpec{}, {}),
                  std::string("msgbox_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Assumes the message slot holds a MessageBox, which the reference form of dynamic_cast needs.
  kv::popups::MessageBox& Box() { return *dynamic_cast<kv::popups::MessageBox*>(r.Slot(kPopupRecipeMessage)); }
  bool Open() { return r.Slot(kPopupRecipeMessage)->IsOpen(); }
  bool Show(std::u16string_view text, const std::vector<MessageButton>& buttons, uint8_t mask, const Rect& centreOn) {
    kv::popups::MessageBoxRequest q;
    q.text = text;
    q.buttons = buttons;
    q.mask = mask;
    // Font 16 is PopupFont's id, the only font in the project.
    q.font = 16;
    q.centreOn = centreOn;
    return kv::popups::OpenMessageBox(r.rig.ctx, q, {Keep, reinterpret_cast<uintptr_t>(&answer)});
  }
  TextSize Measure(std::u16string_view t, int width = 0) { return r.rig.graphic.MeasureText(16, t, width); }
  PopupRig r;
  Answer answer;
};

const std::vector<MessageButton> kYesNoCancel = {{1, u"Yes"}, {2, u"No"}, {4, u"Cancel"}};

}  // namespace

// The box: f = 9, bw = max(42, widest) + 8, bh = max(18, tallest) + 6,
// (max((3n - 1) bw / 2, tw) + 2f) x (th + 3 bh / 2 + 2f), centred on each
// axis in the opener's rectangle when it fits there, else on the screen.
TEST_F(MessageBoxTest, Geometry) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  const std::u16string longText(40, u'W');
  const std::u16string wideButton = u"Replace the old record";
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<MessageButton> buttons;
    uint8_t mask;
    Rect centreOn;
    bool fitsX, fitsY;
  };
  // A button is offered when its value shares a bit with the mask, so 0x03 offers Yes and No, 0x04
  // only Cancel, 0xFF all three and 0x00 none.
  const Case cases[] = {
      {"two of three buttons, fits", u"Save the record?", kYesNoCancel, 0x03, {0, 0, 320, 240}, true, true},
      {"one button, fits", u"Saved.", kYesNoCancel, 0x04, {40, 100, 300, 230}, true, true},
      {"three buttons, wide button text", u"Overwrite?", {{1, wideButton}, {2, u"No"}, {4, u"Keep"}}, 0xFF,
       {0, 0, 320, 240}, true, true},
      {"too narrow for the box", u"Delete the record?", kYesNoCancel, 0x03, {100, 20, 160, 220}, false, true},
      {"too low for the box", u"Delete the record?", kYesNoCancel, 0x03, {0, 100, 320, 130}, true, false},
      {"long text wider than the rectangle", longText, kYesNoCancel, 0x01, {20, 20, 200, 220}, false, true},
      {"no button offered", u"Nothing to answer", kYesNoCancel, 0x00, {0, 0, 320, 240}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string_view> offered;
    for (const MessageButton& b : c.buttons)
      if (b.value & c.mask) offered.push_back(b.text);
    int widest = 0, tallest = 0;
    for (std::u16string_view t : offered) {
      widest = std::max(widest, Measure(t).width);
      tallest = std::max(tallest, Measure(t).height);
    }
    // With button texts under 42 px wide and 18 px tall, bw = 50 and bh = 24. Two buttons then
    // need (3*2-1)*50/2 = 125 px, so the box is max(125, text width) + 18 wide and text height +
    // 36 + 18 tall.
    const int bw = std::max(42, widest) + 8, bh = std::max(18, tallest) + 6;
    // The message is measured against the screen width less two 9 px margins.
    const TextSize t = Measure(c.text, 320 - 18);
    const int n = int(offered.size());
    const int w = std::max((3 * n - 1) * bw / 2, t.width) + 18, h = t.height + 3 * bh / 2 + 18;
    // When the box does not fit on an axis, it is centred on the 320 x 240 screen instead of on
    // centreOn.
    const int left = c.fitsX ? c.centreOn.left + (c.centreOn.Width() - w) / 2 : (320 - w) / 2;
    const int top = c.fitsY ? c.centreOn.top + (c.centreOn.Height() - h) / 2 : (240 - h) / 2;

    ASSERT_TRUE(Show(c.text, c.buttons, c.mask, c.centreOn));
    const kv::popups::MessageBoxGeometry& g = Box().geometry();
    EXPECT_EQ(g.box, (Rect{left, top, left + w, top + h}));
    EXPECT_EQ(g.buttonWidth, bw);
    EXPECT_EQ(g.buttonHeight, bh);
    EXPECT_EQ(g.buttons, offered.size());
    // The text rectangle starts 9 px inside the box and is 2 px wider than the measured text.
    EXPECT_EQ(g.text, (Rect{left + 9, top + 9, left + 9 + t.width + 2, top + 9 + t.height}));
    if (n > 0) {
      // One row on the inner bottom edge, bw / 2 apart, centred.
      const int row = n * bw + (n - 1) * (bw / 2);
      const Rect first = g.Button(0), last = g.Button(size_t(n - 1));
      EXPECT_EQ(first.bottom, top + h - 9);
      EXPECT_EQ(first.Height(), bh);
      EXPECT_EQ(first.left, left + 9 + (w - 18 - row) / 2);
      EXPECT_EQ(last.right, first.left + row);
    }
    // Only one message box may be open at a time, so each case closes it before the next Show.
    r.Slot(kPopupRecipeMessage)->Close(r.rig.ctx);
  }
}

// Drawing, the pressed button with a click, and the answer on release.
TEST_F(MessageBoxTest, PressedButtonAndAnswer) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Show(u"Save the record?", kYesNoCancel, 0x03, {0, 0, 320, 240}));
  const kv::popups::MessageBoxGeometry g = Box().geometry();
  // A pixel 5 px inside the lower-left corner is clear of the bevel, so it shows the face colour.
  EXPECT_EQ(r.Px(g.box.left + 5, g.box.bottom - 5), kFace);
  EXPECT_EQ(r.Px(g.box.left, g.box.top), kBevelLight) << "raised box";
  EXPECT_GT(r.Count(g.text, 0x0000), 20) << "the message";
  // With mask 0x03 the offered buttons are Yes and No, so Button(1) is No.
  const Rect no = g.Button(1);
  EXPECT_EQ(r.Px(no.left, no.top), kBevelLight);
  EXPECT_GT(r.Count(no, 0x0000), 5) << "the button's text";

  r.rig.host.ClearSounds();
  // The press sinks the button and makes one click through the project's buzzer.
  r.PressCentre(no);
  EXPECT_EQ(r.Px(no.left, no.top), kBevelMid) << "pressed: sunken";
  EXPECT_EQ(r.rig.host.sounds().size(), 1u);
  // Releasing away from the button restores its raised look and leaves the box open with no
  // answer.
  r.Event(5, 5, kInputRelease);  // released elsewhere
  EXPECT_EQ(r.Px(no.left, no.top), kBevelLight);
  EXPECT_TRUE(Open());
  EXPECT_EQ(answer.calls, 0);

  // A press and release on No closes the box and reports No's value, 2, exactly once.
  r.PressCentre(no);
  r.ReleaseCentre(no);
  EXPECT_FALSE(Open());
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.value, 2);
}

// Closed any other way (runtime stop, logout): -1.
TEST_F(MessageBoxTest, ClosedOtherwiseGivesMinusOne) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(Show(u"Delete?", kYesNoCancel, 0x03, {0, 0, 320, 240}));
  // The second Show is refused while the first box is open. StopRuntime then closes the first box,
  // and the callback runs once with -1.
  EXPECT_FALSE(Show(u"Another", kYesNoCancel, 0x03, {0, 0, 320, 240})) << "one popup at a time";
  StopRuntime(r.rig.ctx);
  EXPECT_FALSE(Open());
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.value, -1);
}
