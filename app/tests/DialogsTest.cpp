/*
 * Drives the application's modal dialogs through the hook set with SetModalDialogHook. Each test
 * installs a callback that receives the dialog where it would be shown, checks its widgets and
 * closes it by click or key. The test then asserts what the calling function returned and what it
 * changed. The tests cover message box flags, string-table texts, the input query form, the folder
 * browser, the settings dialog with its cancel path and a corrupt INI file. The splash tests build
 * their own form without AppFixture; the others start with fresh singletons and an empty
 * configuration folder.
 */
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <fstream>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormInputQuery.h"
#include "app/dialogs/FormSettings.h"
#include "app/FormSplash.h"
#include "components/PFFrame.h"
#include "components/PFMessages.h"

using namespace kv;
using kvtest::AppFixture;
namespace fs = std::filesystem;

namespace {
// Empty subclass that gives these fixture tests their own suite name, which FreshFolder also puts
// into the per-test folder path.
class Dialogs : public AppFixture {};
}  // namespace

TEST_F(Dialogs, MessageBoxButtonsIconsAndResults) {
  // One row per flag value: the buttons and icon the box must show, the button or key that closes
  // it, and the value ShowMessageBox must then return.
  struct Case {
    int flags;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton press;  // NoButton: the Escape key
    int result;
  } cases[] = {
      {0, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},
      {16, QMessageBox::Ok, QMessageBox::Critical, QMessageBox::Ok, IDOK},
      {64, QMessageBox::Ok, QMessageBox::Information, QMessageBox::NoButton, IDOK},
      {1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::Cancel, IDCANCEL},
      {1, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoIcon, QMessageBox::NoButton, IDCANCEL},
      {0x12, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Critical,
       QMessageBox::Abort, IDABORT},
      {0x12, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Critical,
       QMessageBox::Retry, IDRETRY},
      {0x12, QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Critical,
       QMessageBox::Ignore, IDIGNORE},
      {0x23, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Question, QMessageBox::Cancel,
       IDCANCEL},
      {36, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::Yes, IDYES},
      {36, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question, QMessageBox::No, IDNO},
      {52, QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning, QMessageBox::Yes, IDYES},
      {0x35, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Warning, QMessageBox::Retry, IDRETRY},
      {0x46, QMessageBox::Ok, QMessageBox::Information, QMessageBox::Ok, IDOK},  // other button codes: OK
      {0x57, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::Ok, IDOK},       // other kinds: plain
  };
  // Each row installs its own hook. ran catches a row whose box never reached the hook, because
  // the hook's expectations would then never run and the row would pass unnoticed.
  for (const Case& c : cases) {
    bool ran = false;
    SetModalDialogHook([&](QDialog* d) {
      auto* box = qobject_cast<QMessageBox*>(d);
      // An ASSERT inside the lambda only returns from the lambda, so ran stays false and the check
      // after the call reports the failure.
      ASSERT_NE(box, nullptr);
      ran = true;
      EXPECT_EQ(box->standardButtons(), c.buttons) << c.flags;
      EXPECT_EQ(box->icon(), c.icon) << c.flags;
      EXPECT_EQ(box->windowTitle(), ApplicationTitle());
      EXPECT_EQ(box->text(), "Line to check");
      EXPECT_EQ(box->parentWidget(), FormMain()) << "owned by the main window";
      // Escape takes the box's escape button: with OK alone the call returns IDOK, and with OK and
      // Cancel it returns IDCANCEL, as the two Escape rows expect.
      if (c.press == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
      else box->button(c.press)->click();
    });
    EXPECT_EQ(ShowMessageBox("Line to check", c.flags), c.result) << "flags " << c.flags;
    EXPECT_TRUE(ran) << c.flags;
  }
}

// One hook serves both message calls. It records the text and presses OK, so shown always holds
// the text of the latest box.
TEST_F(Dialogs, MessagesFromTheStringTable) {
  QString shown;
  SetModalDialogHook([&](QDialog* d) {
    shown = static_cast<QMessageBox*>(d)->text();
    static_cast<QMessageBox*>(d)->button(QMessageBox::Ok)->click();
  });
  EXPECT_EQ(ShowMessageId(IDS_SELECT_FOLDER, 64), IDOK);
  EXPECT_EQ(shown, "Please select the folder");
  // The extra argument ends up after the table text and a blank line, as the expected string
  // shows.
  EXPECT_EQ(ShowMessageIdFmt(IDS_ERROR_SETTINGS_WRITE, 16, "disk full"), IDOK);
  EXPECT_EQ(shown, "The settings could not be saved.\n\ndisk full");
  EXPECT_EQ(LoadTextFmt(IDS_ERROR_BATCH_UNAVAILABLE, "recipe"),
            "The batch operation \"recipe\" is not available in this version.");
  // An integer argument is written in decimal with its sign, so -7 appears as "-7".
  EXPECT_EQ(LoadTextFmtInt(IDS_ERROR_STARTUP, -7), "Kestralview could not start.\n\n-7");
  EXPECT_EQ(LoadTextFmt(IDS_MENU_FILE, "x"), "&File") << "a text without a format stays as it is";
}

// FormInputQuery is one long-lived form that every InputQueryDialog call reuses, so all three
// calls below see the same widgets that the hooks compare against form.
TEST_F(Dialogs, InputQueryDialog) {
  FormMain()->show();
  TFormInputQuery* form = FormInputQuery();
  // OK: the edited text comes back.
  SetModalDialogHook([&](QDialog* d) {
    ASSERT_EQ(d, form);
    EXPECT_EQ(form->windowTitle(), "Settings");
    EXPECT_EQ(form->lbPrompt->text(), "Show menu");
    EXPECT_EQ(form->size(), QSize(372, 118));
    EXPECT_EQ(form->edPrompt->text(), "Recipe 1");
    EXPECT_EQ(form->edPrompt->selectedText(), "Recipe 1") << "pre-filled and selected";
    EXPECT_TRUE(form->btOk->isEnabled());
    // Clearing the edit must disable OK at once, and Return must then be ignored, so an empty text
    // cannot be accepted from the keyboard either.
    form->edPrompt->clear();
    EXPECT_FALSE(form->btOk->isEnabled()) << "OK follows the text";
    QTest::keyClick(form->edPrompt, Qt::Key_Return);
    EXPECT_TRUE(form->isVisible()) << "Enter with an empty box does not close";
    QTest::keyClicks(form->edPrompt, "Batch 7");
    EXPECT_TRUE(form->btOk->isEnabled());
    // Return with text present acts as OK and closes the form, which ends the modal run.
    QTest::keyClick(form->edPrompt, Qt::Key_Return);
  });
  QString text = "Recipe 1";
  // Returns true and writes the edited text back through the reference parameter.
  EXPECT_TRUE(InputQueryDialog(IDS_SETTINGS_CAPTION, IDS_SETTINGS_MENU, text));
  EXPECT_EQ(text, "Batch 7");

  // Cancel (Escape): false, the text unchanged.
  SetModalDialogHook([&](QDialog*) {
    // Text typed before Escape is discarded, so the reference keeps "Batch 7".
    QTest::keyClicks(form->edPrompt, "zzz");
    QTest::keyClick(form->edPrompt, Qt::Key_Escape);
  });
  EXPECT_FALSE(InputQueryDialog(IDS_INPUT_CAPTION, IDS_SETTINGS_MENU, text));
  EXPECT_EQ(text, "Batch 7");

  // An empty start text: OK disabled when shown.
  SetModalDialogHook([&](QDialog*) {
    // The OK state is set from the start text when the form is shown, not only on edits, so an
    // empty start text disables OK before any key is pressed.
    EXPECT_FALSE(form->btOk->isEnabled());
    form->btCancel->click();
  });
  QString empty;
  EXPECT_FALSE(InputQueryDialog(IDS_INPUT_CAPTION, IDS_SETTINGS_MENU, empty));
}

// BrowseForFolder takes the starting folder in and hands the chosen one back through the same
// QString.
TEST_F(Dialogs, BrowseForFolder) {
  const fs::path root = kvtest::FreshFolder("tree");
  fs::create_directories(root / "archives");
  const QString target = QString::fromStdString((root / "archives").string());
  SetModalDialogHook([&](QDialog* d) {
    auto* dialog = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Please select the folder");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    // Before any choice, the first selected entry equals the start folder. value(0) yields an
    // empty string instead of failing if the list is empty.
    EXPECT_EQ(dialog->selectedFiles().value(0), QString::fromStdString(root.string())) << "starts at the folder";
    dialog->selectFile(target);
    static_cast<QDialog*>(dialog)->accept();
  });
  QString folder = QString::fromStdString(root.string());
  EXPECT_TRUE(BrowseForFolder(IDS_SELECT_FOLDER, folder));
  EXPECT_EQ(folder, target);

  // The extra false argument asks for the plain style, which the test recognises by the ReadOnly
  // option.
  SetModalDialogHook([](QDialog* d) {
    EXPECT_TRUE(static_cast<QFileDialog*>(d)->testOption(QFileDialog::ReadOnly)) << "plain style";
    d->reject();
  });
  // Rejecting returns false and leaves folder at the result of the first call.
  EXPECT_FALSE(BrowseForFolder(IDS_SELECT_FOLDER, folder, false));
  EXPECT_EQ(folder, target);
}

// Runs the settings dialog twice. OK copies the widget states into the public fields and posts
// MSG_SETTINGS_CHANGED toward the frame; Cancel copies nothing and posts nothing.
TEST_F(Dialogs, SettingsDialogShowsAndTakesTheFields) {
  TFormSettings* s = FormSettings();
  // Visualization mode makes the project page visible and gives the main window a frame whose
  // MessageReceived signal the spy watches.
  FormMain()->SetMode(MODE_VISU);
  QSignalSpy spy(FormMain()->Frame(), &TPFFrame::MessageReceived);
  // The fields are set before Execute, which fills the widgets from them. ShowSplash keeps its
  // default, so cbSplash is expected to be checked.
  s->ShowMenu = false;
  s->ArchivePath = "/srv/arch";
  const fs::path chosen = kvtest::FreshFolder("chosen");
  SetModalDialogHook([&](QDialog* d) {
    // The same hook also sees the nested folder browser opened by btArchivePath, so the browser is
    // told apart by type and handled first.
    if (auto* browse = qobject_cast<QFileDialog*>(d)) {
      EXPECT_EQ(browse->windowTitle(), "Please select the folder");
      EXPECT_EQ(browse->parentWidget(), s) << "owned by the settings dialog";
      browse->selectFile(QString::fromStdString(chosen.string()));
      static_cast<QDialog*>(browse)->accept();
      return;
    }
    ASSERT_EQ(d, s);
    EXPECT_EQ(s->size(), QSize(336, 297));
    EXPECT_TRUE(s->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(s->windowTitle(), "Settings");
    EXPECT_EQ(s->pcPages->currentWidget(), s->tsGeneral);
    EXPECT_TRUE(s->pcPages->isTabVisible(s->pcPages->indexOf(s->tsProject)));
    EXPECT_TRUE(s->cbSplash->isChecked());
    EXPECT_FALSE(s->cbMenu->isChecked());
    EXPECT_FALSE(s->cbStoreGlobal->isVisible()) << "changed in the INI file only";
    EXPECT_TRUE(s->rbArchiveFolder->isChecked());
    EXPECT_EQ(s->edArchivePath->text(), "/srv/arch");
    EXPECT_TRUE(s->edArchivePath->isEnabled());
    // The browser runs as a nested modal call inside this hook and writes its pick into the edit
    // before click returns.
    s->btArchivePath->click();
    EXPECT_EQ(s->edArchivePath->text(), QString::fromStdString(chosen.string()));
    // The project radio disables the path edit and its button. On OK this stores an empty
    // ArchivePath.
    s->rbArchiveProject->setChecked(true);
    EXPECT_FALSE(s->edArchivePath->isEnabled());
    EXPECT_FALSE(s->btArchivePath->isEnabled());
    s->cbSplash->setChecked(false);
    s->cbMenu->setChecked(true);
    s->btOk->click();
  });
  EXPECT_EQ(s->Execute(FormMain()->Mode), QDialog::Accepted);
  EXPECT_FALSE(s->ShowSplash);
  EXPECT_TRUE(s->ShowMenu);
  EXPECT_EQ(s->ArchivePath, "") << "archive in the project data folder";
  // Execute only changes the in-memory fields; no settings folder appears under config_ yet.
  EXPECT_FALSE(fs::exists(config_ / "TARQUEL")) << "nothing is written at this point";
  // The change notice is posted to the main window, which forwards it to the frame, so it arrives
  // only once the posted events are sent.
  QCoreApplication::sendPostedEvents(FormMain());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].toInt(), MSG_SETTINGS_CHANGED);

  // Cancel changes nothing; outside the visualization the project page is hidden.
  SetModalDialogHook([&](QDialog*) {
    EXPECT_FALSE(s->pcPages->isTabVisible(s->pcPages->indexOf(s->tsProject)));
    EXPECT_TRUE(s->rbArchiveProject->isChecked());
    EXPECT_FALSE(s->edArchivePath->isEnabled());
    s->cbToolbar->setChecked(false);
    s->rbArchiveFolder->setChecked(true);
    s->edArchivePath->setText("/elsewhere");
    s->btCancel->click();
  });
  // MODE_ARCHIVE hides the project page, and the widgets still show the values stored by the OK
  // run above.
  EXPECT_EQ(s->Execute(MODE_ARCHIVE), QDialog::Rejected);
  EXPECT_TRUE(s->ShowToolbar);
  EXPECT_EQ(s->ArchivePath, "");
  QCoreApplication::sendPostedEvents(FormMain());
  // The count is still one, because Cancel posts no new notice.
  EXPECT_EQ(spy.count(), 1);
}

