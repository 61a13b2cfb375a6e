/*
 * Hosts the visualization runtime inside the main window: builds the actions, tool bands and
 * menus, opens a project through the runtime, and keeps per-project connection settings in
 * TFormSettings. Runtime callbacks are only posted as messages; OnMessage then dispatches them to
 * OnConnectionLost and OnRuntimeState on the GUI thread. With reconnection enabled, a lost link
 * keeps the frame "connected" and greys the screen while backoff_, the countdown timer and
 * CheckFreshValues drive the attempts and the return to normal. Zoom sets the main window's size
 * from the runtime's screen size, and window resizes feed the zoom back. The factory, launcher and
 * timing hooks must be set before a frame is constructed.
 */
#include "app/visu/Fr_visu.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/CommandLine.h"
#include "app/dialogs/DialogParts.h"
#include "app/dialogs/FormAddress.h"
#include "app/dialogs/FormConnParam.h"
#include "app/Fm_main.h"
#include "app/dialogs/FormSettings.h"
#include "app/Singletons.h"
#include "app/Utils.h"
#include "app/visu/VisuStatusBar.h"
#include "app/visu/VisuUpload.h"
#include "components/PFMessages.h"

namespace kv {

namespace {

// The frame constructed most recently; only that frame's destructor clears it, and FrameVisu()
// returns it.
TFrameVisu* g_frameVisu = nullptr;
// The factory and launcher are empty unless replaced; when empty, the default runtime and
// QProcess::startDetached are used.
VisuRuntimeFactory g_runtimeFactory;
TFrameVisu::InstanceLauncher g_launcher;
// Read when a frame is constructed, where backoff_ copies it, and again at every connect for the
// response timeout.
TFrameVisu::ConnectionTiming g_connectionTiming;

// SetZoom ignores any percentage outside 20..500; the zoom actions move the current zoom by 25
// within that range.
constexpr int kZoomMin = 20;
constexpr int kZoomMax = 500;
constexpr int kZoomStep = 25;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

TFormSettings* Settings() { return FormSettings(); }

// Rounded a * b / c, as the window sizes are computed.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  return static_cast<int>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

// The file dialog filter "Text (*.x)|*.x|All (*.*)|*.*" in Qt's form.
QString QtFilter(const QString& pipes) {
  const QStringList parts = pipes.split(u'|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    if (!name.contains(u'(')) name += QStringLiteral(" (") + parts[i + 1] + u')';
    out << name;
  }
  return out.join(QStringLiteral(";;"));
}

}  // namespace

void SetVisuRuntimeFactory(VisuRuntimeFactory factory) { g_runtimeFactory = std::move(factory); }

std::unique_ptr<IVisuRuntime> CreateVisuRuntime(QWidget* owner) {
  return g_runtimeFactory ? g_runtimeFactory(owner) : CreateDefaultVisuRuntime(owner);
}

void TFrameVisu::SetInstanceLauncher(InstanceLauncher launcher) { g_launcher = std::move(launcher); }

void TFrameVisu::SetConnectionTiming(const ConnectionTiming& timing) { g_connectionTiming = timing; }

// backoff_ copies the timing here, so a later SetConnectionTiming changes backoff only for frames
// constructed after it.
TFrameVisu::TFrameVisu(QWidget* parent) : TPFFrame(parent), backoff_(g_connectionTiming.backoff) {
  setObjectName(QStringLiteral("FrameVisu"));
  g_frameVisu = this;

  BuildActions();
  BuildToolBars();
  hostArea_ = new QWidget(this);
  hostArea_->setObjectName(QStringLiteral("HostArea"));
  // With an Ignored policy, the host's size hint does not drive the window size; SetZoom sizes the
  // window instead.
  hostArea_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  auto* hostLayout = new QVBoxLayout(hostArea_);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  StatusBar = new TVisuStatusBar(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ToolBars);
  layout->addWidget(hostArea_, 1);
  layout->addWidget(StatusBar);
  BuildMenus();

  // The runtime may be null; every later use checks runtime_ directly or goes through ProjectOpen.
  runtime_ = CreateVisuRuntime(hostArea_);
  if (runtime_) {
    // Raised possibly on the connection's thread: only post.
    runtime_->OnConnectionLost = [this] { PostPFMessage(this, MSG_CONNECTION_LOST); };
    runtime_->OnStateChange = [this] { PostPFMessage(this, MSG_RUNTIME_STATE); };
  }
  // Polls for a pending auto-connect until the windows are visible.
  idleTimer_ = new QTimer(this);
  idleTimer_->setInterval(20);
  connect(idleTimer_, &QTimer::timeout, this, &TFrameVisu::CheckIdle);
  // Single shot, re-armed by CountDown each time the shown number of seconds changes.
  reconnectTimer_ = new QTimer(this);
  reconnectTimer_->setSingleShot(true);
  connect(reconnectTimer_, &QTimer::timeout, this, &TFrameVisu::CountDown);
  // Runs only while the screen is greyed, checking for the first fresh values.
  freshTimer_ = new QTimer(this);
  freshTimer_->setInterval(50);
  connect(freshTimer_, &QTimer::timeout, this, &TFrameVisu::CheckFreshValues);

  // Without settings, all bars are shown.
  TFormSettings* s = Settings();
  StatusBar->setVisible(s == nullptr || s->ShowStatusBar);
  ToolBars->setVisible(s == nullptr || s->ShowToolbar);
  mnToolbars->menuAction()->setVisible(s == nullptr || s->ShowToolbar);

  ShowNoProject();
  LoadTexts();

  if (auto* main = qobject_cast<TFormMain*>(parent)) main->MergeMenus({mnFile, mnView, mnPlc});
  if (QMainWindow* main = MainWindow()) {
    main->installEventFilter(this);
    // A changed work area (resolution, task bar) must not leave the window off it.
    for (QScreen* screen : QGuiApplication::screens())
      connect(screen, &QScreen::availableGeometryChanged, this, [this] {
        if (!fullScreen_ && MainWindow() != nullptr) MoveWindowOntoScreen(MainWindow());
      });
    if (s != nullptr) {
      // The stored rectangle includes the window frame; it never grows past the screen.
      const TWindowRect& r = s->WindowRect;
      // An empty stored rectangle is ignored. The frame's extra size is taken off: a stored width
      // of 1024 with 16 pixels of frame gives a client width of 1008.
      if (s->StoreWindow && r.right > r.left && r.bottom > r.top) {
        QSize size(r.right - r.left - (main->frameGeometry().width() - main->width()),
                   r.bottom - r.top - (main->frameGeometry().height() - main->height()));
        if (QScreen* screen = main->screen()) size = size.boundedTo(screen->availableGeometry().size());
        main->resize(size);
        main->move(r.left, r.top);
      }
      main->menuBar()->setVisible(s->ShowMenu);
    }
  }

  // The handover values are used once: they are cleared before OpenProject, which returns at once
  // when the project name is empty.
  if (s != nullptr) {
    const QString project = Q(s->HandoverProject);
    const QString address = Q(s->HandoverAddress);
    const int port = s->HandoverPort;
    s->HandoverProject.clear();
    s->HandoverAddress.clear();
    s->HandoverPort = kIsoTcpPort;
    OpenProject(project, address, false, false, port);
  }
}

TFrameVisu::~TFrameVisu() {
  if (QMainWindow* main = MainWindow()) {
    main->removeEventFilter(this);
    if (auto* form = qobject_cast<TFormMain*>(main)) form->UnmergeMenus();
    // Full screen is left before the project closes, so the bars and window flags are restored.
    if (fullScreen_) ToggleFullScreen(false);
  }
  // CloseProject saves the project settings under the project file name, while the runtime still
  // exists.
  CloseProject();
  SetBusyCursor(false);
  runtime_.reset();
  if (g_frameVisu == this) g_frameVisu = nullptr;
}

TFrameVisu* FrameVisu() { return g_frameVisu; }

QMainWindow* TFrameVisu::MainWindow() const { return qobject_cast<QMainWindow*>(parentWidget()); }

bool TFrameVisu::ProjectOpen() const { return runtime_ && !runtime_->ProjectFileName().isEmpty(); }

// ---------------------------------------------------------------------------
// Building

void TFrameVisu::BuildActions() {
  auto make = [this](const char* name, auto slot) { return AddFrameAction(name, std::move(slot)); };
  QStyle* st = style();
  acFileOpen = make("acFileOpen", [this] { OpenFile(); });
  acFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  acFileOpen->setIcon(st->standardIcon(QStyle::SP_DialogOpenButton));
  acFileClose = make("acFileClose", [this] { CloseProject(); });
  acFileClose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  acFileClose->setIcon(st->standardIcon(QStyle::SP_DialogCloseButton));
  acFileUpload = make("acFileUpload", [this] { Upload(); });
  acFileUpload->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  acFileSave = make("acFileSave", [this] { SaveFileAs(); });
  acFileSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  acViewZoomInc = make("acViewZoomInc", [this] {
    if (Settings()) SetZoom(Settings()->Zoom + kZoomStep);
  });
  acViewZoomInc->setIcon(st->standardIcon(QStyle::SP_ArrowUp));
  acViewZoomDec = make("acViewZoomDec", [this] {
    if (Settings()) SetZoom(Settings()->Zoom - kZoomStep);
  });
  acViewZoomDec->setIcon(st->standardIcon(QStyle::SP_ArrowDown));
  // The action is checkable, so its slot receives the new checked state.
  acViewFullScr = make("acViewFullScr", [this](bool on) { ToggleFullScreen(on); });
  acViewFullScr->setCheckable(true);
  acViewFullScr->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
  acViewFullScr->setIcon(st->standardIcon(QStyle::SP_TitleBarMaxButton));
  acPlcConnect = make("acPlcConnect", [this] { Connect(); });
  acPlcConnect->setCheckable(true);
  acPlcConnect->setIcon(st->standardIcon(QStyle::SP_MediaPlay));
  acPlcDisconnect = make("acPlcDisconnect", [this] { Disconnect(); });
  acPlcDisconnect->setCheckable(true);
  acPlcDisconnect->setIcon(st->standardIcon(QStyle::SP_MediaStop));
  acPlcConnPrm = make("acPlcConnPrm", [this] { ConnectionParameters(); });
  acExtraArchive = make("acExtraArchive", [this] { ArchiveMode(); });
  acExtraArchive->setIcon(st->standardIcon(QStyle::SP_DirIcon));
  acAddressParam = make("acAddressParam", [this] { ConnectionParameters(); });
  acAddressParam->setIcon(st->standardIcon(QStyle::SP_FileDialogDetailedView));
  acAddressSearch = make("acAddressSearch", [this] { dialogparts::SearchDeviceInto(this, edPlcAddress); });
  acAddressSearch->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));
  // Device search appears only where discovery is available.
  acAddressSearch->setVisible(dialogparts::DiscoveryAvailable());
}

