/*
 * Runs one device transfer inside a modal dialog and hands the connection's events over to the
 * user-interface thread. Run points the connection at an address, resets the dialog to its
 * connecting look and blocks in the modal loop. Each show queues OnStart, which marks the run live
 * and connects. The connection's callbacks only post TransferEvents stamped with the live run, and
 * event() turns these into phase changes and calls to the subclass's OnConnectedMsg, OnProgressMsg
 * and OnEndMsg. Clearing liveRun_ (Disconnect, FinishRun, the end of Run, the destructor) stops
 * further posts and makes queued messages of that run be dropped.
 */
#include "archives/ui/FormTransfer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "resources/StringTable.h"

namespace kv {

namespace {

// A function-local static, so the host exists from first use; SetTransferUiHost overwrites it as a
// whole.
TransferUiHost& Host() {
  static TransferUiHost host;
  return host;
}

// A posted message of a run: its number is the event type, the run it
// belongs to keeps late messages of an earlier run away.
class TransferEvent : public QEvent {
 public:
  // Qt takes ownership of an event given to postEvent and deletes it after delivery, so the piece
  // travels inside the event.
  TransferEvent(int type, uint64_t run, int param, QByteArray piece)
      : QEvent(static_cast<QEvent::Type>(type)), run(run), param(param), piece(std::move(piece)) {}
  // The run that was live when the message was posted; event() drops the message unless it still
  // equals both run_ and liveRun_.
  uint64_t run;
  // The result carried by an end message; the other messages post 0.
  int param;
  // Bytes of a progress message, copied out of the connection's record; empty for the other
  // messages.
  QByteArray piece;
};

}  // namespace

// Replaces both hooks at once, so a hook left empty in the new host falls back: Run uses exec()
// and the PIN question counts as not answered.
void SetTransferUiHost(TransferUiHost host) { Host() = std::move(host); }
const TransferUiHost& GetTransferUiHost() { return Host(); }

// The record type depends on the job: the upload, PIN upload and file download jobs end with a
// TS7BlockRecord, every other job with a TS7DataRecord.
int TransferEndResult(int aid, const void* data) {
  int r = 0;
  if (aid == kJobUpload || aid == kJobUploadPin || aid == kJobDownloadFile)
    r = static_cast<const TS7BlockRecord*>(data)->result;
  else
    r = static_cast<const TS7DataRecord*>(data)->result;
  // The connection's own codes are small negatives; everything else is a device word.
  if (r < 0 && r >= kS7NameTooLong) return r;
  // The low word is kept, e.g. 0x00012345 gives 0x2345, so a negative result outside the
  // connection's own range also ends up in 0..0xFFFF.
  return r & 0xFFFF;
}

// Icon at the top left, the word-wrapping status text stretching beside it, the progress bar below
// them and the close button pushed to the right.
TFormTransfer::TFormTransfer(QWidget* owner, const char* objectName) : QDialog(owner) {
  setObjectName(QString::fromLatin1(objectName));
  // A title and no window buttons: the dialog ends through its own button.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
  imState = new QLabel(this);
  imState->setObjectName(QStringLiteral("imState"));
  imState->setFixedSize(32, 32);
  lbStatus = new QLabel(this);
  lbStatus->setObjectName(QStringLiteral("lbStatus"));
  lbStatus->setWordWrap(true);
  lbStatus->setMinimumWidth(300);
  aniBusy = new QProgressBar(this);
  aniBusy->setObjectName(QStringLiteral("aniBusy"));
  aniBusy->setTextVisible(false);
  // A 0..1 range shows a still bar; ShowBusy switches to 0..0, which Qt draws as a moving busy
  // indicator.
  aniBusy->setRange(0, 1);
  btClose = new QPushButton(this);
  btClose->setObjectName(QStringLiteral("btClose"));
  auto* top = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(imState, 0, Qt::AlignTop);
  row->addWidget(lbStatus, 1);
  top->addLayout(row);
  top->addWidget(aniBusy);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btClose);
  top->addLayout(buttons);
  connect(btClose, &QPushButton::clicked, this, [this] { OnCloseClick(); });

