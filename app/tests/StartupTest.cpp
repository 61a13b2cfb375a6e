/*
 * Runs the program's start-up two ways: in this process through StartUp, which builds the main
 * form and the visualization frame, and as a separate executable under QProcess, whose exit code
 * and standard error are checked. Each test gets a fresh configuration folder through the
 * environment, mostly with a Settings.ini that turns the splash off. The in-process fixture
 * destroys the singletons and flushes deferred deletes after each test. The separate runs are
 * steered through environment variables: the window platform, a screenshot target and delay, and a
 * list of demo actions.
 */
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTimer>
#include <fstream>

#include "GuiTest.h"
#include "app/Application.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormSettings.h"
#include "app/FormSplash.h"
#include "app/visu/Fr_visu.h"
#include "components/PFMessages.h"
#include "platform/IniFile.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// Start-up in this process, on a machine whose settings the test writes.
class StartUpInProcess : public testing::Test {
 protected:
  void SetUp() override {
    config_ = kvtest::FreshFolder("config");
    ::setenv("KESTRALVIEW_CONFIG_DIR", config_.c_str(), 1);
    kv::SetLanguageExecutable(QString::fromStdString((kvtest::FreshFolder("bin") / "kestralview").string()));
  }
  void TearDown() override {
    DestroySingletons();
    // Runs any pending deleteLater left after teardown, so no widget from this test is still alive
    // when the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void WriteGlobal(const std::string& text) {
    fs::create_directories(GlobalFile().parent_path());
    // The parent folders are created first, since the fresh configuration folder starts empty.
    std::ofstream(GlobalFile()) << text;
  }
  fs::path GlobalFile() const { return config_ / "TARQUEL" / "Kestralview" / "Settings.ini"; }
  fs::path config_;
};

}  // namespace

TEST_F(StartUpInProcess, NoArgumentsOpensTheVisualizationAndPostsStartup) {
  WriteGlobal("[Application]\nsplash=0\n");
  // Without arguments, start-up picks visualization mode and shows the main form with the
  // visualization frame as its frame.
  EXPECT_EQ(StartUp({}), MODE_VISU);
  ASSERT_NE(FormMain(), nullptr);
  EXPECT_EQ(FormMain()->Mode, MODE_VISU);
  ASSERT_NE(FrameVisu(), nullptr);
  EXPECT_EQ(FormMain()->Frame(), FrameVisu());
  EXPECT_TRUE(FormMain()->isVisible());
  // MSG_STARTUP is posted, not sent. It reaches the frame only when the main form's posted events
  // are delivered, and the spy then sees exactly one message.
  QSignalSpy spy(FrameVisu(), &TPFFrame::MessageReceived);
  QCoreApplication::sendPostedEvents(FormMain());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), MSG_STARTUP);
  // No arguments are stored as an empty list.
  EXPECT_EQ(ProgramArguments(), Arguments{});
}

TEST_F(StartUpInProcess, FirstStartWritesTheSettingsAtExit) {
  EXPECT_FALSE(fs::exists(GlobalFile()));
  // Clicking the splash away keeps the test quick; it proves the splash came up.
  bool splashSeen = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* splash = qobject_cast<TFormSplash*>(w); splash != nullptr && splash->isVisible()) {
        splashSeen = true;
        QTest::mouseClick(splash, Qt::LeftButton);
      }
  });
  EXPECT_EQ(StartUp({"/p=abc", "/bogus=1", "/mode=Main"}), MODE_VISU) << "bad arguments never stop start-up";
  EXPECT_TRUE(splashSeen) << "splash=1 by default";
  // Read before DestroySingletons, because the settings file is written during that teardown. The
  // saved right edge equals left plus width.
  const QRect bounds = FormMain()->frameGeometry();
  DestroySingletons();
  IniFile ini;
  ASSERT_EQ(ini.Load(GlobalFile().string()), IniFile::LoadResult::Ok);
  for (const char* key : {"global", "splash", "statusbar", "menu", "toolbar", "storewin"})
    EXPECT_EQ(ini.Get("Application", key), std::optional<std::string>("1")) << key;
  EXPECT_EQ(ini.ReadInteger("Window", "left", -1), bounds.left());
  EXPECT_EQ(ini.ReadInteger("Window", "right", -1), bounds.left() + bounds.width());
}

