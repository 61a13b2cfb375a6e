/*
 * Reads screen-related records directly from byte spans, checking every offset and size against
 * the span before reading little-endian fields. A screen record starts with a fixed header,
 * followed by size-prefixed objects that ObjectWalk steps through until the size stored in the
 * header. The screen table, image list and picture block are counted lists: most clip a count that
 * goes beyond their bytes, while the image list rejects it. Pictures and images are chosen by
 * language id, falling back to the first entry.
 */
#include "runtime/ScreenRecord.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace kv {

std::optional<TDMGR_VarRef> RecordReader::Var(size_t o) const {
  if (!Has(o, TDMGR_VarRef::kSize)) return std::nullopt;
  return TDMGR_VarRef::FromBytes(b_.subspan(o, TDMGR_VarRef::kSize));
}

bool RecordReader::Get(size_t o, TDMGR_VarRef* v) const {
  const std::optional<TDMGR_VarRef> r = Var(o);
  if (!r) return false;
  *v = *r;
  return true;
}

// Checking offset > size first keeps size - offset from wrapping around.
bool PutU16(std::span<uint8_t> record, size_t offset, uint16_t value) {
  if (offset > record.size() || record.size() - offset < 2) return false;
  PutLE16(record.data() + offset, value);
  return true;
}

bool PutU32(std::span<uint8_t> record, size_t offset, uint32_t value) {
  if (offset > record.size() || record.size() - offset < 4) return false;
  PutLE32(record.data() + offset, value);
  return true;
}

namespace {
Rect16 ReadRect(const uint8_t* p) {
  return {static_cast<int16_t>(GetLE16(p)), static_cast<int16_t>(GetLE16(p + 2)), static_cast<int16_t>(GetLE16(p + 4)),
          static_cast<int16_t>(GetLE16(p + 6))};
}
}  // namespace

// The output is reset before the length check, so a record too short for the header leaves a
// default header and returns false.
bool ParseScreenHeader(std::span<const uint8_t> record, ScreenHeader* h) {
  *h = ScreenHeader{};
  if (record.size() < kScreenHeaderSize) return false;
  const uint8_t* p = record.data();
  h->recordSize = GetLE16(p);
  h->number = static_cast<int16_t>(GetLE16(p + 4));
  h->background = GetLE16(p + 6);
  h->rect = ReadRect(p + 8);
  h->pictureOffset = GetLE32(p + 16);
  h->pictureSize = GetLE16(p + 20);
  h->flags = p[22];
  h->hasObjects = GetLE16(p + 24);
  return true;
}

// The end is clamped to the record. An object's size field must cover at least its header and fit
// before end, otherwise the read fails.
bool ReadObjectAt(std::span<const uint8_t> record, size_t pos, size_t end, ObjectView* out) {
  end = std::min(end, record.size());
  if (pos >= end || end - pos < kObjectHeaderSize) return false;
  const uint8_t* p = record.data() + pos;
  const size_t size = GetLE16(p);
  if (size < kObjectHeaderSize || size > end - pos) return false;
  ObjectView o;
  o.offset = pos;
  o.bytes = record.subspan(pos, size);
  o.type = GetLE16(p + 2);
  o.id = GetLE16(p + 4);
  o.state = GetLE16(p + 6);
  o.level = p[8];
  o.acceptsInput = (p[9] & 0x80) != 0;
  o.rect = ReadRect(p + 10);
  o.attributeFlags = GetLE16(p + 18);
  o.attributeOffset = GetLE16(p + 20);
  *out = o;
  return true;
}

// The walk ends at the record's own size field or at the span's end, whichever is smaller. A span
// shorter than the header leaves nothing to walk.
ObjectWalk::ObjectWalk(std::span<const uint8_t> screen) : record_(screen) {
  if (screen.size() < kScreenHeaderSize) return;
  end_ = std::min<size_t>(GetLE16(screen.data()), screen.size());
  pos_ = kScreenHeaderSize;
}

ObjectWalk::ObjectWalk(std::span<const uint8_t> record, size_t from, size_t end)
    : record_(record), pos_(from), end_(std::min(end, record.size())) {}

// A bad object records its offset as the damage point and ends the walk; the objects before it
// stay valid.
bool ObjectWalk::Next(ObjectView* out) {
  if (pos_ >= end_) return false;
  if (!ReadObjectAt(record_, pos_, end_, out)) {
    damage_ = pos_;
    pos_ = end_;
    return false;
  }
  pos_ += out->bytes.size();
  return true;
}

// Offset 0 is the header, never an object. Since objects follow each other in ascending order, the
// search stops once it passes the offset.
bool ObjectAt(std::span<const uint8_t> screen, size_t offset, ObjectView* out) {
  if (offset == 0) return false;
  ObjectWalk walk(screen);
  ObjectView o;
  while (walk.Next(&o)) {
    if (o.offset == offset) {
      *out = o;
      return true;
    }
    if (o.offset > offset) break;
  }
  return false;
}

ScreenObjects ListScreenObjects(std::span<const uint8_t> record) {
  ScreenObjects out;
  if (record.size() < kScreenHeaderSize) {
    // An empty record reports 1 instead of 0, and a short one reports its own size.
    out.damageOffset = record.empty() ? 1 : record.size();
    return out;
  }
  ObjectWalk walk(record);
  ObjectView o;
  while (walk.Next(&o)) out.objects.push_back(o);
  out.damageOffset = walk.damageOffset();
  return out;
}

bool FindAttribute(const ObjectView& object, uint8_t code, std::span<const uint8_t>* data) {
  return FindAttribute(object.bytes, object.attributeFlags, object.attributeOffset, code, data);
}

