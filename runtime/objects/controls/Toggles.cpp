// Buttons, two-state and option buttons, bit-pattern pictures and texts,
// switches, image and text buttons: objects that show one of a few pictures,
// images or texts chosen by a value or a state. Their record readers serve
// operator input.
#include <cstring>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/HostWindow.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/controls/ControlDraw.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/controls/Controls.h"

namespace kv::controls {

namespace {

// ---- buttons --------------------------------------------------------------

namespace pbutton {
// Byte offsets into a picture button record. Each picture is a 32-bit block offset with a 16-bit
// size stored apart from it, and kSize is the length the record must have before any of them is
// read.
constexpr size_t kReleased = 22, kPressed = 26, kHidden = 34, kReleasedSize = 38, kPressedSize = 40, kHiddenSize = 44,
                 kSize = 46;
}  // namespace pbutton

namespace vbutton {
// The two label fields hold offsets from the object start. The released and pressed images share
// the single 32-bit size stored at kImageSize.
constexpr size_t kLabel1 = 22, kLabel2 = 24, kImageSize = 26, kReleased = 30, kPressed = 34, kSize = 38;
}  // namespace vbutton

// A label: a rectangle followed by a language image list, at an offset from
// the object start (0 = none).
void DrawLabel(ObjectCall& call, uint16_t offset) {
  const RecordReader r = RecordOf(call);
  // Any offset below the header size is rejected, which covers 0 (no label) and offsets that would
  // point into the header. The 8 bytes checked are the label rectangle, and the image list starts
  // right after them.
  if (offset < kObjectHeaderSize || !r.Has(offset, 8)) return;
  DrawImageListAt(call.ctx, call.record, offset + 8u, r.RectAt(offset));
}

// These buttons have no variable, so the released look is drawn once and then left alone until
// something clears the drawn bit. Returning false reports no change to the caller.
bool UpdateButton(ObjectCall& call) {
  if (IsDrawn(call)) return false;
  return DrawButtonState(call, false);
}

bool HiddenPicButton(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  // Only the picture button has a hidden picture. Other types, and records shorter than kSize,
  // draw nothing and return false.
  if (!call.view.Is(ObjectType::kButtonPicture) || !r.Has(0, pbutton::kSize)) return false;
  return DrawPictureBlock(call.ctx, r.U32(pbutton::kHidden), r.U16(pbutton::kHiddenSize), ObjectRect(call));
}

// ---- two-state and option buttons -----------------------------------------

// Where the fields of a two-state type lie; the picture family keeps picture
// blocks, the vector family images of the state rectangle.
struct TwoStateLayout {
  ObjectType type;
  // Selects DrawPictureBlock for the state look and a background block on first draw; when false,
  // DrawSizedImage and the static image list are used.
  bool pictures = false;
  size_t backSize = 0, back = 0, hidden = 0, hiddenSize = 0;  // picture family
  // Offsets and 16-bit sizes of look A, shown when the value equals first, and look B, shown for
  // any other value.
  size_t aOffset = 0, bOffset = 0, aSize = 0, bSize = 0;
  // Left at 0 for the two-state layouts, so ReadTwoState reports group 0 for them.
  size_t group = 0;  // option buttons only
  // var is the variable reference, first and second the two values written on release, stateRect
  // where the look is drawn, and last the value drawn most recently.
  size_t var = 0, first = 0, second = 0, stateRect = 0, last = 0;
  size_t staticList = 0;  // vector family: image list drawn when first drawn
  // Minimum record length checked before any field is read. In the vector layouts it equals
  // staticList, so the image list begins where the fixed fields end.
  size_t size = 0;
};

constexpr TwoStateLayout kTwoStatePictureLayout{
    .type = ObjectType::kTwoStatePicture, .pictures = true, .backSize = 22, .back = 24, .hidden = 28, .hiddenSize = 40,
    .aOffset = 32, .bOffset = 36, .aSize = 42, .bSize = 44, .var = 46, .first = 56, .second = 60, .stateRect = 64,
    .last = 72, .size = 76};
// Same as the two-state picture layout up to offset 44; the 16-bit group number at 46 shifts every
// later field by two bytes.
constexpr TwoStateLayout kOptionPictureLayout{
    .type = ObjectType::kOptionPicture, .pictures = true, .backSize = 22, .back = 24, .hidden = 28, .hiddenSize = 40,
    .aOffset = 32, .bOffset = 36, .aSize = 42, .bSize = 44, .group = 46, .var = 48, .first = 58, .second = 62,
    .stateRect = 66, .last = 74, .size = 78};
// The vector family keeps the state rectangle first, at 22, and has no back or hidden picture.
constexpr TwoStateLayout kTwoStateImageLayout{
    .type = ObjectType::kTwoStateImage, .aOffset = 34, .bOffset = 38, .aSize = 30, .bSize = 32, .var = 42,
    .first = 52, .second = 56, .stateRect = 22, .last = 60, .staticList = 64, .size = 64};
constexpr TwoStateLayout kOptionImageLayout{
    .type = ObjectType::kOptionImage, .aOffset = 36, .bOffset = 40, .aSize = 32, .bSize = 34, .group = 30, .var = 44,
    .first = 54, .second = 58, .stateRect = 22, .last = 62, .staticList = 66, .size = 66};
constexpr const TwoStateLayout* kTwoStateLayouts[] = {&kTwoStatePictureLayout, &kOptionPictureLayout,
                                                      &kTwoStateImageLayout, &kOptionImageLayout};

// Linear search by type code. Every caller treats nullptr as "not a two-state object" and does
// nothing.
const TwoStateLayout* TwoStateLayoutOf(uint16_t type) {
  for (const TwoStateLayout* l : kTwoStateLayouts)
    if (TypeCode(l->type) == type) return l;
  return nullptr;
}

void RegisterTwoState(ObjectCall& call, int channel) {
  // Types without a layout register no variable.
  if (const TwoStateLayout* l = TwoStateLayoutOf(call.view.type)) RegisterVarAt(call, channel, l->var);
}

bool UpdateTwoState(ObjectCall& call) {
  const TwoStateLayout* l = TwoStateLayoutOf(call.view.type);
  const RecordReader r = RecordOf(call);
  if (!l || !r.Has(0, l->size)) return false;
  int32_t value = 0;
  // An unreadable variable leaves the object as it is, without drawing or storing anything.
  if (!ReadVarAt(call, l->var, &value)) return false;
  const bool drawn = IsDrawn(call);
  // After the first draw, only a change from the stored last value causes a redraw.
  if (drawn && uint32_t(value) == r.U32(l->last)) return false;
  // Look A needs an exact match with first, so any other value shows B. With first = 1 and second
  // = 0, a value of 5 shows B just as 0 does.
  const bool a = value == r.I32(l->first);
  const Rect stateRect = r.RectAt(l->stateRect);
  if (l->pictures) {
    // The background covers the whole object and is drawn only on the first draw; later updates
    // repaint just the state rectangle.
    if (!drawn) DrawPictureBlock(call.ctx, r.U32(l->back), r.U16(l->backSize), ObjectRect(call));
    DrawPictureBlock(call.ctx, r.U32(a ? l->aOffset : l->bOffset), r.U16(a ? l->aSize : l->bSize), stateRect);
  } else {
    if (!drawn) DrawImageListAt(call.ctx, call.record, l->staticList, ObjectRect(call));
    DrawSizedImage(call.ctx, r.U32(a ? l->aOffset : l->bOffset), r.U16(a ? l->aSize : l->bSize), stateRect);
  }
  // Stored so the next update can compare against it. ReleaseOption also reads this field to
  // decide which group members need their off value written.
  PutU32(call.record, l->last, uint32_t(value));
  return true;
}

bool HiddenTwoState(ObjectCall& call) {
  const TwoStateLayout* l = TwoStateLayoutOf(call.view.type);
  const RecordReader r = RecordOf(call);
  // The vector family has no hidden look, so only picture types draw one.
  if (!l || !l->pictures || !r.Has(0, l->size)) return false;
  return DrawPictureBlock(call.ctx, r.U32(l->hidden), r.U16(l->hiddenSize), ObjectRect(call));
}

// ---- bit patterns ---------------------------------------------------------

namespace pbits {
// Picture form: A and B blocks with 16-bit sizes, the pattern, the second value written on
// release, the mask, the variable, and the last value drawn.
constexpr size_t kA = 22, kB = 26, kHidden = 30, kASize = 34, kBSize = 36, kHiddenSize = 38, kPattern = 40,
                 kSecond = 44, kMask = 48, kVar = 52, kLast = 62, kSize = 66;
}  // namespace pbits

namespace tbits {
// Text form: kListA and kListB hold 16-bit offsets of image lists within the record instead of
// picture blocks.
constexpr size_t kListA = 22, kListB = 24, kPattern = 26, kSecond = 30, kMask = 34, kVar = 38, kLast = 48, kSize = 52;
}  // namespace tbits

// Any type code other than the picture one maps to the text layout's variable offset.
size_t BitPatternVar(uint16_t type) { return type == TypeCode(ObjectType::kBitPatternPicture) ? pbits::kVar : tbits::kVar; }

void RegisterBitPattern(ObjectCall& call, int channel) { RegisterVarAt(call, channel, BitPatternVar(call.view.type)); }

// (value AND mask) = pattern shows picture or list A, anything else B.
bool UpdateBitPattern(ObjectCall& call) {
  BitPatternInfo b;
  int32_t value = 0;
  // ReadBitPattern also checks the record length for the type, so the offsets below stay inside
  // the record.
  if (!ReadBitPattern(call.view.type, call.record, &b) || !ReadVarAt(call, BitPatternVar(call.view.type), &value))
    return false;
  if (IsDrawn(call) && value == b.last) return false;
  // Example: mask 0x0F and pattern 0x05 with value 0x35 gives 0x05, so A is shown; value 0x36
  // gives 0x06, so B is shown.
  const bool a = (uint32_t(value) & b.mask) == uint32_t(b.pattern);
  const RecordReader r = RecordOf(call);
  if (call.view.Is(ObjectType::kBitPatternPicture)) {
    DrawPictureBlock(call.ctx, r.U32(a ? pbits::kA : pbits::kB), r.U16(a ? pbits::kASize : pbits::kBSize),
                     ObjectRect(call));
    PutU32(call.record, pbits::kLast, uint32_t(value));
  } else {
    // The chosen list offset is read from the record and points into the record itself, not into
    // the project file.
    DrawImageListAt(call.ctx, call.record, r.U16(a ? tbits::kListA : tbits::kListB), ObjectRect(call));
    PutU32(call.record, tbits::kLast, uint32_t(value));
  }
  return true;
}

bool HiddenBitPatternPicture(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  // This handler is listed only in kBitPatternPicOps, so only the record length is checked here.
  if (!r.Has(0, pbits::kSize)) return false;
  return DrawPictureBlock(call.ctx, r.U32(pbits::kHidden), r.U16(pbits::kHiddenSize), ObjectRect(call));
}

// ---- switches (a buzzer setting's on bit) ---------------------------------

namespace pswitch {
// kState is one byte holding the last drawn on state (0 or 1); kList is the static image list
// drawn on the first draw.
constexpr size_t kRect = 22, kSetting = 30, kASize = 32, kBSize = 34, kA = 36, kB = 40, kState = 44, kList = 48,
                 kSize = 54;
}  // namespace pswitch

namespace tswitch {
// The text switch has two image list offsets, a one-byte setting number and a one-byte state;
// kSize is 29 because that last byte ends the record.
constexpr size_t kListOn = 22, kListOff = 24, kSetting = 26, kState = 28, kSize = 29;
}  // namespace tswitch

// Bit 7 of the setting's flags; false when the setting does not exist.
bool SettingOn(RuntimeContext& ctx, int id) {
  const uint8_t* e = FindBuzzerSetting(ctx, id);
  return e != nullptr && (e[1] & kBuzzerSettingOn) != 0;
}

bool UpdateSwitch(ObjectCall& call) {
  const int id = SwitchSettingId(call.view.type, call.record);
  // Negative when the type is not a switch or the record is too short.
  if (id < 0) return false;
  const bool picture = call.view.Is(ObjectType::kSwitchPicture);
  const size_t stateAt = picture ? pswitch::kState : tswitch::kState;
  // Normalised to 0 or 1 so it can be compared with, and stored in, the single state byte.
  const uint8_t on = SettingOn(call.ctx, id) ? 1 : 0;
  const bool drawn = IsDrawn(call);
  // The switch redraws only when the setting's on bit differs from the stored state, or on the
  // first draw.
  if (drawn && call.record[stateAt] == on) return false;
  const RecordReader r = RecordOf(call);
  if (picture) {
    if (!drawn) DrawImageListAt(call.ctx, call.record, pswitch::kList, ObjectRect(call));
    // Only the state image is redrawn, inside kRect; the static list stays from the first draw.
    DrawSizedImage(call.ctx, r.U32(on ? pswitch::kA : pswitch::kB), r.U16(on ? pswitch::kASize : pswitch::kBSize),
                   r.RectAt(pswitch::kRect));
  } else {
    // The text form repaints its whole object with the list chosen by the state.
    DrawImageListAt(call.ctx, call.record, r.U16(on ? tswitch::kListOn : tswitch::kListOff), ObjectRect(call));
  }
  call.record[stateAt] = on;
  return true;
}

// ---- image button ---------------------------------------------------------

namespace ibutton {
// kFlags: a low nibble of 0 means the button draws its own frame and shifted pressed image; bit 7
// is the "always" flag. kMode runs 0 to 3. kLast1/kLast2 keep the last values, and
// kInUse/kInUseSize the list offset and size last chosen.
constexpr size_t kVar1 = 22, kVar2 = 32, kImageRect = 42, kFlags = 50, kMode = 51, kList = 56, kListSize = 60,
                 kLast1 = 64, kLast2 = 68, kInUse = 72, kInUseSize = 76, kSize = 80;
}  // namespace ibutton

void RegisterImageButton(ObjectCall& call, int channel) {
  // Both variables are registered whatever the mode, even where the mode reads only one of them.
  RegisterVarAt(call, channel, ibutton::kVar1);
  RegisterVarAt(call, channel, ibutton::kVar2);
}

// The image list the mode and the values select; the value-range list in
// use goes to *listOffset and *listSize.
std::span<const uint8_t> ImageButtonImages(ObjectCall& call, int32_t v1, int32_t v2, uint32_t* listOffset,
                                           uint32_t* listSize) {
  const RecordReader r = RecordOf(call);
  const ProjectFile& file = *call.ctx.project;
  const uint8_t mode = r.U8(ibutton::kMode);
  const uint8_t type1 = r.Var(ibutton::kVar1)->type, type2 = r.Var(ibutton::kVar2)->type;
  *listOffset = r.U32(ibutton::kList);
  *listSize = r.U32(ibutton::kListSize);
  // Mode 3 selects in two steps: v1 picks an entry of the range table at kList, which names a
  // nested list, and v2 then picks within that list below.
  if (mode == 3) {
    RangeTarget t;
    if (ChooseRangeEntry(file.View(*listOffset, *listSize), v1, type1, &t)) {
      *listOffset = t.offset;
      *listSize = t.size;
    } else {
      *listSize = 0;
    }
  }
  const std::span<const uint8_t> list = file.View(*listOffset, *listSize);
  // Mode 0 shows the whole list, mode 1 the range chosen by v2, mode 2 the range chosen by v1.
  if (mode == 0) return list;
  if (mode == 1 || mode == 3) return ChooseValueRange(list, v2, type2);
  if (mode == 2) return ChooseValueRange(list, v1, type1);
  // Modes above 3 show no images.
  return {};
}

bool UpdateImageButton(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, ibutton::kSize) || !call.ctx.project) return false;
  const uint8_t mode = r.U8(ibutton::kMode);
  const bool drawn = IsDrawn(call);
  // Both values start from the stored ones, so a variable the mode does not use keeps its old
  // stored value and never triggers a redraw.
  int32_t v1 = int32_t(r.U32(ibutton::kLast1)), v2 = int32_t(r.U32(ibutton::kLast2));
  // Must agree with the modes in ImageButtonImages: v1 is used by modes 2 and 3, v2 by modes 1 and
  // 3.
  const bool uses1 = mode == 2 || mode == 3, uses2 = mode == 1 || mode == 3;
  if (uses1 && !ReadVarAt(call, ibutton::kVar1, &v1)) return false;
  if (uses2 && !ReadVarAt(call, ibutton::kVar2, &v2)) return false;
  // Redraw only on the first draw or when a variable the mode uses has changed.
  if (drawn && (!uses1 || uint32_t(v1) == r.U32(ibutton::kLast1)) && (!uses2 || uint32_t(v2) == r.U32(ibutton::kLast2)))
    return false;
  uint32_t listOffset = 0, listSize = 0;
  const std::span<const uint8_t> images = ImageButtonImages(call, v1, v2, &listOffset, &listSize);
  // The frame is drawn once, and only for buttons whose flag low nibble is 0.
  if (!drawn && (r.U8(ibutton::kFlags) & 0x0F) == 0) call.ctx.graphic->DrawFrame(ObjectRect(call), 2, 0, false, 0);
  // An empty selection draws no image, but the values and the list in use are still stored.
  if (!images.empty()) DrawImageList(call.ctx, images, r.RectAt(ibutton::kImageRect));
  PutU32(call.record, ibutton::kLast1, uint32_t(v1));
  PutU32(call.record, ibutton::kLast2, uint32_t(v2));
  PutU32(call.record, ibutton::kInUse, listOffset);
  PutU32(call.record, ibutton::kInUseSize, listSize);
  return true;
}

