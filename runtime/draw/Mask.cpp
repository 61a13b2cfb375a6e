/*
 * Draws a byte mask in one colour through the host's alpha pixels, taking width and height from a
 * picture-style header and skipping its other four bytes.
 */
#include <algorithm>

#include "platform/ByteOrder.h"
#include "runtime/draw/Graphic.h"

namespace kv {

void TPFRT_Graphic::DrawMask(int x, int y, std::span<const uint8_t> header,
                             std::span<const uint8_t> mask, uint16_t colour) {
  ByteReader r(header);
  const int width = r.LE16();
  const int height = r.LE16();
  r.Skip(4);
  // A short header, or fewer mask bytes than width x height, draws nothing.
  if (!r.ok() || mask.size() < static_cast<size_t>(width) * height) return;
  // Only the rows and columns that land on the screen are visited.
  const int row0 = std::max(0, -y), row1 = std::min(height, host_.Height() - y);
  const int col0 = std::max(0, -x), col1 = std::min(width, host_.Width() - x);
  for (int row = row0; row < row1; ++row) {
    const uint8_t* m = mask.data() + static_cast<size_t>(row) * width;
    for (int col = col0; col < col1; ++col) {
      if (m[col]) host_.AlphaPixel(x + col, y + row, 255, colour);
    }
  }
}

}  // namespace kv
