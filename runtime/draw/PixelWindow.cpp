#include "runtime/draw/HostScreen.h"

namespace kv {

void HostScreen::SetPixelWindow(const Rect& window) {
  window_ = window.Ordered();
  wx_ = window_.left;
  wy_ = window_.top;
  windowTouched_ = false;
}

void HostScreen::AdvanceWindow() {
  if (++wx_ < window_.right) return;
  wx_ = window_.left;
  if (++wy_ >= window_.bottom) wy_ = window_.top;
}

void HostScreen::WritePixel(uint16_t colour) {
  if (window_.Empty()) return;
  if (fb_.bounds().Contains(wx_, wy_)) {
    fb_.Row(wy_)[wx_] = colour;
    if (!windowTouched_) {
      fb_.Invalidate(window_);
      windowTouched_ = true;
    }
  }
  AdvanceWindow();
}

uint16_t HostScreen::ReadPixel() {
  if (window_.Empty()) return 0;
  const uint16_t c = fb_.bounds().Contains(wx_, wy_) ? fb_.At(wx_, wy_) : uint16_t{0};
  AdvanceWindow();
  return c;
}

}  // namespace kv
