/*
 * Reads the project's trend table: a header with an entry count, fixed-size entries that point at
 * each trend's definition and sample ring, and definitions followed by per-channel records.
 * TrendTable bounds every offset by the bytes it holds and by the declared block size. At
 * validates one entry and returns a TrendView over its definition and, when those bytes are
 * present, its ring; Definition copies a view into a value type, and UsableTrends drops entries
 * with a repeated id or overlapping space. The value helpers decode samples by data type, and
 * FindTrendName walks a separate name section.
 */
#include "runtime/trends/TrendTable.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "runtime/ScreenRecord.h"

namespace kv::trends {

// Types 2/3 take one byte, 4/5 two and 6/7 four, the odd one of each pair signed; any other type
// has width 0 and decodes as 0.
size_t ValueWidth(uint8_t dataType) {
  switch (dataType) {
    case 2:
    case 3: return 1;
    case 4:
    case 5: return 2;
    case 6:
    case 7: return 4;
    default: return 0;
  }
}

bool SignedValues(uint8_t dataType) { return dataType == 3 || dataType == 5 || dataType == 7; }

int64_t DecodeValue(const uint8_t* p, uint8_t dataType) {
  const size_t width = ValueWidth(dataType);
  if (width == 0) return 0;
  uint32_t raw = 0;
  // Bytes are read low byte first.
  for (size_t b = 0; b < width; ++b) raw |= uint32_t(p[b]) << (8 * b);
  if (!SignedValues(dataType)) return raw;
  const uint32_t sign = 1u << (8 * width - 1);
  // Example with width 2: raw 0xFFFE has the sign bit 0x8000 set, so the result is 65534 - 65536 =
  // -2; an unsigned type returns 65534.
  return (raw & sign) ? int64_t(raw) - (int64_t(1) << (8 * width)) : int64_t(raw);
}

size_t MinRecordSize(uint8_t dataType, size_t channels) {
  // Type 5 with 3 channels needs 10 + 3 x 2 = 16 bytes.
  return kSampleHeaderSize + channels * ValueWidth(dataType);
}

// --- TrendView ------------------------------------------------------------------------

uint16_t TrendView::U16(size_t o) const { return GetLE16(def_.data() + o); }
uint32_t TrendView::U32(size_t o) const { return GetLE32(def_.data() + o); }
void TrendView::Put16(size_t field, uint16_t v) { PutLE16(def_.data() + field, v); }
void TrendView::Put32(size_t field, uint32_t v) { PutLE32(def_.data() + field, v); }

// The stored count is capped at the ring capacity, so readers never index past the ring.
uint16_t TrendView::validCount() const { return std::min(U16(kDefValidCount), ringCapacity()); }

// An index past the channel count, or a variable reference that does not parse, gives default
// values.
TrendChannel TrendView::Channel(size_t i) const {
  TrendChannel c;
  if (i >= channelCount()) return c;
  const RecordReader r(def_.subspan(kDefinitionHeaderSize + i * kChannelSize, kChannelSize));
  c.upper = r.I32(0);
  c.lower = r.I32(4);
  c.decimals = r.U8(8);
  c.colour = r.U16(10);
  c.var = r.Var(12).value_or(TDMGR_VarRef{});
  c.textSize = r.U16(22);
  c.textOffset = r.U32(24);
  return c;
}

// --- TrendTable -----------------------------------------------------------------------

TrendTable::TrendTable(std::span<uint8_t> bytes, size_t blockSize) : b_(bytes), block_(blockSize) {
  // Input too short for the table header leaves an empty span.
  if (b_.size() < kTableHeaderSize) {
    b_ = {};
    return;
  }
  // The declared count is capped at the number of whole entries the bytes hold, so a large count
  // cannot read past them.
  count_ = std::min<size_t>(GetLE16(b_.data() + 4), (b_.size() - kTableHeaderSize) / kTableEntrySize);
}

uint16_t TrendTable::DeclaredBlockSize(std::span<const uint8_t> bytes) {
  // Fewer than 10 bytes give 0, which FromSection turns into a table of no bytes.
  return bytes.size() >= 10 ? GetLE16(bytes.data() + 8) : uint16_t{0};
}

TrendTable TrendTable::FromSection(std::span<const uint8_t> section) {
  const size_t block = DeclaredBlockSize(section);
  // Only what the runtime copies into its block counts: a block declared
  // smaller than the section cuts the definitions there too.
  const size_t bytes = std::min(section.size(), block);
  // Look-ups never write; the view is mutable only for the runtime's sake.
  return TrendTable(std::span<uint8_t>(const_cast<uint8_t*>(section.data()), bytes), block);
}

TrendView TrendTable::At(size_t i, const char** why) const {
  const char* dummy = nullptr;
  // Binding to a local when `why` is null lets every return set the reason without a null check.
  const char*& reason = why ? *why : dummy;
  if (i >= count_) return reason = "no such table entry", TrendView{};
  const uint8_t* e = b_.data() + kTableHeaderSize + i * kTableEntrySize;
  const size_t defAt = GetLE16(e + 2);
  const size_t ringAt = GetLE32(e + 4);
  const size_t tableEnd = kTableHeaderSize + count_ * kTableEntrySize;
  // A definition before tableEnd would lie inside the header or the entries.
  if (defAt < tableEnd || defAt > b_.size() || b_.size() - defAt < kDefinitionHeaderSize)
    return reason = "definition outside the table", TrendView{};
  const uint8_t* d = b_.data() + defAt;
  const size_t channels = d[kDefChannels];
  const size_t defSize = kDefinitionHeaderSize + channels * kChannelSize;
  if (b_.size() - defAt < defSize) return reason = "channels run past the table", TrendView{};
  const uint8_t type = d[kDefDataType];
  const size_t recordSize = d[kDefRecordSize];
  if (recordSize < MinRecordSize(type, channels)) return reason = "record size too small for its channels", TrendView{};
  const size_t capacity = GetLE16(d + kDefRingCapacity);
  if (capacity == 0) return reason = "ring of 0 samples", TrendView{};
  const size_t ringSize = capacity * recordSize;
  // The ring is checked against the block, not the held bytes: it may lie in the part of the
  // runtime's block past the copied section.
  if (ringAt > block_ || block_ - ringAt < ringSize) return reason = "ring outside the block", TrendView{};
  // The ring must not overwrite the table header, the entries or its own definition.
  if (ringAt < tableEnd || (ringAt < defAt + defSize && defAt < ringAt + ringSize))
    return reason = "ring overlaps the table", TrendView{};
  // A ring outside the held bytes gives a view with no ring bytes that still keeps its offset.
  const bool ringHere = ringAt <= b_.size() && b_.size() - ringAt >= ringSize;
  return TrendView(b_.subspan(defAt, defSize), ringHere ? b_.subspan(ringAt, ringSize) : std::span<uint8_t>{},
                   ringAt);
}

size_t TrendTable::DefinitionOffset(size_t i) const {
  // An index past the count gives 0.
  return i < count_ ? GetLE16(b_.data() + kTableHeaderSize + i * kTableEntrySize + 2) : 0;
}

std::optional<TrendDefinition> TrendTable::Definition(size_t i) const {
  const TrendView v = At(i);
  if (!v.valid()) return std::nullopt;
  TrendDefinition d;
  d.id = v.id();
  d.dataType = v.dataType();
  d.recordSize = v.recordSize();
  d.ringCapacity = v.ringCapacity();
  d.visibility = v.visibility();
  d.definitionOffset = DefinitionOffset(i);
  d.ringOffset = v.ringOffset();
  for (size_t c = 0; c < v.channelCount(); ++c) d.channels.push_back(v.Channel(c));
  return d;
}

// Entries are taken in table order, and the first one wins: a later entry with the same id or with
// a ring or definition overlapping an accepted one is skipped, with its reason added to `why`.
std::vector<size_t> UsableTrends(const TrendTable& table, std::vector<std::string>* why) {
  struct Range {
    size_t begin, end;  // from the table start
  };
  std::vector<size_t> out;
  std::vector<Range> taken;
  std::vector<uint16_t> ids;
  // Ranges are half-open: [10, 20) and [20, 30) do not overlap.
  auto overlaps = [&](size_t begin, size_t size) {
    for (const Range& r : taken)
      if (begin < r.end && r.begin < begin + size) return true;
    return false;
  };
  for (size_t i = 0; i < table.count(); ++i) {
    const char* reason = "";
    const TrendView v = table.At(i, &reason);
    std::string line;
    size_t defAt = 0, ringSize = 0;
    if (v.valid()) {
      defAt = table.DefinitionOffset(i);
      ringSize = size_t(v.ringCapacity()) * v.recordSize();
    }
    if (!v.valid()) {
      line = reason;
    } else if (std::find(ids.begin(), ids.end(), v.id()) != ids.end()) {
      line = "trend id " + std::to_string(v.id()) + " defined before";
    } else if (overlaps(v.ringOffset(), ringSize) || overlaps(defAt, v.definition().size())) {
      line = "ring or definition overlaps an earlier trend";
    }
    if (!line.empty()) {
      if (why) why->push_back("trend table entry " + std::to_string(i) + ": " + line);
      continue;
    }
    // Only accepted entries record their id and ranges, so a rejected entry never blocks a later
    // one.
    ids.push_back(v.id());
    taken.push_back({defAt, defAt + v.definition().size()});
    taken.push_back({v.ringOffset(), v.ringOffset() + ringSize});
    out.push_back(i);
  }
  return out;
}

// The section holds a count at byte 4, then entries from byte 6: id, total length, and UTF-16LE
// characters up to a zero or the entry's end. The walk stops at the first entry that does not fit;
// a missing id gives an empty name.
std::u16string FindTrendName(std::span<const uint8_t> section, uint16_t id) {
  if (section.size() < 6) return {};
  const size_t n = GetLE16(section.data() + 4);
  size_t at = 6;
  for (size_t i = 0; i < n; ++i) {
    if (section.size() - at < 4) break;
    const uint16_t entryId = GetLE16(section.data() + at);
    const size_t length = GetLE16(section.data() + at + 2);
    // An entry must hold its own head, or the walk would never move on.
    if (length < 4 || length > section.size() - at) break;
    if (entryId == id) {
      std::u16string name;
      // An odd last byte in an entry is ignored.
      for (size_t p = at + 4; p + 2 <= at + length; p += 2) {
        const char16_t c = GetLE16(section.data() + p);
        if (c == 0) break;
        name.push_back(c);
      }
      return name;
    }
    at += length;
  }
  return {};
}

}  // namespace kv::trends
