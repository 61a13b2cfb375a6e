// Fuzz target: the bitmap decoder. The first four bytes give width and height
// (each 1..512, which bounds the decompressed size); the rest is the record.
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/draw/HostScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int w = 1 + (kv::GetLE16(data) % 512);
  const int h = 1 + (kv::GetLE16(data + 2) % 512);
  const std::span<const uint8_t> rec(data + 4, size - 4);
  static std::vector<uint16_t> frame(size_t(512 + 7) * 512);
  const int stride = w + 7;
  kv::DrawCompressedBitmap(rec, frame.data(), w, stride, h);
  // The same bytes as a raw picture and a raw image, through the host screen.
  static kv::HostScreen* screen = [] {
    auto* s = new kv::HostScreen;
    s->SetScreenSize(512 + 7, 512);
    return s;
  }();
  const kv::Rect clip{0, 0, w, h};
  screen->SetSwapPixelBytes((w & 1) != 0);
  if (const auto pic = kv::ParsePicture(rec)) screen->DrawRawBitmap(0, 0, *pic, clip, std::nullopt);
  screen->SetSwapPixelBytes((h & 1) != 0);
  screen->DrawRawBitmap(0, 0, kv::ImageOfSize(rec, w, h), clip,
                        (w & 2) ? std::optional<uint16_t>(0) : std::nullopt);
  return 0;
}
