// The runtime's start, stop and cycle over projects made by kv-pfbuild, with
// PLC values from a value table and a host window that keeps its frame
// buffer in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/HostWindow.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/tests/AllocationCounter.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/tests/QuietPlcData.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using kv::test::ColourList;
using kv::test::Json;
using kv::test::Var;

namespace {

// A popup kind that is open until told otherwise and counts its cycles.
class FakePopup final : public PopupWindow {
 public:
  bool open = false;
  int cycles = 0;
  int closes = 0;
  std::vector<std::string>* log = nullptr;
  bool IsOpen() const override { return open; }
  void Cycle(RuntimeContext&) override {
    ++cycles;
    if (log) log->push_back("popup");
  }
  void Close(RuntimeContext&) override {
    open = false;
    ++closes;
  }
};

constexpr uint16_t kColour1 = 0x001F, kColour2 = 0x07E0, kColour3 = 0xF800, kColour4 = 0xFFE0;

Json Screen(int number, uint16_t colour) { return Json{{"number", number}, {"background", colour}}; }

Json FourScreens() {
  Json d = kv::test::MinimalProject(0x07000000);
  d["screens"] = Json::array({Screen(1, kColour1), Screen(2, kColour2), Screen(3, kColour3), Screen(4, kColour4)});
  return d;
}

// Login section: login screen, logout screen, logout time (1/100 s), the
// level variable, no users.
Json LoginSection(int logoutScreen, int logoutHundredths) {
  return Json{{"id", 53},
              {"fields", Json::array({Json{{"zeros", 4}}, Json{{"i16", 4}}, Json{{"i16", logoutScreen}},
                                      Json{{"u32", logoutHundredths}}, Json{{"u32", 0}},
                                      Json{{"var", Var{"M", "INT", 30}.json()}}, Json{{"u8", 0}}, Json{{"u8", 0}}})}};
}

class RuntimeCycleTest : public ::testing::Test, protected kv::test::ScreenRig {
 protected:
  void SetUp() override { KV_REQUIRE_PFBUILD(); }

  // RUN and the first cycle, which opens the start screen.
  void Run() {
    StartRuntime(ctx);
    Tick();
  }
  void Tick(uint32_t ms = 10) {
    ctx.now += ms;
    RuntimeCycle(ctx);
  }

