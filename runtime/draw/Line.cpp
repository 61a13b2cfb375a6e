#include <algorithm>
#include <cstdlib>

#include "runtime/draw/HostScreen.h"

namespace kv {
namespace {

// Coordinates come from 16-bit record fields; a longer line is corrupt data
// and is not walked pixel by pixel.
constexpr int64_t kMaxExtent = 1 << 17;

// Rounds num / den (den > 0) to the nearest integer, halves upward.
int64_t RoundDiv(int64_t num, int64_t den) {
  const int64_t n = 2 * num + den, d = 2 * den;
  return n >= 0 ? n / d : -((-n + d - 1) / d);
}

}  // namespace

void HostScreen::Line(int x1, int y1, int x2, int y2, uint16_t colour) {
  const int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
  const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
  if (steps > kMaxExtent) return;
  Rect touched;
  for (int64_t i = 0; i <= steps; ++i) {
    const int64_t x = steps ? x1 + RoundDiv(dx * i, steps) : x1;
    const int64_t y = steps ? y1 + RoundDiv(dy * i, steps) : y1;
    if (x < 0 || y < 0 || x >= fb_.width() || y >= fb_.height()) continue;
    fb_.Row(int(y))[x] = colour;
    touched = touched.Union({int(x), int(y), int(x) + 1, int(y) + 1});
  }
  fb_.Invalidate(touched);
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
