/*
 * Reads fixed-size key records out of an object's record, draws each key in its released or
 * pressed look, and runs the press, move-off and release cycle of a touch on them. ReadKey is the
 * one bounds-checked accessor; KeyAt, DrawKeysReleased and PressedKey all go through it, and loops
 * stop at the first index it rejects. The state shared across calls is the pressed-key byte at
 * `area.pressedAt` and `ctx.focused`. PressKey stores an index there and takes the focus.
 * MoveOffKey and ReleaseKey find nothing to do unless that byte holds a valid key, and they store
 * kNoKey again.
 */
#include "runtime/objects/Keys.h"

#include "runtime/RuntimeContext.h"
#include "runtime/objects/ObjectDrawing.h"

namespace kv {

bool ReadKey(const RecordReader& record, const KeyArea& area, size_t i, KeyRecord* out) {
  // Key i lies whole inside the record when i < (size - first) / record
  // size; asked that way the offset cannot overflow.
  const size_t size = area.RecordSize();
  // Checking `area.first` against the size first keeps the subtraction from wrapping. Example: a
  // 100-byte record with first 40 and 20-byte keys gives (100 - 40) / 20 = 3, so keys 0 to 2 read
  // and i = 3 fails even when count is 5.
  if (i >= area.count || area.first > record.size() || i >= (record.size() - area.first) / size) return false;
  const size_t at = area.first + i * size;
  out->look = area.look;
  out->rect = record.RectAt(at + keyrec::kRect);
  out->function = record.U8(at + keyrec::kFunction);
  // Picture records carry a separate size for each look; image records share one size, copied into
  // `pressedSize` below.
  if (area.look == KeyLook::kPictures) {
    out->imageSize = record.U16(at + pickeyrec::kReleasedSize);
    out->pressedSize = record.U16(at + pickeyrec::kPressedSize);
    out->released = record.U32(at + pickeyrec::kReleased);
    out->pressed = record.U32(at + pickeyrec::kPressed);
    return true;
  }
  out->imageSize = record.U16(at + keyrec::kImageSize);
  out->pressedSize = out->imageSize;
  out->released = record.U32(at + keyrec::kReleased);
  out->pressed = record.U32(at + keyrec::kPressed);
  return true;
}

bool DrawKey(RuntimeContext& ctx, const KeyRecord& key, bool pressed) {
  const uint32_t offset = pressed ? key.pressed : key.released;
  if (key.look == KeyLook::kPictures) {
    const uint16_t size = pressed ? key.pressedSize : key.imageSize;
    // A look whose block size is 0 draws nothing and returns false without touching the file.
    return size != 0 && DrawPictureBlock(ctx, offset, size, key.rect);
  }
  // A size of 0 would make the image run to the end of the file.
  if (key.imageSize == 0) return false;
  return DrawImage(ctx, offset, key.imageSize, key.rect);
}

void DrawKeysReleased(ObjectCall& call, const KeyArea& area) {
  const RecordReader r = RecordOf(call);
  KeyRecord key;
  // The loop ends at the first key that ReadKey rejects, so a count larger than the record can
  // hold only draws the keys that fit.
  for (size_t i = 0; ReadKey(r, area, i, &key); ++i) DrawKey(call.ctx, key, false);
}

namespace {

// Both edges count, as in the hit test of objects.
bool OnKey(const KeyRecord& key, int x, int y) {
  const Rect& k = key.rect;
  return x >= k.left && x <= k.right && y >= k.top && y <= k.bottom;
}

}  // namespace

std::optional<size_t> KeyAt(const RecordReader& record, const KeyArea& area, int x, int y) {
  KeyRecord key;
  // Where rectangles overlap, the lowest index wins.
  for (size_t i = 0; ReadKey(record, area, i, &key); ++i)
    if (OnKey(key, x, y)) return i;
  return std::nullopt;
}

std::optional<size_t> PressedKey(const RecordReader& record, const KeyArea& area) {
  uint8_t pressed = kNoKey;
  KeyRecord key;
  // A stored index that is neither kNoKey nor a key that ReadKey accepts, for example one past the
  // count, reads as no pressed key.
  if (!record.Get(area.pressedAt, &pressed) || pressed == kNoKey || !ReadKey(record, area, pressed, &key))
    return std::nullopt;
  return pressed;
}

namespace {

// Draws the key and stores the pressed-key byte; false when the key is not
// one of the object's.
bool SetPressed(ObjectCall& call, const KeyArea& area, size_t index, bool pressed) {
  KeyRecord key;
  // The bound on `pressedAt` guards the byte write below.
  if (area.pressedAt >= call.record.size() || !ReadKey(RecordOf(call), area, index, &key)) return false;
  DrawKey(call.ctx, key, pressed);
  call.record[area.pressedAt] = pressed ? uint8_t(index) : kNoKey;
  return true;
}

// The point lies on the object's pressed key.
bool OnPressedKey(const RecordReader& r, const KeyArea& area, size_t pressed, int x, int y) {
  KeyRecord key;
  return ReadKey(r, area, pressed, &key) && OnKey(key, x, y);
}

}  // namespace

bool PressKey(InputCall& c, const KeyArea& area) {
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (!call) return false;
  const std::optional<size_t> key = KeyAt(RecordOf(*call), area, c.event.x, c.event.y);
  // Indices from kNoKey up cannot be stored in the byte, since 255 itself means no key and larger
  // values would be truncated, so such keys are not pressed.
  if (!key || *key >= kNoKey || !SetPressed(*call, area, *key, true)) return false;
  c.ctx.focused = c.object.offset;
  return true;
}

bool MoveOffKey(InputCall& c, const KeyArea& area) {
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (!call) return false;
  const RecordReader r = RecordOf(*call);
  const std::optional<size_t> pressed = PressedKey(r, area);
  // While the point is still on the pressed key, nothing changes and false is returned.
  if (!pressed || OnPressedKey(r, area, *pressed, c.event.x, c.event.y)) return false;
  SetPressed(*call, area, *pressed, false);
  c.ctx.focused = 0;
  return true;
}

std::optional<size_t> ReleaseKey(InputCall& c, const KeyArea& area) {
  // The focus is cleared before any check, so it goes even when the object is off screen or no key
  // is pressed.
  c.ctx.focused = 0;
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (!call) return std::nullopt;
  const RecordReader r = RecordOf(*call);
  const std::optional<size_t> pressed = PressedKey(r, area);
  if (!pressed) return std::nullopt;
  // The key is drawn released and forgotten in either case; only a release on the key itself
  // returns its index.
  const bool onIt = OnPressedKey(r, area, *pressed, c.event.x, c.event.y);
  SetPressed(*call, area, *pressed, false);
  return onIt ? pressed : std::nullopt;
}

}  // namespace kv
