#include "runtime/Decompress_bmp.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ByteOrder.h"

namespace kv {

namespace {

// One static buffer: decoding runs inside the drawing cycle and must not allocate.
alignas(64) uint8_t g_work[kBitmapWorkBufferSize];

constexpr size_t kRecordHead = 6;

inline uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

bool ValidSize(int width, int height, int rowLength) { return width > 0 && height > 0 && rowLength >= width; }

// Undoes the filter of row `i` in place: its filtered bytes start at
// i x (rb + 1), its output at i x rb; `prev` is the output of row i - 1 or
// null. Returns the output row, or null for an unknown filter byte. The input
// runs at least one byte ahead of the output, so every input byte is read
// before its place is overwritten.
template <size_t kBpp>
uint8_t* UnfilterRow(uint8_t* buf, size_t i, size_t rb, const uint8_t* prev) {
  const uint8_t* in = buf + i * (rb + 1);
  uint8_t* out = buf + i * rb;
  const uint8_t filter = *in++;
  switch (filter) {
    case 0:
      std::memmove(out, in, rb);
      break;
    case 1:
      for (size_t j = 0; j < rb; ++j) out[j] = uint8_t(in[j] + (j >= kBpp ? out[j - kBpp] : 0));
      break;
    case 2:
      if (prev)
        for (size_t j = 0; j < rb; ++j) out[j] = uint8_t(in[j] + prev[j]);
      else
        std::memmove(out, in, rb);
      break;
    case 3:
      for (size_t j = 0; j < rb; ++j) {
        const int a = j >= kBpp ? out[j - kBpp] : 0;
        const int b = prev ? prev[j] : 0;
        out[j] = uint8_t(in[j] + ((a + b) >> 1));
      }
      break;
    case 4:
      if (!prev) {
        // Without a row above, the predictor is always the left byte.
        for (size_t j = 0; j < rb; ++j) out[j] = uint8_t(in[j] + (j >= kBpp ? out[j - kBpp] : 0));
        break;
      }
      for (size_t j = 0; j < kBpp && j < rb; ++j) out[j] = uint8_t(in[j] + prev[j]);
      for (size_t j = kBpp; j < rb; ++j) out[j] = uint8_t(in[j] + Paeth(out[j - kBpp], prev[j], prev[j - kBpp]));
      break;
    default:
      return nullptr;
  }
  return out;
}

// Unfilters row by row and hands each finished row to `emit` while it is
// still intact (the next row's output only starts after it).
template <size_t kBpp, typename Emit>
int UnfilterRows(uint8_t* buf, size_t width, size_t height, Emit emit) {
  const size_t rb = width * kBpp;
  const uint8_t* prev = nullptr;
  for (size_t i = 0; i < height; ++i) {
    uint8_t* row = UnfilterRow<kBpp>(buf, i, rb, prev);
    if (!row) return -1;
    emit(i, row);
    prev = row;
  }
  return 0;
}

}  // namespace

size_t FilteredImageSize(int width, int height, int bitsPerPixel) {
  if (width <= 0 || height <= 0 || bitsPerPixel <= 0) return 0;
  const uint64_t rowBytes = (uint64_t(width) * uint64_t(bitsPerPixel) + 7) / 8;
  const uint64_t total = uint64_t(height) * (1 + rowBytes);
  if (total > std::numeric_limits<size_t>::max() / 2) return 0;
  return size_t(total);
}

long Inflate(uint8_t* dest, size_t destSize, const uint8_t* src, size_t srcSize) {
  if (srcSize > std::numeric_limits<uInt>::max() || destSize > std::numeric_limits<uInt>::max()) return -1;
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return -1;
  z.next_in = const_cast<Bytef*>(src);
  z.avail_in = uInt(srcSize);
  z.next_out = dest;
  z.avail_out = uInt(destSize);
  const int rc = inflate(&z, Z_FINISH);
  const long produced = long(destSize - z.avail_out);
  inflateEnd(&z);
  return rc == Z_STREAM_END ? produced : -1;
}

int Unfilter(uint8_t* buf, size_t bufferSize, int width, int height, int bitsPerPixel) {
  const size_t need = FilteredImageSize(width, height, bitsPerPixel);
  if (need == 0 || need > bufferSize) return -1;
  auto none = [](size_t, const uint8_t*) {};
  switch (bitsPerPixel) {
    case 8: return UnfilterRows<1>(buf, size_t(width), size_t(height), none);
    case 24: return UnfilterRows<3>(buf, size_t(width), size_t(height), none);
    default: return -1;  // the records hold 8- and 24-bit pixels only
  }
}

int DrawCompressedBitmap(std::span<const uint8_t> record, uint16_t* dest, int width, int rowLength, int height) {
  if (!dest || !ValidSize(width, height, rowLength) || record.size() < kRecordHead) return -1;
  const uint8_t kind = record[0];
  const size_t paletteSize = size_t(record[1]) + 1;
  const size_t dataSize = GetLE32(record.data() + 2);
  const size_t w = size_t(width), h = size_t(height), stride = size_t(rowLength);

  if (kind == kBitmapRaw) {
    if ((record.size() - kRecordHead) / 2 / w < h) return -1;
    const uint8_t* src = record.data() + kRecordHead;
    for (size_t y = 0; y < h; ++y, dest += stride)
      for (size_t x = 0; x < w; ++x, src += 2) dest[x] = GetLE16(src);
    return 0;
  }
  if (kind > kBitmapPaletteTransparent) return -1;

  const int bits = kind == kBitmapRgb ? 24 : 8;
  const size_t paletteBytes = kind == kBitmapRgb ? 0 : 2 * paletteSize;
  if (record.size() - kRecordHead < paletteBytes || dataSize > record.size() - kRecordHead - paletteBytes) return -1;
  const size_t filtered = FilteredImageSize(width, height, bits);
  if (filtered == 0 || filtered > kBitmapWorkBufferSize) return -1;

  // The stream must yield at least the whole image; extra output is ignored
  // as long as it fits the work buffer.
  const long produced = Inflate(g_work, kBitmapWorkBufferSize, record.data() + kRecordHead + paletteBytes, dataSize);
  if (produced < 0 || size_t(produced) < filtered) return -1;

  // Each row is converted as soon as it is unfiltered, while it is in cache.
  if (kind == kBitmapRgb) {
    return UnfilterRows<3>(g_work, w, h, [&](size_t y, const uint8_t* px) {
      uint16_t* d = dest + y * stride;
      for (size_t x = 0; x < w; ++x, px += 3) d[x] = uint16_t((unsigned(px[0]) << 11) | (unsigned(px[1]) << 5) | px[2]);
    });
  }

  // Indices past the palette have no colour: they leave the pixel unchanged,
  // like index 0 of a palette with transparency.
  uint16_t palette[256];
  bool opaque[256] = {};
  const uint8_t* pal = record.data() + kRecordHead;
  for (size_t i = 0; i < paletteSize; ++i) {
    palette[i] = GetLE16(pal + 2 * i);
    opaque[i] = true;
  }
  if (kind == kBitmapPaletteTransparent) opaque[0] = false;
  return UnfilterRows<1>(g_work, w, h, [&](size_t y, const uint8_t* px) {
    uint16_t* d = dest + y * stride;
    for (size_t x = 0; x < w; ++x)
      if (opaque[px[x]]) d[x] = palette[px[x]];
  });
}

}  // namespace kv
