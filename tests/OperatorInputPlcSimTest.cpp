// Clicks delivered through the runtime wrapper's host window to a project
// made by kv-pfbuild, connected to the soft PLC: what the operator presses
// reaches the PLC, one write job per action list.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/tests/PfBuild.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

namespace kv {
namespace {

using test::Json;
using namespace std::chrono_literals;

// Builds the descriptor of a DB1 variable at the given byte offset; only a BOOL gets a "bit"
// entry, so bit is ignored for INT and REAL.
Json Var(const char* type, int byte, int bit = 0) {
  Json v{{"area", "DB"}, {"db", 1}, {"type", type}, {"byte", byte}};
  if (std::string(type) == "BOOL") v["bit"] = bit;
  return v;
}

// Wraps an action list as one attribute: the code picks the attribute and its only field carries
// the list under "actions".
Json Actions(int code, Json list) { return Json{{"code", code}, {"fields", Json::array({Json{{"actions", list}}})}}; }
Json Write(const Json& var, int value) { return Json{{"action", "write"}, {"var", var}, {"value", value}}; }

// Press and release are separate attributes, 150 for press and 151 for release; a null list adds
// no attribute. Release comes before press in the parameters so that press can default to null.
Json Touch(std::vector<int> rect, Json release, Json press = nullptr) {
  Json o{{"type", 41}, {"rect", rect}, {"input", true}, {"fields", Json::array()}};
  o["attributes"] = Json::array();
  if (!press.is_null()) o["attributes"].push_back(Actions(150, press));
  if (!release.is_null()) o["attributes"].push_back(Actions(151, release));
  return o;
}

// Reuses Touch for the two action attributes, passing release before press to match Touch's order,
// then replaces the type and adds five zeroed fields.
Json Button(std::vector<int> rect, Json press, Json release) {
  Json o = Touch(rect, release, press);
  o["type"] = 76;
  o["fields"] = Json::array({Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}});
  return o;
}

// The sixth field names the variable. The toggle test expects each click to flip that BOOL between
// 0 and 1.
Json Toggle(std::vector<int> rect, const Json& var) {
  return Json{{"type", 79}, {"rect", rect}, {"input", true},
              {"fields", Json::array({Json{{"rect", rect}}, Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u32", 0}},
                                      Json{{"u32", 0}}, Json{{"var", var}}, Json{{"i32", 0}}, Json{{"i32", 1}},
                                      Json{{"u32", 0}}, Json{{"zeros", 6}}})}};
}

// The group test clicks one of three options on different INTs and expects its INT to become 1 and
// the others of the group to become 0.
Json Option(std::vector<int> rect, const Json& var) {
  return Json{{"type", 80}, {"rect", rect}, {"input", true},
              {"fields", Json::array({Json{{"rect", rect}}, Json{{"u16", 1}}, Json{{"u16", 0}}, Json{{"u16", 0}},
                                      Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"var", var}}, Json{{"i32", 1}},
                                      Json{{"i32", 0}}, Json{{"u32", 0}}, Json{{"zeros", 6}}})}};
}

// The touch rectangle runs from x 60 to 160, so the drag test expects x 85 to give 25 and a
// release at 160 to give 100.
Json Slider(std::vector<int> rect, std::vector<int> touch, const Json& var) {
  return Json{{"type", 36}, {"rect", rect}, {"input", true},
              {"fields", Json::array({Json{{"u8", 0}}, Json{{"u8", 0}}, Json{{"rect", touch}}, Json{{"rect", touch}},
                                      Json{{"rect", rect}}, Json{{"i32", 100}}, Json{{"i32", 0}}, Json{{"u16", 0}},
                                      Json{{"u16", 0}}, Json{{"var", var}}, Json{{"u16", 100}}, Json{{"u16", 0}},
                                      Json{{"u32", 0}}})}};
}

// Where the objects of the start screen are.
constexpr int kButtonX = 20, kButtonY = 20;
constexpr int kToggleX = 80, kToggleY = 20;
constexpr int kNextX = 120, kNextY = 20;
// This point lies in both the area at 10..60 marked overlapsAfter and the plain area at 40..90, so
// a click here decides which of the two gets it.
constexpr int kOverlapX = 50, kOverlapY = 80;
constexpr int kLevelX = 110, kLevelY = 80;
constexpr int kDisabledX = 160, kDisabledY = 80;
constexpr int kIntStepX = 210, kIntStepY = 80;
constexpr int kRealStepX = 260, kRealStepY = 80;
constexpr int kUnknownX = 20, kUnknownY = 130;
constexpr int kOptionY = 200;

