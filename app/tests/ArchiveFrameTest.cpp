// The archive mode frame offscreen in the real main window: its actions'
// enabling, the start from the command line, the language box, closing and
// the switch to the visualization mode.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QAbstractButton>
#include <QPushButton>
#include <QToolBar>
#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <map>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/dialogs/FormAddress.h"
#include "app/dialogs/FormSettings.h"
#include "app/Fm_main.h"
#include "app/visu/Fr_visu.h"
#include "archives/ui/FrameArchive.h"
#include "components/PFMessages.h"
#include "discovery/ui/DcpUi.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/tests/PfBuild.h"
#include "archives/ArchItem.h"
#include "archives/ArchMessages.h"
#include "archives/Recipes.h"
#include "archives/ui/ArchTreeView.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/FormUpload.h"
#include "archives/ui/FrameMessages.h"
#include "archives/ui/FrameRecipe.h"
#include "runtime/alarms/MessageArchive.h"
#include "tests/support/InProcessPlc.h"

using namespace kv;
using kv::test::Json;
using kvtest::WaitFor;

namespace {

// Used both for the project's alarm capacity and for the archive file that MediumWithAlarms
// writes, so the file's capacity matches the one the project declares.
constexpr int kAlarmCapacity = 50;

// Alarms with English and German texts and an archive; no events, trends or
// recipes, so their actions stay off.
Json Project() {
  Json d = test::MinimalProject(0x07100002);
  d["project"]["width"] = 320;
  d["project"]["height"] = 240;
  // Each message has texts under the language ids 1033 and 1031. The language-box tests expect
  // these ids as the item data of "English" and "Deutsch", and they read message 1's text in each
  // language.
  d["alarms"] = {
      {"format", 1},
      {"statusChars", Json::array({"C", "W", "A"})},
      {"bits", {{"area", "M"}, {"type", "BYTE"}, {"byte", 100}, {"size", 2}}},
      {"acknowledge", {{"area", "M"}, {"type", "BYTE"}, {"byte", 102}, {"size", 2}}},
      {"capacity", kAlarmCapacity},
      {"messages",
       Json::array({Json{{"number", 1}, {"group", 1}, {"text", {{"1033", "Tank level high"}, {"1031", "Tankfüllstand hoch"}}}},
                    Json{{"number", 2}, {"group", 1}, {"text", {{"1033", "Pump overload"}, {"1031", "Pumpe überlastet"}}}}})}};
  return d;
}

// SetUp builds the project, copies it into a fresh folder and installs a hook that sees every
// modal dialog. It then creates and shows the main window. Every test starts from the main mode
// and switches to the archive mode itself.
class ArchiveFrame : public kvtest::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    KV_REQUIRE_PFBUILD();
    const test::PfBuildResult built = test::RunPfBuild(Project(), "archive-frame");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    // The tests save and load project settings for this path, so it must be the copy in the test's
    // own folder and not the build output.
    project_ = QString::fromStdString((kvtest::FreshFolder("project") / "plant.pfbin").string());
    std::filesystem::copy_file(built.path, project_.toStdString());
    // Clears any command line so the main window never starts from arguments that an earlier test
    // set.
    SetProgramArguments({});
    // Every modal dialog is recorded by class name, and message boxes also by their text. If
    // answer_ is set, it decides what happens to the dialog. Without it the test fails and the
    // dialog is rejected, so an unexpected dialog can never block the run.
    SetModalDialogHook([this](QDialog* d) {
      dialogs_ << d->metaObject()->className();
      if (auto* box = qobject_cast<QMessageBox*>(d)) messages_ << box->text();
      if (answer_) {
        answer_(d);
        return;
      }
      ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
      d->reject();
    });
    main_ = FormMain();
    main_->show();
  }
  void TearDown() override {
    // Answer lambdas can capture locals of the finished test, such as the status string of the
    // missing-archive test. Dialogs raised while the frames are torn down are therefore just
    // rejected, and they neither call answer_ nor count as failures.
    SetModalDialogHook([](QDialog* d) { d->reject(); });
    if (main_ != nullptr) main_->DestroyFrames();
    SetProgramArguments({});
    AppFixture::TearDown();
  }

  // Switching the mode creates the archive frame. FrameArchive() returns it, or null if the switch
  // failed, which every caller asserts against.
  TFrameArchive* StartArchiveMode() {
    main_->SetMode(MODE_ARCHIVE);
    return FrameArchive();
  }
  // Opens the project with an address, so no dialog asks for one.
  TFrameArchive* OpenedFrame() {
    TFrameArchive* frame = StartArchiveMode();
    if (frame != nullptr) frame->OpenProject(project_, QStringLiteral("127.0.0.1"), 102);
    return frame;
  }

  // The tests reach the frames through the main window and switch its mode through it.
  TFormMain* main_ = nullptr;
  QString project_;
  // Class names of the modal dialogs in the order they appeared, for example "kv::TFormAddress".
  QStringList dialogs_;
  // Texts of the message boxes only; tests count these to see that exactly one error or question
  // was shown.
  QStringList messages_;
  // Empty means no dialog is expected, and any dialog then fails the test in the hook.
  std::function<void(QDialog*)> answer_;
};

