// The common update protocol: visibility, erase, overlap marks, redraw only
// on change, language change, operability and the shared attributes.
#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kShow{"M", "BOOL", 0, 0};
const Var kValue{"M", "INT", 10};
const Var kLevelVar{"M", "INT", 14};

Json Shown(Json o, const Var& v = kShow) {
  o["attributes"] = Json::array({Condition(152, v, 1, 1)});
  return o;
}

}  // namespace

// A hidden object is erased with its erase image, or with the screen's
// background without one; a picture shows its hidden-state picture.
TEST(ObjectProtocol, HiddenObjectsAreErased) {
  KV_REQUIRE_PFBUILD();
  Json withErase = Shown(Obj(71, {10, 10, 30, 30}, {F("color", kRed)}));
  withErase["attributes"].push_back(Json{{"code", 153}, {"fields", Json::array({F("imageList", Fill(kCyan))})}});
  const Json plain = Shown(Obj(71, {40, 10, 60, 30}, {F("color", kRed)}));
  const Json picture = Shown(Obj(26, {70, 10, 90, 30},
                                 {Store("v", "pictureBlock", Fill(kGreen, 20, 20)), Store("h", "pictureBlock", Fill(kYellow, 20, 20)),
                                  F("size16", "v"), F("size16", "h"), F("offset", "v"), F("offset", "h")}));
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({withErase, plain, picture})), "obj-erase"));
  s.Set(kShow, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kRed);
  EXPECT_EQ(s.Px(45, 15), kRed);
  EXPECT_EQ(s.Px(75, 15), kGreen);
  s.Set(kShow, 0);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kCyan);
  EXPECT_EQ(s.Px(45, 15), kBg);
  EXPECT_EQ(s.Px(75, 15), kYellow);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s.State(i) & (kObjHidden | kObjDrawn | kObjChanged), kObjHidden | kObjChanged) << i;
  }
  // Hidden and erased: the next cycle leaves it alone.
  s.host.Screen().FillRect(15, 15, 16, 16, kWhite);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kWhite);
  EXPECT_FALSE(s.State(0) & kObjChanged);
  // Shown again: drawn anew.
  s.Set(kShow, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kRed);
  EXPECT_EQ(s.Px(75, 15), kGreen);
}

// The picture kinds show their hidden-state picture when hidden.
TEST(ObjectProtocol, PictureKindsShowTheirHiddenPicture) {
  KV_REQUIRE_PFBUILD();
  const Json vis = Store("vis", "pictureBlock", Fill(kGreen, 20, 20));
  const Json hid = Store("hid", "pictureBlock", Fill(kYellow, 20, 20));
  const Json table = Store("t", "rangeTable", Json{{"entries", Json::array({Json{{"low", 0}, {"high", 0}, {"data", F("pictureBlock", Fill(kGreen, 20, 20))}}})}});
  const std::vector<int> r{10, 10, 30, 30};
  const Json objects[] = {
      Obj(33, r, {vis, hid, F("size16", "vis"), F("offset", "vis"), F("offset", "hid"), F("offset", "vis"), F("offset", "vis"),
                  F("size16", "hid"), F("size16", "vis"), F("size16", "vis"), F("var", kValue.json()), F("i32", 0),
                  F("i32", 0), F("rect", r), F("u32", 0)}),
      Obj(37, r, {vis, hid, F("offset", "vis"), F("offset", "vis"), F("offset", "hid"), F("size16", "vis"), F("size16", "vis"),
                  F("size16", "hid"), F("i32", 0), F("i32", 0), F("u32", 0), F("var", kValue.json()), F("u32", 0)}),
      Obj(42, r, {table, hid, F("size16", "t"), F("size16", "hid"), F("offset", "t"), F("offset", "hid"),
                  F("var", kValue.json()), F("u32", 0)}),
  };
  for (const Json& o : objects) {
    SCOPED_TRACE(o["type"].get<int>());
    ScreenRig s;
    ASSERT_TRUE(s.Open(ScreenProject(Json::array({Shown(o)})), "obj-hidden-picture"));
    s.Set(kValue, 0);
    s.Set(kShow, 1);
    s.Update();
    EXPECT_EQ(s.Px(15, 15), kGreen);
    s.Set(kShow, 0);
    s.Update();
    EXPECT_EQ(s.Px(15, 15), kYellow);
    EXPECT_EQ(s.State(0) & (kObjHidden | kObjDrawn), kObjHidden);
  }
}

// A visibility variable that cannot be read hides the object; a condition
// over a type that cannot be compared leaves it as it is.
TEST(ObjectProtocol, UnreadableVisibilityVariableHides) {
  KV_REQUIRE_PFBUILD();
  const Var real{"M", "REAL", 40};
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({Shown(Obj(71, {10, 10, 30, 30}, {F("color", kRed)})),
                                                Shown(Obj(71, {40, 10, 60, 30}, {F("color", kGreen)}), real)})),
                     "obj-unreadable"));
  s.Set(kShow, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kRed);
  EXPECT_EQ(s.Px(45, 15), kGreen) << "not comparable: stays visible";
  s.plc.Forget(kShow.ref());
  s.Update();
  EXPECT_TRUE(s.State(0) & kObjHidden);
  EXPECT_EQ(s.Px(15, 15), kBg);
  EXPECT_FALSE(s.State(1) & kObjHidden);
}

