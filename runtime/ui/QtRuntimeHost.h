#pragma once
// The runtime wrapper's host in the Qt program: the host window is a
// TPFRT_Screen inside the owner widget, the cycle runs from a QTimer, and work
// from the connection's thread reaches the GUI thread as a queued call, so it
// runs between two timer ticks and never inside one.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "platform/Clock.h"
#include "runtime/RuntimeHost.h"
#include "runtime/ui/TPFRT_Screen.h"

class QWidget;

namespace kv {


class QtRuntimeHost final : public QObject, public RuntimeHost {
  Q_OBJECT

 public:
  // `owner` becomes the parent of the host window (may be null in tools and
  // tests). `clock`, when given, replaces the system clock and must outlive
  // the host.
  explicit QtRuntimeHost(QWidget* owner, const Clock* clock = nullptr);
  ~QtRuntimeHost() override;

  HostWindow* CreateHostWindow() override;
  void DestroyHostWindow(HostWindow* window) override;
  void ShowHostWindow(HostWindow* window) override;
  void CreateTimer(std::function<void()> tick, int intervalMs) override;
  void DestroyTimer() override;
  void EnableTimer(bool on) override;
  bool TimerEnabled() const override;
  void PostToGui(std::function<void()> work) override;
  const Clock& clock() const override { return *clock_; }
  std::string LanguageName(uint16_t lcid) const override;

  TPFRT_Screen* screen() const { return screen_.data(); }
  QTimer* timer() const { return timer_; }

 private:
  QPointer<QWidget> owner_;
  SystemClock systemClock_;
  const Clock* clock_;
  QPointer<TPFRT_Screen> screen_;  // child of the owner, or owned here without one
  QTimer* timer_ = nullptr;
  std::function<void()> tick_;
};

}  // namespace kv
