#pragma once
// The real visualization frame, offscreen, with a project made by kv-pfbuild
// and connected to a soft PLC in this process; mouse input in screen pixels.
#include <QMessageBox>
#include <QMouseEvent>
#include <filesystem>
#include <memory>
#include <string>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/visu/Fr_visu.h"
#include "app/visu/VisuRuntime.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/ui/TPFRT_Screen.h"
#include "tests/support/InProcessPlc.h"

namespace kvtest {

class VisuPlcFixture : public AppFixture {
 protected:
  // Builds `description` into a fresh folder, starts the soft PLC of
  // `plcConfig`, opens the project in the frame and waits for RUN; call
  // through ASSERT_NO_FATAL_FAILURE.
  void Start(const kv::test::Json& description, const std::string& name, const nlohmann::json& plcConfig) {
    KV_REQUIRE_PFBUILD();
    const kv::test::PfBuildResult built = kv::test::RunPfBuild(description, name);
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    const QString project = QString::fromStdString((FreshFolder("project") / (name + ".pfbin")).string());
    std::filesystem::copy_file(built.path, project.toStdString());
    projectPath_ = project.toStdString();
    kv::SetModalDialogHook([this](QDialog* d) {
      if (auto* box = qobject_cast<QMessageBox*>(d)) messages_ << box->text();
      if (acceptMessages_ && qobject_cast<QMessageBox*>(d) != nullptr) {
        d->accept();
        return;
      }
      ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
      d->reject();
    });
    plc_ = std::make_unique<kv::test::InProcessPlc>(plcConfig);
    main_ = kv::FormMain();
    main_->show();
    main_->SetMode(kv::MODE_VISU);
    frame_ = kv::FrameVisu();
    ASSERT_NE(frame_, nullptr);
    frame_->OpenProject(project, "127.0.0.1", false, true, plc_->port());
    ASSERT_TRUE(WaitFor([&] { return frame_->StatusText() == QLatin1String("Remote PLC is RUN"); }))
        << frame_->StatusText().toStdString();
    screen_ = dynamic_cast<kv::TPFRT_Screen*>(frame_->Runtime()->HostWidget());
    ASSERT_NE(screen_, nullptr);
  }
  void TearDown() override {
    kv::SetModalDialogHook([](QDialog* d) { d->reject(); });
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

  kv::TFormMain* main_ = nullptr;
  kv::TFrameVisu* frame_ = nullptr;
  kv::TPFRT_Screen* screen_ = nullptr;
  std::unique_ptr<kv::test::InProcessPlc> plc_;
  // Message boxes shown so far; taken (and closed) only when accepted.
  QStringList messages_;
  bool acceptMessages_ = false;
  std::filesystem::path projectPath_;  // the project file; its folder is the archive folder
};

}  // namespace kvtest
