#pragma once
// The dialog that changes files on the device's data medium: writes recipe
// records and files, deletes, renames and copies records and archive files.
// One instance lives for the whole program; each operation shows it modally.
#include <QByteArray>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "archives/ui/FormTransfer.h"

namespace kv {

class TFormDownload : public TFormTransfer {
  Q_OBJECT
 public:
  // Called after a successful operation with the names it used. Setting
  // `repeat` runs the operation again with the names and stream as the
  // handler left them (several files in one run).
  using FileDoneEvent =
      std::function<void(QString& firstName, QString& secondName, QString& folder, bool& repeat, QByteArray& stream)>;

  enum class Operation {
    RecordDownload = 0,
    RecordDelete,
    RecordRename,
    RecordCopy,
    FileDownload,
    ArchiveDelete,
    ArchiveRename,
    ArchiveCopy,
  };
  // The connected message of operation k is 0xD10D + 16 k, its end message one less.
  static constexpr int MsgConnected(Operation op) { return 0xD10D + 0x10 * static_cast<int>(op); }
  static constexpr int MsgEnd(Operation op) { return MsgConnected(op) - 1; }

  explicit TFormDownload(QWidget* owner = nullptr);

  // Each returns the modal result (1 success, 2 otherwise); ErrorState() says why.
  int DownloadRecord(const QString& address, int port, const QString& recipe, const QString& record,
                     const QByteArray& stream);
  int DeleteRecord(const QString& address, int port, const QString& recipe, const QString& record);
  int RenameRecord(const QString& address, int port, const QString& recipe, const QString& oldName,
                   const QString& newName);
  int CopyRecord(const QString& address, int port, const QString& recipe, const QString& oldName,
                 const QString& newName);
  int DownloadArchiveFile(const QString& address, int port, const QString& path, const QByteArray& stream);
  int DeleteArchive(const QString& address, int port, const QString& name);
  int DeleteMessageArchive(const QString& address, int port, bool alarm);
  int DeleteTrendArchive(const QString& address, int port, int trendId);
  int RenameArchive(const QString& address, int port, const QString& oldName, const QString& newName);
  int CopyArchive(const QString& address, int port, const QString& oldName, const QString& newName);

  // 0 success, -1 could not start, -2 invalid address, -3 could not connect,
  // -4 connection lost, -5 refused, -6 no resources, -7 no memory card,
  // -8 memory card full, -9 already exists, -11 the device could not do it,
  // -12 not found (-8 also while running).
  int ErrorState() const { return errorState_; }
  // The step of a multi-step operation (the record download's three).
  int Step() const { return step_; }

  // Close by itself after success.
  bool AutoClose = false;
  FileDoneEvent OnFileDone;

  // The text and error state an operation ends with for a result (`connected`:
  // the link had come up; `name`: the first name, shown in some texts).
  static QString ResultText(Operation op, int result, bool connected, const QString& name, const QString& address,
                            int* state);

 protected:
  void OnConnectedMsg() override;
  void OnEndMsg(int result) override;
  void SetErrorState(int state) override { errorState_ = state; }

 private:
  int Start(const QString& address, int port, Operation op, int captionId);
  // The device paths of the current names.
  void BuildPaths();
  bool SendFileOperation(int operation, const std::string& first, const std::string& second);
  bool SendStep();
  QString ProgressText() const;

  Operation op_ = Operation::RecordDownload;
  QString first_, second_, folder_;
  // Put before the archive names: "UserData\\" for data archives, nothing
  // for the message and trend archives in the medium's root.
  QString archiveFolder_;
  std::string path1_, path2_;
  std::array<uint8_t, 512> request_{};
  QByteArray data_;
  int step_ = 0;
  int errorState_ = 0;
};

}  // namespace kv
