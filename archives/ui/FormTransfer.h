#pragma once
// What the two transfer dialogs share: their look (status text, busy
// animation, result picture, one close button), their own connection to the
// device and the hand-over of its events to the user-interface thread.
#include <QByteArray>
#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "components/PFText.h"
#include "s7/S7Connection.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace kv {

// What the transfer dialogs need from the program around them: modal
// execution (with the program's test hook) and the PIN question. The program
// installs its own at start-up; without it a plain exec serves and no PIN is given.
struct TransferUiHost {
  std::function<int(QDialog* dialog)> execModal;
  // True and `pin` set when the user entered one.
  std::function<bool(QWidget* owner, std::string& pin)> askPin;
};
void SetTransferUiHost(TransferUiHost host);
const TransferUiHost& GetTransferUiHost();

// Modal results of a run: 1 success, 2 anything else.
enum TransferModalResult : int { kTransferOk = 1, kTransferCancel = 2 };

// The transfer dialogs keep the programming device's connection resource.
inline constexpr const char* kTransferRemoteTsap = "0102";
inline constexpr const char* kTransferLocalTsap = "0100";

class TFormTransfer : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  ~TFormTransfer() override;
  void LoadTexts() override;

  // The result of the last run (1 success, 2 otherwise).
  int ModalResult() const { return modalResult_; }

  QLabel* imState;
  QLabel* lbStatus;
  QProgressBar* aniBusy;
  QPushButton* btClose;

 protected:
  // Where a run is: 0 connecting, 1 connected and request sent, 2 data
  // arriving, 3 end received.
  enum class Phase { Connecting = 0, Connected = 1, Receiving = 2, Ended = 3 };

  TFormTransfer(QWidget* owner, const char* objectName);

  // Points the connection at the device and shows the dialog modally; the
  // messages of this run use the three numbers given (progress 0: none).
  int Run(const QString& address, int port, int captionId, int msgConnected, int msgProgress, int msgEnd,
          int disconnectResult);

  // The steps of a run, on the user-interface thread.
  virtual void OnConnectedMsg() = 0;
  virtual void OnProgressMsg(const QByteArray& piece) { (void)piece; }
  virtual void OnEndMsg(int result) = 0;
  // Connect could not start: the error state to keep.
  virtual void SetErrorState(int state) = 0;

  // Busy look (cancel button, animation running) with a text.
  void ShowBusy(const QString& text, bool closeEnabled);
  // End look: animation hidden, close button, picture for success or failure.
  void ShowEnd(bool ok, const QString& text);
  // The request of a step could not start: failure look and disconnect.
  void FailToStart(const QString& text);
  // Disconnects, gives the close button and the normal cursor back, and on
  // success closes with modal result 1.
  void FinishRun(bool success, bool closeOnSuccess);
  void Disconnect();
  void SetStatus(const QString& text);

  TS7Connection conn_;
  QString address_;
  Phase phase_ = Phase::Connecting;
  int modalResult_ = kTransferCancel;
  int captionId_ = 0;

  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void reject() override;

 private:
  void OnStart(uint64_t run);
  void OnCloseClick();
  void Post(int type, int param, QByteArray piece = {});
  void SetWaitCursor(bool on);

  std::atomic<uint64_t> liveRun_{0};
  uint64_t run_ = 0;
  int msgConnected_ = 0, msgProgress_ = 0, msgEnd_ = 0;
  int disconnectResult_ = -1;
  bool waitCursor_ = false;
};

// The result an end of a job carries, as the dialogs' end message passes it:
// the device's 16-bit word, or the connection's own small negative code.
int TransferEndResult(int aid, const void* data);

}  // namespace kv
