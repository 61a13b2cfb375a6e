// Objects that show one of their prepared pictures or images by the value of
// a variable: pictures, picture and text lists.
// Two-state and bit-pattern pictures are drawn with the buttons (controls),
// which hold their layouts.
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

// Record layouts (offsets from the object start).
namespace picture {
constexpr size_t kSize16 = 22, kBlock = 26, kHiddenSize16 = 24, kHidden = 30;
}  // namespace picture
namespace piclist {
constexpr size_t kTableSize = 22, kTable = 26, kHiddenSize16 = 24, kHidden = 30, kVar = 34, kLast = 44;
}  // namespace piclist
namespace textlist {
constexpr size_t kListSize = 22, kList = 24, kVar = 28, kLast = 38;
}  // namespace textlist
namespace vtextlist {
constexpr size_t kVar = 22, kList = 32, kListSize = 36, kLast = 40;
}  // namespace vtextlist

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
  BlockAt(call, picture::kSize16, true, picture::kBlock, ObjectRect(call.view));
  return true;
}

bool HiddenPicture(ObjectCall& call) {
  return BlockAt(call, picture::kHiddenSize16, true, picture::kHidden, ObjectRect(call.view));
}

// --- types 42, 43: a table of 16-byte value ranges naming picture blocks ---

bool UpdatePictureList(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  Value v;
  uint16_t tableSize = 0;
  uint32_t tableOffset = 0;
  if (!r.Get(piclist::kTableSize, &tableSize) || !r.Get(piclist::kTable, &tableOffset) ||
      !NeedsDraw(call, piclist::kVar, piclist::kLast, &v) || call.ctx.project == nullptr)
    return false;
  RangeTarget pick;
  if (ChooseRangeEntry(call.ctx.project->View(tableOffset, tableSize), v.value, v.type, &pick))
    DrawPictureBlock(call.ctx, pick.offset, pick.size, ObjectRect(call.view));
  Remember(call, piclist::kLast, v.value);
  return true;
}

bool HiddenPictureList(ObjectCall& call) {
  return BlockAt(call, piclist::kHiddenSize16, true, piclist::kHidden, ObjectRect(call.view));
}

// --- types 85, 86 and 107: a value-range list of images ---

bool UpdateTextList(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  Value v;
  uint16_t size = 0;
  uint32_t offset = 0;
  if (!r.Get(textlist::kListSize, &size) || !r.Get(textlist::kList, &offset) ||
      !NeedsDraw(call, textlist::kVar, textlist::kLast, &v))
    return false;
  DrawValueRangeImage(call.ctx, offset, size, v.value, v.type, ObjectRect(call.view));
  Remember(call, textlist::kLast, v.value);
  return true;
}

bool UpdateVectorTextList(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  uint32_t offset = 0, size = 0;
  if (!r.Get(vtextlist::kList, &offset) || !r.Get(vtextlist::kListSize, &size)) return false;
  uint16_t text = 0, background = call.background;
  // A colour change redraws the object even when its value stays.
  const bool coloursChanged = ApplyDynamicColours(call, &text, &background);
  if (coloursChanged) SetObjectState(call, ObjectState(call) & uint16_t(~kObjDrawn));
  Value v;
  if (!NeedsDraw(call, vtextlist::kVar, vtextlist::kLast, &v)) return false;
  const Rect rect = ObjectRect(call.view);
  if (!DrawValueRangeImage(call.ctx, offset, size, v.value, v.type, rect)) FillRect(call.ctx, rect, background);
  Remember(call, vtextlist::kLast, v.value);
  return true;
}

}  // namespace

const ObjectTypeOps kPictureOps{.update = UpdatePicture, .drawHidden = HiddenPicture};
const ObjectTypeOps kPictureListOps{.registerVars = RegisterMain<piclist::kVar>,
                                    .update = UpdatePictureList,
                                    .drawHidden = HiddenPictureList,
                                    .mainVariable = piclist::kVar};
const ObjectTypeOps kTextListOps{
    .registerVars = RegisterMain<textlist::kVar>, .update = UpdateTextList, .mainVariable = textlist::kVar};
const ObjectTypeOps kVectorTextListOps{
    .registerVars = RegisterMain<vtextlist::kVar>, .update = UpdateVectorTextList, .mainVariable = vtextlist::kVar};

}  // namespace kv
