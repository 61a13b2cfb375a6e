/*
 * Builds the device-search dialog and runs its three commands (search, LED flash and IP
 * assignment) as one worker job at a time. Each command checks its preconditions on the dialog's
 * thread. It then hands StartJob a function that does the network work on worker_ and returns a
 * Finish closure. That closure is queued back to the dialog's thread and runs only if job_ still
 * matches, so a StopJob in between voids it. busy_ blocks every command and, through
 * UpdateActions, disables the command buttons, actions, interface box and OK. Device rows are
 * TNodeItem objects holding their own record, so the selection is read from the rows themselves.
 */
#include "discovery/ui/FormNodes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "discovery/Dcp.h"
#include "discovery/ui/DcpUi.h"
#include "discovery/ui/FormAddrChange.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "s7/S7Connection.h"
#include "s7/S7Results.h"

namespace kv {

namespace {

// A list row owns a copy of its device record.
class TNodeItem : public QTreeWidgetItem {
 public:
  // The row keeps its own copy of the record, so SelectedDevice and IpConfig can read it long
  // after the search that produced it.
  explicit TNodeItem(const DcpDeviceRecord& d) : device(d) {}
  DcpDeviceRecord device;
};

QString Dotted(uint32_t address) { return QString::fromStdString(DcpAddressText(address)); }

// Replaces only the first "%s" in the loaded text with arg; a text without one comes back
// unchanged. For example, "x %s y" with arg "a" gives "x a y".
QString LoadTextArg(int id, const QString& arg) {
  QString t = LoadText(id);
  const int at = t.indexOf(QLatin1String("%s"));
  if (at >= 0) t.replace(at, 2, arg);
  return t;
}

}  // namespace

TFormNodes::TFormNodes(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormNodes"));
  // Explicit flags give a title bar with close and maximize buttons to go with the size grip.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);

  // White header: bold title, the hint line and a picture.
  auto* header = new QFrame(this);
  header->setObjectName(QStringLiteral("pnHeader"));
  header->setAutoFillBackground(true);
  QPalette pal = header->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  header->setPalette(pal);
  lbTitle = new QLabel(header);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  QFont bold = lbTitle->font();
  bold.setBold(true);
  lbTitle->setFont(bold);
  lbText = new QLabel(header);
  lbText->setObjectName(QStringLiteral("lbText"));
  imHeader = new QLabel(header);
  imHeader->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
  auto* headerText = new QVBoxLayout;
  headerText->addWidget(lbTitle);
  headerText->addWidget(lbText);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->addLayout(headerText, 1);
  headerRow->addWidget(imHeader);

  lbInterface = new QLabel(this);
  cbIfList = new QComboBox(this);
  cbIfList->setObjectName(QStringLiteral("cbIfList"));
  lbInterface->setBuddy(cbIfList);

  dvList = new QTreeWidget(this);
  dvList->setObjectName(QStringLiteral("dvList"));
  dvList->setColumnCount(kColumns);
  dvList->setRootIsDecorated(false);
  dvList->setItemsExpandable(false);
  dvList->setUniformRowHeights(true);
  dvList->setSelectionMode(QAbstractItemView::SingleSelection);
  dvList->setSelectionBehavior(QAbstractItemView::SelectRows);
  dvList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dvList->setAllColumnsShowFocus(true);
  dvList->header()->setStretchLastSection(true);
  dvList->setColumnWidth(kColName, 100);
  dvList->setColumnWidth(kColMac, 110);
  dvList->setColumnWidth(kColIp, 96);
  dvList->setColumnWidth(kColNetmask, 96);
  // The selection keeps its colour when the list loses the focus.
  QPalette listPal = dvList->palette();
  listPal.setColor(QPalette::Inactive, QPalette::Highlight, listPal.color(QPalette::Active, QPalette::Highlight));
  listPal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   listPal.color(QPalette::Active, QPalette::HighlightedText));
  dvList->setPalette(listPal);
  // Lets eventFilter see Return and Enter pressed in the list.
  dvList->installEventFilter(this);

