// Objects that show one of their prepared pictures or images by the value of
// a variable: pictures, picture and text lists; and the IP address field.
// Two-state and bit-pattern pictures are drawn with the buttons (controls),
// which hold their layouts.
#include <cstdio>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"

namespace kv {

namespace {

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

struct Value {
  int32_t value = 0;
  uint8_t type = 0;
};

// Reads the main variable at `varOff`. True when the object must be drawn:
// not drawn yet, or the value differs from the one last drawn (`lastOff`).
// A failed read leaves the object as it is.
bool NeedsDraw(ObjectCall& call, size_t varOff, size_t lastOff, Value* out) {
  uint32_t last = 0;
  TDMGR_VarRef ref;
  if (call.ctx.graphic == nullptr || !FieldU32(call.record, lastOff, &last) ||
      !ReadVarValue(call.ctx, call.record, varOff, &out->value, &ref))
    return false;
  out->type = ref.type;
  return !Drawn(call) || int32_t(last) != out->value;
}

void Remember(ObjectCall& call, size_t lastOff, int32_t value) { PutFieldU32(call.record, lastOff, uint32_t(value)); }

template <size_t kVar>
void RegisterMain(ObjectCall& call, int channel) {
  RegisterVarAt(call.ctx, call.record, kVar, channel);
}

// A picture block given by a u16 size and a u32 offset field.
bool BlockAt(ObjectCall& call, size_t sizeOff, bool sizeIs16, size_t offsetOff, const Rect& rect) {
  uint32_t offset = 0, size = 0;
  uint16_t size16 = 0;
  if (sizeIs16 ? !FieldU16(call.record, sizeOff, &size16) : !FieldU32(call.record, sizeOff, &size)) return false;
  if (sizeIs16) size = size16;
  if (!FieldU32(call.record, offsetOff, &offset) || size == 0) return false;
  return DrawPictureBlock(call.ctx, offset, size, rect);
}

// --- types 26-29: a picture while visible, another while hidden ---

bool UpdatePicture(ObjectCall& call) {
  if (call.ctx.graphic == nullptr || Drawn(call)) return false;
  BlockAt(call, 22, true, 26, ObjectRect(call.view));
  return true;
}

bool HiddenPicture(ObjectCall& call) { return BlockAt(call, 24, true, 30, ObjectRect(call.view)); }

// --- types 42, 43: a table of 16-byte value ranges naming picture blocks ---

bool UpdatePictureList(ObjectCall& call) {
  Value v;
  uint16_t tableSize = 0;
  uint32_t tableOffset = 0;
  if (!FieldU16(call.record, 22, &tableSize) || !FieldU32(call.record, 26, &tableOffset) ||
      !NeedsDraw(call, 34, 44, &v) || call.ctx.project == nullptr)
    return false;
  RangeTarget pick;
  if (ChooseRangeEntry(call.ctx.project->View(tableOffset, tableSize), v.value, v.type, &pick))
    DrawPictureBlock(call.ctx, pick.offset, pick.size, ObjectRect(call.view));
  Remember(call, 44, v.value);
  return true;
}

bool HiddenPictureList(ObjectCall& call) { return BlockAt(call, 24, true, 30, ObjectRect(call.view)); }

// --- types 85, 86 and 107: a value-range list of images ---

bool UpdateTextList(ObjectCall& call) {
  Value v;
  uint16_t size = 0;
  uint32_t offset = 0;
  if (!FieldU16(call.record, 22, &size) || !FieldU32(call.record, 24, &offset) || !NeedsDraw(call, 28, 38, &v))
    return false;
  DrawValueRangeImage(call.ctx, offset, size, v.value, v.type, ObjectRect(call.view));
  Remember(call, 38, v.value);
  return true;
}

bool UpdateVectorTextList(ObjectCall& call) {
  uint32_t offset = 0, size = 0;
  if (!FieldU32(call.record, 32, &offset) || !FieldU32(call.record, 36, &size)) return false;
  uint16_t text = 0, background = call.background;
  // A colour change redraws the object even when its value stays.
  const bool coloursChanged = ApplyDynamicColours(call, &text, &background);
  if (coloursChanged) SetObjectState(call, ObjectState(call) & uint16_t(~kObjDrawn));
  Value v;
  if (!NeedsDraw(call, 22, 40, &v)) return false;
  const Rect rect = ObjectRect(call.view);
  if (!DrawValueRangeImage(call.ctx, offset, size, v.value, v.type, rect)) FillRect(call.ctx, rect, background);
  Remember(call, 40, v.value);
  return true;
}

// --- type 95: a DWORD as four dotted bytes, highest first, in a frame ---

bool UpdateIpAddress(ObjectCall& call) {
  uint16_t frame = 0, background = 0, text = 0, flags = 0;
  uint8_t style = 0, font = 0;
  Rect textRect;
  if (!FieldU16(call.record, 22, &frame) || !FieldU8(call.record, 24, &style) || !FieldU8(call.record, 25, &font) ||
      !FieldU16(call.record, 26, &background) || !FieldU16(call.record, 28, &text) ||
      !FieldU16(call.record, 30, &flags) || !FieldRect(call.record, 32, &textRect))
    return false;
  if (ApplyDynamicColours(call, &text, &background)) SetObjectState(call, ObjectState(call) & uint16_t(~kObjDrawn));
  Value v;
  if (!NeedsDraw(call, 40, 50, &v)) return false;
  const uint32_t a = uint32_t(v.value);
  char buf[20];
  const int n = std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", int(a >> 24), int((a >> 16) & 0xFF),
                              int((a >> 8) & 0xFF), int(a & 0xFF));
  call.ctx.graphic->DrawFrame(ObjectRect(call.view).Ordered(), style, frame, true, background);
  call.ctx.graphic->DrawTextAnsi(textRect.Ordered(), int16_t(font), uint16_t(flags | layout::kFill), text, background,
                                 std::string_view(buf, size_t(n > 0 ? n : 0)));
  Remember(call, 50, v.value);
  return true;
}

constexpr ObjectTypeOps kPicture{nullptr, UpdatePicture, HiddenPicture, 0};
constexpr ObjectTypeOps kPictureList{RegisterMain<34>, UpdatePictureList, HiddenPictureList, 34};
constexpr ObjectTypeOps kTextList{RegisterMain<28>, UpdateTextList, nullptr, 28};
constexpr ObjectTypeOps kVectorTextList{RegisterMain<22>, UpdateVectorTextList, nullptr, 22};
constexpr ObjectTypeOps kIpAddress{RegisterMain<40>, UpdateIpAddress, nullptr, 40};

}  // namespace

const ObjectTypeOps* FindPictureType(uint16_t type) {
  switch (type) {
    case 26:
    case 27:
    case 28:
    case 29: return &kPicture;
    case 42:
    case 43: return &kPictureList;
    case 85:
    case 86: return &kTextList;
    case 95: return &kIpAddress;
    case 107: return &kVectorTextList;
    default: return nullptr;
  }
}

}  // namespace kv
