/*
 * Builds the archive viewer frame and drives it: actions, two rows of tool bands, a location line
 * with its close button, the archive tree beside the viewer panel, a status bar, and a hidden
 * panel whose runtime only decodes archives and looks up texts. A project opened from the command
 * line, a handover, the open dialog or an upload is loaded into the runtime, and the archive kinds
 * it has capacity for become available. Archives come from folders or are read from the address in
 * the address box, and all hang under one TKVArchives root owned by the frame. UpdateActions
 * recomputes every enabled state and runs after each change, focus moves included. g_frameArchive
 * lets the free functions give the address and port to other code.
 */
#include "archives/ui/FrameArchive.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "archives/ArchItem.h"
#include "archives/ArchTrends.h"
#include "archives/ui/ArchTreeView.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/ArchiveFrameHost.h"
#include "archives/ui/FormDownload.h"
#include "archives/ui/FrameDataArchives.h"
#include "archives/ui/FrameRecipe.h"
#include "components/PFMessages.h"
#include "components/PFShortCut.h"
#include "discovery/ui/DcpUi.h"
#include "resources/StringTable.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/ui/QtRuntimeHost.h"

namespace kv {

namespace {

// Set by the constructor and cleared by the destructor only if it still points to that frame.
TFrameArchive* g_frameArchive = nullptr;

// The mode number posted with MSG_SWITCH_MODE to switch to the visualization.
constexpr int kModeVisu = 6006;
// Used whenever no port is given or a given one does not parse.
constexpr int kDefaultPort = 102;
constexpr int kMsgError = 0x10;
// Capacities the runtime reports per archive kind.
constexpr int kCapAlarms = 0, kCapEvents = 1, kCapTrends = 2, kCapRecipes = 3;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

IArchiveFrameHost& Host() { return ArchiveFrameHost(); }

// The project check reports in the program's message box.
struct ProjectErrors final : ProjectMessageSink {
  // CheckProjectFile reports its problems through this sink as error message boxes.
  void ShowProjectError(const std::string& text) override { Host().MessageBox(Q(text), kMsgError); }
};

// The file dialog filter "Text (*.x)|*.x|All (*.*)|*.*" in Qt's form.
QString QtFilter(const QString& pipes) {
  // Parts alternate name, pattern: "Text (*.x)|*.x|All (*.*)|*.*" gives "Text (*.x);;All (*.*)"; a
  // trailing name without pattern is dropped.
  const QStringList parts = pipes.split(u'|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    // A name without its pattern gets it appended: "Projects|*.p" gives "Projects (*.p)".
    if (!name.contains(u'(')) name += QStringLiteral(" (") + parts[i + 1] + u')';
    out << name;
  }
  return out.join(QStringLiteral(";;"));
}

// A caption that doubles as the action's hint in the status bar.
void SetCaption(QAction* a, int id, uint16_t shortcut = 0) {
  const QString text = LoadText(id);
  PFSetActionText(a, text, shortcut);
  QString plain = text;
  // "&Open" becomes "Open" in tooltip and status hint.
  plain.remove(u'&');
  a->setToolTip(plain);
  a->setStatusTip(plain);
}

}  // namespace

TFrameArchive::TFrameArchive(QWidget* parent) : TPFFrame(parent) {
  setObjectName(QStringLiteral("FrameArchive"));
  // Actions come first because the bands and menus built next add them.
  BuildActions();
  BuildToolBars();
  BuildPanels();
  BuildMenus();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBars);
  layout->addWidget(Panel1, 1);
  layout->addWidget(StatusBar);
  layout->addWidget(plVisu);

  // The runtime's host window lives on the hidden panel: this runtime only
  // decodes archives and looks up texts, it never shows a screen.
  host_ = std::make_unique<QtRuntimeHost>(plVisu);
  rt_ = std::make_unique<TKVPictoformRT>(*host_);
  archiveFolder_.clear();
  port_ = kDefaultPort;
  g_frameArchive = this;

  // Checked once, under a wait cursor: the search action is shown only where device discovery is
  // available.
  acAddressSearch->setVisible([] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool available = DcpDiscoveryAvailable();
    QApplication::restoreOverrideCursor();
    return available;
  }());

  // Texts are set before the menus are merged into the main window.
  LoadTexts();
  ApplyViewOptions();
  if (QMainWindow* main = MainWindow()) {
    Host().MergeMenus(main, {mnFile, mnArchive, mnPlc});
    Host().RestoreWindow(main);
    main->menuBar()->setVisible(Host().View().menu);
  }
  // Values left by the other mode; an empty project name makes OpenProject return at once.
  const IArchiveFrameHost::Handover handover = Host().TakeHandover();
  OpenProject(handover.project, handover.address, handover.port);
  UpdateActions();
}

TFrameArchive::~TFrameArchive() {
  // Focus moves while the child widgets go; this part of the frame is gone by then.
  disconnect(focusWatch_);
  if (QMainWindow* main = MainWindow()) Host().UnmergeMenus(main);
  // Saves the project's settings and drops the archive root while the runtime it was built with
  // still exists.
  CloseProject();
  // The record editor's column widths live as long as this frame; its last
  // editor went with the archive set above.
  TFrameRecord::ForgetWidths();
  // rt_ goes before host_, the host it was created on.
  rt_.reset();
  host_.reset();
  if (g_frameArchive == this) g_frameArchive = nullptr;
}

TFrameArchive* FrameArchive() { return g_frameArchive; }

// Without a frame, callers get an empty address and port 102.
QString ArchivePlcAddress() { return g_frameArchive != nullptr ? g_frameArchive->PlcAddress() : QString(); }
int ArchivePlcPort() { return g_frameArchive != nullptr ? g_frameArchive->PlcPort() : kDefaultPort; }

QMainWindow* TFrameArchive::MainWindow() const { return qobject_cast<QMainWindow*>(parentWidget()); }

bool TFrameArchive::ProjectLoaded() const { return rt_ && !rt_->projectFileName().empty(); }

QString TFrameArchive::PlcAddress() const { return edPlcAddress->text(); }

