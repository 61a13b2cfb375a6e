#pragma once
// Encodes RGB565 pixels into the two bitmap storage forms of a project file:
// raw rows (with or without the 8-byte picture header) and compressed bitmap
// records (raw DEFLATE over PNG-filtered rows).
#include <cstdint>
#include <string>
#include <vector>

namespace kv::pfbuild {

struct Pixels565 {
  int width = 0;
  int height = 0;
  std::vector<uint16_t> px;         // row by row
  std::vector<uint8_t> transparent;  // optional, 1 = transparent pixel (kind 3)
  bool HasTransparency() const;
};

// Raw image rows; `highByteFirst` for projects marked "PF".
std::vector<uint8_t> EncodeRawImage(const Pixels565& img, bool highByteFirst);
// A raw picture: u16 width, u16 height, 4 zero bytes, then the rows.
std::vector<uint8_t> EncodeRawPicture(const Pixels565& img, bool highByteFirst);

struct CompressOptions {
  int kind = -1;             // 0..3, or -1: palette when it fits, transparency when needed, else RGB
  std::vector<int> filters;  // empty: chosen per row; one value: every row; several: cycled over the rows
  int level = 9;
};

// The compressed bitmap record; false with `error` when the pixels do not fit
// the kind (too many colours for a palette, transparency without kind 3).
bool EncodeCompressed(const Pixels565& img, const CompressOptions& opt, std::vector<uint8_t>* record,
                      std::string* error);

// PNG filtering of packed rows (`bpp` bytes per pixel); exposed for tests.
std::vector<uint8_t> FilterRows(const std::vector<uint8_t>& rows, int rowBytes, int height, int bpp,
                                const std::vector<int>& filters);

}  // namespace kv::pfbuild
