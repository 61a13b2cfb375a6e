// The reaction of each object type to a press, a move and a release.
#include "runtime/input/ObjectInput.h"

#include <bit>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/input/InputObjects.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/input/PressedLook.h"
#include "runtime/objects/controls/Controls.h"

namespace kv {

namespace {

// Each single write gets its own bracket. There is no write without a PLC or when the reference is
// not a variable.
void WriteOne(RuntimeContext& ctx, const TDMGR_VarRef& ref, int32_t value) {
  if (ctx.plc == nullptr || !ref.IsVariable()) return;
  ctx.plc->BeginWrite();
  ctx.plc->WriteValue(ref, value);
  ctx.plc->EndWrite();
}

void Toggle(RuntimeContext& ctx, const ObjectView& o) {
  controls::TwoStateInfo t;
  int32_t value = 0;
  if (ctx.plc == nullptr || !controls::ReadTwoState(o.type, o.bytes, &t)) return;
  // Without a value read there is nothing to toggle from.
  if (ctx.plc->GetValue(t.var, &value) != 0) return;
  // A value equal to first becomes second; any other value, including a third one, becomes first.
  WriteOne(ctx, t.var, value == t.first ? t.second : t.first);
}

// The option button writes its "on" value; the others of its group that do
// not show their "off" value get that.
void Option(RuntimeContext& ctx, const ObjectView& self) {
  // In one bracket, every other visible object of the same type and group whose last value is not
  // its second value gets second; the pressed button then gets first.
  controls::TwoStateInfo mine;
  if (ctx.plc == nullptr || !controls::ReadTwoState(self.type, self.bytes, &mine)) return;
  ctx.plc->BeginWrite();
  ObjectWalk walk(ctx.Screen());
  ObjectView o;
  while (walk.Next(&o)) {
    if (o.offset == self.offset || o.type != self.type || (o.state & kObjHidden)) continue;
    controls::TwoStateInfo other;
    if (!controls::ReadTwoState(o.type, o.bytes, &other) || other.group != mine.group) continue;
    if (other.last != other.second && other.var.IsVariable()) ctx.plc->WriteValue(other.var, other.second);
  }
  if (mine.var.IsVariable()) ctx.plc->WriteValue(mine.var, mine.first);
  ctx.plc->EndWrite();
}

void BitPattern(RuntimeContext& ctx, const ObjectView& o) {
  controls::BitPatternInfo b;
  if (!controls::ReadBitPattern(o.type, o.bytes, &b)) return;
  WriteOne(ctx, b.var, b.last == b.pattern ? b.second : b.pattern);
}

void ToggleBuzzerSetting(RuntimeContext& ctx, const ObjectView& o) {
  const int id = controls::SwitchSettingId(o.type, o.bytes);
  const std::span<uint8_t> b = ctx.buzzer;
  if (id < 0 || b.size() < 4) return;
  // Layout: u16 count at byte 0, then 12-byte entries from byte 4 with the id in byte 0. With
  // count 3 and 28 bytes, only entries 0 and 1 are checked.
  const size_t count = GetLE16(b.data());
  for (size_t i = 0; i < count && 4 + 12 * i + 12 <= b.size(); ++i) {
    uint8_t* e = b.data() + 4 + 12 * i;
    if (e[0] == id) {
      e[1] ^= 0x80;
      return;
    }
  }
}

// The object's "always" flag: release actions also when released outside.
bool ReleaseAlways(const ObjectView& o) {
  uint8_t flags = 0;
  // The flag byte is at 50 for type 101 and at 40 otherwise, with bit 7 as the flag.
  return ReadU8(o.bytes, o.type == 101 ? 50 : 40, &flags) && (flags & 0x80) != 0;
}

void Slider(RuntimeContext& ctx, const ObjectView& o, const InputEvent& e) {
  // The slider takes the focus anew with every press or move on it.
  ctx.focused = 0;
  controls::SliderInfo s;
  if (!controls::ReadSlider(o.bytes, &s)) return;
  const Rect& t = s.touch;
  // A touch outside the rectangle leaves the focus cleared.
  if (e.x < t.left || e.x > t.right || e.y < t.top || e.y > t.bottom) return;
  // Vertical sliders measure up from the bottom: bottom 110 with y 60 gives offset 50.
  const int32_t offset = s.vertical ? t.bottom - e.y : e.x - t.left;
  if (s.travel != 0) WriteOne(ctx, s.var, SliderValue(s.var.type, s.minimum, s.maximum, offset, s.travel));
  // The focus is kept only while pressed or moving; a release drops it.
  if (e.kind != kInputRelease) ctx.focused = o.offset;
}

// These types only take the focus on press and act on release inside their rectangle.
bool KeepsFocus(uint16_t type) {
  switch (type) {
    case 31:
    case 33:
    case 34:
    case 48:
    case 77:
    case 78:
    case 79:
    case 80:
    case 84:
    case 87:
    case 89:
    case 95:
    case 104:
    case 105: return true;
    default: return false;
  }
}

// A focus-keeping object released inside its rectangle.
void ReleasedInside(RuntimeContext& ctx, const ObjectView& o) {
  switch (o.type) {
    case 31:
    case 48:
    case 77:
    case 78:
    case 87:
    case 95:
      if (ctx.inputHooks) ctx.inputHooks->OpenObjectPopup(ctx, o);
      break;
    case 33:
    case 79: Toggle(ctx, o); break;
    case 34:
    case 80: Option(ctx, o); break;
    case 84: BitPattern(ctx, o); break;
    case 104:
    case 105: ToggleBuzzerSetting(ctx, o); break;
    default: break;  // 89: the trend legend joins with the trends
  }
}

}  // namespace

// The result is min + (max - min) * offset / travel. Signed min 0, max 100, offset 50 and travel
// 200 give 25. Signed math runs in 64 bits. The unsigned span wraps modulo 2^32, and a negative
// offset counts as 0.
int32_t SliderValue(uint8_t type, int32_t min, int32_t max, int32_t offset, int32_t travel) {
  if (travel == 0) return min;
  if (type == kDmgrReal) {
    const float lo = std::bit_cast<float>(min), hi = std::bit_cast<float>(max);
    return std::bit_cast<int32_t>(lo + (hi - lo) * static_cast<float>(offset) / static_cast<float>(travel));
  }
  const bool isSigned = type == kDmgrChar || type == kDmgrInt || type == kDmgrDInt || type == kDmgrTime;
  if (isSigned) {
    const int64_t v = int64_t{min} + (int64_t{max} - min) * offset / travel;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  }
  const uint64_t lo = static_cast<uint32_t>(min), hi = static_cast<uint32_t>(max);
  const uint64_t span = static_cast<uint32_t>(hi - lo);
  const uint64_t off = offset < 0 ? 0 : static_cast<uint64_t>(offset);
  return static_cast<int32_t>(static_cast<uint32_t>(lo + span * off / static_cast<uint32_t>(travel)));
}

void ObjectPress(RuntimeContext& ctx, const ObjectView& o, const InputEvent& e) {
  if (KeepsFocus(o.type)) {
    ctx.focused = o.offset;
    return;
  }
  // Buttons show the pressed look, take the focus and run press lists; type 41 does the same
  // without a look.
  switch (o.type) {
    case 32:
    case 76:
    case 100:
    case 101:
    case 106:
      DrawButtonLook(ctx, o, true);
      ctx.focused = o.offset;
      RunObjectActions(ctx, o, kAttrCodePressActions);
      break;
    case 41:
      ctx.focused = o.offset;
      RunObjectActions(ctx, o, kAttrCodePressActions);
      break;
    case 36: Slider(ctx, o, e); break;
    default: break;
  }
}

void ObjectMoveOrRelease(RuntimeContext& ctx, const ObjectView& o, const InputEvent& e) {
  const bool inside = InsideRect(o.rect, e.x, e.y);
  const bool release = e.kind == kInputRelease;
  // The slider handles moves and releases itself.
  if (o.type == 36) {
    Slider(ctx, o, e);
    return;
  }
  // A move outside drops the focus. A release always drops it but acts only when inside.
  if (KeepsFocus(o.type) || o.type == 41) {
    if (!release) {
      if (!inside) ctx.focused = 0;
      return;
    }
    ctx.focused = 0;
    if (!inside) return;
    if (o.type == 41)
      RunObjectActions(ctx, o, kAttrCodeReleaseActions);
    else
      ReleasedInside(ctx, o);
    return;
  }
  switch (o.type) {
    case 32:
    case 76:
    case 100:
      if (!release) {
        // Type 32 shows its released picture once left, and keeps the focus.
        if (o.type == 32 && !inside) DrawButtonLook(ctx, o, false);
        return;
      }
      ctx.focused = 0;
      DrawButtonLook(ctx, o, false);
      // Type 100 runs its release list even when released outside.
      if (inside || o.type == 100) RunObjectActions(ctx, o, kAttrCodeReleaseActions);
      break;
    case 101:
    case 106: {
      // A move inside is ignored. A move outside or any release ends the press, and the always
      // flag runs the list even on a move outside.
      if (!release && inside) return;
      ctx.focused = 0;
      DrawButtonLook(ctx, o, false);  // drawn anew as the update draws it
      if ((release && inside) || ReleaseAlways(o)) RunObjectActions(ctx, o, kAttrCodeReleaseActions);
      break;
    }
    default:
      // Other types lose the focus on release or on a move outside.
      if (release || !inside) ctx.focused = 0;
      break;
  }
}

}  // namespace kv
