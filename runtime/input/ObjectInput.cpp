// The reaction of each object type to a press, a move and a release.
#include "runtime/input/ObjectInput.h"

#include <bit>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/input/InputObjects.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/input/PressedLook.h"

namespace kv {

namespace {

// Where a type keeps its fields (offsets into its record).
struct ToggleFields {
  size_t var, first, second;
};
struct OptionFields {
  size_t group, var, on, off, lastDrawn;
};

constexpr ToggleFields kToggle33{46, 56, 60};
constexpr ToggleFields kToggle79{42, 52, 56};
constexpr OptionFields kOption34{46, 48, 58, 62, 74};
constexpr OptionFields kOption80{30, 44, 54, 58, 62};

void WriteOne(RuntimeContext& ctx, const TDMGR_VarRef& ref, int32_t value) {
  if (ctx.plc == nullptr || !ref.IsVariable()) return;
  ctx.plc->BeginWrite();
  ctx.plc->WriteValue(ref, value);
  ctx.plc->EndWrite();
}

void Toggle(RuntimeContext& ctx, const ObjectView& o, const ToggleFields& f) {
  TDMGR_VarRef ref;
  int32_t first = 0, second = 0, value = 0;
  if (ctx.plc == nullptr || !ReadVarRef(o.bytes, f.var, &ref) || !ReadI32(o.bytes, f.first, &first) ||
      !ReadI32(o.bytes, f.second, &second))
    return;
  // Without a value read there is nothing to toggle from.
  if (ctx.plc->GetValue(ref, &value) != 0) return;
  WriteOne(ctx, ref, value == first ? second : first);
}

void Option(RuntimeContext& ctx, const ObjectView& self, const OptionFields& f) {
  uint16_t group = 0;
  TDMGR_VarRef ref;
  int32_t on = 0;
  if (ctx.plc == nullptr || !ReadU16(self.bytes, f.group, &group) || !ReadVarRef(self.bytes, f.var, &ref) ||
      !ReadI32(self.bytes, f.on, &on))
    return;
  ctx.plc->BeginWrite();
  ObjectWalk walk(ctx.Screen());
  ObjectView o;
  while (walk.Next(&o)) {
    if (o.offset == self.offset || o.type != self.type || (o.state & kObjHidden)) continue;
    uint16_t g = 0;
    TDMGR_VarRef r;
    int32_t off = 0, last = 0;
    if (!ReadU16(o.bytes, f.group, &g) || g != group || !ReadVarRef(o.bytes, f.var, &r) ||
        !ReadI32(o.bytes, f.off, &off) || !ReadI32(o.bytes, f.lastDrawn, &last))
      continue;
    if (last != off && r.IsVariable()) ctx.plc->WriteValue(r, off);
  }
  if (ref.IsVariable()) ctx.plc->WriteValue(ref, on);
  ctx.plc->EndWrite();
}

void BitPattern(RuntimeContext& ctx, const ObjectView& o) {
  TDMGR_VarRef ref;
  int32_t pattern = 0, second = 0, last = 0;
  if (!ReadI32(o.bytes, 26, &pattern) || !ReadI32(o.bytes, 30, &second) || !ReadVarRef(o.bytes, 38, &ref) ||
      !ReadI32(o.bytes, 48, &last))
    return;
  WriteOne(ctx, ref, last == pattern ? second : pattern);
}

void ToggleBuzzerSetting(RuntimeContext& ctx, const ObjectView& o, size_t idAt) {
  uint8_t id = 0;
  const std::span<uint8_t> b = ctx.buzzer;
  if (!ReadU8(o.bytes, idAt, &id) || b.size() < 4) return;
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
  return ReadU8(o.bytes, o.type == 101 ? 50 : 40, &flags) && (flags & 0x80) != 0;
}

void Slider(RuntimeContext& ctx, const ObjectView& o, const InputEvent& e) {
  // The slider takes the focus anew with every press or move on it.
  ctx.focused = 0;
  uint8_t flags = 0;
  Rect16 touch;
  int32_t max = 0, min = 0;
  TDMGR_VarRef ref;
  uint16_t travel = 0;
  if (!ReadU8(o.bytes, 22, &flags) || !ReadRect16(o.bytes, 24, &touch) || !ReadI32(o.bytes, 48, &max) ||
      !ReadI32(o.bytes, 52, &min) || !ReadVarRef(o.bytes, 60, &ref) || !ReadU16(o.bytes, 70, &travel))
    return;
  if (!InsideRect(touch, e.x, e.y)) return;
  const int32_t offset = (flags & 0x01) ? touch.bottom - e.y : e.x - touch.left;
  if (travel != 0) WriteOne(ctx, ref, SliderValue(ref.type, min, max, offset, travel));
  if (e.kind != kInputRelease) ctx.focused = o.offset;
}

bool KeepsFocus(uint16_t type) {
  switch (type) {
    case 31: case 33: case 34: case 48: case 77: case 78: case 79: case 80: case 84: case 87: case 89: case 95:
    case 104: case 105:
      return true;
    default:
      return false;
  }
}

// A focus-keeping object released inside its rectangle.
void ReleasedInside(RuntimeContext& ctx, const ObjectView& o) {
  switch (o.type) {
    case 31: case 48: case 77: case 78: case 87: case 95:
      if (ctx.inputHooks) ctx.inputHooks->OpenObjectPopup(ctx, o);
      break;
    case 33: Toggle(ctx, o, kToggle33); break;
    case 79: Toggle(ctx, o, kToggle79); break;
    case 34: Option(ctx, o, kOption34); break;
    case 80: Option(ctx, o, kOption80); break;
    case 84: BitPattern(ctx, o); break;
    case 104: ToggleBuzzerSetting(ctx, o, 30); break;
    case 105: ToggleBuzzerSetting(ctx, o, 26); break;
    default: break;  // 89: the trend legend joins with the trends
  }
}

// Draws the released picture of a type-32 button that the pointer left while
// it keeps the focus (the update skips focused objects).
void ShowReleased32(RuntimeContext& ctx, const ObjectView& o) {
  RequestRedraw(ctx, o);
  ObjectView again;
  if (ObjectAt(ctx.Screen(), o.offset, &again)) DrawReleasedLook(ctx, again);
}

}  // namespace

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
  switch (o.type) {
    case 32: case 76: case 100: case 101: case 106:
      DrawPressedLook(ctx, o);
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
  if (o.type == 36) {
    Slider(ctx, o, e);
    return;
  }
  if (KeepsFocus(o.type) || o.type == 41) {
    if (!release) {
      if (!inside) ctx.focused = 0;
      return;
    }
    ctx.focused = 0;
    if (!inside) return;
    if (o.type == 41) RunObjectActions(ctx, o, kAttrCodeReleaseActions);
    else ReleasedInside(ctx, o);
    return;
  }
  switch (o.type) {
    case 32: case 76: case 100:
      if (!release) {
        if (o.type == 32 && !inside) ShowReleased32(ctx, o);
        return;
      }
      ctx.focused = 0;
      RequestRedraw(ctx, o);
      if (inside || o.type == 100) RunObjectActions(ctx, o, kAttrCodeReleaseActions);
      break;
    case 101: case 106: {
      if (!release && inside) return;
      ctx.focused = 0;
      RequestRedraw(ctx, o);
      if ((release && inside) || ReleaseAlways(o)) RunObjectActions(ctx, o, kAttrCodeReleaseActions);
      break;
    }
    default:
      if (release || !inside) ctx.focused = 0;
      break;
  }
}

}  // namespace kv
