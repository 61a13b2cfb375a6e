#include "runtime/draw/FrameBuffer.h"

#include <algorithm>

namespace kv {

void FrameBuffer::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);
  TakeInvalid();
  Invalidate(bounds());
}

void FrameBuffer::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), uint16_t{0});
  TakeInvalid();
  Invalidate(bounds());
}

namespace {

bool Covers(const Rect& outer, const Rect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Overlapping or sharing an edge.
bool Touches(const Rect& a, const Rect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

void FrameBuffer::Invalidate(const Rect& r) {
  const Rect c = r.Intersect(bounds());
  if (c.Empty()) return;
  invalid_ = invalid_.Union(c);
  if (overflowed_) return;
  // Most drawing lands inside what the same object drew a moment before
  // (text over its field, a frame's lines over its fill): newest first.
  if (lastCover_ < changedCount_ && Covers(changed_[size_t(lastCover_)], c)) return;
  for (int i = changedCount_ - 1; i >= 0; --i) {
    if (Covers(changed_[size_t(i)], c)) {
      lastCover_ = i;
      return;
    }
  }
  AddChanged(c);
}

void FrameBuffer::AddChanged(Rect r) {
  // Pieces that touch become one rectangle: a frame's four lines, a bar and
  // its background.
  for (int i = 0; i < changedCount_;) {
    if (Touches(changed_[size_t(i)], r)) {
      r = r.Union(changed_[size_t(i)]);
      changed_[size_t(i)] = changed_[size_t(--changedCount_)];
      i = 0;  // the larger rectangle may touch one passed over
    } else {
      ++i;
    }
  }
  if (changedCount_ < kMaxChanged) {
    changed_[size_t(changedCount_++)] = r;
    return;
  }
  // Changes all over the screen: from now on the one rectangle around them
  // all, which takes in the rest of the cycle's drawing at no cost.
  changedCount_ = 0;
  overflowed_ = true;
}

}  // namespace kv