// ---- text button ----------------------------------------------------------

namespace tbutton {
// kStyle: low nibble is the frame style, bit 7 the "always" flag. kFlags: low 10 bits are text
// drawing flags. kBlock is a text block, or a range table when kMode is 1. kInUse/kInUseSize
// record the text drawn last.
constexpr size_t kVar = 22, kTextRect = 32, kStyle = 40, kMode = 41, kFont = 43, kBack = 44, kText = 46, kFlags = 48,
                 kBlock = 50, kBlockSize = 54, kLast = 58, kInUse = 62, kInUseSize = 66, kSize = 70;
}  // namespace tbutton

void DrawTextButton(ObjectCall& call, int frameStyle, uint16_t textColour, uint16_t back, uint32_t offset,
                    uint32_t size) {
  const RecordReader r = RecordOf(call);
  // The frame is filled with the background colour, so the old text is cleared before the new one
  // is drawn.
  call.ctx.graphic->DrawFrame(ObjectRect(call), frameStyle, back, true, back);
  // A size of 0 leaves just the filled frame, which is the look when no range entry matches.
  if (size != 0)
    DrawTextBlock(call.ctx, offset, size, r.RectAt(tbutton::kTextRect), int16_t(r.U8(tbutton::kFont)),
                  r.U16(tbutton::kFlags) & 0x03FF, textColour, back);
}

