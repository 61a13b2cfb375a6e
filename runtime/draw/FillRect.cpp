#include <cstring>

#include "runtime/draw/HostScreen.h"

namespace kv {

void HostScreen::FillRect(int x1, int y1, int x2, int y2, uint16_t colour) {
  const Rect r = Rect{x1, y1, x2, y2}.Ordered().Intersect(fb_.bounds());
  if (r.Empty()) return;
  // The first row, then copies of it.
  const size_t n = static_cast<size_t>(r.Width());
  const uint16_t* first = fb_.Row(r.top) + r.left;
  FillPixels(fb_.Row(r.top) + r.left, n, colour);
  for (int y = r.top + 1; y < r.bottom; ++y) std::memcpy(fb_.Row(y) + r.left, first, n * sizeof *first);
  fb_.Invalidate(r);
}

}  // namespace kv
