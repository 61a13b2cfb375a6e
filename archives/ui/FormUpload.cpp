/*
 * Reads files and folder listings from the device's data medium and uploads the visualization
 * binary, on top of the shared transfer dialog. Each ReadIn call builds a device path and a
 * subfunction and calls Read, which resets the stream and starts a base-class run; once connected,
 * one PLC_SynchData request is sent, progress pieces are appended to stream_ up to receiveLimit_,
 * and the end result becomes a text and errorState_. After a success or "file not found" the
 * OnFileReceived handler may ask for another request on the same link. UploadVisuBinary uses block
 * uploads instead, moving through kVisuBlocks when a block is missing and asking the host for a
 * PIN when the device wants one.
 */
#include "archives/ui/FormUpload.h"

#include <QLabel>
#include <QPushButton>

#include "platform/Text.h"
#include "resources/StringTable.h"
#include "s7/S7Results.h"

namespace kv {

namespace {

// The group and subfunctions sent with PLC_SynchData; the subfunction decides whether a file, a
// folder listing or file information comes back.
constexpr uint8_t kFileGroup = 0x4F;
constexpr int kSubReadFile = 1, kSubReadFolder = 2, kSubFileInfo = 6;

// The path as bytes for the request, converted from UTF-16 code units; its byte count goes with
// the request.
std::string ToWire(const QString& text) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
}

// Trend 3 reads "trend_3.bin".
QString TrendPath(int trendId) { return QStringLiteral("trend_%1.bin").arg(trendId); }
// Device paths use backslashes: recipe "A" gives "Recipes\A".
QString RecordListPath(const QString& recipe) { return QStringLiteral("Recipes\\") + recipe; }

}  // namespace

