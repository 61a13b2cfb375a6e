#pragma once
// The drawing side of the host window: the primitives over the runtime's own
// frame buffer. The Qt window shows `frame()` scaled and repaints the parts
// `frame().changedRects()` reports.
#include <cstdint>
#include <vector>

#include "runtime/draw/FrameBuffer.h"
#include "runtime/draw/HostPrimitives.h"

namespace kv {

class HostScreen final : public HostPrimitives {
 public:
  HostScreen() = default;

  // Rebuilds the frame buffer, zeroed.
  void SetScreenSize(int width, int height);
  // The project stores raw bitmap pixels high byte first ("PF" mark).
  void SetSwapPixelBytes(bool swap) { swapBytes_ = swap; }
  bool swapPixelBytes() const { return swapBytes_; }
  // The decoder of compressed bitmap records; without one they draw nothing.
  void SetBitmapDecoder(CompressedBitmapDecoder* decoder) { decoder_ = decoder; }

  FrameBuffer& frame() { return fb_; }
  const FrameBuffer& frame() const { return fb_; }
  uint16_t Pixel(int x, int y) const { return fb_.At(x, y); }

  int Width() const override { return fb_.width(); }
  int Height() const override { return fb_.height(); }
  void Clear() override { fb_.Clear(); }
  void FillRect(int x1, int y1, int x2, int y2, uint16_t colour) override;
  void GradientH(int x1, int y1, int x2, int y2, uint16_t start, uint16_t end) override;
  void GradientV(int x1, int y1, int x2, int y2, uint16_t start, uint16_t end) override;
  void Line(int x1, int y1, int x2, int y2, uint16_t colour) override;
  void ClippedLine(int x1, int y1, int x2, int y2, const Rect& clip, uint16_t colour) override;
  void AlphaPixel(int x, int y, uint8_t alpha, uint16_t colour) override;
  void SetPixelWindow(const Rect& window) override;
  void WritePixel(uint16_t colour) override;
  void WritePixels(std::span<const uint16_t> colours) override;
  void WriteMask(const Rect& box, const uint8_t* mask, size_t stride, uint16_t ink, uint16_t paper) override;
  uint16_t ReadPixel() override;
  void DrawRawBitmap(int x, int y, const RawBitmap& bitmap, const Rect& clip,
                     std::optional<uint16_t> key) override;
  int DrawCompressedBitmap(const Rect& rect, std::span<const uint8_t> record) override;

 private:
  void AdvanceWindow();

  FrameBuffer fb_;
  bool swapBytes_ = false;
  CompressedBitmapDecoder* decoder_ = nullptr;
  // Pixel window: its rectangle and the next position.
  Rect window_;
  int wx_ = 0, wy_ = 0;
  bool windowTouched_ = false;
  // Staging area for compressed bitmaps that reach past the screen edge, sized
  // with the screen so drawing never allocates.
  std::vector<uint16_t> staging_ = std::vector<uint16_t>(
      static_cast<size_t>(FrameBuffer::kDefaultWidth) * FrameBuffer::kDefaultHeight);
};

}  // namespace kv
