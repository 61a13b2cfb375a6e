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
  const RecordReader r = RecordOf(call);
  uint32_t last = 0;
  TDMGR_VarRef ref;
  if (call.ctx.graphic == nullptr || !r.Get(lastOff, &last) ||
      !ReadVarValue(call.ctx, call.record, varOff, &out->value, &ref))
    return false;
  out->type = ref.type;
  return !Drawn(call) || int32_t(last) != out->value;
}

void Remember(ObjectCall& call, size_t lastOff, int32_t value) { PutU32(call.record, lastOff, uint32_t(value)); }

template <size_t kVar>
void RegisterMain(ObjectCall& call, int channel) {
  RegisterVarAt(call.ctx, call.record, kVar, channel);
}

// A picture block given by a u16 size and a u32 offset field.
bool BlockAt(ObjectCall& call, size_t sizeOff, bool sizeIs16, size_t offsetOff, const Rect& rect) {
  const RecordReader r = RecordOf(call);
  uint32_t offset = 0, size = 0;
  uint16_t size16 = 0;
  if (sizeIs16 ? !r.Get(sizeOff, &size16) : !r.Get(sizeOff, &size)) return false;
  if (sizeIs16) size = size16;
  if (!r.Get(offsetOff, &offset) || size == 0) return false;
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
  const RecordReader r = RecordOf(call);
  Value v;
  uint16_t tableSize = 0;
  uint32_t tableOffset = 0;
  if (!r.Get(22, &tableSize) || !r.Get(26, &tableOffset) ||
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
  const RecordReader r = RecordOf(call);
  Value v;
  uint16_t size = 0;
  uint32_t offset = 0;
  if (!r.Get(22, &size) || !r.Get(24, &offset) || !NeedsDraw(call, 28, 38, &v))
    return false;
  DrawValueRangeImage(call.ctx, offset, size, v.value, v.type, ObjectRect(call.view));
  Remember(call, 38, v.value);
  return true;
}

bool UpdateVectorTextList(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  uint32_t offset = 0, size = 0;
  if (!r.Get(32, &offset) || !r.Get(36, &size)) return false;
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
  const RecordReader r = RecordOf(call);
  uint16_t frame = 0, background = 0, text = 0, flags = 0;
  uint8_t style = 0, font = 0;
  Rect textRect;
  if (!r.Get(22, &frame) || !r.Get(24, &style) || !r.Get(25, &font) ||
      !r.Get(26, &background) || !r.Get(28, &text) ||
      !r.Get(30, &flags) || !r.Get(32, &textRect))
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

}  // namespace

const ObjectTypeOps kPictureOps{.update = UpdatePicture, .drawHidden = HiddenPicture};
const ObjectTypeOps kPictureListOps{
    .registerVars = RegisterMain<34>, .update = UpdatePictureList, .drawHidden = HiddenPictureList, .mainVariable = 34};
const ObjectTypeOps kTextListOps{.registerVars = RegisterMain<28>, .update = UpdateTextList, .mainVariable = 28};
const ObjectTypeOps kVectorTextListOps{
    .registerVars = RegisterMain<22>, .update = UpdateVectorTextList, .mainVariable = 22};
// The IP address field opens its dialog when released inside.
const ObjectTypeOps kIpAddressOps{.registerVars = RegisterMain<40>,
                                  .update = UpdateIpAddress,
                                  .mainVariable = 40,
                                  .press = TakeFocus,
                                  .move = DropFocusWhenLeft,
                                  .release = OpenPopupWhenReleasedInside};

}  // namespace kv
