/*
 * Carries out file operations on the device's data medium for TFormDownload. Each public entry
 * point stores its names, its folder and its stream in shared members, then calls Start, which
 * resets the step, turns the names into device paths and runs the transfer dialog. When the link
 * is up, OnConnectedMsg sends one request through SendStep. OnEndMsg then takes the device's
 * result: it either advances a record download's folder steps or ends with the text and error
 * state from ResultText. A successful end may hand the names to OnFileDone, which can start the
 * same operation again with new names.
 */
#include "archives/ui/FormDownload.h"

#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "s7/S7Results.h"

namespace kv {

namespace {

// SendFileOperation sends every request to this group and subfunction, and the FileOperation code
// fills the request's first two bytes; kWriteAttribute is the attribute PLC_DownloadFile receives.
constexpr uint8_t kFileGroup = 0x4F;
constexpr int kSubFileOperation = 5;
enum FileOperation : int { kOpCreateFolder = 1, kOpRename = 3, kOpCopy = 4, kOpDeleteFile = 5 };
constexpr uint16_t kWriteAttribute = 1;

// Converts the UTF-16 code units of the text to CP1252 bytes, which is the byte form that every
// path and length sent to the device uses.
std::string ToWire(const QString& text) {
  return Utf16ToCp1252(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                           static_cast<size_t>(text.size())));
}

// Builds the device path of a recipe record; for example, recipe "Bake" and record "R1" give
// "Recipes\Bake\R1.rec".
QString RecordPath(const QString& recipe, const QString& record) {
  return QStringLiteral("Recipes\\") + recipe + QLatin1Char('\\') + record + QStringLiteral(".rec");
}

const QString kUserData = QStringLiteral("UserData\\");

}  // namespace

TFormDownload::TFormDownload(QWidget* owner) : TFormTransfer(owner, "FormDownload") {}

// op_ must be set before BuildPaths, which switches on it, and before Run, which receives this
// operation's connected and end message numbers. step_ restarts at 0 so that a record download
// begins with its folder steps.
int TFormDownload::Start(const QString& address, int port, Operation op, int captionId) {
  op_ = op;
  step_ = 0;
  BuildPaths();
  return Run(address, port, captionId, MsgConnected(op), 0, MsgEnd(op), -1);
}

int TFormDownload::DownloadRecord(const QString& address, int port, const QString& recipe, const QString& record,
                                  const QByteArray& stream) {
  first_ = record;
  second_.clear();
  folder_ = recipe;
  data_ = stream;
  return Start(address, port, Operation::RecordDownload, IDS_XFER_CAPTION_RECORD_DOWNLOAD);
}

int TFormDownload::DeleteRecord(const QString& address, int port, const QString& recipe, const QString& record) {
  first_ = record;
  second_.clear();
  folder_ = recipe;
  data_.clear();
  return Start(address, port, Operation::RecordDelete, IDS_XFER_CAPTION_RECORD_DELETE);
}

int TFormDownload::RenameRecord(const QString& address, int port, const QString& recipe, const QString& oldName,
                                const QString& newName) {
  first_ = oldName;
  second_ = newName;
  folder_ = recipe;
  data_.clear();
  return Start(address, port, Operation::RecordRename, IDS_XFER_CAPTION_RECORD_RENAME);
}

int TFormDownload::CopyRecord(const QString& address, int port, const QString& recipe, const QString& oldName,
                              const QString& newName) {
  first_ = oldName;
  second_ = newName;
  folder_ = recipe;
  data_.clear();
  return Start(address, port, Operation::RecordCopy, IDS_XFER_CAPTION_RECORD_COPY);
}

// The path is sent as given, with no folder put before it.
int TFormDownload::DownloadArchiveFile(const QString& address, int port, const QString& path,
                                       const QByteArray& stream) {
  first_ = path;
  second_.clear();
  folder_.clear();
  data_ = stream;
  return Start(address, port, Operation::FileDownload, IDS_XFER_CAPTION_FILE_DOWNLOAD);
}