// The section header lacks its closing bracket, so reading fails. LoadGlobalReporting must show a
// critical box naming the file, also print the file name to stderr, and keep the default
// ShowSplash.
TEST_F(Dialogs, CorruptSettingsFileIsReportedAndDefaultsStay) {
  const fs::path file = config_ / "TARQUEL" / "Kestralview" / "Settings.ini";
  fs::create_directories(file.parent_path());
  { std::ofstream(file, std::ios::binary) << std::string("[Application\nsplash=0\n"); }
  QString reported;
  SetModalDialogHook([&](QDialog* d) {
    auto* box = qobject_cast<QMessageBox*>(d);
    ASSERT_NE(box, nullptr);
    reported = box->text();
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    box->button(QMessageBox::Ok)->click();
  });
  // stderr is captured around this single call, so err holds only its output.
  testing::internal::CaptureStderr();
  FormSettings()->LoadGlobalReporting();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reported.startsWith("The settings could not be read, the defaults are used.")) << reported.toStdString();
  EXPECT_TRUE(reported.contains("Settings.ini")) << reported.toStdString();
  EXPECT_NE(err.find("Settings.ini"), std::string::npos);
  EXPECT_TRUE(FormSettings()->ShowSplash);
}

// A QPointer becomes null when the form deletes itself, which is how the test sees that the splash
// has closed.
TEST(Splash, ClosesItselfAfterTheBarIsFull) {
  QPointer<TFormSplash> splash = new TFormSplash;
  EXPECT_EQ(splash->size(), QSize(460, 340));
  EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(splash->pbProgress->maximum(), 800);
  EXPECT_EQ(splash->tmProgress.interval(), 100);
  splash->show();
  // The 20 s limit leaves room for the 100 ms timer to fill the bar to 800 and for the form to
  // delete itself.
  EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 20000));
}

TEST(Splash, AClickOrAKeyClosesItAtOnce) {
  // Both ways of closing early are run in turn, each on a new splash.
  for (bool useKey : {false, true}) {
    QPointer<TFormSplash> splash = new TFormSplash;
    splash->show();
    if (useKey) QTest::keyClick(splash.data(), Qt::Key_Space);
    else QTest::mouseClick(splash.data(), Qt::LeftButton, {}, QPoint(200, 100));
    // Right after the input the form still exists, but its timer is stopped and the bar is below
    // its maximum; the deletion comes later, hence the wait.
    ASSERT_FALSE(splash.isNull());
    EXPECT_FALSE(splash->tmProgress.isActive());
    EXPECT_LT(splash->pbProgress->value(), 800);
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 10000)) << useKey;
  }
}