QString TFrameArchive::ArchiveFolder() {
  // Falls back to the project file's folder once, then keeps that or whatever folder the user
  // chose later.
  if (archiveFolder_.isEmpty() && ProjectLoaded())
    archiveFolder_ = QFileInfo(Q(rt_->projectFileName())).absolutePath();
  return archiveFolder_;
}

// ---------------------------------------------------------------------------
// Building

void TFrameArchive::BuildActions() {
  // Each action calls its slot when triggered; the edit actions below share one slot keyed by
  // their tag.
  auto make = [this](const char* name, auto slot) { return AddFrameAction(name, std::move(slot)); };
  QStyle* st = style();
  acFileOpen = make("acFileOpen", [this] { OpenFile(); });
  acFileOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  acFileUpload = make("acFileUpload", [this] { UploadProject(); });
  acFileUpload->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  acFileClose = make("acFileClose", [this] { CloseProject(); });
  acFileClose->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
  acArchOpen = make("acArchOpen", [this] { OpenArchiveSet(); });
  acArchOpen->setIcon(st->standardIcon(QStyle::SP_DirOpenIcon));
  acArchUpload = make("acArchUpload", [this] { ReadInArchiveSet(); });
  acArchUpload->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
  acAlarmOpen = make("acAlarmOpen", [this] { OpenMessageFile(kKindAlarms); });
  acEventOpen = make("acEventOpen", [this] { OpenMessageFile(kKindEvents); });
  acTrendOpen = make("acTrendOpen", [this] { OpenListFolder(kKindTrends); });
  acRecipeOpen = make("acRecipeOpen", [this] { OpenListFolder(kKindRecipes); });
  acAlarmUpload = make("acAlarmUpload", [this] { ReadInKind(kKindAlarms); });
  acEventUpload = make("acEventUpload", [this] { ReadInKind(kKindEvents); });
  acTrendUpload = make("acTrendUpload", [this] { ReadInKind(kKindTrends); });
  acRecipeUpload = make("acRecipeUpload", [this] { ReadInKind(kKindRecipes); });
  acDataUpload = make("acDataUpload", [this] { ReadInKind(kKindData); });
  acAlarmExport = make("acAlarmExport", [this] { ExportKind(kKindAlarms); });
  acEventExport = make("acEventExport", [this] { ExportKind(kKindEvents); });
  acTrendExport = make("acTrendExport", [this] { ExportSelected(kKindTrends); });
  acRecordExport = make("acRecordExport", [this] { ExportSelected(kKindRecipes); });
  acDataExport = make("acDataExport", [this] { ExportSelected(kKindData); });
  for (QAction* a : {acAlarmOpen, acEventOpen, acTrendOpen, acRecipeOpen})
    a->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
  for (QAction* a : {acAlarmUpload, acEventUpload, acTrendUpload, acRecipeUpload, acDataUpload})
    a->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  for (QAction* a : {acAlarmExport, acEventExport, acTrendExport, acRecordExport, acDataExport})
    a->setIcon(st->standardIcon(QStyle::SP_DialogSaveButton));

  // The edit actions carry their archive action code as Tag.
  auto edit = [&](const char* name, int tag, QStyle::StandardPixmap icon) {
    QAction* a = make(name, [this, tag] { RunArchiveAction(tag); });
    // The tag is read back by UpdateTreeActions to decide enabling.
    a->setData(tag);
    a->setIcon(st->standardIcon(icon));
    return a;
  };
  acArchSave = edit("acArchSave", kActionSave, QStyle::SP_DialogSaveButton);
  acArchNew = edit("acArchNew", kActionNew, QStyle::SP_FileIcon);
  acArchDel = edit("acArchDel", kActionDelete, QStyle::SP_TrashIcon);
  acArchRename = edit("acArchRename", kActionRename, QStyle::SP_FileDialogDetailedView);
  acArchCopy = edit("acArchCopy", kActionCopy, QStyle::SP_FileLinkIcon);
  acArchDown = edit("acArchDown", kActionDownload, QStyle::SP_ArrowUp);
  // Ins and Del belong to the tree and the viewers' lists, not to the address box.
  for (QAction* a : {acArchNew, acArchDel}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);

  acPlcAddress = make("acPlcAddress", [this] { AskPlcAddress(); });
  acPlcAddress->setIcon(st->standardIcon(QStyle::SP_ComputerIcon));
  acExtraVisu = make("acExtraVisu", [this] { SwitchToVisu(); });
  acExtraVisu->setIcon(st->standardIcon(QStyle::SP_DesktopIcon));
  acServiceDownload = make("acServiceDownload", [this] { ServiceDownload(); });
  // The search starts from the box's text and replaces it only when the search reports success.
  acAddressSearch = make("acAddressSearch", [this] {
    QString address = edPlcAddress->text();
    if (SearchDeviceAddress(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, Host().LastInterface(),
                            address))
      edPlcAddress->setText(address);
  });
  acAddressSearch->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
}

