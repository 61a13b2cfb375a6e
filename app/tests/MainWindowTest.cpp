/*
 * Tests TFormMain, the main window that SetMode fills with one frame at a time: the welcome page,
 * the visualization frame or the archive frame, or no frame at all when a batch operation runs.
 * The tests follow posted messages from the welcome buttons and PostPFMessage through the window
 * to its frame. They also cover the merging of frame menus into the menu bar, the Exit, Settings
 * and About actions, the singleton lifetime and the window placement on a mode change.
 */
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>

#include "GuiTest.h"
#include "app/BatchModes.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormAbout.h"
#include "app/dialogs/FormInputQuery.h"
#include "app/dialogs/FormSettings.h"
#include "app/Images.h"
#include "app/FrameWelcome.h"
#include "app/visu/Fr_visu.h"
#include "archives/ui/FrameArchive.h"
#include "components/PFMessages.h"

using namespace kv;
using kvtest::AppFixture;
namespace fs = std::filesystem;

namespace {
// Empty fixture subclass that gives the suite its name, which FreshFolder also uses.
class MainWindow : public AppFixture {};
}  // namespace

TEST_F(MainWindow, StartsWithoutModeAndTheTitle) {
  TFormMain* main = FormMain();
  // Mode stays -1 and there is no frame until the first SetMode call.
  EXPECT_EQ(main->Mode, -1);
  EXPECT_TRUE(main->LastInterface.isEmpty());
  EXPECT_EQ(main->windowTitle(), "Kestralview " + GetVersionText());
  EXPECT_EQ(main->Frame(), nullptr);
}

TEST_F(MainWindow, SetModeHostsExactlyOneFrame) {
  TFormMain* main = FormMain();
  main->show();
  // The table switches modes repeatedly, including back to a mode already left, to check that each
  // switch replaces the old frame.
  struct Case {
    int code;
    int mode;
    const char* frameClass;
  } cases[] = {
      {MODE_MAIN, MODE_MAIN, "kv::TFrameWelcome"},
      {MODE_VISU, MODE_VISU, "kv::TFrameVisu"},
      {MODE_ARCHIVE, MODE_ARCHIVE, "kv::TFrameArchive"},
      {4711, MODE_MAIN, "kv::TFrameWelcome"},  // any other code: welcome page
      {MODE_VISU, MODE_VISU, "kv::TFrameVisu"},
      {-1, MODE_MAIN, "kv::TFrameWelcome"},
  };
  for (const Case& c : cases) {
    main->SetMode(c.code);
    EXPECT_EQ(main->Mode, c.mode) << c.code;
    ASSERT_NE(main->Frame(), nullptr) << c.code;
    EXPECT_STREQ(main->Frame()->metaObject()->className(), c.frameClass) << c.code;
    // Counting the direct TPFFrame children shows the previous frame is no longer a child of the
    // window.
    EXPECT_EQ(main->findChildren<TPFFrame*>(QString(), Qt::FindDirectChildrenOnly).size(), 1) << c.code;
    EXPECT_TRUE(main->Frame()->isVisible()) << c.code;
    EXPECT_TRUE(main->isVisible()) << c.code;
  }
  // Both are null because the last case left the welcome frame. FrameArchive returns the hosted
  // frame once the archive mode is active again.
  EXPECT_EQ(FrameVisu(), nullptr);
  EXPECT_EQ(FrameArchive(), nullptr);
  main->SetMode(MODE_ARCHIVE);
  EXPECT_EQ(FrameArchive(), main->Frame());
}

TEST_F(MainWindow, SameModeKeepsTheFrame) {
  TFormMain* main = FormMain();
  main->SetMode(MODE_VISU);
  QPointer<TPFFrame> frame = main->Frame();
  // Setting the current mode again keeps the same frame: the same pointer, and not destroyed.
  main->SetMode(MODE_VISU);
  EXPECT_EQ(main->Frame(), frame.data());
  EXPECT_FALSE(frame.isNull());
}