// Whether each action is enabled without a project and with the alarm
// project loaded (no archive set shown, the tree without focus).
struct EnableCase {
  const char* action;
  bool withoutProject;
  bool withProject;
};
// Checked in three states: no project, the alarm project loaded, and closed again. For example,
// acFileUpload is on only without a project and acFileClose only with one. The event, trend and
// recipe actions stay off in both states because the project defines only alarms.
constexpr EnableCase kEnableCases[] = {
    {"acFileOpen", true, true},      {"acFileUpload", true, false},    {"acFileClose", false, true},
    {"acArchOpen", false, true},     {"acArchUpload", false, true},    {"acAlarmOpen", false, true},
    {"acEventOpen", false, false},   {"acTrendOpen", false, false},    {"acRecipeOpen", false, false},
    {"acAlarmUpload", false, true},  {"acEventUpload", false, false},  {"acTrendUpload", false, false},
    {"acRecipeUpload", false, false}, {"acDataUpload", true, true},    {"acAlarmExport", false, false},
    {"acEventExport", false, false}, {"acTrendExport", false, false},  {"acRecordExport", false, false},
    {"acDataExport", false, false},  {"acArchSave", false, false},     {"acArchNew", false, false},
    {"acArchDel", false, false},     {"acArchRename", false, false},   {"acArchCopy", false, false},
    {"acArchDown", false, false},    {"acPlcAddress", true, true},     {"acExtraVisu", true, true},
    {"acServiceDownload", true, true},
};

TEST_F(ArchiveFrame, ActionsFollowTheProjectAndItsArchiveCapacities) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  // A missing action fails with its name and counts as disabled, so the loop still goes on through
  // the other cases.
  auto enabled = [frame](const char* name) {
    auto* a = frame->findChild<QAction*>(QLatin1String(name));
    EXPECT_NE(a, nullptr) << name;
    return a != nullptr && a->isEnabled();
  };
  for (const EnableCase& c : kEnableCases) EXPECT_EQ(enabled(c.action), c.withoutProject) << c.action;
  // The language box depends on a loaded project, just like the project-only actions.
  EXPECT_FALSE(frame->cbLang->isEnabled());

  frame->OpenProject(project_, QStringLiteral("127.0.0.1"), 102);
  ASSERT_TRUE(frame->ProjectLoaded());
  for (const EnableCase& c : kEnableCases) EXPECT_EQ(enabled(c.action), c.withProject) << c.action;
  EXPECT_TRUE(frame->cbLang->isEnabled());

  // Closing through the action must bring back exactly the enabling of the no-project state.
  frame->acFileClose->trigger();
  for (const EnableCase& c : kEnableCases) EXPECT_EQ(enabled(c.action), c.withoutProject) << c.action;
  // Opening with an address and closing again must not show any dialog.
  EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u',').toStdString();
}

struct CommandLineCase {
  const char* name;
  const char* portArg;  // nullptr: no "/p="
  // The port the frame must end up with. A value that is not a number ("/p=x") falls back to 102,
  // the same as giving no port.
  int port;
};
constexpr CommandLineCase kCommandLineCases[] = {
    {"port not a number", "/p=x", 102},
    {"port given", "/p=1102", 1102},
    {"no port", nullptr, 102},
};

