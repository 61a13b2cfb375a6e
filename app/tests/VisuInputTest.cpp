// Mouse clicks in the real visualization frame, offscreen, with the project
// connected to the soft PLC: the operator's presses reach the PLC.
#include <QMouseEvent>
#include <functional>
#include <memory>

#include "VisuPlcFixture.h"
#include "tests/support/InputPlantProject.h"

using namespace kv;
using namespace kv::test::input_plant;

namespace {

using kvtest::WaitFor;

class VisuInput : public kvtest::VisuPlcFixture {
 protected:
  void SetUp() override {
    VisuPlcFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(Start(
        Project(), "visu-input",
        nlohmann::json{{"cpu", {{"mode", "RUN"}, {"startup_ms", 50}}},
                       {"areas", {{"data_blocks", nlohmann::json::array({{{"number", 1}, {"size", 100}}})}}}}));
    if (IsSkipped()) return;
    // The start screen is drawn and its values have been read.
    ReadBack();
  }
  plcsim::PlcMemory& Memory() { return plc_->server().Memory(); }
  int Writes() { return plc_->CountLines(": write "); }
  // Two more reads than now: the last of them began after this call, so the
  // runtime holds what the PLC holds now; then a little time to draw it.
  void ReadBack() {
    const int reads = plc_->CountLines(": read ");
    ASSERT_TRUE(WaitFor([&] { return plc_->CountLines(": read ") >= reads + 2; }));
    QTest::qWait(50);
  }
};

}  // namespace

TEST_F(VisuInput, ButtonPressAndReleaseAreOneWriteJobEach) {
  const int before = Writes();
  Press(kButtonX, kButtonY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 10) == 1 && DbInt(Memory(), 12) == 11; }));
  EXPECT_EQ(plc_->CountLinesWhenAtLeast(": write ", before + 1), before + 1);
  EXPECT_EQ(DbInt(Memory(), 14), 0);
  Release(kButtonX, kButtonY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 14) == 2; }));
  EXPECT_EQ(plc_->CountLinesWhenAtLeast(": write ", before + 2), before + 2);
}

TEST_F(VisuInput, ToggleFlipsTheBit) {
  ASSERT_FALSE(DbBit(Memory(), 30, 0));
  Click(kToggleX, kToggleY);
  ASSERT_TRUE(WaitFor([&] { return DbBit(Memory(), 30, 0); }));
  ReadBack();
  Click(kToggleX, kToggleY);
  ASSERT_TRUE(WaitFor([&] { return !DbBit(Memory(), 30, 0); }));
}

TEST_F(VisuInput, ScreenChangeButtonAndBack) {
  const auto green = [&] { return screen_->Screen().Pixel(300, 230) == 0x07E0; };
  ASSERT_FALSE(green());
  Click(kNextX, kNextY);
  ASSERT_TRUE(WaitFor(green));
  Click(20, 20);  // the back button of the second screen
  ASSERT_TRUE(WaitFor([&] { return !green(); }));
}

TEST_F(VisuInput, SliderDragAndGuardedAreas) {
  Press(60, 130);
  for (int x : {85, 110, 135}) {
    Drag(x, 130);
    ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 80) == x - 60; })) << x;
  }
  Release(160, 130);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 80) == 100; }));

  // Above the operator's level, disabled, and the lower of two overlapping areas: untouched.
  Click(kLevelX, kLevelY);
  Click(kDisabledX, kDisabledY);
  Click(kOverlapX, kOverlapY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 42) == 2; }));
  QTest::qWait(100);
  EXPECT_EQ(DbInt(Memory(), 40), 0);
  EXPECT_EQ(DbInt(Memory(), 50), 0);
  EXPECT_EQ(DbInt(Memory(), 52), 0);
}

TEST_F(VisuInput, StepsOptionsAndAnUnknownAction) {
  SetDbInt(Memory(), 60, 30);
  SetDbInt(Memory(), 62, 5);
  SetDbReal(Memory(), 64, 0.75f);
  SetDbReal(Memory(), 68, 1.0f);
  ReadBack();
  Click(kIntStepX, kIntStepY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 60) == 0 && DbInt(Memory(), 62) == 0; }));
  Click(kRealStepX, kRealStepY);
  ASSERT_TRUE(WaitFor([&] { return DbReal(Memory(), 64) == 1.0f && DbReal(Memory(), 68) == 0.0f; }));

  Click(kUnknownX, kUnknownY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 70) == 5 && DbInt(Memory(), 72) == 6; }));

  Click(20, kOptionY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 90) == 1; }));
  ReadBack();  // drawn "on"
  Click(100, kOptionY);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 94) == 1 && DbInt(Memory(), 90) == 0; }));
  EXPECT_EQ(DbInt(Memory(), 92), 0);
}
