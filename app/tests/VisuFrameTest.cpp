// The visualization frame driven as a user would, with the real runtime
// wrapper, project files made by kv-pfbuild and the soft PLC on loopback.
#include <QAction>
#include <QCheckBox>
#include <QSpinBox>
#include <QToolBar>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <fstream>
#include <functional>
#include <memory>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/dialogs/FormAddress.h"
#include "app/dialogs/FormConnParam.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormSettings.h"
#include "app/visu/Fr_visu.h"
#include "components/PFMessages.h"
#include "runtime/tests/PfBuild.h"
#include "tests/support/InProcessPlc.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Width and height written into the project description in SetUp. ZoomLimitsAndSteps uses kScreenW
// to work out the expected window width, and LeavingWhileConnectedSavesProjectAndWindowSettings
// uses it to work out the stored zoom.
constexpr int kScreenW = 640;
constexpr int kScreenH = 480;

using kvtest::WaitFor;

// The soft PLC's CPU is set to RUN with a 50 ms startup and has one data block, number 1, of 16
// bytes. The "Remote PLC is RUN" status that OpenAndConnect and several tests wait for depends on
// this RUN mode.
nlohmann::json PlcConfig() {
  return {{"cpu", {{"mode", "RUN"}, {"startup_ms", 50}}},
          {"areas", {{"data_blocks", nlohmann::json::array({{{"number", 1}, {"size", 16}}})}}}};
}