// All cases run in one fixture. Each iteration leaves the archive mode at its end, so the next
// case gets a new frame. After the last case the address and port kept for the archive mode must
// be back to empty and 102.
TEST_F(ArchiveFrame, CommandLineOpensTheProjectWithTheAddressWithoutAsking) {
  for (const CommandLineCase& c : kCommandLineCases) {
    SCOPED_TRACE(c.name);
    // "/mode=archive" picks the mode through ParseModeSwitch, "/v=" names the project and "/r="
    // the address.
    Arguments args = {"/mode=archive", "/v=" + project_.toStdString(), "/r=10.1.2.3"};
    if (c.portArg != nullptr) args.emplace_back(c.portArg);
    SetProgramArguments(args);
    main_->SetMode(ParseModeSwitch(args));
    TFrameArchive* frame = FrameArchive();
    ASSERT_NE(frame, nullptr);
    // The project is opened only when MSG_STARTUP is handled, not when the mode starts.
    EXPECT_FALSE(frame->ProjectLoaded());
    // The message is posted, so it is handled later by the event loop; WaitFor polls for up to 5
    // seconds.
    PostPFMessage(main_, MSG_STARTUP);
    ASSERT_TRUE(WaitFor([frame] { return frame->ProjectLoaded(); }, 5000));
    EXPECT_EQ(frame->Runtime()->projectFileName(), project_.toStdString());
    EXPECT_EQ(frame->edPlcAddress->text(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(frame->PlcPort(), c.port);
    EXPECT_EQ(ArchivePlcAddress(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(ArchivePlcPort(), c.port);
    EXPECT_EQ(FormSettings()->RemoteAddr, "10.1.2.3");
    // The runtime is loaded but never connected.
    EXPECT_NE(frame->Runtime()->statusCode(), kStatusConnecting);
    // An empty runtime address shows that reading the project did not start a connection.
    EXPECT_TRUE(frame->Runtime()->plcAddress().empty());
    // With a project loaded, the window title ends with " - " and the application title.
    EXPECT_TRUE(main_->windowTitle().endsWith(QStringLiteral(" - ") + ApplicationTitle()))
        << main_->windowTitle().toStdString();
    EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u',').toStdString();
    main_->SetMode(MODE_MAIN);
    // Leaving the archive mode destroys its frame.
    EXPECT_EQ(FrameArchive(), nullptr);
  }
  EXPECT_EQ(ArchivePlcAddress(), QString());
  EXPECT_EQ(ArchivePlcPort(), 102);
}

// An address on the command line without a project fills the address box,
// where the binary upload and the read-ins take it from.
TEST_F(ArchiveFrame, CommandLineAddressWithoutAProjectFillsTheAddressBox) {
  // No "/v=", so no project is loaded and only the address and port are taken over.
  const Arguments args = {"/mode=archive", "/r=10.1.2.4", "/p=1102"};
  SetProgramArguments(args);
  main_->SetMode(ParseModeSwitch(args));
  TFrameArchive* frame = FrameArchive();
  ASSERT_NE(frame, nullptr);
  PostPFMessage(main_, MSG_STARTUP);
  // The test waits on the address box instead of ProjectLoaded, which stays false here.
  ASSERT_TRUE(WaitFor([frame] { return frame->edPlcAddress->text() == QStringLiteral("10.1.2.4"); }, 5000));
  EXPECT_FALSE(frame->ProjectLoaded());
  EXPECT_EQ(frame->PlcPort(), 1102);
  EXPECT_EQ(ArchivePlcAddress(), QStringLiteral("10.1.2.4"));
  EXPECT_EQ(FormSettings()->RemoteAddr, "10.1.2.4");
  // Both address and port also go into the settings.
  EXPECT_EQ(FormSettings()->RemotePort, 1102);
  EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u',').toStdString();
}

// The record editor's column widths are kept while the archive frame lives
// and start afresh with the next frame.
TEST_F(ArchiveFrame, RecordEditorWidthsLastAsLongAsTheFrame) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  // The record is never read; it only gives the editors something to show.
  TKVRecord record(nullptr, "r.rec");
  {
    // The editor lives in a block so that its destructor runs before the saved widths are checked.
    TFrameRecord editor(record, frame);
    editor.grElements->setColumnWidth(0, 131);
    editor.grElements->setColumnWidth(1, 87);
  }
  // SavedWidth counts columns from 1 while the grid counts from 0: grid column 0 set to 131 is
  // read back as SavedWidth(1) == 131, and column 1 set to 87 as SavedWidth(2) == 87.
  EXPECT_EQ(TFrameRecord::SavedWidth(1), 131);
  EXPECT_EQ(TFrameRecord::SavedWidth(2), 87);
  {
    // The next editor of the same frame takes them over.
    TFrameRecord editor(record, frame);
    EXPECT_EQ(editor.grElements->columnWidth(0), 131);
    EXPECT_EQ(editor.grElements->columnWidth(1), 87);
  }
  // Leaving the mode destroys the frame, and with it the saved widths go back to 0.
  main_->SetMode(MODE_MAIN);
  ASSERT_EQ(FrameArchive(), nullptr);
  EXPECT_EQ(TFrameRecord::SavedWidth(1), 0);
  EXPECT_EQ(TFrameRecord::SavedWidth(2), 0);
}

TEST_F(ArchiveFrame, WithoutAnAddressTheAddressDialogAsksAndCancelLoadsNothing) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  answer_ = [](QDialog* d) { d->reject(); };
  // An empty address makes OpenProject ask through TFormAddress; rejecting it must leave no
  // project loaded.
  frame->OpenProject(project_, QString(), 102);
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormAddress")});
  EXPECT_FALSE(frame->ProjectLoaded());
  EXPECT_FALSE(frame->cbLang->isEnabled());

  // A project whose settings hold an address opens without asking.
  dialogs_.clear();
  // From here on any dialog fails the test.
  answer_ = nullptr;
  FormSettings()->RemoteAddr = "192.168.0.7";
  FormSettings()->RemotePort = 102;
  FormSettings()->SaveProjectSettings(project_.toStdString());
  // The in-memory address is cleared after saving, so the address can only come from the project's
  // settings file.
  FormSettings()->RemoteAddr.clear();
  frame->OpenProject(project_, QString(), 102);
  EXPECT_TRUE(frame->ProjectLoaded());
  EXPECT_EQ(frame->edPlcAddress->text(), QStringLiteral("192.168.0.7"));
  EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u',').toStdString();
}

