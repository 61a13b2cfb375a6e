/*
 * Reads the 8-byte entries of the font table, views the 12-byte header and the 8-byte glyph
 * entries of a font record, and copies records into one fixed store. FontStore::Add copies a
 * record first and builds its FontView over the copy, so each stored view points into store_ and
 * stays valid until Clear, whatever happens to the caller's bytes.
 */
#include "runtime/FontTable.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace kv {

// The section has a 6-byte head with the u16 entry count at offset 4. Each entry holds a u16 size
// at +2 and a u32 offset at +4. For example, a 30-byte section holds (30 - 6) / 8 = 3 entries, so
// a count of 5 yields 3 entries and sets truncated.
std::vector<FontTableEntry> ParseFontTable(std::span<const uint8_t> section, bool* truncated) {
  std::vector<FontTableEntry> out;
  if (truncated) *truncated = false;
  if (section.size() < 6) {
    // Under 6 bytes no entry can be read, but only a non-empty section counts as truncated.
    if (truncated) *truncated = !section.empty();
    return out;
  }
  const size_t count = GetLE16(section.data() + 4);
  const size_t fit = (section.size() - 6) / 8;
  if (truncated) *truncated = count > fit;
  for (size_t i = 0; i < std::min(count, fit); ++i) {
    const uint8_t* e = section.data() + 6 + i * 8;
    out.push_back({GetLE16(e + 2), GetLE32(e + 4)});
  }
  return out;
}

bool ParseFontRecord(std::span<const uint8_t> record, FontView* font) {
  if (record.size() < 12) return false;
  font->id = static_cast<int16_t>(GetLE16(record.data() + 4));
  font->lineHeight = GetLE16(record.data() + 6);
  font->record = record;
  return true;
}

size_t FontView::GlyphCount() const {
  if (record.size() < 12) return 0;
  // The declared count is clamped to the glyph entries that lie whole after the header.
  return std::min<size_t>(GetLE16(record.data() + 10), (record.size() - 12) / 8);
}

// There is no bounds check here: `i` must be below GlyphCount.
Glyph FontView::GlyphAt(size_t i) const {
  const uint8_t* g = record.data() + 12 + i * 8;
  return {static_cast<char16_t>(GetLE16(g)), g[2], g[3], GetLE32(g + 4)};
}

// This needs the glyphs sorted by ascending code. If a code is duplicated, any one of the matching
// entries may be returned.
bool FontView::FindGlyph(char16_t code, Glyph* glyph) const {
  size_t lo = 0, hi = GlyphCount();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const Glyph g = GlyphAt(mid);
    if (g.code == code) {
      *glyph = g;
      return true;
    }
    if (g.code < code) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

bool FontStore::Add(std::span<const uint8_t> record) {
  FontView probe;
  if (!ParseFontRecord(record, &probe)) return false;
  // The check is written as limit minus used_ so it cannot overflow. used_ never passes the limit,
  // so the subtraction never wraps.
  if (record.size() > kFontRecordLimit - used_) return false;
  std::memcpy(store_.data() + used_, record.data(), record.size());
  FontView v;
  // Parsing again over the copy makes the view refer to store_. It cannot fail, because the probe
  // already passed on the same bytes.
  ParseFontRecord(std::span<const uint8_t>(store_.data() + used_, record.size()), &v);
  fonts_.push_back(v);
  used_ += record.size();
  return true;
}

// A linear scan, so on duplicate ids the font added first wins.
const FontView* FontStore::Find(int16_t id) const {
  for (const FontView& f : fonts_)
    if (f.id == id) return &f;
  return nullptr;
}

}  // namespace kv
