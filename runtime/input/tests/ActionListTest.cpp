// Action lists written by kv-pfbuild and run by a touch area's release.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

// The three variables the tests address; a REAL value travels in the write's int32 as its float
// bits.
const Var kIntVar{"M", "INT", 10};
const Var kWordVar{"M", "WORD", 12};
const Var kRealVar{"DB", "REAL", 4};

// Screen 1 with a touch area over (10,10)-(50,50) whose release runs `actions`,
// a list object (id 7) and a second screen.
// Object 7 has no key reaction of its own, so key actions for it go to the
// input hooks.
Json ProjectWith(const Json& actions) {
  // Buzzer setting 1 starts on and setting 2 off, which is what the "before" column of
  // BuzzerSetting assumes.
  Json d = MinimalProject();
  d["buzzer"] = Json::array({Json{{"id", 1}, {"on", true}}, Json{{"id", 2}, {"on", false}}});
  // Screen 2 exists so that changeScreen and logout have a screen to request other than the open
  // one.
  d["screens"] =
      Json::array({Json{{"number", 1},
                        {"objects", Json::array({TouchArea(1, {10, 10, 50, 50}, nullptr, actions),
                                                 Json{{"type", 71}, {"id", 7}, {"rect", {100, 100, 200, 200}}}})}},
                   Json{{"number", 2}}});
  return d;
}

// One case of a value action; `writes` is compared as a whole, so a missing, extra or reordered
// write fails the case.
struct ActionCase {
  const char* name;
  Json action;
  int32_t before;               // value of the M INT variable before the click
  std::vector<int32_t> writes;  // values written to it, in one job
};

}  // namespace

// The value actions: each writes in one job what its code says.
TEST(ActionList, ValueActions) {
  KV_REQUIRE_PFBUILD();
  // Worked values: setBits 0x0F0 | 0x00F = 0x0FF, maskBits 0x0FF & 0x0F0 = 0x0F0, toggleBits 0x0FF
  // ^ 0x00F = 0x0F0; the wrap case goes -8 - 5 = -13, below low -10, so it lands on high 100, and
  // the clamp case goes 98 + 5 = 103, above 100, so it stays at 100.
  const ActionCase cases[] = {
      {"write", {{"action", "write"}, {"var", kIntVar.json()}, {"value", 1234}}, 7, {1234}},
      {"setBits", {{"action", "setBits"}, {"var", kIntVar.json()}, {"value", 0x00F}}, 0x0F0, {0x0FF}},
      {"maskBits", {{"action", "maskBits"}, {"var", kIntVar.json()}, {"value", 0x0F0}}, 0x0FF, {0x0F0}},
      {"toggleBits", {{"action", "toggleBits"}, {"var", kIntVar.json()}, {"value", 0x00F}}, 0x0FF, {0x0F0}},
      {"increase", {{"action", "increase"}, {"var", kIntVar.json()}, {"step", 5}, {"low", 0}, {"high", 100}}, 10, {15}},
      {"decrease", {{"action", "decrease"}, {"var", kIntVar.json()}, {"step", 5}, {"low", 0}, {"high", 100}}, 10, {5}},
      {"decrease below low wraps",
       {{"action", "decrease"}, {"var", kIntVar.json()}, {"step", 5}, {"low", -10}, {"high", 100}, {"limit", "wrap"}},
       -8,
       {100}},
      {"increase above high clamps",
       {{"action", "increase"}, {"var", kIntVar.json()}, {"step", 5}, {"low", 0}, {"high", 100}, {"limit", "clamp"}},
       98,
       {100}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(ProjectWith(Json::array({c.action})), std::string("value-") + c.name));
    // Reading actions compute from the PLC's current value, so it is set before the click.
    rig.plc.Set(kIntVar.ref(), c.before);
    // (20, 20) lies inside the touch area's rectangle (10,10)-(50,50), whose release runs the
    // list.
    rig.Click(20, 20);
    // Even a single write has to arrive as exactly one job.
    ASSERT_EQ(rig.plc.jobs().size(), 1u);
    std::vector<int32_t> got;
    for (const auto& w : rig.plc.jobs()[0]) {
      EXPECT_EQ(w.ref, kIntVar.ref());
      got.push_back(w.value);
    }
    EXPECT_EQ(got, c.writes);
  }
}