// Screen 1 holds every object the tests press; screen 2 holds only a back button, which the screen
// test expects to lead back to screen 1.
Json Project() {
  Json d = test::MinimalProject();
  // The extra attribute 154 refers to the BOOL at DB1 byte 34, which stays 0, so the test expects
  // the INT at byte 52 never to be written.
  Json disabled = Touch({150, 60, 190, 100}, Json::array({Write(Var("INT", 52), 1)}));
  disabled["attributes"].push_back(Json{{"code", 154},
                                        {"fields", Json::array({Json{{"u8", 0}}, Json{{"var", Var("BOOL", 34, 0)}},
                                                                Json{{"i32", 1}}, Json{{"i32", 1}}})}});
  // Level 2 is higher than the level the operator starts at, so a click must not write DB1 byte
  // 50.
  Json level = Touch({100, 60, 140, 100}, Json::array({Write(Var("INT", 50), 1)}));
  level["level"] = 2;
  // Added to the list before the area at 40..90. Because of overlapsAfter, a click in the shared
  // part is expected to reach the later area and leave DB1 byte 40 at 0.
  Json lower = Touch({10, 60, 60, 100}, Json::array({Write(Var("INT", 40), 1)}));
  lower["overlapsAfter"] = true;
  d["screens"] = Json::array(
      {Json{{"number", 1},
            {"objects",
             Json::array({Button({10, 10, 60, 40}, Json::array({Write(Var("INT", 10), 1), Write(Var("INT", 12), 11)}),
                                 Json::array({Write(Var("INT", 14), 2)})),
                          Toggle({70, 10, 100, 40}, Var("BOOL", 30, 0)),
                          Button({110, 10, 160, 40}, nullptr, Json::array({Json{{"action", "changeScreen"}, {"screen", 2}}})),
                          lower, Touch({40, 60, 90, 100}, Json::array({Write(Var("INT", 42), 2)})), level, disabled,
                          Touch({200, 60, 240, 100},
                                Json::array({Json{{"action", "increase"}, {"var", Var("INT", 60)}, {"step", 10}, {"low", 0},
                                                  {"high", 30}, {"limit", "wrap"}},
                                             Json{{"action", "decrease"}, {"var", Var("INT", 62)}, {"step", 10}, {"low", 0},
                                                  {"high", 30}, {"limit", "clamp"}}})),
                          Touch({250, 60, 290, 100},
                                Json::array({Json{{"action", "increase"}, {"var", Var("REAL", 64)}, {"step", 0.5},
                                                  {"low", 0.0}, {"high", 1.0}, {"limit", "clamp"}},
                                             Json{{"action", "increase"}, {"var", Var("REAL", 68)}, {"step", 0.5},
                                                  {"low", 0.0}, {"high", 1.0}, {"limit", "wrap"}}})),
                          Touch({10, 110, 50, 150}, Json::array({Write(Var("INT", 70), 5), Json{{"action", 99}, {"hex", "01 02"}},
                                                                 Write(Var("INT", 72), 6)})),
                          Slider({60, 110, 170, 150}, {60, 120, 160, 140}, Var("INT", 80)),
                          Option({10, 190, 40, 210}, Var("INT", 90)), Option({50, 190, 80, 210}, Var("INT", 92)),
                          Option({90, 190, 120, 210}, Var("INT", 94))})}},
       Json{{"number", 2},
            {"objects", Json::array({Button({10, 10, 60, 40}, nullptr,
                                            Json::array({Json{{"action", "changeScreen"}, {"screen", 0}}}))})}}});
  return d;
}

class OperatorInputPlc : public testing::Test {
 protected:
  // The project is built first, then the PLC is started so its port is known. The port is set
  // before Connect. SetUp then waits until the runtime runs at screen 1, so every test starts from
  // the start screen.
  void SetUp() override {
    KV_REQUIRE_PFBUILD();
    const auto built = test::RunPfBuild(Project(), "input-plant");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    plc_ = std::make_unique<test::InProcessPlc>(plcsim::test::BaseConfig());
    rt_ = std::make_unique<TKVPictoformRT>(host_);
    ASSERT_TRUE(rt_->LoadProject(built.path));
    rt_->SetPlcAddress("127.0.0.1");
    rt_->SetPlcPort(plc_->port());
    ASSERT_TRUE(rt_->Connect());
    ASSERT_TRUE(Pump([&] { return rt_->runState() == kRunRunning && Screen() == 1; })) << rt_->statusText();
  }
  // The runtime goes first while the soft PLC still serves, so the runtime's connection ends
  // before its peer does.
  void TearDown() override {
    rt_.reset();
    plc_.reset();
  }

