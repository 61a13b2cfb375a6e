/*
 * Carries out the archive items' device reads and changes by driving two dialogs obtained through
 * the constructor's factory functions: the read-in dialog for reading from the device and the
 * download dialog for changing files on it. Each operation fetches its dialog, gives -1 or false
 * when there is none, installs a callback for this run only, makes one dialog call and reports the
 * call's result or the dialog's error state. Operations over several files start the dialog with
 * the first one and let its callback fill in the next and set repeat, counting finished files as
 * it goes. HandlerScope and the AutoClose resets keep one run's settings out of the next, because
 * the dialogs live for the whole program.
 */
#include "archives/ui/ArchQtDevice.h"

#include "archives/ui/FormDownload.h"
#include "archives/ui/FormUpload.h"
#include "platform/Text.h"

namespace kv {

namespace {

// The text is taken as UTF-8, unlike FromAnsi's 8-bit device paths.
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
  // Refers to the dialog's callback member, so the dialog must outlive the scope.
  Handler& slot;
  // Runs on every way out of the function, exceptions included.
  ~HandlerScope() { slot = nullptr; }
};

std::vector<uint8_t> Bytes(const QByteArray& a) { return std::vector<uint8_t>(a.cbegin(), a.cend()); }

// A handler that does nothing: with one installed the read-in dialog closes
// by itself on "Archive file not found" as after a success.
void CloseWhenMissing(const QString&, QByteArray&, bool&) {}

}  // namespace

TKVDeviceRead TKVArchQtDevice::ReadOne(const std::function<int(TFormUpload&)>& run,
                                       TFormUpload::FileReceivedEvent handler) const {
  TFormUpload* form = Upload();
  if (form == nullptr) return TKVDeviceRead{-1, false, {}};
  HandlerScope<TFormUpload::FileReceivedEvent> scope{form->OnFileReceived};
  form->OnFileReceived = std::move(handler);
  TKVDeviceRead read;
  // Bytes are copied only for a run that returned kTransferOk; the error state is taken either
  // way.
  read.received = run(*form) == kTransferOk;
  read.errorState = form->ErrorState();
  if (read.received) read.bytes = Bytes(form->Stream());
  return read;
}

int TKVArchQtDevice::ChangeOne(bool autoClose, const std::function<int(TFormDownload&)>& run) const {
  TFormDownload* form = Download();
  if (form == nullptr) return -1;
  form->AutoClose = autoClose;
  form->OnFileDone = nullptr;
  const int result = run(*form);
  // Reset after the run so a later one does not close by itself unless it asks to.
  form->AutoClose = false;
  return result;
}

TKVDeviceRead TKVArchQtDevice::ReadInMessages(bool alarms, const std::string& address, int port,
                                              bool closeWhenMissing) {
  // Without closeWhenMissing the handler is empty, as in ReadOne's default.
  return ReadOne([&](TFormUpload& f) { return alarms ? f.ReadInAlarms(Q(address), port) : f.ReadInEvents(Q(address), port); },
                 closeWhenMissing ? CloseWhenMissing : TFormUpload::FileReceivedEvent());
}

bool TKVArchQtDevice::DeleteMessageArchive(const std::string& address, int port, bool alarms) {
  return ChangeOne(false, [&](TFormDownload& f) { return f.DeleteMessageArchive(Q(address), port, alarms); }) ==
         kTransferOk;
}

int TKVArchQtDevice::ReadInTrends(const std::string& address, int port, int firstTrendId,
                                  const TrendReceived& received) {
  TFormUpload* form = Upload();
  if (form == nullptr) return -1;
  HandlerScope<TFormUpload::FileReceivedEvent> scope{form->OnFileReceived};
  // A missing trend file arrives as an empty stream; the list decides what follows.
  form->OnFileReceived = [&](const QString& fileName, QByteArray& stream, bool& repeat) {
    // received returns the next trend id to fetch, or a negative number to stop: 4 selects trend
    // file 4 and sets repeat, -1 ends the run; without received the first file ends it.
    const int next = received ? received(fileName.toStdString(), Bytes(stream)) : -1;
    if (next >= 0) {
      form->SetTrendFile(next);
      repeat = true;
    }
  };
  form->ReadInTrend(Q(address), port, firstTrendId);
  // The outcome is the dialog's error state; ReadInTrend's own return value is not used.
  return form->ErrorState();
}

bool TKVArchQtDevice::DeleteTrendArchive(const std::string& address, int port, int trendId) {
  return ChangeOne(false, [&](TFormDownload& f) { return f.DeleteTrendArchive(Q(address), port, trendId); }) ==
         kTransferOk;
}