// Each test gets a freshly built project, copied alone into its own folder, and a main form
// already in visualization mode. Every modal dialog passes through one hook. A test answers the
// dialogs it expects by setting onDialog_. While onDialog_ is empty, any dialog fails the test and
// is rejected.
class VisuFrame : public kvtest::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    KV_REQUIRE_PFBUILD();
    test::Json desc = test::MinimalProject();
    desc["project"]["width"] = kScreenW;
    desc["project"]["height"] = kScreenH;
    const test::PfBuildResult built = test::RunPfBuild(desc, "visu-frame");
    // If this assertion fails, SetUp stops before main_ is set. That is why TearDown checks main_
    // for null.
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    // A folder of its own, so the project-level settings file starts absent.
    project_ = QString::fromStdString((kvtest::FreshFolder("project") / "plant.pfbin").string());
    fs::copy_file(built.path, project_.toStdString());
    // The dialog is counted and a message box's text is recorded before onDialog_ runs. Tests
    // therefore see the text even when their handler simply accepts the box.
    SetModalDialogHook([this](QDialog* d) {
      ++dialogs_;
      if (auto* box = qobject_cast<QMessageBox*>(d)) messages_ << box->text();
      if (onDialog_) {
        onDialog_(d);
      } else {
        ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
        d->reject();
      }
    });
    // The form is shown and switched to MODE_VISU before FrameVisu() is asked for the frame. The
    // ASSERT_NE stops the test if no visualization frame exists in that mode.
    main_ = FormMain();
    main_->show();
    main_->SetMode(MODE_VISU);
    frame_ = FrameVisu();
    ASSERT_NE(frame_, nullptr);
  }
  void TearDown() override {
    // onDialog_ is cleared first and the hook becomes a silent reject. Dialogs raised while the
    // frames are torn down then neither run a test's lambda, which may capture test locals, nor
    // add failures.
    onDialog_ = nullptr;
    SetModalDialogHook([](QDialog* d) { d->reject(); });
    // The frames are destroyed while the soft PLC still exists. The PLC is stopped only
    // afterwards.
    if (main_ != nullptr) main_->DestroyFrames();
    plc_.reset();
    // Clears switches such as /v, /start and /full so they do not reach the next test's
    // MSG_STARTUP.
    SetProgramArguments({});
    AppFixture::TearDown();
  }
  // Each call replaces any earlier PLC. port() is only valid once this has run.
  void StartPlc() { plc_ = std::make_unique<test::InProcessPlc>(PlcConfig()); }
  QString Port() const { return QString::number(plc_->port()); }
  // Polls the status bar text until it matches exactly. It returns false if WaitFor times out. It
  // is also used for non-connected texts such as STOP and "Could not connect to remote PLC.".
  bool ConnectedTo(const char* status) {
    return WaitFor([&] { return frame_->StatusText() == QLatin1String(status); });
  }
  // Opens with the fourth argument true, which tests use when they expect a connection attempt;
  // false leaves the project unconnected. A failed ASSERT here returns only from this helper, and
  // the calling test goes on with its later checks.
  void OpenAndConnect() {
    StartPlc();
    frame_->OpenProject(project_, "127.0.0.1", false, true, plc_->port());
    ASSERT_TRUE(ConnectedTo("Remote PLC is RUN")) << frame_->StatusText().toStdString();
  }
  QString ZoomText() const { return frame_->tbMainZoom->currentText(); }
  // Typed as a user would: the box takes digits and a percent sign only.
  void TypeZoom(const QString& text) {
    // The text is cleared first so the typed keys replace the current zoom instead of being
    // appended to it.
    frame_->tbMainZoom->lineEdit()->clear();
    QTest::keyClicks(frame_->tbMainZoom->lineEdit(), text);
    // Return commits the entry, and processEvents lets the frame apply or refuse it before the
    // caller checks.
    QTest::keyClick(frame_->tbMainZoom->lineEdit(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }

  // Path of the project copy inside the fresh "project" folder; the project-level settings file is
  // written next to it.
  QString project_;
  TFormMain* main_ = nullptr;
  TFrameVisu* frame_ = nullptr;
  std::unique_ptr<test::InProcessPlc> plc_;
  std::function<void(QDialog*)> onDialog_;
  // Counts every modal dialog, including those onDialog_ answers. messages_ holds only QMessageBox
  // texts.
  int dialogs_ = 0;
  QStringList messages_;
};

// The /start switch makes MSG_STARTUP open and connect with no dialog. When connected to a RUN
// PLC, the status image is 3 with a green background, Connect is checked and disabled, and the
// address and connection parameters are locked.
TEST_F(VisuFrame, StartSwitchesConnectWithoutAnyDialog) {
  StartPlc();
  SetProgramArguments({"/v=" + project_.toStdString(), "/r=127.0.0.1", "/p=" + Port().toStdString(), "/start"});
  SendPFMessage(frame_, MSG_STARTUP);
  ASSERT_TRUE(frame_->ProjectOpen());
  ASSERT_TRUE(ConnectedTo("Remote PLC is RUN")) << frame_->StatusText().toStdString();
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(frame_->StatusImage(), 3);
  EXPECT_EQ(frame_->StatusBackground(), QColor(0, 255, 0));
  EXPECT_TRUE(frame_->acPlcConnect->isChecked());
  EXPECT_FALSE(frame_->acPlcConnect->isEnabled());
  EXPECT_TRUE(frame_->acPlcDisconnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcDisconnect->isChecked());
  EXPECT_FALSE(frame_->edPlcAddress->isEnabled());
  EXPECT_FALSE(frame_->acPlcConnPrm->isEnabled());
  EXPECT_EQ(frame_->edPlcAddress->text(), "127.0.0.1");
  EXPECT_EQ(FormSettings()->RemotePort, plc_->port());
  // "plant" in the title comes from the copied file name plant.pfbin, followed by the address in
  // brackets.
  EXPECT_TRUE(main_->windowTitle().startsWith("plant [127.0.0.1] - ")) << main_->windowTitle().toStdString();

  // Disconnect takes effect at once: the status image drops to 0 and the address field unlocks
  // without waiting for events.
  frame_->acPlcDisconnect->trigger();
  EXPECT_EQ(frame_->StatusImage(), 0);
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcDisconnect->isEnabled());
  EXPECT_TRUE(frame_->edPlcAddress->isEnabled());
}

// /full checks the full-screen action and hides the tool bars and the status bar. Triggering the
// action again restores both.
TEST_F(VisuFrame, FullSwitchShowsTheWindowFullScreen) {
  StartPlc();
  SetProgramArguments({"/v=" + project_.toStdString(), "/r=127.0.0.1", "/p=" + Port().toStdString(), "/full"});
  SendPFMessage(frame_, MSG_STARTUP);
  ASSERT_TRUE(frame_->ProjectOpen());
  EXPECT_TRUE(frame_->acViewFullScr->isChecked());
  EXPECT_TRUE(main_->isFullScreen());
  EXPECT_FALSE(frame_->ToolBars->isVisible());
  EXPECT_FALSE(frame_->StatusBar->isVisible());
  frame_->acViewFullScr->trigger();
  EXPECT_FALSE(frame_->acViewFullScr->isChecked());
  EXPECT_FALSE(main_->isFullScreen());
  EXPECT_TRUE(frame_->ToolBars->isVisible());
  EXPECT_TRUE(frame_->StatusBar->isVisible());
}

