// Event dispatch and the reactions of the input object types.
#include <gtest/gtest.h>

#include <bit>

#include "platform/ByteOrder.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/objects/controls/Controls.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

// A single flag bit used by the toggles; kInt below is the data block variable most action lists
// write.
const Var kBit{"M", "BOOL", 0, 3};
const Var kInt{"DB", "INT", 0};

// A one-action list; each time it runs it shows up as one PLC job holding one value.
Json Writes(const Var& var, int value) {
  return Json::array({Json{{"action", "write"}, {"var", var.json()}, {"value", value}}});
}

// The buzzer settings turn mute (id 0) off and the click (id 1) on, so presses make a click sound;
// id 2 starts off for the switch test.
Json Screen(Json objects) {
  Json d = MinimalProject();
  d["buzzer"] =
      Json::array({Json{{"id", 0}, {"on", false}}, Json{{"id", 1}, {"on", true}}, Json{{"id", 2}, {"on", false}}});
  d["screens"][0]["objects"] = std::move(objects);
  return d;
}

// Values of one job in write order; at() throws if the job index is past the end.
std::vector<int32_t> JobValues(const ScreenRig& rig, size_t job) {
  std::vector<int32_t> v;
  for (const auto& w : rig.plc.jobs().at(job)) v.push_back(w.value);
  return v;
}

}  // namespace

// While the PLC is busy writing, no event is taken from the queue and no activity time is
// recorded.
TEST(InputDispatch, OneEventPerCycleAndNoneWhileWriting) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(
      rig.Open(Screen(Json::array({TouchArea(1, {0, 0, 100, 100}, Writes(kInt, 1), Writes(kInt, 2))})), "dispatch"));
  rig.host.mouse().queue().Push({10, 10, kInputPress});
  rig.host.mouse().queue().Push({10, 10, kInputRelease});
  rig.plc.SetWriteBusy(true);
  rig.ctx.now = 500;
  ProcessInputEvent(rig.ctx);
  EXPECT_EQ(rig.host.mouse().queue().Waiting(), 2);
  EXPECT_EQ(rig.ctx.lastActivity, 0u);
  rig.plc.SetWriteBusy(false);
  // A 28-byte login record of zeros; after the next event its bytes 12..15 hold the activity time,
  // little-endian.
  std::vector<uint8_t> login(28, 0);
  rig.ctx.login = login;
  // The first call takes only the press, whose action list writes 1 as the one job.
  ProcessInputEvent(rig.ctx);
  EXPECT_EQ(rig.host.mouse().queue().Waiting(), 1);
  EXPECT_EQ(rig.plc.jobs().size(), 1u);
  // Any event is operator activity, also in the login section's record.
  EXPECT_EQ(rig.ctx.lastActivity, 500u);
  EXPECT_EQ(GetLE32(login.data() + 12), 500u);
  rig.ctx.now = 600;
  // The release is the second event and runs the release actions, the second job, stamping 600.
  ProcessInputEvent(rig.ctx);
  EXPECT_EQ(rig.host.mouse().queue().Waiting(), 0);
  EXPECT_EQ(rig.plc.jobs().size(), 2u);
  EXPECT_EQ(rig.ctx.lastActivity, 600u);
}

// With no objects the event is still taken from the queue but does not count as operator activity.
TEST(InputDispatch, ScreenWithoutObjectsDropsTheEvent) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(MinimalProject(), "empty"));
  rig.host.mouse().queue().Push({10, 10, kInputPress});
  rig.ctx.now = 70;
  ProcessInputEvent(rig.ctx);
  EXPECT_EQ(rig.host.mouse().queue().Waiting(), 0);
  EXPECT_EQ(rig.ctx.lastActivity, 0u);
}

