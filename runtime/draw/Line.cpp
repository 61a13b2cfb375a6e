#include <algorithm>
#include <cstdlib>

#include "runtime/draw/HostScreen.h"

namespace kv {
namespace {

// Coordinates come from 16-bit record fields; a longer line is corrupt data
// and is not walked pixel by pixel.
constexpr int64_t kMaxExtent = 1 << 17;

}  // namespace

// Pixel i of `steps` lies at x1 + round(dx * i / steps), halves upward, and
// likewise for y. The rounded quotients are kept as floor((2 d i + steps) /
// (2 steps)) with a remainder that moves by 2 d a pixel, so the walk needs no
// division per pixel (trend graphs draw tens of thousands of short lines).
void HostScreen::Line(int x1, int y1, int x2, int y2, uint16_t colour) {
  const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
  if (steps > kMaxExtent) return;
  const int64_t den = 2 * std::max<int64_t>(steps, 1);
  // Quotient and remainder (0 <= r < den) of each coordinate's numerator.
  int64_t qx = 0, rx = steps, qy = 0, ry = steps;
  const int width = fb_.width(), height = fb_.height();
  int left = width, top = height, right = 0, bottom = 0;
  for (int64_t i = 0; i <= steps; ++i) {
    const int64_t x = x1 + qx, y = y1 + qy;
    if (x >= 0 && y >= 0 && x < width && y < height) {
      fb_.Row(int(y))[x] = colour;
      left = std::min(left, int(x));
      right = std::max(right, int(x) + 1);
      top = std::min(top, int(y));
      bottom = std::max(bottom, int(y) + 1);
    }
    // |2 d| <= den, so one correction keeps each remainder in range.
    rx += 2 * dx;
    if (rx >= den) rx -= den, ++qx;
    else if (rx < 0) rx += den, --qx;
    ry += 2 * dy;
    if (ry >= den) ry -= den, ++qy;
    else if (ry < 0) ry += den, --qy;
  }
  if (left < right) fb_.Invalidate(Rect{left, top, right, bottom});
}

void HostScreen::ClippedLine(int x1, int y1, int x2, int y2, const Rect& clip, uint16_t colour) {
  const Rect c = clip.Ordered().Intersect(fb_.bounds());
  const int64_t dx = std::llabs(int64_t(x2) - x1), dy = -std::llabs(int64_t(y2) - y1);
  if (dx > kMaxExtent || -dy > kMaxExtent || c.Empty()) return;
  const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
  int64_t err = dx + dy;
  int x = x1, y = y1;
  Rect touched;
  for (;;) {
    if (c.Contains(x, y)) {
      fb_.Row(y)[x] = colour;
      touched = touched.Union({x, y, x + 1, y + 1});
    }
    if (x == x2 && y == y2) break;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  fb_.Invalidate(touched);
}

}  // namespace kv