void RegisterTextButton(ObjectCall& call, int channel) { RegisterVarAt(call, channel, tbutton::kVar); }

bool UpdateTextButton(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, tbutton::kSize) || !call.ctx.project) return false;
  // In any mode but 1 the text is fixed and the variable is not read; the stored value is written
  // back unchanged.
  const bool selects = r.U8(tbutton::kMode) == 1;
  int32_t value = int32_t(r.U32(tbutton::kLast));
  if (selects && !ReadVarAt(call, tbutton::kVar, &value)) return false;
  uint16_t textColour = r.U16(tbutton::kText), back = r.U16(tbutton::kBack);
  // Returns true when the dynamic colours changed, which forces a redraw even if the value did
  // not.
  const bool coloursChanged = ApplyDynamicColours(call, &textColour, &back);
  if (IsDrawn(call) && !coloursChanged && (!selects || uint32_t(value) == r.U32(tbutton::kLast))) return false;

  uint32_t offset = r.U32(tbutton::kBlock), size = r.U32(tbutton::kBlockSize);
  if (selects) {
    // 8 bytes of header with the entry count at 6, then 16-byte entries.
    const std::span<const uint8_t> table = call.ctx.project->View(offset, size);
    const size_t count = table.size() >= 8 ? GetLE16(table.data() + 6) : 0;
    // The count is limited to the bytes present. A 40-byte table claiming 3 entries yields min(48,
    // 32) = 32 bytes, which holds two whole entries.
    const std::span<const uint8_t> entries =
        table.size() >= 8 ? table.subspan(8, std::min(count * 16, table.size() - 8)) : table;
    RangeTarget t;
    if (ChooseRangeEntry(entries, value, r.Var(tbutton::kVar)->type, &t)) {
      offset = t.offset;
      size = t.size;
    } else {
      // No entry matches, so only the frame is drawn and 0 is stored as the size in use.
      size = 0;
    }
  }
  DrawTextButton(call, r.U8(tbutton::kStyle) & 0x0F, textColour, back, offset, size);
  PutU32(call.record, tbutton::kLast, uint32_t(value));
  // DrawButtonState draws the pressed look from these stored fields, so it shows the same text
  // without reading the variable again.
  PutU32(call.record, tbutton::kInUse, offset);
  PutU32(call.record, tbutton::kInUseSize, size);
  return true;
}