// An empty address makes OpenProject ask with TFormConnParam. Rejecting that dialog leaves the
// frame in its no-project state, where Upload stays enabled.
TEST_F(VisuFrame, NoAddressAsksForConnectionParametersAndCancelOpensNothing) {
  onDialog_ = [](QDialog* d) {
    ASSERT_NE(qobject_cast<TFormConnParam*>(d), nullptr);
    d->reject();
  };
  frame_->OpenProject(project_, QString(), false, false, 102);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(frame_->ProjectOpen());
  EXPECT_FALSE(frame_->edPlcAddress->isEnabled());
  EXPECT_FALSE(frame_->tbMainZoom->isEnabled());
  EXPECT_FALSE(frame_->acFileClose->isEnabled());
  EXPECT_TRUE(frame_->acFileUpload->isEnabled());
}

// The dialog sets address, rack, slot, resource and port. The frame is expected to hold exactly
// the address, TSAPs and port checked below. Opening does not connect: Connect is enabled and
// Disconnect stays checked.
TEST_F(VisuFrame, ConnectionParametersFromTheDialogReachTheFrame) {
  onDialog_ = [](QDialog* d) {
    auto* prm = qobject_cast<TFormConnParam*>(d);
    ASSERT_NE(prm, nullptr);
    prm->edAddress->setText("10.0.0.9");
    prm->partner.seRack->setValue(1);
    prm->partner.seSlot->setValue(3);
    prm->partner.edResource->setText("03");
    prm->cbPort->setChecked(true);
    prm->sePort->setValue(4000);
    prm->btOk->click();
  };
  frame_->OpenProject(project_, QString(), false, false, 102);
  ASSERT_TRUE(frame_->ProjectOpen());
  EXPECT_EQ(frame_->edPlcAddress->text(), "10.0.0.9");
  EXPECT_EQ(frame_->RemoteTsap, "0323");
  // The local TSAP is left as the frame's own value; the dialog does not touch it.
  EXPECT_EQ(frame_->LocalTsap, "0100");
  EXPECT_EQ(frame_->RemotePort, 4000);
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcConnect->isChecked());
  EXPECT_TRUE(frame_->acPlcDisconnect->isChecked());
  // Closing keeps them for the next opening of this project.
  frame_->acFileClose->trigger();
  EXPECT_FALSE(frame_->ProjectOpen());
  // Reads the project-level settings file that closing the project wrote into the project's
  // folder.
  TSettings stored;
  ASSERT_TRUE(stored.LoadProjectSettings(project_.toStdString()));
  EXPECT_EQ(stored.RemoteAddr, "10.0.0.9");
  EXPECT_EQ(stored.RemotePort, 4000);
  EXPECT_EQ(stored.RemoteTsap, "0323");
  frame_->OpenProject(project_, QString(), false, false, 102);
  // The second open also passes an empty address, but it is filled from the stored settings, so no
  // second dialog appears.
  EXPECT_EQ(dialogs_, 1) << "the project's own settings hold the address now";
  EXPECT_EQ(frame_->edPlcAddress->text(), "10.0.0.9");
}

TEST_F(VisuFrame, PlcStopTurnsTheStatusRedAndRunGreenAgain) {
  OpenAndConnect();
  // RequestMode switches the soft PLC's CPU while the link stays up. STOP shows status image 2 on
  // red, and RUN turns the background back to green.
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Stop));
  ASSERT_TRUE(ConnectedTo("Remote PLC is STOP")) << frame_->StatusText().toStdString();
  EXPECT_EQ(frame_->StatusImage(), 2);
  EXPECT_EQ(frame_->StatusBackground(), QColor(Qt::red));
  EXPECT_TRUE(frame_->acPlcDisconnect->isEnabled()) << "still connected while the PLC stops";
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Run));
  ASSERT_TRUE(ConnectedTo("Remote PLC is RUN")) << frame_->StatusText().toStdString();
  EXPECT_EQ(frame_->StatusBackground(), QColor(0, 255, 0));
}

