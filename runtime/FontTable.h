#pragma once
// The project's bitmap fonts: the font table (section 254) and the font
// records that the loader copies into the graphic engine's font store.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kv {

struct FontTableEntry {
  uint16_t size = 0;    // bytes of the font record
  uint32_t offset = 0;  // file offset of the font record
};

// Entries of a font table section (only those inside it).
std::vector<FontTableEntry> ParseFontTable(std::span<const uint8_t> section, bool* truncated = nullptr);

struct Glyph {
  char16_t code = 0;
  uint8_t width = 0;   // pixels; also the advance
  uint8_t height = 0;  // pixels
  uint32_t maskOffset = 0;  // file offset of width x height mask bytes, non-zero = ink
};

struct FontView {
  int16_t id = 0;
  uint16_t lineHeight = 0;  // pixels
  std::span<const uint8_t> record;
  size_t GlyphCount() const;
  Glyph GlyphAt(size_t i) const;
  // Binary search by code unit; false when the font has no glyph for it.
  bool FindGlyph(char16_t code, Glyph* glyph) const;
};

// A font record: u16 size, u16, i16 id, u16 line height, u16, u16 glyph count,
// glyphs of 8 bytes. False when the record is too short for its header.
bool ParseFontRecord(std::span<const uint8_t> record, FontView* font);

// The graphic engine's store of font records: packed from its start, below
// 131,072 bytes; the remaining 64 KiB receive the glyph mask being drawn.
constexpr size_t kFontStoreSize = 196608;
constexpr size_t kFontRecordLimit = 131072;
constexpr size_t kGlyphMaskArea = 65536;

class FontStore {
 public:
  void Clear() {
    used_ = 0;
    fonts_.clear();
  }
  // Appends a font record; false when it does not fit below the limit or is
  // not a font record.
  bool Add(std::span<const uint8_t> record);
  // The first font with `id`.
  const FontView* Find(int16_t id) const;
  size_t FontCount() const { return fonts_.size(); }
  const FontView& FontAt(size_t i) const { return fonts_[i]; }
  std::span<uint8_t> MaskArea() { return std::span<uint8_t>(store_).subspan(kFontRecordLimit, kGlyphMaskArea); }

 private:
  std::array<uint8_t, kFontStoreSize> store_{};
  size_t used_ = 0;
  std::vector<FontView> fonts_;
};

}  // namespace kv