void TFrameArchive::BuildToolBars() {
  ToolBars = new QWidget(this);
  ToolBars->setObjectName(QStringLiteral("ToolBars"));
  // Two rows of bands: the project and device bands, then the archive bands.
  auto* rows = new QVBoxLayout(ToolBars);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  auto* top = new QHBoxLayout;
  auto* bottom = new QHBoxLayout;
  for (QHBoxLayout* r : {top, bottom}) {
    r->setSpacing(0);
    rows->addLayout(r);
  }
  QHBoxLayout* row = top;
  // Captures row by reference, so bands made after the switch to bottom land in the second row.
  auto band = [this, &row](const char* name) { return AddToolBand(ToolBars, row, name); };
  tbFile = band("tbFile");
  tbFile->addAction(acFileUpload);
  tbFile->addAction(acFileOpen);
  tbFile->addSeparator();
  tbFile->addAction(acFileClose);

  tbRemote = band("tbRemote");
  edPlcAddress = new QLineEdit(tbRemote);
  edPlcAddress->setObjectName(QStringLiteral("edPlcAddress"));
  edPlcAddress->setFixedWidth(143);
  // Search on the left and the address dialog on the right, both inside the address box.
  edPlcAddress->addAction(acAddressSearch, QLineEdit::LeadingPosition);
  edPlcAddress->addAction(acPlcAddress, QLineEdit::TrailingPosition);
  tbRemote->addWidget(edPlcAddress);

  tbLang = band("tbLang");
  cbLang = new QComboBox(tbLang);
  cbLang->setObjectName(QStringLiteral("cbLang"));
  cbLang->setIconSize(QSize(22, 16));
  cbLang->setMinimumWidth(150);
  // Enabled by OpenProject and disabled again by CloseProject.
  cbLang->setEnabled(false);
  // activated fires only on the user's choice, not on the programmatic selection in FillLanguages.
  connect(cbLang, &QComboBox::activated, this, &TFrameArchive::LanguageChosen);
  tbLang->addWidget(cbLang);

  // Filled at the end of this method, once the main window's actions are known.
  tbExtra = band("tbExtra");
  top->addStretch(1);
  row = bottom;
  tbView = band("tbView");
  tbView->addAction(acArchOpen);
  tbView->addAction(acAlarmOpen);
  tbView->addAction(acEventOpen);
  tbView->addAction(acTrendOpen);
  tbView->addAction(acRecipeOpen);
  tbUpload = band("tbUpload");
  tbUpload->addAction(acArchUpload);
  tbUpload->addAction(acAlarmUpload);
  tbUpload->addAction(acEventUpload);
  tbUpload->addAction(acTrendUpload);
  tbUpload->addAction(acRecipeUpload);
  tbUpload->addAction(acDataUpload);
  tbExport = band("tbExport");
  tbExport->addAction(acAlarmExport);
  tbExport->addAction(acEventExport);
  tbExport->addAction(acTrendExport);
  tbExport->addAction(acRecordExport);
  tbExport->addAction(acDataExport);
  tbArchEdit = band("tbArchEdit");
  tbArchEdit->addAction(acArchSave);
  tbArchEdit->addAction(acArchNew);
  tbArchEdit->addAction(acArchRename);
  tbArchEdit->addAction(acArchCopy);
  tbArchEdit->addAction(acArchDown);
  tbArchEdit->addSeparator();
  tbArchEdit->addAction(acArchDel);
  bottom->addStretch(1);

  // Settings and About come from the main window; without one the band
  // holds only the mode switch.
  if (QMainWindow* main = MainWindow()) {
    if (QAction* a = Host().SettingsAction(main)) tbExtra->addAction(a);
    if (QAction* a = Host().AboutAction(main)) tbExtra->addAction(a);
  }
  tbExtra->addAction(acExtraVisu);
}

void TFrameArchive::BuildPanels() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* col = new QVBoxLayout(Panel1);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  LocInfo = new QLabel(Panel1);
  LocInfo->setObjectName(QStringLiteral("LocInfo"));
  LocInfo->setFrameShape(QFrame::StyledPanel);
  LocInfo->setMinimumHeight(22);
  // The right margin keeps the text clear of the close button laid over the label.
  LocInfo->setContentsMargins(4, 0, 24, 0);
  // A child of the label, positioned by PlaceCloseButton rather than by a layout.
  btClose = new QToolButton(LocInfo);
  btClose->setObjectName(QStringLiteral("btClose"));
  btClose->setAutoRaise(true);
  btClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  btClose->setIconSize(QSize(12, 12));
  connect(btClose, &QToolButton::clicked, this, [this] { CloseArchiveSet(); });
  // Lets the frame move the close button whenever the label is resized.
  LocInfo->installEventFilter(this);
  // The edit actions follow the keyboard focus (tree or not).
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
  col->addWidget(LocInfo);

  Splitter = new QSplitter(Qt::Horizontal, Panel1);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  Archives = CreateTree(Splitter);
  Viewers = new TKVArchViewerPanel(Splitter);
  Viewers->setObjectName(QStringLiteral("Viewers"));
  // The tree shows the selected item's contents in this panel.
  Archives->SetViewerPanel(Viewers);
  Splitter->addWidget(Archives);
  Splitter->addWidget(Viewers);
  Splitter->setStretchFactor(1, 1);
  // The tree starts at 226 pixels; the viewer panel takes any extra width.
  Splitter->setSizes({226, 600});
  col->addWidget(Splitter, 1);

  StatusBar = new QStatusBar(this);
  StatusBar->setObjectName(QStringLiteral("StatusBar"));
  StatusBar->setSizeGripEnabled(false);
  auto panel = [this](int width, bool bevel) {
    auto* l = new QLabel(StatusBar);
    l->setFixedWidth(width);
    if (!bevel) l->setFrameShape(QFrame::NoFrame);
    StatusBar->addWidget(l);
    return l;
  };
  // Receives the action hints through event().
  hintPanel_ = panel(250, true);
  panel(3, false);
  panel(50, true);

  plVisu = new QWidget(this);
  plVisu->setObjectName(QStringLiteral("plVisu"));
  plVisu->setVisible(false);
}

void TFrameArchive::BuildMenus() {
  mnFile = new QMenu(this);
  mnFile->setObjectName(QStringLiteral("mnFile"));
  mnFile->setProperty("groupIndex", 0);
  mnFile->addAction(acFileOpen);
  mnFile->addAction(acFileUpload);
  mnFile->addSeparator();
  mnFile->addAction(acFileClose);
  mnFile->addSeparator();
  // The program's exit action is added only when there is a main window to take it from.
  if (QMainWindow* main = MainWindow())
    if (QAction* exit = Host().ExitAction(main)) mnFile->addAction(exit);

  mnArchive = new QMenu(this);
  mnArchive->setObjectName(QStringLiteral("mnArchive"));
  mnArchive->setProperty("groupIndex", 1);
  mnArchive->addAction(acAlarmOpen);
  mnArchive->addAction(acEventOpen);
  mnArchive->addAction(acTrendOpen);
  mnArchive->addAction(acRecipeOpen);
  mnArchive->addSeparator();
  mnArchive->addAction(acAlarmExport);
  mnArchive->addAction(acEventExport);
  mnArchive->addAction(acTrendExport);
  mnArchive->addAction(acRecordExport);
  mnArchive->addAction(acDataExport);
  mnArchive->addSeparator();
  mnArchive->addAction(acAlarmUpload);
  mnArchive->addAction(acEventUpload);
  mnArchive->addAction(acTrendUpload);
  mnArchive->addAction(acRecipeUpload);
  mnArchive->addAction(acDataUpload);

  mnPlc = new QMenu(this);
  mnPlc->setObjectName(QStringLiteral("mnPlc"));
  mnPlc->setProperty("groupIndex", 2);
  mnPlc->addAction(acPlcAddress);

  // The tree's context menu, popped up from NodeContextMenu and never merged into the menu bar.
  mnArch = new QMenu(this);
  mnArch->setObjectName(QStringLiteral("mnArch"));
  mnArch->addAction(acArchNew);
  mnArch->addAction(acArchCopy);
  mnArch->addAction(acArchRename);
  mnArch->addAction(acArchSave);
  mnArch->addAction(acArchDown);
  mnArch->addSeparator();
  mnArch->addAction(acArchDel);
}