  int16_t Current() {
    ScreenHeader h;
    return ParseScreenHeader(ctx.Screen(), &h) ? h.number : int16_t{0};
  }
};

TEST_F(RuntimeCycleTest, RunOpensTheStartScreen) {
  ASSERT_TRUE(Load(FourScreens(), "cycle-start"));
  host.Screen().FillRect(0, 0, 320, 240, 0x1234);
  StartRuntime(ctx);
  EXPECT_EQ(ctx.runState, kRunRunning);
  EXPECT_TRUE(Filled(0)) << "RUN starts from a blank screen";
  EXPECT_TRUE(host.mouse().enabled());
  EXPECT_TRUE(plc.ChannelStarted(kChannelBackground));
  EXPECT_EQ(ctx.requestedScreen, 1);

  Tick();
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(ctx.requestedScreen, 0);
  EXPECT_TRUE(Filled(kColour1));
  EXPECT_TRUE(plc.ChannelStarted(kChannelScreen));
  EXPECT_EQ(ctx.history, (std::array<int16_t, kHistorySize>{})) << "no screen was open before";
}

TEST_F(RuntimeCycleTest, ScreenChangeGoesThroughTheScreenTable) {
  ASSERT_TRUE(Load(FourScreens(), "cycle-change"));
  Run();
  RequestScreen(ctx, 3);
  Tick();
  EXPECT_EQ(Current(), 3);
  EXPECT_TRUE(Filled(kColour3));

  // A number the table does not hold is dropped; the screen stays and is
  // not opened again.
  plc.ResetChannel(kChannelScreen);
  ctx.historyStep = true;
  RequestScreen(ctx, 99);
  Tick();
  EXPECT_EQ(Current(), 3);
  EXPECT_EQ(ctx.requestedScreen, 0);
  EXPECT_FALSE(ctx.historyStep);
  EXPECT_FALSE(plc.ChannelStarted(kChannelScreen)) << "the screen was not reopened";
  Tick();
  EXPECT_EQ(Current(), 3);
  EXPECT_TRUE(Filled(kColour3));
}

// The history after a sequence of screen changes; 0 entries are "back" steps
// (the number popped from the history is requested as a history step).
struct HistoryCase {
  const char* name;
  bool ring;
  std::vector<int16_t> steps;
  std::vector<int16_t> history;  // the first slots; the rest stay 0
  int index;
  int16_t screen;
};

class HistoryTest : public RuntimeCycleTest, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(HistoryTest, History) {
  const HistoryCase& c = GetParam();
  Json d = FourScreens();
  d["screenTable"] = Json{{"historyRing", c.ring}};
  ASSERT_TRUE(Load(d, std::string("cycle-history-") + c.name));
  ASSERT_EQ(ctx.historyRing, c.ring);
  Run();
  for (int16_t s : c.steps) {
    if (s == 0) {
      ctx.historyStep = true;
      RequestScreen(ctx, PopHistory(ctx));
    } else {
      RequestScreen(ctx, s);
    }
    Tick();
  }
  std::array<int16_t, kHistorySize> want{};
  std::copy(c.history.begin(), c.history.end(), want.begin());
  EXPECT_EQ(ctx.history, want);
  EXPECT_EQ(ctx.historyIndex, c.index);
  EXPECT_EQ(Current(), c.screen);
}

INSTANTIATE_TEST_SUITE_P(Cycle, HistoryTest,
                         ::testing::Values(
                             // Screens A (start), B, C: one level keeps only B.
                             HistoryCase{"OneLevel", false, {2, 3}, {2}, 0, 3},
                             HistoryCase{"Ring", true, {2, 3}, {1, 2}, 1, 3},
                             // Back from C to B: the ring gives up B's slot and pushes nothing
                             // for the history step; one level pushes C over it.
                             HistoryCase{"RingBack", true, {2, 3, 0}, {1}, 0, 2},
                             HistoryCase{"OneLevelBack", false, {2, 3, 0}, {3}, 0, 2},
                             // Back twice with the ring walks to the start screen.
                             HistoryCase{"RingBackTwice", true, {2, 3, 0, 0}, {}, 15, 1},
                             // A new screen after a history step is pushed again.
                             HistoryCase{"RingBackThenOn", true, {2, 3, 0, 4}, {1, 2}, 1, 4}),
                         [](const ::testing::TestParamInfo<HistoryCase>& p) { return std::string(p.param.name); });

TEST(RuntimeHistory, RingWrapsAfterSixteenScreens) {
  RuntimeContext ctx;
  ctx.historyRing = true;
  for (int16_t n = 1; n <= 17; ++n) PushHistory(ctx, n);
  EXPECT_EQ(ctx.history[0], 17) << "the oldest slot is reused";
  EXPECT_EQ(ctx.historyIndex, 0);
  PushHistory(ctx, 0);
  EXPECT_EQ(ctx.history[1], 2) << "0 is never pushed";
  std::vector<int16_t> popped;
  for (int i = 0; i < 17; ++i) popped.push_back(PopHistory(ctx));
  std::vector<int16_t> want = {17};
  for (int16_t n = 16; n >= 2; --n) want.push_back(n);
  want.push_back(0);
  EXPECT_EQ(popped, want);

  // One level: the slot is read, not emptied.
  RuntimeContext one;
  PushHistory(one, 5);
  PushHistory(one, 6);
  EXPECT_EQ(PopHistory(one), 6);
  EXPECT_EQ(PopHistory(one), 6);
}

// The life bit toggles every interval, also where the low 16 bits of the
// millisecond clock wrap (and where the whole clock wraps).
TEST_F(RuntimeCycleTest, HeartbeatTogglesAcrossTheClockWrap) {
  Json d = FourScreens();
  d["heartbeat"] = Json{{"interval", 25}, {"variable", Var{"DB", "BOOL", 4, 3, 7}.json()}};
  ASSERT_TRUE(Load(d, "cycle-heartbeat"));
  const auto life = TDMGR_VarRef::FromBytes(ctx.heartbeat.subspan(8, 10));
  ASSERT_TRUE(life);
  ASSERT_EQ(life->db, 7);
  ASSERT_EQ(life->address, 4);
  ASSERT_EQ(life->bit, 3);

  for (const uint32_t start : {0x0001FF00u, 0xFFFFFF38u}) {
    SCOPED_TRACE(start);
    plc.ClearJobs();
    ctx.now = start;
    Run();
    const auto& reg = plc.Registered(kChannelScreen);
    EXPECT_NE(std::find_if(reg.begin(), reg.end(), [&](const TDMGR_VarRef& r) { return r == *life; }), reg.end())
        << "the life bit is polled with the screen";
    // 3 s in 10 ms steps: a toggle at every 250 ms, none in between.
    std::vector<uint32_t> toggledAt;
    std::vector<int32_t> written;
    size_t jobs = plc.jobs().size();
    for (uint32_t t = 10; t <= 3000; t += 10) {
      Tick();
      if (plc.jobs().size() != jobs) {
        jobs = plc.jobs().size();
        ASSERT_EQ(plc.jobs().back().size(), 1u);
        EXPECT_EQ(plc.jobs().back()[0].ref, *life);
        toggledAt.push_back(ctx.now - start);
        written.push_back(plc.jobs().back()[0].value);
      }
    }
    std::vector<uint32_t> wantAt;
    for (uint32_t t = 250; t <= 3000; t += 250) wantAt.push_back(t);
    EXPECT_EQ(toggledAt, wantAt);
    ASSERT_FALSE(written.empty());
    for (size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i], 1 - written[i - 1]) << i;
    StopRuntime(ctx);
  }
}