// Press and release actions of every button kind; "inside" decides the release.
TEST(ObjectInput, ButtonsRunPressAndReleaseActions) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    Json object;
    // Each event is x, y and input kind, replayed in order through the rig.
    std::vector<std::array<int, 3>> events;  // x, y, kind
    // One inner vector per expected PLC job, holding that job's written values.
    std::vector<std::vector<int32_t>> jobs;
  } cases[] = {
      {"76 click",
       Button76(1, {10, 10, 60, 40}, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {20, 20, kInputRelease}},
       {{1}, {2}}},
      {"76 released outside",
       Button76(1, {10, 10, 60, 40}, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {100, 100, kInputMove}, {100, 100, kInputRelease}},
       {{1}}},
      {"41 released outside",
       TouchArea(1, {10, 10, 60, 40}, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {100, 100, kInputRelease}},
       {{1}}},
      {"41 left: focus lost",
       TouchArea(1, {10, 10, 60, 40}, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {100, 100, kInputMove}, {20, 20, kInputRelease}},
       {{1}}},
      {"106 released inside",
       TextButton(1, {10, 10, 60, 40}, false, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {20, 20, kInputRelease}},
       {{1}, {2}}},
      {"106 left without always",
       TextButton(1, {10, 10, 60, 40}, false, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {100, 100, kInputMove}, {100, 100, kInputRelease}},
       {{1}}},
      {"106 left with always",
       TextButton(1, {10, 10, 60, 40}, true, Writes(kInt, 1), Writes(kInt, 2)),
       {{20, 20, kInputPress}, {100, 100, kInputMove}, {100, 100, kInputRelease}},
       {{1}, {2}}},
      {"press actions only",
       Button76(1, {10, 10, 60, 40}, Writes(kInt, 1), nullptr),
       {{20, 20, kInputPress}, {20, 20, kInputRelease}},
       {{1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(Screen(Json::array({c.object})), "buttons"));
    for (const auto& e : c.events) rig.Event(e[0], e[1], uint8_t(e[2]));
    // ASSERT ends the case before JobValues could index a job that was never written.
    ASSERT_EQ(rig.plc.jobs().size(), c.jobs.size());
    for (size_t i = 0; i < c.jobs.size(); ++i) EXPECT_EQ(JobValues(rig, i), c.jobs[i]);
    // Every case ends without focus, including those where the press moved out or was released
    // outside.
    EXPECT_EQ(rig.ctx.focused, 0u);
  }
}

// Type 100 runs its release actions wherever it is released.
TEST(ObjectInput, Type100ReleasesAlways) {
  KV_REQUIRE_PFBUILD();
  // A type 76 record with its type changed to 100, so the fields are the button's.
  Json b = Button76(1, {10, 10, 60, 40}, Writes(kInt, 1), Writes(kInt, 2));
  b["type"] = 100;
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(Json::array({b})), "b100"));
  rig.Event(20, 20, kInputPress);
  // Released at 200, 200, outside the rectangle, and the release actions still run as the second
  // job with value 2.
  rig.Event(200, 200, kInputRelease);
  ASSERT_EQ(rig.plc.jobs().size(), 2u);
  EXPECT_EQ(JobValues(rig, 1), std::vector<int32_t>{2});
}

// A button keeps the focus while pressed, clicks once, looks pressed until
// released and then as before.
TEST(ObjectInput, PressedButtonHoldsTheFocusAndClicks) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(Json::array({TextButton(1, {10, 10, 60, 40}, false, nullptr, nullptr)})), "focus"));
  rig.Update();
  // The pixel at the rectangle's corner lies on the frame, so it tells the pressed look from the
  // released one.
  const uint16_t released = rig.Px(10, 10);
  rig.Event(20, 20, kInputPress);
  EXPECT_EQ(rig.ctx.focused, rig.View(0).offset);
  // The press makes one click sound, of kind 1.
  EXPECT_EQ(rig.host.sounds(), std::vector<int>{1});
  EXPECT_NE(rig.Px(10, 10), released);  // the sunken frame's edge
  rig.Update();                         // the update leaves the pressed look alone
  EXPECT_NE(rig.Px(10, 10), released);
  rig.Event(20, 20, kInputRelease);
  EXPECT_EQ(rig.ctx.focused, 0u);
  rig.Update();
  EXPECT_EQ(rig.Px(10, 10), released);
  // The release adds no second sound.
  EXPECT_EQ(rig.host.sounds().size(), 1u);
}

TEST(ObjectInput, ToggleFlipsBetweenItsValues) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(Json::array({Toggle79(1, {10, 10, 40, 40}, kBit, 0, 1)})), "toggle"));
  // Without a value nothing is toggled.
  rig.Click(20, 20);
  // Before the variable has a value the click writes nothing.
  EXPECT_TRUE(rig.plc.jobs().empty());
  rig.plc.Set(kBit.ref(), 0);
  // Starting from 0 with values 0 and 1, each click writes the other value, one job per click.
  for (int32_t expected : {1, 0, 1}) {
    rig.Click(20, 20);
    int32_t v = -1;
    rig.plc.GetValue(kBit.ref(), &v);
    EXPECT_EQ(v, expected);
  }
  EXPECT_EQ(rig.plc.jobs().size(), 3u);
  // Released outside: no write; a move out drops the focus.
  rig.Event(20, 20, kInputPress);
  rig.Event(100, 100, kInputRelease);
  rig.Event(20, 20, kInputPress);
  rig.Event(100, 100, kInputMove);
  EXPECT_EQ(rig.ctx.focused, 0u);
  rig.Event(20, 20, kInputRelease);
  EXPECT_EQ(rig.plc.jobs().size(), 3u);
}