void TFrameArchive::LoadTexts() {
  mnFile->setTitle(LoadText(IDS_MENU_FILE));
  mnArchive->setTitle(LoadText(IDS_ARCHFRAME_MENU_ARCHIVE));
  mnPlc->setTitle(LoadText(IDS_VISU_MENU_PLC));
  tbFile->setWindowTitle(LoadText(IDS_ARCHFRAME_BAND_FILE));
  tbRemote->setWindowTitle(LoadText(IDS_ARCHFRAME_BAND_REMOTE));
  tbLang->setWindowTitle(LoadText(IDS_ARCHFRAME_BAND_LANGUAGE));
  tbExtra->setWindowTitle(LoadText(IDS_VISU_BAND_EXTRA));
  tbView->setWindowTitle(LoadText(IDS_ARCHFRAME_BAND_ARCHIVE));
  tbUpload->setWindowTitle(LoadText(IDS_ARCHFRAME_BAND_UPLOAD));
  tbExport->setWindowTitle(LoadText(IDS_ARCHFRAME_BAND_EXPORT));
  const QString addressHint = LoadText(IDS_VISU_ADDRESS_HINT);
  edPlcAddress->setToolTip(addressHint);
  edPlcAddress->setPlaceholderText(addressHint);
  btClose->setToolTip(LoadText(IDS_ARCHFRAME_CLOSE_HINT));

  SetCaption(acFileOpen, IDS_VISU_FILE_OPEN, PF_CTRL | 'O');
  SetCaption(acFileUpload, IDS_VISU_FILE_UPLOAD);
  SetCaption(acFileClose, IDS_VISU_FILE_CLOSE, PF_CTRL | 115);  // Ctrl+F4
  SetCaption(acArchOpen, IDS_ARCHFRAME_OPEN_ARCHIVES);
  SetCaption(acArchUpload, IDS_ARCHFRAME_READ_ARCHIVES);
  SetCaption(acAlarmOpen, IDS_ARCHFRAME_SHOW_ALARM);
  SetCaption(acEventOpen, IDS_ARCHFRAME_SHOW_EVENT);
  SetCaption(acTrendOpen, IDS_ARCHFRAME_SHOW_TREND);
  SetCaption(acRecipeOpen, IDS_ARCHFRAME_SHOW_RECIPE);
  SetCaption(acAlarmUpload, IDS_ARCHFRAME_READ_ALARM);
  SetCaption(acEventUpload, IDS_ARCHFRAME_READ_EVENT);
  SetCaption(acTrendUpload, IDS_ARCHFRAME_READ_TREND);
  SetCaption(acRecipeUpload, IDS_ARCHFRAME_READ_RECIPE);
  SetCaption(acDataUpload, IDS_ARCHFRAME_READ_DATA);
  SetCaption(acAlarmExport, IDS_ARCHFRAME_EXPORT_ALARM);
  SetCaption(acEventExport, IDS_ARCHFRAME_EXPORT_EVENT);
  SetCaption(acTrendExport, IDS_ARCHFRAME_EXPORT_TREND);
  SetCaption(acRecordExport, IDS_ARCHFRAME_EXPORT_RECORD);
  SetCaption(acDataExport, IDS_ARCHFRAME_SAVE_DATA);
  SetCaption(acArchSave, IDS_ARCHFRAME_SAVE);
  SetCaption(acArchNew, IDS_ARCHFRAME_NEW, 45);     // Ins
  SetCaption(acArchDel, IDS_ARCHFRAME_DELETE, 46);  // Del
  SetCaption(acArchRename, IDS_ARCHFRAME_RENAME);
  SetCaption(acArchCopy, IDS_ARCHFRAME_COPY);
  SetCaption(acArchDown, IDS_ARCHFRAME_DOWNLOAD);
  SetCaption(acPlcAddress, IDS_ARCHFRAME_PLC_ADDRESS);
  SetCaption(acExtraVisu, IDS_ARCHFRAME_VISU_MODE);
  SetCaption(acAddressSearch, IDS_DLG_SEARCH_HINT);
  // The service action has no caption; only its key reaches it.
  acServiceDownload->setShortcut(PFShortCutToKeySequence(PF_CTRL | PF_ALT | 123));  // F12
  acServiceDownload->setStatusTip(LoadText(IDS_ARCHFRAME_SERVICE_DOWNLOAD));
  // The label can change size with the new texts, so the button is placed again.
  PlaceCloseButton();
}

// ---------------------------------------------------------------------------
// Messages and events

