#pragma once
// Screen records and the common object header, and the one bounds-checked
// reader of object records, screen tables and attribute lists. A screen
// record is copied whole into the runtime image when the screen opens;
// objects follow its 26-byte header, each starting with its own size.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "platform/ByteOrder.h"
#include "runtime/draw/Rect.h"

namespace kv {

// Read access to a record of untrusted bytes. The getters read 0 (and Var
// nothing) for a field outside the record, so a reader checks Has() once
// before a group of reads; Get() is the checked form of a single read.
class RecordReader {
 public:
  RecordReader() = default;
  explicit RecordReader(std::span<const uint8_t> bytes) : b_(bytes) {}

  std::span<const uint8_t> bytes() const { return b_; }
  size_t size() const { return b_.size(); }
  bool Has(size_t offset, size_t n) const { return offset <= b_.size() && n <= b_.size() - offset; }

  uint8_t U8(size_t o) const { return Has(o, 1) ? b_[o] : 0; }
  uint16_t U16(size_t o) const { return Has(o, 2) ? GetLE16(b_.data() + o) : 0; }
  int16_t I16(size_t o) const { return static_cast<int16_t>(U16(o)); }
  uint32_t U32(size_t o) const { return Has(o, 4) ? GetLE32(b_.data() + o) : 0; }
  int32_t I32(size_t o) const { return static_cast<int32_t>(U32(o)); }
  // Four i16: left, top, right, bottom.
  Rect RectAt(size_t o) const { return {I16(o), I16(o + 2), I16(o + 4), I16(o + 6)}; }
  // A 10-byte variable reference (whether or not it names a variable).
  std::optional<TDMGR_VarRef> Var(size_t o) const;

  bool Get(size_t o, uint8_t* v) const { return Has(o, 1) && (*v = U8(o), true); }
  bool Get(size_t o, uint16_t* v) const { return Has(o, 2) && (*v = U16(o), true); }
  bool Get(size_t o, uint32_t* v) const { return Has(o, 4) && (*v = U32(o), true); }
  bool Get(size_t o, int32_t* v) const { return Has(o, 4) && (*v = I32(o), true); }
  bool Get(size_t o, Rect* v) const { return Has(o, 8) && (*v = RectAt(o), true); }
  bool Get(size_t o, TDMGR_VarRef* v) const;

 private:
  std::span<const uint8_t> b_;
};

// Writes a run-time field of a record; false when it lies outside.
bool PutU16(std::span<uint8_t> record, size_t offset, uint16_t value);
bool PutU32(std::span<uint8_t> record, size_t offset, uint32_t value);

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
  kAttrCodePressActions = 150,
  kAttrCodeReleaseActions = 151,
  kAttrCodeVisibility = 152,
  kAttrCodeEraseImage = 153,
  kAttrCodeOperability = 154,
  kAttrCodeDynamicColours = 156,
  kAttrCodeIndirect = 159,
};

// The type codes of the screen object catalogue (the u16 at offset 2 of an
// object). Codes outside it are ignored; objects/ObjectRegistry.cpp maps the
// codes the runtime knows to their operations.
enum class ObjectType : uint16_t {
  kPicture = 26,  // 26-29: the same picture object
  kPicture27 = 27,
  kPicture28 = 28,
  kPicture29 = 29,
  kClockPicture = 30,
  kNumericPicture = 31,
  kButtonPicture = 32,
  kTwoStatePicture = 33,
  kOptionPicture = 34,
  kBarGraph = 35,
  kSlider = 36,
  kBitPatternPicture = 37,
  kMessageLinePicture = 38,
  kMessageListPicture = 39,
  kMessageIndicatorPicture = 40,
  kTouchArea = 41,
  kPictureList = 42,
  kPictureList43 = 43,
  kTrendGraph = 47,
  kStaticImage = 48,
  kArchiveTrendGraph = 49,
  kMessageHistory = 50,
  kRecipe = 51,
  kMaskIcon = 67,
  kFilledRect = 71,
  kStaticText = 72,
  kLine = 73,
  kRectangle = 74,
  kPanel = 75,
  kButton = 76,
  kClock = 77,
  kNumericField = 78,
  kTwoStateImage = 79,
  kOptionImage = 80,
  kMessageLine = 81,
  kMessageIndicator = 82,
  kMessageList = 83,
  kBitPatternText = 84,
  kTextList = 85,
  kTextList86 = 86,
  kNumericTextField = 87,
  kTrendLegend = 89,
  kSelectionList = 90,
  kKeySelectionList = 91,  // takes key codes only
  kIpAddress = 95,
  kButton2 = 100,
  kImageButton = 101,
  kSwitchPicture = 104,
  kSwitchText = 105,
  kTextButton = 106,
  kVectorTextList = 107,
  kTwoLevelSelectionList = 108,
  kXyGraph = 111,
  kPointer = 118,
  kGroup = 119,
  kBitmap = 121,
};

constexpr uint16_t TypeCode(ObjectType t) { return static_cast<uint16_t>(t); }

