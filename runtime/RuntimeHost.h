#pragma once
// What the runtime wrapper needs from the program that hosts it: the host
// window, the 10 ms timer, a way to run work on the GUI thread and the clock.
// The Qt program supplies a widget and a QTimer; tools and tests use the
// manual host below, which needs no GUI at all.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "runtime/HostWindow.h"

namespace kv {

class RuntimeHost {
 public:
  virtual ~RuntimeHost() = default;

  // The host window, made when a project is loaded and given back before the
  // next one (or at destruction). Never null.
  virtual HostWindow* CreateHostWindow() = 0;
  virtual void DestroyHostWindow(HostWindow* window) = 0;
  virtual void ShowHostWindow(HostWindow* window) = 0;

  // The cycle timer: `tick` runs on the GUI thread every `intervalMs` while
  // enabled. Created disabled; a second CreateTimer replaces the first.
  virtual void CreateTimer(std::function<void()> tick, int intervalMs) = 0;
  virtual void DestroyTimer() = 0;
  virtual void EnableTimer(bool on) = 0;
  virtual bool TimerEnabled() const = 0;

  // Runs `work` later on the GUI thread, never inside a running timer tick.
  // Safe to call from any thread.
  virtual void PostToGui(std::function<void()> work) = 0;

  virtual const Clock& clock() const = 0;

  // The language's name for language lists; empty when the host knows none.
  virtual std::string LanguageName(uint16_t /*lcid*/) const { return {}; }
};

// A host window without a window: the frame buffer, the input queue and a
// record of the sounds asked for.
class MemoryHostWindow final : public HostWindow {
 public:
  MemoryHostWindow();
  HostScreen& Screen() override { return screen_; }
  void SetScreenSize(int width, int height) override;
  void EnableInput(bool on) override { mouse_.Enable(on); }
  void FlushInput() override { mouse_.queue().Flush(); }
  int NextInputEvent(InputEvent* e) override { return mouse_.queue().Next(e); }
  void RepaintChanged() override { screen_.frame().TakeInvalid(); }
  void RepaintAll() override {
    screen_.frame().TakeInvalid();
    ++repaints_;
  }
  void PlaySound(int kind) override { sounds_.push_back(kind); }
  void SetPopupKeyHandler(PopupKeyHandler* handler) override { keyHandler_ = handler; }

  MouseInput& mouse() { return mouse_; }
  // The open popup's keyboard handler, null while none takes keys.
  PopupKeyHandler* keyHandler() const { return keyHandler_; }
  bool shown() const { return shown_; }
  void SetShown(bool on) { shown_ = on; }
  int repaints() const { return repaints_; }
  const std::vector<int>& sounds() const { return sounds_; }
  void ClearSounds() { sounds_.clear(); }

 private:
  HostScreen screen_;
  MouseInput mouse_;
  PopupKeyHandler* keyHandler_ = nullptr;
  std::vector<int> sounds_;
  int repaints_ = 0;
  bool shown_ = false;
};

// A host driven by hand: the caller fires the timer (Tick) and runs the work
// posted from other threads (RunPosted). The thread that built it is the GUI
// thread.
class ManualRuntimeHost final : public RuntimeHost {
 public:
  explicit ManualRuntimeHost(const Clock& clock) : clock_(clock), gui_(std::this_thread::get_id()) {}

  HostWindow* CreateHostWindow() override;
  void DestroyHostWindow(HostWindow* window) override;
  void ShowHostWindow(HostWindow* window) override;
  void CreateTimer(std::function<void()> tick, int intervalMs) override;
  void DestroyTimer() override;
  void EnableTimer(bool on) override { timerEnabled_ = on; }
  bool TimerEnabled() const override { return timerEnabled_; }
  void PostToGui(std::function<void()> work) override;
  const Clock& clock() const override { return clock_; }
  std::string LanguageName(uint16_t lcid) const override;

  // One timer tick when the timer exists and is enabled; true when it ran.
  bool Tick();
  // Runs the work posted so far; returns how many ran.
  int RunPosted();
  size_t Posted() const;
  int timerInterval() const { return interval_; }
  bool hasTimer() const { return static_cast<bool>(tick_); }
  MemoryHostWindow* window() { return window_.get(); }
  std::thread::id guiThread() const { return gui_; }

 private:
  const Clock& clock_;
  std::thread::id gui_;
  std::unique_ptr<MemoryHostWindow> window_;
  std::function<void()> tick_;
  int interval_ = 0;
  bool timerEnabled_ = false;
  mutable std::mutex postGuard_;
  std::deque<std::function<void()>> posted_;  // guarded by postGuard_
};

// The English name of a Windows language id ("German", "English (United
// States)"), empty for ids this table does not hold.
std::string EnglishLanguageName(uint16_t lcid);

}  // namespace kv