  // Creates an action owned by the dialog and wired to one member slot. Adding it to the dialog
  // makes its shortcut live while the dialog window is active.
  auto action = [this](const char* name, void (TFormNodes::*slot)()) {
    auto* a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, slot);
    addAction(a);
    return a;
  };
  acRefresh = action("acRefresh", &TFormNodes::Refresh);
  acRefresh->setShortcut(QKeySequence(Qt::Key_F5));
  // F5 works anywhere in the dialog window, not only when the list has the focus.
  acRefresh->setShortcutContext(Qt::WindowShortcut);
  acLedBlink = action("acLedBlink", &TFormNodes::LedBlink);
  acIpConfig = action("acIpConfig", &TFormNodes::IpConfig);
  pmList = new QMenu(this);
  pmList->setObjectName(QStringLiteral("pmList"));
  pmList->addAction(acRefresh);
  pmList->addAction(acLedBlink);
  pmList->addAction(acIpConfig);
  dvList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The point arrives relative to the viewport, so it is mapped to screen coordinates to open the
  // menu at the cursor.
  connect(dvList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmList->popup(dvList->viewport()->mapToGlobal(at)); });

  // A button forwards its click to its action, so button and menu entry share one handler;
  // UpdateActions copies the action's enabled state onto the button.
  auto button = [this](const char* name, QAction* a) {
    auto* b = new QPushButton(this);
    b->setObjectName(QLatin1String(name));
    // Without auto-default, Return does not press a command button; Return on the list is handled
    // in eventFilter instead.
    b->setAutoDefault(false);
    if (a != nullptr) connect(b, &QPushButton::clicked, a, &QAction::trigger);
    return b;
  };
  btRefresh = button("btRefresh", acRefresh);
  btLedBlink = button("btLedBlink", acLedBlink);
  btIpConfig = button("btIpConfig", acIpConfig);
  btOk = button("btOk", nullptr);
  btCancel = button("btCancel", nullptr);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  pbBusy = new QProgressBar(this);
  pbBusy->setObjectName(QStringLiteral("pbBusy"));
  // A 0..0 range makes the bar an indeterminate activity indicator; SetBusy shows it only while a
  // job runs.
  pbBusy->setRange(0, 0);
  pbBusy->setTextVisible(false);
  pbBusy->setMaximumWidth(80);
  pbBusy->setVisible(false);

  auto* ifRow = new QHBoxLayout;
  ifRow->addWidget(lbInterface);
  ifRow->addWidget(cbIfList, 1);
  auto* commands = new QHBoxLayout;
  commands->addWidget(btRefresh);
  commands->addWidget(btLedBlink);
  commands->addWidget(btIpConfig);
  commands->addStretch(1);
  commands->addWidget(pbBusy);
  auto* closeRow = new QHBoxLayout;
  closeRow->addStretch(1);
  closeRow->addWidget(btOk);
  closeRow->addWidget(btCancel);
  auto* body = new QVBoxLayout;
  body->addLayout(ifRow);
  body->addWidget(dvList, 1);
  body->addLayout(commands);
  body->addLayout(closeRow);
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(header);
  top->addLayout(body, 1);
  body->setContentsMargins(9, 6, 9, 9);
  resize(512, 348);
  setMinimumSize(520, 340);

  connect(dvList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  connect(dvList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Double-click accepts only when OK is enabled, that is when no job is running.
    if (item != nullptr && item->isSelected() && btOk->isEnabled()) accept();
  });
  connect(cbIfList, &QComboBox::currentIndexChanged, this, [this] { UpdateActions(); });

  // Interfaces are listed first, then texts loaded. UpdateActions then sets the enabled state from
  // the empty list and the idle busy_.
  FillInterfaces();
  LoadTexts();
  UpdateActions();
}

// Joins a running worker before the members its closures reach through this are destroyed.
TFormNodes::~TFormNodes() { StopJob(); }

