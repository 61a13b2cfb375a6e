/*
 * Fetches one block from a PLC over a TS7Connection inside a small modal progress dialog, and
 * returns its bytes in memory or in a temporary file. The connection's callbacks are posted to the
 * dialog as queued calls, so the handlers run from the dialog's event loop, and not at all once
 * the dialog is gone. Run starts connecting. The connect handler requests the first candidate
 * block, the pieces are appended as they arrive, and the end handler accepts, moves on to the next
 * candidate, asks for a PIN or fails. After finished_ is set, late callbacks are ignored.
 * UploadResultText turns result codes into the user's messages.
 */
#include "app/VisuUpload.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "app/ConnectionDialogs.h"
#include "app/Utils.h"
#include "s7/S7Connection.h"
#include "s7/S7Results.h"

namespace kv {

namespace {

constexpr uint16_t kVisuBlockType = 0x3046;  // "0F"
// Candidate block numbers, tried in this order; the next one is requested only when the PLC
// reports the current one missing.
constexpr uint16_t kVisuBlocks[] = {20550, 18000};

class TFormVisuUpload : public QDialog {
 public:
  TFormVisuUpload(QWidget* owner, const QString& address, int port) : QDialog(owner), address_(address) {
    setObjectName(QStringLiteral("FormVisuUpload"));
    setWindowTitle(LoadText(IDS_VISU_UPLOAD_CAPTION));
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setWordWrap(true);
    pbProgress = new QProgressBar(this);
    btClose = new QPushButton(LoadText(IDS_VISU_UPLOAD_CANCEL), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(lbStatus);
    top->addWidget(pbProgress);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btClose);
    top->addLayout(row);
    setMinimumWidth(360);
    connect(btClose, &QPushButton::clicked, this, &QDialog::reject);

    // The connection parameters are fixed except host and port, which come from the caller.
    conn_.SetHost(address.toStdString());
    conn_.SetLocalTsap("0100");
    conn_.SetRemoteTsap("0102");
    conn_.SetRemoteTcpPort(static_cast<uint16_t>(port));
    // A queued call is made only while the guarded pointer is alive, so events after the dialog's
    // destruction are dropped.
    QPointer<TFormVisuUpload> self(this);
    auto post = [self](auto fn) {
      if (self) QMetaObject::invokeMethod(self.data(), fn, Qt::QueuedConnection);
    };
    conn_.OnConnected = [this, post](TS7Connection*) { post([this] { OnConnected(); }); };
    conn_.OnDisconnected = [this, post](TS7Connection*, TS7ConnEvent ev) {
      post([this, ev] { OnDisconnected(ev); });
    };
    // The piece is copied into a QByteArray here, so the posted handler owns its bytes; a null
    // piece gives an empty array.
    conn_.OnWorkProgress = [this, post](TS7Connection*, int, const void* data) {
      const auto* r = static_cast<const TS7BlockRecord*>(data);
      QByteArray piece(static_cast<const char*>(r->piece), r->piece ? static_cast<int>(r->pieceLen) : 0);
      const uint32_t total = r->total;
      post([this, piece, total] { OnPiece(piece, total); });
    };
    // The job id decides what `data` points to: the two upload jobs pass a TS7BlockRecord, the
    // others a TS7DataRecord.
    conn_.OnWorkEnd = [this, post](TS7Connection*, int aid, const void* data) {
      const int result = (aid == kJobUpload || aid == kJobUploadPin)
                             ? static_cast<const TS7BlockRecord*>(data)->result
                             : static_cast<const TS7DataRecord*>(data)->result;
      post([this, result] { OnEnd(result); });
    };
  }
  ~TFormVisuUpload() override {
    conn_.OnConnected = nullptr;
    conn_.Disconnect();
  }

  // A zero result only means connecting has begun; success or failure arrives later through
  // OnConnected or OnDisconnected, with a busy bar (range 0..0) until then. On an immediate
  // failure the dialog still opens, showing the error and a Close button.
  int Run() {
    const int r = conn_.Connect();
    if (r == kS7Refused || r == kS7NotConnected) {
      // The connection could not even start in its present state.
      Fail(LoadText(IDS_VISU_UPLOAD_INVALID_STATE));
    } else if (r != 0) {
      Fail(UploadResultText(r, false, address_));
    } else {
      lbStatus->setText(LoadTextFmt(IDS_VISU_UPLOAD_CONNECTING, address_));
      pbProgress->setRange(0, 0);
    }
    return ExecModal(this);
  }

  QByteArray bytes;
  QLabel* lbStatus;
  QProgressBar* pbProgress;
  QPushButton* btClose;

