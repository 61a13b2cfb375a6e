/*
 * The main window owns the File, Extra and Help menus with their three actions and hosts the
 * current mode's frame as its central widget. SetMode chooses one of three setups: a visualisation
 * or archive frame in a resizable window, a batch run with the window hidden, or a welcome page in
 * a fixed-size window. Frames are destroyed on each mode change, on close and in the destructor;
 * destroying a visu or archive frame saves the global reporting settings. Frames merge their menus
 * in by "groupIndex". Posted PF messages switch the mode or are passed on to frames. A language
 * change reloads every top-level IPFTexts widget.
 */
#include "app/Fm_main.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QScreen>
#include <QThread>

#include "app/BatchModes.h"
#include "app/CommandLine.h"
#include "app/dialogs/FormAbout.h"
#include "app/dialogs/FormSettings.h"
#include "app/FrameWelcome.h"
#include "app/visu/Fr_visu.h"
#include "app/Language.h"
#include "app/Singletons.h"
#include "app/Utils.h"
#include "archives/ui/FrameArchive.h"
#include "components/PFLocales.h"
#include "components/PFMessages.h"
#include "components/PFShortCut.h"

namespace kv {

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(ApplicationTitle());
  resize(800, 600);

  acFileExit = new QAction(this);
  acFileExit->setObjectName(QStringLiteral("acFileExit"));
  acExtraSettings = new QAction(this);
  acExtraSettings->setObjectName(QStringLiteral("acExtraSettings"));
  acHelpAbout = new QAction(this);
  acHelpAbout->setObjectName(QStringLiteral("acHelpAbout"));
  connect(acFileExit, &QAction::triggered, this, &QWidget::close);
  connect(acExtraSettings, &QAction::triggered, this, &TFormMain::ShowSettings);
  connect(acHelpAbout, &QAction::triggered, this, &TFormMain::ShowAbout);

  mnFile = menuBar()->addMenu(QString());
  mnFile->setObjectName(QStringLiteral("mnFile"));
  mnFile->addAction(acFileExit);
  mnExtra = menuBar()->addMenu(QString());
  mnExtra->setObjectName(QStringLiteral("mnExtra"));
  mnExtra->addAction(acExtraSettings);
  mnLanguages = mnExtra->addMenu(QString());
  mnLanguages->setObjectName(QStringLiteral("mnLanguages"));
  mnHelp = menuBar()->addMenu(QString());
  mnHelp->setObjectName(QStringLiteral("mnHelp"));
  mnHelp->addAction(acHelpAbout);
  // These indexes order merged menus. A frame menu hides the own menu with the same index and goes
  // before the first menu with a higher one, so index 5 lands between File and Extra.
  mnFile->setProperty("groupIndex", 0);
  mnExtra->setProperty("groupIndex", 9);
  mnHelp->setProperty("groupIndex", 10);

  LoadTexts();
  BuildLanguageMenu();
}

TFormMain::~TFormMain() { DestroyFrames(); }

void TFormMain::LoadTexts() {
  mnFile->setTitle(LoadText(IDS_MENU_FILE));
  mnExtra->setTitle(LoadText(IDS_MENU_EXTRA));
  mnLanguages->setTitle(LoadText(IDS_MENU_EXTRA_LANGUAGES));
  mnHelp->setTitle(LoadText(IDS_MENU_HELP));
  PFSetActionText(acFileExit, LoadText(IDS_MENU_FILE_EXIT), PF_ALT | 'X');
  // The hint is "short|long": tool tip and status bar text.
  const QString hint = LoadText(IDS_HINT_FILE_EXIT);
  // For example, "Exit|Ends the program" gives the tool tip "Exit" and the status tip "Ends the
  // program"; any later "|" stays in the status tip.
  acFileExit->setToolTip(hint.section(QLatin1Char('|'), 0, 0));
  acFileExit->setStatusTip(hint.section(QLatin1Char('|'), 1));
  PFSetActionText(acExtraSettings, LoadText(IDS_MENU_EXTRA_SETTINGS), PF_CTRL | PF_ALT | 'S');
  PFSetActionText(acHelpAbout, LoadText(IDS_MENU_HELP_ABOUT), 0);
}