void TFrameVisu::BuildToolBars() {
  ToolBars = new QWidget(this);
  ToolBars->setObjectName(QStringLiteral("ToolBars"));
  // Bands that do not fit are cut off: the window width follows the zoom alone.
  ToolBars->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(ToolBars);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto band = [this, row](const char* name) { return AddToolBand(ToolBars, row, name); };
  tbStandard = band("tbStandard");
  tbStandard->addAction(acFileUpload);
  tbStandard->addAction(acFileOpen);
  tbStandard->addSeparator();
  tbStandard->addAction(acFileClose);

  tbConnect = band("tbConnect");
  tbConnect->addAction(acPlcConnect);
  tbConnect->addAction(acPlcDisconnect);
  edPlcAddress = new QLineEdit(tbConnect);
  edPlcAddress->setObjectName(QStringLiteral("edPlcAddress"));
  edPlcAddress->setFixedWidth(143);
  edPlcAddress->addAction(acAddressSearch, QLineEdit::LeadingPosition);
  edPlcAddress->addAction(acAddressParam, QLineEdit::TrailingPosition);
  tbConnect->addWidget(edPlcAddress);
  connect(edPlcAddress, &QLineEdit::textChanged, this, [this] { UpdateActions(); });

  tbZoom = band("tbZoom");
  tbZoom->addAction(acViewZoomDec);
  tbMainZoom = new QComboBox(tbZoom);
  tbMainZoom->setObjectName(QStringLiteral("tbMainZoom"));
  tbMainZoom->setEditable(true);
  tbMainZoom->setInsertPolicy(QComboBox::NoInsert);
  for (const char* z : {"50%", "75%", "100%", "125%", "150%", "175%", "200%", "250%", "300%", "400%", "500%"})
    tbMainZoom->addItem(QLatin1String(z));
  // The validator accepts digits optionally followed by one '%'; OnZoomBoxChanged cuts the text at
  // the '%'.
  tbMainZoom->lineEdit()->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*%?")), tbMainZoom));
  // The box stays empty until a project sets its zoom.
  tbMainZoom->setCurrentIndex(-1);
  tbZoom->addWidget(tbMainZoom);
  tbZoom->addAction(acViewZoomInc);
  connect(tbMainZoom, &QComboBox::activated, this, [this] { OnZoomBoxChanged(); });
  connect(tbMainZoom->lineEdit(), &QLineEdit::returnPressed, this, [this] { OnZoomBoxChanged(); });
  // The zoom and extra bands start hidden; their View > Toolbars items start unchecked to match.
  tbZoom->setVisible(false);

  tbExtra = band("tbExtra");
  if (auto* main = qobject_cast<TFormMain*>(parentWidget())) {
    tbExtra->addAction(main->acExtraSettings);
    tbExtra->addAction(main->acHelpAbout);
  }
  tbExtra->addAction(acExtraArchive);
  tbExtra->setVisible(false);
  row->addStretch(1);
}