// ---- input ----------------------------------------------------------------

// Two-state buttons write the other of their two values.
InputResult ReleaseTwoState(InputCall& c) {
  TwoStateInfo t;
  int32_t value = 0;
  // Nothing is written unless the release lands inside the object, a PLC is present and the record
  // holds a full layout.
  if (!ReleasedInside(c) || c.ctx.plc == nullptr || !ReadTwoState(c.object.type, c.object.bytes, &t))
    return InputResult::kNone;
  // Without a value read there is nothing to toggle from.
  if (c.ctx.plc->GetValue(t.var, &value) == 0) WriteVarValue(c.ctx, t.var, value == t.first ? t.second : t.first);
  // Two-state buttons never run release actions; the toggle is their whole effect.
  return InputResult::kNone;
}

// The option button writes its "on" value; the others of its group that do
// not show their "off" value get that, all in one write.
InputResult ReleaseOption(InputCall& c) {
  TwoStateInfo mine;
  if (!ReleasedInside(c) || c.ctx.plc == nullptr || !ReadTwoState(c.object.type, c.object.bytes, &mine))
    return InputResult::kNone;
  // Every write between BeginWrite and EndWrite belongs to the single write described above.
  c.ctx.plc->BeginWrite();
  // Group members are found by walking the whole screen, not a containing group object, so equal
  // group numbers link buttons anywhere on the screen.
  ObjectWalk walk(c.ctx.Screen());
  ObjectView o;
  while (walk.Next(&o)) {
    // Only visible objects of exactly the same type count, so a picture option button and an image
    // option button never share a group.
    if (o.offset == c.object.offset || o.type != c.object.type || (o.state & kObjHidden)) continue;
    TwoStateInfo other;
    if (!ReadTwoState(o.type, o.bytes, &other) || other.group != mine.group) continue;
    // Decided from each button's stored last value, not a fresh read; buttons already showing
    // their off value are not written.
    if (other.last != other.second && other.var.IsVariable()) c.ctx.plc->WriteValue(other.var, other.second);
  }
  if (mine.var.IsVariable()) c.ctx.plc->WriteValue(mine.var, mine.first);
  c.ctx.plc->EndWrite();
  return InputResult::kNone;
}

