/*
 * Provides helpers the object types share: reading and writing PLC variables named in records,
 * typed range tests, walking value-range lists and 16-byte range tables in place, and drawing
 * images and pictures from the project file for the current language. Drawing follows two paths.
 * ChooseValueRange picks an image list, DrawImageList picks a language entry, and DrawImage draws
 * it. DrawPictureBlock picks a picture with ChoosePicture and hands it to DrawPicture. Both image
 * paths draw a compressed bitmap when the loaded image or the project says bitmaps are compressed,
 * and a raw bitmap otherwise. Every draw returns false when `ctx` lacks the needed project or
 * graphic, or when the rectangle is empty.
 */
#include "runtime/objects/ObjectDrawing.h"

#include <algorithm>
#include <bit>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

namespace {

// A variable reference at `off` that names a variable.
bool VarAt(std::span<const uint8_t> rec, size_t off, TDMGR_VarRef* out) {
  // Get fails when the field does not fit in the record.
  return RecordReader(rec).Get(off, out) && out->IsVariable();
}

}  // namespace

Rect ToRect(const Rect16& r) { return {r.left, r.top, r.right, r.bottom}; }

Rect ObjectRect(const ObjectView& view) { return ToRect(view.rect); }

bool RectsIntersect(const Rect& a, const Rect& b) {
  const Rect x = a.Ordered(), y = b.Ordered();
  // The rectangles are ordered first, so swapped corners still compare. The strict tests make
  // rectangles that only meet at an edge value (x.right == y.left) not intersect.
  return x.left < y.right && y.left < x.right && x.top < y.bottom && y.top < x.bottom;
}

bool ReadVarValue(RuntimeContext& ctx, std::span<const uint8_t> rec, size_t off, int32_t* value, TDMGR_VarRef* ref) {
  TDMGR_VarRef r;
  // `ref` is filled once the field names a variable, even if the value read then fails.
  if (ctx.plc == nullptr || !VarAt(rec, off, &r)) return false;
  if (ref) *ref = r;
  return ctx.plc->GetValue(r, value) == 0;
}

void WriteVarValue(RuntimeContext& ctx, const TDMGR_VarRef& ref, int32_t value) {
  if (ctx.plc == nullptr || !ref.IsVariable()) return;
  // The begin and end calls wrap the single write so it forms its own job.
  ctx.plc->BeginWrite();
  ctx.plc->WriteValue(ref, value);
  ctx.plc->EndWrite();
}

void RegisterVarAt(RuntimeContext& ctx, std::span<const uint8_t> rec, size_t off, int channel) {
  TDMGR_VarRef r;
  if (ctx.plc != nullptr && VarAt(rec, off, &r)) ctx.plc->AddVariable(channel, r);
}

namespace {

bool DisplayableType(uint8_t type) {
  return (type >= kDmgrBool && type <= kDmgrS5Time) || type == kDmgrCounter || type == kDmgrTimer;
}

}  // namespace

bool RangeHolds(int32_t low, int32_t high, int32_t value, uint8_t type) {
  if (!DisplayableType(type)) return false;
  switch (type) {
    case kDmgrChar:
    case kDmgrInt:
    case kDmgrDInt:
    case kDmgrTime:
      return low <= value && value <= high;
    case kDmgrReal: {
      // The 32-bit patterns are reinterpreted as floats, not converted. A NaN in the bounds or the
      // value makes the test false.
      const float v = std::bit_cast<float>(value);
      return std::bit_cast<float>(low) <= v && v <= std::bit_cast<float>(high);
    }
    default:
      // Compared unsigned, so a low of -1 reads as 0xFFFFFFFF and holds only that value.
      return uint32_t(low) <= uint32_t(value) && uint32_t(value) <= uint32_t(high);
  }
}

namespace {
constexpr size_t kRangeHead = 10;     // i32 low, i32 high, u16 entry size
constexpr size_t kMinImageList = 6;  // u16 count, u32 image size
}  // namespace

