// Two-state, option and bit-pattern objects, buttons and text buttons.
#include <gtest/gtest.h>

#include "runtime/ScreenRecord.h"
#include "runtime/objects/controls/Controls.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

// The value read back wherever a "#808080" fill was drawn, as the static parts below are.
constexpr uint16_t kGrey = 0x8410;

// A block stored under a name; pictures carry their own size.
Json Store(const std::string& name, const char* kind, const char* colour, int w, int h) {
  // The kind key ("image" or "pictureBlock") picks the block type; fields elsewhere refer to the
  // block by name through size16, size32 and offset.
  return Json{{"store", {{"name", name}, {"size", {w, h}}, {kind, {{"fill", colour}, {"width", w}, {"height", h}}}}}};
}

// Each variable sits at its own byte offset (0, 2, 4, 6), so setting one in a case below leaves
// the others' objects unchanged.
const Var kTwoState{"M", "INT", 0}, kOption{"M", "INT", 2}, kBits{"M", "WORD", 4}, kBitsText{"M", "WORD", 6};

// Objects at x = 0, 40, 80, 120 (each 30 x 20); their state parts fill the
// left 10 x 10 pixels.
Json ChoiceScreen() {
  // State A (red) shows when the value equals the i32 7; any other value shows B (green). The grey
  // image list is the static part probed at (20, 15).
  Json two = Json::array({Store("2a", "image", "#ff0000", 10, 10), Store("2b", "image", "#00ff00", 10, 10),
                          F("rect", {0, 0, 10, 10}), F("size16", "2a"), F("size16", "2b"), F("offset", "2a"),
                          F("offset", "2b"), F("var", kTwoState.json()), F("i32", 7), F("i32", 0), F("u32", 0),
                          F("imageList", {{"fill", "#808080"}})});
  // Group 3, compare value 1 and the state rect at x 40..50 are the fields RecordFieldsForInput
  // reads back; "obg" is the 30 x 20 grey background probed at (60, 15).
  Json option =
      Json::array({Store("oa", "pictureBlock", "#ff0000", 10, 10), Store("ob", "pictureBlock", "#00ff00", 10, 10),
                   Store("obg", "pictureBlock", "#808080", 30, 20), F("size16", "obg"), F("offset", "obg"), F("u32", 0),
                   F("offset", "oa"), F("offset", "ob"), F("u16", 0), F("size16", "oa"), F("size16", "ob"), F("u16", 3),
                   F("var", kOption.json()), F("i32", 1), F("i32", 0), F("rect", {40, 0, 50, 10}), F("u32", 0)});
  // Pattern 5 under mask 0x000F: 0x1235 & 0xF = 5 gives red, and 0x1234 & 0xF = 4 gives green. The
  // pictures cover the whole 30 x 20 object.
  Json bits =
      Json::array({Store("ba", "pictureBlock", "#ff0000", 30, 20), Store("bb", "pictureBlock", "#00ff00", 30, 20),
                   F("offset", "ba"), F("offset", "bb"), F("u32", 0), F("size16", "ba"), F("size16", "bb"), F("u16", 0),
                   F("i32", 0x0005), F("i32", 0), F("u32", 0x000F), F("var", kBits.json()), F("u32", 0)});
  // Pattern 0x0100 under mask 0x0F00: 0x71FF & 0x0F00 = 0x0100 matches (red), while 0x7200 gives
  // 0x0200 (green).
  Json text = Json::array({F("u16", 52), F("u16", 64), F("i32", 0x0100), F("i32", 0), F("u32", 0x0F00),
                           F("var", kBitsText.json()), F("u32", 0), F("imageList", {{"fill", "#ff0000"}}),
                           F("imageList", {{"fill", "#00ff00"}})});
  // The order here is the object index that CallOf uses in RecordFieldsForInput: 0 two-state, 1
  // option, 2 bit pattern, 3 text.
  return Json::array({test::Obj(79, {0, 0, 30, 20}, two), test::Obj(34, {40, 0, 70, 20}, option),
                      test::Obj(37, {80, 0, 110, 20}, bits), test::Obj(84, {120, 0, 150, 20}, text)});
}

}  // namespace