int TFormDownload::DeleteArchive(const QString& address, int port, const QString& name) {
  first_ = name;
  second_.clear();
  archiveFolder_ = kUserData;
  data_.clear();
  return Start(address, port, Operation::ArchiveDelete, IDS_XFER_CAPTION_ARCHIVE_DELETE);
}

// The message archives are in the medium's root, so archiveFolder_ is cleared and the path is just
// the file name.
int TFormDownload::DeleteMessageArchive(const QString& address, int port, bool alarm) {
  first_ = alarm ? QStringLiteral("alarm.bin") : QStringLiteral("event.bin");
  second_.clear();
  archiveFolder_.clear();
  data_.clear();
  return Start(address, port, Operation::ArchiveDelete, IDS_XFER_CAPTION_ARCHIVE_DELETE);
}

// For example, trend 3 gives "trend_3.bin" in the root.
int TFormDownload::DeleteTrendArchive(const QString& address, int port, int trendId) {
  first_ = QStringLiteral("trend_%1.bin").arg(trendId);
  second_.clear();
  archiveFolder_.clear();
  data_.clear();
  return Start(address, port, Operation::ArchiveDelete, IDS_XFER_CAPTION_ARCHIVE_DELETE);
}

int TFormDownload::RenameArchive(const QString& address, int port, const QString& oldName, const QString& newName) {
  first_ = oldName;
  second_ = newName;
  archiveFolder_ = kUserData;
  data_.clear();
  return Start(address, port, Operation::ArchiveRename, IDS_XFER_CAPTION_ARCHIVE_RENAME);
}

int TFormDownload::CopyArchive(const QString& address, int port, const QString& oldName, const QString& newName) {
  first_ = oldName;
  second_ = newName;
  archiveFolder_ = kUserData;
  data_.clear();
  return Start(address, port, Operation::ArchiveCopy, IDS_XFER_CAPTION_ARCHIVE_COPY);
}

// Derives path1_ and path2_ from the stored names; the second path is filled only for rename and
// copy.
void TFormDownload::BuildPaths() {
  switch (op_) {
    case Operation::RecordDownload:
    case Operation::RecordDelete:
      path1_ = ToWire(RecordPath(folder_, first_));
      path2_.clear();
      break;
    case Operation::RecordRename:
    case Operation::RecordCopy:
      path1_ = ToWire(RecordPath(folder_, first_));
      path2_ = ToWire(RecordPath(folder_, second_));
      break;
    case Operation::FileDownload:
      path1_ = ToWire(first_);
      path2_.clear();
      break;
    case Operation::ArchiveDelete:
      path1_ = ToWire(archiveFolder_ + first_);
      path2_.clear();
      break;
    case Operation::ArchiveRename:
    case Operation::ArchiveCopy:
      path1_ = ToWire(archiveFolder_ + first_);
      path2_ = ToWire(archiveFolder_ + second_);
      break;
  }
}

// Every progress text names first_, which is the record, the file or the old name.
QString TFormDownload::ProgressText() const {
  switch (op_) {
    case Operation::RecordDownload:
    case Operation::FileDownload:
      return LoadTextFmt(IDS_XFER_DOWNLOADING, first_);
    case Operation::RecordDelete:
      return LoadTextFmt(IDS_XFER_RECORD_DELETING, first_);
    case Operation::RecordRename:
      return LoadTextFmt(IDS_XFER_RECORD_RENAMING, first_);
    case Operation::RecordCopy:
      return LoadTextFmt(IDS_XFER_RECORD_COPYING, first_);
    case Operation::ArchiveDelete:
      return LoadTextFmt(IDS_XFER_ARCHIVE_DELETING, first_);
    case Operation::ArchiveRename:
      return LoadTextFmt(IDS_XFER_ARCHIVE_RENAMING, first_);
    case Operation::ArchiveCopy:
      return LoadTextFmt(IDS_XFER_ARCHIVE_COPYING, first_);
  }
  return {};
}