// Logged in and idle longer than the logout time: level 0, written to the
// PLC, and the logout screen (or, for 0, the current screen drawn anew).
TEST_F(RuntimeCycleTest, AutomaticLogout) {
  struct Case {
    const char* name;
    int logoutScreen;
  } cases[] = {{"stay", 0}, {"screen", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json d = FourScreens();
    d["sections"] = Json::array({LoginSection(c.logoutScreen, 50)});
    retain.Clear();
    ASSERT_TRUE(Load(d, std::string("cycle-logout-") + c.name));
    ASSERT_FALSE(ctx.login.empty());
    const auto levelRef = TDMGR_VarRef::FromBytes(ctx.login.subspan(16, 10));
    ASSERT_TRUE(levelRef);
    const TDMGR_VarRef level = *levelRef;
    ASSERT_EQ(level.area, kDmgrAreaFlags);
    ASSERT_EQ(level.address, 30);
    FakePopup popup;
    ctx.popups[kPopupNumericKeypad] = &popup;

    plc.ClearJobs();
    ctx.now = 1000;
    Run();
    ASSERT_FALSE(plc.jobs().empty());
    EXPECT_EQ(plc.jobs().front()[0].ref, level);
    EXPECT_EQ(plc.jobs().front()[0].value, 0) << "RUN starts logged out";
    const auto& reg = plc.Registered(kChannelScreen);
    EXPECT_NE(std::find(reg.begin(), reg.end(), level), reg.end()) << "the level is polled with the screen";
    RequestScreen(ctx, 2);
    Tick();
    ASSERT_EQ(Current(), 2);

    ctx.accessLevel = 3;
    ctx.lastActivity = ctx.now;
    plc.ClearJobs();
    popup.open = true;
    Tick(490);
    Tick(10);
    EXPECT_EQ(ctx.accessLevel, 3) << "exactly the logout time is not yet over it";
    EXPECT_EQ(popup.closes, 0);
    host.Screen().FillRect(0, 0, 10, 10, 0x1234);
    Tick(10);
    EXPECT_EQ(ctx.accessLevel, 0);
    EXPECT_EQ(popup.closes, 1);
    ASSERT_EQ(plc.jobs().size(), 1u);
    EXPECT_EQ(plc.jobs()[0][0].ref, level);
    EXPECT_EQ(plc.jobs()[0][0].value, 0);
    // The same cycle goes on to the logout screen, or redraws the current one.
    const uint16_t want = c.logoutScreen == 0 ? kColour2 : kColour3;
    EXPECT_EQ(Current(), c.logoutScreen == 0 ? 2 : 3);
    EXPECT_TRUE(Filled(want)) << "the screen is drawn completely";
    EXPECT_EQ(ctx.pendingLanguage, 0);
    Tick(5000);
    EXPECT_EQ(plc.jobs().size(), 1u) << "logged out: nothing more to do";
    ctx.popups[kPopupNumericKeypad] = nullptr;
    StopRuntime(ctx);
  }
}

// While a popup is open it takes the cycle: no screen change, no redraw, no
// input; the subsystem steps and the life bit still run, in their order.
TEST_F(RuntimeCycleTest, OpenPopupTakesTheCycle) {
  Json d = FourScreens();
  d["heartbeat"] = Json{{"interval", 1}, {"variable", Var{"M", "BOOL", 2, 0}.json()}};
  ASSERT_TRUE(Load(d, "cycle-popup"));
  static std::vector<std::string> log;
  log.clear();
  ctx.steps.alarms = [](RuntimeContext&) { log.push_back("alarms"); };
  ctx.steps.events = [](RuntimeContext&) { log.push_back("events"); };
  ctx.steps.trends = [](RuntimeContext&) { log.push_back("trends"); };
  ctx.steps.archives = [](RuntimeContext&) { log.push_back("archives"); };
  FakePopup first, second;
  first.log = &log;
  second.log = &log;
  ctx.popups[kPopupLogin] = &first;
  ctx.popups[kPopupHexKeypad] = &second;
  Run();
  ASSERT_EQ(Current(), 1);

  second.open = true;
  first.open = true;
  RequestScreen(ctx, 2);
  RequestLanguage(ctx, 1031);
  host.mouse().queue().Push({5, 5, kInputPress});
  plc.ClearJobs();
  log.clear();
  Tick();
  EXPECT_EQ(log, (std::vector<std::string>{"alarms", "events", "trends", "archives", "popup"}));
  EXPECT_EQ(first.cycles, 1);
  EXPECT_EQ(second.cycles, 0) << "the first open kind in the fixed order takes the cycle";
  EXPECT_EQ(plc.jobs().size(), 1u) << "the life bit toggled";
  EXPECT_EQ(Current(), 1);
  EXPECT_EQ(ctx.requestedScreen, 2);
  EXPECT_EQ(ctx.pendingLanguage, 1031) << "no redraw under the popup";
  EXPECT_EQ(host.mouse().queue().Waiting(), 1) << "the screen's input waits";

  first.open = false;
  second.open = false;
  Tick();
  EXPECT_EQ(Current(), 2);

  // STOP closes them.
  first.open = second.open = true;
  StopRuntime(ctx);
  EXPECT_FALSE(first.open);
  EXPECT_FALSE(second.open);
  ctx.popups = {};
}

// STOP blanks the screen and stops polling; the next RUN begins again at the
// start screen, logged out.
TEST_F(RuntimeCycleTest, StopBlanksAndRunRestartsAtTheStartScreen) {
  Json d = FourScreens();
  d["sections"] = Json::array({LoginSection(0, 0)});
  ASSERT_TRUE(Load(d, "cycle-stop"));
  Run();
  RequestScreen(ctx, 4);
  Tick();
  ASSERT_TRUE(Filled(kColour4));
  ctx.accessLevel = 2;
  ctx.reRegister = true;
  Tick();
  EXPECT_TRUE(plc.ChannelStarted(kChannelPopup)) << "re-registration restarts the popup channel";
  EXPECT_FALSE(ctx.reRegister);

  const int repaints = host.repaints();
  StopRuntime(ctx);
  EXPECT_EQ(ctx.runState, kRunStopped);
  EXPECT_TRUE(Filled(0));
  EXPECT_GT(host.repaints(), repaints);
  EXPECT_FALSE(host.mouse().enabled());
  EXPECT_FALSE(plc.ChannelStarted(kChannelScreen));
  EXPECT_FALSE(plc.ChannelStarted(kChannelBackground));
  EXPECT_TRUE(plc.Registered(kChannelScreen).empty());
  EXPECT_TRUE(plc.Registered(kChannelPopup).empty());

  Run();
  EXPECT_EQ(Current(), 1);
  EXPECT_TRUE(Filled(kColour1));
  EXPECT_EQ(ctx.accessLevel, 0);
  EXPECT_TRUE(host.mouse().enabled());
  EXPECT_TRUE(plc.ChannelStarted(kChannelBackground));
}

// The background picture of the current language fills the screen
// rectangle; a language change draws the screen again in the new language.
TEST_F(RuntimeCycleTest, BackgroundPictureFollowsTheLanguage) {
  for (const uint32_t device : {0x07000000u, 0x07100002u}) {
    SCOPED_TRACE(device);
    Json d = kv::test::MinimalProject(device);
    Json pictured = Screen(1, kColour3);
    pictured["rect"] = {20, 10, 120, 60};
    pictured["picture"] =
        Json{{"languages", Json::array({Json{{"lang", 1033}, {"fill", kColour1}, {"width", 100}, {"height", 50}},
                                        Json{{"lang", 1031}, {"fill", kColour2}, {"width", 100}, {"height", 50}}})}};
    d["screens"] = Json::array({pictured});
    ASSERT_TRUE(Load(d, "cycle-picture-" + std::to_string(device)));
    ASSERT_EQ(ctx.loaded.compressedBitmaps, device == 0x07100002u);
    Run();
    auto check = [&](uint16_t inside) {
      for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
          const bool in = x >= 20 && x < 120 && y >= 10 && y < 60;
          ASSERT_EQ(Px(x, y), in ? inside : 0) << x << "," << y;
        }
    };
    ASSERT_NO_FATAL_FAILURE(check(kColour1));
    RequestLanguage(ctx, 1031);
    Tick();
    EXPECT_EQ(ctx.Language(), 1031);
    EXPECT_EQ(ctx.pendingLanguage, 0);
    ASSERT_NO_FATAL_FAILURE(check(kColour2));
    // A language without its own picture shows the first one.
    RequestLanguage(ctx, 1036);
    Tick();
    ASSERT_NO_FATAL_FAILURE(check(kColour1));
    StopRuntime(ctx);
  }
}

