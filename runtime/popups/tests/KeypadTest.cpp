// The numeric and hexadecimal keypads opened from input fields: what the
// keys type, what the display shows and what Enter writes.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/HostWindow.h"
#include "runtime/popups/Popups.h"
#include "runtime/popups/tests/PopupFixture.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kInt{"M", "INT", 0}, kDInt{"M", "DINT", 4}, kDWord{"M", "DWORD", 8}, kReal{"M", "REAL", 12},
    kWord{"M", "WORD", 16};

int32_t Bits(float f) {
  int32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float Float(int32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// A screen with one field of `v` (87 at the top left) and the keypads; the
// field clicked so that its keypad is open.
struct Keypad : PopupRig {
  bool Start(const Var& v, int decimals, int32_t value, const std::string& name, uint16_t format = 0x0012,
             bool withHex = true, int type = 87) {
    std::vector<PopupLayout> popups{NumericLayout()};
    if (withHex) popups.push_back(HexLayout());
    if (!OpenProject(PopupProject(Json::array({Field87(v, decimals, format, type)}), popups), name)) return false;
    Set(v, value);
    Update();
    Click(50, 20);
    return AnyOpen();
  }
  void Keys(std::u16string_view typed) { Type(typed); }
  void ExpectDisplay(const std::string& text) { ExpectText(*this, NumericLayout().display, 0x12, text, kPad); }
};

// Typing 1, 2, "." with two decimals and Enter writes 1200; the keypad closes.
TEST(NumericKeypad, DecimalPointScalesByMissingDecimals) {
  KV_REQUIRE_PFBUILD();
  Keypad k;
  ASSERT_TRUE(k.Start(kInt, 2, 0, "kp-1200"));
  const PopupLayout l = NumericLayout();
  for (int code : {1, 2, 46}) k.ClickKey(l, code);
  k.ExpectDisplay("12.");
  k.ClickKey(l, 13);
  EXPECT_FALSE(k.AnyOpen());
  ASSERT_EQ(k.plc.jobs().size(), 1u);
  EXPECT_EQ(k.plc.jobs()[0].at(0).ref, kInt.ref());
  EXPECT_EQ(k.plc.jobs()[0].at(0).value, 1200);
}

// What the display shows and what Enter writes after a run of keys, typed on
// the PC keyboard (the screen keys give the same codes, tested above).
struct EntryCase {
  const char* name;
  Var var;
  int decimals;
  int32_t start;
  std::u16string typed;
  std::string shown;
  int32_t written;
};

TEST(NumericKeypad, EntryTable) {
  KV_REQUIRE_PFBUILD();
  const EntryCase cases[] = {
      {"shows the value first", kInt, 2, 1234, u"", "12.34", 1234},
      {"first digit replaces", kInt, 2, 1234, u"7", "7", 700},
      {"fraction", kInt, 2, 0, u"12.5", "12.5", 1250},
      {"comma starts the fraction", kInt, 2, 0, u"3,25", "3.25", 325},
      {"decimals full", kInt, 2, 0, u"1.234", "1.23", 123},
      {"no point without decimals", kInt, 0, 0, u"1.2", "12", 12},
      {"negative", kInt, 2, 0, u"12.5-", "-12.5", -1250},
      {"negative start", kInt, 2, -5, u"", "-0.05", -5},
      {"delete fraction digit", kInt, 2, 0, u"12.5\b", "12.", 1200},
      {"delete point", kInt, 2, 0, u"12.\b", "12", 1200},
      {"delete digit", kInt, 0, 0, u"123\b", "12", 12},
      {"space clears", kInt, 1, 0, u"-45 7", "7", 70},
      {"signed max", kDInt, 0, 0, u"2147483647", "2147483647", 2147483647},
      {"signed overflow ignored", kDInt, 0, 0, u"21474836479", "2147483647", 2147483647},
      {"positive 2147483648 ignored", kDInt, 0, 0, u"2147483648", "214748364", 214748364},
      {"signed min", kDInt, 0, 0, u"-2147483648", "-2147483648", INT32_MIN},
      {"min cannot turn positive", kDInt, 0, 0, u"-2147483648-", "-2147483648", INT32_MIN},
      {"scaled range", kDInt, 2, 0, u"214748365", "21474836", 2147483600},
      {"unsigned has no sign", kDWord, 0, 0, u"5-", "5", 5},
      {"unsigned max", kDWord, 0, 0, u"4294967295", "4294967295", -1},
      {"4294967295 cannot be extended", kDWord, 0, 0, u"42949672950", "4294967295", -1},
      {"WORD is unsigned", kWord, 1, 0, u"-12.3", "12.3", 123},
      // The variable's own range: the PLC would cut a larger value off.
      {"INT max", kInt, 0, 0, u"32767", "32767", 32767},
      {"INT overflow ignored", kInt, 0, 0, u"70000", "7000", 7000},
      {"INT min", kInt, 0, 0, u"-32768", "-32768", -32768},
      {"INT min cannot turn positive", kInt, 0, 0, u"-32768-", "-32768", -32768},
      {"INT scaled range", kInt, 1, 0, u"3277", "327", 3270},
      {"WORD max", kWord, 0, 0, u"65536", "6553", 6553},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Keypad k;
    ASSERT_TRUE(k.Start(c.var, c.decimals, c.start, "kp-table"));
    k.Keys(c.typed);
    k.ExpectDisplay(c.shown);
    k.Char(u'\r');
    EXPECT_FALSE(k.AnyOpen());
    ASSERT_TRUE(k.LastWrite().has_value());
    EXPECT_EQ(*k.LastWrite(), c.written);
  }
}

// Without the first-key flag a shown 4294967295 takes no further digit.
TEST(NumericKeypad, UnsignedMaximumTakesNoDigit) {
  KV_REQUIRE_PFBUILD();
  Keypad k;
  ASSERT_TRUE(k.OpenProject(PopupProject(Json::array(), {NumericLayout()}), "kp-umax"));
  popups::NumericEntry e;
  e.var = kDWord.ref();
  e.type = kDWord.ref().type;
  e.value = -1;
  e.firstKeyReplaces = false;
  ASSERT_TRUE(popups::OpenNumericKeypad(k.ctx, e));
  k.Type(u"0");
  k.ExpectDisplay("4294967295");
  k.Type(u"\b1");
  k.ExpectDisplay("4294967291");
}

// A REAL keeps integer part, fraction and sign.
TEST(NumericKeypad, RealEntry) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    int decimals;
    float start;
    std::u16string typed;
    std::string shown;
    float written;
  } cases[] = {
      {2, 0.0f, u"-12.25", "-12.25", -12.25f},  {2, 3.5f, u"", "3.50", 3.5f},      {1, 0.0f, u"7.", "7.", 7.0f},
      {0, 0.0f, u"7.5", "75", 75.0f},           {3, -0.125f, u"", "-0.125", -0.125f}, {2, 0.0f, u"1.5-", "-1.5", -1.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shown));
    Keypad k;
    ASSERT_TRUE(k.Start(kReal, c.decimals, Bits(c.start), "kp-real"));
    k.Keys(c.typed);
    k.ExpectDisplay(c.shown);
    k.KeyDown(keys::kEnter);
    ASSERT_TRUE(k.LastWrite().has_value());
    EXPECT_FLOAT_EQ(Float(*k.LastWrite()), c.written);
  }
}

