#include "runtime/draw/FrameBuffer.h"

#include <algorithm>

namespace kv {

void FrameBuffer::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);
  invalid_ = bounds();
}

void FrameBuffer::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), uint16_t{0});
  invalid_ = bounds();
}

}  // namespace kv