TPFFrame* TFormMain::Frame() const {
  const auto frames = findChildren<TPFFrame*>(QString(), Qt::FindDirectChildrenOnly);
  return frames.isEmpty() ? nullptr : frames.first();
}

void TFormMain::MergeMenus(const QList<QMenu*>& menus) {
  // Unmerging first makes a repeated call replace the merged menus rather than add to them.
  UnmergeMenus();
  for (QMenu* menu : menus) {
    const int group = menu->property("groupIndex").toInt();
    for (QMenu* own : {mnFile, mnExtra, mnHelp})
      if (own->property("groupIndex").toInt() == group) own->menuAction()->setVisible(false);
    QAction* before = nullptr;
    for (QAction* a : menuBar()->actions())
      if (a->menu() != nullptr && a->menu()->property("groupIndex").toInt() > group) {
        before = a;
        break;
      }
    // With no higher index, before stays null and the menu is appended at the end.
    menuBar()->insertMenu(before, menu);
    merged_.push_back(menu);
  }
}

void TFormMain::UnmergeMenus() {
  // QPointer skips menus deleted since they were merged.
  for (const QPointer<QMenu>& menu : merged_)
    if (menu) menuBar()->removeAction(menu->menuAction());
  merged_.clear();
  for (QMenu* own : {mnFile, mnExtra, mnHelp}) own->menuAction()->setVisible(true);
}

void TFormMain::DestroyFrames() {
  UnmergeMenus();
  for (TPFFrame* frame : findChildren<TPFFrame*>(QString(), Qt::FindDirectChildrenOnly)) {
    // The type is checked before the frame is deleted; the settings are saved only after its
    // destructor has run.
    const bool savesSettings = qobject_cast<TFrameVisu*>(frame) != nullptr || qobject_cast<TFrameArchive*>(frame) != nullptr;
    if (centralWidget() == frame) takeCentralWidget();
    delete frame;
    if (savesSettings && FormSettings() != nullptr) FormSettings()->SaveGlobalReporting();
  }
}

void TFormMain::ApplyWelcomeWindow() {
  const bool wasVisible = isVisible();
  // setWindowFlags hides a shown window, so the visibility is remembered and restored.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The client area below the menu is exactly the page.
  const int menuHeight = menuBar()->isHidden() ? 0
                         : menuBar()->hasHeightForWidth() ? menuBar()->heightForWidth(TFrameWelcome::kWidth)
                                                          : menuBar()->sizeHint().height();
  setFixedSize(TFrameWelcome::kWidth, TFrameWelcome::kHeight + menuHeight);
  if (QScreen* screen = this->screen()) {
    QRect r = frameGeometry();
    r.moveCenter(screen->availableGeometry().center());
    move(r.topLeft());
  }
  if (wasVisible) show();
}

void TFormMain::ApplyNormalWindow() {
  const bool wasVisible = isVisible();
  // A fixed size means the welcome page set it, and only then is 800×600 restored, so a normal
  // window keeps its size.
  const bool wasFixed = minimumSize() == maximumSize();
  if (windowFlags() != Qt::Window) setWindowFlags(Qt::Window);
  setMinimumSize(0, 0);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (wasFixed) resize(800, 600);
  if (wasVisible) show();
}

void TFormMain::SetMode(int mode) {
  // Repeating the current mode does nothing, so a duplicate MSG_SWITCH_MODE keeps the frame.
  if (mode == Mode) return;
  DestroyFrames();
  if (mode == MODE_VISU || mode == MODE_ARCHIVE) {
    Mode = mode;
    ApplyNormalWindow();
    TPFFrame* frame = mode == MODE_VISU ? static_cast<TPFFrame*>(new TFrameVisu(this)) : new TFrameArchive(this);
    setCentralWidget(frame);
    MoveWindowOntoScreen(this);
    frame->setVisible(true);
    return;
  }
  if (IsBatchMode(mode)) {
    Mode = mode;
    // The batch operation runs synchronously here, and its result is kept for ExitCode().
    exitCode_ = RunBatchMode(mode, ProgramArguments());
    // The main window is never shown. A running message loop ends at once; before
    // the loop runs, start-up sees the batch mode and does not enter it.
    hide();
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exitCode_);
    return;
  }
  // Every other code, MODE_MAIN or unknown, shows the welcome page.
  Mode = MODE_MAIN;
  auto* welcome = new TFrameWelcome(this, this);
  setCentralWidget(welcome);
  ApplyWelcomeWindow();
  welcome->setVisible(true);
}

