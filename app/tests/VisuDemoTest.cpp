// The demo plant as the README tells a new user to try it, in the real frame
// against its own soft PLC: the setpoint on the keypad, and the engineer's
// button that asks for a login first.
#include <QTest>
#include <cstdlib>
#include <fstream>

#include "VisuPlcFixture.h"
#include "tests/support/InputPlantProject.h"

using namespace kv;
using kv::test::input_plant::DbInt;
using kv::test::input_plant::SetDbInt;

namespace {

namespace fs = std::filesystem;
using kvtest::WaitFor;

// Where the demo description puts things (screen pixels of the overview).
constexpr int kSetpointX = 442, kSetpointY = 79;      // the setpoint field, DB1.DBW12
constexpr int kEngineerX = 442, kEngineerY = 105;     // "= 65.0", level 2
constexpr int kSetpointByte = 12, kLevelByte = 14;    // DB1.DBW12, DB1.DBW14

class VisuDemo : public kvtest::VisuPlcFixture {
 protected:
  void SetUp() override {
    VisuPlcFixture::SetUp();
    const fs::path examples = fs::path(std::getenv("KV_SOURCE_DIR")) / "examples";
    std::ifstream projectFile(examples / "demo-plant.json");
    std::ifstream plantFile(examples / "demo-plcsim.json");
    ASSERT_TRUE(projectFile && plantFile);
    ASSERT_NO_FATAL_FAILURE(
        Start(kv::test::Json::parse(projectFile), "demo-plant", nlohmann::json::parse(plantFile)));
    if (IsSkipped()) return;
    // The overview is drawn: the setpoint field's white face is on screen.
    ASSERT_TRUE(WaitFor([&] { return Px(kSetpointX, kSetpointY - 8) == 0xFFFF; }, 5000));
    background_ = Px(300, 150);
    ASSERT_FALSE(PopupShown());
  }
  plcsim::PlcMemory& Memory() { return plc_->server().Memory(); }
  uint16_t Px(int x, int y) { return screen_->Screen().Pixel(x, y); }
  // Every popup of the demo covers the strip of background between the
  // value fields and the tank.
  bool PopupShown() {
    for (int y : {100, 150, 200})
      if (Px(300, y) != background_) return true;
    return false;
  }
  // One event per cycle: give the runtime time for press and release.
  void Tap(int x, int y) {
    Click(x, y);
    QTest::qWait(60);
  }
  uint16_t background_ = 0;
};

}  // namespace

TEST_F(VisuDemo, SetpointOnTheKeypad) {
  Tap(kSetpointX, kSetpointY);
  ASSERT_TRUE(WaitFor([&] { return PopupShown(); }));
  QTest::keyClicks(screen_, "72.5");
  QTest::keyClick(screen_, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), kSetpointByte) == 725; }));
  EXPECT_TRUE(WaitFor([&] { return !PopupShown(); }));
}

TEST_F(VisuDemo, EngineerButtonAsksForTheEngineersLogin) {
  SetDbInt(Memory(), kSetpointByte, 123);
  // At level 0 the button opens the user list and writes nothing.
  Tap(kEngineerX, kEngineerY);
  ASSERT_TRUE(WaitFor([&] { return PopupShown(); }));
  QTest::qWait(200);
  EXPECT_EQ(DbInt(Memory(), kSetpointByte), 123);

  // The second row is the engineer; the login dialog follows with its keys
  // 1-9 in three rows, then Escape, 0 and Enter.
  Tap(240, 115);
  QTest::qWait(100);
  for (int i = 0; i < 4; ++i) Tap(240, 108);  // "2"
  Tap(304, 222);                              // Enter
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), kLevelByte) == 2; })) << "the level variable";
  ASSERT_TRUE(WaitFor([&] { return !PopupShown(); }));

  Tap(kEngineerX, kEngineerY);
  EXPECT_TRUE(WaitFor([&] { return DbInt(Memory(), kSetpointByte) == 650; }));
}