void TFrameVisu::BuildMenus() {
  auto menu = [this](int group) {
    auto* m = new QMenu(this);
    // The groupIndex property marks each menu: 0 for File, 1 for View, 2 for PLC.
    m->setProperty("groupIndex", group);
    return m;
  };
  mnFile = menu(0);
  mnFile->addAction(acFileOpen);
  mnFile->addSeparator();
  mnFile->addAction(acFileUpload);
  mnFile->addSeparator();
  mnFile->addAction(acFileClose);
  mnFile->addSeparator();
  if (auto* main = qobject_cast<TFormMain*>(parentWidget())) mnFile->addAction(main->acFileExit);

  mnView = menu(1);
  mnZoom = mnView->addMenu(QString());
  mnZoom->addAction(acViewZoomInc);
  mnZoom->addAction(acViewZoomDec);
  mnToolbars = mnView->addMenu(QString());
  auto item = [this](QToolBar* band) {
    QAction* a = mnToolbars->addAction(QString());
    a->setCheckable(true);
    // Each menu item mirrors its band's visibility at the time it is built.
    a->setChecked(!band->isHidden());
    connect(a, &QAction::triggered, this, [this, band, a] { ToggleBand(band, a); });
    return a;
  };
  mnTbStandard = item(tbStandard);
  mnTbConnect = item(tbConnect);
  mnTbZoom = item(tbZoom);
  mnTbExtra = item(tbExtra);
  mnView->addAction(acViewFullScr);
  mnView->addAction(acExtraArchive);

  mnPlc = menu(2);
  mnPlc->addAction(acPlcConnPrm);
  mnPlc->addAction(acPlcConnect);
  mnPlc->addAction(acPlcDisconnect);
}

