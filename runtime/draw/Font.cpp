#include "runtime/draw/Font.h"

#include "platform/ByteOrder.h"

namespace kv {

std::optional<FontView> FontView::Parse(std::span<const uint8_t> record) {
  if (record.size() < kHeaderSize) return std::nullopt;
  const size_t glyphs = GetLE16(record.data() + 10);
  if (record.size() < kHeaderSize + glyphs * kGlyphSize) return std::nullopt;
  return FontView(record);
}

int16_t FontView::id() const { return static_cast<int16_t>(GetLE16(bytes_.data() + 4)); }
int FontView::lineHeight() const { return GetLE16(bytes_.data() + 6); }
int FontView::glyphCount() const { return GetLE16(bytes_.data() + 10); }

std::optional<Glyph> FontView::GlyphAt(int index) const {
  if (index < 0 || index >= glyphCount()) return std::nullopt;
  const uint8_t* p = bytes_.data() + kHeaderSize + static_cast<size_t>(index) * kGlyphSize;
  return Glyph{static_cast<char16_t>(GetLE16(p)), p[2], p[3], GetLE32(p + 4)};
}

std::optional<Glyph> FontView::Find(char16_t code) const {
  int lo = 0, hi = glyphCount() - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    const char16_t c =
        static_cast<char16_t>(GetLE16(bytes_.data() + kHeaderSize + size_t(mid) * kGlyphSize));
    if (c == code) return GlyphAt(mid);
    if (c < code) lo = mid + 1;
    else hi = mid - 1;
  }
  return std::nullopt;
}

int FontView::Advance(char16_t code) const {
  const auto g = Find(code);
  return g ? g->width : 0;
}

int FontTableCount(std::span<const uint8_t> table) {
  if (table.size() < 6) return 0;
  const size_t n = GetLE16(table.data() + 4);
  const size_t fit = (table.size() - 6) / 8;
  return static_cast<int>(n < fit ? n : fit);
}

std::optional<FontTableEntry> FontTableAt(std::span<const uint8_t> table, int index) {
  if (index < 0 || index >= FontTableCount(table)) return std::nullopt;
  const uint8_t* p = table.data() + 6 + static_cast<size_t>(index) * 8;
  return FontTableEntry{GetLE16(p + 2), GetLE32(p + 4)};
}

}  // namespace kv
