// The date and time dialog and the IP address dialog: the cursor, what the
// keys change and what Enter hands on.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "runtime/HostWindow.h"
#include "runtime/popups/Popups.h"
#include "runtime/popups/tests/PopupFixture.h"

using namespace kv;
using namespace kv::test;

namespace {

// Keys in a small script: digits, '<' and '>' (the screen's left and right
// keys), 'H' and 'E' (Home and End of the PC keyboard), 'D' (delete), '.'.
void Script(PopupRig& r, std::string_view keys) {
  for (char c : keys) switch (c) {
      case '<': r.ClickKey(r.layout, 16); break;
      case '>': r.ClickKey(r.layout, 17); break;
      case 'H': r.KeyDown(keys::kHome); break;
      case 'E': r.KeyDown(keys::kEnd); break;
      case 'D': r.ClickKey(r.layout, 15); break;
      case 'L': r.KeyDown(keys::kLeft); break;
      case 'R': r.KeyDown(keys::kRight); break;
      default: r.Char(char16_t(c)); break;
    }
}

// The columns where the screen differs from `text` drawn plainly.
std::set<int> CursorColumns(PopupRig& r, const Rect& rect, uint16_t flags, const std::string& text) {
  const std::vector<uint16_t> shown = r.Grab(rect);
  r.host.Screen().FillRect(rect.left, rect.top, rect.right, rect.bottom, kWhite);
  r.graphic.DrawTextAnsi(rect, 1, flags, 0x0000, 0xFFFF, text);
  const std::vector<uint16_t> plain = r.Grab(rect);
  r.Put(rect, shown);
  std::set<int> columns;
  for (size_t i = 0; i < shown.size(); ++i)
    if (shown[i] != plain[i]) columns.insert(rect.left + int(i % size_t(rect.Width())));
  return columns;
}

int TextLeft(PopupRig& r, const Rect& rect, const std::string& text) {
  return rect.left + (rect.Width() - r.graphic.TextWidth(1, TextRef::Ansi(text))) / 2;
}

const uint8_t kStamp[8] = {0x26, 0x12, 0x11, 0x08, 0x30, 0x05, 0, 0};

struct ClockRig : PopupRig {
  bool Start(int dateCode, int timeCode, const std::string& name) {
    layout = DateTimeLayout();
    if (!OpenProject(PopupProject(Json::array({Clock77(dateCode, timeCode)}), {layout}), name)) return false;
    plc.SetPlcClock(kStamp);
    Click(50, 80);
    return ctx.popups[kPopupDateTime]->IsOpen();
  }
  std::array<uint8_t, 6> Clock() {
    uint8_t s[8];
    plc.GetPlcClock(s);
    return {s[0], s[1], s[2], s[3], s[4], s[5]};
  }
};

// The clock's dialog: digits overwrite and move on, the cursor skips
// separators and wraps at both ends; Enter sets the PLC clock.
TEST(DateTimeDialog, CursorAndDigits) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    int dateCode, timeCode;
    std::string script;
    std::array<uint8_t, 6> clock;
  } cases[] = {
      {"nothing typed", 21, 0, "", {0x26, 0x12, 0x11, 0x08, 0x30, 0x05}},
      {"digits skip the dot", 21, 0, "2401", {0x26, 0x01, 0x24, 0x08, 0x30, 0x05}},
      {"skip the space and colon", 21, 0, ">>>>>>>>1234", {0x26, 0x12, 0x11, 0x12, 0x34, 0x05}},
      {"left wraps to the last digit", 3, 1, "<7", {0x26, 0x12, 0x11, 0x08, 0x37, 0x05}},
      {"typing the last digit wraps to the first", 3, 1, "<725", {0x25, 0x12, 0x11, 0x08, 0x37, 0x05}},
      {"right wraps to the first", 3, 1, "<>9", {0x96, 0x12, 0x11, 0x08, 0x30, 0x05}},
      {"end and home", 13, 0, "E1H0", {0x06, 0x12, 0x11, 0x08, 0x30, 0x01}},
      // Right, right (over the dash), left: the year's units digit again.
      {"PC arrows", 13, 0, "RRL4", {0x24, 0x12, 0x11, 0x08, 0x30, 0x05}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockRig r;
    ASSERT_TRUE(r.Start(c.dateCode, c.timeCode, "dt-cursor"));
    Script(r, c.script);
    r.ClickKey(r.layout, 13);
    EXPECT_FALSE(r.AnyOpen());
    EXPECT_EQ(r.Clock(), c.clock);
  }
}

