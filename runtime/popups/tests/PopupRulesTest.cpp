// What holds for every keypad and dialog: definitions too short or off the
// screen are refused without reading past them, and while a popup is open
// the screen below stands still and takes no input; closing redraws it whole.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/popups/Popups.h"
#include "runtime/popups/tests/PopupFixture.h"
#include "runtime/tests/TraceCapture.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kInt{"M", "INT", 0}, kDWord{"M", "DWORD", 8};

bool OpenKind(RuntimeContext& ctx, uint16_t id) {
  popups::NumericEntry e;
  e.var = kInt.ref();
  e.type = kInt.ref().type;
  switch (id) {
    case 70: return popups::OpenNumericKeypad(ctx, e);
    case 114: return popups::OpenHexKeypad(ctx, e);
    case 92: return popups::OpenDateTimeDialog(ctx, popups::DateTimeEntry{{0x26, 1, 2, 3, 4, 5, 0, 0}, 20, 0});
    case 94: return popups::OpenIpAddressDialog(ctx, kDWord.ref(), 0x01020304);
    default: return false;
  }
}

bool Opened(const RuntimeContext& ctx, uint16_t id) {
  const PopupKind kind = id == 70 ? kPopupNumericKeypad : id == 114 ? kPopupHexKeypad
                       : id == 92 ? kPopupDateTime : kPopupIpAddress;
  return ctx.popups[kind]->IsOpen();
}

// Each popup opens with its definition cut to the last byte it reads, and
// is refused one byte shorter, with its keys moved off the screen, or when
// another popup is open.
TEST(PopupRules, DefinitionsAreChecked) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    PopupLayout layout;
    size_t need;
  } cases[] = {{NumericLayout(), 400}, {HexLayout(), 490}, {DateTimeLayout(), 318}, {IpLayout(), 347}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.id);
    struct Variant {
      size_t cut;
      int shift;
      bool opens;
      const char* trace;
    } variants[] = {{c.layout.size - c.need, 0, true, nullptr},
                    {c.layout.size - c.need + 1, 0, false, "needs"},
                    {c.layout.size - 6, 0, false, "needs"},
                    {0, 200, false, "outside the screen"}};
    for (const Variant& v : variants) {
      SCOPED_TRACE(testing::Message() << "cut " << v.cut << " shift " << v.shift);
      PopupRig r;
      Json d = PopupProject(Json::array(), {});
      d["sections"] = Json::array({PopupSectionJson(c.layout, v.cut, v.shift)});
      ASSERT_TRUE(r.OpenProject(d, "rules-def"));
      TraceCapture trace;
      EXPECT_EQ(OpenKind(r.ctx, c.layout.id), v.opens);
      EXPECT_EQ(Opened(r.ctx, c.layout.id), v.opens);
      if (v.trace) {
        ASSERT_EQ(trace.lines.size(), 1u);
        EXPECT_NE(trace.lines[0].find("refused"), std::string::npos) << trace.lines[0];
        EXPECT_NE(trace.lines[0].find(v.trace), std::string::npos) << trace.lines[0];
      } else {
        EXPECT_TRUE(trace.lines.empty());
        // One popup at a time.
        for (const Case& other : cases) {
          if (other.layout.id == c.layout.id || other.layout.id == 114) continue;
          EXPECT_FALSE(OpenKind(r.ctx, other.layout.id));
        }
      }
    }
  }
}

// A project without the section: nothing opens, a trace line says why; the
// input object stays usable.
TEST(PopupRules, MissingSection) {
  KV_REQUIRE_PFBUILD();
  PopupRig r;
  ASSERT_TRUE(r.OpenProject(PopupProject(Json::array({Field87(kInt, 0), Ip95(kDWord)}), {}), "rules-missing"));
  TraceCapture trace;
  r.Click(50, 20);
  r.Click(50, 110);
  EXPECT_FALSE(r.AnyOpen());
  ASSERT_EQ(trace.lines.size(), 4u);
  EXPECT_NE(trace.lines[0].find("numeric keypad refused"), std::string::npos) << trace.lines[0];
  EXPECT_NE(trace.lines[2].find("IP address dialog refused"), std::string::npos) << trace.lines[2];
}

// While the keypad is open the field below keeps its old value and ignores
// touches; Escape closes, and the next cycle draws the whole screen anew.
TEST(PopupRules, ScreenStandsStillWhileOpen) {
  KV_REQUIRE_PFBUILD();
  PopupRig r;
  ASSERT_TRUE(r.OpenProject(PopupProject(Json::array({Field87(kInt, 0), Ip95(kDWord)}), {NumericLayout(), IpLayout()}),
                            "rules-still"));
  r.Set(kInt, 5);
  r.Set(kDWord, 0x01020304);
  r.Cycle();
  const Rect field{10, 10, 110, 30};
  const std::vector<uint16_t> five = r.Grab(field);
  r.Click(50, 20);
  ASSERT_TRUE(r.ctx.popups[kPopupNumericKeypad]->IsOpen());
  const std::vector<uint16_t> withKeypad = r.Grab({0, 0, 320, 240});
  r.Set(kInt, 6);
  r.Cycle();
  r.Cycle();
  EXPECT_EQ(r.Grab(field), five) << "the field is not updated";
  // A touch on the IP field goes to the keypad, which ignores it there.
  r.host.mouse().queue().Push({50, 110, kInputPress});
  r.Cycle();
  r.host.mouse().queue().Push({50, 110, kInputRelease});
  r.Cycle();
  EXPECT_FALSE(r.ctx.popups[kPopupIpAddress]->IsOpen());
  EXPECT_EQ(r.Grab({0, 0, 320, 240}), withKeypad);
  // Closing: the screen is drawn whole again, without the keypad.
  r.KeyDown(27);
  EXPECT_FALSE(r.AnyOpen());
  r.Cycle();
  EXPECT_NE(r.Grab(field), five) << "the field shows 6 now";
  const PopupLayout l = NumericLayout();
  EXPECT_EQ(r.Px(l.keys[0].rect.left + 1, l.keys[0].rect.top + 1), kBlack) << "the keypad is gone";
  EXPECT_EQ(r.Px(l.popup.left + 1, l.popup.top + 1), kBlack);
  // The IP field takes touches again.
  r.Click(50, 110);
  EXPECT_TRUE(r.ctx.popups[kPopupIpAddress]->IsOpen());
}

// PLC stop closes the open popup: the keyboard goes back, nothing is written.
TEST(PopupRules, StopClosesThePopup) {
  KV_REQUIRE_PFBUILD();
  PopupRig r;
  ASSERT_TRUE(r.OpenProject(PopupProject(Json::array({Field87(kInt, 0)}), {NumericLayout()}), "rules-stop"));
  r.Click(50, 20);
  ASSERT_TRUE(r.AnyOpen());
  r.Type(u"12");
  StopRuntime(r.ctx);
  EXPECT_FALSE(r.AnyOpen());
  EXPECT_EQ(r.host.keyHandler(), nullptr);
  EXPECT_TRUE(r.plc.jobs().empty());
}

}  // namespace
