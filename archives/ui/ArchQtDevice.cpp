#include "archives/ui/ArchQtDevice.h"

#include "archives/ui/FormDownload.h"
#include "archives/ui/FormUpload.h"
#include "platform/Text.h"

namespace kv {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// The archive items hand over device paths in 8-bit text.
QString FromAnsi(const std::string& ansi) { return QString::fromStdU16String(Cp1252ToUtf16(ansi)); }

// The dialogs prepend the data folder themselves; anything but a file directly in it is refused.
bool DataName(const std::string& path, QString* name) {
  static const std::string prefix = "UserData\\";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = path.substr(prefix.size());
  // One file name, never a way into another folder.
  if (rest.find_first_of("\\/:") != std::string::npos || rest == "." || rest == "..") return false;
  *name = FromAnsi(rest);
  return true;
}

// The dialogs live for the whole program: a handler installed for one run
// must not outlive it.
template <class Handler>
struct HandlerScope {
  Handler& slot;
  ~HandlerScope() { slot = nullptr; }
};

std::vector<uint8_t> Bytes(const QByteArray& a) { return std::vector<uint8_t>(a.cbegin(), a.cend()); }

}  // namespace

TKVDeviceRead TKVArchQtDevice::ReadInMessages(bool alarms, const std::string& address, int port,
                                              bool closeWhenMissing) {
  TKVDeviceRead read;
  TFormUpload* form = upload_ ? upload_() : nullptr;
  if (form == nullptr) {
    read.errorState = -1;
    return read;
  }
  // A handler makes the dialog close by itself on "Archive file not found".
  if (closeWhenMissing)
    form->OnFileReceived = [](const QString&, QByteArray&, bool&) {};
  else
    form->OnFileReceived = nullptr;
  const QString a = QString::fromStdString(address);
  const int result = alarms ? form->ReadInAlarms(a, port) : form->ReadInEvents(a, port);
  form->OnFileReceived = nullptr;
  read.errorState = form->ErrorState();
  read.received = result == kTransferOk;
  if (read.received) read.bytes.assign(form->Stream().cbegin(), form->Stream().cend());
  return read;
}

bool TKVArchQtDevice::DeleteMessageArchive(const std::string& address, int port, bool alarms) {
  TFormDownload* form = download_ ? download_() : nullptr;
  if (form == nullptr) return false;
  form->AutoClose = false;
  form->OnFileDone = nullptr;
  return form->DeleteMessageArchive(QString::fromStdString(address), port, alarms) == kTransferOk;
}

int TKVArchQtDevice::ReadInTrends(const std::string& address, int port, int firstTrendId,
                                  const TrendReceived& received) {
  TFormUpload* form = Upload();
  if (form == nullptr) return -1;
  HandlerScope<TFormUpload::FileReceivedEvent> scope{form->OnFileReceived};
  // A missing trend file arrives as an empty stream; the list decides what follows.
  form->OnFileReceived = [&](const QString& fileName, QByteArray& stream, bool& repeat) {
    const int next = received ? received(fileName.toStdString(), Bytes(stream)) : -1;
    if (next >= 0) {
      form->SetTrendFile(next);
      repeat = true;
    }
  };
  form->ReadInTrend(Q(address), port, firstTrendId);
  return form->ErrorState();
}

bool TKVArchQtDevice::DeleteTrendArchive(const std::string& address, int port, int trendId) {
  TFormDownload* form = Download();
  if (form == nullptr) return false;
  form->AutoClose = false;
  form->OnFileDone = nullptr;
  return form->DeleteTrendArchive(Q(address), port, trendId) == kTransferOk;
}

int TKVArchQtDevice::ReadInRecordLists(const std::string& address, int port, const std::string& firstRecipe,
                                       const RecordListHandler& onList) {
  TFormUpload* form = Upload();
  if (form == nullptr) return -1;
  HandlerScope<TFormUpload::FileReceivedEvent> scope{form->OnFileReceived};
  std::string recipe = firstRecipe;
  form->OnFileReceived = [&](const QString&, QByteArray& stream, bool& repeat) {
    const std::string next = onList ? onList(recipe, Bytes(stream)) : std::string();
    if (!next.empty()) {
      recipe = next;
      form->SetRecordListFolder(Q(next));
      repeat = true;
    }
  };
  form->ReadInRecordList(Q(address), port, Q(firstRecipe));
  return form->ErrorState();
}

TKVDeviceRead TKVArchQtDevice::ReadInRecord(const std::string& address, int port, const std::string& recipe,
                                            const std::string& record) {
  TKVDeviceRead read;
  TFormUpload* form = Upload();
  if (form == nullptr) return TKVDeviceRead{-1, false, {}};
  form->OnFileReceived = nullptr;
  read.received = form->ReadInRecord(Q(address), port, Q(recipe), Q(record)) == kTransferOk;
  read.errorState = form->ErrorState();
  if (read.received) read.bytes = Bytes(form->Stream());
  return read;
}

TKVDeviceRead TKVArchQtDevice::ReadInFileInfo(const std::string& address, int port, const std::string& path) {
  TKVDeviceRead read;
  TFormUpload* form = Upload();
  if (form == nullptr) return TKVDeviceRead{-1, false, {}};
  form->OnFileReceived = nullptr;
  read.received = form->ReadInFileInfo(Q(address), port, FromAnsi(path)) == kTransferOk;
  read.errorState = form->ErrorState();
  if (read.received) read.bytes = Bytes(form->Stream());
  return read;
}