  // Each round ticks the host, runs the work posted to it and then checks done. It gives up after
  // 30 s and returns false, which callers turn into an assertion failure.
  bool Pump(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      host_.Tick();
      host_.RunPosted();
      if (done()) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }
  // The predicate first holds on its n+1st call, so Ticks(3) runs four rounds of host work.
  void Ticks(int n) {
    int ticks = 0;
    Pump([&] { return ++ticks > n; });
  }
  // Waits until the runtime has read `value` for the DB1 variable and drawn it.
  void Seen(uint8_t type, int byte, int32_t value, int bit = 0) {
    TDMGR_VarRef ref;
    ref.area = kDmgrAreaDataBlock;
    ref.db = 1;
    ref.type = type;
    ref.address = uint16_t(byte);
    // The size is 1 for a BOOL, 2 for an INT and 4 otherwise; the REAL test passes its float as
    // the same 32 bits in an int32_t.
    ref.size = type == kDmgrBool ? 1 : type == kDmgrInt ? 2 : 4;
    if (type == kDmgrBool) {
      ref.bit = uint8_t(bit);
      ref.mask = uint8_t(1u << bit);
    }
    // The value is read through the runtime's own PLC data, not from PLC memory, so this proves
    // the runtime has polled it. The three extra ticks afterwards give the screen time to be drawn
    // with it.
    ASSERT_TRUE(Pump([&] {
      int32_t v = 0;
      return rt_->context().plc->GetValue(ref, &v) == 0 && v == value;
    })) << "DB1 byte " << byte;
    Ticks(3);
  }

  int Screen() {
    const auto s = rt_->context().Screen();
    // The screen number is a little-endian 16-bit word at offset 4 of the screen record. A record
    // shorter than 6 bytes counts as screen 0.
    return s.size() >= 6 ? static_cast<int16_t>(GetLE16(s.data() + 4)) : 0;
  }
  MouseInput& Mouse() { return host_.window()->mouse(); }
  // No host rounds run between press and release, so the runtime sees both events on its next
  // tick.
  void Click(int x, int y) {
    Mouse().Press(x, y);
    Mouse().Release(x, y);
  }
  // Counts the lines of the soft PLC's log that mark a write request, one per write job.
  int Writes() { return plc_->CountLines(": write "); }

  int16_t Int(int byte) {
    uint8_t b[2] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaDataBlock, 1, size_t(byte), b));
    // PLC memory is big-endian; for example, the bytes 0xFF 0xFB read as -5.
    return static_cast<int16_t>(b[0] << 8 | b[1]);
  }
  // Stores straight into the soft PLC's memory, behind the runtime's back. The runtime sees the
  // value only after it polls again.
  void SetInt(int byte, int16_t v) {
    const uint8_t b[2] = {uint8_t(uint16_t(v) >> 8), uint8_t(v)};
    plc_->server().Memory().Store(kDmgrAreaDataBlock, 1, size_t(byte), b);
  }
  float Real(int byte) {
    uint8_t b[4] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaDataBlock, 1, size_t(byte), b));
    // The four big-endian bytes are joined into one word and reinterpreted as an IEEE float.
    return std::bit_cast<float>(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
  }
  void SetReal(int byte, float f) {
    const uint32_t u = std::bit_cast<uint32_t>(f);
    const uint8_t b[4] = {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
    plc_->server().Memory().Store(kDmgrAreaDataBlock, 1, size_t(byte), b);
  }
  bool Bit(int byte, int bit) {
    uint8_t b[1] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaDataBlock, 1, size_t(byte), b));
    return (b[0] >> bit) & 1;
  }

  SystemClock clock_;
  // host_ is built from clock_, so clock_ has to be declared above it.
  ManualRuntimeHost host_{clock_};
  std::unique_ptr<test::InProcessPlc> plc_;
  std::unique_ptr<TKVPictoformRT> rt_;
};

// The press runs two writes, to DB1 bytes 10 and 12. The counts check that they went as one
// request of two items and that the release write at byte 14 waits for the release as a second
// job.
TEST_F(OperatorInputPlc, PressAndReleaseActionsAreOneWriteJobEach) {
  const int before = Writes();
  Mouse().Press(kButtonX, kButtonY);
  ASSERT_TRUE(Pump([&] { return Int(10) == 1 && Int(12) == 11; }));
  EXPECT_EQ(plc_->CountLinesWhenAtLeast(": write ", before + 1), before + 1);
  EXPECT_EQ(plc_->CountLines("write 2 items"), 1);
  EXPECT_EQ(Int(14), 0);
  Mouse().Release(kButtonX, kButtonY);
  ASSERT_TRUE(Pump([&] { return Int(14) == 2; }));
  EXPECT_EQ(plc_->CountLinesWhenAtLeast(": write ", before + 2), before + 2);
}