TEST_F(VisuFrame, LostLinkShowsNoResponseOnceAndKeepsTheProject) {
  OpenAndConnect();
  onDialog_ = [](QDialog* d) { d->accept(); };
  // Destroying the PLC closes the link under the connected frame.
  plc_.reset();  // the soft PLC goes away with the link
  ASSERT_TRUE(WaitFor([&] { return !messages_.isEmpty(); }));
  // After the first message, a further 300 ms lets any second message arrive, so the size check
  // can prove exactly one.
  QTest::qWait(300);
  ASSERT_EQ(messages_.size(), 1) << messages_.join(" | ").toStdString();
  EXPECT_EQ(messages_.front(), "No response from the device.\r\nConnection is closed.");
  EXPECT_TRUE(frame_->ProjectOpen());
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcConnect->isChecked());
  EXPECT_FALSE(frame_->acPlcDisconnect->isEnabled());
  EXPECT_TRUE(frame_->edPlcAddress->isEnabled());
  EXPECT_TRUE(frame_->acPlcConnPrm->isEnabled());
}

// The port comes from a PLC that was started and then destroyed, so the connect attempt is
// refused. The project stays open and the same "No response" message as for a lost link appears.
TEST_F(VisuFrame, RefusedConnectionEndsInProjectOpen) {
  StartPlc();
  const uint16_t port = plc_->port();
  plc_.reset();  // nobody listens there any more
  onDialog_ = [](QDialog* d) { d->accept(); };
  frame_->OpenProject(project_, "127.0.0.1", false, true, port);
  ASSERT_TRUE(ConnectedTo("Could not connect to remote PLC.")) << frame_->StatusText().toStdString();
  ASSERT_TRUE(WaitFor([&] { return !messages_.isEmpty(); }));
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  EXPECT_FALSE(frame_->acPlcConnect->isChecked());
  EXPECT_TRUE(frame_->ProjectOpen());
  EXPECT_EQ(messages_, QStringList({"No response from the device.\r\nConnection is closed."}));
  EXPECT_TRUE(frame_->edPlcAddress->isEnabled());
}

// Each step acts, lets events run, then checks three things: the zoom box text, the stored zoom,
// and the main window width. The zoom stays within 20% to 500% and the increment and decrement
// actions move it in 25% steps. A step that would leave that range, or typed text below 20 or not
// a number, leaves the zoom unchanged.
TEST_F(VisuFrame, ZoomLimitsAndSteps) {
  frame_->OpenProject(project_, "127.0.0.1", false, false, 102);
  ASSERT_TRUE(frame_->ProjectOpen());
  EXPECT_TRUE(frame_->tbMainZoom->isEnabled());
  struct Step {
    std::function<void()> act;
    const char* zoom;
  } steps[] = {
      {[&] { frame_->SetZoom(500); }, "500%"},
      {[&] { frame_->acViewZoomInc->trigger(); }, "500%"},  // beyond the limit: nothing
      {[&] { frame_->acViewZoomDec->trigger(); }, "475%"},
      {[&] { TypeZoom("15"); }, "475%"},  // refused
      {[&] { TypeZoom("20"); }, "20%"},
      {[&] { frame_->acViewZoomDec->trigger(); }, "20%"},
      {[&] { frame_->SetZoom(25); }, "25%"},
      {[&] { frame_->acViewZoomDec->trigger(); }, "25%"},  // 0 would be below 20
      {[&] { TypeZoom("150%"); }, "150%"},
      {[&] { TypeZoom("abc"); }, "150%"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].act();
    QCoreApplication::processEvents();
    EXPECT_EQ(ZoomText(), steps[i].zoom) << "step " << i;
    // chopped(1) drops the percent sign, so "475%" gives 475.
    const int zoom = QString(steps[i].zoom).chopped(1).toInt();
    EXPECT_EQ(FormSettings()->Zoom, zoom) << "step " << i;
    // The width is rounded half up. For 475: (640*475+50)/100 = 3040. For 25: (16000+50)/100 =
    // 160.
    EXPECT_EQ(main_->width(), (kScreenW * zoom + 50) / 100) << "step " << i;
  }
}

TEST_F(VisuFrame, ResizingTheWindowSetsTheZoomFromItsWidth) {
  frame_->OpenProject(project_, "127.0.0.1", false, false, 102);
  ASSERT_TRUE(frame_->ProjectOpen());
  // The zoom follows the window width. A width of 1280 is twice 640, giving 200%; 640*3/4 = 480
  // gives 75%.
  main_->resize(kScreenW * 2, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(ZoomText(), "200%");
  EXPECT_EQ(FormSettings()->Zoom, 200);
  main_->resize(kScreenW * 3 / 4, 500);
  QCoreApplication::processEvents();
  EXPECT_EQ(ZoomText(), "75%");
  // The host window fills what lies between the bars.
  QWidget* host = frame_->Runtime()->HostWidget();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->width(), main_->width());
}

