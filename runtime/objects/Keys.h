#pragma once
// On-screen keys: the 20-byte key records that the selection lists, the
// message lists and history, the graphs, the recipe object and the keypads
// carry in their records (the picture family's 22-byte records with picture
// blocks too), and the touch handling these keyed objects share.
// A keyed object keeps its keys as a run of records at an offset of its own
// record and remembers the key being pressed in one run-time byte.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/draw/Rect.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

// Key record layout (offsets from the record start).
namespace keyrec {
constexpr size_t kRect = 0,        // 4 x i16: left, top, right, bottom
    kFunction = 8,                 // u8: what the key does, by the owning type
    kImageSize = 10,               // u16: bytes of each image, 0 = no images
    kReleased = 12, kPressed = 16,  // u32 file offsets of the images
    kSize = 20;
}  // namespace keyrec

// Picture key record layout (the picture family): a picture block of its
// own size for each look.
namespace pickeyrec {
constexpr size_t kRect = 0,       // 4 x i16
    kFunction = 8,                // u8
    kReleasedSize = 10,           // u16 bytes of the released picture block
    kPressedSize = 12,            // u16 bytes of the pressed picture block
    kReleased = 14, kPressed = 18,  // u32 file offsets of the picture blocks
    kSize = 22;
}  // namespace pickeyrec

// What a key's looks are: images covering the key, or picture blocks.
enum class KeyLook : uint8_t { kImages, kPictures };

struct KeyRecord {
  Rect rect;
  uint8_t function = 0;
  uint16_t imageSize = 0;    // each image; picture keys: the released block
  uint16_t pressedSize = 0;  // picture keys: the pressed block
  uint32_t released = 0, pressed = 0;  // both cover the key rectangle
  KeyLook look = KeyLook::kImages;
};

// The run-time "pressed key" byte when no key is pressed.
constexpr uint8_t kNoKey = 255;

// Where an object keeps its keys: `count` records from `first` and the
// pressed-key byte at `pressedAt` (offsets from the object start).
struct KeyArea {
  size_t first = 0;
  size_t count = 0;
  size_t pressedAt = 0;
  KeyLook look = KeyLook::kImages;
  size_t RecordSize() const { return look == KeyLook::kPictures ? pickeyrec::kSize : keyrec::kSize; }
};

// Key `i` of the area; false when i is not below the count or the record
// does not lie whole inside the object record.
bool ReadKey(const RecordReader& record, const KeyArea& area, size_t i, KeyRecord* out);
// The key's released or pressed image (or picture block) over its rectangle;
// false when nothing was drawn (size 0, an image outside the file).
bool DrawKey(RuntimeContext& ctx, const KeyRecord& key, bool pressed);
// Every key of the area in its released look.
void DrawKeysReleased(ObjectCall& call, const KeyArea& area);
// The first key whose rectangle holds (x, y), edges included.
std::optional<size_t> KeyAt(const RecordReader& record, const KeyArea& area, int x, int y);
// The key the object remembers as pressed, if that is one of its keys.
std::optional<size_t> PressedKey(const RecordReader& record, const KeyArea& area);

// Touch on the keys. While a key is pressed the object holds the input
// focus, so the screen update leaves the pressed look alone.
// A press on a key: drawn pressed, remembered, the object takes the focus.
// False when the press is on no key.
bool PressKey(InputCall& call, const KeyArea& area);
// A move off the pressed key: drawn released, forgotten, the focus goes.
// True when it let go of a key that way.
bool MoveOffKey(InputCall& call, const KeyArea& area);
// The release: the focus goes and the pressed key is drawn released and
// forgotten. The key when released on it: the key fires.
std::optional<size_t> ReleaseKey(InputCall& call, const KeyArea& area);

// The three touch reactions of an object whose keys only fire a function of
// its own: `AreaOf` finds the keys in its record, `Fire` gets the function
// byte of a key released on itself.
template <KeyArea (*AreaOf)(const RecordReader&)>
InputResult PressOnKeys(InputCall& call) {
  PressKey(call, AreaOf(RecordReader(call.object.bytes)));
  return InputResult::kNone;
}
template <KeyArea (*AreaOf)(const RecordReader&)>
InputResult MoveOffKeys(InputCall& call) {
  MoveOffKey(call, AreaOf(RecordReader(call.object.bytes)));
  return InputResult::kNone;
}
template <KeyArea (*AreaOf)(const RecordReader&), auto Fire>
InputResult ReleaseOnKeys(InputCall& c) {
  const KeyArea area = AreaOf(RecordReader(c.object.bytes));
  const std::optional<size_t> fired = ReleaseKey(c, area);
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  KeyRecord key;
  if (fired && call && ReadKey(RecordOf(*call), area, *fired, &key)) Fire(*call, key.function);
  return InputResult::kNone;
}

}  // namespace kv