// Reading actions write nothing when the value cannot be read.
TEST(ActionList, NothingWrittenWithoutAValue) {
  KV_REQUIRE_PFBUILD();
  // No value is set for the variable here, so each reading action has nothing to start from and
  // must leave the job list empty.
  for (const char* name : {"increase", "decrease", "setBits", "maskBits", "toggleBits"}) {
    SCOPED_TRACE(name);
    Json a{{"action", name}, {"var", kIntVar.json()}};
    // Increase and decrease need a step and limits; the bit actions need a mask value instead.
    if (std::string(name) == "increase" || std::string(name) == "decrease") {
      a["step"] = 1;
      a["low"] = 0;
      a["high"] = 10;
    } else {
      a["value"] = 1;
    }
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(ProjectWith(Json::array({a})), std::string("noread-") + name));
    rig.Click(20, 20);
    EXPECT_TRUE(rig.plc.jobs().empty());
  }
}

// A REAL step stored as float bits by the builder wraps and clamps in float.
TEST(ActionList, RealIncreaseFromTheBuilder) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* limit;
    float before, after;
  } cases[] = {{"none", 1.5f, 2.0f}, {"clamp", 9.8f, 10.0f}, {"wrap", 9.8f, -2.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(ProjectWith(Json::array({Json{{"action", "increase"},
                                                       {"var", kRealVar.json()},
                                                       {"step", 0.5},
                                                       {"low", -2.5},
                                                       {"high", 10.0},
                                                       {"limit", c.limit}}})),
                         std::string("real-") + c.limit));
    // The REAL variable holds the float's bit pattern in the int32 the PLC model stores.
    rig.plc.Set(kRealVar.ref(), std::bit_cast<int32_t>(c.before));
    rig.Click(20, 20);
    ASSERT_EQ(rig.plc.jobs().size(), 1u);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(rig.plc.jobs()[0][0].value), c.after);
  }
}

// Step arithmetic at the limits, by data type.
TEST(ActionList, StepValueAtTheLimits) {
  // REAL values, steps and limits are passed as float bit patterns so that they fit StepValue's
  // int32 parameters.
  const auto f = [](float v) { return std::bit_cast<int32_t>(v); };
  struct Case {
    const char* name;
    uint8_t type;
    int32_t value, step;
    bool up;
    int32_t low, high;
    uint8_t flags;
    int32_t expected;
  } cases[] = {
      {"INT inside", kDmgrInt, 5, 3, true, 0, 10, kStepWrap, 8},
      {"INT at high wraps to low", kDmgrInt, 10, 1, true, 0, 10, kStepWrap, 0},
      {"INT at high stays with clamp", kDmgrInt, 10, 1, true, 0, 10, kStepClamp, 10},
      {"INT high reached exactly stays", kDmgrInt, 9, 1, true, 0, 10, kStepWrap, 10},
      {"INT below low wraps to high", kDmgrInt, -100, 1, false, -100, 100, kStepWrap, 100},
      {"INT below low clamps", kDmgrInt, -99, 5, false, -100, 100, kStepClamp, -100},
      {"INT unlimited passes the limits", kDmgrInt, 10, 1, true, 0, 10, 0, 11},
      {"DINT does not overflow before comparing", kDmgrDInt, INT32_MAX, 10, true, 0, INT32_MAX, kStepClamp, INT32_MAX},
      {"WORD compares unsigned", kDmgrWord, 0, 1, false, 0, 65535, kStepWrap, 65535},
      {"DWORD high above the signed range", kDmgrDWord, int32_t(0xFFFFFFF0u), 0x20, true, 0, int32_t(0xFFFFFFFFu),
       kStepClamp, int32_t(0xFFFFFFFFu)},
      {"REAL wraps", kDmgrReal, f(9.5f), f(1.0f), true, f(0.0f), f(10.0f), kStepWrap, f(0.0f)},
      {"REAL clamps", kDmgrReal, f(0.25f), f(0.5f), false, f(0.0f), f(10.0f), kStepClamp, f(0.0f)},
      {"REAL inside", kDmgrReal, f(2.5f), f(0.25f), false, f(0.0f), f(10.0f), kStepClamp, f(2.25f)},
      {"REAL below low wraps to high", kDmgrReal, f(-1.0f), f(0.5f), false, f(-1.0f), f(1.0f), kStepWrap, f(1.0f)},
  };
  for (const Case& c : cases) {
    // The case name is streamed so that a failure shows which row broke.
    EXPECT_EQ(StepValue(c.type, c.value, c.step, c.up, c.low, c.high, c.flags), c.expected) << c.name;
  }
}