TEST_F(VisuFrame, InvalidProjectFilesShowTheRuntimeMessageAndLeaveTheWindowUsable) {
  const fs::path folder = kvtest::FreshFolder("bad");
  const std::string garbage = (folder / "garbage.pfbin").string();
  // The file has plain text where a project binary is expected, so the runtime rejects it.
  std::ofstream(garbage) << "this is no project, but long enough for a header";
  test::Json noInfo = test::MinimalProject();
  // pfbuild still succeeds with the project section set to null; it is the runtime that refuses
  // the result.
  noInfo["project"] = nullptr;
  const test::PfBuildResult built = test::RunPfBuild(noInfo, "no-info");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  struct Case {
    std::string file;
    const char* message;  // the path follows, except after the system's own text
    bool withPath;
  } cases[] = {
      {(folder / "missing.pfbin").string(), "No such file or directory", false},
      {garbage, "Invalid binary file\r\n\r\n", true},
      {built.path, "Invalid project information\r\n\r\n", true},
  };
  onDialog_ = [](QDialog* d) { d->accept(); };
  for (const Case& c : cases) {
    messages_.clear();
    frame_->OpenProject(QString::fromStdString(c.file), "127.0.0.1", false, true, 102);
    ASSERT_EQ(messages_.size(), 1) << c.file;
    // For example, the garbage case expects "Invalid binary file\r\n\r\n" followed by that file's
    // full path.
    const QString expected = QString::fromLatin1(c.message) + (c.withPath ? QString::fromStdString(c.file) : QString());
    EXPECT_EQ(messages_.front(), expected);
    EXPECT_FALSE(frame_->ProjectOpen());
    // Although the connect argument is true, a failed open must leave no connection waiting.
    EXPECT_FALSE(frame_->ConnectPending);
    EXPECT_TRUE(frame_->acFileOpen->isEnabled());
    EXPECT_FALSE(frame_->edPlcAddress->isEnabled());
  }
  // With onDialog_ cleared, any dialog during this good open fails the test. So opening after the
  // failures must run without prompts.
  onDialog_ = nullptr;
  frame_->OpenProject(project_, "127.0.0.1", false, false, 102);
  EXPECT_TRUE(frame_->ProjectOpen());
}

TEST_F(VisuFrame, StateTableOfTheActions) {
  // The states with no project open: status image -1, Disconnect checked but disabled, an empty
  // address and zoom text, and only Upload among these enabled. They are checked before opening
  // and again after closing.
  auto expectNoProject = [&] {
    EXPECT_FALSE(frame_->acPlcConnect->isEnabled());
    EXPECT_FALSE(frame_->acPlcConnect->isChecked());
    EXPECT_FALSE(frame_->acPlcDisconnect->isEnabled());
    EXPECT_TRUE(frame_->acPlcDisconnect->isChecked());
    EXPECT_FALSE(frame_->edPlcAddress->isEnabled());
    EXPECT_TRUE(frame_->edPlcAddress->text().isEmpty());
    EXPECT_FALSE(frame_->acPlcConnPrm->isEnabled());
    EXPECT_FALSE(frame_->tbMainZoom->isEnabled());
    EXPECT_TRUE(frame_->tbMainZoom->currentText().isEmpty());
    EXPECT_FALSE(frame_->acFileClose->isEnabled());
    EXPECT_FALSE(frame_->acViewZoomInc->isEnabled());
    EXPECT_TRUE(frame_->acFileUpload->isEnabled());
    EXPECT_EQ(frame_->StatusImage(), -1);
  };
  expectNoProject();
  // Opening without connecting gives status image 0 with the "initialized" text, and disables
  // Upload while a project is open.
  frame_->OpenProject(project_, "plc", false, false, 102);
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  EXPECT_TRUE(frame_->edPlcAddress->isEnabled());
  EXPECT_TRUE(frame_->acPlcConnPrm->isEnabled());
  EXPECT_TRUE(frame_->acFileClose->isEnabled());
  EXPECT_FALSE(frame_->acFileUpload->isEnabled());
  EXPECT_EQ(frame_->StatusImage(), 0);
  EXPECT_EQ(frame_->StatusText(), "Visualization data initialized.");
  // Editing the address enables Connect exactly when it is not empty.
  frame_->edPlcAddress->clear();
  EXPECT_FALSE(frame_->acPlcConnect->isEnabled());
  frame_->edPlcAddress->setText("10.1.2.3");
  EXPECT_TRUE(frame_->acPlcConnect->isEnabled());
  frame_->acFileClose->trigger();
  expectNoProject();
  // Closing restores the bare application title without project name or address.
  EXPECT_EQ(main_->windowTitle(), ApplicationTitle());
}

