#pragma once
// Helpers the object types share: fields of an object record read with
// bounds checks, images, pictures and value-range lists of the project file
// drawn for the current language, texts of a language, and the erase.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Rect.h"

namespace kv {

struct RuntimeContext;
struct ObjectCall;

Rect ToRect(const Rect16& r);
Rect ObjectRect(const ObjectView& view);
// Two rectangles share at least one pixel.
bool RectsIntersect(const Rect& a, const Rect& b);

// --- values ---

// The value of the variable at `off` in the object's record. False when the
// field is not a variable or the read failed.
bool ReadVarValue(RuntimeContext& ctx, std::span<const uint8_t> rec, size_t off, int32_t* value,
                  TDMGR_VarRef* ref = nullptr);
// Adds the variable at `off` (when it names one) to `channel`.
void RegisterVarAt(RuntimeContext& ctx, std::span<const uint8_t> rec, size_t off, int channel);
// Writes `value` to `ref` as one write job of its own; nothing without a PLC
// or when `ref` names no variable.
void WriteVarValue(RuntimeContext& ctx, const TDMGR_VarRef& ref, int32_t value);

// low <= value <= high as the data type compares: signed for CHAR, INT,
// DINT, TIME, float for REAL, unsigned for the other displayable types;
// non-displayable types never match.
bool RangeHolds(int32_t low, int32_t high, int32_t value, uint8_t type);

// A value-range list read in place: entries of i32 low, i32 high, u16 entry
// size and a language image list. A list where any entry runs past the list
// or has a size too small to hold its image list (a list without end) counts
// as holding no entries at all.
struct ValueRangeEntry {
  int32_t low = 0, high = 0;
  std::span<const uint8_t> images;  // the entry's language image list
};
class ValueRangeList {
 public:
  explicit ValueRangeList(std::span<const uint8_t> list);
  size_t count() const { return count_; }
  // Entry i; false past the end.
  bool At(size_t i, ValueRangeEntry* out) const;
  // The first of the first `limit` entries holding the value; `limit` (or
  // count() when smaller) when none does.
  size_t Find(int32_t value, uint8_t type, size_t limit = SIZE_MAX) const;

 private:
  std::span<const uint8_t> list_;
  size_t count_ = 0;
};
// The image list of the first entry holding the value, else of the first
// entry; empty for a list without entries.
std::span<const uint8_t> ChooseValueRange(std::span<const uint8_t> list, int32_t value, uint8_t type);

// A table of 16-byte entries (i32 low, i32 high, u32 file offset, u32 size),
// read in place; a partial entry at the end is not read.
struct RangeTarget {
  uint32_t offset = 0;
  uint32_t size = 0;
};
struct RangeTableEntry {
  int32_t low = 0, high = 0;
  RangeTarget target;
};
class RangeTable {
 public:
  explicit RangeTable(std::span<const uint8_t> table) : table_(table) {}
  size_t count() const { return table_.size() / kEntrySize; }
  // Entry i; false past the end.
  bool At(size_t i, RangeTableEntry* out) const;
  // Among the first `limit` entries, the first holding the value (the last
  // with `lastMatch`); 0 when none does. Only meaningful with entries.
  size_t Find(int32_t value, uint8_t type, bool lastMatch = false, size_t limit = SIZE_MAX) const;

 private:
  static constexpr size_t kEntrySize = 16;
  std::span<const uint8_t> table_;
};
// The first entry holding the value (the last with `lastMatch`), else the
// first entry. False for a table without a whole entry.
bool ChooseRangeEntry(std::span<const uint8_t> table, int32_t value, uint8_t type, RangeTarget* out,
                      bool lastMatch = false);

// --- drawing from the project file ---

uint16_t CurrentLanguage(const RuntimeContext& ctx);
// A language image list (in a record or in the file): the image of the
// current language, else the first, drawn into `rect`. False when nothing
// was drawn (no list, image size 0, image outside the file).
bool DrawImageList(RuntimeContext& ctx, std::span<const uint8_t> list, const Rect& rect);
// An image of the file covering `rect` exactly (raw rows, or a compressed
// record on compressed-bitmap devices). `size` 0 = up to the file's end.
bool DrawImage(RuntimeContext& ctx, uint32_t offset, uint32_t size, const Rect& rect,
               std::optional<uint16_t> key = std::nullopt);
// One picture (raw with its own size, drawn at the top-left corner and
// clipped to `rect`; compressed: drawn into `rect`).
bool DrawPicture(RuntimeContext& ctx, std::span<const uint8_t> picture, const Rect& rect);
// The picture of the current language from the picture block at `offset`.
bool DrawPictureBlock(RuntimeContext& ctx, uint32_t offset, uint32_t size, const Rect& rect);
// The value-range list at `offset` in the file: the chosen entry's image.
bool DrawValueRangeImage(RuntimeContext& ctx, uint32_t offset, uint32_t size, int32_t value, uint8_t type,
                         const Rect& rect);

// The text of the current language from the multi-language text block at
// `offset`, copied into `buffer` (at most its size in characters); a view of
// the copy. Allocates nothing, so objects may call it every cycle.
std::u16string_view TextOfLanguage(const RuntimeContext& ctx, uint32_t offset, uint32_t size,
                                   std::span<char16_t> buffer);

// The common erase: the erase image (attribute 153) when attribute flag
// bit 3 is set and the image draws, else the screen's background colour.
void EraseObject(ObjectCall& call);
void FillRect(RuntimeContext& ctx, const Rect& rect, uint16_t colour);

}  // namespace kv