InputResult ReleaseBitPattern(InputCall& c) {
  BitPatternInfo b;
  // The stored last value is compared with the whole pattern, not the masked one. With pattern 5
  // and second 0, a last value of 5 writes 0 and a last value of 0 writes 5.
  if (ReleasedInside(c) && ReadBitPattern(c.object.type, c.object.bytes, &b))
    WriteVarValue(c.ctx, b.var, b.last == b.pattern ? b.second : b.pattern);
  return InputResult::kNone;
}

InputResult ReleaseSwitch(InputCall& c) {
  if (!ReleasedInside(c)) return InputResult::kNone;
  // The setting's on bit is flipped in place, and nothing goes to the PLC; the next UpdateSwitch
  // sees the new bit and redraws.
  if (uint8_t* e = FindBuzzerSetting(c.ctx, SwitchSettingId(c.object.type, c.object.bytes))) e[1] ^= kBuzzerSettingOn;
  return InputResult::kNone;
}

// While a button has the focus the screen update leaves it alone, so input
// draws its pressed and released looks here.
void DrawLook(InputCall& c, bool pressed) {
  // Objects that CallOnScreen does not return are not drawn.
  if (std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object)) DrawButtonState(*call, pressed);
}

InputResult PressButton(InputCall& c) {
  DrawLook(c, true);
  // The focus holds the object's screen offset; 0 means no focus, which ReleaseButton restores.
  c.ctx.focused = c.object.offset;
  return InputResult::kRunPressActions;
}