TEST_F(VisuFrame, ArchiveModeStartsASecondInstanceOrSwitchesThisWindow) {
  QStringList launched;
  // The launcher is replaced so no real process starts. It records the arguments and reports
  // success.
  TFrameVisu::SetInstanceLauncher([&](const QString&, const QStringList& args) {
    launched = args;
    return true;
  });
  frame_->OpenProject(project_, "10.0.0.7", false, false, 4000);
  // With an address set, Archive starts a second instance with mode, address, project and port
  // switches, and this window stays in visualization mode.
  frame_->acExtraArchive->trigger();
  EXPECT_EQ(launched, QStringList({"/mode=archive", "/r=10.0.0.7", "/v=" + project_, "/p=4000"}));
  QCoreApplication::processEvents();
  EXPECT_EQ(main_->Mode, MODE_VISU);

  frame_->edPlcAddress->clear();
  launched.clear();
  // With the address empty, nothing is launched. The project is handed over through
  // HandoverProject, and this window switches to archive mode once events run.
  frame_->acExtraArchive->trigger();
  EXPECT_TRUE(launched.isEmpty());
  EXPECT_EQ(FormSettings()->HandoverProject, project_.toStdString());
  QCoreApplication::processEvents();
  EXPECT_EQ(main_->Mode, MODE_ARCHIVE);
  frame_ = nullptr;
  // The launcher captures the local `launched`, so it is removed before the test ends.
  TFrameVisu::SetInstanceLauncher(nullptr);
}

TEST_F(VisuFrame, LanguageReloadKeepsTheStates) {
  frame_->OpenProject(project_, "plc", false, false, 102);
  frame_->edPlcAddress->clear();
  const bool connectEnabled = frame_->acPlcConnect->isEnabled();
  // With the address cleared, Connect is disabled. A language reload must keep that state and the
  // enabled address and zoom controls, while the action texts are reloaded.
  SendPFMessage(frame_, MSG_LANGUAGE_RELOAD, 1);
  EXPECT_EQ(frame_->acPlcConnect->isEnabled(), connectEnabled);
  EXPECT_TRUE(frame_->edPlcAddress->isEnabled());
  EXPECT_TRUE(frame_->tbMainZoom->isEnabled());
  EXPECT_EQ(frame_->acPlcConnect->text(), "&Connect");
}

TEST_F(VisuFrame, UploadFromTheDeviceOpensTheBinaryWithItsAddress) {
  QFile built(project_);
  ASSERT_TRUE(built.open(QIODevice::ReadOnly));
  const QByteArray bytes = built.readAll();
  // The PLC holds the built project's bytes, as space-separated hex, in one block. The upload
  // reads its data from there.
  plc_ = std::make_unique<test::InProcessPlc>(nlohmann::json{
      {"blocks", nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"bytes", bytes.toHex(' ').toStdString()}}})}});
  onDialog_ = [&](QDialog* d) {
    // The first dialog asks for the device address; it is pointed at the loopback PLC's port.
    if (auto* address = qobject_cast<TFormAddress*>(d)) {
      address->edAddress->setText("127.0.0.1");
      address->cbPort->setChecked(true);
      address->sePort->setValue(plc_->port());
      address->btOk->click();
      return;
    }
    ASSERT_EQ(d->objectName(), "FormUpload");
    // The upload dialog closes by itself when it is done. The handler only waits for that; the
    // wait's result is not checked.
    WaitFor([&] { return !d->isVisible(); });
  };
  frame_->acFileUpload->trigger();
  ASSERT_TRUE(frame_->ProjectOpen());
  // Two dialogs are expected: the address dialog and the upload dialog.
  EXPECT_EQ(dialogs_, 2);
  const QString opened = frame_->Runtime()->ProjectFileName();
  // The upload is saved to a new file whose name starts with "visu". The test deletes it and its
  // project settings file after closing.
  EXPECT_TRUE(QFileInfo(opened).fileName().startsWith("visu"));
  EXPECT_EQ(frame_->edPlcAddress->text(), "127.0.0.1");
  EXPECT_EQ(frame_->RemotePort, plc_->port());
  EXPECT_FALSE(frame_->acFileUpload->isEnabled());
  frame_->acFileClose->trigger();
  QFile::remove(opened);
  QFile::remove(QString::fromStdString(TSettings::ProjectFileName(opened.toStdString())));
}