TEST_F(ArchiveFrame, ARejectedProjectFileChangesNothing) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  const QString bad = QString::fromStdString((kvtest::FreshFolder("bad") / "bad.pfbin").string());
  // A file of arbitrary bytes that is not a built project.
  ASSERT_TRUE(test::WriteBytes(bad.toStdString(), std::vector<uint8_t>(64, 0x55)));
  // The error box is accepted, and exactly one message must have been shown.
  answer_ = [](QDialog* d) { d->accept(); };
  frame->OpenProject(bad, QStringLiteral("127.0.0.1"), 102);
  EXPECT_FALSE(frame->ProjectLoaded());
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_FALSE(frame->acFileClose->isEnabled());
  // The title keeps no project suffix when loading fails.
  EXPECT_EQ(main_->windowTitle(), ApplicationTitle());
}

TEST_F(ArchiveFrame, LanguageBoxListsTheProjectLanguagesAndSetsTheRuntimeLanguage) {
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->ProjectLoaded());
  QComboBox* box = frame->cbLang;
  // Two project languages give two entries, each listed once.
  ASSERT_EQ(box->count(), 2);
  // Sorted by name, each once, with the language id as data.
  EXPECT_EQ(box->itemText(0), QStringLiteral("Deutsch"));
  EXPECT_EQ(box->itemData(0).toInt(), 1031);
  EXPECT_EQ(box->itemText(1), QStringLiteral("English"));
  EXPECT_EQ(box->itemData(1).toInt(), 1033);
  // The box starts on the language the runtime already uses.
  EXPECT_EQ(box->currentData().toInt(), frame->Runtime()->GetLanguage());
  EXPECT_FALSE(box->itemIcon(0).isNull());  // the German flag

  const int german = box->findData(1031);
  box->setCurrentIndex(german);
  // setCurrentIndex does not emit activated, so the test emits it as a user's choice would.
  emit box->activated(german);
  EXPECT_EQ(frame->Runtime()->GetLanguage(), 1031);
  // Message 1's text follows the runtime language, here the German text from the project.
  EXPECT_EQ(frame->Runtime()->GetAlarmText(1, frame->Runtime()->GetLanguage()), u"Tankfüllstand hoch");
  const int english = box->findData(1033);
  box->setCurrentIndex(english);
  emit box->activated(english);
  EXPECT_EQ(frame->Runtime()->GetLanguage(), 1033);
  EXPECT_EQ(frame->Runtime()->GetAlarmText(1, frame->Runtime()->GetLanguage()), u"Tank level high");
}

