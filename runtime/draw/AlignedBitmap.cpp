#include "runtime/draw/Graphic.h"

namespace kv {

void TPFRT_Graphic::DrawAlignedBitmap(const Rect& rect, uint16_t flags,
                                      std::span<const uint8_t> picture, uint16_t fillColour) {
  const Rect r = rect.Ordered();
  if (r.Empty()) return;
  if (flags & layout::kFill) host_.FillRect(r.left, r.top, r.right, r.bottom, fillColour);
  const auto bmp = ParsePicture(picture);
  if (!bmp) return;
  // Only a bitmap smaller than the rectangle is moved; a larger one starts
  // at the rectangle's corner and is clipped.
  const int hAlign = flags & layout::kHAlignMask;
  const int vAlign = (flags & layout::kVAlignMask) >> 4;
  auto offset = [](int align, int space, int size) {
    if (size >= space) return 0;
    if (align == layout::kCentre) return (space - size) / 2;
    if (align == layout::kRight) return space - size;
    return 0;
  };
  // The header's height, not the rows present, decides the placement.
  const int height = picture.size() >= 4 ? (picture[2] | picture[3] << 8) : 0;
  host_.DrawRawBitmap(r.left + offset(hAlign, r.Width(), bmp->columns),
                      r.top + offset(vAlign, r.Height(), height), *bmp, r, std::nullopt);
}

}  // namespace kv