bool TKVArchQtDevice::DownloadRecords(const std::string& address, int port, const std::string& recipe,
                                      const std::vector<RecordFile>& records, bool autoClose,
                                      const DoneHandler& onDone) {
  TFormDownload* form = Download();
  if (form == nullptr || records.empty()) return false;
  HandlerScope<TFormDownload::FileDoneEvent> scope{form->OnFileDone};
  size_t index = 0;
  form->AutoClose = autoClose;
  form->OnFileDone = [&](QString& first, QString&, QString&, bool& repeat, QByteArray& stream) {
    if (onDone) onDone(index);
    if (++index < records.size()) {
      first = Q(records[index].name);
      const auto& bytes = records[index].bytes;
      stream = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
      repeat = true;
    }
  };
  const auto& bytes = records.front().bytes;
  const int result = form->DownloadRecord(Q(address), port, Q(recipe), Q(records.front().name),
                                          QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
  form->AutoClose = false;
  return result == kTransferOk && index == records.size();
}

bool TKVArchQtDevice::DeleteRecords(const std::string& address, int port, const std::string& recipe,
                                    const std::vector<std::string>& records, const DoneHandler& onDone) {
  TFormDownload* form = Download();
  if (form == nullptr || records.empty()) return false;
  HandlerScope<TFormDownload::FileDoneEvent> scope{form->OnFileDone};
  size_t index = 0;
  form->AutoClose = false;
  form->OnFileDone = [&](QString& first, QString&, QString&, bool& repeat, QByteArray&) {
    if (onDone) onDone(index);
    if (++index < records.size()) {
      first = Q(records[index]);
      repeat = true;
    }
  };
  const int result = form->DeleteRecord(Q(address), port, Q(recipe), Q(records.front()));
  return result == kTransferOk && index == records.size();
}

bool TKVArchQtDevice::RenameRecord(const std::string& address, int port, const std::string& recipe,
                                   const std::string& from, const std::string& to) {
  TFormDownload* form = Download();
  if (form == nullptr) return false;
  form->AutoClose = false;
  form->OnFileDone = nullptr;
  return form->RenameRecord(Q(address), port, Q(recipe), Q(from), Q(to)) == kTransferOk;
}

bool TKVArchQtDevice::CopyRecord(const std::string& address, int port, const std::string& recipe,
                                 const std::string& from, const std::string& to) {
  TFormDownload* form = Download();
  if (form == nullptr) return false;
  form->AutoClose = false;
  form->OnFileDone = nullptr;
  return form->CopyRecord(Q(address), port, Q(recipe), Q(from), Q(to)) == kTransferOk;
}

TKVDeviceRead TKVArchQtDevice::ReadInDataList(const std::string& address, int port) {
  TKVDeviceRead read;
  TFormUpload* form = Upload();
  if (form == nullptr) return TKVDeviceRead{-1, false, {}};
  HandlerScope<TFormUpload::FileReceivedEvent> scope{form->OnFileReceived};
  // A handler that does nothing: a device without a data folder answers
  // "Archive file not found", and the dialog then closes by itself.
  form->OnFileReceived = [](const QString&, QByteArray&, bool&) {};
  read.received = form->ReadInDataList(Q(address), port) == kTransferOk;
  read.errorState = form->ErrorState();
  if (read.received) read.bytes = Bytes(form->Stream());
  return read;
}

TKVDeviceRead TKVArchQtDevice::ReadInDataFile(const std::string& address, int port, const std::string& path) {
  TKVDeviceRead read;
  TFormUpload* form = Upload();
  QString name;
  if (form == nullptr || !DataName(path, &name)) return TKVDeviceRead{-1, false, {}};
  form->OnFileReceived = nullptr;
  read.received = form->ReadInDataFile(Q(address), port, name) == kTransferOk;
  read.errorState = form->ErrorState();
  if (read.received) read.bytes = Bytes(form->Stream());
  return read;
}

int TKVArchQtDevice::RenameArchive(const std::string& address, int port, const std::string& path,
                                   const std::string& newPath, bool autoClose) {
  TFormDownload* form = Download();
  QString from, to;
  if (form == nullptr || !DataName(path, &from) || !DataName(newPath, &to)) return -1;
  form->AutoClose = autoClose;
  form->OnFileDone = nullptr;
  form->RenameArchive(Q(address), port, from, to);
  form->AutoClose = false;
  return form->ErrorState();
}

int TKVArchQtDevice::CopyArchive(const std::string& address, int port, const std::string& path,
                                 const std::string& newPath, bool autoClose) {
  TFormDownload* form = Download();
  QString from, to;
  if (form == nullptr || !DataName(path, &from) || !DataName(newPath, &to)) return -1;
  form->AutoClose = autoClose;
  form->OnFileDone = nullptr;
  form->CopyArchive(Q(address), port, from, to);
  form->AutoClose = false;
  return form->ErrorState();
}

int TKVArchQtDevice::DeleteArchives(const std::string& address, int port, const std::vector<std::string>& paths,
                                    bool autoClose, const std::function<void(size_t)>& done) {
  TFormDownload* form = Download();
  if (form == nullptr || paths.empty()) return -1;
  std::vector<QString> names(paths.size());
  for (size_t i = 0; i < paths.size(); ++i)
    if (!DataName(paths[i], &names[i])) return -1;
  HandlerScope<TFormDownload::FileDoneEvent> scope{form->OnFileDone};
  size_t index = 0;
  form->AutoClose = autoClose;
  form->OnFileDone = [&](QString& first, QString&, QString&, bool& repeat, QByteArray&) {
    if (done) done(index);
    if (++index < names.size()) {
      first = names[index];
      repeat = true;
    }
  };
  form->DeleteArchive(Q(address), port, names.front());
  form->AutoClose = false;
  return form->ErrorState();
}

}  // namespace kv
