// Mouse clicks in the real visualization frame, offscreen, with the project
// connected to the soft PLC: the operator's presses reach the PLC.
#include <QMouseEvent>
#include <functional>
#include <memory>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/visu/Fr_visu.h"
#include "app/visu/VisuRuntime.h"
#include "runtime/ui/TPFRT_Screen.h"
#include "tests/support/InProcessPlc.h"
#include "tests/support/InputPlantProject.h"

using namespace kv;
using namespace kv::test::input_plant;
namespace fs = std::filesystem;

namespace {

using kvtest::WaitFor;

class VisuInput : public kvtest::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    KV_REQUIRE_PFBUILD();
    const test::PfBuildResult built = test::RunPfBuild(Project(), "visu-input");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    const QString project = QString::fromStdString((kvtest::FreshFolder("project") / "plant.pfbin").string());
    fs::copy_file(built.path, project.toStdString());
    SetModalDialogHook([](QDialog* d) {
      ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
      d->reject();
    });
    plc_ = std::make_unique<test::InProcessPlc>(
        nlohmann::json{{"cpu", {{"mode", "RUN"}, {"startup_ms", 50}}},
                       {"areas", {{"data_blocks", nlohmann::json::array({{{"number", 1}, {"size", 100}}})}}}});
    main_ = FormMain();
    main_->show();
    main_->SetMode(MODE_VISU);
    frame_ = FrameVisu();
    ASSERT_NE(frame_, nullptr);
    frame_->OpenProject(project, "127.0.0.1", false, true, plc_->port());
    ASSERT_TRUE(WaitFor([&] { return frame_->StatusText() == QLatin1String("Remote PLC is RUN"); }))
        << frame_->StatusText().toStdString();
    screen_ = dynamic_cast<TPFRT_Screen*>(frame_->Runtime()->HostWidget());
    ASSERT_NE(screen_, nullptr);
    // The start screen is drawn and its values have been read.
    ReadBack();
  }
  void TearDown() override {
    SetModalDialogHook([](QDialog* d) { d->reject(); });
    if (main_ != nullptr) main_->DestroyFrames();
    plc_.reset();
    AppFixture::TearDown();
  }

  // The middle of screen pixel (x, y) in the widget, whatever the zoom.
  QPoint At(int x, int y) const {
    const int sw = screen_->Screen().Width(), sh = screen_->Screen().Height();
    return {(2 * x + 1) * screen_->width() / (2 * sw), (2 * y + 1) * screen_->height() / (2 * sh)};
  }
  void Send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPoint p = At(x, y);
    QMouseEvent e(type, QPointF(p), QPointF(screen_->mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(screen_, &e);
  }
  void Press(int x, int y) { Send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton); }
  void Drag(int x, int y) { Send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
  void Release(int x, int y) { Send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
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

  TFormMain* main_ = nullptr;
  TFrameVisu* frame_ = nullptr;
  TPFRT_Screen* screen_ = nullptr;
  std::unique_ptr<test::InProcessPlc> plc_;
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
