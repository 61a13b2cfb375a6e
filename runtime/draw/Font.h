#pragma once
// Bitmap fonts of a project: the font table (section 254) and the font
// records it points at. All fields little-endian; every read is checked.
//
// Font record:
//   0  u16 record size (bytes)       6  u16 line height (pixels)
//   2  u16 not used                  8  u16 not used
//   4  i16 font id                   10 u16 glyph count g
//   12 g x 8 bytes glyphs, ascending by code: u16 UTF-16 code unit,
//      u8 width (pixels, also the advance), u8 height (pixels),
//      u32 file offset of the mask (width x height bytes, non-zero = ink)
#include <cstdint>
#include <optional>
#include <span>

namespace kv {

struct Glyph {
  char16_t code = 0;
  int width = 0;   // pixels; the pen advances by it
  int height = 0;  // pixels
  uint32_t maskOffset = 0;  // file offset of width x height mask bytes
};

// A validated font record (a view; the bytes stay where they are).
class FontView {
 public:
  static constexpr size_t kHeaderSize = 12;
  static constexpr size_t kGlyphSize = 8;

  // Nothing when the record is shorter than its header or its glyph list.
  static std::optional<FontView> Parse(std::span<const uint8_t> record);

  int16_t id() const;
  int lineHeight() const;  // pixels
  int glyphCount() const;
  std::optional<Glyph> GlyphAt(int index) const;
  // Binary search of the sorted glyph list.
  std::optional<Glyph> Find(char16_t code) const;
  // Advance of a character in pixels; 0 when the font has no glyph for it.
  int Advance(char16_t code) const;
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  explicit FontView(std::span<const uint8_t> b) : bytes_(b) {}
  std::span<const uint8_t> bytes_;
};

// One entry of the font table: where the record lies in the project file.
struct FontTableEntry {
  uint16_t recordSize = 0;  // bytes
  uint32_t fileOffset = 0;
};

// Font table: 4 bytes not used, u16 count n, n entries of 8 bytes (u16 not
// used, u16 record size, u32 file offset). Returns the number of entries that
// lie inside the table (a short table yields the entries it holds).
int FontTableCount(std::span<const uint8_t> table);
std::optional<FontTableEntry> FontTableAt(std::span<const uint8_t> table, int index);

}  // namespace kv