TEST_F(OperatorInputPlc, ToggleFlipsTheBit) {
  // The runtime must have read the bit as 0 before the click, because a toggle flips the value the
  // runtime knows.
  Seen(kDmgrBool, 30, 0);
  Click(kToggleX, kToggleY);
  ASSERT_TRUE(Pump([&] { return Bit(30, 0); }));
  Seen(kDmgrBool, 30, 1);
  Click(kToggleX, kToggleY);
  ASSERT_TRUE(Pump([&] { return !Bit(30, 0); }));
}

TEST_F(OperatorInputPlc, ScreenChangeAndBack) {
  Click(kNextX, kNextY);
  ASSERT_TRUE(Pump([&] { return Screen() == 2; }));
  Click(20, 20);  // the back button of screen 2
  ASSERT_TRUE(Pump([&] { return Screen() == 1; }));
}

TEST_F(OperatorInputPlc, OverlapLevelAndOperability) {
  // Waiting for the runtime to read the condition bit lets the disabled area be judged by it and
  // not by a value not yet read.
  Seen(kDmgrBool, 34, 0);  // the operability condition can be evaluated
  const int before = Writes();
  Click(kLevelX, kLevelY);
  Click(kDisabledX, kDisabledY);
  Click(kOverlapX, kOverlapY);
  ASSERT_TRUE(Pump([&] { return Int(42) == 2; }));
  // Thirty further rounds give any write from the other two clicks time to reach the PLC before
  // the checks.
  Ticks(30);
  EXPECT_EQ(Int(40), 0);  // the lower of the overlapping areas stayed untouched
  EXPECT_EQ(Int(50), 0);  // above the operator's level
  EXPECT_EQ(Int(52), 0);  // disabled by its operability condition
  EXPECT_EQ(Writes(), before + 1);
}

TEST_F(OperatorInputPlc, IncreaseAndDecreaseAtTheLimits) {
  SetInt(60, 30);
  SetInt(62, 5);
  SetReal(64, 0.75f);
  SetReal(68, 1.0f);
  // Each step starts from the value the runtime has read, so each stored value must be seen first.
  Seen(kDmgrInt, 60, 30);
  Seen(kDmgrInt, 62, 5);
  Seen(kDmgrReal, 64, std::bit_cast<int32_t>(0.75f));
  Seen(kDmgrReal, 68, std::bit_cast<int32_t>(1.0f));
  Click(kIntStepX, kIntStepY);
  // INT 60: 30 + 10 = 40 exceeds the high of 30 and wraps to the low, 0. INT 62: 5 - 10 = -5 falls
  // below the low and clamps to 0.
  ASSERT_TRUE(Pump([&] { return Int(60) == 0 && Int(62) == 0; }));  // wrapped to low, clamped at low
  Click(kRealStepX, kRealStepY);
  // REAL 64: 0.75 + 0.5 = 1.25 clamps to the high, 1.0. REAL 68: 1.0 + 0.5 = 1.5 wraps to the low,
  // 0.0.
  ASSERT_TRUE(Pump([&] { return Real(64) == 1.0f && Real(68) == 0.0f; }));  // clamped at high, wrapped to low
}

TEST_F(OperatorInputPlc, UnknownActionCodeStillRunsTheOthers) {
  // Action 99 sits between the two writes, so both INTs arriving shows that the unknown code is
  // passed over without ending the list.
  Click(kUnknownX, kUnknownY);
  ASSERT_TRUE(Pump([&] { return Int(70) == 5 && Int(72) == 6; }));
}

TEST_F(OperatorInputPlc, SliderDragWritesEveryMove) {
  // A press at the left edge of the touch rectangle gives 0. The written count shows that even
  // this first value went to the PLC.
  Mouse().Press(60, 130);
  ASSERT_TRUE(Pump([&] { return Int(80) == 0 && Writes() >= 1; }));
  for (int x : {85, 110, 135}) {
    Mouse().Move(x, 130);
    // The value is the distance from the left edge, x - 60: 25, 50 and then 75.
    ASSERT_TRUE(Pump([&] { return Int(80) == x - 60; })) << x;
  }
  Mouse().Release(160, 130);
  ASSERT_TRUE(Pump([&] { return Int(80) == 100; }));
}

TEST_F(OperatorInputPlc, OptionButtonsClearTheOthersOfTheGroup) {
  Click(20, kOptionY);
  ASSERT_TRUE(Pump([&] { return Int(90) == 1; }));
  Seen(kDmgrInt, 90, 1);  // drawn "on"
  Click(100, kOptionY);
  ASSERT_TRUE(Pump([&] { return Int(94) == 1 && Int(90) == 0; }));
  EXPECT_EQ(Int(92), 0);
}

}  // namespace
}  // namespace kv
