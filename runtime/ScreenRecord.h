#pragma once
// Screen records and the common object header. A screen record is copied
// whole into the runtime image when the screen opens; objects follow its
// 26-byte header, each starting with its own size.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kv {

constexpr size_t kScreenHeaderSize = 26;
constexpr size_t kObjectHeaderSize = 22;

struct Rect16 {
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};

struct ScreenHeader {
  uint16_t recordSize = 0;
  int16_t number = 0;
  uint16_t background = 0;  // RGB565
  Rect16 rect;
  uint32_t pictureOffset = 0;  // file offset of the background picture block
  uint16_t pictureSize = 0;
  uint8_t flags = 0;
  bool DrawsPicture() const { return (flags & 0x01) != 0; }
  uint16_t hasObjects = 0;
};

bool ParseScreenHeader(std::span<const uint8_t> record, ScreenHeader* header);

// Object state flags (run-time state, stored in the object's record).
enum ObjectState : uint16_t {
  kObjHidden = 1u << 0,
  kObjDrawn = 1u << 1,
  kObjChanged = 1u << 2,
  kObjDisabled = 1u << 3,
  kObjRedraw = 1u << 8,
  kObjOverlapsBefore = 1u << 14,
  kObjOverlapsAfter = 1u << 15,
};

// Attribute flags of the object header.
enum ObjectAttributeFlags : uint16_t {
  kAttrVisibility = 1u << 0,
  kAttrEraseImage = 1u << 3,
  kAttrOperability = 1u << 4,
  kAttrIndirect = 1u << 9,
};

enum AttributeCode : uint8_t {
  kAttrCodeVisibility = 152,
  kAttrCodeEraseImage = 153,
  kAttrCodeOperability = 154,
  kAttrCodeDynamicColours = 156,
  kAttrCodeIndirect = 159,
};

struct ObjectView {
  size_t offset = 0;            // from the start of the screen record
  std::span<const uint8_t> bytes;  // the whole object record
  uint16_t type = 0;
  uint16_t id = 0;
  uint16_t state = 0;
  uint8_t level = 0;
  bool acceptsInput = false;
  Rect16 rect;
  uint16_t attributeFlags = 0;
  uint16_t attributeOffset = 0;
};

struct AttributeView {
  uint8_t code = 0;
  std::span<const uint8_t> data;  // after the 3-byte record head
};

struct ScreenObjects {
  std::vector<ObjectView> objects;
  // Where the object list stopped being readable (0 = it was whole).
  size_t damageOffset = 0;
  bool damaged() const { return damageOffset != 0; }
};

// The object whose record starts at `pos` of a screen (or group) record and
// must end by `end` (at most record.size()); false when its header does not fit
// or its size is below the header or runs past `end`.
bool ReadObjectAt(std::span<const uint8_t> record, size_t pos, size_t end, ObjectView* out);

// Walks the objects of a screen record up to its record size (or the span's
// end when that is shorter). An object whose size is below its header or runs
// past the record ends the walk and is reported as damage.
ScreenObjects ListScreenObjects(std::span<const uint8_t> record);

// The attribute records of an object (empty when its attribute flags are 0);
// `damaged` is set when a record runs past the object.
std::vector<AttributeView> ListAttributes(const ObjectView& object, bool* damaged = nullptr);
// The first attribute record with `code`, or nullopt-like empty view.
bool FindAttribute(const ObjectView& object, uint8_t code, AttributeView* out);

// A language image list: u16 n, u32 image size, n x (u16 lcid, u32 offset).
struct ImageListEntry {
  uint16_t lcid = 0;
  uint32_t offset = 0;
};
struct ImageListView {
  uint32_t imageSize = 0;
  std::vector<ImageListEntry> entries;
  size_t byteSize = 0;  // bytes the list occupies
};
bool ParseImageList(std::span<const uint8_t> bytes, ImageListView* list);
// The entry of `lcid`, else the first; nullptr for an empty list.
const ImageListEntry* ChooseImage(const ImageListView& list, uint16_t lcid);

// A picture block: 6 bytes, u16 n, n x (i16 lcid, u32 size, i32 offset from block start).
struct PictureEntry {
  int16_t lcid = 0;
  uint32_t size = 0;
  int32_t offset = 0;
};
std::vector<PictureEntry> ParsePictureBlock(std::span<const uint8_t> block, bool* damaged = nullptr);
// The image bytes of `lcid` (else the first entry) inside the block, empty when
// none or when the entry points outside the block.
std::span<const uint8_t> ChoosePicture(std::span<const uint8_t> block, uint16_t lcid);

}  // namespace kv
