/*
 * Walks and reads the object records of a screen record. ObjectWalk starts after the screen header
 * and stops at the header's end offset, clamped to the record, advancing by each object's size.
 * ObjectAt rescans from the start for an exact offset. The field reads and FindObjectAttribute
 * check each access against the record. MutableRecord and SetObjectState write an object's state
 * word back into the open screen.
 */
#include "runtime/input/InputObjects.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"

namespace kv {

namespace {

// Checks at first so that at + n is never computed and cannot overflow.
bool Fits(std::span<const uint8_t> rec, size_t at, size_t n) { return at <= rec.size() && n <= rec.size() - at; }

}  // namespace

ObjectWalk::ObjectWalk(std::span<uint8_t> screen) : screen_(screen) {
  if (screen.size() < kScreenHeaderSize) return;
  // The end is the u16 at byte 0, clamped to the record size.
  end_ = std::min<size_t>(GetLE16(screen.data()), screen.size());
  pos_ = kScreenHeaderSize;
}

bool ObjectWalk::Next(ObjectView* out) {
  if (!ReadObjectAt(screen_, pos_, end_, out)) {
    // After one failure pos_ sits at end_, so later calls stay at the end.
    pos_ = end_;
    return false;
  }
  pos_ += out->bytes.size();
  return true;
}

bool ObjectAt(std::span<uint8_t> screen, size_t offset, ObjectView* out) {
  // Offset 0 holds the screen header, so no object starts there.
  if (offset == 0) return false;
  ObjectWalk walk(screen);
  ObjectView o;
  while (walk.Next(&o)) {
    if (o.offset == offset) {
      *out = o;
      return true;
    }
    // Objects lie at increasing offsets, so passing the target ends the search.
    if (o.offset > offset) break;
  }
  return false;
}

bool ReadU8(std::span<const uint8_t> rec, size_t at, uint8_t* v) {
  if (!Fits(rec, at, 1)) return false;
  *v = rec[at];
  return true;
}

bool ReadU16(std::span<const uint8_t> rec, size_t at, uint16_t* v) {
  if (!Fits(rec, at, 2)) return false;
  *v = GetLE16(rec.data() + at);
  return true;
}

bool ReadI32(std::span<const uint8_t> rec, size_t at, int32_t* v) {
  if (!Fits(rec, at, 4)) return false;
  *v = static_cast<int32_t>(GetLE32(rec.data() + at));
  return true;
}

bool ReadVarRef(std::span<const uint8_t> rec, size_t at, TDMGR_VarRef* ref) {
  if (!Fits(rec, at, TDMGR_VarRef::kSize)) return false;
  const auto r = TDMGR_VarRef::FromBytes(rec.subspan(at, TDMGR_VarRef::kSize));
  if (!r) return false;
  *ref = *r;
  return true;
}

bool FindObjectAttribute(const ObjectView& object, uint8_t code, std::span<const uint8_t>* data) {
  if (object.attributeFlags == 0) return false;
  const std::span<const uint8_t> b = object.bytes;
  size_t pos = object.attributeOffset;
  if (pos < kObjectHeaderSize) return false;
  // Each attribute has a u16 size that counts its 3-byte head, then a code byte. A size under 3 or
  // past the object stops the search, hiding later attributes; size 3 gives empty data.
  while (pos < b.size() && b.size() - pos >= 3) {
    const size_t size = GetLE16(b.data() + pos);
    if (size < 3 || size > b.size() - pos) return false;
    if (b[pos + 2] == code) {
      *data = b.subspan(pos + 3, size - 3);
      return true;
    }
    pos += size;
  }
  return false;
}

std::span<uint8_t> MutableRecord(RuntimeContext& ctx, const ObjectView& object) {
  const std::span<uint8_t> screen = ctx.Screen();
  // Returns an empty span when the object no longer lies within the current screen.
  if (object.offset > screen.size() || object.bytes.size() > screen.size() - object.offset) return {};
  return screen.subspan(object.offset, object.bytes.size());
}

void SetObjectState(RuntimeContext& ctx, const ObjectView& object, uint16_t state) {
  const std::span<uint8_t> rec = MutableRecord(ctx, object);
  // The state word sits at byte 6 of the object header.
  if (rec.size() >= kObjectHeaderSize) PutLE16(rec.data() + 6, state);
}

}  // namespace kv