TEST_F(ArchiveFrame, ClosingSavesTheAddressAndClearsTheBoxes) {
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  // The typed address is what closing must save into the project's settings file.
  frame->edPlcAddress->setText(QStringLiteral("10.0.0.9"));
  frame->acFileClose->trigger();
  EXPECT_FALSE(frame->ProjectLoaded());
  EXPECT_TRUE(frame->edPlcAddress->text().isEmpty());
  // Closing also resets the port to 102.
  EXPECT_EQ(frame->PlcPort(), 102);
  EXPECT_EQ(frame->cbLang->count(), 0);
  EXPECT_FALSE(frame->cbLang->isEnabled());
  EXPECT_TRUE(frame->LocInfo->text().isEmpty());
  EXPECT_EQ(main_->windowTitle(), ApplicationTitle());
  // The address went into the project's settings file.
  TSettings reread;
  ASSERT_TRUE(reread.LoadProjectSettings(project_.toStdString()));
  EXPECT_EQ(reread.RemoteAddr, "10.0.0.9");
}

TEST_F(ArchiveFrame, VisualizationModeTakesTheProjectAddressAndPortAlong) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  // Port 1102 differs from the default, so it shows that the port is carried into the
  // visualization mode.
  frame->OpenProject(project_, QStringLiteral("127.0.0.1"), 1102);
  ASSERT_TRUE(frame->ProjectLoaded());
  frame->acExtraVisu->trigger();
  // The mode switch happens later, so the test waits for it.
  ASSERT_TRUE(WaitFor([this] { return main_->Mode == MODE_VISU; }, 5000));
  EXPECT_EQ(FrameArchive(), nullptr);
  TFrameVisu* visu = FrameVisu();
  ASSERT_NE(visu, nullptr);
  EXPECT_TRUE(visu->ProjectOpen());
  EXPECT_EQ(visu->Runtime()->ProjectFileName(), project_);
  EXPECT_EQ(visu->edPlcAddress->text(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(visu->RemotePort, 1102);
  // The hand-over values are used once.
  EXPECT_TRUE(FormSettings()->HandoverProject.empty());
}

TEST_F(ArchiveFrame, MenusMergeIntoTheMainWindowAndLeaveWithTheFrame) {
  // Only visible menu-bar entries with a menu count, which gives the titles the user sees.
  auto titles = [this] {
    QStringList out;
    for (QAction* a : main_->menuBar()->actions())
      if (a->isVisible() && a->menu() != nullptr) out << a->menu()->title();
    return out;
  };
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  // The archive mode adds its Archive and PLC menus between the main window's File and Extra
  // menus.
  EXPECT_EQ(titles(), (QStringList{"&File", "&Archive", "&PLC", "Ex&tra", "&Help"}));
  // The main window's Exit closes the frame's File menu.
  EXPECT_EQ(frame->mnFile->actions().last(), main_->acFileExit);
  EXPECT_TRUE(frame->tbExtra->actions().contains(main_->acExtraSettings));
  EXPECT_TRUE(frame->tbExtra->actions().contains(main_->acHelpAbout));
  main_->SetMode(MODE_MAIN);
  // After the frame is gone, only the main window's own menus remain.
  EXPECT_EQ(titles(), (QStringList{"&File", "Ex&tra", "&Help"}));
}

TEST_F(ArchiveFrame, ServiceActionHasOnlyItsKeyAndTheSearchButtonFollowsRawSockets) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->acServiceDownload->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F12));
  // The service action has no text and sits in no menu, so it can only be reached through its
  // shortcut.
  EXPECT_TRUE(frame->acServiceDownload->text().isEmpty());
  for (QMenu* menu : frame->findChildren<QMenu*>())
    EXPECT_FALSE(menu->actions().contains(frame->acServiceDownload)) << menu->objectName().toStdString();
  // The address search is shown only when DcpDiscoveryAvailable reports true; the address dialog
  // action is always shown.
  EXPECT_EQ(frame->acAddressSearch->isVisible(), DcpDiscoveryAvailable());
  EXPECT_TRUE(frame->acPlcAddress->isVisible());
  // Shortcuts as the menus show them.
  EXPECT_EQ(frame->acFileOpen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(frame->acFileClose->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F4));
  EXPECT_EQ(frame->acArchNew->shortcut(), QKeySequence(Qt::Key_Insert));
  EXPECT_EQ(frame->acArchDel->shortcut(), QKeySequence(Qt::Key_Delete));
  // The action's data is the code that the edit-actions test passes to CanAction.
  EXPECT_EQ(frame->acArchDel->data().toInt(), 6);
}