// Option buttons: the others of the group that show something other than
// "off" write "off", then the pressed one writes "on", in one job.
TEST(ObjectInput, OptionButtonClearsItsGroup) {
  KV_REQUIRE_PFBUILD();
  const Var v1{"M", "INT", 10}, v2{"M", "INT", 12}, v3{"M", "INT", 14}, v4{"M", "INT", 16}, v5{"M", "INT", 18},
      v6{"M", "INT", 20};
  ScreenRig rig;
  // Group 1 holds buttons 1, 2, 4, 5 and 6; button 3 is in group 2 and never touched.
  ASSERT_TRUE(rig.Open(Screen(Json::array({Option80(1, {0, 0, 20, 20}, 1, v1, 11, 10, 11),        // on: cleared
                                           Option80(2, {30, 0, 50, 20}, 1, v2, 21, 20, 20),       // already off
                                           Option80(3, {60, 0, 80, 20}, 2, v3, 31, 30, 31),       // other group
                                           Option80(4, {90, 0, 110, 20}, 1, v4, 41, 40, 41),      // hidden below
                                           Option80(5, {120, 0, 140, 20}, 1, v5, 51, 50, 55),     // pressed
                                           Option80(6, {150, 0, 170, 20}, 1, v6, 61, 60, 99)})),  // shows a stranger
                       "options"));
  // Index 3 is the fourth object, id 4, hidden so that it is skipped while clearing its group.
  rig.SetState(3, kObjHidden);
  rig.Click(130, 10);
  ASSERT_EQ(rig.plc.jobs().size(), 1u);
  const auto& job = rig.plc.jobs()[0];
  // Three writes: button 1 shows its on value 11 and gets 10, button 6 shows 99, neither on nor
  // off, and gets 60, and the pressed button 5 writes its on value 51 last; button 2 already shows
  // 20 and is left alone.
  ASSERT_EQ(job.size(), 3u);
  EXPECT_EQ(job[0].ref, v1.ref());
  EXPECT_EQ(job[0].value, 10);
  EXPECT_EQ(job[1].ref, v6.ref());
  EXPECT_EQ(job[1].value, 60);
  EXPECT_EQ(job[2].ref, v5.ref());
  EXPECT_EQ(job[2].value, 51);
}

TEST(ObjectInput, BitPatternWritesPatternOrSecondValue) {
  KV_REQUIRE_PFBUILD();
  const Var var{"M", "WORD", 40};
  // The fields hold the values 0x0C and 0x30, a u32 0x0F and the variable.
  Json o{{"type", 84},
         {"id", 1},
         {"rect", {0, 0, 40, 20}},
         {"input", true},
         {"fields", Json::array({Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"i32", 0x0C}}, Json{{"i32", 0x30}},
                                 Json{{"u32", 0x0F}}, Json{{"var", var.json()}}, Json{{"u32", 0}}})}};
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(Json::array({o})), "pattern"));
  struct Case {
    uint32_t lastDrawn;
    int32_t written;
  } cases[] = {{0x0C, 0x30}, {0x1C, 0x0C}, {0x00, 0x0C}};
  for (const Case& c : cases) {
    // Jobs are cleared each case so the single expected job is always index 0.
    rig.plc.ClearJobs();
    // The last-drawn value is written straight into the record at byte 48 before the click.
    PutLE32(rig.ctx.Screen().data() + rig.View(0).offset + 48, c.lastDrawn);
    rig.Click(10, 10);
    ASSERT_EQ(rig.plc.jobs().size(), 1u);
    EXPECT_EQ(rig.plc.jobs()[0][0].value, c.written) << c.lastDrawn;
  }
}