// The first drawing: the dialog picture, the keys, the time stamp centred
// with the cursor on its first digit; the cursor moves with the keys.
TEST(DateTimeDialog, Pixels) {
  KV_REQUIRE_PFBUILD();
  ClockRig r;
  ASSERT_TRUE(r.Start(21, 0, "dt-pixels"));
  const PopupLayout& l = r.layout;
  EXPECT_EQ(r.Px(l.popup.left + 1, l.popup.bottom - 2), kPad);
  EXPECT_EQ(r.Px(l.keys[0].rect.left, l.keys[0].rect.top), kKeyUp);
  EXPECT_EQ(r.Px(l.display.left, l.display.top), kWhite);
  const std::string text = "11.12.2026 08:30:05";
  const int x0 = TextLeft(r, l.display, text);
  const int w1 = r.graphic.TextWidth(1, TextRef::Ansi("1"));
  std::set<int> cols = CursorColumns(r, l.display, 0x11, text);
  ASSERT_FALSE(cols.empty());
  EXPECT_GE(*cols.begin(), x0);
  EXPECT_LT(*cols.rbegin(), x0 + w1) << "the cursor is on the first digit";
  int x, y;
  Centre(l.keys[2].rect, &x, &y);  // '2'
  r.Press(x, y);
  EXPECT_EQ(r.Px(l.keys[2].rect.left, l.keys[2].rect.top), kKeyDown);
  r.Release(x, y);
  r.Char(u'3');
  // Now 23.12.2026: the cursor stands on the month's tens digit.
  const std::string now = "23.12.2026 08:30:05";
  const int xm = TextLeft(r, l.display, now) + r.graphic.TextWidth(1, TextRef::Ansi("23."));
  cols = CursorColumns(r, l.display, 0x11, now);
  ASSERT_FALSE(cols.empty());
  EXPECT_GE(*cols.begin(), xm);
  EXPECT_LT(*cols.rbegin(), xm + r.graphic.TextWidth(1, TextRef::Ansi("1")));
}

// A date that does not exist is not taken; Escape leaves the clock alone.
TEST(DateTimeDialog, InvalidDateAndEscape) {
  KV_REQUIRE_PFBUILD();
  ClockRig r;
  ASSERT_TRUE(r.Start(21, 0, "dt-invalid"));
  Script(r, "3102");  // 31 February
  r.ClickKey(r.layout, 13);
  EXPECT_TRUE(r.AnyOpen());
  r.KeyDown('C', kCtrlKey);
  EXPECT_FALSE(r.AnyOpen());
  EXPECT_EQ(r.Clock(), (std::array<uint8_t, 6>{0x26, 0x12, 0x11, 0x08, 0x30, 0x05}));
}

// A numeric field of a DATE or TOD variable edits its value in the dialog
// and writes it back as DATE or TOD.
TEST(DateTimeDialog, DateAndTimeOfDayFields) {
  KV_REQUIRE_PFBUILD();
  const Var date{"M", "DATE", 20}, tod{"M", "TOD", 24};
  struct Case {
    Var var;
    int32_t start;
    std::string shown, typed;
    int32_t written;
  } cases[] = {
      {date, 789, "1992-02-29", "20240301", 12478},
      {date, 0, "1990-01-01", "", 0},
      {tod, 3723004, "01:02:03", "235959", 86399004},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    PopupRig r;
    r.layout = DateTimeLayout();
    ASSERT_TRUE(r.OpenProject(PopupProject(Json::array({Field87(c.var, 0, 0x0012, 78)}), {NumericLayout(), r.layout}),
                              "dt-field"));
    r.Set(c.var, c.start);
    r.Click(50, 20);
    ASSERT_TRUE(r.ctx.popups[kPopupDateTime]->IsOpen());
    EXPECT_FALSE(CursorColumns(r, r.layout.display, 0x11, c.shown).empty());
    EXPECT_LT(*CursorColumns(r, r.layout.display, 0x11, c.shown).rbegin(),
              TextLeft(r, r.layout.display, c.shown) + r.graphic.TextWidth(1, TextRef::Ansi(c.shown.substr(0, 1))));
    Script(r, c.typed);
    r.KeyDown(keys::kEnter);
    EXPECT_FALSE(r.AnyOpen());
    EXPECT_EQ(r.LastWrite(), c.written);
  }
}