TEST_F(RuntimeCycleTest, BackgroundColourFillsTheScreenRectangle) {
  Json d = kv::test::MinimalProject();
  Json s = Screen(1, kColour4);
  s["rect"] = {0, 100, 320, 240};
  d["screens"] = Json::array({s});
  ASSERT_TRUE(Load(d, "cycle-colour"));
  Run();
  EXPECT_EQ(Px(0, 99), 0);
  EXPECT_EQ(Px(0, 100), kColour4);
  EXPECT_EQ(Px(319, 239), kColour4);
}

TEST_F(RuntimeCycleTest, BuzzerSettingsDecideTheSound) {
  Json d = FourScreens();
  d["buzzer"] = Json::array({Json{{"id", 0}, {"on", false}}, Json{{"id", 1}, {"on", true}},
                             Json{{"id", 2}, {"on", false}}, Json{{"id", 3}, {"on", true}}});
  ASSERT_TRUE(Load(d, "cycle-buzzer"));
  ASSERT_FALSE(ctx.buzzer.empty());
  for (int id : {1, 2, 3, 4}) Buzz(ctx, id);
  EXPECT_EQ(host.sounds(), (std::vector<int>{1, 3})) << "only the settings that are on; none for a missing one";
  host.ClearSounds();
  ctx.buzzer[4 + 1] |= 0x80;  // mute
  for (int id : {1, 3}) Buzz(ctx, id);
  EXPECT_TRUE(host.sounds().empty());

  // A project without buzzer settings plays nothing.
  ASSERT_TRUE(Load(FourScreens(), "cycle-nobuzzer"));
  Buzz(ctx, 1);
  EXPECT_TRUE(host.sounds().empty());
}