ValueRangeList::ValueRangeList(std::span<const uint8_t> list) {
  size_t pos = 0, n = 0;
  // The whole list is checked once. Any bad entry returns early with `list_` empty and `count_` 0,
  // which lets At and Find walk entry sizes without further checks.
  while (pos < list.size()) {
    if (list.size() - pos < kRangeHead) return;
    const size_t size = GetLE16(list.data() + pos + 8);
    // A size below head plus the smallest image list could stall the walk, and one past the
    // remaining bytes would overrun the list.
    if (size < kRangeHead + kMinImageList || size > list.size() - pos) return;
    pos += size;
    ++n;
  }
  list_ = list;
  count_ = n;
}

bool ValueRangeList::At(size_t i, ValueRangeEntry* out) const {
  if (i >= count_) return false;
  size_t pos = 0;
  // Entries have varying sizes, so entry i is reached by summing the sizes of the entries before
  // it.
  for (; i > 0; --i) pos += GetLE16(list_.data() + pos + 8);
  const uint8_t* e = list_.data() + pos;
  out->low = int32_t(GetLE32(e));
  out->high = int32_t(GetLE32(e + 4));
  out->images = list_.subspan(pos + kRangeHead, GetLE16(e + 8) - kRangeHead);
  return true;
}

size_t ValueRangeList::Find(int32_t value, uint8_t type, size_t limit) const {
  const size_t n = std::min(limit, count_);
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = list_.data() + pos;
    if (RangeHolds(int32_t(GetLE32(e)), int32_t(GetLE32(e + 4)), value, type)) return i;
    pos += GetLE16(e + 8);
  }
  // Returns `n`, which is `limit` or the count, when no entry holds the value.
  return n;
}

std::span<const uint8_t> ChooseValueRange(std::span<const uint8_t> list, int32_t value, uint8_t type) {
  const ValueRangeList ranges(list);
  const size_t found = ranges.Find(value, type);
  ValueRangeEntry e;
  // Falls back to entry 0. At fails only when the list holds no entries, giving an empty span.
  if (!ranges.At(found < ranges.count() ? found : 0, &e)) return {};
  return e.images;
}

bool RangeTable::At(size_t i, RangeTableEntry* out) const {
  if (i >= count()) return false;
  const uint8_t* e = table_.data() + i * kEntrySize;
  out->low = int32_t(GetLE32(e));
  out->high = int32_t(GetLE32(e + 4));
  out->target = {GetLE32(e + 8), GetLE32(e + 12)};
  return true;
}

size_t RangeTable::Find(int32_t value, uint8_t type, bool lastMatch, size_t limit) const {
  const size_t n = std::min(limit, count());
  // Find returns 0 on no match, so the caller cannot tell a miss from a match on entry 0.
  size_t pick = 0;  // no entry holds the value: the first
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = table_.data() + i * kEntrySize;
    if (RangeHolds(int32_t(GetLE32(e)), int32_t(GetLE32(e + 4)), value, type)) {
      pick = i;
      // With `lastMatch` the loop keeps going, so a later matching entry replaces the earlier
      // pick.
      if (!lastMatch) break;
    }
  }
  return pick;
}

bool ChooseRangeEntry(std::span<const uint8_t> table, int32_t value, uint8_t type, RangeTarget* out,
                      bool lastMatch) {
  const RangeTable ranges(table);
  RangeTableEntry e;
  // Find gives 0 for an empty table, and At then fails on it.
  if (!ranges.At(ranges.Find(value, type, lastMatch), &e)) return false;
  *out = e.target;
  return true;
}

uint16_t CurrentLanguage(const RuntimeContext& ctx) {
  // The language comes from the loaded image when its directory holds at least 2 bytes, else from
  // the project, else 0.
  if (ctx.image != nullptr && ctx.loaded.directory.size >= 2) return ctx.Language();
  return ctx.project ? ctx.project->Language() : 0;
}

namespace {

bool Compressed(const RuntimeContext& ctx) {
  return ctx.loaded.compressedBitmaps || (ctx.project != nullptr && ctx.project->CompressedBitmaps());
}

}  // namespace