// Value = constant (or value AND mask = pattern) shows state A, otherwise B.
TEST(Toggles, TwoStateAndBitPatternChoice) {
  KV_REQUIRE_PFBUILD();
  // Both bitmap encodings must give the same pixels.
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed bitmaps" : "raw bitmaps");
    ScreenRig s;
    ASSERT_TRUE(s.Open(ScreenProject(ChoiceScreen(), compressed ? kCompressedDevice : kRawDevice, kBlack),
                       compressed ? "choice-packed" : "choice"));
    struct Case {
      const char* name;
      Var var;
      int32_t value;
      int x;
      uint16_t want;
    } cases[] = {
        {"two-state equal", kTwoState, 7, 0, kRed},
        {"two-state other", kTwoState, 8, 0, kGreen},
        {"option on", kOption, 1, 40, kRed},
        {"option off", kOption, 0, 40, kGreen},
        {"bits match", kBits, 0x1235, 80, kRed},
        {"bits other", kBits, 0x1234, 80, kGreen},
        {"bit text match", kBitsText, 0x71FF, 120, kRed},
        {"bit text other", kBitsText, 0x7200, 120, kGreen},
    };
    // With every variable at 0, the first update draws all four objects.
    for (const Var& v : {kTwoState, kOption, kBits, kBitsText}) s.Set(v, 0);
    ASSERT_TRUE(s.Update());
    // The static parts: the two-state image's list and the option's background.
    EXPECT_EQ(s.Px(20, 15), kGrey);
    EXPECT_EQ(s.Px(60, 15), kGrey);
    // The cases run in order, and each flips only its own object's state, so every update has
    // something to redraw.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      s.Set(c.var, c.value);
      ASSERT_TRUE(s.Update());
      // (x + 5, 5) is the middle of the object's 10 x 10 state part.
      EXPECT_EQ(s.Px(c.x + 5, 5), c.want);
    }
    // Whole-object pictures of the bit-pattern types.
    EXPECT_EQ(s.Px(105, 15), kGreen);
    EXPECT_EQ(s.Px(145, 15), kGreen);
  }
}

namespace {

// The 6 x 6 blue label image at {14, 104, 20, 110} is what the button test probes at (15, 105).
Json Button() {
  // Image size at 26, released and pressed images at 30 and 34, a label at 38.
  return Json::array({Store("released", "image", "#808080", 30, 20), Store("pressed", "image", "#ff0000", 30, 20),
                      F("u16", 38), F("u16", 0), F("size32", "released"), F("offset", "released"),
                      F("offset", "pressed"), F("rect", {14, 104, 20, 110}),
                      F("imageListOf", {{"size", {6, 6}}, {"images", {{"fill", "#0000ff"}}}})});
}

// The list is written into the caller's objs rather than a local. The record is the object's span
// within the live screen, so drawing through the call reads and writes the screen's own bytes.
ObjectCall CallOf(ScreenRig& s, size_t index, ScreenObjects& objs) {
  objs = ListScreenObjects(s.ctx.Screen());
  const ObjectView& o = objs.objects.at(index);
  return ObjectCall{s.ctx, s.ctx.Screen().subspan(o.offset, o.bytes.size()), o, 0, false};
}

}  // namespace

// A button draws its released image and labels once; the pressed state is
// drawn on request (the operator's press).
TEST(Toggles, ButtonReleasedAndPressed) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(
      s.Open(ScreenProject(Json::array({test::Obj(76, {10, 100, 40, 120}, Button())}), kRawDevice, kBlack), "button"));
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(12, 102), kGrey);
  EXPECT_EQ(s.Px(15, 105), kBlue);
  // The second update finds no change, so the released image is drawn only once.
  EXPECT_FALSE(s.Update()) << "drawn once";
  ScreenObjects objs;
  ObjectCall call = CallOf(s, 0, objs);
  // The pressed state is drawn directly, without an update, and the labels are drawn again over
  // it.
  ASSERT_TRUE(controls::DrawButtonState(call, true));
  EXPECT_EQ(s.Px(12, 102), kRed);
  EXPECT_EQ(s.Px(15, 105), kBlue) << "labels stay on top";
  ASSERT_TRUE(controls::DrawButtonState(call, false));
  EXPECT_EQ(s.Px(12, 102), kGrey);
}

// Input reads the values a toggle writes from the record.
TEST(Toggles, RecordFieldsForInput) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(ChoiceScreen(), kRawDevice, kBlack), "choice-fields"));
  ScreenObjects objs;
  controls::TwoStateInfo two;
  // Type 79 reads the two-state layout, giving the compare value 7 and the variable reference.
  ASSERT_TRUE(controls::ReadTwoState(79, CallOf(s, 0, objs).record, &two));
  EXPECT_EQ(two.first, 7);
  EXPECT_EQ(two.var, kTwoState.ref());
  // Type 34 uses the option layout, which also carries the group and the state rect.
  ASSERT_TRUE(controls::ReadTwoState(34, CallOf(s, 1, objs).record, &two));
  EXPECT_EQ(two.group, 3);
  EXPECT_EQ(two.first, 1);
  EXPECT_EQ(two.stateRect, (Rect{40, 0, 50, 10}));
  controls::BitPatternInfo bits;
  ASSERT_TRUE(controls::ReadBitPattern(37, CallOf(s, 2, objs).record, &bits));
  EXPECT_EQ(bits.mask, 0x000Fu);
  EXPECT_EQ(bits.pattern, 5);
  // The truncated span must make the read fail rather than run past the record.
  EXPECT_FALSE(controls::ReadBitPattern(37, CallOf(s, 2, objs).record.first(40), &bits)) << "short record";
  EXPECT_EQ(controls::MainVariableOffset(84), 38u);
  // Type 72 gives 0; BadRecordsAreSkipped relies on this and only writes a reference when the
  // offset reaches past the object header.
  EXPECT_EQ(controls::MainVariableOffset(72), 0u) << "not a control";
}