// Escape and Ctrl+C close without writing; an opener that waits gets the
// value instead of the variable.
TEST(NumericKeypad, CloseWithoutWritingAndContinuation) {
  KV_REQUIRE_PFBUILD();
  for (auto close : {+[](PopupRig& r) { r.KeyDown(keys::kEscape); }, +[](PopupRig& r) { r.KeyDown('C', kCtrlKey); },
                     +[](PopupRig& r) { r.Char(u'\x1b'); }, +[](PopupRig& r) { r.ClickKey(NumericLayout(), 27); }}) {
    Keypad k;
    ASSERT_TRUE(k.Start(kInt, 0, 3, "kp-esc"));
    k.Type(u"42");
    close(k);
    EXPECT_FALSE(k.AnyOpen());
    EXPECT_TRUE(k.plc.jobs().empty());
    EXPECT_EQ(k.host.keyHandler(), nullptr);
  }
  Keypad k;
  ASSERT_TRUE(k.OpenProject(PopupProject(Json::array(), {NumericLayout()}), "kp-then"));
  static popups::PopupResult got;
  got = {};
  popups::NumericEntry e;
  e.var = kInt.ref();
  e.type = kInt.ref().type;
  e.decimals = 1;
  ASSERT_TRUE(popups::OpenNumericKeypad(
      k.ctx, e, {+[](RuntimeContext&, const popups::PopupResult& r, uintptr_t) { got = r; }, 0}));
  k.Type(u"4.2\r");
  EXPECT_TRUE(got.confirmed);
  EXPECT_EQ(got.value, 42);
  EXPECT_TRUE(k.plc.jobs().empty());
}

