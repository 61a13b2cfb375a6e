#include <cstring>

#include "runtime/draw/HostScreen.h"

namespace kv {

namespace {
// From this row width on, copying the first row beats filling each one.
constexpr size_t kCopiedRowPixels = 64;
}  // namespace

void HostScreen::FillRect(int x1, int y1, int x2, int y2, uint16_t colour) {
  const Rect r = Rect{x1, y1, x2, y2}.Ordered().Intersect(fb_.bounds());
  if (r.Empty()) return;
  const size_t n = static_cast<size_t>(r.Width());
  if (n < kCopiedRowPixels) {
    for (int y = r.top; y < r.bottom; ++y) FillPixels(fb_.Row(y) + r.left, n, colour);
  } else {
    // Wide rows: the first, then copies of it.
    const uint16_t* first = fb_.Row(r.top) + r.left;
    FillPixels(fb_.Row(r.top) + r.left, n, colour);
    for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(fb_.Row(y) + r.left, first, n * sizeof *first);
  }
  fb_.Invalidate(r);
}

}  // namespace kv
