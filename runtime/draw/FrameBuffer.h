#pragma once
// The runtime's screen: width x height RGB565 pixels, rows packed top-down
// at `width` pixels, plus the part changed since the host last painted.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "runtime/draw/Rect.h"

namespace kv {

// n pixels of one colour from p on. Four pixels per store: the plain loop
// stays one 16-bit store per pixel at our optimisation level, and fills are
// most of what the runtime draws.
inline void FillPixels(uint16_t* p, size_t n, uint16_t colour) {
  const uint64_t four = colour * uint64_t{0x0001000100010001};
  size_t i = 0;
  for (; i + 4 <= n; i += 4) std::memcpy(p + i, &four, sizeof four);
  for (; i < n; ++i) p[i] = colour;
}

class FrameBuffer {
 public:
  // Screen size before a project sets one.
  static constexpr int kDefaultWidth = 320;
  static constexpr int kDefaultHeight = 240;

  FrameBuffer() { SetSize(kDefaultWidth, kDefaultHeight); }

  // Rebuilds the pixels, all zero, and marks the whole screen changed.
  // Negative sizes count as 0.
  void SetSize(int width, int height);
  void Clear();

  int width() const { return width_; }
  int height() const { return height_; }
  Rect bounds() const { return {0, 0, width_, height_}; }
  uint16_t* Row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint16_t* Row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint16_t At(int x, int y) const { return Row(y)[x]; }
  std::span<const uint16_t> pixels() const { return pixels_; }

  // At most this many separate changed rectangles are kept; more are merged.
  static constexpr int kMaxChanged = 16;

  // Adds the part of r that lies on the screen to the changed part.
  void Invalidate(const Rect& r);
  // The rectangle around everything changed.
  const Rect& invalid() const { return invalid_; }
  // The changed part as a few rectangles that together hold every changed
  // pixel, so values changing at opposite corners do not mean the whole
  // screen in between.
  std::span<const Rect> changedRects() const {
    if (overflowed_) return {&invalid_, 1};
    return {changed_.data(), static_cast<size_t>(changedCount_)};
  }
  // Returns the rectangle around everything changed and starts anew.
  Rect TakeInvalid() {
    const Rect r = invalid_;
    invalid_ = {};
    changedCount_ = 0;
    overflowed_ = false;
    return r;
  }

 private:
  void AddChanged(Rect r);

  int width_ = 0, height_ = 0;
  std::vector<uint16_t> pixels_;
  Rect invalid_;
  std::array<Rect, kMaxChanged> changed_{};
  int changedCount_ = 0;
  // The piece that took in the last drawing: a run of lines within one
  // object asks it first (only a hint, checked like any other piece).
  int lastCover_ = 0;
  // More separate pieces than kept: until taken, only the rectangle around
  // them all grows.
  bool overflowed_ = false;
};

}  // namespace kv
