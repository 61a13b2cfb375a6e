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
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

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
// True when the table promises more entries than it holds.
bool FontTableTruncated(std::span<const uint8_t> table);

// The graphic engine's store of font records: copies packed from its start,
// so the fonts stay valid after the project's bytes are gone. Filled by the
// loader at connect; drawing only reads it.
class FontStore {
 public:
  static constexpr size_t kSize = 131072;

  FontStore();
  void Clear();
  // Clears the store and adds every font of a font table whose record lies
  // in `file`, in table order. Returns the number added; the entries that
  // could not be added go to `refused` when given.
  int LoadTable(std::span<const uint8_t> table, std::span<const uint8_t> file,
                std::vector<FontTableEntry>* refused = nullptr);
  // Appends a copy of a font record. Refused (false) when the record is not
  // valid or the store has no room left for it.
  bool Add(std::span<const uint8_t> record);
  // The first font with the id.
  std::optional<FontView> Find(int16_t id) const;
  int FontCount() const { return static_cast<int>(slots_.size()); }
  FontView FontAt(int index) const;
  size_t used() const { return used_; }

 private:
  struct Slot {
    uint32_t offset;  // in the store
    uint32_t size;    // bytes
  };
  std::unique_ptr<uint8_t[]> bytes_;
  size_t used_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace kv