void TFrameVisu::LoadTexts() {
  auto hint = [](QAction* a, int id) {
    a->setText(LoadText(id));
    // Tooltips drop the '&' mnemonic markers that the menu texts carry.
    a->setToolTip(LoadText(id).remove(u'&'));
  };
  hint(acFileOpen, IDS_VISU_FILE_OPEN);
  hint(acFileClose, IDS_VISU_FILE_CLOSE);
  hint(acFileUpload, IDS_VISU_FILE_UPLOAD);
  hint(acFileSave, IDS_VISU_FILE_SAVE);
  hint(acViewZoomInc, IDS_VISU_ZOOM_INC);
  hint(acViewZoomDec, IDS_VISU_ZOOM_DEC);
  hint(acViewFullScr, IDS_VISU_FULL_SCREEN);
  hint(acPlcConnect, IDS_VISU_PLC_CONNECT);
  hint(acPlcDisconnect, IDS_VISU_PLC_DISCONNECT);
  hint(acPlcConnPrm, IDS_DLG_CONNPRM_CAPTION);
  hint(acAddressParam, IDS_DLG_CONNPRM_CAPTION);
  hint(acAddressSearch, IDS_DLG_SEARCH_HINT);
  hint(acExtraArchive, IDS_VISU_ARCHIVE_MODE);
  mnFile->setTitle(LoadText(IDS_MENU_FILE));
  mnView->setTitle(LoadText(IDS_VISU_MENU_VIEW));
  mnZoom->setTitle(LoadText(IDS_VISU_MENU_ZOOM));
  mnToolbars->setTitle(LoadText(IDS_VISU_MENU_TOOLBARS));
  mnTbStandard->setText(LoadText(IDS_VISU_MENU_TB_STANDARD));
  mnTbConnect->setText(LoadText(IDS_VISU_MENU_TB_CONNECT));
  mnTbZoom->setText(LoadText(IDS_VISU_MENU_TB_ZOOM));
  mnTbExtra->setText(LoadText(IDS_VISU_MENU_TB_EXTRA));
  mnPlc->setTitle(LoadText(IDS_VISU_MENU_PLC));
  tbStandard->setWindowTitle(LoadText(IDS_VISU_BAND_STANDARD));
  tbConnect->setWindowTitle(LoadText(IDS_VISU_BAND_CONNECT));
  tbZoom->setWindowTitle(LoadText(IDS_VISU_BAND_ZOOM));
  tbExtra->setWindowTitle(LoadText(IDS_VISU_BAND_EXTRA));
  edPlcAddress->setToolTip(LoadText(IDS_VISU_ADDRESS_HINT));
  edPlcAddress->setPlaceholderText(LoadText(IDS_VISU_ADDRESS_HINT));
  StatusBar->update();
}

// ---------------------------------------------------------------------------
// Messages

void TFrameVisu::OnMessage(int code, qintptr wParam, qintptr lParam) {
  // Frame-specific codes are handled first; every code is then passed on to TPFFrame.
  switch (code) {
    case MSG_STARTUP:
      ParseCommandLine();
      break;
    case MSG_SETTINGS_CHANGED:
      ApplySettings();
      break;
    case MSG_CONNECTION_LOST:
      OnConnectionLost();
      break;
    case MSG_RUNTIME_STATE:
      OnRuntimeState();
      break;
    case MSG_LANGUAGE_RELOAD:
      // The texts were reloaded by the base; states were never touched.
      if (wParam == 1) OnResize();
      break;
    default:
      break;
  }
  TPFFrame::OnMessage(code, wParam, lParam);
}

void TFrameVisu::ParseCommandLine() {
  const TFrameSwitches sw = ParseFrameSwitches(ProgramArguments());
  OpenProject(Q(sw.project), Q(sw.address), sw.full, sw.start, sw.port);
}

// ---------------------------------------------------------------------------
// Project

