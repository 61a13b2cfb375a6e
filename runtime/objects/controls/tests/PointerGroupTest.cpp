// Pointers moved through their group, image buttons choosing by value, and
// records that are too short or point nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/objects/ScreenObjects.h"
#include "runtime/objects/controls/Controls.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint16_t kGrey = 0x8410;

const Var kAngle{"M", "INT", 30};

// A needle 40 pixels long and 4 wide along +x, turning about (150, 110) from
// 0 degrees at the minimum to 90 at the maximum.
Json Pointer(int id = 2) {
  Json p = test::Obj(
      118, {100, 60, 200, 160},
      Json::array({F("color", kRed), F("i16", 150), F("i16", 110), F("i32", 100), F("i32", 0), F("i16", 90),
                   F("i16", 0), F("var", kAngle.json()), F("u32", 0), F("u8", 4), F("u8", 0), F("i16", 0), F("i16", -2),
                   F("i16", 40), F("i16", -2), F("i16", 40), F("i16", 2), F("i16", 0), F("i16", 2)}));
  p["id"] = id;
  return p;
}

// A dial face under the needle: a button whose image is grey.
Json Dial(const std::string& name) {
  return test::Obj(76, {100, 60, 200, 160},
                   Json::array({Json{{"store", {{"name", name}, {"image", {{"fill", "#808080"}}}}}}, F("u16", 0),
                                F("u16", 0), F("size32", name), F("offset", name), F("offset", name)}));
}

Json Group(Json members) {
  return test::Obj(119, {100, 60, 200, 160}, Json::array({F("u16", 0), F("members", std::move(members))}));
}

}  // namespace

// The needle's angle follows the value from min to max; the group redraws
// the dial under it, so the old needle disappears.
TEST(Pointer, AngleAtMinimumMiddleAndMaximum) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({Group(Json::array({Dial("dial"), Pointer()}))}), kRawDevice, kBlack),
                     "pointer"));
  struct Case {
    int32_t value;
    int x, y;  // a pixel well inside the needle
  } cases[] = {{0, 180, 110}, {-50, 180, 110}, {50, 171, 131}, {100, 150, 140}, {300, 150, 140}, {0, 180, 110}};
  const std::pair<int, int> probes[] = {{180, 110}, {171, 131}, {150, 140}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    s.Set(kAngle, c.value);
    s.Update();
    for (const auto& [x, y] : probes) EXPECT_EQ(s.Px(x, y), x == c.x && y == c.y ? kRed : kGrey) << x << "," << y;
    EXPECT_EQ(s.Px(120, 80), kGrey);
    // The slanted needle's edges blend with the dial.
    if (c.value == 50) {
      int blended = 0;
      for (int y = 110; y < 145; ++y)
        for (int x = 150; x < 185; ++x) blended += s.Px(x, y) != kRed && s.Px(x, y) != kGrey;
      EXPECT_GT(blended, 20);
    }
  }
  EXPECT_FALSE(s.Update()) << "nothing changed";
}

// Alone on a screen a pointer is drawn once and keeps that angle.
TEST(Pointer, OutsideAGroupKeepsItsFirstAngle) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({Pointer()}), kRawDevice, kBlack), "pointer-alone"));
  s.Set(kAngle, 0);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(180, 110), kRed);
  s.Set(kAngle, 100);
  EXPECT_FALSE(s.Update());
  EXPECT_EQ(s.Px(150, 140), 0);
  // Drawn again after a language change: the same angle, not the new value.
  s.Redraw();
  EXPECT_EQ(s.Px(180, 110), kRed);
  EXPECT_EQ(s.Px(150, 140), 0);
}

// Members are drawn when the group is; a group whose members run past it is
// skipped and the objects after it still draw.
TEST(Group, MembersAndOverflow) {
  KV_REQUIRE_PFBUILD();
  Json overflow = test::Obj(119, {0, 0, 50, 50}, Json::array({F("u16", 0), F("u16", 28), F("u16", 500)}));
  // A member whose own size runs past the member area.
  Json badMember = test::Obj(119, {0, 0, 50, 50},
                             Json::array({F("u16", 0), F("u16", 28), F("u16", 24),
                                          F("hex", "3C00 4C00 0000 0000 0000 0000 0000 3200 3200 0000 0000 0000")}));
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({overflow, badMember, Group(Json::array({Dial("dial2"), Pointer()}))}),
                                   kRawDevice, kBlack),
                     "group-overflow"));
  s.Set(kAngle, 0);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(120, 80), kGrey);
  EXPECT_EQ(s.Px(180, 110), kRed);
  for (int y = 0; y < 50; y += 7)
    for (int x = 0; x < 50; x += 7) ASSERT_EQ(s.Px(x, y), 0) << x << "," << y;
}

namespace {

// A value-range list with two entries selecting red (0-9) and green (10-19)
// images of 20 x 10 pixels.
Json RangeList() {
  auto entry = [](int lo, int hi, const char* colour) {
    return Json::array({F("i32", lo), F("i32", hi), F("u16", 22),
                        F("imageListOf", {{"size", {20, 10}}, {"images", {{"fill", colour}}}})});
  };
  Json fields = Json::array();
  for (const Json& e : {entry(0, 9, "#ff0000"), entry(10, 19, "#00ff00")})
    for (const Json& f : e) fields.push_back(f);
  return fields;
}

}  // namespace

