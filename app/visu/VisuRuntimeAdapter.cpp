// The panel runtime wrapper behind the frame's runtime interface: the Qt
// host gives it its window and timer, and project errors open message boxes.
#include <QWidget>

#include "app/Utils.h"
#include "datamgr/Datamgr.h"
#include "app/visu/VisuRuntime.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/ui/QtRuntimeHost.h"

namespace kv {

namespace {

// Holds the Qt host and the panel runtime by value; host_ is declared before rt_, so it is built
// first and handed to rt_, and it is destroyed after rt_. The adapter also serves as the runtime's
// project message sink.
class TVisuRuntimeAdapter final : public IVisuRuntime, public ProjectMessageSink {
 public:
  explicit TVisuRuntimeAdapter(QWidget* owner) : host_(owner), rt_(host_) {
    // The runtime's callbacks forward to the interface's public function members, read at call
    // time, so these may be set after construction; unset ones are skipped.
    rt_.onConnectionLost = [this] {
      if (OnConnectionLost) OnConnectionLost();
    };
    rt_.onStateChange = [this] {
      if (OnStateChange) OnStateChange();
    };
  }

  void ShowProjectError(const std::string& text) override {
    ShowMessageBox(QString::fromStdString(text), MB_ICONERROR);
  }

  bool CheckProjectFile(const QString& path, bool showErrors) override {
    // The adapter passes itself as the sink, so reported project errors reach ShowProjectError as
    // error boxes.
    return TKVPictoformRT::CheckProjectFile(path.toStdString(), showErrors, nullptr, this);
  }
  void LoadProject(const QString& path) override { rt_.LoadProject(path.toStdString()); }
  bool SaveProject(const QString& path, bool showErrors) override {
    return rt_.SaveProject(path.toStdString(), showErrors, this);
  }
  void SetArchivePath(const QString& folder) override { rt_.SetArchivePath(folder.toStdString()); }
  void SetLocalTsap(const QString& tsap) override { rt_.SetLocalTsap(tsap.toStdString()); }
  void SetRemoteTsap(const QString& tsap) override { rt_.SetRemoteTsap(tsap.toStdString()); }
  void SetPlcAddress(const QString& address) override { rt_.SetPlcAddress(address.toStdString()); }
  void SetPlcPort(int port) override { rt_.SetPlcPort(port); }
  void SetTimeSync(bool on) override { rt_.SetTimeSync(on); }
  // Zero or negative values become 0 before the unsigned cast, so -5 gives 0, not a huge timeout.
  void SetResponseTimeout(int ms) override { rt_.SetResponseTimeout(ms > 0 ? static_cast<uint32_t>(ms) : 0); }
  bool Connect() override { return rt_.Connect(); }
  void Disconnect() override { rt_.Disconnect(); }
  void ResetConnection() override { rt_.ResetConnection(); }
  QString GetCaption() const override { return QString::fromStdString(rt_.GetCaption()); }
  QRect GetScreenRect() const override {
    const Rect r = rt_.GetScreenRect();
    // QRect's corner points are inclusive, so one is taken off right and bottom: left 0, right 800
    // gives a QRect of width 800, matching right minus left.
    return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
  }
  int GetScreenWidth() const override { return rt_.GetScreenWidth(); }
  int GetScreenHeight() const override { return rt_.GetScreenHeight(); }
  QString ProjectFileName() const override { return QString::fromStdString(rt_.projectFileName()); }
  QString StatusText() const override { return QString::fromStdString(rt_.statusText()); }
  int StatusCode() const override { return rt_.statusCode(); }
  QWidget* HostWidget() const override { return host_.screen(); }
  void ShowStale(bool on) override {
    // With no screen hosted, the call does nothing.
    if (TPFRT_Screen* screen = host_.screen()) screen->SetStale(on);
  }
  bool ScreenValuesIn() const override {
    TKVDataManager* dm = rt_.dataManager();
    // A missing data manager or screen-slot channel means no values; an active channel counts once
    // it holds values, or at once when it has no items.
    const TDMGR_Channel* ch = dm ? dm->Channel(TKVDataManager::kScreenSlot) : nullptr;
    // A connect resets the channel; the screen's opening starts it again.
    return ch && ch->Active() && (ch->HasValues() || ch->ItemCount() == 0);
  }
  TKVPictoformRT* PanelRuntime() override { return &rt_; }

 private:
  QtRuntimeHost host_;
  TKVPictoformRT rt_;
};

}  // namespace

std::unique_ptr<IVisuRuntime> CreateDefaultVisuRuntime(QWidget* owner) {
  // Each call builds a separate adapter with its own host and runtime.
  return std::make_unique<TVisuRuntimeAdapter>(owner);
}

}  // namespace kv
