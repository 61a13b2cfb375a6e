// Numeric and text fields, the IP address field and clocks: a background
// (picture or frame) and one line of text made from the variable's value or
// the PLC clock.
#include <cstdio>
#include <cstring>

#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/format/DateTimeFormat.h"
#include "runtime/format/ValueFormat.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/controls/ControlDraw.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/controls/Controls.h"

namespace kv::controls {

namespace {

// The layout bits of a format word are passed to the text drawing as its flags.
constexpr uint16_t kLayoutBits = 0x03FF;  // low ten bits of a format word

// Layout of the numeric field of the picture family (31).
namespace pic {
// Byte offsets of the picture numeric field; kSize bytes are required before any of them is read.
constexpr size_t kFormat = 22, kTextRect = 24, kTextBack = 32, kTextColour = 34, kPicture = 36, kPictureSize = 40,
                 kHiddenSize = 42, kHidden = 44, kFont = 48, kWidth = 50, kDecimals = 51, kVar = 52, kLast = 62,
                 kSize = 66;
}  // namespace pic

// Layout of the vector fields (78, 87).
namespace vec {
// kString equals kSize: the copy of a STRING value starts at the end of the fixed fields and is
// kept only as far as the record reaches.
constexpr size_t kFrameColour = 22, kFrameStyle = 24, kFont = 25, kBack = 26, kText = 28, kFormat = 30, kWidth = 32,
                 kDecimals = 33, kTextRect = 34, kVar = 42, kLast = 52, kString = 56, kSize = 56;
}  // namespace vec

namespace ip {
// Byte offsets of the IP address field.
constexpr size_t kFrameColour = 22, kFrameStyle = 24, kFont = 25, kBack = 26, kText = 28, kFlags = 30, kTextRect = 32,
                 kVar = 40, kLast = 50, kSize = 54;
}  // namespace ip

// A representation other than by-type makes the value be read raw from the PLC.
bool UsesRawValue(uint16_t formatWord) {
  return ((formatWord & fmtword::kRepresentationMask) >> fmtword::kRepresentationShift) != fmtword::kByType;
}

// The value a number field shows, read as its format word asks; false
// without one. Formatting waits until the value is known to have changed.
bool ReadNumber(ObjectCall& call, size_t varOffset, uint16_t formatWord, int32_t* value) {
  const std::optional<TDMGR_VarRef> ref = RecordOf(call).Var(varOffset);
  return ref && ReadVarAt(call, varOffset, value, UsesRawValue(formatWord));
}

// The value formatted by its format word.
void FormatNumber(ObjectCall& call, size_t varOffset, uint16_t formatWord, int width, int decimals, int32_t value,
                  std::span<char> text) {
  // Dereferences the reference unchecked, so call it only after ReadNumber has returned true for
  // the same offset.
  FormatValue(RecordOf(call).Var(varOffset)->type, uint32_t(value), formatWord, width, decimals, text);
}

void RegisterPicNumeric(ObjectCall& call, int channel) { RegisterVarAt(call, channel, pic::kVar); }

// The value is read, an unchanged drawn value is skipped, and then the picture is drawn with the
// text over it. kLast is stored last.
bool UpdatePicNumeric(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, pic::kSize)) return false;
  const uint16_t fmt = r.U16(pic::kFormat);
  int32_t value = 0;
  if (!ReadNumber(call, pic::kVar, fmt, &value)) return false;
  if (IsDrawn(call) && uint32_t(value) == r.U32(pic::kLast)) return false;
  char text[kFormatTextMin + 4];
  FormatNumber(call, pic::kVar, fmt, r.U8(pic::kWidth), r.U8(pic::kDecimals), value, text);
  DrawPictureBlock(call.ctx, r.U32(pic::kPicture), r.U16(pic::kPictureSize), ObjectRect(call));
  call.ctx.graphic->DrawTextAnsi(r.RectAt(pic::kTextRect), int16_t(r.U8(pic::kFont)), fmt & kLayoutBits,
                                 r.U16(pic::kTextColour), r.U16(pic::kTextBack), text);
  PutU32(call.record, pic::kLast, uint32_t(value));
  return true;
}

// A hidden field shows only the picture block at kHidden.
bool HiddenPicNumeric(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, pic::kSize)) return false;
  return DrawPictureBlock(call.ctx, r.U32(pic::kHidden), r.U16(pic::kHiddenSize), ObjectRect(call));
}