// Calls the slider rule directly, so this test needs no project build.
TEST(ObjectInput, SliderValueRule) {
  // REAL limits and results are passed as their float bit patterns.
  const auto f = [](float v) { return std::bit_cast<int32_t>(v); };
  struct Case {
    const char* name;
    uint8_t type;
    int32_t min, max, offset, travel, expected;
  } cases[] = {
      {"INT middle", kDmgrInt, 0, 100, 25, 50, 50},
      {"INT negative range truncates toward zero", kDmgrInt, -100, 0, 1, 3, -67},
      {"DINT product before division", kDmgrDInt, 0, 1000000, 1, 3, 333333},
      {"DINT wide range does not overflow", kDmgrDInt, INT32_MIN, INT32_MAX, 50, 100, -1},
      {"WORD unsigned", kDmgrWord, 0, 65535, 50, 100, 32767},
      {"DWORD above the signed range", kDmgrDWord, 0, int32_t(0xFFFFFFFFu), 100, 100, int32_t(0xFFFFFFFFu)},
      {"REAL", kDmgrReal, f(0.0f), f(1.0f), 1, 4, f(0.25f)},
      {"REAL negative", kDmgrReal, f(-10.0f), f(10.0f), 3, 4, f(5.0f)},
  };
  // The cases fit min + (max − min) × offset ÷ travel with the quotient truncated: -100..0 at 1 of
  // 3 gives -100 + 33 = -67, and the wide DINT range gives 4294967295 × 50 ÷ 100 = 2147483647
  // added to INT32_MIN, so -1, which needs a product wider than 32 bits.
  for (const Case& c : cases)
    EXPECT_EQ(controls::SliderValue(c.type, c.min, c.max, c.offset, c.travel), c.expected) << c.name;
}

// Dragging writes for every event inside the touch rectangle; leaving it drops the focus.
TEST(ObjectInput, SliderDrag) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(
      rig.Open(Screen(Json::array({Slider36(1, {0, 0, 120, 40}, {10, 10, 110, 30}, false, kInt, 0, 100, 100),
                                   Slider36(2, {200, 0, 240, 120}, {210, 10, 230, 110}, true, kInt, 0, 1000, 100)})),
               "slider"));
  // x 5 is inside the object but left of its touch rectangle, which starts at 10, so no focus and
  // no write.
  rig.Event(5, 20, kInputPress);  // inside the object, outside its touch rectangle
  EXPECT_TRUE(rig.plc.jobs().empty());
  EXPECT_EQ(rig.ctx.focused, 0u);
  // At the left edge of the touch rectangle the offset is 0, so the press writes 0; moves to 35
  // and 60 write 25 and 50 over a travel of 100 for 0..100.
  rig.Event(10, 20, kInputPress);
  EXPECT_EQ(rig.ctx.focused, rig.View(0).offset);
  EXPECT_EQ(rig.host.sounds(), std::vector<int>{1});
  rig.Event(35, 20, kInputMove);
  rig.Event(60, 20, kInputMove);
  rig.Event(60, 200, kInputMove);  // out: focus lost, nothing written
  rig.Event(80, 20, kInputMove);   // no focus any more
  rig.Event(80, 20, kInputRelease);
  ASSERT_EQ(rig.plc.jobs().size(), 3u);
  EXPECT_EQ(JobValues(rig, 0), std::vector<int32_t>{0});
  EXPECT_EQ(JobValues(rig, 1), std::vector<int32_t>{25});
  EXPECT_EQ(JobValues(rig, 2), std::vector<int32_t>{50});
  EXPECT_EQ(rig.ctx.focused, 0u);

  // Vertical: measured up from the bottom edge; a release writes and lets go.
  rig.plc.ClearJobs();
  // The vertical touch rectangle spans y 10..110; the press at 110 is offset 0, the move to 60 is
  // 50 of 100 and writes 500 of 0..1000, and the release at 10 writes 1000.
  rig.Event(220, 110, kInputPress);
  rig.Event(220, 60, kInputMove);
  rig.Event(220, 10, kInputRelease);
  ASSERT_EQ(rig.plc.jobs().size(), 3u);
  EXPECT_EQ(JobValues(rig, 0), std::vector<int32_t>{0});
  EXPECT_EQ(JobValues(rig, 1), std::vector<int32_t>{500});
  EXPECT_EQ(JobValues(rig, 2), std::vector<int32_t>{1000});
  EXPECT_EQ(rig.ctx.focused, 0u);
}