void TFrameArchive::OnMessage(int code, qintptr wParam, qintptr) {
  switch (code) {
    case MSG_STARTUP:
      ParseCommandLine();
      break;
    case MSG_SETTINGS_CHANGED:
      ApplyViewOptions();
      break;
    case MSG_LANGUAGE_RELOAD:
      // A language reload arrives twice: wParam 0 before the texts change, nonzero after; the
      // widget states saved here are put back in the second call.
      if (wParam == 0) {
        reload_.address = edPlcAddress->text();
        reload_.addressEnabled = edPlcAddress->isEnabled();
        reload_.plcAddressEnabled = acPlcAddress->isEnabled();
        reload_.langEnabled = cbLang->isEnabled();
        reload_.langIndex = cbLang->currentIndex();
        reload_.visible = isVisible();
        // The tree is detached while texts change and rebuilt from root_ with the new texts in
        // ReattachTree.
        DetachTree();
      } else {
        ReattachTree();
        edPlcAddress->setText(reload_.address);
        edPlcAddress->setEnabled(reload_.addressEnabled);
        acPlcAddress->setEnabled(reload_.plcAddressEnabled);
        cbLang->setEnabled(reload_.langEnabled);
        // Language names follow the user interface's language.
        const int lcid = cbLang->itemData(reload_.langIndex).toInt();
        if (ProjectLoaded()) FillLanguages();
        const int index = cbLang->findData(lcid);
        if (index >= 0) cbLang->setCurrentIndex(index);
        PlaceCloseButton();
        setVisible(reload_.visible);
        UpdateActions();
      }
      break;
    default:
      break;
  }
}

bool TFrameArchive::event(QEvent* e) {
  // The hints of the hovered actions go to the frame's own status bar.
  if (e->type() == QEvent::StatusTip) {
    // Consumed, so hovered actions' hints appear in this frame's hint panel only.
    hintPanel_->setText(static_cast<QStatusTipEvent*>(e)->tip());
    return true;
  }
  return TPFFrame::event(e);
}

bool TFrameArchive::eventFilter(QObject* watched, QEvent* e) {
  if (watched == LocInfo && e->type() == QEvent::Resize) PlaceCloseButton();
  return TPFFrame::eventFilter(watched, e);
}

void TFrameArchive::resizeEvent(QResizeEvent* e) {
  TPFFrame::resizeEvent(e);
  PlaceCloseButton();
}

void TFrameArchive::PlaceCloseButton() {
  const QSize size = btClose->sizeHint();
  btClose->resize(size);
  // Right edge with a 2-pixel gap, centred vertically: in a 400x22 label a 20x20 button goes to
  // (378, 1).
  btClose->move(LocInfo->width() - size.width() - 2, (LocInfo->height() - size.height()) / 2);
}

void TFrameArchive::ApplyViewOptions() {
  const IArchiveFrameHost::ViewOptions view = Host().View();
  StatusBar->setVisible(view.statusBar);
  ToolBars->setVisible(view.toolbar);
  if (QMainWindow* main = MainWindow()) main->menuBar()->setVisible(view.menu);
}

void TFrameArchive::UpdateCaption() {
  QMainWindow* main = MainWindow();
  if (main == nullptr) return;
  // "caption - application title" with a project loaded, the application title alone without.
  main->setWindowTitle(ProjectLoaded() ? Q(rt_->GetCaption()) + QStringLiteral(" - ") + Host().ApplicationTitle()
                                       : Host().ApplicationTitle());
}

// ---------------------------------------------------------------------------
// Project

void TFrameArchive::ParseCommandLine() {
  QString project, address;
  int port = kDefaultPort;
  // Arguments look like "/v=file", "/r=address" and "/p=port"; arguments without '=' are skipped
  // and a later duplicate overrides an earlier one.
  for (const QString& arg : Host().Arguments()) {
    const int eq = arg.indexOf(u'=');
    if (eq < 0) continue;
    const QString name = arg.left(eq);
    const QString value = arg.mid(eq + 1);
    if (name == QLatin1String("/v")) {
      project = value;
    } else if (name == QLatin1String("/r")) {
      address = value;
    } else if (name == QLatin1String("/p")) {
      bool ok = false;
      const int n = value.toInt(&ok);
      // "/p=abc" gives port 102.
      port = ok ? n : kDefaultPort;
    }
  }
  OpenProject(project, address, port);
  // The address counts without a project too: the binary upload reads from it.
  if (!address.isEmpty()) {
    Host().SetRemote(address, port);
    edPlcAddress->setText(address);
    port_ = port;
  }
}

void TFrameArchive::OpenProject(const QString& file, const QString& address, int port) {
  if (file.isEmpty() || !rt_) return;
  ProjectErrors errors;
  // A project that fails the check is not loaded and the frame stays as it was.
  if (!TKVPictoformRT::CheckProjectFile(S(file), true, nullptr, &errors)) return;
  Host().LoadProjectSettings(file);
  // An address given with the project wins; otherwise the one stored in the project's settings is
  // kept, and only when there is none is the user asked, where cancelling stops the load.
  if (!address.isEmpty()) {
    Host().SetRemote(address, port);
  } else if (Host().RemoteAddr().isEmpty()) {
    QString a = Host().RemoteAddr();
    int p = Host().RemotePort();
    if (!Host().AskAddress(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, a, p)) return;
    Host().SetRemote(a, p);
  }
  rt_->LoadProject(S(file));
  // The runtime gets no archive path of its own.
  rt_->SetArchivePath(std::string());
  rt_->Connect();  // builds the image; no address is set, so nothing connects

  // The box shows the host's remote address, which now holds either the given, stored or entered
  // one.
  edPlcAddress->setText(Host().RemoteAddr());
  port_ = Host().RemotePort();
  FillLanguages();
  cbLang->setEnabled(true);
  UpdateCaption();
  UpdateActions();
}

void TFrameArchive::CloseProject() {
  if (!rt_) return;
  const bool loaded = ProjectLoaded();
  if (loaded) {
    // The address box's current address and port are stored with the project's settings, but only
    // when a project was loaded.
    Host().SetRemote(edPlcAddress->text(), port_);
    Host().SaveProjectSettings(Q(rt_->projectFileName()));
  }
  edPlcAddress->clear();
  port_ = kDefaultPort;
  cbLang->clear();
  cbLang->setEnabled(false);
  // The archive set goes before the runtime loads an empty project name.
  CloseArchiveSet();
  lastOpenFolder_.clear();
  if (loaded) rt_->LoadProject(std::string());
  UpdateCaption();
  UpdateActions();
}