void TFormNodes::LoadTexts() {
  setWindowTitle(LoadText(IDS_NODES_CAPTION));
  lbTitle->setText(LoadText(IDS_NODES_TITLE));
  lbText->setText(LoadText(IDS_NODES_TEXT));
  lbInterface->setText(LoadText(IDS_NODES_INTERFACE));
  cbIfList->setToolTip(LoadText(IDS_NODES_INTERFACE_HINT));
  dvList->setHeaderLabels({LoadText(IDS_NODES_COL_NAME), LoadText(IDS_NODES_COL_MAC), LoadText(IDS_NODES_COL_IP),
                           LoadText(IDS_NODES_COL_NETMASK), LoadText(IDS_NODES_COL_ROUTER)});
  auto text = [](QAction* a, QPushButton* b, int caption, int hint) {
    a->setText(LoadText(caption));
    a->setToolTip(LoadText(hint));
    a->setStatusTip(LoadText(hint));
    b->setText(LoadText(caption));
    b->setToolTip(LoadText(hint));
  };
  text(acRefresh, btRefresh, IDS_NODES_REFRESH, IDS_NODES_REFRESH_HINT);
  text(acLedBlink, btLedBlink, IDS_NODES_LED, IDS_NODES_LED_HINT);
  text(acIpConfig, btIpConfig, IDS_NODES_IPCONFIG, IDS_NODES_IPCONFIG_HINT);
  btOk->setText(LoadText(IDS_BUTTON_OK));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

// ---------------------------------------------------------------------------
// Interfaces

void TFormNodes::FillInterfaces() {
  // The box and adapters_ are cleared together, because entry i of the box names adapters_[i].
  cbIfList->clear();
  adapters_.clear();
  std::vector<NetInterface> all;
  SysError error;
  // On failure the error is shown and the box stays empty. SelectedAdapter then returns an empty
  // string, and Refresh and IpConfig do nothing.
  if (!ListNetInterfaces(all, &error)) {
    DcpMessageBox(QString::fromStdString(error.text), kDcpMsgError);
    return;
  }
  // Only Ethernet interfaces can carry the frames; the list comes with the
  // ones that are up first.
  for (NetInterface& n : all)
    if (n.ethernet && !n.loopback) adapters_.push_back(std::move(n));
  for (const NetInterface& n : adapters_) {
    cbIfList->addItem(QString::fromStdString(n.description));
    // The visible text is the description; the tooltip carries the interface name.
    cbIfList->setItemData(cbIfList->count() - 1, QString::fromStdString(n.name), Qt::ToolTipRole);
  }
  // Picks the first interface when none is current, so a search can start on show.
  if (cbIfList->currentIndex() < 0 && cbIfList->count() > 0) cbIfList->setCurrentIndex(0);
}

void TFormNodes::SelectInterface(const QString& name) {
  const std::string wanted = name.toStdString();
  // Matches the exact name. An unlisted name leaves both InterfaceName and the selection
  // unchanged.
  for (size_t i = 0; i < adapters_.size(); ++i) {
    if (adapters_[i].name == wanted) {
      InterfaceName = name;
      cbIfList->setCurrentIndex(static_cast<int>(i));
      return;
    }
  }
}

QString TFormNodes::SelectedAdapter() const {
  const int i = cbIfList->currentIndex();
  // Empty when nothing is selected or the index lies beyond adapters_; callers read empty as "no
  // interface".
  if (i < 0 || static_cast<size_t>(i) >= adapters_.size()) return QString();
  return QString::fromStdString(adapters_[static_cast<size_t>(i)].name);
}

// ---------------------------------------------------------------------------
// Devices

std::optional<DcpDeviceRecord> TFormNodes::SelectedDevice() const {
  // Selection is single, so the first selected row is the only one. A row that is not a TNodeItem
  // yields no device.
  const QList<QTreeWidgetItem*> rows = dvList->selectedItems();
  if (rows.isEmpty()) return std::nullopt;
  const auto* row = dynamic_cast<const TNodeItem*>(rows.first());
  if (row == nullptr) return std::nullopt;
  return row->device;
}

void TFormNodes::AddDevice(const DcpDeviceRecord& device) {
  auto* row = new TNodeItem(device);
  // The device name is converted from Cp1252 to UTF-16 for display.
  row->setText(kColName, QString::fromStdU16String(Cp1252ToUtf16(device.Name())));
  row->setText(kColMac, QString::fromStdString(DcpMacText(device.mac)));
  // The address columns go through ShowDevice, which IpConfig reuses to redraw a row after a
  // change.
  ShowDevice(row, device);
  dvList->addTopLevelItem(row);
}

void TFormNodes::ShowDevice(QTreeWidgetItem* row, const DcpDeviceRecord& device) {
  row->setText(kColIp, Dotted(device.ipAddress));
  row->setText(kColNetmask, Dotted(device.netmask));
  row->setText(kColRouter, Dotted(device.router));
}

// ---------------------------------------------------------------------------
// Commands

bool TFormNodes::DriverReady() {
  // Accepts a running driver, or a stopped one whose start returns 0. Any other state or a failed
  // start shows the driver's last error and returns false.
  const DcpDriverStatus state = DCP_DriverState(false);
  if (state == DcpDriverStatus::Running) return true;
  if (state == DcpDriverStatus::Stopped && DCP_DriverStart(false) == 0) return true;
  DcpMessageBox(DcpFailureText(DCP_LastError()), kDcpMsgError);
  return false;
}

void TFormNodes::Refresh() {
  const QString adapter = SelectedAdapter();
  // Ignored with no interface or while a job runs.
  if (adapter.isEmpty() || busy_) return;
  // The list is emptied before the driver check, so a failed start leaves an empty list.
  dvList->clearSelection();
  dvList->clear();
  if (!DriverReady()) return;
  // The adapter name is copied into the closure, so the worker never reads the combo box.
  StartJob([this, name = adapter.toStdString()]() -> Finish {
    auto result = std::make_shared<DcpEnumeration>(
        DcpEnumerateOnAdapter(name, [this](const DcpProgress&) { return !cancel_.load(); }));
    // This closure runs on the dialog's thread, so AddDevice creates rows only there. A failed
    // search shows its error and adds no rows.
    return [this, result] {
      if (result->outcome == DcpOutcome::Failed) {
        DcpMessageBox(DcpFailureText(result->error), kDcpMsgError);
        return;
      }
      for (const DcpDeviceRecord& d : result->devices) AddDevice(d);
    };
  });
}

DcpUiMessage TFormNodes::LedBlinkMessage(int result) {
  // Only 0 is success. kS7LinkEnded and kS7HostUnknown have their own texts, and every other value
  // gets the generic failure.
  switch (result) {
    case 0:
      return {IDS_DCP_LED_DONE, kDcpMsgInformation};
    case kS7LinkEnded:
      return {IDS_DCP_LED_NO_RESPONSE, kDcpMsgError};
    case kS7HostUnknown:
      return {IDS_DCP_LED_INVALID_IP, kDcpMsgError};
    default:
      return {IDS_DCP_LED_FAILED, kDcpMsgError};
  }
}

void TFormNodes::LedBlink() {
  const auto device = SelectedDevice();
  if (!device || busy_) return;
  // The connection is shared by the worker, the Finish closure and ledConnection_, through which
  // StopJob reaches it from the dialog's thread.
  auto connection = std::make_shared<TS7Connection>();
  // Targets the device's current IP address with fixed local and remote TSAPs.
  connection->SetHost(DcpAddressText(device->ipAddress));
  connection->SetLocalTsap("0100");
  connection->SetRemoteTsap("0102");
  ledConnection_ = connection;
  StartJob([this, connection]() -> Finish {
    const int result = connection->PLC_LedFlash(false, true);
    return [this, connection, result] {
      // The closure's own copy keeps the connection alive for reading Host below.
      ledConnection_.reset();
      const DcpUiMessage m = LedBlinkMessage(result);
      const QString host = QString::fromStdString(connection->Host());
      // Only the no-response text gets the host put into its %s.
      DcpMessageBox(m.id == IDS_DCP_LED_NO_RESPONSE ? LoadTextArg(m.id, host) : LoadText(m.id), m.flags);
    };
  });
}

void TFormNodes::IpConfig() {
  const QList<QTreeWidgetItem*> rows = dvList->selectedItems();
  auto* row = rows.isEmpty() ? nullptr : dynamic_cast<TNodeItem*>(rows.first());
  const QString adapter = SelectedAdapter();
  if (row == nullptr || adapter.isEmpty() || busy_) return;
  // The user must answer yes before the address dialog opens.
  if (DcpMessageBox(LoadText(IDS_DCP_SETIP_CONFIRM), kDcpMsgWarningYesNo) != kDcpMsgYes) return;
  const DcpDeviceRecord old = row->device;
  DcpIpSettings wanted;
  {
    // Prefilled with the current router, netmask and address, in that argument order.
    TFormAddrChange dlg(this, old.router, old.netmask, old.ipAddress);
    if (DcpExecModal(&dlg) != QDialog::Accepted) return;
    wanted.ipAddress = dlg.GetAddressValue(TFormAddrChange::kIpAddress);
    wanted.netmask = dlg.GetAddressValue(TFormAddrChange::kNetmask);
    wanted.router = dlg.GetAddressValue(TFormAddrChange::kRouter);
  }
  // Nothing is sent when all three values are unchanged.
  if (wanted.ipAddress == old.ipAddress && wanted.netmask == old.netmask && wanted.router == old.router) return;
  // A driver failure shows the driver's own error, then the generic set-IP failure.
  if (!DriverReady()) {
    DcpMessageBox(LoadText(IDS_DCP_SETIP_FAILED), kDcpMsgError);
    return;
  }
  // The row may go (a new search) while the job runs; the MAC finds it again.
  const MacAddress mac = old.mac;
  StartJob([this, name = adapter.toStdString(), mac, wanted]() -> Finish {
    const DcpSetIpResult result = DcpSetIpOnAdapter(name, mac, wanted);
    return [this, mac, wanted, result] {
      // A Failed outcome shows its detail first. Every outcome other than Confirmed then shows the
      // generic failure and leaves the rows untouched.
      if (result.outcome == DcpSetIpOutcome::Failed) DcpMessageBox(DcpFailureText(result.error), kDcpMsgError);
      if (result.outcome != DcpSetIpOutcome::Confirmed) {
        DcpMessageBox(LoadText(IDS_DCP_SETIP_FAILED), kDcpMsgError);
        return;
      }
      // Every row with this MAC is updated. Finding none, for example after the list was emptied,
      // is not an error.
      for (int i = 0; i < dvList->topLevelItemCount(); ++i) {
        auto* r = dynamic_cast<TNodeItem*>(dvList->topLevelItem(i));
        if (r == nullptr || r->device.mac != mac) continue;
        r->device.ipAddress = wanted.ipAddress;
        r->device.netmask = wanted.netmask;
        r->device.router = wanted.router;
        ShowDevice(r, r->device);
      }
      DcpMessageBox(LoadText(IDS_DCP_SETIP_DONE), kDcpMsgInformation);
    };
  });
}

// ---------------------------------------------------------------------------
// The worker job and the busy state

void TFormNodes::StartJob(std::function<Finish()> work) {
  // Ends any previous job first, so at most one worker_ exists. Assigning a new thread to a
  // joinable std::thread would terminate the program.
  StopJob();
  cancel_ = false;
  SetBusy(true);
  // Captures the current job number. StopJob increments job_, so a result posted by a stopped job
  // fails the check below and is dropped.
  const uint64_t job = job_;
  worker_ = std::thread([this, job, work = std::move(work)] {
    // work runs on the worker thread. Its Finish is then queued to this object's thread.
    Finish finish = work();
    QMetaObject::invokeMethod(
        this,
        [this, job, finish = std::move(finish)] {
          if (job != job_) return;  // stopped meanwhile
          // Joins the finished worker, so the next StartJob finds worker_ free.
          if (worker_.joinable()) worker_.join();
          SetBusy(false);
          // Busy is cleared before finish runs, so the controls are enabled again while its
          // message boxes show.
          finish();
          emit JobFinished();
        },
        Qt::QueuedConnection);
  });
}

void TFormNodes::StopJob() {
  // Set first, so a running search sees it before the join below waits for it.
  cancel_ = true;
  // A synchronous S7 job returns once its link is gone.
  if (auto c = ledConnection_) c->Disconnect();
  // Blocks the dialog's thread until the worker returns.
  if (worker_.joinable()) worker_.join();
  // Bumping job_ voids any Finish the joined worker already queued.
  ++job_;
  if (busy_) SetBusy(false);
}

// Shows the busy cursor and the indeterminate bar while a job runs. UpdateActions then enables or
// disables the commands to match.
void TFormNodes::SetBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    setCursor(Qt::BusyCursor);
  } else {
    unsetCursor();
  }
  pbBusy->setVisible(busy);
  UpdateActions();
}