// The request is laid out as the operation, the byte length of the first path and the byte length
// of the second path, each a little-endian 16-bit value, followed by both paths unterminated. For
// example, a rename of "ab" to "cd" sends 6 + 2 + 2 = 10 bytes. The call succeeds only when
// PLC_SynchData returns 0.
bool TFormDownload::SendFileOperation(int operation, const std::string& first, const std::string& second) {
  // The request must fit its 512-byte area; a longer path is never sent.
  if (6 + first.size() + second.size() > request_.size()) return false;
  PutLE16(request_.data(), static_cast<uint16_t>(operation));
  PutLE16(request_.data() + 2, static_cast<uint16_t>(first.size()));
  PutLE16(request_.data() + 4, static_cast<uint16_t>(second.size()));
  std::copy(first.begin(), first.end(), request_.begin() + 6);
  std::copy(second.begin(), second.end(), request_.begin() + 6 + static_cast<std::ptrdiff_t>(first.size()));
  const int len = static_cast<int>(6 + first.size() + second.size());
  return conn_.PLC_SynchData(kFileGroup, kSubFileOperation, request_.data(), len, true, false) == 0;
}

// A record download takes three steps: step 0 creates "Recipes", step 1 creates
// "Recipes\<recipe>", and step 2 falls through to the file write of path1_. Every other operation
// is a single request.
bool TFormDownload::SendStep() {
  switch (op_) {
    case Operation::RecordDownload:
      if (step_ == 0) return SendFileOperation(kOpCreateFolder, "Recipes", {});
      if (step_ == 1) return SendFileOperation(kOpCreateFolder, ToWire(QStringLiteral("Recipes\\") + folder_), {});
      [[fallthrough]];
    case Operation::FileDownload:
      return conn_.PLC_DownloadFile(path1_.c_str(), data_.constData(), static_cast<int>(data_.size()),
                                    kWriteAttribute, true, false) == 0;
    case Operation::RecordDelete:
    case Operation::ArchiveDelete:
      return SendFileOperation(kOpDeleteFile, path1_, {});
    case Operation::RecordRename:
    case Operation::ArchiveRename:
      return SendFileOperation(kOpRename, path1_, path2_);
    case Operation::RecordCopy:
    case Operation::ArchiveCopy:
      return SendFileOperation(kOpCopy, path1_, path2_);
  }
  return false;
}

// A request that cannot even be sent ends the run at once with error state -1. The "could not"
// text comes from ResultText, whose own state is discarded here so that -1 stays.
void TFormDownload::OnConnectedMsg() {
  SetStatus(ProgressText());
  if (!SendStep()) {
    errorState_ = -1;
    int unused = 0;
    FailToStart(ResultText(op_, kErrFileNotFound, true, first_, address_, &unused));
  }
}