// One list, one write job, however many writes it holds.
TEST(ActionList, AllWritesOfAListAreOneJob) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  // Three writes to INT, WORD and REAL variables must leave as one job of three writes, kept in
  // list order.
  ASSERT_TRUE(rig.Open(ProjectWith(Json::array({Json{{"action", "write"}, {"var", kIntVar.json()}, {"value", 1}},
                                                Json{{"action", "write"}, {"var", kWordVar.json()}, {"value", 2}},
                                                Json{{"action", "write"}, {"var", kRealVar.json()}, {"value", 3.0}}})),
                       "onejob"));
  rig.Click(20, 20);
  ASSERT_EQ(rig.plc.jobs().size(), 1u);
  ASSERT_EQ(rig.plc.jobs()[0].size(), 3u);
  EXPECT_EQ(rig.plc.jobs()[0][1].ref, kWordVar.ref());
  // The REAL write carries 3.0 as float bits, not as the integer 3.
  EXPECT_FLOAT_EQ(std::bit_cast<float>(rig.plc.jobs()[0][2].value), 3.0f);
}

// Codes the runtime does not know are stepped over by their size.
TEST(ActionList, UnknownCodeStillRunsTheOthers) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  // Code 99 carries five data bytes that the runtime must step over by the action's size byte.
  ASSERT_TRUE(rig.Open(ProjectWith(Json::array({Json{{"action", "write"}, {"var", kIntVar.json()}, {"value", 1}},
                                                Json{{"action", 99}, {"hex", "01 02 03 04 05"}},
                                                Json{{"action", "write"}, {"var", kWordVar.json()}, {"value", 2}}})),
                       "unknown"));
  rig.Click(20, 20);
  ASSERT_EQ(rig.plc.jobs().size(), 1u);
  // Only the two known writes remain, in their order, around the skipped code.
  ASSERT_EQ(rig.plc.jobs()[0].size(), 2u);
  EXPECT_EQ(rig.plc.jobs()[0][0].value, 1);
  EXPECT_EQ(rig.plc.jobs()[0][1].value, 2);
}

// Damaged lists: a size that cannot hold its head or runs past the record
// ends the walk; what came before still runs.
TEST(ActionList, DamagedSizesEndTheWalk) {
  // The list is built by hand and run directly, so this test does not need the builder.
  ScreenRig rig;
  rig.plc.Set(kIntVar.ref(), 0);
  // A write action of 16 bytes: size, code, the variable reference from byte 2, and the
  // little-endian value 77 at byte 12.
  uint8_t write[18] = {16, kActWrite};
  kIntVar.ref().ToBytes(write + 2);
  PutLE32(write + 12, 77);
  struct Case {
    const char* name;
    std::vector<uint8_t> tail;
  } cases[] = {{"size 0", {0, 2}}, {"size 1", {1, 2}}, {"past the end", {40, kActWrite, 1, 2}}, {"half a head", {5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.plc.ClearJobs();
    // The count byte claims three actions, but only the leading write is whole, so exactly one
    // write of 77 is expected.
    std::vector<uint8_t> list{3};
    list.insert(list.end(), write, write + 16);
    list.insert(list.end(), c.tail.begin(), c.tail.end());
    RunActionList(rig.ctx, list);
    ASSERT_EQ(rig.plc.jobs().size(), 1u);
    EXPECT_EQ(rig.plc.jobs()[0].size(), 1u);
  }
  // A write whose data is too short for its variable is skipped.
  rig.plc.ClearJobs();
  // Count 1, then a write of size 6 whose four data bytes cannot hold a variable and value, so
  // nothing is sent.
  const std::vector<uint8_t> shortWrite{1, 6, kActWrite, 1, 2, 3, 4};
  RunActionList(rig.ctx, shortWrite);
  EXPECT_TRUE(rig.plc.jobs().empty());
}

// Screen and language actions change the context's requests and never write to the PLC.
TEST(ActionList, ScreenLanguageAndHistory) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    Json action;
    int16_t history;  // one entry of the history before the click
    int16_t requested;
    int16_t language;
  } cases[] = {
      {"change screen", {{"action", "changeScreen"}, {"screen", 2}}, 0, 2, 0},
      {"current screen does nothing", {{"action", "changeScreen"}, {"screen", 1}}, 0, 0, 0},
      {"back through the history", {{"action", "changeScreen"}, {"screen", 0}}, 2, 2, 0},
      {"back with an empty history", {{"action", "changeScreen"}}, 0, 0, 0},
      {"language", {{"action", "language"}, {"language", 1031}}, 0, 0, 1031},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(ProjectWith(Json::array({c.action})), "screen"));
    rig.ctx.history[0] = c.history;
    rig.Click(20, 20);
    EXPECT_EQ(rig.ctx.requestedScreen, c.requested);
    EXPECT_EQ(rig.ctx.pendingLanguage, c.language);
    EXPECT_TRUE(rig.plc.jobs().empty());
  }
}