void RegisterVecField(ObjectCall& call, int channel) { RegisterVarAt(call, channel, vec::kVar); }

// 78 and 87. A STRING variable (87 only) shows its characters; the bytes
// last drawn are kept after the value field as far as the record holds them.
bool UpdateVecField(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, vec::kSize)) return false;
  const std::optional<TDMGR_VarRef> ref = r.Var(vec::kVar);
  if (!ref || !ref->IsVariable()) return false;
  uint16_t textColour = r.U16(vec::kText), back = r.U16(vec::kBack);
  // The stored colours may be replaced by dynamic ones. A reported change forces a redraw even
  // when the value is unchanged.
  const bool coloursChanged = ApplyDynamicColours(call, &textColour, &back);
  // The evaluation reports a colour change once: when the value cannot be
  // read now, the field is drawn again in the next cycle.
  const auto readFailed = [&] {
    if (coloursChanged) SetObjectState(call, ObjectState(call) | kObjRedraw);
    return false;
  };
  const uint16_t fmt = r.U16(vec::kFormat);
  const Rect textRect = r.RectAt(vec::kTextRect);
  const int16_t font = int16_t(r.U8(vec::kFont));

  if (ref->type == kDmgrString) {
    // STRING variables are shown only by the numeric text field type.
    if (!call.view.Is(ObjectType::kNumericTextField)) return false;
    // 258 bytes hold the maximum byte, the length byte and up to 256 characters.
    uint8_t s[258] = {};
    if (!call.ctx.plc || call.ctx.plc->GetString(*ref, s, sizeof s) != 0) return readFailed();
    // The length byte is limited to the 256 character bytes the buffer holds.
    const size_t len = std::min<size_t>(s[1], sizeof s - 2);
    // The S7 form (maximum, length, characters) is kept after the value
    // field as far as the record has room; a checksum of all of it sits in
    // the value field, so a record too short for the copy still notices.
    const size_t used = std::min<size_t>(ref->size, sizeof s);
    // Has(0, kSize) guarantees the record reaches kString, so this subtraction cannot underflow.
    const size_t keep = std::min<size_t>(used, call.record.size() - vec::kString);
    uint32_t sum = 2166136261u;
    // A 32-bit FNV-1a hash over every byte of the string's S7 form.
    for (size_t i = 0; i < used; ++i) sum = (sum ^ s[i]) * 16777619u;
    // The field counts as unchanged only when both the kept copy and the checksum match.
    const bool same = std::memcmp(call.record.data() + vec::kString, s, keep) == 0 && r.U32(vec::kLast) == sum;
    if (IsDrawn(call) && same && !coloursChanged) return false;
    PutU32(call.record, vec::kLast, sum);
    call.ctx.graphic->DrawFrame(ObjectRect(call), r.U8(vec::kFrameStyle), r.U16(vec::kFrameColour), true, back);
    // An empty string leaves the text rectangle filled with the background colour.
    if (len == 0)
      FillRect(call.ctx, textRect, back);
    else
      call.ctx.graphic->DrawTextAnsi(textRect, font, fmt & kLayoutBits, textColour, back,
                                     std::string_view(reinterpret_cast<const char*>(s + 2), len));
    // The copy is written after drawing, so the next cycle compares against what is on screen.
    std::memcpy(call.record.data() + vec::kString, s, keep);
    return true;
  }

  int32_t value = 0;
  if (!ReadNumber(call, vec::kVar, fmt, &value)) return readFailed();
  if (IsDrawn(call) && uint32_t(value) == r.U32(vec::kLast) && !coloursChanged) return false;
  char text[kFormatTextMin + 4];
  FormatNumber(call, vec::kVar, fmt, r.U8(vec::kWidth), r.U8(vec::kDecimals), value, text);
  call.ctx.graphic->DrawFrame(ObjectRect(call), r.U8(vec::kFrameStyle), r.U16(vec::kFrameColour), true, back);
  call.ctx.graphic->DrawTextAnsi(textRect, font, fmt & kLayoutBits, textColour, back, text);
  PutU32(call.record, vec::kLast, uint32_t(value));
  return true;
}

// Clocks show the PLC clock; they redraw when its time stamp changes.
bool ClockChanged(ObjectCall& call, size_t stampOffset, uint8_t stamp[8]) {
  // Needs a PLC; both callers check it before calling. The clock's time stamp is read into
  // `stamp`.
  call.ctx.plc->GetPlcClock(stamp);
  // An object not yet drawn always redraws; otherwise the new stamp is compared with the 8 bytes
  // stored in the record.
  return !IsDrawn(call) || std::memcmp(call.record.data() + stampOffset, stamp, 8) != 0;
}