// couldNot picks the failure text by the kind of operation. Result codes that do not fit the
// operation break out to that text with state -5. This covers a full medium except for a write or
// copy, an existing file for a delete, and a missing archive for a write. For example,
// kErrMediumFull during a rename gives the rename-failed text and state -5.
QString TFormDownload::ResultText(Operation op, int result, bool connected, const QString& name,
                                  const QString& address, int* state) {
  const bool write = op == Operation::RecordDownload || op == Operation::FileDownload;
  const bool del = op == Operation::RecordDelete || op == Operation::ArchiveDelete;
  const bool rename = op == Operation::RecordRename || op == Operation::ArchiveRename;
  const bool copy = op == Operation::RecordCopy || op == Operation::ArchiveCopy;
  const bool record = op == Operation::RecordDownload || op == Operation::RecordDelete ||
                      op == Operation::RecordRename || op == Operation::RecordCopy;
  const int couldNot = write    ? IDS_XFER_DOWNLOAD_FAILED
                       : del    ? IDS_XFER_DELETE_FAILED
                       : rename ? IDS_XFER_RENAME_FAILED
                                : IDS_XFER_COPY_FAILED;
  *state = -5;
  // A result of -1 means the connection failed; `connected` tells an unreachable device (-3) from
  // a lost link (-4).
  switch (result) {
    case 0:
      *state = 0;
      switch (op) {
        case Operation::RecordDownload:
        case Operation::FileDownload:
          return LoadText(IDS_XFER_DOWNLOADED);
        case Operation::RecordDelete:
          return LoadText(IDS_XFER_RECORD_DELETED);
        case Operation::ArchiveDelete:
          return LoadText(IDS_XFER_ARCHIVE_DELETED);
        case Operation::RecordRename:
          return LoadText(IDS_XFER_RECORD_RENAMED);
        case Operation::ArchiveRename:
          return LoadText(IDS_XFER_ARCHIVE_RENAMED);
        case Operation::RecordCopy:
          return LoadText(IDS_XFER_RECORD_COPIED);
        case Operation::ArchiveCopy:
          return LoadText(IDS_XFER_ARCHIVE_COPIED);
      }
      break;
    // The not-supported texts keep the default state -5.
    case kErrServiceNotSupported:
      return LoadText(write ? IDS_XFER_DOWNLOAD_NOT_SUPPORTED
                      : del ? IDS_XFER_DELETE_NOT_SUPPORTED
                      : rename ? IDS_XFER_RENAME_NOT_SUPPORTED
                               : IDS_XFER_COPY_NOT_SUPPORTED);
    case kErrNoResources:
      *state = -6;
      return LoadText(IDS_XFER_NO_RESOURCE);
    case kErrInvalidRequest:
      return LoadText(IDS_XFER_INVALID_REQUEST);
    case kErrInvalidParameter:
      return LoadText(IDS_XFER_INVALID_PARAMETER);
    case kErrNoMedium:
      *state = -7;
      return LoadText(IDS_XFER_NO_CARD);
    case kErrFileNotFound:
      *state = -11;
      return LoadText(couldNot);
    case kErrMediumFull:
      if (!write && !copy) break;
      *state = -8;
      return LoadText(IDS_XFER_CARD_FULL);
    case kErrAlreadyExists:
      if (del) break;
      *state = -9;
      if (op == Operation::FileDownload) return LoadTextFmt(IDS_XFER_FILE_EXISTS, name);
      return LoadTextFmt(record ? IDS_XFER_RECORD_EXISTS : IDS_XFER_ARCHIVE_EXISTS, name);
    case kErrArchiveNotFound:
      if (write) break;
      *state = -12;
      return LoadTextFmt(record ? IDS_XFER_RECORD_NOT_FOUND : IDS_XFER_ARCHIVE_NOT_FOUND, name);
    case -1:
      if (!connected) {
        *state = -3;
        return LoadTextFmt(IDS_XFER_NO_CONNECT, address);
      }
      *state = -4;
      return LoadText(IDS_XFER_DISCONNECTED);
    default:
      break;
  }
  *state = -5;
  return LoadText(couldNot);
}

// Results that arrive after the end are ignored.
void TFormDownload::OnEndMsg(int result) {
  if (phase_ == Phase::Ended) return;
  // The folder steps of a record download go on when the folder is there.
  if (op_ == Operation::RecordDownload && step_ < 2 && (result == 0 || result == kErrAlreadyExists)) {
    ++step_;
    phase_ = Phase::Connected;
    OnConnectedMsg();
    return;
  }
  int state = 0;
  // The link counts as up once the phase has left Connecting, which separates "could not connect"
  // from "disconnected" for a result of -1.
  const QString text = ResultText(op_, result, phase_ != Phase::Connecting, first_, address_, &state);
  phase_ = Phase::Ended;
  errorState_ = state;
  ShowEnd(result == 0, text);
  // The handler receives the names and stream by reference, so whatever it leaves in them is used
  // by the next run.
  if (result == 0 && OnFileDone) {
    bool repeat = false;
    OnFileDone(first_, second_, folder_, repeat, data_);
    // A repeat runs only while the dialog is visible. The paths are rebuilt from the names the
    // handler changed, the run restarts at step 0, and error state -8 is held while it runs.
    if (repeat && isVisible()) {
      step_ = 0;
      BuildPaths();
      phase_ = Phase::Connected;
      errorState_ = -8;
      ShowBusy(ProgressText(), true);
      OnConnectedMsg();
      return;
    }
  }
  // Success, together with AutoClose, decides whether the dialog closes by itself.
  FinishRun(result == 0, AutoClose);
}

}  // namespace kv
