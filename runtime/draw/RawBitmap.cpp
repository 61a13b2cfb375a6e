#include <bit>
#include <cstring>

#include "platform/ByteOrder.h"
#include "runtime/draw/HostScreen.h"

namespace kv {
namespace {

// Rows that are wholly inside the data; a short last row is left out.
int RowsAvailable(size_t size, int columns, int rowStep, int rows) {
  if (columns <= 0 || rows <= 0 || rowStep < 0) return 0;
  const size_t rowBytes = static_cast<size_t>(columns) * 2;
  if (size < rowBytes) return 0;
  if (rowStep == 0) return rows;
  const size_t fit = (size - rowBytes) / static_cast<size_t>(rowStep) + 1;
  return fit < static_cast<size_t>(rows) ? static_cast<int>(fit) : rows;
}

}  // namespace

std::optional<RawBitmap> ParsePicture(std::span<const uint8_t> picture) {
  ByteReader r(picture);
  const int width = r.LE16();
  const int height = r.LE16();
  r.Skip(4);
  if (!r.ok()) return std::nullopt;
  // Rows are packed: two bytes per pixel.
  return ImageOfSize(picture.subspan(8), width, height);
}

RawBitmap ImageOfSize(std::span<const uint8_t> data, int width, int height) {
  RawBitmap b;
  b.data = data;
  b.columns = width > 0 ? width : 0;
  b.rowStep = b.columns * 2;
  b.rows = RowsAvailable(data.size(), b.columns, b.rowStep, height);
  return b;
}

void HostScreen::DrawRawBitmap(int x, int y, const RawBitmap& bmp, const Rect& clip,
                               std::optional<uint16_t> key) {
  const int rows = RowsAvailable(bmp.data.size(), bmp.columns, bmp.rowStep, bmp.rows);
  const Rect area = Rect{x, y, x + bmp.columns, y + rows}
                        .Intersect(clip.Ordered())
                        .Intersect(fb_.bounds());
  if (area.Empty()) return;
  const size_t n = static_cast<size_t>(area.Width());
  for (int py = area.top; py < area.bottom; ++py) {
    const uint8_t* src = bmp.data.data() + static_cast<size_t>(py - y) * bmp.rowStep +
                         static_cast<size_t>(area.left - x) * 2;
    uint16_t* dst = fb_.Row(py) + area.left;
    // Opaque rows in the machine's own byte order are copied whole; the
    // other kinds each get a loop without a branch per pixel on the kind.
    if (!key && !swapBytes_ && std::endian::native == std::endian::little) {
      std::memcpy(dst, src, n * 2);
    } else if (!key) {
      for (size_t i = 0; i < n; ++i) dst[i] = swapBytes_ ? GetBE16(src + 2 * i) : GetLE16(src + 2 * i);
    } else {
      for (size_t i = 0; i < n; ++i) {
        const uint16_t c = swapBytes_ ? GetBE16(src + 2 * i) : GetLE16(src + 2 * i);
        if (c != *key) dst[i] = c;
      }
    }
  }
  fb_.Invalidate(area);
}

}  // namespace kv