bool TFormMain::event(QEvent* e) {
  if (TPFMessage* msg = AsPFMessage(e)) {
    // Every PF message is consumed, unknown codes too, so none reaches QMainWindow::event.
    switch (msg->Code()) {
      case MSG_SWITCH_MODE:
        SetMode(static_cast<int>(msg->WParam));
        return true;
      case MSG_STARTUP:
      case MSG_SETTINGS_CHANGED:
      case MSG_LANGUAGE_RELOAD:
        for (TPFFrame* frame : findChildren<TPFFrame*>(QString(), Qt::FindDirectChildrenOnly))
          SendPFMessage(frame, msg->Code(), msg->WParam, msg->LParam);
        return true;
      default:
        return true;
    }
  }
  return QMainWindow::event(e);
}

void TFormMain::closeEvent(QCloseEvent* e) {
  // The frame goes with the window and saves the settings as it is destroyed.
  DestroyFrames();
  e->accept();
}

void TFormMain::ShowSettings() {
  if (FormSettings() != nullptr) FormSettings()->Execute(Mode);
}

void TFormMain::ShowAbout() {
  auto* about = new TFormAbout(this);
  ExecModal(about);
}

void TFormMain::BuildLanguageMenu() {
  mnLanguages->clear();
  // A fresh menu and exclusive group let the menu be rebuilt at any time.
  delete languageGroup_;
  languageGroup_ = new QActionGroup(this);
  languageGroup_->setExclusive(true);
  auto addItem = [this](int lcid) {
    const QString name = NativeLanguageName(lcid);
    // An lcid already in the menu is not added twice, and one without a native name is not added
    // at all.
    if (name.isEmpty()) return;
    for (QAction* a : mnLanguages->actions())
      if (a->data().toInt() == lcid) return;
    QAction* item = mnLanguages->addAction(name);
    item->setData(lcid);
    item->setCheckable(true);
    languageGroup_->addAction(item);
    connect(item, &QAction::triggered, this, [this, lcid] { SwitchLanguage(lcid); });
  };
  addItem(1033);
  for (const QString& ext : ListLanguageModules())
    if (const TPFLocale* locale = FindLocaleByAbbrev(ext)) addItem(locale->lcid);

  const TPFLocale* current = FindLocaleByAbbrev(CurrentLanguage());
  // A current language with no known locale checks 1033.
  currentLcid_ = current != nullptr ? current->lcid : 1033;
  for (QAction* a : mnLanguages->actions()) a->setChecked(a->data().toInt() == currentLcid_);
}

bool TFormMain::SwitchLanguage(int lcid) {
  auto checkCurrent = [this] {
    for (QAction* a : mnLanguages->actions()) a->setChecked(a->data().toInt() == currentLcid_);
  };
  // Picking the checked language only re-checks it and returns false without storing anything.
  if (lcid == currentLcid_) {
    checkCurrent();
    return false;
  }
  QString abbrev = QStringLiteral("ENU");
  // An lcid of 0, or one with no locale, falls back to "ENU".
  if (lcid != 0)
    if (const TPFLocale* locale = FindLocaleById(lcid)) abbrev = QString::fromLatin1(locale->abbrev);
  // The language is stored before it is activated. If either step fails, currentLcid_ stays and
  // the check marks return to it.
  if (!StoreLanguage(abbrev) || !ActivateLanguage(abbrev)) {
    checkCurrent();
    return false;
  }
  currentLcid_ = lcid;
  ReloadLanguageResources();
  checkCurrent();
  return true;
}

void TFormMain::ReloadLanguageResources() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* texts = dynamic_cast<IPFTexts*>(w);
    if (texts == nullptr) continue;
    // The bounds are restored after the reload so longer or shorter texts do not move or resize
    // the window.
    const QRect bounds = w->geometry();
    // WParam 0 before and 1 after the texts reload lets the widget act on both sides.
    SendPFMessage(w, MSG_LANGUAGE_RELOAD, 0);
    texts->LoadTexts();
    if (w->geometry() != bounds) w->setGeometry(bounds);
    SendPFMessage(w, MSG_LANGUAGE_RELOAD, 1);
  }
}

}  // namespace kv
