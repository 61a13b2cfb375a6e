#pragma once
// The archive items' device reads and deletes in the Qt program: the
// program's read-in and download dialogs, shown modally for each.
#include <functional>

#include "archives/ArchHost.h"
#include "archives/ui/FormUpload.h"

namespace kv {

class TFormDownload;

class TKVArchQtDevice final : public TKVArchDevice {
 public:
  TKVArchQtDevice(std::function<TFormUpload*()> upload, std::function<TFormDownload*()> download)
      : upload_(std::move(upload)), download_(std::move(download)) {}
  TKVDeviceRead ReadInMessages(bool alarms, const std::string& address, int port, bool closeWhenMissing) override;
  bool DeleteMessageArchive(const std::string& address, int port, bool alarms) override;
  int ReadInTrends(const std::string& address, int port, int firstTrendId, const TrendReceived& received) override;
  bool DeleteTrendArchive(const std::string& address, int port, int trendId) override;
  int ReadInRecordLists(const std::string& address, int port, const std::string& firstRecipe,
                        const RecordListHandler& onList) override;
  TKVDeviceRead ReadInRecord(const std::string& address, int port, const std::string& recipe,
                             const std::string& record) override;
  TKVDeviceRead ReadInFileInfo(const std::string& address, int port, const std::string& path) override;
  bool DownloadRecords(const std::string& address, int port, const std::string& recipe,
                       const std::vector<RecordFile>& records, bool autoClose, const DoneHandler& onDone) override;
  bool DeleteRecords(const std::string& address, int port, const std::string& recipe,
                     const std::vector<std::string>& records, const DoneHandler& onDone) override;
  bool RenameRecord(const std::string& address, int port, const std::string& recipe, const std::string& from,
                    const std::string& to) override;
  bool CopyRecord(const std::string& address, int port, const std::string& recipe, const std::string& from,
                  const std::string& to) override;
  TKVDeviceRead ReadInDataList(const std::string& address, int port) override;
  TKVDeviceRead ReadInDataFile(const std::string& address, int port, const std::string& path) override;
  int RenameArchive(const std::string& address, int port, const std::string& path, const std::string& newPath,
                    bool autoClose) override;
  int CopyArchive(const std::string& address, int port, const std::string& path, const std::string& newPath,
                  bool autoClose) override;
  int DeleteArchives(const std::string& address, int port, const std::vector<std::string>& paths, bool autoClose,
                     const std::function<void(size_t)>& done) override;

 private:
  TFormUpload* Upload() const { return upload_ ? upload_() : nullptr; }
  // One read-in through the read-in dialog (`handler` for its run only): the
  // received bytes and the dialog's outcome; -1 without a dialog.
  TKVDeviceRead ReadOne(const std::function<int(TFormUpload&)>& run,
                        TFormUpload::FileReceivedEvent handler = {}) const;
  // One change on the device through the download dialog: `run`'s result, -1
  // without a dialog. The dialog closes by itself on success when `autoClose`.
  int ChangeOne(bool autoClose, const std::function<int(TFormDownload&)>& run) const;
  TFormDownload* Download() const { return download_ ? download_() : nullptr; }
  std::function<TFormUpload*()> upload_;
  std::function<TFormDownload*()> download_;
};

}  // namespace kv
