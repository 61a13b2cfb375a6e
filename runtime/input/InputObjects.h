#pragma once
// Reading the objects of the open screen for input without allocating: a
// walk over the screen record, bounds-checked field reads, the first
// attribute record with a code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/ScreenRecord.h"

namespace kv {

struct RuntimeContext;

// Walks the objects of a screen record in drawing order; stops at the first
// object whose size does not fit.
class ObjectWalk {
 public:
  explicit ObjectWalk(std::span<uint8_t> screen);
  // False at the end; otherwise `out` is the next object.
  bool Next(ObjectView* out);

 private:
  std::span<uint8_t> screen_;
  size_t pos_ = 0;
  size_t end_ = 0;
};

// The object at `offset` of the screen record, false when no object starts there.
bool ObjectAt(std::span<uint8_t> screen, size_t offset, ObjectView* out);

// Both edges of the rectangle count as inside.
inline bool InsideRect(const Rect16& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Field reads from an object record; false when the field runs past it.
bool ReadU8(std::span<const uint8_t> rec, size_t at, uint8_t* v);
bool ReadU16(std::span<const uint8_t> rec, size_t at, uint16_t* v);
bool ReadI32(std::span<const uint8_t> rec, size_t at, int32_t* v);
bool ReadVarRef(std::span<const uint8_t> rec, size_t at, TDMGR_VarRef* ref);

// The first attribute record with `code` (data after its 3-byte head), without
// allocating; false when the object has none.
bool FindObjectAttribute(const ObjectView& object, uint8_t code, std::span<const uint8_t>* data);

// The object's record inside the screen copy, writable (state flags).
std::span<uint8_t> MutableRecord(RuntimeContext& ctx, const ObjectView& object);
void SetObjectState(RuntimeContext& ctx, const ObjectView& object, uint16_t state);

}  // namespace kv
