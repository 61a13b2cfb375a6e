/*
 * Moves a position through a screen rectangle row by row, wrapping to its top-left corner, so
 * pixels are written or read in sequence. SetPixelWindow resets the position, and the write and
 * read calls advance it, stepping past pixels off the screen without touching them. The first
 * write that lands on the screen after SetPixelWindow marks the whole window changed, once.
 */
#include "runtime/draw/HostScreen.h"

#include <algorithm>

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

// Whole runs along the window's rows: the pixels land where WritePixel would
// put them one by one.
void HostScreen::WritePixels(std::span<const uint16_t> colours) {
  if (window_.Empty()) return;
  const Rect frame = fb_.bounds();
  size_t i = 0;
  while (i < colours.size()) {
    // A run never passes the window's right edge, so each copy stays in one row; e.g. 10 colours
    // with 3 pixels left on the row write 3, wrap, then go on.
    const size_t run = std::min(colours.size() - i, static_cast<size_t>(window_.right - wx_));
    const int x0 = std::max(wx_, frame.left), x1 = std::min(wx_ + static_cast<int>(run), frame.right);
    if (wy_ >= frame.top && wy_ < frame.bottom && x0 < x1) {
      std::copy_n(colours.data() + i + (x0 - wx_), x1 - x0, fb_.Row(wy_) + x0);
      if (!windowTouched_) {
        fb_.Invalidate(window_);
        windowTouched_ = true;
      }
    }
    i += run;
    wx_ += static_cast<int>(run);
    if (wx_ >= window_.right) {
      wx_ = window_.left;
      if (++wy_ >= window_.bottom) wy_ = window_.top;
    }
  }
}

void HostScreen::WriteMask(const Rect& box, const uint8_t* mask, size_t stride, uint16_t ink, uint16_t paper) {
  SetPixelWindow(box);
  const Rect area = window_.Intersect(fb_.bounds());
  if (!area.Empty()) {
    for (int y = area.top; y < area.bottom; ++y) {
      // Mask offsets count from the window's corner, so a box starting at x -2 begins its
      // on-screen part at mask column 2.
      const uint8_t* m = mask + static_cast<size_t>(y - window_.top) * stride + (area.left - window_.left);
      uint16_t* d = fb_.Row(y) + area.left;
      for (int x = 0; x < area.Width(); ++x) d[x] = m[x] ? ink : paper;
    }
    fb_.Invalidate(window_);
    windowTouched_ = true;
  }
  // Every pixel of the window written: the next one is its first again,
  // where SetPixelWindow left the position.
}

uint16_t HostScreen::ReadPixel() {
  if (window_.Empty()) return 0;
  // Positions off the screen read as 0 but still advance.
  const uint16_t c = fb_.bounds().Contains(wx_, wy_) ? fb_.At(wx_, wy_) : uint16_t{0};
  AdvanceWindow();
  return c;
}

}  // namespace kv
