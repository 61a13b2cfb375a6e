#include "app/visu/VisuUpload.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>

#include "app/dialogs/FormPass.h"
#include "app/Utils.h"
#include "runtime/ProjectUpload.h"
#include "s7/S7Connection.h"
#include "s7/S7Results.h"

namespace kv {

namespace {


class TFormVisuUpload : public QDialog {
 public:
  TFormVisuUpload(QWidget* owner, const QString& address, int port)
      : QDialog(owner),
        address_(address),
        link_(conn_, address.toStdString(), static_cast<uint16_t>(port)),
        upload_(link_, [this](std::string& pin) { return AskPin(pin); }) {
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

    QPointer<TFormVisuUpload> self(this);
    auto post = [self](auto fn) {
      if (self) QMetaObject::invokeMethod(self.data(), fn, Qt::QueuedConnection);
    };
    conn_.OnConnected = [this, post](TS7Connection*) { post([this] { OnConnected(); }); };
    conn_.OnDisconnected = [this, post](TS7Connection*, TS7ConnEvent ev) {
      post([this, ev] { OnDisconnected(ev); });
    };
    conn_.OnWorkProgress = [this, post](TS7Connection*, int, const void* data) {
      const auto* r = static_cast<const TS7BlockRecord*>(data);
      QByteArray piece(static_cast<const char*>(r->piece), r->piece ? static_cast<int>(r->pieceLen) : 0);
      const uint32_t total = r->total;
      post([this, piece, total] { OnPiece(piece, total); });
    };
    conn_.OnWorkEnd = [this, post](TS7Connection*, int aid, const void* data) {
      const int result = ProjectUploadEndResult(aid, data);
      post([this, result] { OnEnd(result); });
    };
  }
  ~TFormVisuUpload() override {
    conn_.OnConnected = nullptr;
    conn_.Disconnect();
  }

  int Run() {
    upload_.Start();
    if (!upload_.Finished()) {
      lbStatus->setText(LoadTextFmt(IDS_VISU_UPLOAD_CONNECTING, address_));
      pbProgress->setRange(0, 0);
    }
    Settle();
    return ExecModal(this);
  }

  QByteArray Bytes() const {
    const std::vector<uint8_t>& b = upload_.Bytes();
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
  }

  QLabel* lbStatus;
  QProgressBar* pbProgress;
  QPushButton* btClose;

 private:
  void OnConnected() {
    if (upload_.Finished()) return;
    lbStatus->setText(LoadText(IDS_VISU_UPLOAD_READING_INFO));
    upload_.OnConnected();
    Settle();
  }
  void OnDisconnected(TS7ConnEvent ev) {
    upload_.OnDisconnected(ev);
    Settle();
  }
  void OnPiece(const QByteArray& piece, uint32_t total) {
    if (upload_.Finished()) return;
    upload_.OnPiece(reinterpret_cast<const uint8_t*>(piece.constData()), static_cast<size_t>(piece.size()), total);
    const qsizetype size = static_cast<qsizetype>(upload_.Bytes().size());
    if (total > 0 && total <= 0x7FFFFFFF) {
      pbProgress->setRange(0, static_cast<int>(total));
      pbProgress->setValue(static_cast<int>(std::min<qsizetype>(size, total)));
    }
    lbStatus->setText(LoadTextFmtInt(IDS_VISU_UPLOAD_PROGRESS, static_cast<int>(size)));
  }
  void OnEnd(int result) {
    upload_.OnEnd(result);
    Settle();
  }
  bool AskPin(std::string& pin) {
    TFormPass pass(this);
    if (ExecModal(&pass) != QDialog::Accepted) return false;
    pin = pass.GetPin();
    return true;
  }
  // Closes the dialog or shows the failure once the upload has ended.
  void Settle() {
    if (settled_ || !upload_.Finished()) return;
    settled_ = true;
    switch (upload_.State()) {
      case TProjectUploadState::Done:
        accept();
        break;
      case TProjectUploadState::Cancelled:
        reject();
        break;
      default:
        Fail(FailureText());
        break;
    }
  }
  QString FailureText() const {
    switch (upload_.Fault()) {
      case TProjectUploadFault::InvalidState:
        return LoadText(IDS_VISU_UPLOAD_INVALID_STATE);
      case TProjectUploadFault::RequestFailed:
        return LoadText(IDS_VISU_UPLOAD_FAILED);
      default:
        return UploadResultText(upload_.Result(), upload_.Connected(), address_);
    }
  }
  void Fail(const QString& text) {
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
  TS7ProjectUploadLink link_;
  TProjectUpload upload_;
  bool settled_ = false;
};

}  // namespace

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

bool UploadVisuBinary(QWidget* owner, const QString& address, int port, QByteArray& bytes) {
  TFormVisuUpload dlg(owner, address, port);
  if (dlg.Run() != QDialog::Accepted) return false;
  bytes = dlg.Bytes();
  return true;
}

bool UploadVisuBinaryToTempFile(QWidget* owner, const QString& address, int port, QString& file) {
  QByteArray bytes;
  if (!UploadVisuBinary(owner, address, port, bytes)) return false;
  QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/visuXXXXXX.pfbin"));
  tmp.setAutoRemove(false);
  if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush()) {
    ShowMessageIdFmt(IDS_VISU_UPLOAD_CREATE_FILE, MB_ICONERROR, tmp.errorString());
    if (!tmp.fileName().isEmpty()) tmp.remove();
    return false;
  }
  file = tmp.fileName();
  return true;
}

}  // namespace kv