bool DrawImage(RuntimeContext& ctx, uint32_t offset, uint32_t size, const Rect& rect, std::optional<uint16_t> key) {
  if (ctx.project == nullptr || ctx.graphic == nullptr || rect.Empty()) return false;
  // The data runs from `offset` to the end of the file. An offset past the end gives an empty span
  // and false.
  std::span<const uint8_t> data = ctx.project->Tail(offset);
  if (data.empty()) return false;
  // A size of 0, or one at least as large as the remaining data, keeps the whole tail.
  if (size != 0 && size < data.size()) data = data.first(size);
  HostPrimitives& host = ctx.graphic->host();
  if (Compressed(ctx)) return host.DrawCompressedBitmap(rect, data) == 0;
  // The raw image must match the rectangle's width and height; zero rows means it could not be
  // laid out.
  const RawBitmap bmp = ImageOfSize(data, rect.Width(), rect.Height());
  if (bmp.rows == 0) return false;
  host.DrawRawBitmap(rect.left, rect.top, bmp, rect, key);
  return true;
}

bool DrawImageList(RuntimeContext& ctx, std::span<const uint8_t> list, const Rect& rect) {
  if (list.size() < 6) return false;
  const size_t n = GetLE16(list.data());
  const uint32_t imageSize = GetLE32(list.data() + 2);
  // Entries are 6 bytes (u16 language, u32 offset) after a 6-byte head, and a count too large is
  // rejected rather than clamped. Example: a 18-byte list holds (18 - 6) / 6 = 2 entries, so a
  // count of 3 fails.
  if (n == 0 || imageSize == 0 || n > (list.size() - 6) / 6) return false;
  const uint16_t lcid = CurrentLanguage(ctx);
  // The first entry is used when no entry matches the current language.
  const uint8_t* pick = list.data() + 6;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = list.data() + 6 + 6 * i;
    if (GetLE16(e) == lcid) {
      pick = e;
      break;
    }
  }
  // All languages share the one image size from the head.
  return DrawImage(ctx, GetLE32(pick + 2), imageSize, rect);
}

bool DrawPicture(RuntimeContext& ctx, std::span<const uint8_t> picture, const Rect& rect) {
  if (ctx.graphic == nullptr || picture.empty() || rect.Empty()) return false;
  HostPrimitives& host = ctx.graphic->host();
  // Compressed pictures are drawn into `rect`; raw ones are drawn at its top-left corner with
  // `rect` passed to the host as well.
  if (Compressed(ctx)) return host.DrawCompressedBitmap(rect, picture) == 0;
  const std::optional<RawBitmap> bmp = ParsePicture(picture);
  if (!bmp) return false;
  host.DrawRawBitmap(rect.left, rect.top, *bmp, rect, std::nullopt);
  return true;
}

bool DrawPictureBlock(RuntimeContext& ctx, uint32_t offset, uint32_t size, const Rect& rect) {
  if (ctx.project == nullptr || size == 0) return false;
  return DrawPicture(ctx, ChoosePicture(ctx.project->View(offset, size), CurrentLanguage(ctx)), rect);
}

bool DrawValueRangeImage(RuntimeContext& ctx, uint32_t offset, uint32_t size, int32_t value, uint8_t type,
                         const Rect& rect) {
  if (ctx.project == nullptr || size == 0) return false;
  return DrawImageList(ctx, ChooseValueRange(ctx.project->View(offset, size), value, type), rect);
}

std::u16string_view TextOfLanguage(const RuntimeContext& ctx, uint32_t offset, uint32_t size,
                                   std::span<char16_t> buffer) {
  if (ctx.project == nullptr) return {};
  // CopyText returns the number of characters copied, so the view lives only as long as `buffer`
  // and is overwritten by the next call into it.
  const size_t n = CopyText(ctx.project->View(offset, size), CurrentLanguage(ctx), buffer);
  return std::u16string_view(buffer.data(), n);
}

void FillRect(RuntimeContext& ctx, const Rect& rect, uint16_t colour) {
  if (ctx.graphic == nullptr || rect.Empty()) return;
  ctx.graphic->host().FillRect(rect.left, rect.top, rect.right, rect.bottom, colour);
}

void EraseObject(ObjectCall& call) {
  const Rect rect = ObjectRect(call.view);
  // The erase image is tried only when the flag is set. A missing attribute or an image that fails
  // to draw falls through to the fill.
  if (call.view.attributeFlags & kAttrEraseImage) {
    std::span<uint8_t> data;
    if (FindAttribute(call.record, call.view.attributeFlags, call.view.attributeOffset, kAttrCodeEraseImage,
                            &data) &&
        DrawImageList(call.ctx, data, rect))
      return;
  }
  FillRect(call.ctx, rect, call.background);
}

}  // namespace kv