TEST_F(ArchiveFrame, PlcAddressDialogSetsTheBoxAndThePort) {
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  // The dialog's address field is found by its object name "edAddress" and filled before
  // accepting.
  answer_ = [](QDialog* d) {
    auto* dlg = qobject_cast<TFormAddress*>(d);
    ASSERT_NE(dlg, nullptr);
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("edAddress"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("10.20.30.40"));
    d->accept();
  };
  frame->acPlcAddress->trigger();
  EXPECT_EQ(frame->edPlcAddress->text(), QStringLiteral("10.20.30.40"));
  // Rejecting the dialog must keep the address from the accepted run.
  answer_ = [](QDialog* d) { d->reject(); };
  frame->acPlcAddress->trigger();
  EXPECT_EQ(frame->edPlcAddress->text(), QStringLiteral("10.20.30.40"));
}

TEST_F(ArchiveFrame, ArchiveFolderIsTheProjectFolderUntilSet) {
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  // Without a project there is no archive folder.
  EXPECT_TRUE(frame->ArchiveFolder().isEmpty());
  frame->OpenProject(project_, QStringLiteral("127.0.0.1"), 102);
  // After opening, the folder defaults to the one that holds the project file, until
  // SetArchiveFolder sets another.
  EXPECT_EQ(frame->ArchiveFolder(), QFileInfo(project_).absolutePath());
  frame->SetArchiveFolder(QStringLiteral("/tmp/elsewhere"));
  EXPECT_EQ(frame->ArchiveFolder(), QStringLiteral("/tmp/elsewhere"));
}

TEST_F(ArchiveFrame, HoveredActionHintsShowInTheStatusBar) {
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  // showStatusText does what hovering over the action does.
  frame->acAlarmOpen->showStatusText(frame);
  const QList<QLabel*> panels = frame->StatusBar->findChildren<QLabel*>();
  // The hint may show in any label of the status bar, so all of them are searched.
  bool shown = false;
  for (QLabel* l : panels) shown = shown || l->text() == QStringLiteral("Show alarm archive");
  EXPECT_TRUE(shown);
}

TEST_F(ArchiveFrame, SettingsChangeShowsAndHidesTheBars) {
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->StatusBar->isVisible());
  EXPECT_TRUE(frame->ToolBars->isVisible());
  EXPECT_TRUE(main_->menuBar()->isVisible());
  FormSettings()->ShowStatusBar = false;
  FormSettings()->ShowToolbar = false;
  FormSettings()->ShowMenu = false;
  // The settings message is sent rather than posted, and the bars are checked right after the call
  // without waiting.
  SendPFMessage(main_, MSG_SETTINGS_CHANGED);
  EXPECT_FALSE(frame->StatusBar->isVisible());
  EXPECT_FALSE(frame->ToolBars->isVisible());
  EXPECT_FALSE(main_->menuBar()->isVisible());
  FormSettings()->ShowStatusBar = true;
  FormSettings()->ShowToolbar = true;
  FormSettings()->ShowMenu = true;
  SendPFMessage(main_, MSG_SETTINGS_CHANGED);
  EXPECT_TRUE(frame->StatusBar->isVisible());
  EXPECT_TRUE(frame->ToolBars->isVisible());
  EXPECT_TRUE(main_->menuBar()->isVisible());
}

TEST_F(ArchiveFrame, UserInterfaceLanguageSwitchReloadsTextsAndKeepsTheState) {
  // Copying the German language module next to the program and rebuilding the menu lets the window
  // switch to German.
  std::filesystem::copy_file(kvtest::BuiltModule("DEU"), exeDir_ / "kestralview.DEU");
  main_->BuildLanguageMenu();
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  // The address and the German project language are set before the switch, so the test can check
  // that both survive it.
  frame->edPlcAddress->setText(QStringLiteral("10.9.8.7"));
  const int german = frame->cbLang->findData(1031);
  frame->cbLang->setCurrentIndex(german);
  emit frame->cbLang->activated(german);

  ASSERT_TRUE(main_->SwitchLanguage(1031));
  // The action and menu texts are reloaded from the German module.
  EXPECT_EQ(frame->acAlarmOpen->text(), QStringLiteral("Alarmarchiv anzeigen"));
  EXPECT_EQ(frame->mnArchive->title(), QStringLiteral("&Archiv"));
  EXPECT_EQ(frame->edPlcAddress->text(), QStringLiteral("10.9.8.7"));
  EXPECT_TRUE(frame->cbLang->isEnabled());
  EXPECT_EQ(frame->cbLang->currentData().toInt(), 1031);
  EXPECT_EQ(frame->Runtime()->GetLanguage(), 1031);
  // The project stays loaded, so the project-only actions stay enabled.
  EXPECT_TRUE(frame->acFileClose->isEnabled());
  EXPECT_TRUE(frame->isVisible());

  ASSERT_TRUE(main_->SwitchLanguage(1033));
  EXPECT_EQ(frame->acAlarmOpen->text(), QStringLiteral("Show alarm archive"));
}