void TFrameArchive::FillLanguages() {
  cbLang->clear();
  // A set gathers the codes reported by the runtime once each, whatever the callback's order.
  std::set<uint16_t> lcids;
  rt_->EnumTextLanguages([](uint16_t lcid, void* data) { static_cast<std::set<uint16_t>*>(data)->insert(lcid); },
                         &lcids);
  struct Entry {
    QString name;
    uint16_t lcid;
  };
  std::vector<Entry> entries;
  for (uint16_t lcid : lcids) {
    QString name = Q(host_->LanguageName(lcid));
    // A language without a name is listed by its number.
    if (name.isEmpty()) name = QString::number(lcid);
    entries.push_back({name, lcid});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return QString::localeAwareCompare(a.name, b.name) < 0; });
  for (const Entry& e : entries) {
    const QPixmap flag = Host().Flag(e.lcid);
    cbLang->addItem(flag.isNull() ? QIcon() : QIcon(flag), e.name, int(e.lcid));
  }
  // findData returns -1 when the runtime's language is not in the list, which leaves no selection.
  cbLang->setCurrentIndex(cbLang->findData(int(rt_->GetLanguage())));
}

void TFrameArchive::LanguageChosen(int index) {
  if (!ProjectLoaded() || index < 0) return;
  // The item's data holds the language code; the selected view is drawn again with its texts.
  rt_->SetLanguage(static_cast<uint16_t>(cbLang->itemData(index).toInt()));
  RefreshSelectedView();
}

// An export may switch the runtime's language; the box's choice wins afterwards.
void TFrameArchive::RestoreLanguage() {
  if (!ProjectLoaded() || cbLang->currentIndex() < 0) return;
  const auto chosen = static_cast<uint16_t>(cbLang->currentData().toInt());
  if (rt_->GetLanguage() != chosen) rt_->SetLanguage(chosen);
}