// Alarm, event and key actions go to the installed input hooks, which the rig counts.
TEST(ActionList, AlarmEventAndKeyActionsReachTheirOwners) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(ProjectWith(Json::array({Json{{"action", "clearAlarms"}}, Json{{"action", "clearEvents"}},
                                                Json{{"action", "sendKey"}, {"object", 7}, {"key", 40}},
                                                Json{{"action", "sendKey"}, {"object", 8}, {"key", 38}}})),
                       "owners"));
  rig.Click(20, 20);
  EXPECT_EQ(rig.hooks.alarmClears, 1);
  EXPECT_EQ(rig.hooks.eventClears, 1);
  // The second key targets object id 8, which the screen does not have, so only the key for object
  // 7 arrives.
  ASSERT_EQ(rig.hooks.keys.size(), 1u);  // no object with id 8
  EXPECT_EQ(rig.hooks.keys[0], (std::pair<uint16_t, uint16_t>{7, 40}));

  // A hidden or disabled list takes no keys.
  for (uint16_t state : {uint16_t(kObjHidden), uint16_t(kObjDisabled)}) {
    // Keys are cleared each round so that only this click's keys are counted.
    rig.hooks.keys.clear();
    rig.SetState(1, state);
    rig.Click(20, 20);
    EXPECT_TRUE(rig.hooks.keys.empty());
  }
  // Without the owners installed the actions do nothing.
  rig.ctx.inputHooks = nullptr;
  rig.Click(20, 20);
}

// The buzzer data holds 12-byte settings from offset 4: the first byte is the setting id and bit
// 0x80 of the next byte marks it on.
TEST(ActionList, BuzzerSetting) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* op;
    int setting;
    bool before, after;
  } cases[] = {
      {"set", 2, false, true}, {"clear", 1, true, false}, {"toggle", 1, true, false}, {"toggle", 2, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.setting));
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(
        ProjectWith(Json::array({Json{{"action", "buzzer"}, {"setting", c.setting}, {"operation", c.op}}})), "buzzer"));
    // 28 = 4 + 2 * 12, room for both settings of the project.
    ASSERT_GE(rig.ctx.buzzer.size(), 28u);
    // For setting 2 the flag byte sits at 4 + 12 + 1 = 17.
    uint8_t* flags = rig.ctx.buzzer.data() + 4 + 12 * size_t(c.setting - 1) + 1;
    ASSERT_EQ(rig.ctx.buzzer[4 + 12 * size_t(c.setting - 1)], c.setting);
    EXPECT_EQ((*flags & 0x80) != 0, c.before);
    rig.Click(20, 20);
    EXPECT_EQ((*flags & 0x80) != 0, c.after);
  }
}