// Mode 2: the first variable picks the image through a value-range list;
// no matching range shows the first entry; a list whose entry runs past its
// end draws nothing.
TEST(ImageButton, ValueRangeChoice) {
  KV_REQUIRE_PFBUILD();
  const Var v{"M", "INT", 50};
  auto button = [&](const char* name, int y, const Json& list) {
    return test::Obj(101, {10, y, 40, y + 20},
                     Json::array({Json{{"store", {{"name", name}, {"fields", list}}}}, F("var", v.json()),
                                  F("var", nullptr), F("rect", {15, y + 5, 35, y + 15}), F("u8", 1), F("u8", 2),
                                  F("u32", 0), F("offset", name), F("size32", name), F("zeros", 16)}));
  };
  Json d = kv::test::MinimalProject(0x07000000);
  Json broken = Json::array({F("i32", 0), F("i32", 100), F("u16", 400), F("zeros", 12)});
  Json good = button("list", 10, RangeList()), bad = button("broken", 40, broken);
  d["screens"][0]["objects"] = Json::array({good, bad});
  ScreenRig s;
  ASSERT_TRUE(s.Open(d, "image-button"));
  for (const auto& [value, colour] : {std::pair{5, kRed}, std::pair{15, kGreen}, std::pair{77, kRed}}) {
    SCOPED_TRACE(value);
    s.Set(v, value);
    ASSERT_TRUE(s.Update());
    EXPECT_EQ(s.Px(20, 20), colour);
    EXPECT_EQ(s.Px(20, 50), 0) << "a list without a proper end shows nothing";
  }
}

// Records shorter than their type's fields, or full of noise, are skipped
// without reading outside them.
TEST(Controls, BadRecordsAreSkipped) {
  KV_REQUIRE_PFBUILD();
  const int types[] = {30, 31, 32, 33, 34, 35,  36,  37,  41,  76,  77,  78,
                       79, 80, 84, 87, 95, 100, 101, 104, 105, 106, 118, 119};
  Json shortOnes = Json::array();
  for (int t : types) shortOnes.push_back(test::Obj(t, {0, 0, 20, 20}, Json::array({F("zeros", 4)})));
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(shortOnes, kRawDevice, kBlack), "short-records"));
  EXPECT_FALSE(s.Update()) << "nothing drawn";

  // Noise with a readable main variable, so the types go past their reads.
  const Var value{"M", "INT", 60};
  uint8_t refBytes[TDMGR_VarRef::kSize];
  value.ref().ToBytes(refBytes);
  std::mt19937 rng(42);
  for (int round = 0; round < 8; ++round) {
    Json noisy = Json::array();
    for (int t : types) {
      std::vector<uint8_t> bytes(120);
      for (uint8_t& b : bytes) b = uint8_t(rng());
      const size_t main = controls::MainVariableOffset(uint16_t(t));
      if (main >= kObjectHeaderSize && round % 2 == 0)
        std::copy(refBytes, refBytes + sizeof refBytes, bytes.begin() + long(main - kObjectHeaderSize));
      std::string hex;
      for (uint8_t b : bytes) {
        char h[3];
        std::snprintf(h, sizeof h, "%02X", unsigned(b));
        hex += h;
      }
      noisy.push_back(test::Obj(t, {0, 0, 20, 20}, Json::array({F("hex", hex)})));
    }
    ScreenRig n;
    ASSERT_TRUE(n.Open(ScreenProject(noisy, kRawDevice, kBlack), "noisy-records"));
    for (int32_t v : {0, 77, -5, 100000}) {
      n.Set(value, v);
      n.Update();
    }
  }
}

// Opening the screen registers the members' variables, those of their
// attributes included; a member hidden by its condition is erased.
TEST(Group, MemberVariablesAndVisibility) {
  KV_REQUIRE_PFBUILD();
  const Var show{"M", "BOOL", 40, 3};
  Json dial = Dial("dial3");
  dial["attributes"] = Json::array(
      {Json{{"code", 152}, {"fields", Json::array({F("u8", 0), F("var", show.json()), F("i32", 1), F("i32", 1)})}}});
  ScreenRig s;
  ASSERT_TRUE(
      s.Open(ScreenProject(Json::array({Group(Json::array({dial, Pointer()}))}), kRawDevice, kBlack), "group-vars"));
  const std::vector<TDMGR_VarRef>& regs = s.plc.Registered(kChannelScreen);
  for (const Var& v : {kAngle, show}) {
    bool found = false;
    for (const TDMGR_VarRef& r : regs) found = found || r == v.ref();
    EXPECT_TRUE(found) << v.type << " " << v.byte;
  }
  s.Set(kAngle, 0);
  s.Set(show, 1);
  s.Update();
  s.Update();
  EXPECT_EQ(s.Px(120, 80), kGrey);
  s.Set(show, 0);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(120, 80), 0) << "erased to the screen's background";
}

// Groups nested far deeper than any screen needs are drawn to a sane depth
// and never exhaust the stack.
TEST(Group, DeepNestingIsBounded) {
  KV_REQUIRE_PFBUILD();
  Json inner = Dial("deep");
  inner["rect"] = {100, 60, 200, 160};
  for (int level = 0; level < 200; ++level) inner = Group(Json::array({inner}));
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({inner}), kRawDevice, kBlack), "group-deep"));
  s.Update();
  s.Update();
  EXPECT_EQ(s.Px(120, 80), 0) << "the dial lies below the depth that is drawn";
}