// The picture button shows its released picture once left, and keeps the focus.
InputResult MovePictureButton(InputCall& c) {
  // Moving back inside does not draw the pressed look again.
  if (!c.inside) DrawLook(c, false);
  return InputResult::kNone;
}

// The other buttons stay pressed, and keep the focus, until released.
InputResult StayPressed(InputCall&) { return InputResult::kNone; }

InputResult ReleaseButton(InputCall& c) {
  // The focus is cleared before drawing, so the screen update treats the button normally again.
  c.ctx.focused = 0;
  DrawLook(c, false);
  return c.inside ? InputResult::kRunReleaseActions : InputResult::kNone;
}

// Type 100 runs its release actions wherever it is released.
InputResult ReleaseButtonAnywhere(InputCall& c) {
  // ReleaseButton's own result is discarded, so the release actions run even when the release
  // lands outside.
  ReleaseButton(c);
  return InputResult::kRunReleaseActions;
}

// Image and text buttons: the flag "always" (bit 7) runs the release actions
// also when the button is left or released outside.
template <size_t kAlwaysFlag>
InputResult LeaveOrReleaseFramedButton(InputCall& c) {
  const bool release = c.event.kind == kInputRelease;
  // Moves inside the button change nothing; only leaving it or releasing ends the press.
  if (!release && c.inside) return InputResult::kNone;
  c.ctx.focused = 0;
  DrawLook(c, false);  // drawn anew as the update draws it
  // A release inside runs the actions anyway; the flag adds releasing outside and moving out, each
  // of which also drops the focus.
  const bool always = (RecordReader(c.object.bytes).U8(kAlwaysFlag) & 0x80) != 0;
  return (release && c.inside) || always ? InputResult::kRunReleaseActions : InputResult::kNone;
}

// The image button's flags byte is at 50; the text button keeps its "always" bit in the style byte
// at 40, above the frame style nibble.
constexpr auto kImageButtonLeave = LeaveOrReleaseFramedButton<ibutton::kFlags>;
constexpr auto kTextButtonLeave = LeaveOrReleaseFramedButton<tbutton::kStyle>;

}  // namespace

// Only the picture button has a hidden look and a move handler, and that handler restores its
// released picture when the pointer leaves.
const ObjectTypeOps kPicButtonOps{.update = UpdateButton,
                                  .drawHidden = HiddenPicButton,
                                  .press = PressButton,
                                  .move = MovePictureButton,
                                  .release = ReleaseButton};