void TFrameVisu::OpenProject(const QString& file, const QString& address, bool fullScreen, bool autoConnect,
                             int port) {
  // Returns without changes when there is no file or runtime, when the file check fails, when
  // there are no settings, or when the user cancels the connection dialog. An explicit address
  // overrides the stored one together with its port; with neither an explicit nor a stored
  // address, the dialog asks for one.
  if (file.isEmpty() || !runtime_) return;
  if (!runtime_->CheckProjectFile(file, true)) return;
  TFormSettings* s = Settings();
  if (s == nullptr) return;
  s->LoadProjectSettings(S(file));
  if (!address.isEmpty()) {
    s->RemoteAddr = S(address);
    s->RemotePort = port;
  } else if (s->RemoteAddr.empty()) {
    TFormConnParam dlg(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, s->RemoteTime, s->RemotePort,
                       Q(s->RemoteTsap), Q(s->LocalTsap), QString());
    if (ExecModal(&dlg) != QDialog::Accepted) return;
    s->RemoteAddr = S(dlg.GetPartnerAddress());
    s->LocalTsap = S(dlg.GetTsap(false));
    s->RemoteTsap = S(dlg.GetTsap(true));
    s->RemotePort = dlg.GetPort();
    s->RemoteTime = dlg.GetTimeSync();
  }
  ApplySettings();

  // While the project loads, resize events must not overwrite the stored zoom through OnResize;
  // SetZoom then applies the saved zoom.
  ZoomTrackingSuspended = true;
  runtime_->LoadProject(file);
  runtime_->SetArchivePath(Q(s->ArchivePath));
  PlaceHost();
  ZoomTrackingSuspended = false;

  SetZoom(s->Zoom);
  tbMainZoom->setEditText(QString::number(s->Zoom) + u'%');
  edPlcAddress->setText(Q(s->RemoteAddr));

  LocalTsap = Q(s->LocalTsap);
  RemoteTsap = Q(s->RemoteTsap);
  RemotePort = s->RemotePort;
  ReadPartnerTime = s->RemoteTime;

  // Setting the state first refreshes acPlcConnect for the new project and address. Auto-connect
  // is kept only when connecting is possible, and the idle timer waits for the window to be
  // visible.
  SetConnectedState(false);
  ConnectPending = autoConnect && acPlcConnect->isEnabled();
  if (ConnectPending) idleTimer_->start();

  RefreshStatusBar();
  UpdateCaption();
  // Triggering the unchecked action checks it and calls ToggleFullScreen(true).
  if (fullScreen) acViewFullScr->trigger();
}

void TFrameVisu::PlaceHost() {
  QWidget* host = runtime_ ? runtime_->HostWidget() : nullptr;
  if (host == nullptr) return;
  // The runtime's widget is moved into the host area, and added to its layout only once.
  if (host->parentWidget() != hostArea_) host->setParent(hostArea_);
  if (hostArea_->layout()->indexOf(host) < 0) hostArea_->layout()->addWidget(host);
  host->show();
}

// Connection settings back to their defaults and every project action off.
void TFrameVisu::ShowNoProject() {
  LocalTsap.clear();
  RemoteTsap.clear();
  RemotePort = kIsoTcpPort;
  ReadPartnerTime = false;
  SetConnectedState(false);
}

void TFrameVisu::CloseProject() {
  // Does nothing without a project. The settings are saved before LoadProject(QString()) clears
  // the project file name they are stored under, and the zoom goes back to 100.
  if (!ProjectOpen()) return;
  SetBusyCursor(false);
  ConnectPending = false;
  idleTimer_->stop();
  StopReconnect();
  if (TFormSettings* s = Settings()) {
    s->SaveProjectSettings(S(runtime_->ProjectFileName()));
    s->ArchivePath.clear();
    s->RemoteAddr.clear();
    s->RemoteTsap.clear();
    s->LocalTsap.clear();
    s->RemotePort = kIsoTcpPort;
    s->Zoom = 100;
  }
  runtime_->LoadProject(QString());
  ShowNoProject();
  tbMainZoom->setEditText(QString());
  edPlcAddress->clear();
  RefreshStatusBar();
  UpdateCaption();
}

void TFrameVisu::OpenFile() {
  const QString file =
      QFileDialog::getOpenFileName(MainWindow(), QString(), QString(), QtFilter(LoadText(IDS_VISU_OPEN_FILTER)));
  if (file.isEmpty() || !QFileInfo::exists(file)) return;
  // The current project closes first; an empty address then takes the stored address or the
  // dialog.
  CloseProject();
  OpenProject(file, QString(), false, false, kIsoTcpPort);
}

