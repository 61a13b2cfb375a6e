#pragma once
// The compressed bitmap records of the devices that store their bitmaps
// compressed (raw DEFLATE data holding PNG-filtered rows). Raw pictures and
// images are drawn by the host screen itself. Pixels go into a 16-bit frame
// buffer given as a pointer to the first destination pixel and a row length.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/draw/HostPrimitives.h"

namespace kv {

// Decoded rows are unfiltered in place in one static buffer of this size; an
// image whose filtered size is larger cannot be drawn.
constexpr size_t kBitmapWorkBufferSize = 0x300D00;  // 3,149,056 bytes

enum CompressedBitmapKind : uint8_t { kBitmapRaw = 0, kBitmapRgb = 1, kBitmapPalette = 2, kBitmapPaletteTransparent = 3 };

// Draws a compressed bitmap record of `width` x `height` pixels; `rowLength`
// is the destination's row length in pixels. 0 on success, -1 on any failure
// (unknown kind, record too short, bad stream, bad filter byte, image larger
// than the work buffer); on failure nothing or part of the image is drawn.
// Uses the static work buffer: call from one thread only.
int DrawCompressedBitmap(std::span<const uint8_t> record, uint16_t* dest, int width, int rowLength, int height);

// Raw DEFLATE (RFC 1951, no wrapper) of the whole stream into `dest`. The
// number of bytes produced, or -1 for a bad stream or output that does not fit.
long Inflate(uint8_t* dest, size_t destSize, const uint8_t* src, size_t srcSize);

// PNG row filters undone in place: rows of 1 filter byte + row bytes in,
// packed rows out. 0, or -1 for a filter byte above 4. `buffer` must hold
// height x (1 + row bytes) bytes.
int Unfilter(uint8_t* buffer, size_t bufferSize, int width, int height, int bitsPerPixel);

// Filtered size of an image: height x (1 + row bytes); 0 when it overflows.
size_t FilteredImageSize(int width, int height, int bitsPerPixel);

// The drawing engine's seam for compressed bitmap records, served by the
// decoder above. One per host screen; the work buffer is still shared.
class ProjectBitmapDecoder final : public CompressedBitmapDecoder {
 public:
  int Draw(std::span<const uint8_t> record, uint16_t* dest, int width, int rowLength, int height) override {
    return DrawCompressedBitmap(record, dest, width, rowLength, height);
  }
};

}  // namespace kv
