// The keypad or dialog an input object opens when released inside it.
#include "platform/Trace.h"
#include "runtime/PlcData.h"
#include "runtime/format/ValueFormat.h"
#include "runtime/objects/controls/Controls.h"
#include "runtime/popups/PopupOpeners.h"
#include "runtime/popups/PopupParts.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

namespace {

// Clock (77): its date and time format codes.
constexpr size_t kClockDateCode = 32, kClockTimeCode = 33;

// The value an entry starts from; 0 while the variable has none yet.
int32_t CurrentValue(RuntimeContext& ctx, const TDMGR_VarRef& var, bool raw) {
  // No PLC, or any failing read, gives 0 rather than an error.
  int32_t value = 0;
  if (ctx.plc == nullptr) return 0;
  const int rc = raw ? ctx.plc->GetRawValue(var, &value) : ctx.plc->GetValue(var, &value);
  return rc == 0 ? value : 0;
}

// `byFormatWord`: the vector fields (78, and 87 with a number) choose their
// entry by the format word; the picture family always types decimal numbers.
bool OpenNumberField(RuntimeContext& ctx, const ObjectView& object, bool byFormatWord) {
  controls::FieldInfo field;
  // A field whose record cannot be read, or whose reference is not a variable, opens nothing.
  if (!controls::ReadField(object.type, object.bytes, &field) || !field.var.IsVariable()) return false;
  const int representation = (field.formatWord & fmtword::kRepresentationMask) >> fmtword::kRepresentationShift;
  NumericEntry entry;
  entry.var = field.var;
  entry.type = field.var.type;
  entry.decimals = field.decimals;
  entry.firstKeyReplaces = true;
  if (byFormatWord) {
    // Hex entry starts from the raw value.
    if (representation == fmtword::kHex) {
      entry.value = CurrentValue(ctx, field.var, true);
      return OpenHexKeypad(ctx, entry);
    }
    // DATE and TOD variables shown by type go to the date and time dialog instead of a keypad.
    if (representation == fmtword::kByType &&
        (field.var.type == s7type::kDate || field.var.type == s7type::kTod))
      return OpenDateTimeForVariable(ctx, field.var, CurrentValue(ctx, field.var, false));
  }
  // Every other case reaches the numeric keypad. The raw value is read unless the representation
  // is by type, and this also holds for the picture family, where byFormatWord is false.
  entry.value = CurrentValue(ctx, field.var, representation != fmtword::kByType);
  return OpenNumericKeypad(ctx, entry);
}

bool OpenClock(RuntimeContext& ctx, const ObjectView& object) {
  const RecordReader r(object.bytes);
  // The record must reach the time code byte at offset 33; shorter records open nothing.
  if (!r.Has(0, kClockTimeCode + 1)) return false;
  DateTimeEntry entry;
  entry.dateCode = r.U8(kClockDateCode);
  entry.timeCode = r.U8(kClockTimeCode);
  // Without a PLC the stamp keeps the default from DateTimeEntry.
  if (ctx.plc) ctx.plc->GetPlcClock(entry.stamp);
  return OpenDateTimeDialog(ctx, entry);
}

bool OpenIpField(RuntimeContext& ctx, const ObjectView& object) {
  controls::FieldInfo field;
  if (!controls::ReadField(object.type, object.bytes, &field) || !field.var.IsVariable()) return false;
  // The current value's bits are taken as an unsigned address.
  return OpenIpAddressDialog(ctx, field.var, uint32_t(CurrentValue(ctx, field.var, false)));
}

}  // namespace

void OpenObjectPopup(RuntimeContext& ctx, const ObjectView& object) {
  const ObjectTypeOps* ops = FindObjectType(object.type);
  bool opened = false;
  // An unknown object type behaves as kNone and returns without a trace.
  switch (ops ? ops->popup : ObjectPopup::kNone) {
    case ObjectPopup::kNone: return;
    case ObjectPopup::kDecimalEntry: opened = OpenNumberField(ctx, object, false); break;
    case ObjectPopup::kValueEntry: {
      controls::FieldInfo field;
      // A STRING variable on a value-entry object opens the keyboard. If the field cannot be read,
      // control falls through to OpenNumberField.
      if (controls::ReadField(object.type, object.bytes, &field) && field.var.type == kDmgrString)
        opened = OpenTextObject(ctx, object);
      else
        opened = OpenNumberField(ctx, object, true);
      break;
    }
    case ObjectPopup::kClock: opened = OpenClock(ctx, object); break;
    case ObjectPopup::kIpAddress: opened = OpenIpField(ctx, object); break;
    case ObjectPopup::kLogin: opened = OpenLoginObject(ctx, object); break;
  }
  // Only an object type that has a popup but failed to open it leaves a trace.
  if (!opened) TraceFmt("VISU: object %u (type %u) opened no popup", unsigned(object.id), unsigned(object.type));
}

}  // namespace kv::popups