// Events count only strictly inside the popup below the display: a move out
// of it lets go of the pressed key, and the release then types nothing; a
// move off a key inside lets go of it too.
TEST(NumericKeypad, EventsOutsideTheKeyAreaLetGo) {
  KV_REQUIRE_PFBUILD();
  Keypad k;
  ASSERT_TRUE(k.Start(kInt, 0, 0, "kp-events"));
  const PopupLayout l = NumericLayout();
  int x, y;
  Centre(l.keys[0].rect, &x, &y);  // 7
  k.Press(x, y);
  EXPECT_EQ(k.Px(x, y), kKeyDown);
  k.Move(x, l.display.top + 2);  // over the display
  EXPECT_EQ(k.Px(x, y), kKeyUp);
  k.Release(x, y);
  k.Press(x, y);
  k.Move(l.keys[1].rect.left + 3, y);  // onto the next key
  EXPECT_EQ(k.Px(x, y), kKeyUp);
  k.Release(x, y);
  k.Press(x, y);
  k.Release(l.popup.right, y);  // on the popup's edge
  k.ExpectDisplay("0");
  k.Press(x, y);
  k.Release(x, y);
  k.ExpectDisplay("7");
}

// The first drawing: the keypad picture, the keys released, the value; a
// press draws the key pressed and clicks.
TEST(NumericKeypad, PixelsOfFirstDrawingAndPressedKey) {
  KV_REQUIRE_PFBUILD();
  Keypad k;
  ASSERT_TRUE(k.Start(kInt, 1, 123, "kp-pixels"));
  const PopupLayout l = NumericLayout();
  EXPECT_EQ(k.Px(l.popup.left + 2, l.popup.bottom - 3), kPad);
  EXPECT_EQ(k.Px(l.popup.right - 1, l.popup.top), kPad);
  EXPECT_EQ(k.Px(l.popup.right, l.popup.top), kBlack) << "nothing drawn beyond the popup";
  for (const FixtureKey& key : l.keys) {
    EXPECT_EQ(k.Px(key.rect.left, key.rect.top), kKeyUp);
    EXPECT_EQ(k.Px(key.rect.right - 1, key.rect.bottom - 1), kKeyUp);
  }
  k.ExpectDisplay("12.3");
  k.host.ClearSounds();
  int x, y;
  Centre(l.keys[5].rect, &x, &y);
  k.Press(x, y);
  EXPECT_EQ(k.Px(l.keys[5].rect.left, l.keys[5].rect.top), kKeyDown);
  EXPECT_EQ(k.Px(l.keys[4].rect.left, l.keys[4].rect.top), kKeyUp);
  EXPECT_EQ(k.host.sounds(), std::vector<int>{1});
  k.Release(x, y);
  EXPECT_EQ(k.Px(l.keys[5].rect.left, l.keys[5].rect.top), kKeyUp);
  k.ExpectDisplay("5");
}

