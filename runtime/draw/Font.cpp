/*
 * Reads bitmap font records and the font table at fixed little-endian offsets, and keeps validated
 * copies of the records in a fixed-size packed store. FontView::Parse checks that the header and
 * glyph list fit before any accessor runs, so the accessors index without further checks.
 * LoadTable walks the table entries and checks each against the project file before passing it to
 * Add. Add copies the record after the last one and keeps its offset and size in a slot. Find
 * scans the slots in order and returns the first font whose id matches.
 */
#include "runtime/draw/Font.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace kv {

std::optional<FontView> FontView::Parse(std::span<const uint8_t> record) {
  if (record.size() < kHeaderSize) return std::nullopt;
  const size_t glyphs = GetLE16(record.data() + 10);
  // With the count read as 16 bits, header plus glyph bytes is at most about 524 KB and cannot
  // overflow.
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
  // An empty glyph list gives hi = -1, so the loop never runs.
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
  // Entries past the table's end are dropped: a 30-byte table claiming 5 entries yields (30 - 6) /
  // 8 = 3.
  const size_t fit = (table.size() - 6) / 8;
  return static_cast<int>(n < fit ? n : fit);
}

std::optional<FontTableEntry> FontTableAt(std::span<const uint8_t> table, int index) {
  if (index < 0 || index >= FontTableCount(table)) return std::nullopt;
  const uint8_t* p = table.data() + 6 + static_cast<size_t>(index) * 8;
  return FontTableEntry{GetLE16(p + 2), GetLE32(p + 4)};
}

bool FontTableTruncated(std::span<const uint8_t> table) {
  // Under 6 bytes no count can be read, so any non-empty table that short counts as truncated.
  if (table.size() < 6) return !table.empty();
  return GetLE16(table.data() + 4) > (table.size() - 6) / 8;
}

FontStore::FontStore() : bytes_(new uint8_t[kSize]()) {
  // Every record has at least a header, which bounds the count; adding then
  // never allocates.
  slots_.reserve(kSize / FontView::kHeaderSize);
}

void FontStore::Clear() {
  slots_.clear();
  used_ = 0;
}

int FontStore::LoadTable(std::span<const uint8_t> table, std::span<const uint8_t> file,
                         std::vector<FontTableEntry>* refused) {
  Clear();
  int added = 0;
  const int n = FontTableCount(table);
  for (int i = 0; i < n; ++i) {
    const FontTableEntry e = *FontTableAt(table, i);
    // A record outside the file is not copied.
    const bool inside = e.fileOffset <= file.size() && e.recordSize <= file.size() - e.fileOffset;
    if (inside && Add(file.subspan(e.fileOffset, e.recordSize))) {
      ++added;
    } else if (refused) {
      refused->push_back(e);
    }
  }
  return added;
}

bool FontStore::Add(std::span<const uint8_t> record) {
  if (!FontView::Parse(record)) return false;
  // used_ grows only by records that fit, so kSize - used_ never underflows.
  if (record.size() > kSize - used_) return false;
  std::memcpy(bytes_.get() + used_, record.data(), record.size());
  slots_.push_back({static_cast<uint32_t>(used_), static_cast<uint32_t>(record.size())});
  used_ += record.size();
  return true;
}

FontView FontStore::FontAt(int index) const {
  // at() throws for an index outside the slots.
  const Slot& s = slots_.at(static_cast<size_t>(index));
  // Checked when added; the copy cannot have changed since.
  return *FontView::Parse({bytes_.get() + s.offset, s.size});
}

std::optional<FontView> FontStore::Find(int16_t id) const {
  for (int i = 0; i < FontCount(); ++i) {
    const FontView f = FontAt(i);
    if (f.id() == id) return f;
  }
  return std::nullopt;
}

}  // namespace kv
