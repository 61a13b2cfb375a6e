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
#include "tests/support/InputPlantProject.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

namespace kv {
namespace {

using test::Json;
using namespace test::input_plant;
using namespace std::chrono_literals;

class OperatorInputPlc : public testing::Test {
 protected:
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
  void TearDown() override {
    rt_.reset();
    plc_.reset();
  }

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
    ref.size = type == kDmgrBool ? 1 : type == kDmgrInt ? 2 : 4;
    if (type == kDmgrBool) {
      ref.bit = uint8_t(bit);
      ref.mask = uint8_t(1u << bit);
    }
    ASSERT_TRUE(Pump([&] {
      int32_t v = 0;
      return rt_->context().plc->GetValue(ref, &v) == 0 && v == value;
    })) << "DB1 byte "
        << byte;
    Ticks(3);
  }

  int Screen() {
    const auto s = rt_->context().Screen();
    return s.size() >= 6 ? static_cast<int16_t>(GetLE16(s.data() + 4)) : 0;
  }
  MouseInput& Mouse() { return host_.window()->mouse(); }
  void Click(int x, int y) {
    Mouse().Press(x, y);
    Mouse().Release(x, y);
  }
  int Writes() { return plc_->CountLines(": write "); }

  plcsim::PlcMemory& Memory() { return plc_->server().Memory(); }
  int16_t Int(int byte) { return DbInt(Memory(), byte); }
  void SetInt(int byte, int16_t v) { SetDbInt(Memory(), byte, v); }
  float Real(int byte) { return DbReal(Memory(), byte); }
  void SetReal(int byte, float f) { SetDbReal(Memory(), byte, f); }
  bool Bit(int byte, int bit) { return DbBit(Memory(), byte, bit); }

  SystemClock clock_;
  ManualRuntimeHost host_{clock_};
  std::unique_ptr<test::InProcessPlc> plc_;
  std::unique_ptr<TKVPictoformRT> rt_;
};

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
  Seen(kDmgrBool, 34, 0);  // the operability condition can be evaluated
  const int before = Writes();
  Click(kLevelX, kLevelY);
  Click(kDisabledX, kDisabledY);
  Click(kOverlapX, kOverlapY);
  ASSERT_TRUE(Pump([&] { return Int(42) == 2; }));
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
  Seen(kDmgrInt, 60, 30);
  Seen(kDmgrInt, 62, 5);
  Seen(kDmgrReal, 64, std::bit_cast<int32_t>(0.75f));
  Seen(kDmgrReal, 68, std::bit_cast<int32_t>(1.0f));
  Click(kIntStepX, kIntStepY);
  ASSERT_TRUE(Pump([&] { return Int(60) == 0 && Int(62) == 0; }));  // wrapped to low, clamped at low
  Click(kRealStepX, kRealStepY);
  ASSERT_TRUE(Pump([&] { return Real(64) == 1.0f && Real(68) == 0.0f; }));  // clamped at high, wrapped to low
}

TEST_F(OperatorInputPlc, UnknownActionCodeStillRunsTheOthers) {
  Click(kUnknownX, kUnknownY);
  ASSERT_TRUE(Pump([&] { return Int(70) == 5 && Int(72) == 6; }));
}

TEST_F(OperatorInputPlc, SliderDragWritesEveryMove) {
  Mouse().Press(60, 130);
  ASSERT_TRUE(Pump([&] { return Int(80) == 0 && Writes() >= 1; }));
  for (int x : {85, 110, 135}) {
    Mouse().Move(x, 130);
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
