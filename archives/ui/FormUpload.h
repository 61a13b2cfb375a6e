#pragma once
// The dialog that reads files from the device's data medium (alarm, event and
// trend archives, recipe records and their lists, data archives, file
// information) and uploads the visualization binary. One instance lives for
// the whole program; each operation shows it modally for one run.
#include <QByteArray>
#include <QString>
#include <functional>
#include <string>

#include "archives/ui/FormTransfer.h"

namespace kv {

class TFormUpload : public TFormTransfer {
  Q_OBJECT
 public:
  // Called after a successful read and after "Archive file not found". Setting
  // `repeat` sends the next request at once (the handler changed the path with
  // SetTrendFile or SetRecordListFolder); the stream is cleared first.
  using FileReceivedEvent = std::function<void(const QString& fileName, QByteArray& stream, bool& repeat)>;

  // Messages of the archive reads and of the binary upload.
  static constexpr int kMsgReadConnected = 0x9103, kMsgReadProgress = 0x9104, kMsgReadEnd = 0x9102;
  static constexpr int kMsgVisuConnected = 0x9108, kMsgVisuProgress = 0x9109, kMsgVisuEnd = 0x910A;
  static constexpr uint16_t kVisuBlockType = 0x3046;  // "0F"
  // Newer devices keep the binary in the first block, older ones in the second.
  static constexpr uint16_t kVisuBlocks[2] = {20550, 18000};

  explicit TFormUpload(QWidget* owner = nullptr);

  // Each returns the modal result (1 success, 2 otherwise); ErrorState() says why.
  int ReadInAlarms(const QString& address, int port);
  int ReadInEvents(const QString& address, int port);
  int ReadInTrend(const QString& address, int port, int trendId);
  void SetTrendFile(int trendId);
  int ReadInRecordList(const QString& address, int port, const QString& recipe);
  void SetRecordListFolder(const QString& recipe);
  int ReadInRecord(const QString& address, int port, const QString& recipe, const QString& record);
  int ReadInFileInfo(const QString& address, int port, const QString& path);
  int ReadInDataList(const QString& address, int port);
  int ReadInDataFile(const QString& address, int port, const QString& name);
  int UploadVisuBinary(const QString& address, int port);

  // -8 running, 0 success (also "file not found"), -1 could not start,
  // -2 invalid address, -3 could not connect, -4 connection lost, -5 refused
  // or failed, -6 no resources in the device, -7 no memory card.
  int ErrorState() const { return errorState_; }
  // The bytes of the last read.
  QByteArray& Stream() { return stream_; }
  // The device path of the last read.
  QString FilePath() const { return path_; }
  // A read that would hold more bytes than this ends as failed (a device
  // that never stops sending must not take all memory).
  void SetReceiveLimit(qsizetype bytes) { receiveLimit_ = bytes; }
  static constexpr qsizetype kDefaultReceiveLimit = qsizetype(256) << 20;
  // The block the binary upload tries now.
  uint16_t VisuBlock() const { return kVisuBlocks[candidate_]; }

  FileReceivedEvent OnFileReceived;

  // The text and error state an archive read or the binary upload ends with,
  // for a result that ends the run (`connected`: the link had come up).
  static QString ReadResultText(int result, bool connected, const QString& address, int* state);
  static QString VisuResultText(int result, bool connected, const QString& address, int* state);

 protected:
  void OnConnectedMsg() override;
  void OnProgressMsg(const QByteArray& piece) override;
  void OnEndMsg(int result) override;
  void SetErrorState(int state) override { errorState_ = state; }

 private:
  int Read(const QString& address, int port, const QString& path, int subfunction, int captionId);
  void SendReadRequest();
  void OnReadEnd(int result);
  void OnVisuEnd(int result);
  bool StartBlockUpload();
  void AskPinAndUpload();
  void EndVisu(bool ok, const QString& text, int state);

  bool visu_ = false;
  QString path_;
  std::string wirePath_;
  int subfunction_ = 1;
  int errorState_ = 0;
  int candidate_ = 0;
  bool askingPin_ = false;
  QByteArray stream_;
  qsizetype receiveLimit_ = kDefaultReceiveLimit;
};

}  // namespace kv
