#include "runtime/draw/HostScreen.h"

namespace kv {

int HostScreen::DrawCompressedBitmap(const Rect& rect, std::span<const uint8_t> record) {
  if (!decoder_) return -1;
  const Rect r = rect.Ordered();
  if (r.Empty()) return 0;
  const Rect visible = r.Intersect(fb_.bounds());
  if (visible == r) {
    const int result =
        decoder_->Draw(record, fb_.Row(r.top) + r.left, r.Width(), fb_.width(), r.Height());
    fb_.Invalidate(r);
    return result;
  }
  // Reaching past the screen edge: decode into the staging area (holding the
  // current pixels, for transparent records) and copy the visible part back.
  const size_t area = static_cast<size_t>(r.Width()) * static_cast<size_t>(r.Height());
  if (area > staging_.size()) return -1;
  auto stage = [&](int x, int y) -> uint16_t& {
    return staging_[static_cast<size_t>(y - r.top) * r.Width() + (x - r.left)];
  };
  for (int y = visible.top; y < visible.bottom; ++y)
    for (int x = visible.left; x < visible.right; ++x) stage(x, y) = fb_.At(x, y);
  const int result = decoder_->Draw(record, staging_.data(), r.Width(), r.Width(), r.Height());
  for (int y = visible.top; y < visible.bottom; ++y)
    for (int x = visible.left; x < visible.right; ++x) fb_.Row(y)[x] = stage(x, y);
  fb_.Invalidate(visible);
  return result;
}

}  // namespace kv
