#include <algorithm>

#include "runtime/draw/HostScreen.h"

namespace kv {

void HostScreen::FillRect(int x1, int y1, int x2, int y2, uint16_t colour) {
  const Rect r = Rect{x1, y1, x2, y2}.Ordered().Intersect(fb_.bounds());
  if (r.Empty()) return;
  for (int y = r.top; y < r.bottom; ++y) {
    std::fill(fb_.Row(y) + r.left, fb_.Row(y) + r.right, colour);
  }
  fb_.Invalidate(r);
}

}  // namespace kv
