// The alphanumeric keyboard: drawing, the three levels, refused characters,
// the maximum length, the cursor keys, the PC keyboard, and the STRING
// variable of a text field written on confirmation.
#include <gtest/gtest.h>

#include <string>

#include "runtime/HostWindow.h"
#include "runtime/PlcValueTable.h"
#include "runtime/popups/Keyboard.h"
#include "runtime/popups/tests/LoginFixture.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::popups;

namespace {

constexpr Rect kField{10, 200, 110, 230};

struct Answer {
  int calls = 0;
  bool confirmed = false;
  std::u16string text;
};
void Keep(RuntimeContext&, const kv::popups::PopupResult& r, uintptr_t cookie) {
  auto* a = reinterpret_cast<Answer*>(cookie);
  ++a->calls;
  a->confirmed = r.confirmed;
  a->text = std::u16string(r.text);
}

class KeyboardTest : public ::testing::Test {
 protected:
  bool Start(size_t size = 1100) {
    if (kv::test::PfBuildPath().empty()) return false;
    return r.Open(PopupProject(LoginSpec{}, {KeyboardSection(size)}, Json::array({StringField(kField)})),
                  std::string("keyboard_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  kv::popups::Keyboard& Kb() { return *dynamic_cast<kv::popups::Keyboard*>(r.Slot(kPopupKeyboard)); }
  bool Open() { return r.Slot(kPopupKeyboard)->IsOpen(); }
  PopupKeyHandler& Keys() { return *dynamic_cast<PopupKeyHandler*>(r.Slot(kPopupKeyboard)); }
  bool OpenName(std::u16string_view text = u"", Answer* answer = nullptr) {
    kv::popups::TextEntry e;
    e.text = text;
    e.recordName = true;
    kv::popups::Continuation then;
    if (answer) then = {Keep, reinterpret_cast<uintptr_t>(answer)};
    return kv::popups::OpenKeyboard(r.rig.ctx, e, then);
  }
  void Key(int code) { r.ClickCentre(KeyboardKey(code)); }
  TDMGR_VarRef Ref() { return StringVarRef(); }
  PopupRig r;
};

}  // namespace

// The popup colour, the white display with the cursor, the key images and
// the labels of the allowed codes.
TEST_F(KeyboardTest, FirstDrawing) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenName());
  EXPECT_EQ(r.Px(kKeyboardPopup.left + 5, kKeyboardPopup.bottom - 5), kKeyboardColour);
  EXPECT_EQ(r.Px(kKeyboardDisplay.right - 3, kKeyboardDisplay.top + 3), 0xFFFF);
  EXPECT_EQ(r.Px(kKeyboardText.left, (kKeyboardText.top + kKeyboardText.bottom) / 2), 0x0000) << "cursor";
  const Rect a = KeyboardKey('a'), slash = KeyboardKey('/'), enter = KeyboardKey(13);
  EXPECT_EQ(r.Px(a.left + 1, a.top + 1), kKeyUp);
  EXPECT_GT(r.Count(a, kLabelColour), 5) << "label a";
  EXPECT_TRUE(r.AllOf(slash, kKeyUp)) << "a refused character has no label";
  EXPECT_TRUE(r.AllOf(enter, kKeyUp)) << "function keys have no label";
  EXPECT_TRUE(r.AllOf(KeyboardKey(' '), kKeyUp)) << "space (32) has no label";
  r.PressCentre(a);
  EXPECT_EQ(r.Px(a.left + 1, a.top + 1), kKeyDown);
}

// 21 switches between levels 0 and 1 (from 2 back to the level before it),
// 22 switches to level 2 and back.
TEST_F(KeyboardTest, Levels) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenName());
  const Rect a = KeyboardKey('a');
  const int labelA = r.Count(a, kLabelColour);
  struct Step {
    int key;
    int level;
    const char16_t* text;
  };
  const Step steps[] = {{'a', 0, u"a"}, {21, 1, u"a"},  {'a', 1, u"aA"},  {22, 2, u"aA"},   {'a', 2, u"aA1"},
                        {21, 1, u"aA1"}, {22, 2, u"aA1"}, {22, 1, u"aA1"}, {21, 0, u"aA1"}, {'b', 0, u"aA1b"}};
  for (const Step& s : steps) {
    Key(s.key);
    EXPECT_EQ(Kb().level(), s.level) << s.key;
    EXPECT_EQ(Kb().text(), s.text) << s.key;
  }
  Key(21);
  EXPECT_NE(r.Count(a, kLabelColour), labelA) << "the label of level 1 is drawn";
}

// A record name refuses \ / : * ? " < > | from the keys and the PC keyboard;
// a STRING variable takes them.
TEST_F(KeyboardTest, RefusedCharacters) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(OpenName(u"x"));
  r.rig.host.ClearSounds();
  r.PressCentre(KeyboardKey('/'));
  EXPECT_EQ(r.Px(KeyboardKey('/').left + 1, KeyboardKey('/').top + 1), kKeyUp) << "cannot be pressed";
  EXPECT_TRUE(r.rig.host.sounds().empty());
  r.ReleaseCentre(KeyboardKey('/'));
  Key('?');
  for (char16_t c : std::u16string(u"\\/:*?\"<>|")) Keys().KeyPress(c);
  EXPECT_EQ(Kb().text(), u"x");
  Keys().KeyPress(u'-');
  EXPECT_EQ(Kb().text(), u"x-");
  Key(27);

  kv::popups::TextEntry e;
  e.var = Ref();
  e.maxLength = 10;
  ASSERT_TRUE(kv::popups::OpenKeyboard(r.rig.ctx, e));
  Key('/');
  Keys().KeyPress(u'?');
  Keys().KeyPress(u'\u20AC');  // no 8-bit code in a STRING
  EXPECT_EQ(Kb().text(), u"/?");
}

