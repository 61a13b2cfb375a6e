// Bar graphs and sliders drawn from projects made by kv-pfbuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/objects/controls/Controls.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint16_t kBack = 0x001F, kBar = 0xF800, kZone2 = 0x07E0, kZone3 = 0xFFE0;
const Var kLevel{"M", "INT", 10};

Json Bar(uint16_t flags, std::initializer_list<int> barRect, int32_t lower, int32_t upper, uint32_t range,
         uint16_t b1 = 0, uint16_t b2 = 0) {
  return Json::array({Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u16", 0}}, Json{{"u16", flags}},
                      Json{{"rect", Json(std::vector<int>(barRect))}}, Json{{"color", kBack}}, Json{{"color", kZone2}},
                      Json{{"var", kLevel.json()}}, Json{{"i32", upper}}, Json{{"i32", lower}}, Json{{"u32", range}},
                      Json{{"u32", 0}}, Json{{"color", 0}}, Json{{"color", kBar}}, Json{{"color", kZone3}},
                      Json{{"u16", b1}}, Json{{"u16", b2}}});
}

}  // namespace

// The bar covers the pixels from its origin to the clamped value, in the
// bar's direction; the rest of the bar rectangle shows the background.
TEST(BarGraph, ClampsTheValueAndGrowsInItsDirection) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    uint16_t flags;
    int32_t lower, upper, value;
    int from, to;  // bar pixels [from, to) counted from the start edge
  } cases[] = {
      {"horizontal middle", 0x10, 0, 100, 50, 0, 50},
      {"horizontal above upper", 0x10, 0, 100, 150, 0, 100},
      {"horizontal below lower", 0x10, 0, 100, -20, 0, 0},
      {"vertical from the bottom", 0x11, 0, 100, 25, 0, 25},
      {"vertical above upper", 0x11, 0, 100, 1000, 0, 100},
      {"origin at the upper limit", 0x20, 0, 100, 30, 30, 100},
      {"origin at zero, positive", 0x00, -50, 50, 20, 50, 70},
      {"origin at zero, negative", 0x00, -50, 50, -30, 20, 50},
      {"origin at zero, clamped low", 0x01, -50, 50, -80, 0, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool vertical = c.flags & 1;
    ScreenRig s;
    Json bar = vertical ? test::Obj(35, {10, 10, 20, 110},
                                    Bar(c.flags, {10, 10, 20, 110}, c.lower, c.upper, uint32_t(c.upper - c.lower)))
                        : test::Obj(35, {10, 10, 110, 20},
                                    Bar(c.flags, {10, 10, 110, 20}, c.lower, c.upper, uint32_t(c.upper - c.lower)));
    ASSERT_TRUE(s.Open(ScreenProject(Json::array({bar}), kRawDevice, kBlack), "bar"));
    s.Set(kLevel, c.value);
    ASSERT_TRUE(s.Update());
    for (int k = 0; k < 100; ++k) {
      const uint16_t want = k >= c.from && k < c.to ? kBar : kBack;
      const int x = vertical ? 15 : 10 + k, y = vertical ? 109 - k : 15;
      ASSERT_EQ(s.Px(x, y), want) << "pixel " << k;
    }
    EXPECT_EQ(s.Px(vertical ? 21 : 111, vertical ? 50 : 15), 0) << "nothing outside the rectangle";
  }
}

// Drawn again over its own earlier image: as the value goes up, down and
// across zero, every pixel of the bar rectangle is bar or background as the
// new value alone says (the background is not filled under the bar first).
TEST(BarGraph, RedrawnOverItselfAsTheValueMoves) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(
      ScreenProject(Json::array({test::Obj(35, {10, 10, 110, 20}, Bar(0x00, {10, 10, 110, 20}, -50, 50, 100)),
                                 test::Obj(35, {10, 30, 110, 40}, Bar(0x18, {10, 30, 110, 40}, 0, 100, 100, 30, 60))}),
                    kRawDevice, kBlack),
      "bar-moves"));
  struct Step {
    int32_t value;
    int from, to;  // first bar: pixels [from, to) from the left edge
  } steps[] = {{40, 50, 90}, {-30, 20, 50}, {0, 50, 50}, {50, 50, 100}, {-50, 0, 50}, {10, 50, 60}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.value);
    s.Set(kLevel, st.value);
    ASSERT_TRUE(s.Update());
    for (int k = 0; k < 100; ++k) {
      ASSERT_EQ(s.Px(10 + k, 15), k >= st.from && k < st.to ? kBar : kBack) << "first bar, pixel " << k;
      // The zoned bar counts from 0 to 100 over its 100 pixels.
      const int pos = std::clamp(int(st.value), 0, 100);
      const uint16_t zone = k < 30 ? kBar : k < 60 ? kZone2 : kZone3;
      ASSERT_EQ(s.Px(10 + k, 35), k < pos ? zone : kBack) << "zoned bar, pixel " << k;
    }
  }
}

// Colour zones split the bar at their boundaries; a range of 0 leaves only
// the background.
TEST(BarGraph, ZonesAndEmptyRange) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(
      ScreenProject(Json::array({test::Obj(35, {10, 10, 110, 20}, Bar(0x18, {10, 10, 110, 20}, 0, 100, 100, 30, 60)),
                                 test::Obj(35, {10, 30, 110, 40}, Bar(0x10, {10, 30, 110, 40}, 0, 100, 0))}),
                    kRawDevice, kBlack),
      "bar-zones"));
  s.Set(kLevel, 80);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(10, 15), kBar);
  EXPECT_EQ(s.Px(39, 15), kBar);
  EXPECT_EQ(s.Px(40, 15), kZone2);
  EXPECT_EQ(s.Px(69, 15), kZone2);
  EXPECT_EQ(s.Px(70, 15), kZone3);
  EXPECT_EQ(s.Px(89, 15), kZone3);
  EXPECT_EQ(s.Px(90, 15), kBack);
  for (int x = 10; x < 110; x += 9) EXPECT_EQ(s.Px(x, 35), kBack) << x;
}

