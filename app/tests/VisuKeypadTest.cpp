// A setpoint typed on the numeric keypad in the real visualization frame,
// with mouse clicks on its keys and with the PC keyboard, reaches the soft PLC.
#include <QTest>

#include "VisuPlcFixture.h"
#include "runtime/popups/tests/PopupFixture.h"
#include "tests/support/InputPlantProject.h"

using namespace kv;
using namespace kv::test;
using kv::test::input_plant::DbInt;
using kv::test::input_plant::SetDbInt;

namespace {

using kvtest::WaitFor;

const Var kSetpoint{"DB", "INT", 0, 0, 1};

class VisuKeypad : public kvtest::VisuPlcFixture {
 protected:
  void SetUp() override {
    VisuPlcFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(Start(
        PopupProject(Json::array({Field87(kSetpoint, 1)}), {NumericLayout()}), "visu-keypad",
        nlohmann::json{{"cpu", {{"mode", "RUN"}, {"startup_ms", 50}}},
                       {"areas", {{"data_blocks", nlohmann::json::array({{{"number", 1}, {"size", 16}}})}}}}));
    if (IsSkipped()) return;
    // The start screen is open once its field has been drawn.
    ASSERT_TRUE(WaitFor([&] { return Px(10, 10) != kBlack; }));
  }
  plcsim::PlcMemory& Memory() { return plc_->server().Memory(); }
  uint16_t Px(int x, int y) { return screen_->Screen().Pixel(x, y); }
  bool KeypadShown() { return Px(layout_.keys[0].rect.left + 1, layout_.keys[0].rect.top + 1) == kKeyUp; }
  void OpenKeypad() {
    Click(50, 20);
    ASSERT_TRUE(WaitFor([&] { return KeypadShown(); }));
  }
  void ClickKey(int code) {
    for (const FixtureKey& k : layout_.keys)
      if (k.code == code) {
        int x, y;
        Centre(k.rect, &x, &y);
        Click(x, y);
        // One event per cycle: let the keypad take both before the next key.
        QTest::qWait(40);
        return;
      }
    ADD_FAILURE() << "no key " << code;
  }
  const PopupLayout layout_ = NumericLayout();
};

}  // namespace

TEST_F(VisuKeypad, MouseOnTheKeysWritesTheSetpoint) {
  SetDbInt(Memory(), 0, 125);
  ASSERT_NO_FATAL_FAILURE(OpenKeypad());
  for (int code : {4, 2, 46, 5}) ClickKey(code);
  EXPECT_EQ(DbInt(Memory(), 0), 125) << "nothing is written before Enter";
  ClickKey(13);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 0) == 425; }));
  ASSERT_TRUE(WaitFor([&] { return !KeypadShown(); })) << "closing redraws the screen";
}

TEST_F(VisuKeypad, PcKeyboardWritesTheSetpoint) {
  ASSERT_NO_FATAL_FAILURE(OpenKeypad());
  QTest::keyClicks(screen_, "-7.3");
  QTest::keyClick(screen_, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 0) == -73; }));
  ASSERT_TRUE(WaitFor([&] { return !KeypadShown(); }));

  // Escape closes without writing; Backspace and Space edit.
  ASSERT_NO_FATAL_FAILURE(OpenKeypad());
  QTest::keyClicks(screen_, "12 34");
  QTest::keyClick(screen_, Qt::Key_Backspace);
  QTest::keyClick(screen_, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), 0) == 30; }));
  ASSERT_TRUE(WaitFor([&] { return !KeypadShown(); }));
  ASSERT_NO_FATAL_FAILURE(OpenKeypad());
  QTest::keyClicks(screen_, "99");
  QTest::keyClick(screen_, Qt::Key_Escape);
  ASSERT_TRUE(WaitFor([&] { return !KeypadShown(); }));
  QTest::qWait(200);
  EXPECT_EQ(DbInt(Memory(), 0), 30);
}