void TFormNodes::UpdateActions() {
  // LED flash and IP configuration need a selected device; Refresh only needs to be idle.
  const bool device = SelectedDevice().has_value();
  acRefresh->setEnabled(!busy_);
  acLedBlink->setEnabled(!busy_ && device);
  acIpConfig->setEnabled(!busy_ && device);
  btRefresh->setEnabled(acRefresh->isEnabled());
  btLedBlink->setEnabled(acLedBlink->isEnabled());
  btIpConfig->setEnabled(acIpConfig->isEnabled());
  // The interface box and OK are locked while busy; Cancel stays enabled, so the dialog can always
  // be closed.
  cbIfList->setEnabled(!busy_);
  btOk->setEnabled(!busy_);
}

// ---------------------------------------------------------------------------
// Showing and closing

void TFormNodes::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A spontaneous show from the window system does not search again; only the dialog's own show
  // does.
  if (e->spontaneous()) return;
  Refresh();
}

void TFormNodes::done(int result) {
  // Stops the job before closing the adapter. The selected interface is kept in InterfaceName for
  // the caller.
  StopJob();
  ledConnection_.reset();
  InterfaceName = SelectedAdapter();
  DCP_AdapterClose();
  QDialog::done(result);
}

bool TFormNodes::eventFilter(QObject* watched, QEvent* e) {
  // Return or Enter on the list accepts the dialog when a device is selected and OK is enabled;
  // the key is consumed then, otherwise it passes on.
  if (watched == dvList && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && SelectedDevice() && btOk->isEnabled()) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace kv