// --- IP address dialog --------------------------------------------------------

struct IpRig : PopupRig {
  bool Start(uint32_t value, const std::string& name) {
    layout = IpLayout();
    if (!OpenProject(PopupProject(Json::array({Ip95(kVar)}), {layout}), name)) return false;
    Set(kVar, int32_t(value));
    Click(50, 110);
    return ctx.popups[kPopupIpAddress]->IsOpen();
  }
  const Var kVar{"M", "DWORD", 40};
};

TEST(IpAddressDialog, EditingAndPacking) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    uint32_t start;
    std::string script;
    uint32_t written;
  } cases[] = {
      {"packed highest first", 0x0A000001, "", 0x0A000001},
      {"delete the digit under the cursor", 0xC0A8000B, "D", 0x5CA8000B},
      {"the last digit becomes 0", 0xC0A8000B, "DDD", 0x00A8000B},
      {"a 0 there moves to the next number", 0xC0A8000B, "DDDDD", 0x0044000B},
      {"right past the end goes to the next number", 0xC0A8000B, ">>>>D", 0xC044000B},
      {"left from the start goes to the previous end", 0xC0A8000B, ".<D", 0x13A8000B},
      {"insert, above 255 ignored", 0xC0A8000B, "...52", 0xC0A800D3},
      {"a 0 is replaced", 0xC0A8000B, "..7", 0xC0A8070B},
      {"a full number goes on", 0xC0A8000B, "DDD10050", 0x6444000B},
      {"PC arrows across the numbers", 0xC0A8000B, "RRRRRRRRRRL9", 0xC0A8090B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IpRig r;
    ASSERT_TRUE(r.Start(c.start, "ip-edit"));
    Script(r, c.script);
    r.ClickKey(r.layout, 13);
    EXPECT_FALSE(r.AnyOpen());
    EXPECT_EQ(r.LastWrite(), int32_t(c.written));
  }
}

// The frame, the keys and the dotted text with the cursor before its first
// digit; Escape writes nothing.
TEST(IpAddressDialog, PixelsAndEscape) {
  KV_REQUIRE_PFBUILD();
  IpRig r;
  ASSERT_TRUE(r.Start(0xC0A8000B, "ip-pixels"));
  const PopupLayout& l = r.layout;
  EXPECT_EQ(r.Px(l.popup.left + 3, l.popup.bottom - 4), kHexBack);
  EXPECT_EQ(r.Px(l.display.left + 3, l.display.top + 3), kWhite);
  EXPECT_EQ(r.Px(l.keys[14].rect.left, l.keys[14].rect.top), kKeyUp);
  const std::string text = "192.168.0.11";
  std::set<int> cols = CursorColumns(r, l.text, 0x11, text);
  EXPECT_EQ(cols, std::set<int>{TextLeft(r, l.text, text)});
  r.ClickKey(l, 17);
  cols = CursorColumns(r, l.text, 0x11, text);
  EXPECT_EQ(cols, std::set<int>{TextLeft(r, l.text, text) + r.graphic.TextWidth(1, TextRef::Ansi("1"))});
  r.Type(u"5");
  r.KeyDown(keys::kEscape);
  EXPECT_FALSE(r.AnyOpen());
  EXPECT_TRUE(r.plc.jobs().empty());
}

}  // namespace