namespace {

// A horizontal or vertical slider: background image at `back`, knob image of
// the position-0 rectangle `knob`, images filled with one colour.
Json Slider(bool vertical, std::initializer_list<int> knob, std::initializer_list<int> back, int32_t maximum,
            int32_t minimum, uint16_t travel, uint16_t knobOffset, const Var& v) {
  const std::vector<int> k(knob), b(back);
  return Json::array(
      {Json{{"u8", vertical ? 1 : 0}}, Json{{"u8", 0}}, Json{{"rect", b}}, Json{{"rect", k}}, Json{{"rect", b}},
       Json{{"i32", maximum}}, Json{{"i32", minimum}}, Json{{"at16", "back"}}, Json{{"at16", "knob"}},
       Json{{"var", v.json()}}, Json{{"u16", travel}}, Json{{"u16", knobOffset}}, Json{{"u32", 0}},
       Json{{"label", "back"}},
       Json{{"imageListOf", {{"size", {b[2] - b[0], b[3] - b[1]}}, {"images", {{"fill", "#808080"}}}}}},
       Json{{"label", "knob"}},
       Json{{"imageListOf", {{"size", {k[2] - k[0], k[3] - k[1]}}, {"images", {{"fill", "#ff0000"}}}}}}});
}

}  // namespace

// (value - min) x travel / (max - min) pixels from the position-0 knob,
// clamped to 0 and the travel; signed for INT.
TEST(Slider, KnobPositionFollowsTheValue) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 20};
  struct Case {
    int32_t value;
    int shift;
  } cases[] = {{50, 25}, {-5, 0}, {200, 50}, {0, 0}, {100, 50}, {37, 18}};
  ScreenRig s;
  ASSERT_TRUE(s.Open(
      ScreenProject(Json::array({test::Obj(36, {10, 50, 110, 60},
                                           Slider(false, {10, 50, 20, 60}, {10, 50, 110, 60}, 100, 0, 50, 0, v))}),
                    kRawDevice, kBlack),
      "slider"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    s.Set(v, c.value);
    ASSERT_TRUE(s.Update());
    const uint16_t red = 0xF800, grey = 0x8410;
    EXPECT_EQ(s.Px(10 + c.shift, 55), red);
    EXPECT_EQ(s.Px(19 + c.shift, 55), red);
    EXPECT_EQ(s.Px(20 + c.shift, 55), grey);
    if (c.shift > 0) {
      EXPECT_EQ(s.Px(9 + c.shift, 55), grey);
    }
  }
}

// A vertical knob moves up; the knob offset shifts it back; at the top of the
// background it steps down one pixel.
TEST(Slider, VerticalKnobRectangle) {
  controls::SliderInfo info;
  info.vertical = true;
  info.knob0 = {0, 90, 10, 100};
  info.background = {0, 20, 10, 100};
  info.minimum = 0;
  info.maximum = 70;
  info.travel = 70;
  EXPECT_EQ(controls::SliderKnobRect(info, kDmgrInt, 10), (Rect{0, 80, 10, 90}));
  EXPECT_EQ(controls::SliderKnobRect(info, kDmgrInt, 70), (Rect{0, 21, 10, 31}));
  info.knobOffset = 5;
  EXPECT_EQ(controls::SliderKnobRect(info, kDmgrInt, 10), (Rect{0, 85, 10, 95}));
  // Unsigned and float comparison by the data type.
  info.knobOffset = 0;
  EXPECT_EQ(controls::SliderKnobRect(info, kDmgrWord, -1), (Rect{0, 21, 10, 31}));
  float f = 35.0f;
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  const float lo = 0.0f, hi = 70.0f;
  std::memcpy(&info.minimum, &lo, 4);
  std::memcpy(&info.maximum, &hi, 4);
  EXPECT_EQ(controls::SliderKnobRect(info, kDmgrReal, bits), (Rect{0, 55, 10, 65}));
  const float inf = INFINITY;
  std::memcpy(&bits, &inf, 4);
  EXPECT_EQ(controls::SliderKnobRect(info, kDmgrReal, bits), info.knob0);
}

// Hidden by its condition, a bar graph shows its hidden-state picture;
// shown again, the bar is drawn anew.
TEST(BarGraph, HiddenStatePicture) {
  KV_REQUIRE_PFBUILD();
  const Var show{"M", "BOOL", 30, 2};
  Json fields = Bar(0x10, {10, 10, 110, 20}, 0, 100, 100);
  fields[2] = Json{{"offset", "barhidden"}};
  fields[3] = Json{{"size16", "barhidden"}};
  fields.insert(
      fields.begin(),
      Json{
          {"store", {{"name", "barhidden"}, {"pictureBlock", {{"fill", "#808080"}, {"width", 100}, {"height", 10}}}}}});
  Json bar = test::Obj(35, {10, 10, 110, 20}, fields);
  bar["attributes"] = Json::array({Json{
      {"code", 152},
      {"fields", Json::array({Json{{"u8", 0}}, Json{{"var", show.json()}}, Json{{"i32", 1}}, Json{{"i32", 1}}})}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({bar}), kRawDevice, kBlack), "bar-hidden"));
  s.Set(kLevel, 50);
  s.Set(show, 1);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(20, 15), kBar);
  EXPECT_EQ(s.Px(100, 15), kBack);
  s.Set(show, 0);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(20, 15), 0x8410);
  EXPECT_EQ(s.Px(100, 15), 0x8410);
  s.Set(show, 1);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(20, 15), kBar);
}