TEST_F(MainWindow, WelcomePageIsAFixedWindowOfItsSize) {
  TFormMain* main = FormMain();
  main->show();
  main->SetMode(MODE_MAIN);
  auto* welcome = qobject_cast<TFrameWelcome*>(main->Frame());
  ASSERT_NE(welcome, nullptr);
  // processEvents lets the layout settle before the sizes are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(welcome->size(), QSize(380, 220));
  EXPECT_EQ(welcome->minimumSize(), welcome->maximumSize());
  EXPECT_EQ(main->minimumSize(), main->maximumSize()) << "not resizable";
  EXPECT_EQ(main->width(), 380);
  // The window height is the frame's 220 plus the menu bar height.
  EXPECT_EQ(main->height(), 220 + main->menuBar()->height());
  EXPECT_TRUE(main->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(main->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(welcome->btVisu->property("tag").toInt(), 6006);
  EXPECT_EQ(welcome->btArchive->property("tag").toInt(), 6007);
  EXPECT_EQ(welcome->btVisu->text(), "Remote visualize");
  EXPECT_EQ(welcome->btArchive->text(), "Convert archives");
  EXPECT_TRUE(welcome->btVisu->font().bold());
  EXPECT_EQ(welcome->btVisu->font().pixelSize(), 13);

  // Leaving the welcome page makes the window resizable again.
  main->SetMode(MODE_VISU);
  EXPECT_NE(main->minimumSize(), main->maximumSize());
  EXPECT_GT(main->width(), 380);
}

TEST_F(MainWindow, WelcomeButtonsPostTheModeSwitch) {
  TFormMain* main = FormMain();
  main->show();
  struct Case {
    bool visuButton;
    int mode;
  } cases[] = {{true, MODE_VISU}, {false, MODE_ARCHIVE}};
  for (const Case& c : cases) {
    main->SetMode(MODE_MAIN);
    auto* welcome = qobject_cast<TFrameWelcome*>(main->Frame());
    ASSERT_NE(welcome, nullptr);
    QPointer<TFrameWelcome> guard(welcome);
    QTest::mouseClick(c.visuButton ? welcome->btVisu : welcome->btArchive, Qt::LeftButton);
    // The switch is posted, so the welcome page and its clicked button still exist when the click
    // returns.
    EXPECT_EQ(main->Mode, MODE_MAIN) << "posted, not handled inside the click";
    EXPECT_FALSE(guard.isNull());
    // Sending the main window's posted events performs the switch, which destroys the welcome
    // page.
    QCoreApplication::sendPostedEvents(main);
    EXPECT_EQ(main->Mode, c.mode);
    EXPECT_TRUE(guard.isNull()) << "the welcome page was destroyed";
  }
}

TEST_F(MainWindow, PrivateMessagesAreForwardedToTheFrame) {
  TFormMain* main = FormMain();
  for (int mode : {MODE_VISU, MODE_ARCHIVE, MODE_MAIN}) {
    main->SetMode(mode);
    TPFFrame* frame = main->Frame();
    ASSERT_NE(frame, nullptr);
    QSignalSpy spy(frame, &TPFFrame::MessageReceived);
    // Three of the four messages reach the frame in posting order with both parameters; the main
    // window does not forward MSG_CONNECTION_LOST.
    PostPFMessage(main, MSG_STARTUP, 3, 4);
    PostPFMessage(main, MSG_SETTINGS_CHANGED);
    PostPFMessage(main, MSG_LANGUAGE_RELOAD, 1, 9);
    PostPFMessage(main, MSG_CONNECTION_LOST);  // meant for the visualization frame itself
    QCoreApplication::sendPostedEvents(main);
    ASSERT_EQ(spy.count(), 3) << mode;
    EXPECT_EQ(spy[0][0].toInt(), MSG_STARTUP);
    EXPECT_EQ(spy[0][1].value<qintptr>(), 3);
    EXPECT_EQ(spy[0][2].value<qintptr>(), 4);
    EXPECT_EQ(spy[1][0].toInt(), MSG_SETTINGS_CHANGED);
    EXPECT_EQ(spy[2][0].toInt(), MSG_LANGUAGE_RELOAD);
    EXPECT_EQ(spy[2][1].value<qintptr>(), 1);
    EXPECT_EQ(spy[2][2].value<qintptr>(), 9);
  }
}

TEST_F(MainWindow, BatchModeRunsItsOperationWithoutShowingTheWindow) {
  // Registers an operation that returns 42 for MODE_DATA_ARCHIVE. SetMode runs it at once, and its
  // result becomes ExitCode. It is unregistered right after, so the registration does not reach
  // later tests.
  RegisterBatchOperation(MODE_DATA_ARCHIVE, [](const Arguments&) { return 42; });
  TFormMain* main = FormMain();
  main->SetMode(MODE_DATA_ARCHIVE);
  RegisterBatchOperation(MODE_DATA_ARCHIVE, nullptr);
  EXPECT_EQ(main->Mode, MODE_DATA_ARCHIVE);
  EXPECT_EQ(main->ExitCode(), 42);
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(main->Frame(), nullptr);
}

TEST_F(MainWindow, MenuTextsAndShortcuts) {
  TFormMain* main = FormMain();
  const QList<QAction*> top = main->menuBar()->actions();
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0]->text(), "&File");
  EXPECT_EQ(top[1]->text(), "Ex&tra");
  EXPECT_EQ(top[2]->text(), "&Help");
  // The shortcut text is part of the action text after a tab, and the same keys are also set as
  // the real shortcut.
  EXPECT_EQ(main->acFileExit->text(), "E&xit\tAlt+X");
  EXPECT_EQ(main->acFileExit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_X));
  EXPECT_EQ(main->acFileExit->toolTip(), "Exit");
  EXPECT_EQ(main->acFileExit->statusTip(), "Quits the application");
  EXPECT_EQ(main->acExtraSettings->text(), "Settings ...\tCtrl+Alt+S");
  EXPECT_EQ(main->acExtraSettings->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
  EXPECT_EQ(main->acHelpAbout->text(), "&About ...");
  EXPECT_TRUE(main->acHelpAbout->shortcut().isEmpty());
  EXPECT_EQ(main->mnLanguages->title(), "Languages");
  EXPECT_EQ(main->mnExtra->actions().size(), 2);
}