bool FindAttribute(const ObjectView& object, uint8_t code, AttributeView* out) {
  std::span<const uint8_t> data;
  if (!FindAttribute(object, code, &data)) return false;
  *out = {code, data};
  return true;
}

// The callback returns false for every attribute, so the walk visits them all and only the walk's
// own result decides the answer.
bool AttributesValid(std::span<const uint8_t> record, uint16_t flags, uint16_t offset) {
  return WalkAttributes(record, flags, offset, [](uint8_t, std::span<const uint8_t>) { return false; });
}

std::vector<AttributeView> ListAttributes(const ObjectView& object, bool* damaged) {
  std::vector<AttributeView> out;
  const bool whole = WalkAttributes(object.bytes, object.attributeFlags, object.attributeOffset,
                                    [&](uint8_t code, std::span<const uint8_t> data) {
                                      out.push_back({code, data});
                                      return false;
                                    });
  // damaged is set when WalkAttributes did not get through all attributes; the ones collected
  // before that point are still returned.
  if (damaged) *damaged = !whole;
  return out;
}

// Each entry is 8 bytes: an int16_t number, a u16 and a u32. A count beyond the bytes is clipped.
size_t ScreenTableView::count() const {
  if (!valid()) return 0;
  return std::min<size_t>(GetLE16(s_.data() + kCount), (s_.size() - kEntries) / kEntrySize);
}

bool ScreenTableView::truncated() const { return valid() && GetLE16(s_.data() + kCount) > count(); }

// No bounds check here; callers keep i below count().
ScreenTableEntry ScreenTableView::At(size_t i) const {
  const uint8_t* p = s_.data() + kEntries + i * kEntrySize;
  return {static_cast<int16_t>(GetLE16(p)), GetLE16(p + 2), GetLE32(p + 4)};
}

bool ScreenTableView::Find(int16_t number, ScreenTableEntry* out) const {
  for (size_t i = 0, n = count(); i < n; ++i) {
    const ScreenTableEntry e = At(i);
    if (e.number == number) {
      *out = e;
      return true;
    }
  }
  return false;
}

// Layout: a u16 count, a u32 image size, then 6-byte entries (u16 lcid, u32). Unlike the other
// lists, a count the bytes cannot hold rejects the whole list.
bool ParseImageList(std::span<const uint8_t> bytes, ImageListView* list) {
  *list = ImageListView{};
  if (bytes.size() < 6) return false;
  const size_t n = GetLE16(bytes.data());
  list->imageSize = GetLE32(bytes.data() + 2);
  if (n > (bytes.size() - 6) / 6) return false;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = bytes.data() + 6 + i * 6;
    list->entries.push_back({GetLE16(e), GetLE32(e + 2)});
  }
  list->byteSize = 6 + n * 6;
  return true;
}

// Returns the entry for the exact language, or the first entry when none matches; it returns null
// only for an empty list.
const ImageListEntry* ChooseImage(const ImageListView& list, uint16_t lcid) {
  if (list.entries.empty()) return nullptr;
  for (const ImageListEntry& e : list.entries)
    if (e.lcid == lcid) return &e;
  return &list.entries.front();
}

namespace {

// The entries a picture block really holds (a count beyond its bytes is cut).
size_t PictureEntryCount(std::span<const uint8_t> block) {
  // The count is a u16 at 6 and entries are 10 bytes from offset 8. For example, a 30-byte block
  // holds (30 - 8) / 10 = 2 entries, whatever the count says.
  if (block.size() < 8) return 0;
  return std::min<size_t>(GetLE16(block.data() + 6), (block.size() - 8) / 10);
}
PictureEntry PictureEntryAt(std::span<const uint8_t> block, size_t i) {
  const uint8_t* e = block.data() + 8 + i * 10;
  return {static_cast<int16_t>(GetLE16(e)), GetLE32(e + 2), static_cast<int32_t>(GetLE32(e + 6))};
}

}  // namespace

// An empty block is not damaged; a block of 1 to 7 bytes is. A count that was clipped also marks
// damage.
std::vector<PictureEntry> ParsePictureBlock(std::span<const uint8_t> block, bool* damaged) {
  std::vector<PictureEntry> out;
  if (damaged) *damaged = false;
  if (block.size() < 8) {
    if (damaged) *damaged = !block.empty();
    return out;
  }
  const size_t n = PictureEntryCount(block);
  if (damaged && n < GetLE16(block.data() + 6)) *damaged = true;
  for (size_t i = 0; i < n; ++i) out.push_back(PictureEntryAt(block, i));
  return out;
}

// Walks the entries in place: pictures are chosen while drawing, which
// allocates nothing.
std::span<const uint8_t> ChoosePicture(std::span<const uint8_t> block, uint16_t lcid) {
  const size_t n = PictureEntryCount(block);
  if (n == 0) return {};
  PictureEntry pick = PictureEntryAt(block, 0);
  for (size_t i = 0; i < n; ++i) {
    const PictureEntry e = PictureEntryAt(block, i);
    if (static_cast<uint16_t>(e.lcid) == lcid) {
      pick = e;
      break;
    }
  }
  // Offsets are relative to the block. A negative offset or a picture that runs past the block
  // gives an empty span, even if another entry would fit. The comparison is ordered to avoid
  // overflow.
  if (pick.offset < 0 || size_t(pick.offset) > block.size() || pick.size > block.size() - size_t(pick.offset))
    return {};
  return block.subspan(size_t(pick.offset), pick.size);
}

}  // namespace kv
