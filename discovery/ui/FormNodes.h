#pragma once
// "Accessible devices": the devices that answer a search on one network
// interface. The user picks one (its address goes into the calling address
// box), flashes its LED over S7, or gives it new IP settings.
//
// Searches, IP assignments and the LED test run on a worker thread; the
// dialog stays responsive and shows its busy state meanwhile. Closing it
// cancels a search and waits for the job to end.
#include <QDialog>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "components/PFText.h"
#include "discovery/DcpFrames.h"
#include "platform/RawEthernet.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv {

class TS7Connection;

// A message the dialog shows: string id and message box flags.
struct DcpUiMessage {
  int id = 0;
  int flags = 0;
  bool operator==(const DcpUiMessage&) const = default;
};

class TFormNodes : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormNodes(QWidget* owner);
  ~TFormNodes() override;
  void LoadTexts() override;

  // Selects the interface with this exact name, if it is listed.
  void SelectInterface(const QString& name);
  // The interface selected when the dialog closed (or found by SelectInterface).
  QString InterfaceName;

  // The device of the selected row.
  std::optional<DcpDeviceRecord> SelectedDevice() const;
  bool Busy() const { return busy_; }

  // The message for a result of the LED flash service.
  static DcpUiMessage LedBlinkMessage(int result);

  void Refresh();
  void LedBlink();
  void IpConfig();

  // Columns of the device list.
  enum Column { kColName, kColMac, kColIp, kColNetmask, kColRouter, kColumns };

  QLabel* lbTitle;
  QLabel* lbText;
  QLabel* imHeader;
  QLabel* lbInterface;
  QComboBox* cbIfList;
  QTreeWidget* dvList;
  QAction* acRefresh;
  QAction* acLedBlink;
  QAction* acIpConfig;
  QMenu* pmList;
  QPushButton* btRefresh;
  QPushButton* btLedBlink;
  QPushButton* btIpConfig;
  QPushButton* btOk;
  QPushButton* btCancel;
  QProgressBar* pbBusy;

 signals:
  // A worker job ended and its result was shown.
  void JobFinished();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // What a job leaves for the user-interface thread to do.
  using Finish = std::function<void()>;
  void FillInterfaces();
  void AddDevice(const DcpDeviceRecord& device);
  void ShowDevice(QTreeWidgetItem* row, const DcpDeviceRecord& device);
  QString SelectedAdapter() const;
  bool DriverReady();
  void StartJob(std::function<Finish()> work);
  void StopJob();
  void SetBusy(bool busy);
  void UpdateActions();

  std::vector<NetInterface> adapters_;  // the entries of cbIfList point here by index
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::shared_ptr<TS7Connection> ledConnection_;
  uint64_t job_ = 0;  // the job whose end counts; a stop voids the others
  bool busy_ = false;
};

}  // namespace kv