TEST_F(StartUpInProcess, SplashOffAndWelcomePage) {
  WriteGlobal("[Application]\nsplash=0\n");
  bool splashSeen = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TFormSplash*>(w) != nullptr) splashSeen = true;
  });
  // /mode=main selects the welcome page. The timer would fire during start-up's event handling;
  // processEvents afterwards makes sure it has run before splashSeen is checked.
  EXPECT_EQ(StartUp({"/mode=main"}), MODE_MAIN);
  QCoreApplication::processEvents();
  EXPECT_FALSE(splashSeen);
  EXPECT_EQ(FormMain()->Mode, MODE_MAIN);
  // splash=0 from the file has reached the live settings object.
  EXPECT_FALSE(FormSettings()->ShowSplash);
}

namespace {

// The built executable is found below KV_BINARY_DIR, which the test environment must set.
QString Program() { return QString::fromStdString((fs::path(std::getenv("KV_BINARY_DIR")) / "app" / "kestralview").string()); }

struct RunResult {
  int exitCode = -1;
  QString errors;
};

// Waits up to two minutes. On timeout the process is killed and reaped, and the result keeps exit
// code -1 with a fixed text. A crash also gives -1, so it cannot pass for exit code 0 or 1.
RunResult RunProgram(const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(Program(), args);
  RunResult r;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    r.errors = "did not finish";
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.errors = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

// Starts from this process's environment and points both the program's configuration folder and
// the desktop configuration home into the fresh folder. It also writes splash=0, so no splash has
// to be clicked away.
QProcessEnvironment Environment(const fs::path& config) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("KESTRALVIEW_CONFIG_DIR", QString::fromStdString(config.string()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString((config / "user").string()));
  fs::create_directories(config / "TARQUEL" / "Kestralview");
  std::ofstream(config / "TARQUEL" / "Kestralview" / "Settings.ini") << "[Application]\nsplash=0\n";
  return env;
}

}  // namespace

TEST(Program, BatchModeNeedsNoDisplayAndEndsWithItsCode) {
  QProcessEnvironment env = Environment(kvtest::FreshFolder("config"));
  // A window system that cannot be reached: any window would abort the program.
  env.insert("QT_QPA_PLATFORM", "xcb");
  // Both display variables are removed, so the xcb platform has no display to connect to.
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  // No device address: the operation ends with 1, and /verbose prints its text
  // instead of opening a message box on a display that is not there.
  const RunResult r = RunProgram({"/mode=alarm_archive", "/v=plant.pfbin", "/verbose"}, env);
  EXPECT_EQ(r.exitCode, 1) << r.errors.toStdString();
  EXPECT_TRUE(r.errors.contains("Parameters are invalid or missing")) << r.errors.toStdString();
}

TEST(Program, ScreenshotOfTheWelcomePage) {
  const fs::path dir = kvtest::FreshFolder("shot");
  QProcessEnvironment env = Environment(kvtest::FreshFolder("config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("KESTRALVIEW_SCREENSHOT", QString::fromStdString((dir / "welcome.png").string()));
  // The program saves an image of its window to the given file after the delay and then ends with
  // code 0.
  env.insert("KESTRALVIEW_SCREENSHOT_DELAY", "200");
  const RunResult r = RunProgram({"/mode=main"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
  QImage shot(QString::fromStdString((dir / "welcome.png").string()));
  ASSERT_FALSE(shot.isNull());
  // The welcome page window must be exactly 380 pixels wide; its height is only held within a
  // range.
  EXPECT_EQ(shot.width(), 380);
  EXPECT_GT(shot.height(), 220);
  EXPECT_LT(shot.height(), 300);
}

TEST(Program, ScreenshotThatCannotBeWrittenFails) {
  QProcessEnvironment env = Environment(kvtest::FreshFolder("config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // The program does not create the missing folder, so the write fails, the exit code is 1, and
  // standard error mentions the screenshot.
  const fs::path target = kvtest::FreshFolder("shot") / "missing" / "x.png";
  env.insert("KESTRALVIEW_SCREENSHOT", QString::fromStdString(target.string()));
  env.insert("KESTRALVIEW_SCREENSHOT_DELAY", "100");
  const RunResult r = RunProgram({"/mode=main"}, env);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.errors.contains("screenshot")) << r.errors.toStdString();
  EXPECT_FALSE(fs::exists(target));
}

TEST(Program, DemoActionsAreTriggeredInTurn) {
  QProcessEnvironment env = Environment(kvtest::FreshFolder("config"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // An unknown name is reported and skipped; "File > Exit" then ends the program.
  env.insert("KESTRALVIEW_DEMO_ACTIONS", "acNoSuchAction, acFileExit");
  const RunResult r = RunProgram({"/mode=main"}, env);
  // The names are split at the comma and surrounding space and run in list order; the unknown one
  // does not stop the one after it.
  EXPECT_EQ(r.exitCode, 0) << r.errors.toStdString();
  EXPECT_TRUE(r.errors.contains("demo action acNoSuchAction is not available")) << r.errors.toStdString();
}
