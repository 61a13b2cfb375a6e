#include <algorithm>

#include "runtime/draw/HostScreen.h"
#include "runtime/draw/Rgb565.h"

namespace kv {
namespace {

// Colour k of a run of n: each channel scaled by 256, the two weighted terms
// divided separately, then shifted back. A run of one takes the start colour.
uint16_t GradientColour(uint16_t start, uint16_t end, int k, int n) {
  if (n <= 1) return start;
  const int64_t a = n - 1 - k, b = k, m = n - 1;
  auto channel = [&](unsigned s, unsigned e) {
    return static_cast<unsigned>((int64_t(s) * 256 * a / m + int64_t(e) * 256 * b / m) >> 8);
  };
  return rgb565::Pack(channel(rgb565::Red(start), rgb565::Red(end)),
                      channel(rgb565::Green(start), rgb565::Green(end)),
                      channel(rgb565::Blue(start), rgb565::Blue(end)));
}

}  // namespace

void HostScreen::GradientH(int x1, int y1, int x2, int y2, uint16_t start, uint16_t end) {
  const Rect full = Rect{x1, y1, x2, y2}.Ordered();
  const Rect r = full.Intersect(fb_.bounds());
  if (r.Empty()) return;
  // Colours follow the whole run, so a clipped gradient keeps its colours.
  const int n = full.Width();
  // Build the first row, then copy it: rows are contiguous, columns are not.
  uint16_t* first = fb_.Row(r.top);
  for (int x = r.left; x < r.right; ++x) first[x] = GradientColour(start, end, x - full.left, n);
  for (int y = r.top + 1; y < r.bottom; ++y) {
    std::copy(first + r.left, first + r.right, fb_.Row(y) + r.left);
  }
  fb_.Invalidate(r);
}

void HostScreen::GradientV(int x1, int y1, int x2, int y2, uint16_t start, uint16_t end) {
  const Rect full = Rect{x1, y1, x2, y2}.Ordered();
  const Rect r = full.Intersect(fb_.bounds());
  if (r.Empty()) return;
  const int n = full.Height();
  for (int y = r.top; y < r.bottom; ++y) {
    const uint16_t c = GradientColour(start, end, y - full.top, n);
    FillPixels(fb_.Row(y) + r.left, static_cast<size_t>(r.Width()), c);
  }
  fb_.Invalidate(r);
}

}  // namespace kv