  // Events arrive on the connection's own thread: they only post messages.
  conn_.OnConnected = [this](TS7Connection*) { Post(msgConnected_, 0); };
  // A lost or closed link posts the end message with the run's disconnectResult_ as its result, so
  // the subclass sees it like a job's end; after Disconnect has cleared liveRun_ nothing is
  // posted.
  conn_.OnDisconnected = [this](TS7Connection*, TS7ConnEvent) { Post(msgEnd_, disconnectResult_); };
  conn_.OnWorkProgress = [this](TS7Connection*, int aid, const void* data) {
    // Progress number 0 means the run wants no progress messages.
    if (msgProgress_ == 0 || data == nullptr) return;
    QByteArray piece;
    if (aid == kJobUpload || aid == kJobUploadPin) {
      const auto* r = static_cast<const TS7BlockRecord*>(data);
      // The QByteArray constructor copies the bytes, so the posted event owns its piece
      // independently of the record.
      if (r->piece != nullptr) piece = QByteArray(static_cast<const char*>(r->piece), static_cast<qsizetype>(r->pieceLen));
    } else if (aid == kJobSynchData) {
      const auto* r = static_cast<const TS7DataRecord*>(data);
      if (r->data != nullptr) piece = QByteArray(static_cast<const char*>(r->data), static_cast<qsizetype>(r->count));
    }
    // Other jobs still post a progress message, with an empty piece.
    Post(msgProgress_, 0, std::move(piece));
  };
  conn_.OnWorkEnd = [this](TS7Connection*, int aid, const void* data) {
    // Without a record there is no result to read, and no end message is posted.
    if (data == nullptr) return;
    // A job the lost link ended reads as the link's end.
    const int result = TransferEndResult(aid, data);
    Post(msgEnd_, result == kS7LinkEnded ? disconnectResult_ : result);
  };
  // The TSAPs never change; Run only sets host and port.
  conn_.SetLocalTsap(kTransferLocalTsap);
  conn_.SetRemoteTsap(kTransferRemoteTsap);
}

TFormTransfer::~TFormTransfer() {
  // Cleared before disconnecting so callbacks fired by the disconnect post nothing to an object
  // being destroyed.
  liveRun_ = 0;
  conn_.Disconnect();
  // Pops the override cursor if a run was still holding it.
  SetWaitCursor(false);
}

void TFormTransfer::LoadTexts() {
  if (captionId_ != 0) setWindowTitle(LoadText(captionId_));
  // The button reads Close after a run has ended and Cancel while one is running.
  btClose->setText(LoadText(phase_ == Phase::Ended ? IDS_XFER_CLOSE : IDS_XFER_CANCEL));
}

void TFormTransfer::Post(int type, int param, QByteArray piece) {
  // Called from the connection's thread, hence the atomic read; 0 means no run is live.
  const uint64_t run = liveRun_.load();
  // Message number 0 marks a message the run does not use.
  if (run == 0 || type == 0) return;
  QCoreApplication::postEvent(this, new TransferEvent(type, run, param, std::move(piece)));
}

int TFormTransfer::Run(const QString& address, int port, int captionId, int msgConnected, int msgProgress,
                       int msgEnd, int disconnectResult) {
  // Drops any earlier link before host and port change.
  conn_.Disconnect();
  address_ = address;
  captionId_ = captionId;
  msgConnected_ = msgConnected;
  msgProgress_ = msgProgress;
  msgEnd_ = msgEnd;
  disconnectResult_ = disconnectResult;
  conn_.SetHost(address.toStdString());
  conn_.SetRemoteTcpPort(static_cast<uint16_t>(port));
  setWindowTitle(LoadText(captionId));

  phase_ = Phase::Connecting;
  modalResult_ = kTransferCancel;
  // -8 is the running state until an outcome is known.
  SetErrorState(-8);
  lbStatus->clear();
  lbStatus->setPalette(QPalette());
  imState->clear();
  aniBusy->setVisible(true);
  aniBusy->setRange(0, 1);
  aniBusy->setValue(0);
  btClose->setText(LoadText(IDS_XFER_CANCEL));
  btClose->setVisible(true);
  // Stays disabled until OnStart knows whether connecting started; ShowBusy then enables it.
  btClose->setEnabled(false);
  SetWaitCursor(true);

  const TransferUiHost& host = Host();
  // Blocks until done() is called; the host hook may run the dialog in its own way, so its return
  // value is not used.
  const int r = host.execModal ? host.execModal(this) : exec();
  // After the modal loop the run is over: late callbacks post nothing and queued messages are
  // dropped.
  liveRun_ = 0;
  conn_.Disconnect();
  SetWaitCursor(false);
  (void)r;
  // Stays kTransferCancel unless FinishRun recorded a success.
  return modalResult_;
}

void TFormTransfer::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Every show starts a new run number, so an OnStart queued by an earlier show finds run != run_
  // and does nothing.
  const uint64_t run = ++run_;
  // Queued so connecting starts only after the dialog is on screen and its modal loop is running.
  QMetaObject::invokeMethod(this, [this, run] { OnStart(run); }, Qt::QueuedConnection);
}

// Only the latest show's call proceeds, and only while the dialog is still visible.
void TFormTransfer::OnStart(uint64_t run) {
  if (run != run_ || !isVisible()) return;
  // Set before Connect so a connected callback arriving during or right after Connect gets posted.
  liveRun_ = run;
  const int r = conn_.Connect();
  // An unknown host ends the run at once with state -2; a refused or unconnected link ends it with
  // state -1; any other nonzero result leaves the dialog as it is.
  if (r == kS7HostUnknown) {
    ShowEnd(false, LoadTextFmt(IDS_XFER_INVALID_ADDRESS, address_));
    SetErrorState(-2);
    FinishRun(false, false);
  } else if (r == kS7Refused || r == kS7NotConnected) {
    ShowEnd(false, LoadText(IDS_XFER_INVALID_STATE));
    SetErrorState(-1);
    FinishRun(false, false);
  } else if (r == 0) {
    ShowBusy(LoadTextFmt(IDS_XFER_CONNECTING, address_), true);
  }
}