struct ObjectView {
  bool Is(ObjectType t) const { return type == static_cast<uint16_t>(t); }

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

// The header's rectangle holds (x, y), both edges included.
inline bool InsideRect(const Rect16& r, int x, int y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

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

// Walks objects in drawing order without allocating: those of a screen record
// up to its record size (or the span's end when that is shorter), or those in
// [from, end) of a record (a group's members). An object whose size is below
// its header or runs past the end stops the walk; damageOffset() tells where.
class ObjectWalk {
 public:
  explicit ObjectWalk(std::span<const uint8_t> screen);
  ObjectWalk(std::span<const uint8_t> record, size_t from, size_t end);
  // False at the end; otherwise `out` is the next object.
  bool Next(ObjectView* out);
  // Where the walk stopped on an object that does not fit, 0 when it ended well.
  size_t damageOffset() const { return damage_; }

 private:
  std::span<const uint8_t> record_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t damage_ = 0;
};

// The object at `offset` of the screen record, false when no object starts there.
bool ObjectAt(std::span<const uint8_t> screen, size_t offset, ObjectView* out);

// Every object of a screen record (for tools and checks; the cycle walks).
ScreenObjects ListScreenObjects(std::span<const uint8_t> record);

// Walks the attribute records of an object record (attribute flags 0 = none)
// and calls fn(code, data after the 3-byte head) until it returns true. False
// when the list starts outside the object or a record runs past it.
template <typename Byte, typename Fn>
bool WalkAttributes(std::span<Byte> record, uint16_t flags, uint16_t offset, Fn&& fn) {
  if (flags == 0) return true;
  size_t pos = offset;
  if (pos < kObjectHeaderSize || pos > record.size()) return false;
  while (pos < record.size()) {
    if (record.size() - pos < 3) return false;
    const size_t size = GetLE16(record.data() + pos);
    if (size < 3 || size > record.size() - pos) return false;
    if (fn(uint8_t(record[pos + 2]), record.subspan(pos + 3, size - 3))) return true;
    pos += size;
  }
  return true;
}

// The data of the first attribute record with `code`; false when there is none.
template <typename Byte>
bool FindAttribute(std::span<Byte> record, uint16_t flags, uint16_t offset, uint8_t code, std::span<Byte>* data) {
  bool found = false;
  WalkAttributes(record, flags, offset, [&](uint8_t c, std::span<Byte> d) {
    if (c != code) return false;
    *data = d;
    found = true;
    return true;
  });
  return found;
}
bool FindAttribute(const ObjectView& object, uint8_t code, std::span<const uint8_t>* data);
bool FindAttribute(const ObjectView& object, uint8_t code, AttributeView* out);
// The attribute records lie wholly inside the object (always with flags 0).
bool AttributesValid(std::span<const uint8_t> record, uint16_t flags, uint16_t offset);

// The attribute records of an object (empty when its attribute flags are 0);
// `damaged` is set when a record runs past the object.
std::vector<AttributeView> ListAttributes(const ObjectView& object, bool* damaged = nullptr);

// Action lists (the data of attributes 150 and 151): u8 count, then the
// actions, each u8 size (with its 2-byte head), u8 code, data.
// Action codes of the action lists.
enum ActionCode : uint8_t {
  kActChangeScreen = 0,
  kActLanguage = 1,
  kActWrite = 2,
  kActIncrease = 3,
  kActDecrease = 4,
  kActSetBits = 5,
  kActMaskBits = 6,
  kActToggleBits = 7,
  kActStartTrend = 10,
  kActStopTrend = 11,
  kActClearAlarms = 12,
  kActClearEvents = 13,
  kActSendKey = 14,
  kActLogin = 15,
  kActLogout = 16,
  kActChangePassword = 17,
  kActContinueTrend = 18,
  kActBuzzer = 21,
  kActLevelScreen = 22,
  kActDeleteAlarmArchive = 23,
  kActDeleteEventArchive = 24,
  kActDeleteTrendArchive = 25,
  kActTrendChannels = 27,
};

// Calls fn(code, data) for each action of the list. A size that cannot hold
// its own head or runs past the list ends the walk.
template <typename Fn>
void ForEachAction(std::span<const uint8_t> list, Fn&& fn) {
  if (list.empty()) return;
  const size_t count = list[0];
  size_t pos = 1;
  for (size_t i = 0; i < count; ++i) {
    if (list.size() - pos < 2) break;
    const size_t size = list[pos];
    if (size < 2 || size > list.size() - pos) break;
    fn(list[pos + 1], list.subspan(pos + 2, size - 2));
    pos += size;
  }
}

// The screen table section: u8 flags at 4, u16 count at 6, then 8-byte
// entries (i16 number, u16 record size, u32 file offset). Read in place.
struct ScreenTableEntry {
  int16_t number = 0;
  uint16_t size = 0;
  uint32_t offset = 0;
};
class ScreenTableView {
 public:
  explicit ScreenTableView(std::span<const uint8_t> section) : s_(section) {}
  bool valid() const { return s_.size() >= kEntries; }
  uint8_t flags() const { return valid() ? s_[4] : 0; }
  bool HistoryRing() const { return (flags() & 0x01) != 0; }
  // The entries that lie inside the section.
  size_t count() const;
  // The count promised more entries than the section holds.
  bool truncated() const;
  ScreenTableEntry At(size_t i) const;
  // The first entry with `number`.
  bool Find(int16_t number, ScreenTableEntry* out) const;

 private:
  static constexpr size_t kCount = 6, kEntries = 8, kEntrySize = 8;
  std::span<const uint8_t> s_;
};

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