// A data medium with an alarm archive written as the panel writes it: two
// alarms that came, the first also went.
std::filesystem::path MediumWithAlarms() {
  const std::filesystem::path medium = kvtest::FreshFolder("medium");
  // The buffer is reset before the records are appended, and the archive file is then written from
  // it.
  std::vector<uint8_t> buffer(alarms::kWriteBufferSize);
  alarms::ResetWriteBuffer(buffer);
  // The records differ only in the byte passed as minute, their state and their alarm number.
  auto record = [](uint8_t minute, uint8_t state, uint16_t number) {
    alarms::MessageRecord r;
    r.stamp = {0x26, 0x12, 0x13, 0x10, minute, 0x00, 0x00, 0x01};
    r.state = state;
    r.number = number;
    return r;
  };
  // Alarm 1 comes, alarm 2 comes and alarm 1 goes, giving three records. The read-in test expects
  // three rows with the texts of alarms 1, 2 and 1.
  alarms::AppendToWriteBuffer(buffer, record(0x01, alarms::kStateCame, 1), 1);
  alarms::AppendToWriteBuffer(buffer, record(0x02, alarms::kStateCame, 2), 1);
  alarms::AppendToWriteBuffer(buffer, record(0x03, alarms::kStateWent, 1), 1);
  EXPECT_TRUE(alarms::WriteArchiveFile((medium / "alarm.bin").string(), alarms::MessageKind::kAlarm, 1,
                                       kAlarmCapacity, buffer));
  return medium;
}

// Reads the displayed text column of every row in model order, so the language switch can be
// compared row by row.
QStringList TextColumn(TFrameMessages* viewer) {
  QStringList texts;
  for (int row = 0; row < viewer->model()->rowCount(); ++row)
    texts << viewer->model()->data(viewer->model()->index(row, kMsgColText), Qt::DisplayRole).toString();
  return texts;
}

TEST_F(ArchiveFrame, ReadsInTheAlarmArchiveFromTheSoftPlcAndShowsItInTheChosenLanguage) {
  const std::filesystem::path medium = MediumWithAlarms();
  // The soft PLC runs in RUN and serves the medium folder, so the read-in gets the archive file
  // written above.
  test::InProcessPlc plc(nlohmann::json{{"cpu", {{"mode", "RUN"}}}, {"medium", {{"folder", medium.string()}}}});
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  frame->OpenProject(project_, QStringLiteral("127.0.0.1"), plc.port());
  ASSERT_TRUE(frame->ProjectLoaded());
  const int english = frame->cbLang->findData(1033);
  frame->cbLang->setCurrentIndex(english);
  emit frame->cbLang->activated(english);

  // The read-in dialog closes by itself once the file is in.
  answer_ = [](QDialog* d) { EXPECT_NE(qobject_cast<TFormUpload*>(d), nullptr) << d->metaObject()->className(); };
  // No archive set exists before the read-in, and the close button stays off until one does.
  EXPECT_EQ(frame->Root(), nullptr);
  EXPECT_FALSE(frame->btClose->isEnabled());
  frame->acAlarmUpload->trigger();
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  ASSERT_NE(frame->Root(), nullptr);
  TKVArchItem* alarmsItem = frame->Root()->FindKind(kArchKindAlarms);
  ASSERT_NE(alarmsItem, nullptr);
  // After the read-in the alarm archive is selected in the tree, and its location shows the
  // address that the file came from.
  EXPECT_EQ(frame->Archives->SelectedItem(), alarmsItem);
  EXPECT_EQ(frame->LocInfo->text().toStdString(), alarmsItem->GetLocation());
  EXPECT_TRUE(frame->LocInfo->text().contains(QStringLiteral("127.0.0.1")));
  // The export action follows whether the selected item can export.
  EXPECT_TRUE(frame->acAlarmExport->isEnabled() == alarmsItem->CanExport());
  EXPECT_TRUE(frame->btClose->isEnabled());

  auto* viewer = qobject_cast<TFrameMessages*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(viewer, nullptr);
  ASSERT_EQ(viewer->model()->rowCount(), 3);
  EXPECT_EQ(TextColumn(viewer),
            (QStringList{"Tank level high", "Pump overload", "Tank level high"}));

  // The language box re-fills the texts of the list shown.
  const int german = frame->cbLang->findData(1031);
  frame->cbLang->setCurrentIndex(german);
  emit frame->cbLang->activated(german);
  EXPECT_EQ(frame->Runtime()->GetLanguage(), 1031);
  EXPECT_EQ(TextColumn(viewer),
            (QStringList{QStringLiteral("Tankfüllstand hoch"), QStringLiteral("Pumpe überlastet"),
                         QStringLiteral("Tankfüllstand hoch")}));

  // The close button lets go of the set.
  frame->btClose->click();
  EXPECT_EQ(frame->Root(), nullptr);
  EXPECT_EQ(frame->Archives->topLevelItemCount(), 0);
  EXPECT_TRUE(frame->LocInfo->text().isEmpty());
  EXPECT_EQ(frame->Viewers->CurrentViewer(), nullptr);
  EXPECT_FALSE(frame->btClose->isEnabled());
}