// Hiding an object that overlaps earlier ones marks those it covers; they
// redraw in the next cycle. An object that overlaps later ones marks them
// whenever it changes, so they are drawn again over it.
TEST(ObjectProtocol, OverlapMarksNeighboursForRedraw) {
  KV_REQUIRE_PFBUILD();
  Json top = Shown(Obj(71, {30, 30, 70, 70}, {F("color", kGreen)}));
  top["overlapsBefore"] = true;
  Json list = ColourList("l", kValue, {100, 10, 140, 50}, {kRed, kBlue});
  list["overlapsAfter"] = true;
  const Json over = Obj(71, {110, 20, 120, 30}, {F("color", kYellow)});
  const Json apart = Obj(71, {200, 200, 210, 210}, {F("color", kMagenta)});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({Obj(71, {10, 10, 50, 50}, {F("color", kRed)}), top, list, over, apart})),
                     "obj-overlap"));
  s.Set(kShow, 1);
  s.Set(kValue, 0);
  s.Update();
  EXPECT_EQ(s.Px(35, 35), kGreen);
  EXPECT_EQ(s.Px(115, 25), kYellow);

  s.Set(kShow, 0);
  s.Update();
  EXPECT_EQ(s.Px(35, 35), kBg) << "erased with the background";
  EXPECT_TRUE(s.State(0) & kObjRedraw);
  EXPECT_FALSE(s.State(4) & kObjRedraw);
  s.Update();
  EXPECT_EQ(s.Px(35, 35), kRed) << "the object below is drawn again";
  EXPECT_EQ(s.Px(12, 12), kRed);
  EXPECT_FALSE(s.State(0) & kObjRedraw);

  // The list changes and paints over the small rectangle, which follows it.
  s.Set(kValue, 1);
  s.Update();
  EXPECT_EQ(s.Px(105, 40), kBlue);
  EXPECT_EQ(s.Px(115, 25), kYellow);
  EXPECT_TRUE(s.State(3) & kObjChanged);
  EXPECT_FALSE(s.State(4) & kObjChanged);
}

// An object skipped while it holds the focus has not changed in that cycle,
// so the objects over it are not drawn again for it.
TEST(ObjectProtocol, FocusedObjectDoesNotMarkItsNeighbours) {
  KV_REQUIRE_PFBUILD();
  Json list = ColourList("l", kValue, {100, 10, 140, 50}, {kRed, kBlue});
  list["overlapsAfter"] = true;
  const Json over = Obj(71, {110, 20, 120, 30}, {F("color", kYellow)});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({list, over})), "obj-focus-overlap"));
  s.Set(kValue, 0);
  s.Update();
  s.Set(kValue, 1);
  s.Update();
  ASSERT_TRUE(s.State(0) & kObjChanged);
  ASSERT_TRUE(s.State(1) & kObjChanged) << "a change redraws the object over it";

  s.ctx.focused = ListScreenObjects(s.ctx.Screen()).objects[0].offset;
  s.host.Screen().FillRect(110, 20, 120, 30, kWhite);
  for (int i = 0; i < 2; ++i) {
    s.Update();
    EXPECT_FALSE(s.State(0) & kObjChanged);
    EXPECT_FALSE(s.State(1) & kObjChanged);
    EXPECT_EQ(s.Px(115, 25), kWhite) << "cycle " << i;
  }
}

// Unchanged values leave the screen alone; a change draws again.
TEST(ObjectProtocol, UnchangedValueDoesNotRedraw) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({ColourList("l", kValue, {10, 10, 30, 30}, {kRed, kGreen, kBlue}),
                                                Obj(71, {40, 10, 60, 30}, {F("color", kRed)})})),
                     "obj-unchanged"));
  s.Set(kValue, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kGreen);
  EXPECT_TRUE(s.State(0) & kObjChanged);
  s.host.Screen().FillRect(10, 10, 60, 30, kWhite);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kWhite);
  EXPECT_EQ(s.Px(45, 15), kWhite);
  EXPECT_FALSE(s.State(0) & kObjChanged);
  EXPECT_FALSE(s.State(1) & kObjChanged);
  s.Set(kValue, 2);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kBlue);
  EXPECT_EQ(s.Px(45, 15), kWhite);
  EXPECT_EQ(GetLE32(s.Record(0).data() + 38), 2u) << "the value drawn is remembered";
}