TFormUpload::TFormUpload(QWidget* owner) : TFormTransfer(owner, "FormUpload") {
  // Reads start from other dialogs and frames: this one stays in front of them.
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// disconnectResult -1 makes a lost link end as result -1, which ReadResultText splits into "could
// not connect" and "connection lost" by phase.
int TFormUpload::Read(const QString& address, int port, const QString& path, int subfunction, int captionId) {
  visu_ = false;
  path_ = path;
  wirePath_ = ToWire(path);
  subfunction_ = subfunction;
  stream_.clear();
  return Run(address, port, captionId, kMsgReadConnected, kMsgReadProgress, kMsgReadEnd, -1);
}

int TFormUpload::ReadInAlarms(const QString& address, int port) {
  return Read(address, port, QStringLiteral("alarm.bin"), kSubReadFile, IDS_XFER_CAPTION_ALARMS);
}

int TFormUpload::ReadInEvents(const QString& address, int port) {
  return Read(address, port, QStringLiteral("event.bin"), kSubReadFile, IDS_XFER_CAPTION_EVENTS);
}

int TFormUpload::ReadInTrend(const QString& address, int port, int trendId) {
  return Read(address, port, TrendPath(trendId), kSubReadFile, IDS_XFER_CAPTION_TREND);
}

// Only changes the path for the next request, for use from OnFileReceived with repeat; the
// subfunction stays that of the running read.
void TFormUpload::SetTrendFile(int trendId) {
  path_ = TrendPath(trendId);
  wirePath_ = ToWire(path_);
}

int TFormUpload::ReadInRecordList(const QString& address, int port, const QString& recipe) {
  return Read(address, port, RecordListPath(recipe), kSubReadFolder, IDS_XFER_CAPTION_RECORD_LIST);
}

void TFormUpload::SetRecordListFolder(const QString& recipe) {
  path_ = RecordListPath(recipe);
  wirePath_ = ToWire(path_);
}

// Recipe "R" and record "x" read "Recipes\R\x.rec".
int TFormUpload::ReadInRecord(const QString& address, int port, const QString& recipe, const QString& record) {
  return Read(address, port, RecordListPath(recipe) + QLatin1Char('\\') + record + QStringLiteral(".rec"),
              kSubReadFile, IDS_XFER_CAPTION_RECORD);
}

int TFormUpload::ReadInFileInfo(const QString& address, int port, const QString& path) {
  return Read(address, port, path, kSubFileInfo, IDS_XFER_CAPTION_EVENTS);
}

int TFormUpload::ReadInDataList(const QString& address, int port) {
  // A folder read of the data archive folder, listing its files.
  return Read(address, port, QStringLiteral("UserData\\"), kSubReadFolder, IDS_XFER_CAPTION_DATA_LIST);
}

int TFormUpload::ReadInDataFile(const QString& address, int port, const QString& name) {
  return Read(address, port, QStringLiteral("UserData\\") + name, kSubReadFile, IDS_XFER_CAPTION_DATA_FILE);
}

// candidate_ 0 starts with the first block of kVisuBlocks; a lost link ends as kS7LinkEnded, which
// VisuResultText also splits by phase.
int TFormUpload::UploadVisuBinary(const QString& address, int port) {
  visu_ = true;
  candidate_ = 0;
  path_.clear();
  wirePath_.clear();
  stream_.clear();
  return Run(address, port, IDS_XFER_CAPTION_VISU, kMsgVisuConnected, kMsgVisuProgress, kMsgVisuEnd, kS7LinkEnded);
}

void TFormUpload::OnConnectedMsg() {
  if (!visu_) {
    SendReadRequest();
    return;
  }
  SetStatus(LoadText(IDS_XFER_VISU_INFO));
  if (!StartBlockUpload()) {
    // -1 is the "could not start" state.
    errorState_ = -1;
    FailToStart(LoadText(IDS_XFER_VISU_FAILED));
  }
}

void TFormUpload::SendReadRequest() {
  SetStatus(LoadText(IDS_XFER_READING));
  // A nonzero return means the request did not start; no end message will come for it.
  if (conn_.PLC_SynchData(kFileGroup, static_cast<uint8_t>(subfunction_), wirePath_.data(),
                          static_cast<int>(wirePath_.size()), true, false) != 0) {
    errorState_ = -1;
    FailToStart(LoadText(IDS_XFER_READ_FAILED));
  }
}

bool TFormUpload::StartBlockUpload() {
  // Uploads the block of the current candidate.
  return conn_.PLC_BlockUpload(kVisuBlockType, VisuBlock(), nullptr, nullptr, true, false) == 0;
}

void TFormUpload::OnProgressMsg(const QByteArray& piece) {
  // Written as a subtraction so the sum cannot overflow: with the 256 MiB limit and 10 bytes left,
  // a 20-byte piece fails the read with state -5.
  if (piece.size() > receiveLimit_ - stream_.size()) {
    errorState_ = -5;
    // Ended before FinishRun so a following end message is ignored by OnEndMsg.
    phase_ = Phase::Ended;
    ShowEnd(false, LoadText(visu_ ? IDS_XFER_VISU_FAILED : IDS_XFER_READ_FAILED));
    FinishRun(false, false);
    return;
  }
  stream_.append(piece);
  // Clamped because the status text takes an int count.
  const int size = static_cast<int>(std::min<qsizetype>(stream_.size(), INT32_MAX));
  SetStatus(LoadTextFmtInt(visu_ ? IDS_XFER_VISU_BYTES : IDS_XFER_READING_BYTES, size));
}

void TFormUpload::OnEndMsg(int result) {
  // An end after the run already ended (receive limit hit, failure shown) is ignored.
  if (phase_ == Phase::Ended) return;
  if (visu_)
    OnVisuEnd(result);
  else
    OnReadEnd(result);
}

// Every result not listed reports state -5; "file not found" reports 0 like success but shows its
// own text.
QString TFormUpload::ReadResultText(int result, bool connected, const QString& address, int* state) {
  QString text;
  *state = -5;
  switch (result) {
    case 0:
      text = LoadText(IDS_XFER_LOADED);
      *state = 0;
      break;
    case kErrServiceNotSupported:
      text = LoadText(IDS_XFER_READ_NOT_SUPPORTED);
      break;
    case kErrNoResources:
      text = LoadText(IDS_XFER_NO_RESOURCE);
      *state = -6;
      break;
    case kErrInvalidRequest:
      text = LoadText(IDS_XFER_INVALID_REQUEST);
      break;
    case kErrInvalidParameter:
      text = LoadText(IDS_XFER_INVALID_PARAMETER);
      break;
    case kErrNoMedium:
      text = LoadText(IDS_XFER_NO_CARD);
      *state = -7;
      break;
    case kErrFileNotFound:
      text = LoadText(IDS_XFER_FILE_NOT_FOUND);
      *state = 0;
      break;
    case -1:
      // connected is false when the link never came up, so -1 means the connection failed rather
      // than was lost.
      if (!connected) {
        text = LoadTextFmt(IDS_XFER_NO_CONNECT, address);
        *state = -3;
      } else {
        text = LoadText(IDS_XFER_DISCONNECTED);
        *state = -4;
      }
      break;
    default:
      text = LoadText(IDS_XFER_READ_FAILED);
      break;
  }
  return text;
}

void TFormUpload::OnReadEnd(int result) {
  int state = 0;
  // connected is taken before phase_ is set to Ended below.
  const QString text = ReadResultText(result, phase_ != Phase::Connecting, address_, &state);
  phase_ = Phase::Ended;
  errorState_ = state;
  ShowEnd(result == 0, text);
  // "File not found" is passed to the handler too, e.g. so a caller reading several trends can go
  // on with the next.
  const bool handled = result == 0 || (result == kErrFileNotFound && OnFileReceived);
  if (handled && OnFileReceived) {
    bool repeat = false;
    // On "file not found" the stream holds whatever was received, possibly nothing.
    OnFileReceived(path_, stream_, repeat);
    if (repeat && isVisible()) {
      stream_.clear();
      // Back to Connected so the next end message is not ignored by OnEndMsg.
      phase_ = Phase::Connected;
      // The repeated read counts as running again (-8).
      errorState_ = -8;
      ShowBusy(LoadText(IDS_XFER_READING), true);
      SendReadRequest();
      return;
    }
  }
  // Closes the dialog with result 1 on success; otherwise it waits for the Close button.
  FinishRun(result == 0, true);
  // Without a handler the user reads "Archive file not found" and closes.
  if (result == kErrFileNotFound && handled && isVisible()) done(modalResult_);
}

// Unlike ReadResultText, "file not found" is a failure here (-5), and the link's end is
// kS7LinkEnded rather than -1.
QString TFormUpload::VisuResultText(int result, bool connected, const QString& address, int* state) {
  switch (result) {
    case kErrPinInvalid:
      *state = -5;
      return LoadText(IDS_XFER_PIN_INVALID);
    case kErrUploadDisabled:
      *state = -5;
      return LoadText(IDS_XFER_VISU_NOT_ENABLED);
    case kErrServiceNotSupported:
      *state = -5;
      return LoadText(IDS_XFER_READ_NOT_SUPPORTED);
    case kErrNoResources:
    case kErrNoResourcesBlock:
      *state = -6;
      return LoadText(IDS_XFER_NO_RESOURCE);
    case kErrInvalidRequest:
      *state = -5;
      return LoadText(IDS_XFER_INVALID_REQUEST);
    case kErrInvalidParameter:
      *state = -5;
      return LoadText(IDS_XFER_INVALID_PARAMETER);
    case kErrNoMedium:
      *state = -7;
      return LoadText(IDS_XFER_NO_CARD);
    case kErrFileNotFound:
      *state = -5;
      return LoadText(IDS_XFER_FILE_NOT_FOUND);
    case kS7LinkEnded:
      *state = connected ? -4 : -3;
      return connected ? LoadText(IDS_XFER_DISCONNECTED) : LoadTextFmt(IDS_XFER_NO_CONNECT, address);
    case kS7HostUnknown:
      *state = -2;
      return LoadTextFmt(IDS_XFER_INVALID_ADDRESS, address);
    case kErrBlockMissing:
      *state = -5;
      return LoadText(IDS_XFER_VISU_NOT_AVAILABLE);
    default:
      *state = -5;
      return LoadText(IDS_XFER_VISU_FAILED);
  }
}

void TFormUpload::OnVisuEnd(int result) {
  switch (result) {
    case 0:
      EndVisu(true, LoadText(IDS_XFER_LOADED), 0);
      return;
    case kErrBlockMissing:
      // kVisuBlocks has two entries: a missing first block tries the second, a missing second
      // block ends as "not available" with state -5.
      if (candidate_ + 1 < static_cast<int>(std::size(kVisuBlocks))) {
        ++candidate_;
        // The next block starts a fresh stream.
        stream_.clear();
        SetStatus(LoadText(IDS_XFER_VISU_INFO));
        if (!StartBlockUpload()) EndVisu(false, LoadText(IDS_XFER_VISU_FAILED), -1);
      } else {
        EndVisu(false, LoadText(IDS_XFER_VISU_NOT_AVAILABLE), -5);
      }
      return;
    case kErrPinRequired:
      // The PIN question runs inside the user-interface event handler; the link stays up while the
      // user answers.
      AskPinAndUpload();
      return;
    default: {
      int state = 0;
      const QString text = VisuResultText(result, phase_ != Phase::Connecting, address_, &state);
      EndVisu(false, text, state);
      return;
    }
  }
}

void TFormUpload::AskPinAndUpload() {
  const TransferUiHost& host = GetTransferUiHost();
  std::string pin;
  // Marks the nested question while it is open.
  askingPin_ = true;
  // Without an askPin hook no PIN counts as entered.
  const bool entered = host.askPin && host.askPin(this, pin);
  askingPin_ = false;
  // The link may have ended while the user was asked.
  if (phase_ == Phase::Ended || !isVisible()) return;
  if (!entered) {
    // A declined PIN ends with result 2 and state -1.
    modalResult_ = kTransferCancel;
    EndVisu(false, LoadText(IDS_XFER_VISU_FAILED), -1);
    return;
  }
  stream_.clear();
  // Close stays disabled during the PIN upload.
  ShowBusy(LoadText(IDS_XFER_VISU_INFO), false);
  if (conn_.PLC_BlockUploadPin(kVisuBlockType, VisuBlock(), reinterpret_cast<const uint8_t*>(pin.data()),
                               static_cast<int>(pin.size()), true, false) != 0)
    EndVisu(false, LoadText(IDS_XFER_VISU_FAILED), -1);
}

void TFormUpload::EndVisu(bool ok, const QString& text, int state) {
  // The phase is set to Ended before FinishRun, so later messages are ignored; on success
  // FinishRun closes the dialog with result 1.
  errorState_ = state;
  phase_ = Phase::Ended;
  ShowEnd(ok, text);
  FinishRun(ok, true);
}

}  // namespace kv
