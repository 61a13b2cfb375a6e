/*
 * Converts RGB565 pixels into the two bitmap forms a project file uses. The raw form writes two
 * bytes per pixel in the chosen byte order, and the picture variant adds an 8-byte size header.
 * EncodeCompressed picks a kind (0 raw rows, 1 one byte per colour channel, 2 palette, 3 palette
 * with index 0 for transparent pixels) and packs the rows to match. FilterRows then puts a PNG
 * filter type byte in front of each row and filters it, and Deflate compresses the result as a
 * bare DEFLATE stream. The record is a 6-byte head (kind, last palette index, u32 size of the
 * compressed data), then any palette, then that data.
 */
#include "tools/pfbuild/BitmapEncode.h"

#include <zlib.h>

#include <cstdlib>
#include <map>

#include "platform/ByteOrder.h"

namespace kv::pfbuild {

namespace {

// The PNG Paeth predictor: it picks whichever of left (a), above (b) or upper-left (c) is closest
// to a + b - c, preferring a and then b on ties. With a = 10, b = 20, c = 15: p = 15, and the
// distances 5, 5, 0 pick c.
uint8_t PaethPredict(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

// Filters one row byte by byte. `a` is the byte one pixel (`bpp` bytes) to the left, `b` the byte
// above, and `c` the byte above-left. Neighbours outside the image count as 0, including the whole
// row above when `prev` is null for the first row. The difference wraps modulo 256.
void FilterRow(int type, const uint8_t* cur, const uint8_t* prev, size_t rb, size_t bpp, uint8_t* out) {
  for (size_t j = 0; j < rb; ++j) {
    const int a = j >= bpp ? cur[j - bpp] : 0;
    const int b = prev ? prev[j] : 0;
    const int c = (prev && j >= bpp) ? prev[j - bpp] : 0;
    int pred = 0;
    switch (type) {
      case 1: pred = a; break;
      case 2: pred = b; break;
      case 3: pred = (a + b) >> 1; break;
      case 4: pred = PaethPredict(a, b, c); break;
      default: pred = 0; break;
    }
    out[j] = uint8_t(cur[j] - pred);
  }
}

// Negative window bits select raw DEFLATE with no zlib header or checksum. The output is sized by
// deflateBound, so a single Z_FINISH call completes the stream. The buffer is then trimmed to the
// bytes actually written.
bool Deflate(const std::vector<uint8_t>& in, int level, std::vector<uint8_t>* out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out->resize(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  const int rc = deflate(&z, Z_FINISH);
  out->resize(out->size() - z.avail_out);
  deflateEnd(&z);
  // Anything other than Z_STREAM_END counts as failure. The caller then reports "compression
  // failed".
  return rc == Z_STREAM_END;
}

}  // namespace

// An empty mask means no transparency.
bool Pixels565::HasTransparency() const {
  for (uint8_t t : transparent)
    if (t) return true;
  return false;
}

// Two bytes per pixel. For example, 0xF800 becomes F8 00 with highByteFirst and 00 F8 otherwise.
std::vector<uint8_t> EncodeRawImage(const Pixels565& img, bool highByteFirst) {
  std::vector<uint8_t> out(img.px.size() * 2);
  for (size_t i = 0; i < img.px.size(); ++i) {
    if (highByteFirst) PutBE16(&out[2 * i], img.px[i]);
    else PutLE16(&out[2 * i], img.px[i]);
  }
  return out;
}

std::vector<uint8_t> EncodeRawPicture(const Pixels565& img, bool highByteFirst) {
  std::vector<uint8_t> out(8);
  // The width and height are little-endian whatever the pixel byte order. Bytes 4 to 7 stay zero.
  PutLE16(&out[0], uint16_t(img.width));
  PutLE16(&out[2], uint16_t(img.height));
  std::vector<uint8_t> rows = EncodeRawImage(img, highByteFirst);
  out.insert(out.end(), rows.begin(), rows.end());
  return out;
}

// Each output row is one filter type byte followed by `rowBytes` filtered bytes, so the output is
// height × (rowBytes + 1) bytes.
std::vector<uint8_t> FilterRows(const std::vector<uint8_t>& rows, int rowBytes, int height, int bpp,
                                const std::vector<int>& filters) {
  const size_t rb = size_t(rowBytes);
  std::vector<uint8_t> out(size_t(height) * (rb + 1));
  std::vector<uint8_t> trial(rb);
  for (size_t i = 0; i < size_t(height); ++i) {
    const uint8_t* cur = rows.data() + i * rb;
    // `prev` points at the unfiltered row above in the input, as PNG filtering requires, not at
    // filtered output.
    const uint8_t* prev = i ? cur - rb : nullptr;
    uint8_t* dst = out.data() + i * (rb + 1);
    int type = 0;
    if (filters.empty()) {
      // The usual heuristic: the filter whose output has the smallest sum of
      // absolute (signed) values.
      long best = -1;
      for (int t = 0; t <= 4; ++t) {
        FilterRow(t, cur, prev, rb, size_t(bpp), trial.data());
        long sum = 0;
        for (uint8_t v : trial) sum += std::abs(int(int8_t(v)));
        // The comparison is strict, so on a tie the lower filter type wins, and an all-zero row
        // keeps filter 0.
        if (best < 0 || sum < best) {
          best = sum;
          type = t;
        }
      }
    } else {
      // A list is applied row by row in a cycle. With {1, 2}, rows 0, 2, 4… use Sub and rows 1, 3…
      // use Up.
      type = filters[i % filters.size()];
    }
    dst[0] = uint8_t(type);
    FilterRow(type, cur, prev, rb, size_t(bpp), dst + 1);
  }
  return out;
}

bool EncodeCompressed(const Pixels565& img, const CompressOptions& opt, std::vector<uint8_t>* record,
                      std::string* error) {
  const size_t n = img.px.size();
  const bool transparency = img.HasTransparency();
  // Palette in order of first appearance; kind 3 keeps index 0 for "transparent".
  std::map<uint16_t, int> index;
  std::vector<uint16_t> palette;
  int kind = opt.kind;
  // Automatic kind (-1) also builds the palette so it can tell whether a palette kind is possible.
  const bool wantPalette = kind == 2 || kind == 3 || kind < 0;
  bool paletteFits = true;
  if (wantPalette) {
    // When a slot is reserved, palette entry 0 stays free for transparent pixels. Those pixels are
    // skipped here, so their colour never takes a palette slot.
    const bool reserve = transparency || kind == 3;
    if (reserve) palette.push_back(0);
    for (size_t i = 0; i < n && paletteFits; ++i) {
      if (reserve && !img.transparent.empty() && img.transparent[i]) continue;
      if (index.count(img.px[i])) continue;
      // Counting the reserved slot, at most 256 entries fit: 256 colours without transparency, 255
      // with it. The first colour that needs one more slot stops the scan.
      if (palette.size() >= 256) {
        paletteFits = false;
        break;
      }
      index[img.px[i]] = int(palette.size());
      palette.push_back(img.px[i]);
    }
  }
  // Automatic choice: too many colours gives kind 1, otherwise transparency gives kind 3, and
  // anything else gives kind 2. Transparency with too many colours ends up as kind 1 and is
  // refused just below.
  if (kind < 0) kind = !paletteFits ? 1 : transparency ? 3 : 2;
  if (transparency && kind != 3) {
    *error = "transparent pixels need a palette bitmap with transparency (kind 3)";
    return false;
  }
  if ((kind == 2 || kind == 3) && !paletteFits) {
    *error = kind == 3 ? "more than 255 colours for a palette bitmap with transparency"
                       : "more than 256 colours for a palette bitmap";
    return false;
  }
  if (kind < 0 || kind > 3) {
    *error = "bitmap kind must be 0, 1, 2 or 3";
    return false;
  }
  for (int f : opt.filters)
    if (f < 0 || f > 4) {
      *error = "row filters are 0 (None) to 4 (Paeth)";
      return false;
    }

  // Head layout: [0] kind, [1] last palette index (0 when there is no palette), [2..5] size of the
  // data that follows the palette.
  record->assign(6, 0);
  (*record)[0] = uint8_t(kind);
  // Kind 0 stores the plain little-endian rows without compression, whatever the project's pixel
  // byte order.
  if (kind == 0) {
    std::vector<uint8_t> rows = EncodeRawImage(img, false);
    PutLE32(record->data() + 2, uint32_t(rows.size()));
    record->insert(record->end(), rows.begin(), rows.end());
    return true;
  }
  std::vector<uint8_t> rows;
  int bpp = 1;
  // Kind 1 splits each pixel into three bytes: 5-bit red, 6-bit green and 5-bit blue, unscaled.
  // For example, 0xFFFF becomes 31, 63, 31, with bpp 3 for filtering.
  if (kind == 1) {
    bpp = 3;
    rows.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
      rows[3 * i] = uint8_t(img.px[i] >> 11);
      rows[3 * i + 1] = uint8_t((img.px[i] >> 5) & 0x3F);
      rows[3 * i + 2] = uint8_t(img.px[i] & 0x1F);
    }
  } else {
    rows.resize(n);
    for (size_t i = 0; i < n; ++i)
      rows[i] = (!img.transparent.empty() && img.transparent[i]) ? 0 : uint8_t(index[img.px[i]]);
    (*record)[1] = uint8_t(palette.size() - 1);
    for (uint16_t c : palette) {
      uint8_t b[2];
      PutLE16(b, c);
      record->insert(record->end(), b, b + 2);
    }
  }
  // Palette rows default to no filter, as PNG encoders do.
  std::vector<int> filters = opt.filters;
  // Without a filter list, kind 1 falls through to the per-row heuristic in FilterRows.
  if (filters.empty() && kind != 1) filters = {0};
  // Row bytes are width × bpp: one byte per pixel for palette kinds and three for kind 1.
  const std::vector<uint8_t> filtered = FilterRows(rows, img.width * bpp, img.height, bpp, filters);
  std::vector<uint8_t> z;
  if (!Deflate(filtered, opt.level, &z)) {
    *error = "compression failed";
    return false;
  }
  PutLE32(record->data() + 2, uint32_t(z.size()));
  record->insert(record->end(), z.begin(), z.end());
  return true;
}

}  // namespace kv::pfbuild