// PLC data that stores nothing, so that only the runtime's own allocations count.
class SilentPlc final : public test::QuietPlcData {
 public:
  int writes = 0;
  void WriteValue(const TDMGR_VarRef&, int32_t) override { ++writes; }
  void WriteString(const TDMGR_VarRef&, const uint8_t*, size_t) override { ++writes; }
  void WriteText(const TDMGR_VarRef&, const char*, size_t) override { ++writes; }
  void WriteBit(const TDMGR_VarRef&, int) override { ++writes; }
};

// Screen changes, language redraws with pictures, the life bit, automatic
// logout and dropped requests: none of it allocates.
TEST_F(RuntimeCycleTest, CycleAllocatesNothing) {
  Json d = FourScreens();
  d["screens"][1]["picture"] = Json{
      {"languages", Json::array({Json{{"lang", 1033}, {"fill", kColour4}}, Json{{"lang", 1031}, {"fill", kColour3}}})}};
  d["screens"][1]["rect"] = {0, 0, 100, 100};
  for (Json& image : d["screens"][1]["picture"]["languages"]) {
    image["width"] = 100;
    image["height"] = 100;
  }
  d["screens"][2]["objects"] =
      Json::array({ColourList("lamp", Var{"M", "INT", 40}, {10, 10, 60, 40}, {kColour1, kColour2})});
  d["heartbeat"] = Json{{"interval", 2}, {"variable", Var{"M", "BOOL", 2, 0}.json()}};
  d["sections"] = Json::array({LoginSection(3, 10)});
  ASSERT_TRUE(Load(d, "cycle-noalloc"));
  SilentPlc silent;
  ctx.plc = &silent;
  FakePopup popup;
  ctx.popups[kPopupDateTime] = &popup;
  Run();

  kv::test::CountAllocations(true);
  for (int round = 0; round < 20; ++round) {
    RequestScreen(ctx, int16_t(1 + round % 4));
    Tick();
    RequestLanguage(ctx, round % 2 ? 1031 : 1033);
    Tick();
    RequestScreen(ctx, 77);
    Tick();
    if (round % 5 == 0) {
      ctx.accessLevel = 2;
      popup.open = true;
    }
    Tick(60);
    ctx.historyStep = true;
    RequestScreen(ctx, PopHistory(ctx));
    Tick();
  }
  kv::test::CountAllocations(false);
  EXPECT_EQ(kv::test::Allocations(), 0);
  EXPECT_GT(silent.writes, 20) << "the life bit and the logouts wrote";
  EXPECT_GT(popup.closes, 0) << "the logout closed the popup";
  ctx.popups = {};
  ctx.plc = &plc;
}