int TKVArchQtDevice::ReadInRecordLists(const std::string& address, int port, const std::string& firstRecipe,
                                       const RecordListHandler& onList) {
  TFormUpload* form = Upload();
  if (form == nullptr) return -1;
  HandlerScope<TFormUpload::FileReceivedEvent> scope{form->OnFileReceived};
  // The recipe the incoming list belongs to, advanced with each step because the callback ignores
  // the file name it gets.
  std::string recipe = firstRecipe;
  form->OnFileReceived = [&](const QString&, QByteArray& stream, bool& repeat) {
    // onList returns the next recipe to list, or an empty name to stop.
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
  return ReadOne([&](TFormUpload& f) { return f.ReadInRecord(Q(address), port, Q(recipe), Q(record)); });
}

TKVDeviceRead TKVArchQtDevice::ReadInFileInfo(const std::string& address, int port, const std::string& path) {
  return ReadOne([&](TFormUpload& f) { return f.ReadInFileInfo(Q(address), port, FromAnsi(path)); });
}

bool TKVArchQtDevice::DownloadRecords(const std::string& address, int port, const std::string& recipe,
                                      const std::vector<RecordFile>& records, bool autoClose,
                                      const DoneHandler& onDone) {
  TFormDownload* form = Download();
  // An empty list fails before the dialog is touched, since the first record is sent directly.
  if (form == nullptr || records.empty()) return false;
  HandlerScope<TFormDownload::FileDoneEvent> scope{form->OnFileDone};
  size_t index = 0;
  form->AutoClose = autoClose;
  // Called as each record finishes: onDone gets that record's position, then the next record's
  // name and bytes replace the finished ones and repeat is set.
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
  // Success needs every record finished: with 3 records the callback must have run 3 times,
  // leaving index at 3; a run stopped after 2 returns false.
  return result == kTransferOk && index == records.size();
}

bool TKVArchQtDevice::DeleteRecords(const std::string& address, int port, const std::string& recipe,
                                    const std::vector<std::string>& records, const DoneHandler& onDone) {
  TFormDownload* form = Download();
  if (form == nullptr || records.empty()) return false;
  HandlerScope<TFormDownload::FileDoneEvent> scope{form->OnFileDone};
  size_t index = 0;
  // Deletions never close the dialog by themselves.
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
  return ChangeOne(false, [&](TFormDownload& f) { return f.RenameRecord(Q(address), port, Q(recipe), Q(from), Q(to)); }) ==
         kTransferOk;
}

bool TKVArchQtDevice::CopyRecord(const std::string& address, int port, const std::string& recipe,
                                 const std::string& from, const std::string& to) {
  return ChangeOne(false, [&](TFormDownload& f) { return f.CopyRecord(Q(address), port, Q(recipe), Q(from), Q(to)); }) ==
         kTransferOk;
}

TKVDeviceRead TKVArchQtDevice::ReadInDataList(const std::string& address, int port) {
  // A device without a data folder answers "Archive file not found": an empty list.
  return ReadOne([&](TFormUpload& f) { return f.ReadInDataList(Q(address), port); }, CloseWhenMissing);
}

TKVDeviceRead TKVArchQtDevice::ReadInDataFile(const std::string& address, int port, const std::string& path) {
  QString name;
  // A refused path fails before any dialog is fetched.
  if (!DataName(path, &name)) return TKVDeviceRead{-1, false, {}};
  return ReadOne([&](TFormUpload& f) { return f.ReadInDataFile(Q(address), port, name); });
}

int TKVArchQtDevice::RenameArchive(const std::string& address, int port, const std::string& path,
                                 const std::string& newPath, bool autoClose) {
  QString from, to;
  // Both names must be single files directly in the data folder, or nothing is sent.
  if (!DataName(path, &from) || !DataName(newPath, &to)) return -1;
  return ChangeOne(autoClose, [&](TFormDownload& f) {
    // The call's own return value is dropped; the result is the dialog's error state afterwards.
    f.RenameArchive(Q(address), port, from, to);
    return f.ErrorState();
  });
}

int TKVArchQtDevice::CopyArchive(const std::string& address, int port, const std::string& path,
                                 const std::string& newPath, bool autoClose) {
  QString from, to;
  if (!DataName(path, &from) || !DataName(newPath, &to)) return -1;
  return ChangeOne(autoClose, [&](TFormDownload& f) {
    f.CopyArchive(Q(address), port, from, to);
    return f.ErrorState();
  });
}

int TKVArchQtDevice::DeleteArchives(const std::string& address, int port, const std::vector<std::string>& paths,
                                    bool autoClose, const std::function<void(size_t)>& done) {
  TFormDownload* form = Download();
  if (form == nullptr || paths.empty()) return -1;
  // Every path is checked before anything runs, so one refused name stops the whole batch with -1
  // before any dialog call.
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
  // The result is the error state only; unlike DeleteRecords, index is not compared with the
  // count.
  return form->ErrorState();
}

}  // namespace kv