// A picture-family field opens the keypad for its variable and decimals.
TEST(NumericKeypad, PictureFamilyField) {
  KV_REQUIRE_PFBUILD();
  PopupRig r;
  ASSERT_TRUE(r.OpenProject(PopupProject(Json::array({Field31(kInt, 1)}), {NumericLayout()}), "kp-31"));
  r.Set(kInt, 15);
  r.Click(50, 50);
  ASSERT_TRUE(r.AnyOpen());
  ExpectText(r, NumericLayout().display, 0x12, "1.5", kPad);
  r.Type(u"9.9\r");
  EXPECT_EQ(r.LastWrite(), 99);
}

// --- hexadecimal keypad ------------------------------------------------------

constexpr uint16_t kHexFormat = 0x2012;  // representation 2: hexadecimal

struct HexPad : Keypad {
  void ExpectHex(const std::string& text) { ExpectText(*this, HexLayout().text, 0x12, text, kWhite); }
};

// Hex digits (either case) append, a ninth digit is ignored, Backspace and
// Space remove, Enter writes the 32 bits.
TEST(HexKeypad, TypingAndOverflow) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    std::u16string typed;
    std::string shown;
    int32_t written;
  } cases[] = {
      {u"", "BEEF", 0xBEEF},           {u"1a", "1A", 0x1A},
      {u"FFFFFFFF", "FFFFFFFF", -1},   {u"ffffffff1", "FFFFFFFF", -1},
      {u"12345678\b", "1234567", 0x1234567}, {u"AB CD", "CD", 0xCD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    HexPad k;
    ASSERT_TRUE(k.Start(kDWord, 0, 0xBEEF, "hex-type", kHexFormat, true, 78));
    ASSERT_TRUE(k.ctx.popups[kPopupHexKeypad]->IsOpen());
    k.Type(c.typed);
    k.ExpectHex(c.shown);
    k.KeyDown(keys::kEnter);
    EXPECT_FALSE(k.AnyOpen());
    EXPECT_EQ(k.LastWrite(), c.written);
  }
}

// The screen keys: A-F, 14, 15; a move off a pressed key keeps it pressed.
TEST(HexKeypad, ScreenKeysAndPixels) {
  KV_REQUIRE_PFBUILD();
  HexPad k;
  ASSERT_TRUE(k.Start(kDWord, 0, 0x2A, "hex-keys", kHexFormat, true, 78));
  const PopupLayout l = HexLayout();
  EXPECT_EQ(k.Px(l.popup.left + 3, l.popup.bottom - 4), kHexBack);
  EXPECT_EQ(k.Px(l.display.left + 3, l.display.top + 3), kWhite);
  EXPECT_EQ(k.Px(l.keys[0].rect.left, l.keys[0].rect.top), kKeyUp);
  k.ExpectHex("2A");
  for (int code : {70, 0, 69, 14, 66}) k.ClickKey(l, code);
  k.ExpectHex("F0B");
  int x, y;
  Centre(l.keys[10].rect, &x, &y);  // A
  k.Press(x, y);
  k.Move(l.keys[11].rect.left + 2, y);
  EXPECT_EQ(k.Px(l.keys[10].rect.left, l.keys[10].rect.top), kKeyDown) << "a move keeps the key pressed";
  k.Release(x, y);
  k.ExpectHex("F0BA");
  k.ClickKey(l, 15);
  k.ExpectHex("0");
  k.ClickKey(l, 27);
  EXPECT_FALSE(k.AnyOpen());
  EXPECT_TRUE(k.plc.jobs().empty());
}

// Without section 114 a hexadecimal field is edited on the numeric keypad.
TEST(HexKeypad, ProjectWithoutHexKeypadUsesTheNumericOne) {
  KV_REQUIRE_PFBUILD();
  Keypad k;
  ASSERT_TRUE(k.Start(kDWord, 0, 0x10, "hex-none", kHexFormat, false, 78));
  EXPECT_TRUE(k.ctx.popups[kPopupNumericKeypad]->IsOpen());
  EXPECT_FALSE(k.ctx.popups[kPopupHexKeypad]->IsOpen());
  k.ExpectDisplay("16");
  k.Type(u"255\r");
  EXPECT_EQ(k.LastWrite(), 255);
}

}  // namespace