TEST(ObjectInput, BuzzerSwitchesToggleTheirSetting) {
  KV_REQUIRE_PFBUILD();
  Json s104{{"type", 104},
            {"id", 1},
            {"rect", {0, 0, 40, 20}},
            {"input", true},
            {"fields", Json::array({Json{{"rect", {0, 0, 40, 20}}}, Json{{"u8", 2}}, Json{{"u8", 0}}, Json{{"u16", 0}},
                                    Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}},
                                    Json{{"zeros", 6}}})}};
  Json s105{{"type", 105},
            {"id", 2},
            {"rect", {50, 0, 90, 20}},
            {"input", true},
            {"fields",
             Json::array({Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u8", 1}}, Json{{"u8", 0}}, Json{{"u32", 0}}})}};
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(Json::array({s104, s105})), "switches"));
  // A setting's on flag is bit 0x80 of the byte after 4 + 12 × id in the buzzer record, so id 2
  // reads byte 29.
  const auto on = [&](int id) { return (rig.ctx.buzzer[4 + 12 * size_t(id) + 1] & 0x80) != 0; };
  ASSERT_FALSE(on(2));
  // Type 104 names setting 2 in its second field; each click flips it.
  rig.Click(10, 10);
  EXPECT_TRUE(on(2));
  rig.Click(10, 10);
  EXPECT_FALSE(on(2));
  ASSERT_TRUE(on(1));
  // Type 105 names setting 1 in its third field and turns the click setting off.
  rig.Click(60, 10);
  EXPECT_FALSE(on(1));
  // The switches change the buzzer record only, never the PLC.
  EXPECT_TRUE(rig.plc.jobs().empty());
}

// Inputs with a keypad or dialog take the focus with a click and ask for
// their popup when released inside.
TEST(ObjectInput, PopupInputsTakeTheFocus) {
  KV_REQUIRE_PFBUILD();
  // Each type gets 60 zero bytes of fields, enough for its reads.
  for (int type : {31, 48, 77, 78, 87, 95}) {
    SCOPED_TRACE(type);
    Json o{{"type", type},
           {"id", 1},
           {"rect", {0, 0, 40, 20}},
           {"input", true},
           {"fields", Json::array({Json{{"zeros", 60}}})}};
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(Screen(Json::array({o})), "popup"));
    rig.Event(10, 10, kInputPress);
    EXPECT_EQ(rig.ctx.focused, rig.View(0).offset);
    EXPECT_EQ(rig.host.sounds(), std::vector<int>{1});
    // Released outside: the focus is given up and no popup is asked for.
    rig.Event(100, 10, kInputRelease);
    EXPECT_TRUE(rig.hooks.popups.empty());
    // A full click inside asks for one popup carrying the object's type and ends without focus.
    rig.Click(10, 10);
    EXPECT_EQ(rig.hooks.popups, std::vector<uint16_t>{uint16_t(type)});
    EXPECT_EQ(rig.ctx.focused, 0u);
  }
}

// No click sound when the click setting is off or everything is muted.
TEST(ObjectInput, ClickFollowsTheBuzzerSettings) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    bool mute, click;
    size_t sounds;
  } cases[] = {{false, true, 1}, {false, false, 0}, {true, true, 0}};
  for (const Case& c : cases) {
    Json d = Screen(Json::array({Toggle79(1, {0, 0, 40, 20}, kBit, 0, 1)}));
    d["buzzer"] = Json::array({Json{{"id", 0}, {"on", c.mute}}, Json{{"id", 1}, {"on", c.click}}});
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(d, "click"));
    rig.Event(10, 10, kInputPress);
    EXPECT_EQ(rig.host.sounds().size(), c.sounds) << c.mute << c.click;
  }
}

// Records too short for their type's fields take presses, moves and releases
// without reading past their end and without writing.
TEST(ObjectInput, ShortRecordsAreHarmless) {
  KV_REQUIRE_PFBUILD();
  Json objects = Json::array();
  // Each type gets a 10-pixel-wide object with no fields and no id.
  const int types[] = {31, 32, 33, 34, 36, 41, 48, 76, 77, 78, 79, 80, 84, 87, 95, 100, 101, 104, 105, 106};
  int x = 0;
  for (int type : types) {
    // Rectangles {x, 0, x + 9, 9} include both edges, so neighbours touch without overlapping.
    objects.push_back(Json{{"type", type}, {"rect", {x, 0, x + 9, 9}}, {"input", true}});
    x += 10;
  }
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(objects), "short"));
  rig.plc.Set(kInt.ref(), 1);
  for (size_t i = 0; i < std::size(types); ++i) {
    const int cx = int(i) * 10 + 5;
    rig.Event(cx, 5, kInputPress);
    rig.Event(cx + 1, 5, kInputMove);
    // y 50 lies below every rectangle, so this move leaves the pressed object.
    rig.Event(cx + 50, 50, kInputMove);
    rig.Event(cx, 5, kInputRelease);
    rig.Click(cx, 5);
  }
  EXPECT_TRUE(rig.plc.jobs().empty());
  EXPECT_EQ(rig.ctx.focused, 0u);
}