const ObjectTypeOps kButtonOps{
    .update = UpdateButton, .press = PressButton, .move = StayPressed, .release = ReleaseButton};
const ObjectTypeOps kButton2Ops{
    .update = UpdateButton, .press = PressButton, .move = StayPressed, .release = ReleaseButtonAnywhere};
// The picture and image variants of two-state and option buttons differ only in drawHidden,
// because the image layouts have no hidden picture.
const ObjectTypeOps kTwoStatePicOps{.registerVars = RegisterTwoState,
                                    .update = UpdateTwoState,
                                    .drawHidden = HiddenTwoState,
                                    .mainVariable = kTwoStatePictureLayout.var,
                                    .press = TakeFocus,
                                    .move = DropFocusWhenLeft,
                                    .release = ReleaseTwoState};
const ObjectTypeOps kTwoStateImgOps{.registerVars = RegisterTwoState,
                                    .update = UpdateTwoState,
                                    .mainVariable = kTwoStateImageLayout.var,
                                    .press = TakeFocus,
                                    .move = DropFocusWhenLeft,
                                    .release = ReleaseTwoState};
const ObjectTypeOps kOptionPicOps{.registerVars = RegisterTwoState,
                                  .update = UpdateTwoState,
                                  .drawHidden = HiddenTwoState,
                                  .mainVariable = kOptionPictureLayout.var,
                                  .press = TakeFocus,
                                  .move = DropFocusWhenLeft,
                                  .release = ReleaseOption};
const ObjectTypeOps kOptionImgOps{.registerVars = RegisterTwoState,
                                  .update = UpdateTwoState,
                                  .mainVariable = kOptionImageLayout.var,
                                  .press = TakeFocus,
                                  .move = DropFocusWhenLeft,
                                  .release = ReleaseOption};
// With no press, move or release handlers, the bit pattern picture only displays; the text form
// also toggles on release.
const ObjectTypeOps kBitPatternPicOps{.registerVars = RegisterBitPattern,
                                      .update = UpdateBitPattern,
                                      .drawHidden = HiddenBitPatternPicture,
                                      .mainVariable = pbits::kVar};
const ObjectTypeOps kBitPatternTxtOps{.registerVars = RegisterBitPattern,
                                      .update = UpdateBitPattern,
                                      .mainVariable = tbits::kVar,
                                      .press = TakeFocus,
                                      .move = DropFocusWhenLeft,
                                      .release = ReleaseBitPattern};
// No registerVars: a switch reads a buzzer setting, not a PLC variable.
const ObjectTypeOps kSwitchOps{
    .update = UpdateSwitch, .press = TakeFocus, .move = DropFocusWhenLeft, .release = ReleaseSwitch};
const ObjectTypeOps kImageButtonOps{.registerVars = RegisterImageButton,
                                    .update = UpdateImageButton,
                                    .mainVariable = ibutton::kVar1,
                                    .press = PressButton,
                                    .move = kImageButtonLeave,
                                    .release = kImageButtonLeave};
const ObjectTypeOps kTextButtonOps{.registerVars = RegisterTextButton,
                                   .update = UpdateTextButton,
                                   .mainVariable = tbutton::kVar,
                                   .press = PressButton,
                                   .move = kTextButtonLeave,
                                   .release = kTextButtonLeave};

