#pragma once
// The frame of the remote visualization mode: opens a project into the panel
// runtime, connects it to the PLC and shows its screen at a zoom factor, with
// tool bars, a status bar and menus merged into the main window. At most one
// exists at a time.
#include <QColor>
#include <QDeadlineTimer>
#include <QRect>
#include <memory>

#include "app/visu/ReconnectBackoff.h"

#include "app/visu/VisuRuntime.h"
#include "components/PFFrame.h"
#include "s7/S7Results.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMainWindow;
class QMenu;
class QTimer;
class QToolBar;

namespace kv {


class TFrameVisu : public TPFFrame {
  Q_OBJECT
 public:
  explicit TFrameVisu(QWidget* parent = nullptr);
  ~TFrameVisu() override;
  void LoadTexts() override;

  // Opens `file` (nothing happens when it is empty or invalid); `address`
  // empty takes the project's own settings, asking when they hold none.
  void OpenProject(const QString& file, const QString& address, bool fullScreen, bool autoConnect, int port);
  void CloseProject();
  // Ignored below 20 or above 500 percent.
  void SetZoom(int percent);
  bool ProjectOpen() const;
  IVisuRuntime* Runtime() const { return runtime_.get(); }

  // The status bar as drawn now: picture index (-1 none), text and background.
  int StatusImage() const;
  QString StatusText() const;
  QColor StatusBackground() const;

  // Starts a second program instance (tests observe it instead).
  using InstanceLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
  static void SetInstanceLauncher(InstanceLauncher launcher);

  // Automatic reconnection: the backoff's timing and the length of one
  // second of the "Response timeout" setting (tests shorten both).
  struct ConnectionTiming {
    TReconnectTiming backoff;
    int responseSecondMs = 1000;
  };
  static void SetConnectionTiming(const ConnectionTiming& timing);
  static ConnectionTiming DefaultConnectionTiming() { return {}; }
  // Waiting for the next attempt after a lost link.
  bool Reconnecting() const { return reconnecting_; }
  // Attempts since the link was last up (0 once a connection came up).
  int ReconnectAttempt() const { return backoff_.Attempt(); }
  // The host window shows the last picture greyed, waiting for fresh values.
  bool ScreenStale() const { return stale_; }

  // Connection fields for the next connect.
  QString LocalTsap;
  QString RemoteTsap;
  int RemotePort = kIsoTcpPort;
  bool ReadPartnerTime = false;
  bool ConnectPending = false;
  bool ZoomTrackingSuspended = false;

  QAction* acFileOpen;
  QAction* acFileClose;
  QAction* acFileUpload;
  QAction* acFileSave;
  QAction* acViewZoomInc;
  QAction* acViewZoomDec;
  QAction* acViewFullScr;
  QAction* acPlcConnect;
  QAction* acPlcDisconnect;
  QAction* acPlcConnPrm;
  QAction* acExtraArchive;
  QAction* acAddressSearch;
  QAction* acAddressParam;
  QAction* mnTbStandard;
  QAction* mnTbConnect;
  QAction* mnTbZoom;
  QAction* mnTbExtra;

  QMenu* mnFile;
  QMenu* mnView;
  QMenu* mnZoom;
  QMenu* mnToolbars;
  QMenu* mnPlc;

  QWidget* ToolBars;
  QToolBar* tbStandard;
  QToolBar* tbConnect;
  QToolBar* tbZoom;
  QToolBar* tbExtra;
  QLineEdit* edPlcAddress;
  QComboBox* tbMainZoom;
  QWidget* StatusBar;  // two panels: connection picture and status text

 protected:
  void OnMessage(int code, qintptr wParam, qintptr lParam) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QMainWindow* MainWindow() const;
  void BuildActions();
  void BuildToolBars();
  void BuildMenus();
  void ParseCommandLine();
  void ApplySettings();
  void UpdateCaption();
  void RefreshStatusBar();
  void OnResize();
  void OnZoomBoxChanged();
  void OnConnectionLost();
  void OnRuntimeState();
  void Connect();
  void Disconnect();
  void ConnectionParameters();
  void OpenFile();
  void SaveFileAs();
  void Upload();
  void ArchiveMode();
  void ToggleFullScreen(bool on);
  void ToggleBand(QToolBar* band, QAction* item);
  void ShowNoProject();
  void SetConnectedState(bool connected);
  void UpdateActions();
  void PlaceHost();
  void SetBusyCursor(bool on);
  void CheckIdle();
  bool ReconnectWanted() const;
  void ScheduleReconnect();
  void StopReconnect();
  void CountDown();
  void Reconnect();
  void ShowStale(bool on);
  void CheckFreshValues();

  std::unique_ptr<IVisuRuntime> runtime_;
  QWidget* hostArea_;
  QTimer* idleTimer_;
  QTimer* reconnectTimer_;  // the countdown's steps to the next attempt
  QTimer* freshTimer_;      // watches for the first values of a new link
  TReconnectBackoff backoff_;
  QDeadlineTimer reconnectAt_;
  QString countdownText_;
  bool reconnecting_ = false;
  bool stale_ = false;
  QRect savedBounds_;
  bool connected_ = false;  // the link is up or being set up
  bool fullScreen_ = false;
  bool busyCursor_ = false;
};

// The visualization frame that exists now, or nullptr.
TFrameVisu* FrameVisu();

}  // namespace kv