void ClockText(const uint8_t stamp[8], uint8_t dateCode, uint8_t timeCode, std::span<char> text) {
  // A code the formatter does not know prints nothing for its part.
  FormatTimeStamp(stamp, dateCode, timeCode, text);
}

namespace pclock {
// Byte offsets of the picture clock. kStamp holds the 8-byte time stamp last drawn.
constexpr size_t kPictureSize = 22, kPicture = 24, kHidden = 28, kHiddenSize = 32, kFlags = 34, kTextBack = 36,
                 kTextColour = 38, kFont = 40, kDate = 42, kTime = 43, kTextRect = 44, kStamp = 52, kSize = 60;
}  // namespace pclock

// The frame or picture is redrawn only when the PLC clock's stamp differs from the stored one. The
// stamp is saved after drawing.
bool UpdatePicClock(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, pclock::kSize) || !call.ctx.plc) return false;
  uint8_t stamp[8];
  if (!ClockChanged(call, pclock::kStamp, stamp)) return false;
  char text[64];
  ClockText(stamp, r.U8(pclock::kDate), r.U8(pclock::kTime), text);
  DrawPictureBlock(call.ctx, r.U32(pclock::kPicture), r.U16(pclock::kPictureSize), ObjectRect(call));
  call.ctx.graphic->DrawTextAnsi(r.RectAt(pclock::kTextRect), int16_t(r.U8(pclock::kFont)),
                                 r.U16(pclock::kFlags) & kLayoutBits, r.U16(pclock::kTextColour),
                                 r.U16(pclock::kTextBack), text);
  std::memcpy(call.record.data() + pclock::kStamp, stamp, 8);
  return true;
}

// A hidden clock shows only the picture block at kHidden.
bool HiddenPicClock(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, pclock::kSize)) return false;
  return DrawPictureBlock(call.ctx, r.U32(pclock::kHidden), r.U16(pclock::kHiddenSize), ObjectRect(call));
}

namespace vclock {
// Byte offsets of the vector clock. kStamp holds the stamp last drawn.
constexpr size_t kFont = 22, kFrameStyle = 23, kFrameColour = 24, kFlags = 26, kBack = 28, kText = 30, kDate = 32,
                 kTime = 33, kTextRect = 34, kStamp = 42, kSize = 50;
}  // namespace vclock

// Draws the frame with the background, writes the date and time text into it, then stores the
// stamp.
bool UpdateVecClock(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, vclock::kSize) || !call.ctx.plc) return false;
  uint8_t stamp[8];
  if (!ClockChanged(call, vclock::kStamp, stamp)) return false;
  char text[64];
  ClockText(stamp, r.U8(vclock::kDate), r.U8(vclock::kTime), text);
  const uint16_t back = r.U16(vclock::kBack);
  call.ctx.graphic->DrawFrame(ObjectRect(call), r.U8(vclock::kFrameStyle), r.U16(vclock::kFrameColour), true, back);
  call.ctx.graphic->DrawTextAnsi(r.RectAt(vclock::kTextRect), int16_t(r.U8(vclock::kFont)),
                                 r.U16(vclock::kFlags) & kLayoutBits, r.U16(vclock::kText), back, text);
  std::memcpy(call.record.data() + vclock::kStamp, stamp, 8);
  return true;
}

// Type 95: a DWORD as four dotted bytes, highest first, in a frame.
void RegisterIpAddress(ObjectCall& call, int channel) { RegisterVarAt(call, channel, ip::kVar); }