void TFrameVisu::SaveFileAs() {
  if (!runtime_) return;
  QFileDialog dlg(MainWindow(), LoadText(IDS_VISU_SAVE_TITLE), QString(), QtFilter(LoadText(IDS_SAVE_VISU_FILTER)));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setDefaultSuffix(QStringLiteral("pfbin"));
  if (ExecModal(&dlg) != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  runtime_->SaveProject(dlg.selectedFiles().constFirst(), true);
}

void TFrameVisu::Upload() {
  // Closing first leaves acFileUpload enabled. The address dialog may change both the address and
  // the port, and the uploaded temporary file opens without auto-connect.
  CloseProject();
  QString address = edPlcAddress->text();
  int port = RemotePort;
  TFormAddress dlg(MainWindow());
  if (dlg.Execute(address, port) != QDialog::Accepted) return;
  edPlcAddress->setText(address);
  RemotePort = port;
  QString file;
  if (!UploadVisuBinaryToTempFile(MainWindow(), address, port, file)) return;
  OpenProject(file, address, false, false, RemotePort);
}

// ---------------------------------------------------------------------------
// Connection

void TFrameVisu::SetConnectedState(bool connected) {
  connected_ = connected;
  UpdateActions();
}

// Every project and connection action follows from whether a project is open
// and whether the link is up.
void TFrameVisu::UpdateActions() {
  const bool open = ProjectOpen();
  // The connection fields can be edited only with a project open and no link: with a project open,
  // no link and an empty address, Connect stays disabled.
  const bool editable = open && !connected_;
  acPlcConnect->setChecked(connected_);
  acPlcConnect->setEnabled(editable && !edPlcAddress->text().isEmpty());
  // The Connect and Disconnect checkmarks always show opposite states.
  acPlcDisconnect->setChecked(!connected_);
  acPlcDisconnect->setEnabled(connected_);
  edPlcAddress->setEnabled(editable);
  acPlcConnPrm->setEnabled(editable);
  acAddressParam->setEnabled(editable);
  tbMainZoom->setEnabled(open);
  acFileClose->setEnabled(open);
  acViewZoomInc->setEnabled(open);
  acViewZoomDec->setEnabled(open);
  acFileUpload->setEnabled(!open);
}

void TFrameVisu::Connect() {
  if (!ProjectOpen()) {
    SetConnectedState(false);
    return;
  }
  if (connected_) return;
  // The fields in use are written back to the settings, so they are saved with the project.
  if (TFormSettings* s = Settings()) {
    s->RemoteAddr = S(edPlcAddress->text());
    s->LocalTsap = S(LocalTsap);
    s->RemoteTsap = S(RemoteTsap);
    s->RemotePort = RemotePort;
    s->RemoteTime = ReadPartnerTime;
  }
  runtime_->SetLocalTsap(LocalTsap);
  runtime_->SetRemoteTsap(RemoteTsap);
  runtime_->SetPlcAddress(edPlcAddress->text());
  runtime_->SetPlcPort(RemotePort);
  runtime_->SetTimeSync(ReadPartnerTime);
  if (TFormSettings* s = Settings())
    runtime_->SetResponseTimeout(s->ResponseTimeout * g_connectionTiming.responseSecondMs);
  // On success the wait cursor stays until a status of 2 or 3 or a runtime state message clears
  // it.
  SetBusyCursor(true);
  if (runtime_->Connect()) {
    SetConnectedState(true);
  } else {
    SetBusyCursor(false);
    SetConnectedState(false);
  }
  RefreshStatusBar();
  UpdateCaption();
}

void TFrameVisu::Disconnect() {
  // The countdown is stopped first, so no attempt already due fires after the disconnect.
  StopReconnect();
  if (runtime_) runtime_->Disconnect();
  SetBusyCursor(false);
  SetConnectedState(false);
  RefreshStatusBar();
  UpdateCaption();
}

void TFrameVisu::OnConnectionLost() {
  if (!runtime_) return;
  // A failed attempt and a lost link both end here; only a link that was
  // up (or being set up) is reported, and only once.
  const bool wasConnected = connected_;
  if (wasConnected && ReconnectWanted()) {
    // The picture stays, greyed, and the frame stays "connected" (Disconnect
    // enabled, which ends the attempts) while it waits for the next one.
    ShowStale(true);
    // The old connection is reset before the next attempt is scheduled.
    runtime_->ResetConnection();
    SetBusyCursor(false);
    ScheduleReconnect();
    UpdateCaption();
    return;
  }
  StopReconnect();
  runtime_->ResetConnection();
  SetConnectedState(false);
  SetBusyCursor(false);
  RefreshStatusBar();
  UpdateCaption();
  // A failed first attempt finds connected_ false and so shows no message.
  if (wasConnected) ShowMessageId(IDS_ERROR_NO_RESPONSE, MB_ICONERROR);
}

void TFrameVisu::OnRuntimeState() {
  // RUN or STOP: the PLC talks to us again; the next loss starts afresh.
  if (connected_) backoff_.Reset();
  SetBusyCursor(false);
  RefreshStatusBar();
  UpdateCaption();
}

void TFrameVisu::ConnectionParameters() {
  TFormConnParam dlg(MainWindow() ? static_cast<QWidget*>(MainWindow()) : this, ReadPartnerTime, RemotePort,
                     RemoteTsap, LocalTsap, edPlcAddress->text());
  if (ExecModal(&dlg) != QDialog::Accepted) return;
  edPlcAddress->setText(dlg.GetPartnerAddress());
  RemoteTsap = dlg.GetTsap(true);
  LocalTsap = dlg.GetTsap(false);
  RemotePort = dlg.GetPort();
  ReadPartnerTime = dlg.GetTimeSync();
}

void TFrameVisu::SetBusyCursor(bool on) {
  if (on == busyCursor_) return;
  busyCursor_ = on;
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TFrameVisu::CheckIdle() {
  if (!ConnectPending) {
    idleTimer_->stop();
    return;
  }
  QMainWindow* main = MainWindow();
  // While hidden, the timer keeps running and the connect waits.
  if (!isVisible() || (main != nullptr && !main->isVisible())) return;
  ConnectPending = false;
  idleTimer_->stop();
  acPlcConnect->trigger();
}

// ---------------------------------------------------------------------------
// Automatic reconnection

bool TFrameVisu::ReconnectWanted() const {
  const TFormSettings* s = Settings();
  return s != nullptr && s->ReconnectEnabled() && ProjectOpen();
}

void TFrameVisu::ScheduleReconnect() {
  reconnecting_ = true;
  // The delay comes from backoff_; calling CountDown at once puts the countdown in the status text
  // straight away.
  reconnectAt_ = QDeadlineTimer(static_cast<qint64>(backoff_.NextDelayMs()));
  CountDown();
}

// One step of the countdown: the status text gets the seconds left, the
// timer fires again when the shown number changes, and at zero the next
// attempt starts.
void TFrameVisu::CountDown() {
  if (!reconnecting_) return;
  const qint64 left = reconnectAt_.remainingTime();
  if (left <= 0) {
    Reconnect();
    return;
  }
  // The step is at least 1 ms, which rules out a division by zero. With a 1000 ms step and 1450 ms
  // left: shown = (1450 + 999) / 1000 = 2, and the timer fires after 1450 - 1000 = 450 ms, when
  // the shown number would turn to 1.
  const qint64 step = std::max<uint32_t>(backoff_.timing().countdownStepMs, 1);
  const qint64 shown = (left + step - 1) / step;
  countdownText_ = LoadTextFmtInt(IDS_VISU_RECONNECT_COUNTDOWN, static_cast<int>(shown)) +
                   LoadTextFmtInt(IDS_VISU_RECONNECT_ATTEMPT, backoff_.Attempt());
  reconnectTimer_->start(static_cast<int>(left - (shown - 1) * step));
  RefreshStatusBar();
}

void TFrameVisu::Reconnect() {
  reconnecting_ = false;
  countdownText_.clear();
  if (!runtime_ || !ProjectOpen()) return;
  if (TFormSettings* s = Settings())
    runtime_->SetResponseTimeout(s->ResponseTimeout * g_connectionTiming.responseSecondMs);
  // On success connected_ stays true. A failed attempt comes back through OnConnectionLost with
  // connected_ still true and schedules the next step.
  if (!runtime_->Connect()) {
    // Nothing to connect to (no address): back to "not connected".
    ShowStale(false);
    SetConnectedState(false);
  }
  RefreshStatusBar();
  UpdateCaption();
}

void TFrameVisu::StopReconnect() {
  reconnecting_ = false;
  countdownText_.clear();
  reconnectTimer_->stop();
  // Resetting the backoff makes the next loss start again from the first step.
  backoff_.Reset();
  ShowStale(false);
}

void TFrameVisu::ShowStale(bool on) {
  // The screen is greyed only when a runtime exists.
  stale_ = on && runtime_ != nullptr;
  if (runtime_) runtime_->ShowStale(stale_);
  if (stale_)
    freshTimer_->start();
  else
    freshTimer_->stop();
}

// The grey picture goes once the new link's first values are on the screen.
void TFrameVisu::CheckFreshValues() {
  // Nothing happens while an attempt is still pending.
  if (!stale_ || reconnecting_ || !runtime_) return;
  // Status code 3 is the one StatusBackground shows as lime; the grey is removed only once the
  // screen also has values.
  if (runtime_->StatusCode() == 3 && runtime_->ScreenValuesIn()) ShowStale(false);
}

// ---------------------------------------------------------------------------
// Status bar and caption

int TFrameVisu::StatusImage() const {
  // -1 means no project; any runtime code outside 0..3 is shown as 0.
  if (!ProjectOpen()) return -1;
  if (reconnecting_) return 2;  // the link is down, whatever the runtime last said
  const int code = runtime_->StatusCode();
  return code >= 0 && code <= 3 ? code : 0;
}

QString TFrameVisu::StatusText() const {
  if (!ProjectOpen()) return {};
  // During a countdown, the frame's own text replaces the runtime's.
  return reconnecting_ ? countdownText_ : runtime_->StatusText();
}

QColor TFrameVisu::StatusBackground() const {
  switch (StatusImage()) {
    case 1:
      return QColor(Qt::yellow);
    case 2:
      return QColor(Qt::red);
    case 3:
      return QColor(0, 255, 0);  // lime
    default:
      return palette().color(QPalette::Window);
  }
}

void TFrameVisu::RefreshStatusBar() {
  const int image = StatusImage();
  // A status of 2 or 3 ends a wait, so the busy cursor is cleared.
  if (image == 2 || image == 3) SetBusyCursor(false);
  StatusBar->update();
}

void TFrameVisu::UpdateCaption() {
  QMainWindow* main = MainWindow();
  if (main == nullptr) return;
  main->setWindowTitle(ProjectOpen() ? runtime_->GetCaption() + QStringLiteral(" - ") + ApplicationTitle()
                                     : ApplicationTitle());
}

// ---------------------------------------------------------------------------
// Zoom and window

void TFrameVisu::SetZoom(int percent) {
  if (percent < kZoomMin || percent > kZoomMax || !runtime_) return;
  QMainWindow* main = MainWindow();
  if (main == nullptr) return;
  // For example a 640x480 screen at 150% gives 960x720, plus the heights of the visible menu,
  // status bar and tool bars.
  const int w = MulDiv(runtime_->GetScreenWidth(), percent, 100);
  int h = MulDiv(runtime_->GetScreenHeight(), percent, 100);
  if (main->menuBar()->isVisible()) h += main->menuBar()->sizeHint().height();
  if (StatusBar->isVisible()) h += StatusBar->height();
  if (ToolBars->isVisible()) h += ToolBars->sizeHint().height();
  if (TFormSettings* s = Settings()) s->Zoom = percent;
  main->resize(w, h);
  // The zoom is recomputed from the width the window actually got.
  OnResize();
}

void TFrameVisu::OnResize() {
  if (!ProjectOpen() || ZoomTrackingSuspended) return;
  QMainWindow* main = MainWindow();
  if (main == nullptr || runtime_->GetScreenWidth() <= 0) return;
  // For example a width of 960 on a 640-pixel screen gives 150.
  const int zoom = MulDiv(main->width(), 100, runtime_->GetScreenWidth());
  if (TFormSettings* s = Settings()) s->Zoom = zoom;
  tbMainZoom->setEditText(QString::number(zoom) + u'%');
}

void TFrameVisu::OnZoomBoxChanged() {
  // "150 %" is cut to "150 ", trimmed and read as 150. Text that is not a number skips SetZoom,
  // and OnResize writes the actual zoom back into the box.
  QString text = tbMainZoom->currentText();
  const int cut = text.indexOf(u'%');
  if (cut >= 0) text.truncate(cut);
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (ok) SetZoom(value);
  OnResize();
  // Focus leaves the box, so later keys go elsewhere.
  if (tbMainZoom->hasFocus() || tbMainZoom->lineEdit()->hasFocus()) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  }
}

bool TFrameVisu::eventFilter(QObject* watched, QEvent* e) {
  // Resizes of the main window, except in full screen, update the zoom.
  if (watched == MainWindow() && e->type() == QEvent::Resize && !fullScreen_) OnResize();
  return TPFFrame::eventFilter(watched, e);
}

void TFrameVisu::ApplySettings() {
  TFormSettings* s = Settings();
  if (s == nullptr) return;
  QMainWindow* main = MainWindow();
  if (!fullScreen_) {
    // Showing or hiding bars resizes the window; the zoom must not follow that.
    ZoomTrackingSuspended = ProjectOpen();
    StatusBar->setVisible(s->ShowStatusBar);
    ToolBars->setVisible(s->ShowToolbar);
    if (main != nullptr) main->menuBar()->setVisible(s->ShowMenu);
    ZoomTrackingSuspended = false;
  }
  mnToolbars->menuAction()->setVisible(s->ShowToolbar);
  mnTbStandard->setChecked(!tbStandard->isHidden());
  mnTbConnect->setChecked(!tbConnect->isHidden());
  mnTbZoom->setChecked(!tbZoom->isHidden());
  mnTbExtra->setChecked(!tbExtra->isHidden());
}

void TFrameVisu::ToggleBand(QToolBar* band, QAction* item) {
  TFormSettings* s = Settings();
  // While the tool bars are switched off in the settings, the bands cannot be toggled; the item
  // only goes back to the band's state.
  if (s != nullptr && !s->ShowToolbar) {
    item->setChecked(!band->isHidden());
    return;
  }
  band->setVisible(band->isHidden());
  item->setChecked(!band->isHidden());
}

void TFrameVisu::ToggleFullScreen(bool on) {
  QMainWindow* main = MainWindow();
  // Without a main window there is no full screen, so the action is unchecked.
  if (main == nullptr) {
    acViewFullScr->setChecked(false);
    return;
  }
  if (on == fullScreen_) return;
  TFormSettings* s = Settings();
  if (on) {
    // The normal geometry is kept so it can be restored on leaving full screen.
    savedBounds_ = main->geometry();
    fullScreen_ = true;
    ToolBars->hide();
    StatusBar->hide();
    main->menuBar()->hide();
    main->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    main->showFullScreen();
  } else {
    fullScreen_ = false;
    // On leaving full screen, the bars return as the settings say, or all of them when there are
    // no settings.
    main->menuBar()->setVisible(s == nullptr || s->ShowMenu);
    ToolBars->setVisible(s == nullptr || s->ShowToolbar);
    StatusBar->setVisible(s == nullptr || s->ShowStatusBar);
    main->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    main->showNormal();
    if (savedBounds_.isValid()) main->setGeometry(savedBounds_);
    // The restored geometry may lie off a changed screen, so the window is moved back onto it.
    MoveWindowOntoScreen(main);
  }
  acViewFullScr->setChecked(fullScreen_);
  main->show();
}

void TFrameVisu::ArchiveMode() {
  TFormSettings* s = Settings();
  // With a project and an address, archive mode starts as a separate process with the address,
  // project file and port as switches.
  if (ProjectOpen() && !edPlcAddress->text().isEmpty()) {
    const QStringList args = {QStringLiteral("/mode=archive"), QStringLiteral("/r=") + edPlcAddress->text(),
                              QStringLiteral("/v=") + runtime_->ProjectFileName(),
                              QStringLiteral("/p=") + QString::number(RemotePort)};
    const QString program = QCoreApplication::applicationFilePath();
    if (g_launcher)
      g_launcher(program, args);
    else
      QProcess::startDetached(program, args);
    return;
  }
  // Otherwise the address, port and project are left in the handover fields, and the main window
  // is asked to switch modes.
  if (s != nullptr) {
    s->HandoverAddress = S(edPlcAddress->text());
    s->HandoverPort = RemotePort;
    s->HandoverProject = ProjectOpen() ? S(runtime_->ProjectFileName()) : std::string();
  }
  if (QMainWindow* main = MainWindow()) PostPFMessage(main, MSG_SWITCH_MODE, MODE_ARCHIVE);
}

}  // namespace kv
