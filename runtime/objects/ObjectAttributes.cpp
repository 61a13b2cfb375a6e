/*
 * Evaluates the attribute records of one screen object (operability, visibility, indirect variable
 * and dynamic colours) and adds the variables they read to a PLC channel. The object's state flags
 * are a little-endian u16 at offset 6 of its record; SetObjectState writes them there and also
 * mirrors them into `call.view.state`. Visibility, the indirect variable and registration do
 * nothing without `ctx.plc`, and operability then falls back on the access level alone. The
 * dynamic-colours and indirect records keep run-time fields inside the record (last value, range
 * index, last index). Later calls compare against these fields to skip repeated work.
 */
#include "runtime/objects/ObjectAttributes.h"

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

namespace {

// Dynamic colours (attribute 156): variable, u32 value of the last
// evaluation and u16 index of its range (0xFFFF none) kept at run time,
// u16 count, then entries of i32 low, i32 high, u16 text and u16 background
// colour.
constexpr size_t kDynValue = 10, kDynIndex = 14, kDynCount = 16, kDynEntries = 18, kDynEntry = 12;
// Stored in the range-index field when no entry held the last value.
constexpr uint16_t kNoRange = 0xFFFF;

// Indirect variable (attribute 159): u8 unused flag, index variable, u8
// count, u8 last index, then the variables.
constexpr size_t kIndVar = 1, kIndCount = 11, kIndLast = 12, kIndList = 13;

}  // namespace

// A record shorter than 8 bytes reports state 0, and SetObjectState then only updates the view.
uint16_t ObjectState(const ObjectCall& call) { return call.record.size() >= 8 ? GetLE16(call.record.data() + 6) : 0; }

void SetObjectState(ObjectCall& call, uint16_t state) {
  if (call.record.size() >= 8) PutLE16(call.record.data() + 6, state);
  call.view.state = state;
}

void EvaluateOperability(ObjectCall& call) {
  // Objects that take no input keep their state untouched.
  if (!call.view.acceptsInput) return;
  uint16_t state = ObjectState(call);
  // The condition is consulted only when the access level already allows input. If the attribute
  // is missing or cannot be read as Ok, the level check alone decides.
  bool enabled = call.ctx.accessLevel >= call.view.level;
  if (enabled && (call.view.attributeFlags & kAttrOperability) && call.ctx.plc != nullptr) {
    std::span<uint8_t> data;
    bool result = true;
    if (FindAttribute(call.record, call.view.attributeFlags, call.view.attributeOffset, kAttrCodeOperability,
                            &data) &&
        EvaluateCondition(*call.ctx.plc, data, &result) == ConditionRead::Ok)
      enabled = result;
  }
  if (enabled) {
    state &= uint16_t(~kObjDisabled);
  } else {
    state |= kObjDisabled;
    // A disabled object that holds the focus gives it up.
    if (call.ctx.focused == call.view.offset) call.ctx.focused = 0;
  }
  SetObjectState(call, state);
}

void EvaluateVisibility(ObjectCall& call) {
  if (!(call.view.attributeFlags & kAttrVisibility) || call.ctx.plc == nullptr) return;
  std::span<uint8_t> data;
  if (!FindAttribute(call.record, call.view.attributeFlags, call.view.attributeOffset, kAttrCodeVisibility,
                           &data))
    return;
  uint16_t state = ObjectState(call);
  bool result = false;
  // Only a failed read hides the object outright. NotComparable and BadRecord return before any
  // state is written.
  switch (EvaluateCondition(*call.ctx.plc, data, &result)) {
    case ConditionRead::ReadFailed:
      state |= kObjHidden;
      break;
    case ConditionRead::Ok:
      // Bit 0 of the attribute's first byte inverts the condition.
      if (data[0] & 0x01) result = !result;
      if (result) {
        // Becoming visible also clears kObjDrawn, so checks such as the one in ApplyDynamicColours
        // treat the object as not yet drawn.
        if (state & kObjHidden) state &= uint16_t(~(kObjHidden | kObjDrawn));
      } else {
        state |= kObjHidden;
      }
      break;
    case ConditionRead::NotComparable:
    case ConditionRead::BadRecord:
      return;
  }
  SetObjectState(call, state);
}