 private:
  void OnConnected() {
    connected_ = true;
    lbStatus->setText(LoadText(IDS_VISU_UPLOAD_READING_INFO));
    StartUpload();
  }
  void StartUpload() {
    bytes.clear();
    // The buffer is emptied so that a retry with another candidate does not append to bytes from
    // an earlier attempt.
    const int r = conn_.PLC_BlockUpload(kVisuBlockType, kVisuBlocks[candidate_], nullptr, nullptr, true, false);
    if (r != 0) Fail(LoadText(IDS_VISU_UPLOAD_FAILED));
  }
  void OnDisconnected(TS7ConnEvent ev) {
    if (finished_) return;
    // A disconnect reads as "disconnected" only after a successful connect that ended other than
    // by a failed connect; otherwise it reads as "could not connect to" the address.
    Fail(UploadResultText(kS7LinkEnded, connected_ && ev != kS7ConnectFailed, address_));
  }
  void OnPiece(const QByteArray& piece, uint32_t total) {
    if (finished_) return;
    bytes += piece;
    // The bar gets a range only when the total is positive and fits an int, and the value never
    // exceeds it. Example: total 5000 and 6000 bytes received shows 5000 of 5000.
    if (total > 0 && total <= 0x7FFFFFFF) {
      pbProgress->setRange(0, static_cast<int>(total));
      pbProgress->setValue(static_cast<int>(std::min<qsizetype>(bytes.size(), total)));
    }
    lbStatus->setText(LoadTextFmtInt(IDS_VISU_UPLOAD_PROGRESS, static_cast<int>(bytes.size())));
  }
  void OnEnd(int result) {
    if (finished_) return;
    if (result == 0) {
      finished_ = true;
      conn_.Disconnect();
      accept();
      return;
    }
    // With two candidates, a missing block at index 0 retries with index 1; missing at index 1
    // falls through to the error text.
    if (result == kErrBlockMissing && candidate_ + 1 < static_cast<int>(std::size(kVisuBlocks))) {
      ++candidate_;
      StartUpload();
      return;
    }
    // Cancelling the PIN dialog closes the upload as rejected without an error text. Otherwise the
    // same block is requested again with the PIN, and a wrong PIN comes back here as
    // kErrPinInvalid.
    if (result == kErrPinRequired) {
      TFormPass pass(this);
      if (ExecModal(&pass) != QDialog::Accepted) {
        finished_ = true;
        conn_.Disconnect();
        reject();
        return;
      }
      const std::string pin = pass.GetPin();
      bytes.clear();
      const int r = conn_.PLC_BlockUploadPin(kVisuBlockType, kVisuBlocks[candidate_],
                                             reinterpret_cast<const uint8_t*>(pin.data()), static_cast<int>(pin.size()),
                                             true, false);
      if (r != 0) Fail(LoadText(IDS_VISU_UPLOAD_FAILED));
      return;
    }
    Fail(UploadResultText(result, connected_, address_));
  }
  // The dialog stays open with the text in red and the button renamed Close. Pressing it rejects,
  // so Run returns a result other than Accepted.
  void Fail(const QString& text) {
    finished_ = true;
    conn_.Disconnect();
    pbProgress->setRange(0, 1);
    pbProgress->setValue(0);
    lbStatus->setText(text);
    QPalette pal = lbStatus->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    lbStatus->setPalette(pal);
    btClose->setText(LoadText(IDS_VISU_UPLOAD_CLOSE));
  }

  TS7Connection conn_;
  QString address_;
  int candidate_ = 0;
  bool connected_ = false;
  bool finished_ = false;
};

}  // namespace

// Result 0 gives an empty string. kS7LinkEnded reads differently depending on whether a connection
// was ever made.
QString UploadResultText(int result, bool everConnected, const QString& address) {
  switch (result) {
    case 0:
      return QString();
    case kErrBlockMissing:
      return LoadText(IDS_VISU_UPLOAD_NOT_AVAILABLE);
    case kErrPinInvalid:
      return LoadText(IDS_VISU_UPLOAD_PIN_INVALID);
    case kErrUploadDisabled:
      return LoadText(IDS_VISU_UPLOAD_NOT_ENABLED);
    case kErrServiceNotSupported:
      return LoadText(IDS_VISU_UPLOAD_NOT_SUPPORTED);
    case kErrNoResources:
    case kErrNoResourcesBlock:
      return LoadText(IDS_VISU_UPLOAD_NO_RESOURCE);
    case kErrInvalidRequest:
      return LoadText(IDS_VISU_UPLOAD_INVALID_REQUEST);
    case kErrInvalidParameter:
      return LoadText(IDS_VISU_UPLOAD_INVALID_PARAMETER);
    case kErrNoMedium:
      return LoadText(IDS_VISU_UPLOAD_NO_CARD);
    case kErrFileNotFound:
      return LoadText(IDS_VISU_UPLOAD_FILE_NOT_FOUND);
    case kS7HostUnknown:
      return LoadTextFmt(IDS_VISU_UPLOAD_INVALID_ADDRESS, address);
    case kS7LinkEnded:
      return everConnected ? LoadText(IDS_VISU_UPLOAD_DISCONNECTED) : LoadTextFmt(IDS_VISU_UPLOAD_NO_CONNECT, address);
    default:
      return LoadText(IDS_VISU_UPLOAD_FAILED);
  }
}

// `bytes` is written only when the dialog ended accepted.
bool UploadVisuBinary(QWidget* owner, const QString& address, int port, QByteArray& bytes) {
  TFormVisuUpload dlg(owner, address, port);
  if (dlg.Run() != QDialog::Accepted) return false;
  bytes = dlg.bytes;
  return true;
}

bool UploadVisuBinaryToTempFile(QWidget* owner, const QString& address, int port, QString& file) {
  QByteArray bytes;
  if (!UploadVisuBinary(owner, address, port, bytes)) return false;
  // QTemporaryFile replaces the XXXXXX with unique characters, keeping the .pfbin suffix.
  QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/visuXXXXXX.pfbin"));
  // The file outlives `tmp`; removing it is then up to whoever receives its name.
  tmp.setAutoRemove(false);
  if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush()) {
    ShowMessageIdFmt(IDS_VISU_UPLOAD_CREATE_FILE, MB_ICONERROR, tmp.errorString());
    // A partly written file is deleted before returning false.
    if (!tmp.fileName().isEmpty()) tmp.remove();
    return false;
  }
  file = tmp.fileName();
  return true;
}

}  // namespace kv