TEST_F(VisuFrame, CancelledAddressDialogUploadsNothing) {
  frame_->OpenProject(project_, "plc", false, false, 102);
  ASSERT_TRUE(frame_->ProjectOpen());
  // A project is opened and closed first, so the upload starts from the no-project state in which
  // Upload is enabled.
  frame_->acFileClose->trigger();
  onDialog_ = [](QDialog* d) {
    ASSERT_NE(qobject_cast<TFormAddress*>(d), nullptr);
    d->reject();
  };
  frame_->acFileUpload->trigger();
  // Only the address dialog appears; cancelling it starts no upload.
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(frame_->ProjectOpen());
}

TEST_F(VisuFrame, LeavingWhileConnectedSavesProjectAndWindowSettings) {
  OpenAndConnect();
  main_->resize(700, 500);
  QCoreApplication::processEvents();
  const uint16_t port = plc_->port();
  // Tearing the frames down while connected writes the project settings (address, port, zoom) and
  // the global window rectangle. frame_ is not used after this.
  main_->DestroyFrames();
  frame_ = nullptr;
  TSettings project;
  ASSERT_TRUE(project.LoadProjectSettings(project_.toStdString()));
  EXPECT_EQ(project.RemoteAddr, "127.0.0.1");
  EXPECT_EQ(project.RemotePort, port);
  // Zoom is the width as a rounded percentage of 640: (70000+320)/640 = 109, from 109.375.
  EXPECT_EQ(project.Zoom, (700 * 100 + kScreenW / 2) / kScreenW);
  TSettings global;
  ASSERT_TRUE(global.LoadGlobal());
  EXPECT_EQ(global.WindowRect.right - global.WindowRect.left, main_->frameGeometry().width());
}

// The demo as the README runs it: its description builds, its plant starts
// and the frame reaches RUN on it.
TEST_F(VisuFrame, DemoProjectRunsAgainstItsPlant) {
  // The demo files are read from the "examples" folder under the directory named by KV_SOURCE_DIR.
  const fs::path examples = fs::path(std::getenv("KV_SOURCE_DIR")) / "examples";
  std::ifstream projectFile(examples / "demo-plant.json");
  std::ifstream plantFile(examples / "demo-plcsim.json");
  ASSERT_TRUE(projectFile && plantFile);
  const test::PfBuildResult built = test::RunPfBuild(test::Json::parse(projectFile), "demo-plant");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  plc_ = std::make_unique<test::InProcessPlc>(nlohmann::json::parse(plantFile));
  frame_->OpenProject(QString::fromStdString(built.path), "127.0.0.1", false, true, plc_->port());
  ASSERT_TRUE(ConnectedTo("Remote PLC is RUN")) << frame_->StatusText().toStdString();
  // The demo's own description sets a 480 by 272 screen, unlike the 640 by 480 of the fixture's
  // project.
  EXPECT_EQ(frame_->Runtime()->GetScreenWidth(), 480);
  EXPECT_EQ(frame_->Runtime()->GetScreenHeight(), 272);
  EXPECT_EQ(dialogs_, 0);

  // The overview's "Agitator >>" button leads to the gauge screen, whose face
  // is white where the overview shows its background.
  QWidget* host = frame_->Runtime()->HostWidget();
  ASSERT_NE(host, nullptr);
  // Maps a point given in 480 by 272 screen units onto the host widget's current size, and grabs a
  // fresh image on each call. With the host 960 wide, x 30 becomes pixel 60.
  auto at = [&](int x, int y) {
    const QPoint p(x * host->width() / 480, y * host->height() / 272);
    return host->grab().toImage().pixelColor(p);
  };
  // Wait for the first drawing: the button's face is grey, the empty frame buffer black.
  ASSERT_TRUE(WaitFor([&] { return at(30, 240).lightness() > 128; }, 5000));
  // Before the click, the probed point is not white, so the later white proves the screen changed.
  EXPECT_NE(at(60, 60), QColor(Qt::white));
  const QPoint button(96 * host->width() / 480, 248 * host->height() / 272);
  QTest::mousePress(host, Qt::LeftButton, {}, button);
  // Press and release are separated by 100 ms, so they arrive as two distinct mouse events.
  QTest::qWait(100);
  QTest::mouseRelease(host, Qt::LeftButton, {}, button);
  EXPECT_TRUE(WaitFor([&] { return at(60, 60) == QColor(Qt::white); }, 5000));
}