TEST_F(MainWindow, ExitClosesTheWindowAndSavesTheSettings) {
  TFormMain* main = FormMain();
  main->show();
  main->SetMode(MODE_VISU);
  const fs::path file = config_ / "TARQUEL" / "Kestralview" / "Settings.ini";
  // No settings file exists before Exit.
  EXPECT_FALSE(fs::exists(file));
  main->acFileExit->trigger();
  EXPECT_FALSE(main->isVisible());
  EXPECT_EQ(main->Frame(), nullptr) << "the frame goes with the window";
  EXPECT_TRUE(fs::exists(file)) << "the visualization frame's end saves the settings";
}

TEST_F(MainWindow, SettingsActionShowsTheDialogAndOkReachesTheFrame) {
  TFormMain* main = FormMain();
  main->SetMode(MODE_VISU);
  QSignalSpy spy(main->Frame(), &TPFFrame::MessageReceived);
  bool shown = false;
  SetModalDialogHook([&](QDialog* d) {
    auto* settings = qobject_cast<TFormSettings*>(d);
    ASSERT_NE(settings, nullptr);
    shown = true;
    settings->cbToolbar->setChecked(false);
    settings->btOk->click();
  });
  // The action runs the settings dialog modally. OK reaches the frame as a posted
  // MSG_SETTINGS_CHANGED, delivered only by sendPostedEvents.
  main->acExtraSettings->trigger();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(FormSettings()->ShowToolbar);
  QCoreApplication::sendPostedEvents(main);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), MSG_SETTINGS_CHANGED);
}

