/*
 * Provides a host that needs no GUI: a window made of a frame buffer, a mouse input queue, a sound
 * record, and a timer and GUI queue that the caller drives by hand. Tick fires the stored tick
 * only while the timer is enabled. RunPosted runs the work that other threads queued through
 * PostToGui, under a mutex. Language names come from a fixed table of language ids.
 */
#include "runtime/RuntimeHost.h"

#include <array>
#include <utility>

namespace kv {

// The mouse is given the frame size as both screen and client size, so input coordinates map 1:1
// to pixels from the start.
MemoryHostWindow::MemoryHostWindow() {
  mouse_.SetScreenSize(screen_.Width(), screen_.Height());
  mouse_.SetClientSize(screen_.Width(), screen_.Height());
}

void MemoryHostWindow::SetScreenSize(int width, int height) {
  screen_.SetScreenSize(width, height);
  // Without a window the client area is the screen itself (zoom 100 %).
  mouse_.SetScreenSize(screen_.Width(), screen_.Height());
  mouse_.SetClientSize(screen_.Width(), screen_.Height());
}

// A new window replaces any earlier one, and the unique_ptr destroys the old window.
HostWindow* ManualRuntimeHost::CreateHostWindow() {
  window_ = std::make_unique<MemoryHostWindow>();
  return window_.get();
}

// A pointer that is not the current window is ignored, as is a call with no window.
void ManualRuntimeHost::DestroyHostWindow(HostWindow* window) {
  if (window_ && window == window_.get()) window_.reset();
}

void ManualRuntimeHost::ShowHostWindow(HostWindow* window) {
  if (window_ && window == window_.get()) window_->SetShown(true);
}

// The timer starts disabled even when it replaces a running one; EnableTimer must be called before
// Tick runs it.
void ManualRuntimeHost::CreateTimer(std::function<void()> tick, int intervalMs) {
  tick_ = std::move(tick);
  interval_ = intervalMs;
  timerEnabled_ = false;
}

void ManualRuntimeHost::DestroyTimer() {
  tick_ = nullptr;
  timerEnabled_ = false;
}

void ManualRuntimeHost::PostToGui(std::function<void()> work) {
  std::lock_guard<std::mutex> g(postGuard_);
  posted_.push_back(std::move(work));
}

size_t ManualRuntimeHost::Posted() const {
  std::lock_guard<std::mutex> g(postGuard_);
  return posted_.size();
}

bool ManualRuntimeHost::Tick() {
  if (!tick_ || !timerEnabled_) return false;
  // A copy: the tick may destroy the timer.
  auto tick = tick_;
  tick();
  return true;
}

// The queue is swapped out under the lock and the work runs outside it, so a work item can call
// PostToGui without deadlocking. Work posted during the run waits for the next RunPosted.
int ManualRuntimeHost::RunPosted() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> g(postGuard_);
    work.swap(posted_);
  }
  for (auto& w : work) w();
  return static_cast<int>(work.size());
}

std::string ManualRuntimeHost::LanguageName(uint16_t lcid) const { return EnglishLanguageName(lcid); }

// Linear search of 24 entries; an id not in the table gives an empty string.
std::string EnglishLanguageName(uint16_t lcid) {
  struct Entry {
    uint16_t lcid;
    const char* name;
  };
  static constexpr std::array<Entry, 24> kNames{{
      {0x0405, "Czech"},      {0x0406, "Danish"},     {0x0407, "German"},
      {0x0408, "Greek"},      {0x0409, "English"},    {0x040A, "Spanish"},
      {0x040B, "Finnish"},    {0x040C, "French"},     {0x040E, "Hungarian"},
      {0x0410, "Italian"},    {0x0411, "Japanese"},   {0x0412, "Korean"},
      {0x0413, "Dutch"},      {0x0414, "Norwegian"},  {0x0415, "Polish"},
      {0x0416, "Portuguese (Brazil)"}, {0x0418, "Romanian"}, {0x0419, "Russian"},
      {0x041B, "Slovak"},     {0x041D, "Swedish"},    {0x041F, "Turkish"},
      {0x0804, "Chinese (Simplified)"}, {0x0809, "English (United Kingdom)"},
      {0x0C0A, "Spanish (Modern)"},
  }};
  for (const auto& e : kNames)
    if (e.lcid == lcid) return e.name;
  return {};
}

}  // namespace kv