TEST_F(VisuFrame, SaveAsWritesTheLoadedBinary) {
  const fs::path folder = kvtest::FreshFolder("saved");
  const QString target = QString::fromStdString((folder / "copy.pfbin").string());
  // Returns a dialog handler for one target file. Message boxes are accepted. The save dialog must
  // be in save mode with the "pfbin" suffix before the target is selected.
  auto saveTo = [&](const QString& file) {
    return [file](QDialog* d) {
      auto* fd = qobject_cast<QFileDialog*>(d);
      if (fd == nullptr) {  // a message box
        d->accept();
        return;
      }
      EXPECT_EQ(fd->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_EQ(fd->defaultSuffix(), "pfbin");
      fd->selectFile(file);
      static_cast<QDialog*>(fd)->accept();
    };
  };
  // Without a project the runtime says so and writes nothing.
  onDialog_ = saveTo(target);
  frame_->acFileSave->trigger();
  ASSERT_EQ(messages_.size(), 1);
  // The handler is already set, but with no project the runtime shows only this message and never
  // offers the save dialog.
  EXPECT_EQ(messages_.front(), "Visualization binary is not found.");
  EXPECT_FALSE(QFile::exists(target));

  frame_->OpenProject(project_, "plc", false, false, 102);
  messages_.clear();
  frame_->acFileSave->trigger();
  // With a project open, saving raises no message, and the written copy must equal the project
  // file byte for byte.
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(" | ").toStdString();
  QFile original(project_), copy(target);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST_F(VisuFrame, ToolbarItemsAndSettingsChanges) {
  // By default the zoom tool bar is hidden and the standard one shown. Their menu items toggle
  // both the bar and their own check mark.
  EXPECT_FALSE(frame_->tbZoom->isVisibleTo(frame_));
  EXPECT_FALSE(frame_->mnTbZoom->isChecked());
  EXPECT_TRUE(frame_->mnTbStandard->isChecked());
  frame_->mnTbZoom->trigger();
  EXPECT_TRUE(frame_->tbZoom->isVisibleTo(frame_));
  EXPECT_TRUE(frame_->mnTbZoom->isChecked());
  frame_->mnTbStandard->trigger();
  EXPECT_FALSE(frame_->tbStandard->isVisibleTo(frame_));
  EXPECT_FALSE(frame_->mnTbStandard->isChecked());

  TFormSettings* s = FormSettings();
  s->ShowToolbar = false;
  s->ShowStatusBar = false;
  s->ShowMenu = false;
  // MSG_SETTINGS_CHANGED applies the settings form's flags at once, hiding the tool bars, status
  // bar, menu bar and the Toolbars submenu.
  SendPFMessage(frame_, MSG_SETTINGS_CHANGED);
  EXPECT_FALSE(frame_->ToolBars->isVisibleTo(main_));
  EXPECT_FALSE(frame_->StatusBar->isVisibleTo(main_));
  EXPECT_FALSE(main_->menuBar()->isVisibleTo(main_));
  EXPECT_FALSE(frame_->mnToolbars->menuAction()->isVisible());
  // With the tool bars switched off their items change nothing.
  frame_->mnTbExtra->trigger();
  EXPECT_FALSE(frame_->tbExtra->isVisibleTo(frame_));
  EXPECT_FALSE(frame_->mnTbExtra->isChecked());

  s->ShowToolbar = true;
  s->ShowStatusBar = true;
  s->ShowMenu = true;
  // Turning the three flags back on and resending the message shows everything again, including
  // the Toolbars submenu.
  SendPFMessage(frame_, MSG_SETTINGS_CHANGED);
  EXPECT_TRUE(frame_->ToolBars->isVisibleTo(main_));
  EXPECT_TRUE(frame_->StatusBar->isVisibleTo(main_));
  EXPECT_TRUE(main_->menuBar()->isVisibleTo(main_));
  EXPECT_TRUE(frame_->mnToolbars->menuAction()->isVisible());
}

}  // namespace