// Logout writes level 0 to the level variable of the login section and asks for a screen; the
// action's own screen wins over the section's.
TEST(ActionList, LogoutWritesLevelZeroAndGoesToTheLogoutScreen) {
  KV_REQUIRE_PFBUILD();
  const Var levelVar{"M", "BYTE", 30};
  struct Case {
    const char* name;
    int actionScreen, logoutScreen;
    uint8_t level;
    int16_t requested, language;
    bool writes;
  } cases[] = {
      {"logout screen", 0, 2, 3, 2, 0, true},
      {"screen of the action", 2, 5, 3, 2, 0, true},
      {"stay and redraw", 0, 0, 3, 0, 1033, true},
      {"not logged in", 0, 2, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(ProjectWith(Json::array({Json{{"action", "logout"}, {"screen", c.actionScreen}}})), "logout"));
    // A zeroed 28-byte login section with the logout screen as LE16 at offset 6 and the level
    // variable's reference at offset 16.
    std::vector<uint8_t> login(28, 0);
    PutLE16(login.data() + 6, uint16_t(c.logoutScreen));
    levelVar.ref().ToBytes(login.data() + 16);
    rig.ctx.login = login;
    rig.ctx.accessLevel = c.level;
    rig.Click(20, 20);
    // Every case ends at access level 0.
    EXPECT_EQ(rig.ctx.accessLevel, 0);
    EXPECT_EQ(rig.ctx.requestedScreen, c.requested);
    EXPECT_EQ(rig.ctx.pendingLanguage, c.language);
    ASSERT_EQ(rig.plc.jobs().size(), c.writes ? 1u : 0u);
    if (c.writes) {
      EXPECT_EQ(rig.plc.jobs()[0][0].ref, levelVar.ref());
      EXPECT_EQ(rig.plc.jobs()[0][0].value, 0);
    }
  }
}

TEST(ActionList, DeleteMessageArchives) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(ProjectWith(Json::array({Json{{"action", "deleteAlarmArchive"}}})), "delete"));
  const std::string dir = ScratchFolder("input-archives");
  for (const char* f : {"alarm.bin", "event.bin"}) std::ofstream(dir + "/" + f) << "x";
  // Without a folder nothing is touched.
  rig.Click(20, 20);
  EXPECT_TRUE(std::filesystem::exists(dir + "/alarm.bin"));
  rig.ctx.archiveFolder = dir;
  rig.Click(20, 20);
  // The alarm action deletes only alarm.bin; event.bin stays for the second rig.
  EXPECT_FALSE(std::filesystem::exists(dir + "/alarm.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/event.bin"));
  // Deleting what is already gone is quiet.
  rig.Click(20, 20);

  ScreenRig events;
  ASSERT_TRUE(events.Open(ProjectWith(Json::array({Json{{"action", "deleteEventArchive"}}})), "delete-events"));
  events.ctx.archiveFolder = dir;
  events.Click(20, 20);
  EXPECT_FALSE(std::filesystem::exists(dir + "/event.bin"));
}

// The variables the actions read are polled with the screen.
TEST(ActionList, ReadVariablesAreRegistered) {
  // Of the four actions only increase and toggleBits read their variable, so only those two are
  // registered, in list order.
  KV_REQUIRE_PFBUILD();
  const Var kByteVar{"M", "BYTE", 20};
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(ProjectWith(Json::array(
                           {Json{{"action", "write"}, {"var", kWordVar.json()}, {"value", 1}},
                            Json{{"action", "increase"}, {"var", kIntVar.json()}, {"step", 1}, {"low", 0}, {"high", 9}},
                            Json{{"action", "changeScreen"}, {"screen", 2}},
                            Json{{"action", "toggleBits"}, {"var", kByteVar.json()}, {"value", 1}}})),
                       "register"));
  std::span<const uint8_t> list;
  ASSERT_TRUE(FindAttribute(rig.View(0), kAttrCodeReleaseActions, &list));
  // Opening the screen already registered its variables, so the channel is reset to see only what
  // this call adds.
  rig.plc.ResetChannel(kChannelScreen);  // opening the screen registered its objects already
  RegisterActionListVariables(rig.ctx, list, kChannelScreen);
  const auto& regs = rig.plc.Registered(kChannelScreen);
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0], kIntVar.ref());
  EXPECT_EQ(regs[1], kByteVar.ref());
}