void TFrameArchive::OpenFile() {
  QFileDialog dlg(MainWindow(), QString(), QString(), QtFilter(LoadText(IDS_VISU_OPEN_FILTER)));
  dlg.setObjectName(QStringLiteral("OpenProjectDialog"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  if (Host().ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString file = dlg.selectedFiles().constFirst();
  // The current project is closed only after a file has been chosen; cancelling keeps it.
  if (!QFileInfo(file).isFile()) return;
  CloseProject();
  OpenProject(file, QString(), kDefaultPort);
}

bool TFrameArchive::NeedAddress() {
  // Any address already in the box is taken as it stands.
  if (!edPlcAddress->text().isEmpty()) return true;
  QString address = edPlcAddress->text();
  int port = port_;
  if (!Host().AskAddress(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, address, port)) return false;
  edPlcAddress->setText(address);
  port_ = port;
  // An accepted dialog with an empty address still counts as no address.
  return !address.isEmpty();
}

void TFrameArchive::AskPlcAddress() {
  QString address = edPlcAddress->text();
  int port = port_;
  if (!Host().AskAddress(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, address, port)) return;
  edPlcAddress->setText(address);
  port_ = port;
}

void TFrameArchive::SwitchToVisu() {
  IArchiveFrameHost::Handover values;
  values.address = edPlcAddress->text();
  values.port = port_;
  values.project = ProjectLoaded() ? Q(rt_->projectFileName()) : QString();
  // The values go to the host first, so the visualization mode can take them when it starts.
  Host().SetHandover(values);
  if (QMainWindow* main = MainWindow()) PostPFMessage(main, MSG_SWITCH_MODE, kModeVisu);
}

// ---------------------------------------------------------------------------
// Enabling

void TFrameArchive::UpdateActions() {
  const bool loaded = ProjectLoaded();
  // A kind counts only with a project loaded and a capacity above zero for it in the runtime.
  auto capacity = [&](int kind) { return loaded && rt_->GetArchiveCapacity(kind) > 0; };
  acFileOpen->setEnabled(true);
  btClose->setEnabled(root_ != nullptr);  // nothing to close without a set
  // A project upload is offered only while none is loaded.
  acFileUpload->setEnabled(!loaded);
  acFileClose->setEnabled(loaded);
  acArchOpen->setEnabled(loaded);
  acArchUpload->setEnabled(loaded);
  acAlarmOpen->setEnabled(capacity(kCapAlarms));
  acEventOpen->setEnabled(capacity(kCapEvents));
  acTrendOpen->setEnabled(capacity(kCapTrends));
  acRecipeOpen->setEnabled(capacity(kCapRecipes));
  acAlarmUpload->setEnabled(capacity(kCapAlarms));
  acEventUpload->setEnabled(capacity(kCapEvents));
  acTrendUpload->setEnabled(capacity(kCapTrends));
  acRecipeUpload->setEnabled(capacity(kCapRecipes));
  acDataUpload->setEnabled(true);
  acPlcAddress->setEnabled(true);
  acExtraVisu->setEnabled(true);
  acServiceDownload->setEnabled(true);
  UpdateTreeActions(capacity(kCapTrends), capacity(kCapRecipes));
}

// ---------------------------------------------------------------------------
// Archive tree

TKVArchTreeView* TFrameArchive::CreateTree(QWidget* parent) {
  auto* tree = new TKVArchTreeView(parent);
  tree->setObjectName(QStringLiteral("Archives"));
  tree->setMinimumWidth(80);
  // A new selection changes the location line and the edit actions.
  connect(tree, &TKVArchTreeView::SelectedItemChanged, this, [this](TKVArchItem*) {
    ShowLocation();
    UpdateActions();
  });
  connect(tree, &TKVArchTreeView::NodeContextMenu, this, [this](TKVArchItem*, const QPoint& at) {
    // The enabled states are brought up to date before the menu appears.
    UpdateActions();
    mnArch->popup(at);
  });
  return tree;
}

void TFrameArchive::ShowLocation() {
  TKVArchItem* item = Archives->SelectedItem();
  // Without a selected node the root's location is shown, and nothing without a set.
  if (item == nullptr) item = root_.get();
  LocInfo->setText(item != nullptr ? Q(item->GetLocation()) : QString());
}

TKVArchives* TFrameArchive::GetRoot() {
  // Created on first use by a single-kind open or read, so those items gather under one root;
  // opening or reading a whole set replaces it.
  if (!root_) {
    root_ = std::make_unique<TKVArchives>(rt_.get(), true);
    root_->SetShowChildren(true);
    Archives->SetRoot(root_.get());
  }
  return root_.get();
}

void TFrameArchive::AttachRoot(std::unique_ptr<TKVArchives> root) {
  // The old root is detached from the tree before it is destroyed.
  CloseArchiveSet();
  root_ = std::move(root);
  root_->SetShowChildren(true);
  Archives->SetRoot(root_.get());
  LocInfo->setText(Q(root_->GetLocation()));
  UpdateActions();
}

void TFrameArchive::CloseArchiveSet() {
  // Detached before reset so the tree keeps no pointer to deleted items.
  Archives->DetachRoot();
  root_.reset();
  LocInfo->clear();
  UpdateActions();
}

void TFrameArchive::Select(TKVArchItem* item, bool expand) {
  // Items without a node in the tree cannot be selected, and nothing happens.
  QTreeWidgetItem* node = item != nullptr ? Archives->NodeOf(item) : nullptr;
  if (node == nullptr) return;
  if (expand) node->setExpanded(true);
  Archives->setCurrentItem(node);
}

void TFrameArchive::OpenArchiveSet() {
  // The current set is closed before the folder question, so cancelling leaves no set open.
  CloseArchiveSet();
  QString folder = ArchiveFolder();
  if (!Host().BrowseForFolder(IDS_ARCH_SELECT_FOLDER, folder, MainWindow())) return;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  archiveFolder_ = folder;
  auto root = std::make_unique<TKVArchives>(rt_.get(), false);
  root->Name = ArchText(IDS_ARCH_ARCHIVES);
  // A failed open drops the new root; the tree stays empty.
  if (root->OpenFile(S(folder), true) != kArchOk) return;
  AttachRoot(std::move(root));
}

void TFrameArchive::ReadInArchiveSet() {
  if (!NeedAddress()) return;
  CloseArchiveSet();
  auto root = std::make_unique<TKVArchives>(rt_.get(), false);
  // A failed read drops the new root the same way.
  if (root->ReadIn(S(edPlcAddress->text()), port_, true) != kArchOk) return;
  AttachRoot(std::move(root));
}

void TFrameArchive::OpenMessageFile(int kind) {
  const QString start = lastOpenFolder_.isEmpty() ? ArchiveFolder() : lastOpenFolder_;
  const QString name = kind == kKindAlarms ? QStringLiteral("alarm.bin") : QStringLiteral("event.bin");
  QFileDialog dlg(MainWindow(), QString(), start, QtFilter(LoadText(IDS_ARCHFRAME_ARCHIVE_FILTER)));
  dlg.setObjectName(QStringLiteral("OpenArchiveDialog"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.selectFile(name);
  if (Host().ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString file = dlg.selectedFiles().constFirst();
  // The chosen folder becomes the start of later archive folder questions and of the next message
  // file dialog.
  archiveFolder_ = lastOpenFolder_ = QFileInfo(file).absolutePath();
  TKVArchItem* item = GetRoot()->FindKind(kind);
  if (item == nullptr) return;
  item->OpenFile(S(file), true);
  Select(item, false);
  ShowLocation();
  UpdateActions();
}

// The first child with data, or the list itself, unless the selection is in the list already.
void TFrameArchive::SelectInList(TKVArchItem* list, int kind) {
  auto* container = dynamic_cast<TKVArchives*>(list);
  if (container == nullptr || list->Node == nullptr) return;
  for (TKVArchItem* sel = Archives->SelectedItem(); sel != nullptr; sel = sel->Parent)
    if (sel == list) return;
  // The data archive list is shown as a whole: its node, expanded.
  for (int32_t i = 0; kind != kKindData && i < container->Count; ++i) {
    // For recipes a child counts when it holds records, for trends when it has contents, otherwise
    // when it has any source.
    TKVArchItem* child = container->Item(i);
    auto* sub = dynamic_cast<TKVArchives*>(child);
    // A trend whose file was missing on the device has a source but no data.
    auto* trend = dynamic_cast<TKVTrend*>(child);
    const bool hasData = kind == kKindRecipes ? (sub != nullptr && sub->Count > 0)
                         : trend != nullptr   ? trend->Contents() != nullptr
                                              : child->SourceKind != kArchSourceNone;
    if (child->Node != nullptr && hasData) {
      // A recipe is selected expanded so its records show.
      Select(child, kind == kKindRecipes);
      return;
    }
  }
  // No child with data: the list itself is selected, expanded only for the data archive list.
  Select(list, kind == kKindData);
}

void TFrameArchive::OpenListFolder(int kind) {
  QString folder = ArchiveFolder();
  if (!Host().BrowseForFolder(IDS_ARCH_SELECT_FOLDER, folder, MainWindow())) return;
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
  archiveFolder_ = folder;
  TKVArchItem* list = GetRoot()->FindKind(kind);
  if (list == nullptr) return;
  list->OpenFile(std::string(), false);
  list->OpenFile(S(folder), false);
  SelectInList(list, kind);
  ShowLocation();
  UpdateActions();
}

void TFrameArchive::ReadInKind(int kind) {
  if (!NeedAddress()) return;
  TKVArchItem* item = GetRoot()->FindKind(kind);
  if (item == nullptr) return;
  // The last argument is false only for the data archives.
  item->ReadIn(S(edPlcAddress->text()), port_, kind != kKindData);
  // Alarms and events are single items; trends, recipes and data archives are lists.
  if (kind == kKindAlarms || kind == kKindEvents)
    Select(item, false);
  else
    SelectInList(item, kind);
  ShowLocation();
  UpdateActions();
}

void TFrameArchive::ExportKind(int kind) {
  TKVArchItem* item = root_ ? root_->FindKind(kind) : nullptr;
  if (item != nullptr && item->CanExport()) item->DoAction(kActionExport);
  // The box's language applies again after the export.
  RestoreLanguage();
  UpdateActions();
}

bool TFrameArchive::SelectedExports(int kind) const {
  const TKVArchItem* sel = root_ ? Archives->SelectedItem() : nullptr;
  if (sel == nullptr || !sel->CanExport()) return false;
  switch (kind) {
    case kKindTrends:
      return sel->Kind == kArchKindTrend || sel->Kind == kArchKindTrends;
    case kKindRecipes:
      return sel->Kind == kArchKindRecord || sel->Kind == kArchKindRecipe;
    case kKindData:
      // Data exports need a data archive list in the root and the selection on that list or one of
      // its archives.
      return root_->FindKind(kArchKindDataList) != nullptr &&
             (sel->Kind == kArchKindData || sel->Kind == kArchKindDataList);
    default:
      return false;
  }
}

void TFrameArchive::ExportSelected(int kind) {
  if (SelectedExports(kind)) Archives->SelectedItem()->DoAction(kActionExport);
  if (kind != kKindData) RestoreLanguage();
  UpdateActions();
}

bool TFrameArchive::ViewerAction(int tag, bool run, bool* enabled) const {
  QWidget* viewer = Viewers->CurrentViewer();
  if (viewer == nullptr) return false;
  auto decide = [&](auto* frame, QWidget* list) {
    // The viewer decides only while its list has the focus; otherwise false sends the caller to
    // the tree.
    if (frame == nullptr || list == nullptr || !list->hasFocus()) return false;
    *enabled = frame->CanAction(tag);
    if (run && *enabled) frame->DoAction(tag);
    return true;
  };
  if (auto* recipe = qobject_cast<TFrameRecipe*>(viewer)) return decide(recipe, recipe->lvRecords);
  if (auto* record = qobject_cast<TFrameRecord*>(viewer)) return decide(record, record->grElements);
  if (auto* data = qobject_cast<TFrameDataArchives*>(viewer)) return decide(data, data->lvDataArchs);
  return false;
}

// The edit actions work on the selected node while the tree has the focus.
bool TFrameArchive::ArchiveActionEnabled(int tag) const {
  bool enabled = false;
  // A viewer list with the focus decides alone; otherwise the tree must have the focus and its
  // selected node must allow the action.
  if (ViewerAction(tag, false, &enabled)) return enabled;
  if (!Archives->hasFocus()) return false;
  const TKVArchItem* sel = Archives->SelectedItem();
  return sel != nullptr && sel->CanAction(tag);
}

void TFrameArchive::RunArchiveAction(int tag) {
  bool enabled = false;
  // The viewer with focus takes the action first; only when it does not decide does the selected
  // tree node get it.
  if (ViewerAction(tag, true, &enabled)) {
    ShowLocation();
    UpdateActions();
    return;
  }
  TKVArchItem* sel = Archives->SelectedItem();
  if (sel == nullptr || !sel->CanAction(tag)) return;
  sel->DoAction(tag);
  ShowLocation();
  UpdateActions();
}

void TFrameArchive::RefreshSelectedView() {
  // Redraws the selected item, e.g. with texts of a newly chosen language.
  if (TKVArchItem* sel = Archives->SelectedItem()) sel->RefreshView();
}

void TFrameArchive::DetachTree() {
  if (root_) Archives->DetachRoot();
}

void TFrameArchive::ReattachTree() {
  if (!root_) return;
  // Texts are reloaded before the root is attached again, so the rebuilt nodes show the new
  // language.
  root_->ReloadTexts();
  Archives->SetRoot(root_.get());
  ShowLocation();
}

void TFrameArchive::UpdateTreeActions(bool trends, bool recipes) {
  auto exports = [this](int kind) {
    TKVArchItem* item = root_ ? root_->FindKind(kind) : nullptr;
    return item != nullptr && item->CanExport();
  };
  acAlarmExport->setEnabled(exports(kKindAlarms));
  acEventExport->setEnabled(exports(kKindEvents));
  // Trend and record exports need both the capacity and a fitting selection.
  acTrendExport->setEnabled(trends && SelectedExports(kKindTrends));
  acRecordExport->setEnabled(recipes && SelectedExports(kKindRecipes));
  acDataExport->setEnabled(SelectedExports(kKindData));
  for (QAction* a : {acArchSave, acArchNew, acArchDel, acArchRename, acArchCopy, acArchDown})
    a->setEnabled(ArchiveActionEnabled(a->data().toInt()));
}

// ---------------------------------------------------------------------------
// Transfers

void TFrameArchive::UploadProject() {
  // The loaded project is closed first; after it a cancelled address question or a failed upload
  // leaves none loaded.
  CloseProject();
  QString address = edPlcAddress->text();
  int port = port_;
  QWidget* owner = MainWindow() ? static_cast<QWidget*>(MainWindow()) : this;
  if (!Host().AskAddress(owner, address, port)) return;
  edPlcAddress->setText(address);
  port_ = port;
  QString file;
  if (!Host().UploadProjectToTempFile(owner, address, port, file)) return;
  // Opened with the address just used, so OpenProject asks no further question.
  OpenProject(file, address, port);
}

// The service download: any file from the PC onto the device's data medium
// under its own name.
void TFrameArchive::ServiceDownload() {
  QFileDialog dlg(MainWindow());
  dlg.setObjectName(QStringLiteral("ServiceFileDialog"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (Host().ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  QFile file(dlg.selectedFiles().constFirst());
  if (!file.open(QIODevice::ReadOnly)) {
    Host().MessageBox(LoadTextFmt(IDS_ARCH_OPEN_FAILED, file.fileName()), kMsgError);
    return;
  }
  // The whole file is read before the address question.
  const QByteArray bytes = file.readAll();
  QString address = edPlcAddress->text();
  int port = port_;
  QWidget* owner = MainWindow() ? static_cast<QWidget*>(MainWindow()) : this;
  if (!Host().AskAddress(owner, address, port)) return;
  TFormDownload* download = Host().Download();
  if (download == nullptr) return;
  // The download dialog stays open at the end, and a handler left from another use of the shared
  // dialog is cleared.
  download->AutoClose = false;
  download->OnFileDone = nullptr;
  // The device gets the file name without its folder: "C:\x\a.txt" is stored as "a.txt".
  download->DownloadArchiveFile(address, port, QFileInfo(file.fileName()).fileName(), bytes);
}

}  // namespace kv