TEST_F(KeyboardTest, MaximumLength) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  struct Case {
    const char* name;
    bool recordName;
    size_t maxLength;
    size_t expect;
  };
  for (const Case& c : {Case{"record name", true, 0, 60}, Case{"record name, shorter limit", true, 20, 20},
                        Case{"record name, longer limit", true, 200, 60}, Case{"string", false, 10, 10}}) {
    SCOPED_TRACE(c.name);
    kv::popups::TextEntry e;
    e.recordName = c.recordName;
    e.maxLength = c.maxLength;
    if (!c.recordName) e.var = Ref();
    ASSERT_TRUE(kv::popups::OpenKeyboard(r.rig.ctx, e, {}));
    for (int i = 0; i < 70; ++i) Keys().KeyPress(u'k');
    EXPECT_EQ(Kb().text().size(), c.expect);
    Key('a');
    EXPECT_EQ(Kb().text().size(), c.expect);
    Keys().KeyPress(27);
    EXPECT_FALSE(Open());
  }
  // A starting text longer than the limit is cut.
  const std::u16string longName(80, u'n');
  ASSERT_TRUE(OpenName(longName));
  EXPECT_EQ(Kb().text().size(), 60u);
}

// Cursor keys, deleting and clearing, from the screen keys and the PC keyboard.
TEST_F(KeyboardTest, CursorKeys) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  Answer answer;
  ASSERT_TRUE(OpenName(u"abab", &answer));
  EXPECT_EQ(Kb().cursor(), 4u);
  Key(18);  // start
  Key(15);  // delete at the cursor
  EXPECT_EQ(Kb().text(), u"bab");
  Key(17);
  Key('a');
  EXPECT_EQ(Kb().text(), u"baab");
  Key(19);  // end
  Key(14);  // delete before the cursor
  EXPECT_EQ(Kb().text(), u"baa");
  Key(16);
  Key(16);
  Key(14);
  EXPECT_EQ(Kb().text(), u"aa");
  EXPECT_EQ(Kb().cursor(), 0u);
  Key(14);
  EXPECT_EQ(Kb().text(), u"aa") << "nothing before the cursor";
  // The PC keyboard.
  EXPECT_TRUE(Keys().KeyDown(keys::kEnd, 0));
  Keys().KeyPress(u'Z');
  EXPECT_TRUE(Keys().KeyDown(keys::kHome, 0));
  EXPECT_TRUE(Keys().KeyDown(keys::kDelete, 0));
  EXPECT_TRUE(Keys().KeyDown(keys::kRight, 0));
  Keys().KeyPress(8);
  EXPECT_TRUE(Keys().KeyDown(keys::kLeft, 0));
  Keys().KeyPress(u'q');
  EXPECT_FALSE(Keys().KeyDown(keys::kEnter, 0)) << "Enter comes as a character";
  EXPECT_EQ(Kb().text(), u"qZ");
  Key(20);
  EXPECT_EQ(Kb().text(), u"");
  Keys().KeyPress(u'n');
  Keys().KeyPress(13);
  EXPECT_FALSE(Open());
  EXPECT_EQ(answer.calls, 1);
  EXPECT_TRUE(answer.confirmed);
  EXPECT_EQ(answer.text, u"n");
  EXPECT_TRUE(r.rig.plc.jobs().empty()) << "a waiting opener gets the text, nothing is written";
}

// A text field with a STRING variable: the keyboard starts with its text and
// writes the result on confirmation; Escape writes nothing.
TEST_F(KeyboardTest, StringVariableWritten) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start());
  r.rig.plc.SetString(Ref(), "Pump");
  r.ClickCentre(kField);
  ASSERT_TRUE(Open());
  EXPECT_EQ(Kb().text(), u"Pump");
  Key(27);
  EXPECT_TRUE(r.rig.plc.jobs().empty());

  r.Cycle();  // the redraw after closing
  r.ClickCentre(kField);
  ASSERT_TRUE(Open());
  Key(' ');
  Key('b');
  Keys().KeyPress(u'\u00E9');  // an 8-bit character
  Key(13);
  EXPECT_FALSE(Open());
  ASSERT_EQ(r.rig.plc.jobs().size(), 1u);
  ASSERT_EQ(r.rig.plc.jobs()[0].size(), 1u);
  EXPECT_EQ(r.rig.plc.jobs()[0][0].kind, PlcValueTable::Write::String);
  EXPECT_EQ(r.rig.plc.jobs()[0][0].bytes, std::string("Pump b\xE9"));
}

TEST_F(KeyboardTest, ShortDefinitionRefused) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Start(959));
  EXPECT_FALSE(OpenName());
  EXPECT_FALSE(r.AnyOpen());
}
