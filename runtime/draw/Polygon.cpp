/*
 * Fills a polygon with smoothed edges, with coordinates in 1/256 pixel and the last point joined
 * to the first. Each pixel row of the clipped bounding box is sampled on sixteen sub-rows, and the
 * edge crossings of each sub-row are sorted. Lengths inside the outline, by the non-zero winding
 * rule, are summed per pixel, and the sum becomes the alpha for AlphaPixel.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/draw/Graphic.h"

namespace kv {
namespace {

// Each pixel row is sampled on this many sub-rows; along a sub-row the
// covered length is exact to 1/256 pixel.
constexpr int kSubRows = 16;
constexpr int kFull = kSubRows * 256;  // coverage of a fully covered pixel

struct Crossing {
  int64_t x;  // 1/256 pixel
  int dir;    // +1 edge going down, -1 going up
};

// Rounds toward minus infinity, e.g. -1 gives -1, where plain division would give 0.
int64_t FloorDiv256(int64_t v) { return v >= 0 ? v / 256 : -((-v + 255) / 256); }

}  // namespace

void TPFRT_Graphic::FillPolygon(std::span<const Point88> pts, uint16_t colour) {
  const size_t n = pts.size();
  if (n < 3 || n > kMaxPolygonPoints) return;
  int64_t minX = pts[0].x, maxX = pts[0].x, minY = pts[0].y, maxY = pts[0].y;
  for (const Point88& p : pts) {
    minX = std::min<int64_t>(minX, p.x);
    maxX = std::max<int64_t>(maxX, p.x);
    minY = std::min<int64_t>(minY, p.y);
    maxY = std::max<int64_t>(maxY, p.y);
  }
  const int64_t px0 = std::max<int64_t>(0, FloorDiv256(minX));
  // The fill is also cut to at most kMaxPolygonWidth columns from px0.
  const int64_t px1 = std::min<int64_t>({int64_t(host_.Width()), FloorDiv256(maxX) + 1,
                                         px0 + kMaxPolygonWidth});
  const int64_t py0 = std::max<int64_t>(0, FloorDiv256(minY));
  const int64_t py1 = std::min<int64_t>(host_.Height(), FloorDiv256(maxY) + 1);
  if (px0 >= px1 || py0 >= py1) return;
  const int64_t spanLeft = px0 * 256, spanRight = px1 * 256;
  auto& acc = *coverage_;
  std::array<Crossing, kMaxPolygonPoints> xs;

  for (int64_t py = py0; py < py1; ++py) {
    std::fill(acc.begin(), acc.begin() + (px1 - px0), 0);
    for (int s = 0; s < kSubRows; ++s) {
      // Sub-row centres lie 256/16 = 16 units apart, the first at 8, so pixel row 3 samples 776,
      // 792, up to 1016.
      const int64_t sy = py * 256 + s * (256 / kSubRows) + 128 / kSubRows;
      size_t count = 0;
      for (size_t i = 0; i < n; ++i) {
        const Point88& a = pts[i];
        const Point88& b = pts[(i + 1) % n];
        if (a.y == b.y) continue;
        const int64_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
        // Half-open in y, so a vertex the outline passes straight through is counted by only one
        // of its two edges.
        if (sy < lo || sy >= hi) continue;
        const double x = a.x + double(sy - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y);
        Crossing c{static_cast<int64_t>(std::clamp(std::floor(x), -1e12, 1e12)),
                   b.y > a.y ? 1 : -1};
        // Insertion keeps the crossings sorted by x.
        size_t k = count++;
        while (k > 0 && xs[k - 1].x > c.x) {
          xs[k] = xs[k - 1];
          --k;
        }
        xs[k] = c;
      }
      int winding = 0;
      int64_t start = 0;
      for (size_t k = 0; k < count; ++k) {
        const int before = winding;
        winding += xs[k].dir;
        if (before == 0 && winding != 0) start = xs[k].x;
        // A span closes only when the winding comes back to zero; e.g. an outline overlapping
        // itself, with winding 1, 2, 1, 0, fills as one span.
        if (before == 0 || winding != 0) continue;
        const int64_t xa = std::max(start, spanLeft), xb = std::min(xs[k].x, spanRight);
        for (int64_t x = xa; x < xb;) {
          const int64_t cell = x / 256, cellEnd = std::min(xb, (cell + 1) * 256);
          acc[cell - px0] += static_cast<int32_t>(cellEnd - x);
          x = cellEnd;
        }
      }
    }
    for (int64_t px = px0; px < px1; ++px) {
      const int32_t cover = acc[px - px0];
      if (cover <= 0) continue;
      // Full coverage, 4096, gives 255; half, 2048, gives (2048 x 255 + 2048) / 4096 = 128.
      const int alpha = std::min(255, (cover * 255 + kFull / 2) / kFull);
      if (alpha > 0) host_.AlphaPixel(int(px), int(py), static_cast<uint8_t>(alpha), colour);
    }
  }
}

}  // namespace kv
