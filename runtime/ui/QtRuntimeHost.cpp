/*
 * Adapts the runtime's host interface to Qt. It keeps one screen widget at a time inside the owner
 * widget, replacing it on each CreateHostWindow, and one timer whose ticks call the stored
 * callback. Destroy and Show act only when given the current screen.
 */
#include "runtime/ui/QtRuntimeHost.h"

#include <QMetaObject>
#include <QWidget>
#include <utility>

#include "components/PFLocales.h"
#include "runtime/ui/TPFRT_Screen.h"

namespace kv {

QtRuntimeHost::QtRuntimeHost(QWidget* owner, const Clock* clock)
    : owner_(owner), clock_(clock ? clock : &systemClock_) {}

QtRuntimeHost::~QtRuntimeHost() {
  DestroyTimer();
  delete screen_;
}

HostWindow* QtRuntimeHost::CreateHostWindow() {
  // A second call deletes the previous screen, so any pointer returned earlier dangles.
  delete screen_;
  screen_ = new TPFRT_Screen(owner_.data());
  return screen_;
}

void QtRuntimeHost::DestroyHostWindow(HostWindow* window) {
  // Other pointers are ignored. The QPointer also reads null if the owner already deleted the
  // screen as its child.
  if (screen_ && window == static_cast<HostWindow*>(screen_.data())) {
    delete screen_;
    screen_ = nullptr;
  }
}

void QtRuntimeHost::ShowHostWindow(HostWindow* window) {
  if (screen_ && window == static_cast<HostWindow*>(screen_.data())) {
    // Fills the owner's client area; the owner resizes it when zooming.
    if (owner_) screen_->setGeometry(owner_->rect());
    screen_->show();
  }
}

void QtRuntimeHost::CreateTimer(std::function<void()> tick, int intervalMs) {
  // Replacing drops the old timer and callback, so at most one timer exists.
  DestroyTimer();
  tick_ = std::move(tick);
  timer_ = new QTimer(this);
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(intervalMs);
  connect(timer_, &QTimer::timeout, this, [this] {
    // A copy: the tick may destroy the timer and with it this handler's state.
    auto current = tick_;
    if (current) current();
  });
}

void QtRuntimeHost::DestroyTimer() {
  delete timer_;
  timer_ = nullptr;
  tick_ = nullptr;
}

void QtRuntimeHost::EnableTimer(bool on) {
  if (!timer_) return;
  // start() would restart the interval of a running timer, hence the isActive check.
  if (on && !timer_->isActive()) timer_->start();
  if (!on) timer_->stop();
}

bool QtRuntimeHost::TimerEnabled() const { return timer_ && timer_->isActive(); }

void QtRuntimeHost::PostToGui(std::function<void()> work) {
  // Queued: the work runs later from this object's event loop, never inside this call.
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

std::string QtRuntimeHost::LanguageName(uint16_t lcid) const {
  return NativeLanguageName(lcid).toStdString();
}

}  // namespace kv
