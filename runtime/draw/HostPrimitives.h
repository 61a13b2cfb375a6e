#pragma once
// The pixel-level drawing operations the host window offers to the runtime
// and the graphic engine. Coordinates are screen pixels; every operation
// clips to the screen and marks what it touched as changed.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/draw/Rect.h"

namespace kv {

// Uncompressed 16-bit pixel rows, as stored in the project file.
struct RawBitmap {
  std::span<const uint8_t> data;  // first pixel of the first row
  int columns = 0;                // pixels per row
  int rows = 0;
  int rowStep = 0;  // bytes from one row to the next; 2 x columns for packed rows
};

// A picture: u16 width (pixels), u16 height (pixels), 4 bytes not used, then
// height packed rows of width pixels. Returns nothing when the header is
// short; rows missing at the end of the data are left out.
std::optional<RawBitmap> ParsePicture(std::span<const uint8_t> picture);

// Header-less image covering a rectangle exactly: rect height rows of rect
// width pixels; rows missing at the end of the data are left out.
RawBitmap ImageOfSize(std::span<const uint8_t> data, int width, int height);

// The bitmap decoder draws compressed bitmap records through this. `dest`
// points at the first pixel; rows are `rowLength` pixels apart. Returns 0, or
// -1 when the record cannot be drawn (a part may have been drawn).
class CompressedBitmapDecoder {
 public:
  virtual ~CompressedBitmapDecoder() = default;
  virtual int Draw(std::span<const uint8_t> record, uint16_t* dest, int width, int rowLength,
                   int height) = 0;
};

class HostPrimitives {
 public:
  virtual ~HostPrimitives() = default;

  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // All pixels 0.
  virtual void Clear() = 0;
  // Fills [x1, x2) x [y1, y2) after putting the corners in order.
  virtual void FillRect(int x1, int y1, int x2, int y2, uint16_t colour) = 0;
  // Colour runs from `start` in the left column (top row) to `end` in the
  // right column (bottom row).
  virtual void GradientH(int x1, int y1, int x2, int y2, uint16_t start, uint16_t end) = 0;
  virtual void GradientV(int x1, int y1, int x2, int y2, uint16_t start, uint16_t end) = 0;
  // Both end points included.
  virtual void Line(int x1, int y1, int x2, int y2, uint16_t colour) = 0;
  virtual void ClippedLine(int x1, int y1, int x2, int y2, const Rect& clip, uint16_t colour) = 0;
  // alpha 0 keeps the pixel, 255 writes the colour, others blend.
  virtual void AlphaPixel(int x, int y, uint8_t alpha, uint16_t colour) = 0;
  // Pixels written or read one after another inside the window, left to
  // right and top to bottom, wrapping to its top-left corner.
  virtual void SetPixelWindow(const Rect& window) = 0;
  virtual void WritePixel(uint16_t colour) = 0;
  // The same as WritePixel for each colour in turn; hosts write runs faster.
  virtual void WritePixels(std::span<const uint16_t> colours) {
    for (const uint16_t c : colours) WritePixel(c);
  }
  // A two-colour byte mask through a pixel window on `box`: box.Height() rows
  // of box.Width() bytes, `stride` bytes apart; non-zero bytes write `ink`,
  // zero bytes `paper`. Hosts write it straight into their pixels.
  virtual void WriteMask(const Rect& box, const uint8_t* mask, size_t stride, uint16_t ink, uint16_t paper) {
    SetPixelWindow(box);
    const Rect w = box.Ordered();
    std::array<uint16_t, 256> run;
    for (int y = 0; y < w.Height(); ++y)
      for (int x = 0; x < w.Width(); x += int(run.size())) {
        const int n = std::min(w.Width() - x, int(run.size()));
        const uint8_t* m = mask + size_t(y) * stride + size_t(x);
        for (int i = 0; i < n; ++i) run[size_t(i)] = m[i] ? ink : paper;
        WritePixels(std::span<const uint16_t>(run.data(), size_t(n)));
      }
  }
  virtual uint16_t ReadPixel() = 0;
  // Copies the bitmap with its top-left corner at (x, y), clipped to `clip`;
  // with a key colour, pixels of that colour are left out.
  virtual void DrawRawBitmap(int x, int y, const RawBitmap& bitmap, const Rect& clip,
                             std::optional<uint16_t> key) = 0;
  // Draws a compressed bitmap record into `rect`; 0 or -1.
  virtual int DrawCompressedBitmap(const Rect& rect, std::span<const uint8_t> record) = 0;
};

}  // namespace kv