void ApplyIndirectVariable(ObjectCall& call, size_t mainVariable) {
  if (!(call.view.attributeFlags & kAttrIndirect) || mainVariable == 0 || call.ctx.plc == nullptr) return;
  std::span<uint8_t> data;
  if (!FindAttribute(call.record, call.view.attributeFlags, call.view.attributeOffset, kAttrCodeIndirect,
                           &data) ||
      data.size() < kIndList || data[0] != 0)
    return;
  int32_t index = 0;
  if (!ReadVarValue(call.ctx, data, kIndVar, &index)) return;
  const size_t n = data[kIndCount];
  // The index must be below both the stored count and the number of references that actually fit
  // after the list start. For example, a count of 5 with room for only 2 references rejects index
  // 2.
  if (index < 0 || size_t(index) >= n || size_t(index) >= (data.size() - kIndList) / TDMGR_VarRef::kSize) return;
  // The last index is kept inside the record, so the same index seen again copies nothing and asks
  // for no re-registration.
  if (data[kIndLast] == uint8_t(index)) return;
  // The main variable field must lie whole inside the record before the copy.
  if (mainVariable > call.record.size() || call.record.size() - mainVariable < TDMGR_VarRef::kSize) return;
  const uint8_t* src = data.data() + kIndList + size_t(index) * TDMGR_VarRef::kSize;
  std::copy(src, src + TDMGR_VarRef::kSize, call.record.data() + mainVariable);
  data[kIndLast] = uint8_t(index);
  // The copied variable has to be registered anew; the flag is left for the caller to act on.
  call.ctx.reRegister = true;
}

void RegisterActionListVariables(RuntimeContext& ctx, std::span<const uint8_t> list, int channel) {
  if (ctx.plc == nullptr) return;
  ForEachAction(list, [&](uint8_t code, std::span<const uint8_t> d) {
    TDMGR_VarRef ref;
    // Only action codes from kActIncrease through kActToggleBits are considered, and only when
    // their first field names a variable.
    if (code >= kActIncrease && code <= kActToggleBits && RecordReader(d).Get(0, &ref) && ref.IsVariable())
      ctx.plc->AddVariable(channel, ref);
  });
}

void RegisterAttributeVars(ObjectCall& call, int channel) {
  WalkAttributes(call.record, call.view.attributeFlags, call.view.attributeOffset,
                 [&](uint8_t code, std::span<uint8_t> d) {
                   switch (code) {
                     case kAttrCodeVisibility:
                     case kAttrCodeOperability:
                       // These conditions keep their variable after a one-byte header.
                       RegisterVarAt(call.ctx, d, 1, channel);
                       break;
                     case kAttrCodeDynamicColours:
                       RegisterVarAt(call.ctx, d, 0, channel);
                       break;
                     case kAttrCodeIndirect:
                       // Registered only when the unused flag is 0, the same test
                       // ApplyIndirectVariable makes before using the record.
                       if (!d.empty() && d[0] == 0) RegisterVarAt(call.ctx, d, kIndVar, channel);
                       break;
                     case kAttrCodePressActions:
                     case kAttrCodeReleaseActions: RegisterActionListVariables(call.ctx, d, channel); break;
                     default:
                       break;
                   }
                   return false;
                 });
}

bool ApplyDynamicColours(ObjectCall& call, uint16_t* text, uint16_t* background) {
  std::span<uint8_t> d;
  if (!FindAttribute(call.record, call.view.attributeFlags, call.view.attributeOffset, kAttrCodeDynamicColours,
                           &d) ||
      d.size() < kDynEntries)
    return false;
  // The stored count is clamped to the entries that fit. Example: a count of 10 in a 54-byte
  // record gives (54 - 18) / 12 = 3.
  const size_t n = std::min<size_t>(GetLE16(d.data() + kDynCount), (d.size() - kDynEntries) / kDynEntry);
  uint16_t index = GetLE16(d.data() + kDynIndex);
  const uint16_t before = index;
  int32_t value = 0;
  TDMGR_VarRef ref;
  // A failed read keeps the stored index, so the colours of the last evaluation still apply.
  if (ReadVarValue(call.ctx, d, 0, &value, &ref)) {
    const bool drawn = (ObjectState(call) & kObjDrawn) != 0;
    // The search runs again only when the object is not drawn or the value differs from the stored
    // one.
    if (!drawn || int32_t(GetLE32(d.data() + kDynValue)) != value) {
      index = kNoRange;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = d.data() + kDynEntries + i * kDynEntry;
        // The first entry whose range holds the value wins, compared as the variable's type.
        if (RangeHolds(int32_t(GetLE32(e)), int32_t(GetLE32(e + 4)), value, ref.type)) {
          index = uint16_t(i);
          break;
        }
      }
      PutLE32(d.data() + kDynValue, uint32_t(value));
      PutLE16(d.data() + kDynIndex, index);
    }
  }
  // kNoRange, or an index past the clamped count, leaves both outputs as the caller set them.
  if (index < n) {
    const uint8_t* e = d.data() + kDynEntries + size_t(index) * kDynEntry;
    *text = GetLE16(e + 8);
    *background = GetLE16(e + 10);
  }
  // Reports a change of range, for example 2 becoming kNoRange, even when no colours were written.
  return index != before;
}

}  // namespace kv