namespace {

// The picture family of the button, the two-state picture and the option
// button, without pictures: only their input fields matter here.
Json Button32(int id, std::vector<int> rect, const Json& press, const Json& release) {
  // The 24 zero bytes come before any input fields; the button needs only its action lists.
  return InputObj(32, id, std::move(rect), Json::array({F("zeros", 24)}), press, release);
}

// Unlike type 79, the variable and values come after the 24 bytes and the rectangle follows them.
Json Toggle33(int id, std::vector<int> rect, const Var& var, int first, int second) {
  return InputObj(33, id, rect,
                  Json::array({F("zeros", 24), F("var", var.json()), F("i32", first), F("i32", second), F("rect", rect),
                               F("u32", 0)}));
}

// The group comes first here, then the variable, values, rectangle and last-drawn value.
Json Option34(int id, std::vector<int> rect, int group, const Var& var, int on, int off, int lastDrawn) {
  return InputObj(34, id, rect,
                  Json::array({F("zeros", 24), F("u16", group), F("var", var.json()), F("i32", on), F("i32", off),
                               F("rect", rect), F("i32", lastDrawn)}));
}

}  // namespace

// Type 32 keeps the focus when the press leaves it (it only shows its released
// picture), and runs its release actions only when released inside.
TEST(ObjectInput, PictureButtonKeepsTheFocusWhenLeft) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    std::vector<std::array<int, 3>> events;  // x, y, kind
    std::vector<std::vector<int32_t>> jobs;
  } cases[] = {
      {"left and back inside", {{20, 20, kInputPress}, {100, 100, kInputMove}, {20, 20, kInputRelease}}, {{1}, {2}}},
      {"released outside", {{20, 20, kInputPress}, {100, 100, kInputMove}, {100, 100, kInputRelease}}, {{1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(
        rig.Open(Screen(Json::array({Button32(1, {10, 10, 60, 40}, Writes(kInt, 1), Writes(kInt, 2))})), "b32"));
    for (const auto& e : c.events) {
      rig.Event(e[0], e[1], uint8_t(e[2]));
      // Focus is checked after the press and after the move out; it must still be held while
      // outside.
      if (e[2] != kInputRelease) {
        EXPECT_EQ(rig.ctx.focused, rig.View(0).offset);
      }
    }
    // Released inside or outside, the focus is released at the end.
    EXPECT_EQ(rig.ctx.focused, 0u);
    ASSERT_EQ(rig.plc.jobs().size(), c.jobs.size());
    for (size_t i = 0; i < c.jobs.size(); ++i) EXPECT_EQ(JobValues(rig, i), c.jobs[i]);
  }
}

// The two-state picture and the picture option button read their variable,
// values and group where their records keep them.
TEST(ObjectInput, PictureTogglesAndOptions) {
  KV_REQUIRE_PFBUILD();
  const Var v1{"M", "INT", 10}, v2{"M", "INT", 12}, v3{"M", "INT", 14};
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Screen(Json::array({Toggle33(1, {0, 0, 20, 20}, kInt, 5, 7),
                                           Option34(2, {30, 0, 50, 20}, 3, v1, 11, 10, 11),      // on: cleared
                                           Option34(3, {60, 0, 80, 20}, 4, v2, 21, 20, 21),      // other group
                                           Option34(4, {90, 0, 110, 20}, 3, v3, 31, 30, 30)})),  // pressed
                       "pictures"));
  // The toggle's values are 5 and 7, so from 5 the two clicks write 7 and then 5.
  rig.plc.Set(kInt.ref(), 5);
  rig.Click(10, 10);
  rig.Click(10, 10);
  // Pressing option 4 in group 3 clears option 2, which shows its on value 11, then writes its own
  // on value 31; option 3 in group 4 is not written.
  rig.Click(100, 10);
  ASSERT_EQ(rig.plc.jobs().size(), 3u);
  EXPECT_EQ(JobValues(rig, 0), std::vector<int32_t>{7});
  EXPECT_EQ(JobValues(rig, 1), std::vector<int32_t>{5});
  const auto& job = rig.plc.jobs()[2];
  ASSERT_EQ(job.size(), 2u);
  EXPECT_EQ(job[0].ref, v1.ref());
  EXPECT_EQ(job[0].value, 10);
  EXPECT_EQ(job[1].ref, v3.ref());
  EXPECT_EQ(job[1].value, 31);
}