bool UpdateIpAddress(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  // Only the colour fields are needed at this point, so dynamic colours apply before the full size
  // check.
  if (!r.Has(0, ip::kVar)) return false;
  uint16_t text = r.U16(ip::kText), background = r.U16(ip::kBack);
  // A colour change clears the drawn flag, so the IsDrawn test below lets this call redraw.
  if (ApplyDynamicColours(call, &text, &background)) SetObjectState(call, ObjectState(call) & uint16_t(~kObjDrawn));
  int32_t value = 0;
  if (call.ctx.graphic == nullptr || !r.Has(0, ip::kSize) || !ReadVarAt(call, ip::kVar, &value)) return false;
  // The stored value and the new value are compared as signed 32-bit numbers.
  if (IsDrawn(call) && r.I32(ip::kLast) == value) return false;
  const uint32_t a = uint32_t(value);
  char buf[20];
  const int n = std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", int(a >> 24), int((a >> 16) & 0xFF),
                              int((a >> 8) & 0xFF), int(a & 0xFF));
  call.ctx.graphic->DrawFrame(ObjectRect(call).Ordered(), r.U8(ip::kFrameStyle), r.U16(ip::kFrameColour), true,
                              background);
  // The fill flag is added to the record's text flags for this text.
  call.ctx.graphic->DrawTextAnsi(r.RectAt(ip::kTextRect).Ordered(), int16_t(r.U8(ip::kFont)),
                                 uint16_t(r.U16(ip::kFlags) | layout::kFill), text, background,
                                 std::string_view(buf, size_t(n > 0 ? n : 0)));
  PutU32(call.record, ip::kLast, a);
  return true;
}

}  // namespace

// Fields and the clock open their keypad or dialog when released inside.
const ObjectTypeOps kPicNumericOps{.registerVars = RegisterPicNumeric,
                                   .update = UpdatePicNumeric,
                                   .drawHidden = HiddenPicNumeric,
                                   .mainVariable = pic::kVar,
                                   .press = TakeFocus,
                                   .move = DropFocusWhenLeft,
                                   .release = OpenPopupWhenReleasedInside,
                                   .popup = ObjectPopup::kDecimalEntry};
// Types 78 and 87 share the vector layout and open the value entry popup.
const ObjectTypeOps kVecFieldOps{.registerVars = RegisterVecField,
                                 .update = UpdateVecField,
                                 .mainVariable = vec::kVar,
                                 .press = TakeFocus,
                                 .move = DropFocusWhenLeft,
                                 .release = OpenPopupWhenReleasedInside,
                                 .popup = ObjectPopup::kValueEntry};
// The IP address field opens its own popup when released inside.
const ObjectTypeOps kIpAddressOps{.registerVars = RegisterIpAddress,
                                  .update = UpdateIpAddress,
                                  .mainVariable = ip::kVar,
                                  .press = TakeFocus,
                                  .move = DropFocusWhenLeft,
                                  .release = OpenPopupWhenReleasedInside,
                                  .popup = ObjectPopup::kIpAddress};
// The picture clock takes no input; it only draws.
const ObjectTypeOps kPicClockOps{.update = UpdatePicClock, .drawHidden = HiddenPicClock};
// The vector clock opens the clock popup when released inside.
const ObjectTypeOps kVecClockOps{.update = UpdateVecClock,
                                 .press = TakeFocus,
                                 .move = DropFocusWhenLeft,
                                 .release = OpenPopupWhenReleasedInside,
                                 .popup = ObjectPopup::kClock};

// Picks the layout by type code and requires that layout's full size. Fails for other types, short
// records, or a missing variable reference; `out` is reset first.
bool ReadField(uint16_t type, std::span<const uint8_t> record, FieldInfo* out) {
  const RecordReader r{record};
  *out = FieldInfo{};
  size_t var = 0;
  if (type == TypeCode(ObjectType::kNumericPicture) && r.Has(0, pic::kSize)) {
    out->formatWord = r.U16(pic::kFormat);
    out->width = r.U8(pic::kWidth);
    out->decimals = r.U8(pic::kDecimals);
    out->font = r.U8(pic::kFont);
    out->textRect = r.RectAt(pic::kTextRect);
    var = pic::kVar;
  } else if ((type == TypeCode(ObjectType::kNumericField) || type == TypeCode(ObjectType::kNumericTextField)) && r.Has(0, vec::kSize)) {
    out->formatWord = r.U16(vec::kFormat);
    out->width = r.U8(vec::kWidth);
    out->decimals = r.U8(vec::kDecimals);
    out->font = r.U8(vec::kFont);
    out->textRect = r.RectAt(vec::kTextRect);
    var = vec::kVar;
  } else if (type == TypeCode(ObjectType::kIpAddress) && r.Has(0, ip::kSize)) {
    // The IP field stores its text flags where the others keep a format word; its width and
    // decimals stay 0.
    out->formatWord = r.U16(ip::kFlags);
    out->font = r.U8(ip::kFont);
    out->textRect = r.RectAt(ip::kTextRect);
    var = ip::kVar;
  } else {
    return false;
  }
  const std::optional<TDMGR_VarRef> ref = r.Var(var);
  if (!ref) return false;
  out->var = *ref;
  return true;
}

}  // namespace kv::controls