// A language change draws every object anew, static texts in the new language.
TEST(ObjectProtocol, LanguageChangeRedrawsEverything) {
  KV_REQUIRE_PFBUILD();
  const Json text = Obj(72, {10, 10, 30, 30},
                        {F("imageList", Json{{"languages", Json::array({Json{{"lang", 1033}, {"fill", kRed}},
                                                                        Json{{"lang", 1031}, {"fill", kGreen}}})}})});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({text, Obj(71, {40, 10, 60, 30}, {F("color", kBlue)}),
                                                ColourList("l", kValue, {70, 10, 90, 30}, {kYellow, kCyan})})),
                     "obj-language"));
  s.Set(kValue, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kRed);
  s.host.Screen().FillRect(0, 0, 320, 240, kWhite);
  s.ctx.SetLanguage(1031);
  s.Redraw();
  EXPECT_EQ(s.Px(15, 15), kGreen);
  EXPECT_EQ(s.Px(45, 15), kBlue);
  EXPECT_EQ(s.Px(75, 15), kCyan);
  // An unknown language falls back to the first image.
  s.ctx.SetLanguage(1036);
  s.Redraw();
  EXPECT_EQ(s.Px(15, 15), kRed);
}

// An operator below the object's level cannot operate it; a sufficient
// level enables it in the next cycle unless its operability condition fails.
TEST(ObjectProtocol, AccessLevelAndOperability) {
  KV_REQUIRE_PFBUILD();
  Json guarded = Obj(41, {10, 10, 30, 30}, Json::array());
  guarded["input"] = true;
  guarded["level"] = 3;
  Json conditioned = Obj(41, {40, 10, 60, 30}, Json::array());
  conditioned["input"] = true;
  conditioned["attributes"] = Json::array({Condition(154, kLevelVar, 5, 9)});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({guarded, conditioned})), "obj-level"));
  s.ctx.accessLevel = 1;
  s.ctx.focused = ListScreenObjects(s.ctx.Screen()).objects[0].offset;
  s.Set(kLevelVar, 7);
  s.Update();
  EXPECT_TRUE(s.State(0) & kObjDisabled);
  EXPECT_EQ(s.ctx.focused, 0u) << "a disabled object loses the focus";
  EXPECT_FALSE(s.State(1) & kObjDisabled);
  s.ctx.accessLevel = 3;
  s.Set(kLevelVar, 2);
  s.Update();
  EXPECT_FALSE(s.State(0) & kObjDisabled);
  EXPECT_TRUE(s.State(1) & kObjDisabled);
  // A failed read of the condition's variable leaves it enabled.
  s.plc.Forget(kLevelVar.ref());
  s.Update();
  EXPECT_FALSE(s.State(1) & kObjDisabled);
}

// Dynamic colours pick the background of the IP address field by value.
TEST(ObjectProtocol, DynamicColoursFollowTheirVariable) {
  KV_REQUIRE_PFBUILD();
  const Var dword{"M", "DWORD", 20};
  Json ip = Obj(95, {10, 10, 60, 30},
                {F("color", kRed), F("u8", 0), F("u8", 9), F("color", kBlue), F("color", kWhite), F("u16", 0),
                 F("rect", {12, 12, 58, 28}), F("var", dword.json()), F("u32", 0)});
  ip["attributeFlags"] = 0x0004;
  ip["attributes"] = Json::array({Json{{"code", 156},
                                       {"fields", Json::array({F("var", kValue.json()), F("u32", 0), F("u16", 0xFFFF),
                                                               F("u16", 2), F("i32", 0), F("i32", 9), F("color", kWhite),
                                                               F("color", kGreen), F("i32", 10), F("i32", 19),
                                                               F("color", kWhite), F("color", kYellow)})}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({ip})), "obj-dyncolours"));
  s.Set(dword, 0x01020304);
  struct Step {
    int32_t value;
    uint16_t background;
  } const steps[] = {{5, kGreen}, {15, kYellow}, {50, kBlue}, {0, kGreen}};
  for (const Step& st : steps) {
    s.Set(kValue, st.value);
    s.Update();
    EXPECT_EQ(s.Px(30, 20), st.background) << st.value;
    EXPECT_EQ(s.Px(10, 10), kRed);
  }
  bool registered = false;
  for (const TDMGR_VarRef& r : s.plc.Registered(kChannelScreen)) registered = registered || r == kValue.ref();
  EXPECT_TRUE(registered) << "the colour variable is read with the screen";
}

// The indirect variable replaces the object's variable by its index.
TEST(ObjectProtocol, IndirectVariableSwitchesTheObjectsVariable) {
  KV_REQUIRE_PFBUILD();
  const Var index{"M", "BYTE", 30}, first{"M", "INT", 32}, second{"M", "INT", 34};
  Json list = ColourList("l", first, {10, 10, 30, 30}, {kRed, kGreen, kBlue});
  list["attributes"] = Json::array({Json{{"code", 159},
                                         {"fields", Json::array({F("u8", 0), F("var", index.json()), F("u8", 2), F("u8", 0),
                                                                 F("var", first.json()), F("var", second.json())})}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({list})), "obj-indirect"));
  s.Set(index, 0);
  s.Set(first, 1);
  s.Set(second, 2);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kGreen);
  EXPECT_FALSE(s.ctx.reRegister);
  s.Set(index, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kBlue);
  EXPECT_TRUE(s.ctx.reRegister);
  s.ctx.reRegister = false;
  // An index out of range keeps the variable in use.
  s.Set(index, 5);
  s.Set(second, 0);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kRed);
  EXPECT_FALSE(s.ctx.reRegister);
}