TEST_F(ArchiveFrame, ReadingInAMissingArchiveShowsTheDevicesAnswer) {
  test::InProcessPlc plc(
      nlohmann::json{{"cpu", {{"mode", "RUN"}}}, {"medium", {{"folder", kvtest::FreshFolder("empty").string()}}}});
  TFrameArchive* frame = StartArchiveMode();
  ASSERT_NE(frame, nullptr);
  frame->OpenProject(project_, QStringLiteral("127.0.0.1"), plc.port());
  // Shown with the error; the user closes it.
  QString status;
  answer_ = [&status](QDialog* d) {
    auto* form = qobject_cast<TFormUpload*>(d);
    ASSERT_NE(form, nullptr);
    // The upload is still running when the dialog opens, so the hook waits up to 10 seconds for it
    // to finish and for the close button before it reads the status.
    ASSERT_TRUE(WaitFor([form] { return form->ErrorState() != -8 && form->btClose->isEnabled(); }, 10000));
    status = form->lbStatus->text();
    d->reject();
  };
  frame->acAlarmUpload->trigger();
  EXPECT_EQ(status, QStringLiteral("Archive file not found"));
  // Even a failed read-in leaves a set whose alarm archive has no entries.
  ASSERT_NE(frame->Root(), nullptr);
  auto* item = dynamic_cast<TKVArchMessages*>(frame->Root()->FindKind(kArchKindAlarms));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->EntryCount(), 0);
}

TEST_F(ArchiveFrame, EditActionsFollowTheTreeFocusAndTheSelectedItem) {
  const std::filesystem::path medium = MediumWithAlarms();
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  // Activating the window lets the focus changes below take effect.
  main_->activateWindow();
  TKVArchives* root = frame->GetRoot();
  ASSERT_NE(root, nullptr);
  auto* alarmsItem = dynamic_cast<TKVArchMessages*>(root->FindKind(kArchKindAlarms));
  ASSERT_NE(alarmsItem, nullptr);
  // The archive is opened straight from the file, without any PLC.
  ASSERT_EQ(alarmsItem->OpenFile((medium / "alarm.bin").string(), true), kArchOk);
  ASSERT_EQ(alarmsItem->EntryCount(), 3);
  frame->Archives->setCurrentItem(frame->Archives->NodeOf(alarmsItem));

  // Without the focus in the tree every edit action is off.
  frame->edPlcAddress->setFocus();
  frame->UpdateActions();
  for (QAction* a : {frame->acArchSave, frame->acArchNew, frame->acArchDel, frame->acArchRename, frame->acArchCopy,
                     frame->acArchDown})
    EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  // In the tree: exactly what the selected item can do (a message archive can be deleted).
  frame->Archives->setFocus();
  // The focus can arrive later, so the test waits for it before updating the actions.
  ASSERT_TRUE(WaitFor([frame] { return frame->Archives->hasFocus(); }, 2000));
  frame->UpdateActions();
  for (QAction* a : {frame->acArchSave, frame->acArchNew, frame->acArchDel, frame->acArchRename, frame->acArchCopy,
                     frame->acArchDown})
    EXPECT_EQ(a->isEnabled(), alarmsItem->CanAction(a->data().toInt())) << a->objectName().toStdString();
  EXPECT_TRUE(frame->acArchDel->isEnabled());

  // Delete asks first; No keeps the archive.
  answer_ = [](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->button(QMessageBox::No), nullptr);
    box->button(QMessageBox::No)->click();
  };
  frame->acArchDel->trigger();
  // One question was shown and all three entries are still there.
  EXPECT_EQ(messages_.size(), 1);
  EXPECT_EQ(alarmsItem->EntryCount(), 3);
}

}  // namespace