bool DrawButtonState(ObjectCall& call, bool pressed) {
  const RecordReader r = RecordOf(call);
  if (call.view.Is(ObjectType::kButtonPicture)) {
    if (!r.Has(0, pbutton::kSize)) return false;
    // A pressed picture with size 0 falls back to the released picture.
    const bool usePressed = pressed && r.U16(pbutton::kPressedSize) != 0;
    DrawPictureBlock(call.ctx, r.U32(usePressed ? pbutton::kPressed : pbutton::kReleased),
                     r.U16(usePressed ? pbutton::kPressedSize : pbutton::kReleasedSize), ObjectRect(call));
    return true;
  }
  if (call.view.Is(ObjectType::kImageButton) || call.view.Is(ObjectType::kTextButton)) {
    const size_t recordSize = call.view.Is(ObjectType::kImageButton) ? ibutton::kSize : tbutton::kSize;
    if (!r.Has(0, recordSize) || !call.ctx.project || !call.ctx.graphic) return false;
    if (!pressed) {
      // The released look is the normal drawing.
      PutLE16(call.record.data() + 6, uint16_t(StateOf(call) & ~kObjDrawn));
      // Clearing the drawn bit first skips the unchanged-value check, so the update draws
      // everything, including the frame. If it draws nothing, the bit stays cleared and the next
      // screen update tries again.
      const bool drew = call.view.Is(ObjectType::kImageButton) ? UpdateImageButton(call) : UpdateTextButton(call);
      if (!drew) return false;
      // The drawn and changed bits are set so the screen update treats the button as freshly
      // drawn.
      PutLE16(call.record.data() + 6, uint16_t(StateOf(call) | kObjDrawn | kObjChanged));
      return true;
    }
    constexpr int kSunken = 1;
    if (call.view.Is(ObjectType::kTextButton)) {
      uint16_t text = r.U16(tbutton::kText), back = r.U16(tbutton::kBack);
      ApplyDynamicColours(call, &text, &back);
      // Uses the text stored by the last update instead of choosing again.
      DrawTextButton(call, kSunken, text, back, r.U32(tbutton::kInUse), r.U32(tbutton::kInUseSize));
      return true;
    }
    // Buttons with a non-zero flag nibble keep their image and get only the sunken frame.
    if ((r.U8(ibutton::kFlags) & 0x0F) == 0) {
      // The image moves one pixel up and to the left, as if pressed in.
      uint32_t offset = 0, size = 0;
      const std::span<const uint8_t> images =
          ImageButtonImages(call, int32_t(r.U32(ibutton::kLast1)), int32_t(r.U32(ibutton::kLast2)), &offset, &size);
      Rect at = r.RectAt(ibutton::kImageRect);
      // Example: a rectangle (10, 20, 50, 40) becomes (9, 19, 49, 39).
      at = {at.left - 1, at.top - 1, at.right - 1, at.bottom - 1};
      if (!images.empty()) DrawImageList(call.ctx, images, at);
    }
    call.ctx.graphic->DrawFrame(ObjectRect(call), kSunken, 0, false, 0);
    return true;
  }
  if (!call.view.Is(ObjectType::kButton) && !call.view.Is(ObjectType::kButton2)) return false;
  if (!r.Has(0, vbutton::kSize)) return false;
  const uint32_t imageSize = r.U32(vbutton::kImageSize);
  // One stored size serves both the pressed and the released image.
  DrawSizedImage(call.ctx, r.U32(pressed ? vbutton::kPressed : vbutton::kReleased), imageSize, ObjectRect(call));
  // The labels are drawn after the image so they stay on top in both looks.
  DrawLabel(call, r.U16(vbutton::kLabel1));
  DrawLabel(call, r.U16(vbutton::kLabel2));
  return true;
}

bool ReadTwoState(uint16_t type, std::span<const uint8_t> record, TwoStateInfo* out) {
  *out = TwoStateInfo{};
  const TwoStateLayout* l = TwoStateLayoutOf(type);
  const RecordReader r{record};
  if (!l || !r.Has(0, l->size)) return false;
  out->var = *r.Var(l->var);
  out->first = r.I32(l->first);
  out->second = r.I32(l->second);
  // The two-state layouts have group offset 0 and report group 0.
  out->group = l->group ? r.U16(l->group) : 0;
  out->stateRect = r.RectAt(l->stateRect);
  out->last = r.I32(l->last);
  return true;
}

// Both forms fill the same fields from their own offsets; any other type, or a record shorter than
// its form, returns false with *out cleared.
bool ReadBitPattern(uint16_t type, std::span<const uint8_t> record, BitPatternInfo* out) {
  *out = BitPatternInfo{};
  const RecordReader r{record};
  if (type == TypeCode(ObjectType::kBitPatternPicture) && r.Has(0, pbits::kSize)) {
    out->var = *r.Var(pbits::kVar);
    out->pattern = r.I32(pbits::kPattern);
    out->second = r.I32(pbits::kSecond);
    out->mask = r.U32(pbits::kMask);
    out->last = r.I32(pbits::kLast);
    return true;
  }
  if (type == TypeCode(ObjectType::kBitPatternText) && r.Has(0, tbits::kSize)) {
    out->var = *r.Var(tbits::kVar);
    out->pattern = r.I32(tbits::kPattern);
    out->second = r.I32(tbits::kSecond);
    out->mask = r.U32(tbits::kMask);
    out->last = r.I32(tbits::kLast);
    return true;
  }
  return false;
}

int SwitchSettingId(uint16_t type, std::span<const uint8_t> record) {
  const RecordReader r{record};
  // The setting number is one byte, 0 to 255, so -1 cannot be mistaken for a real setting.
  if (type == TypeCode(ObjectType::kSwitchPicture) && r.Has(0, pswitch::kSize)) return r.U8(pswitch::kSetting);
  if (type == TypeCode(ObjectType::kSwitchText) && r.Has(0, tswitch::kSize)) return r.U8(tswitch::kSetting);
  return -1;
}

}  // namespace kv::controls