// A switch shows the on bit of its buzzer setting.
TEST(Toggles, SwitchFollowsItsSetting) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  Json f = Json::array({F("u16", 30), F("u16", 42), F("u8", 2), F("u8", 0), F("u8", 0), F("u8", 0),
                        F("imageList", {{"fill", "#ff0000"}}), F("imageList", {{"fill", "#00ff00"}})});
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({test::Obj(105, {0, 0, 20, 20}, f)}), kRawDevice, kBlack), "switch"));
  // The settings are built as a 4-byte head (count 2) and then two 12-byte entries: id 1 at byte 4
  // with 0x80 in the next byte, and id 2 at byte 16. The switch selects id 2 (its u8 2), so entry
  // 1's on bit does not affect it.
  uint8_t settings[4 + 2 * 12] = {2, 0, 0, 0, 1, 0x80};
  settings[16] = 2;
  s.ctx.buzzer = settings;
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(10, 10), kGreen) << "setting 2 is off";
  EXPECT_EQ(controls::SwitchSettingId(105, ListScreenObjects(s.ctx.Screen()).objects.at(0).bytes), 2);
  // Nothing changed in the settings, so nothing is redrawn.
  EXPECT_FALSE(s.Update());
  // Setting the on bit of entry 2 flips the switch to image A.
  settings[17] = 0x80;
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(10, 10), kRed);
}

// The picture family shows its hidden-state picture when its visibility
// condition hides it, and its released picture again when shown.
TEST(Toggles, PictureButtonHiddenState) {
  KV_REQUIRE_PFBUILD();
  // BOOL at byte 8, bit 0.
  const Var show{"M", "BOOL", 8, 0};
  Json button = test::Obj(
      32, {0, 0, 30, 20},
      Json::array({Store("pup", "pictureBlock", "#808080", 30, 20), Store("pdown", "pictureBlock", "#ff0000", 30, 20),
                   Store("phid", "pictureBlock", "#0000ff", 30, 20), F("offset", "pup"), F("offset", "pdown"),
                   F("u32", 0), F("offset", "phid"), F("size16", "pup"), F("size16", "pdown"), F("u16", 0),
                   F("size16", "phid")}));
  // Attribute 152 with this variable and 1, 1 keeps the object visible while show is 1, as the
  // steps below check.
  button["attributes"] = Json::array(
      {Json{{"code", 152}, {"fields", Json::array({F("u8", 0), F("var", show.json()), F("i32", 1), F("i32", 1)})}}});
  ScreenRig s;
  ASSERT_TRUE(s.Open(ScreenProject(Json::array({button}), kRawDevice, kBlack), "pic-button"));
  s.Set(show, 1);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(15, 10), kGrey);
  s.Set(show, 0);
  ASSERT_TRUE(s.Update());
  // Hidden, the object shows its "phid" picture (blue) instead of being erased.
  EXPECT_EQ(s.Px(15, 10), kBlue);
  s.Set(show, 1);
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(15, 10), kGrey);
  ScreenObjects objs;
  ObjectCall call = CallOf(s, 0, objs);
  // After being shown again, the pressed picture can still be drawn on request.
  ASSERT_TRUE(controls::DrawButtonState(call, true));
  EXPECT_EQ(s.Px(15, 10), kRed);
}

// The switch picture: its static image once, then image A while the
// setting's on bit is set, else image B.
TEST(Toggles, SwitchPicture) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  Json f = Json::array({Store("swa", "image", "#ff0000", 10, 10), Store("swb", "image", "#00ff00", 10, 10),
                        F("rect", {5, 5, 15, 15}), F("u8", 4), F("u8", 0), F("size16", "swa"), F("size16", "swb"),
                        F("offset", "swa"), F("offset", "swb"), F("zeros", 4), F("imageList", {{"fill", "#808080"}})});
  ASSERT_TRUE(
      s.Open(ScreenProject(Json::array({test::Obj(104, {0, 0, 20, 20}, f)}), kRawDevice, kBlack), "switch-picture"));
  // One entry, id 4, matching the switch's u8 4; its on bit 0x80 is set, so image A shows, and the
  // static grey image shows at (1, 1).
  uint8_t settings[4 + 12] = {1, 0, 0, 0, 4, 0x80};
  s.ctx.buzzer = settings;
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(10, 10), kRed);
  EXPECT_EQ(s.Px(1, 1), kGrey);
  // Clearing the on bit gives image B; the next update then finds nothing to redraw.
  settings[5] = 0;
  ASSERT_TRUE(s.Update());
  EXPECT_EQ(s.Px(10, 10), kGreen);
  EXPECT_FALSE(s.Update());
}
