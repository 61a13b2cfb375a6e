// Fuzz target: the bitmap decoder. The first four bytes give width and height
// (each 1..512, which bounds the decompressed size); the rest is the record.
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int w = 1 + (kv::GetLE16(data) % 512);
  const int h = 1 + (kv::GetLE16(data + 2) % 512);
  const std::span<const uint8_t> rec(data + 4, size - 4);
  static std::vector<uint16_t> frame(size_t(512 + 7) * 512);
  const int stride = w + 7;
  kv::DrawCompressedBitmap(rec, frame.data(), w, stride, h);
  kv::DrawRawPicture(rec, (w & 1) != 0, frame.data(), w, stride, h);
  kv::DrawRawImage(rec, (h & 1) != 0, frame.data(), w, stride, h, (w & 2) ? 0 : -1);
  return 0;
}
