#include "runtime/ScreenRecord.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace kv {

namespace {
Rect16 ReadRect(const uint8_t* p) {
  return {static_cast<int16_t>(GetLE16(p)), static_cast<int16_t>(GetLE16(p + 2)), static_cast<int16_t>(GetLE16(p + 4)),
          static_cast<int16_t>(GetLE16(p + 6))};
}
}  // namespace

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

ScreenObjects ListScreenObjects(std::span<const uint8_t> record) {
  ScreenObjects out;
  if (record.size() < kScreenHeaderSize) {
    out.damageOffset = record.empty() ? 1 : record.size();
    return out;
  }
  const size_t end = std::min<size_t>(GetLE16(record.data()), record.size());
  size_t pos = kScreenHeaderSize;
  while (pos < end) {
    ObjectView o;
    if (!ReadObjectAt(record, pos, end, &o)) {
      out.damageOffset = pos;
      break;
    }
    out.objects.push_back(o);
    pos += o.bytes.size();
  }
  return out;
}

std::vector<AttributeView> ListAttributes(const ObjectView& object, bool* damaged) {
  std::vector<AttributeView> out;
  if (damaged) *damaged = false;
  if (object.attributeFlags == 0) return out;
  const std::span<const uint8_t> b = object.bytes;
  size_t pos = object.attributeOffset;
  if (pos < kObjectHeaderSize || pos > b.size()) {
    if (damaged) *damaged = true;
    return out;
  }
  while (pos < b.size()) {
    if (b.size() - pos < 3) {
      if (damaged) *damaged = true;
      break;
    }
    const size_t size = GetLE16(b.data() + pos);
    if (size < 3 || size > b.size() - pos) {
      if (damaged) *damaged = true;
      break;
    }
    out.push_back({b[pos + 2], b.subspan(pos + 3, size - 3)});
    pos += size;
  }
  return out;
}

bool FindAttribute(const ObjectView& object, uint8_t code, AttributeView* out) {
  for (const AttributeView& a : ListAttributes(object))
    if (a.code == code) {
      *out = a;
      return true;
    }
  return false;
}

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

const ImageListEntry* ChooseImage(const ImageListView& list, uint16_t lcid) {
  if (list.entries.empty()) return nullptr;
  for (const ImageListEntry& e : list.entries)
    if (e.lcid == lcid) return &e;
  return &list.entries.front();
}

namespace {

// The entries a picture block really holds (a count beyond its bytes is cut).
size_t PictureEntryCount(std::span<const uint8_t> block) {
  if (block.size() < 8) return 0;
  return std::min<size_t>(GetLE16(block.data() + 6), (block.size() - 8) / 10);
}
PictureEntry PictureEntryAt(std::span<const uint8_t> block, size_t i) {
  const uint8_t* e = block.data() + 8 + i * 10;
  return {static_cast<int16_t>(GetLE16(e)), GetLE32(e + 2), static_cast<int32_t>(GetLE32(e + 6))};
}

}  // namespace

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
  if (pick.offset < 0 || size_t(pick.offset) > block.size() || pick.size > block.size() - size_t(pick.offset))
    return {};
  return block.subspan(size_t(pick.offset), pick.size);
}

}  // namespace kv