TEST_F(MainWindow, AboutDialog) {
  TFormMain* main = FormMain();
  // The QPointer turns null when the about box is deleted, which the wait below relies on, because
  // the deletion comes after the modal run ends.
  QPointer<QDialog> seen;
  bool ran = false;
  SetModalDialogHook([&](QDialog* d) {
    seen = d;
    ran = true;
    auto* about = qobject_cast<TFormAbout*>(d);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(about->size(), QSize(390, 259));
    EXPECT_EQ(about->lbVersion->text(), "Version: " + GetVersionText());
    about->btOk->click();
  });
  main->acHelpAbout->trigger();
  ASSERT_TRUE(ran);
  EXPECT_TRUE(QTest::qWaitFor([&] { return seen.isNull(); }, 10000)) << "the about box frees itself when it closes";
}

TEST_F(MainWindow, FrameMenusMergeByGroupIndex) {
  TFormMain* main = FormMain();
  main->SetMode(MODE_VISU);
  // The menus are parented to the frame, so they go when the frame is destroyed. groupIndex sets
  // their place among the window's own menus.
  auto makeMenu = [&](const char* title, int group) {
    auto* m = new QMenu(title, main->Frame());
    m->setProperty("groupIndex", group);
    return m;
  };
  QMenu* file = makeMenu("&File (frame)", 0);
  QMenu* view = makeMenu("&View", 1);
  QMenu* plc = makeMenu("&PLC", 2);
  main->MergeMenus({file, view, plc});
  auto visibleTitles = [&] {
    QStringList titles;
    for (QAction* a : main->menuBar()->actions())
      if (a->isVisible()) titles << a->text();
    return titles;
  };
  // The window's own File menu is hidden while the frame's group-0 menu is merged, and View and
  // PLC come before Extra and Help.
  EXPECT_EQ(visibleTitles(), (QStringList{"&File (frame)", "&View", "&PLC", "Ex&tra", "&Help"}));
  main->UnmergeMenus();
  EXPECT_EQ(visibleTitles(), (QStringList{"&File", "Ex&tra", "&Help"}));

  // A mode change takes the frame's menus away with the frame.
  main->MergeMenus({makeMenu("&File (frame)", 0), makeMenu("&View", 1)});
  main->SetMode(MODE_ARCHIVE);
  // The archive frame brings its own menus in their place.
  EXPECT_EQ(visibleTitles(), (QStringList{"&File", "&Archive", "&PLC", "Ex&tra", "&Help"}));
  main->SetMode(MODE_MAIN);
  EXPECT_EQ(visibleTitles(), (QStringList{"&File", "Ex&tra", "&Help"}));
  // Counting all actions, not only visible ones, shows that the merged menus have left the bar.
  EXPECT_EQ(main->menuBar()->actions().size(), 3);
}

TEST_F(MainWindow, LongLivedObjectsExistAndKnowTheMainWindow) {
  TFormMain* main = FormMain();
  ASSERT_NE(main, nullptr);
  ASSERT_NE(FormSettings(), nullptr);
  ASSERT_NE(Images(), nullptr);
  ASSERT_NE(FormInputQuery(), nullptr);
  EXPECT_EQ(DialogOwner(), main);
  EXPECT_EQ(FormInputQuery()->parentWidget(), main);
  // The settings object was made after the main window and took its rectangle.
  const QRect r = main->frameGeometry();
  EXPECT_EQ(FormSettings()->WindowRect, (TWindowRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}));
  // After DestroySingletons, each accessor returns nullptr.
  DestroySingletons();
  EXPECT_EQ(FormMain(), nullptr);
  EXPECT_EQ(FormSettings(), nullptr);
  EXPECT_EQ(Images(), nullptr);
  EXPECT_EQ(FormInputQuery(), nullptr);
  EXPECT_EQ(DialogOwner(), nullptr);
}

TEST_F(MainWindow, VisualizationModeMovesTheWindowOntoItsScreen) {
  TFormMain* main = FormMain();
  main->show();
  main->resize(400, 300);
  // Moves the window far outside its screen, so the switch to visualization must bring it back
  // into the available area.
  main->move(5000, 4000);
  main->SetMode(MODE_VISU);
  QCoreApplication::processEvents();
  ASSERT_NE(main->screen(), nullptr);
  const QRect screen = main->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(main->frameGeometry())) << "window " << main->frameGeometry().x() << ","
                                                      << main->frameGeometry().y() << " screen " << screen.width()
                                                      << "x" << screen.height();
}