// The screen's objects follow their variables, but not while a popup is
// open; re-registration puts them into the popup channel.
TEST_F(RuntimeCycleTest, ObjectsFollowTheirValuesButWaitForAPopup) {
  constexpr uint16_t kOff = 0x0000, kOn = 0xFFE0, kFault = 0x07FF;
  Json d = FourScreens();
  d["screens"][1]["objects"] =
      Json::array({ColourList("lamp", Var{"M", "INT", 40}, {10, 10, 60, 40}, {kOff, kOn, kFault})});
  ASSERT_TRUE(Load(d, "cycle-objects"));
  FakePopup popup;
  ctx.popups[kPopupKeyboard] = &popup;
  Run();
  RequestScreen(ctx, 2);
  Tick();
  const auto& reg = plc.Registered(kChannelScreen);
  ASSERT_EQ(reg.size(), 1u) << "the object registered its variable when the screen opened";
  const TDMGR_VarRef lamp = reg[0];
  EXPECT_EQ(lamp.address, 40);

  plc.Set(lamp, 1);
  Tick();
  EXPECT_EQ(Px(20, 20), kOn);
  EXPECT_EQ(Px(5, 5), kColour2);

  popup.open = true;
  plc.Set(lamp, 2);
  Tick();
  Tick();
  EXPECT_EQ(Px(20, 20), kOn) << "not updated under the popup";
  popup.open = false;
  Tick();
  EXPECT_EQ(Px(20, 20), kFault);

  ctx.reRegister = true;
  Tick();
  const auto& popupReg = plc.Registered(kChannelPopup);
  EXPECT_NE(std::find(popupReg.begin(), popupReg.end(), lamp), popupReg.end());
  EXPECT_TRUE(plc.ChannelStarted(kChannelPopup));

  // A language change draws the whole screen again, objects included.
  host.Screen().FillRect(0, 0, 320, 240, 0x1234);
  RequestLanguage(ctx, 1031);
  Tick();
  EXPECT_EQ(Px(5, 5), kColour2);
  EXPECT_EQ(Px(20, 20), kFault);
  ctx.popups = {};
}

}  // namespace