bool TFormTransfer::event(QEvent* e) {
  const int type = static_cast<int>(e->type());
  // Anything that is not one of this run's three message numbers (all at or above QEvent::User)
  // goes to the dialog's normal handling.
  if (type < QEvent::User || (type != msgConnected_ && type != msgProgress_ && type != msgEnd_))
    return QDialog::event(e);
  // Guards against an unrelated event that happens to use the same type number.
  auto* te = dynamic_cast<TransferEvent*>(e);
  if (te == nullptr) return QDialog::event(e);
  // Stale messages are swallowed: from an earlier run, or arriving after the run was ended.
  if (te->run != run_ || liveRun_.load() != run_) return true;
  if (type == msgConnected_) {
    // Only the first connected message of a run counts.
    if (phase_ != Phase::Connecting) return true;
    phase_ = Phase::Connected;
    OnConnectedMsg();
  } else if (type == msgProgress_) {
    // Progress after the end is ignored; the first piece moves the phase from Connected to
    // Receiving.
    if (phase_ == Phase::Ended) return true;
    phase_ = Phase::Receiving;
    OnProgressMsg(te->piece);
  } else {
    // End messages always reach the subclass, which checks for itself whether the run has already
    // ended.
    OnEndMsg(te->param);
  }
  return true;
}

void TFormTransfer::SetStatus(const QString& text) { lbStatus->setText(text); }

// Resets the red failure colour and the result picture left by an earlier ShowEnd.
void TFormTransfer::ShowBusy(const QString& text, bool closeEnabled) {
  lbStatus->setPalette(QPalette());
  lbStatus->setText(text);
  imState->clear();
  aniBusy->setVisible(true);
  aniBusy->setRange(0, 0);  // running
  btClose->setText(LoadText(IDS_XFER_CANCEL));
  btClose->setEnabled(closeEnabled);
}

void TFormTransfer::ShowEnd(bool ok, const QString& text) {
  // Back to 0..1 so the hidden bar no longer animates.
  aniBusy->setRange(0, 1);
  aniBusy->setVisible(false);
  btClose->setText(LoadText(IDS_XFER_CLOSE));
  const QStyle::StandardPixmap pic = ok ? QStyle::SP_DialogApplyButton : QStyle::SP_MessageBoxCritical;
  imState->setPixmap(style()->standardIcon(pic).pixmap(32, 32));
  QPalette pal;
  // Failure text is red; success keeps the default palette.
  if (!ok) pal.setColor(QPalette::WindowText, Qt::red);
  lbStatus->setPalette(pal);
  lbStatus->setText(text);
}

// Leaves modalResult_ untouched, so the run still returns kTransferCancel.
void TFormTransfer::FailToStart(const QString& text) {
  // Disconnecting first keeps further messages of this run from arriving.
  Disconnect();
  ShowEnd(false, text);
  phase_ = Phase::Ended;
  btClose->setEnabled(true);
  btClose->setFocus();
  SetWaitCursor(false);
}

// With success and closeOnSuccess false the dialog stays open with result 1 recorded, and the
// Close button later returns it.
void TFormTransfer::FinishRun(bool success, bool closeOnSuccess) {
  phase_ = Phase::Ended;
  Disconnect();
  btClose->setEnabled(true);
  btClose->setFocus();
  SetWaitCursor(false);
  if (success) {
    modalResult_ = kTransferOk;
    // done() ends the modal loop in Run.
    if (closeOnSuccess) done(modalResult_);
  }
}

void TFormTransfer::Disconnect() {
  // Cleared first so the disconnect callback posts no end message: a user's cancel does not look
  // like an end of the job.
  liveRun_ = 0;
  conn_.Disconnect();
}

void TFormTransfer::OnCloseClick() {
  // Cancel during a run drops the link; once ended the link is already gone.
  if (phase_ != Phase::Ended) Disconnect();
  SetWaitCursor(false);
  done(modalResult_);
}

// Escape and the window's close box act as the close button, which may be
// disabled while the connection is being set up.
void TFormTransfer::reject() {
  if (btClose->isEnabled()) OnCloseClick();
}

void TFormTransfer::SetWaitCursor(bool on) {
  // Keeps each setOverrideCursor paired with exactly one restoreOverrideCursor, since Qt stacks
  // override cursors.
  if (on == waitCursor_) return;
  waitCursor_ = on;
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

}  // namespace kv
