#pragma once
// What the visualization frame asks of the panel runtime. The runtime wrapper
// implements it through a small adapter; the frame stays independent of how
// the runtime hosts its window and runs its cycle.
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace kv {

class TKVPictoformRT;

class IVisuRuntime {
 public:
  virtual ~IVisuRuntime() = default;

  // Checks the file's header and project information; with `showErrors` the
  // reason is shown to the user.
  virtual bool CheckProjectFile(const QString& path, bool showErrors) = 0;
  // Loads the project (an empty path only unloads).
  virtual void LoadProject(const QString& path) = 0;
  virtual bool SaveProject(const QString& path, bool showErrors) = 0;
  virtual void SetArchivePath(const QString& folder) = 0;
  virtual void SetLocalTsap(const QString& tsap) = 0;
  virtual void SetRemoteTsap(const QString& tsap) = 0;
  virtual void SetPlcAddress(const QString& address) = 0;
  virtual void SetPlcPort(int port) = 0;
  virtual void SetTimeSync(bool on) = 0;
  // How long a request may stay unanswered before the link counts as lost.
  virtual void SetResponseTimeout(int ms) = 0;
  virtual bool Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void ResetConnection() = 0;
  virtual QString GetCaption() const = 0;
  virtual QRect GetScreenRect() const = 0;
  virtual int GetScreenWidth() const = 0;
  virtual int GetScreenHeight() const = 0;
  // Empty while no project is loaded.
  virtual QString ProjectFileName() const = 0;
  virtual QString StatusText() const = 0;
  // 0 idle, 1 connecting, 2 stopped or failed, 3 running.
  virtual int StatusCode() const = 0;
  // The window showing the screen (a child of the owner), or nullptr while
  // no project is loaded.
  virtual QWidget* HostWidget() const = 0;
  // Keeps the last picture on show, greyed, while the link is down (and
  // ResetConnection clears the frame buffer behind it).
  virtual void ShowStale(bool on) = 0;
  // The open screen has the PLC's values of the current link (a screen
  // without variables has them as soon as it is open).
  virtual bool ScreenValuesIn() const = 0;
  // The panel runtime wrapper behind the interface, so tests can look at its
  // alarm and screen state; nullptr for a runtime that has none.
  virtual TKVPictoformRT* PanelRuntime() { return nullptr; }

  // Called when the connection drops or cannot be made, and after a RUN or
  // STOP notification was handled; possibly on another thread.
  std::function<void()> OnConnectionLost;
  std::function<void()> OnStateChange;
};

// Makes the runtime of a visualization frame; `owner` parents its window.
using VisuRuntimeFactory = std::function<std::unique_ptr<IVisuRuntime>(QWidget* owner)>;
// The factory frames use from now on (tests put their own in place).
void SetVisuRuntimeFactory(VisuRuntimeFactory factory);
std::unique_ptr<IVisuRuntime> CreateVisuRuntime(QWidget* owner);
// The panel runtime wrapper with its Qt host.
std::unique_ptr<IVisuRuntime> CreateDefaultVisuRuntime(QWidget* owner);

}  // namespace kv
