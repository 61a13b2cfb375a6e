// The pointer (a needle polygon rotated by the value) and the group, which
// updates its members as objects of their own and moves its pointers by
// redrawing what lies under and over them.
#include <array>
#include <cmath>
#include <cstring>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/controls/ControlDraw.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/controls/Controls.h"

namespace kv::controls {

namespace {

namespace pointer {
constexpr size_t kColour = 22, kCentreX = 24, kCentreY = 26, kMax = 28, kMin = 32, kAngleMax = 36, kAngleMin = 38,
                 kVar = 40, kLast = 50, kCount = 54, kPoints = 56;
}  // namespace pointer

// round(256 * sin d) for d = 0 ... 90 degrees, except 35 at 8 degrees, the
// value the needles of existing projects were designed with.
constexpr std::array<int16_t, 91> kSine = {
    0,   4,   9,   13,  18,  22,  27,  31,  35,  40,  44,  49,  53,  58,  62,  66,  71,  75,  79,  83,  88,  92,  96,
    100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 139, 143, 147, 150, 154, 158, 161, 165, 168, 171, 175, 178, 181,
    184, 187, 190, 193, 196, 199, 202, 204, 207, 210, 212, 215, 217, 219, 222, 224, 226, 228, 230, 232, 234, 236, 237,
    239, 241, 242, 243, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 254, 255, 255, 255, 256, 256, 256, 256};

// The sine table folded to the full circle.
int Sine(int degrees) {
  int d = degrees % 360;
  if (d < 0) d += 360;
  if (d <= 90) return kSine[size_t(d)];
  if (d <= 180) return kSine[size_t(180 - d)];
  if (d <= 270) return -kSine[size_t(d - 180)];
  return -kSine[size_t(360 - d)];
}

size_t PointerSize(const RecordReader& r) { return pointer::kPoints + 4u * r.U8(pointer::kCount); }

// angle(min) + (angle(max) - angle(min)) * (value - min) / (max - min),
// truncated; the end angles outside the range.
int PointerAngle(Compare kind, int32_t value, int32_t minimum, int32_t maximum, int angleMin, int angleMax) {
  if (kind == Compare::None || CompareValues(kind, value, minimum) <= 0) return angleMin;
  if (CompareValues(kind, value, maximum) >= 0) return angleMax;
  double t;
  if (kind == Compare::Float) {
    float v, lo, hi;
    std::memcpy(&v, &value, 4);
    std::memcpy(&lo, &minimum, 4);
    std::memcpy(&hi, &maximum, 4);
    t = (double(v) - lo) / (double(hi) - lo);
    if (!std::isfinite(t)) return angleMin;
  } else {
    const bool sign = kind == Compare::Signed;
    const int64_t v = sign ? int64_t(value) : int64_t(uint32_t(value));
    const int64_t lo = sign ? int64_t(minimum) : int64_t(uint32_t(minimum));
    const int64_t hi = sign ? int64_t(maximum) : int64_t(uint32_t(maximum));
    return angleMin + int(int64_t(angleMax - angleMin) * (v - lo) / (hi - lo));
  }
  return angleMin + int(std::trunc((angleMax - angleMin) * t));
}

void DrawNeedle(ObjectCall& call, int32_t value) {
  const RecordReader r = RecordOf(call);
  const std::optional<TDMGR_VarRef> ref = r.Var(pointer::kVar);
  const int angle = PointerAngle(CompareOf(ref ? ref->type : 0), value, r.I32(pointer::kMin), r.I32(pointer::kMax),
                                 r.I16(pointer::kAngleMin), r.I16(pointer::kAngleMax));
  const int s = Sine(angle), c = Sine(angle + 90);
  const int32_t cx = r.I16(pointer::kCentreX), cy = r.I16(pointer::kCentreY);
  std::array<Point88, TPFRT_Graphic::kMaxPolygonPoints> pts;
  const size_t n = std::min<size_t>(r.U8(pointer::kCount), pts.size());
  for (size_t i = 0; i < n; ++i) {
    const int32_t x = r.I16(pointer::kPoints + 4 * i), y = r.I16(pointer::kPoints + 4 * i + 2);
    pts[i] = {x * c - y * s + 256 * cx, x * s + y * c + 256 * cy};
  }
  call.ctx.graphic->FillPolygon(std::span<const Point88>(pts.data(), n), r.U16(pointer::kColour));
}

void RegisterPointer(ObjectCall& call, int channel) { RegisterVarAt(call, channel, pointer::kVar); }

// Drawn when it has not been drawn, at the value stored in its record: a
// group reads the variable, stores a new value and has the needle drawn
// again, so outside a group the needle keeps its angle through redraws.
bool UpdatePointer(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, pointer::kPoints) || !r.Has(0, PointerSize(r)) || !call.ctx.graphic) return false;
  if (IsDrawn(call)) return false;
  DrawNeedle(call, r.I32(pointer::kLast));
  return true;
}

namespace group {
constexpr size_t kMembers = 24, kMembersSize = 26, kSize = 28;
// Groups inside groups deeper than this are left out: screens nest a few
// levels at most, and a damaged file must not run the stack out.
constexpr int kMaxDepth = 8;
}  // namespace group

// Nesting depth of the group being walked (the runtime runs on one thread).
int groupDepth = 0;

struct DepthGuard {
  bool ok;
  DepthGuard() : ok(groupDepth < group::kMaxDepth) {
    if (ok) ++groupDepth;
  }
  ~DepthGuard() {
    if (ok) --groupDepth;
  }
};

// The member area of a group: [begin, end) of its record. False when the
// area or one of the members in it runs past the group.
bool MemberArea(const ObjectCall& call, size_t* begin, size_t* end) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, group::kSize)) return false;
  const size_t from = r.U16(group::kMembers), size = r.U16(group::kMembersSize);
  if (from < group::kSize || !r.Has(from, size)) return false;
  ObjectWalk walk(call.record, from, from + size);
  ObjectView v;
  while (walk.Next(&v)) {
  }
  if (walk.damageOffset() != 0) return false;
  *begin = from;
  *end = from + size;
  return true;
}

// Calls fn(member) for each member in order, each an object call of its own;
// false when the group is damaged.
template <typename Fn>
bool ForEachMember(ObjectCall& call, Fn fn) {
  size_t begin = 0, end = 0;
  if (!MemberArea(call, &begin, &end)) return false;
  ObjectWalk walk(call.record, begin, end);
  ObjectView v;
  while (walk.Next(&v)) {
    const size_t pos = v.offset;
    v.offset = call.view.offset + pos;
    ObjectCall m{call.ctx, call.record.subspan(pos, v.bytes.size()), v, call.background, call.fullRedraw};
    fn(m);
  }
  return true;
}

Rect RectOf(const ObjectView& v) { return Rect{v.rect.left, v.rect.top, v.rect.right, v.rect.bottom}.Ordered(); }

void SetState(ObjectCall& m, uint16_t set, uint16_t clear) {
  const uint16_t s = uint16_t((GetLE16(m.record.data() + 6) & ~clear) | set);
  PutLE16(m.record.data() + 6, s);
  m.view.state = s;
}

void RegisterGroup(ObjectCall& call, int channel) {
  const DepthGuard depth;
  if (!depth.ok) return;
  ForEachMember(call, [&](ObjectCall& m) {
    const ObjectTypeOps* ops = FindObjectType(m.view.type);
    if (!ops || !AttributesValid(m.record, m.view.attributeFlags, m.view.attributeOffset)) return;
    RegisterAttributeVars(m, channel);
    if (ops->registerVars) ops->registerVars(m, channel);
  });
}

// Members with attribute records that run past them are skipped, as on the screen.
bool UsableMember(const ObjectCall& m) {
  return FindObjectType(m.view.type) && AttributesValid(m.record, m.view.attributeFlags, m.view.attributeOffset);
}

bool UpdateGroup(ObjectCall& call) {
  const DepthGuard depth;
  if (!depth.ok) return false;
  size_t begin = 0, end = 0;
  if (!MemberArea(call, &begin, &end)) return false;
  const bool groupDrawn = IsDrawn(call);

  ForEachMember(call, [&](ObjectCall& m) {
    if (UsableMember(m)) EvaluateVisibility(m);
  });
  // Pointers whose value changed: everything they touch redraws in order.
  ForEachMember(call, [&](ObjectCall& p) {
    const RecordReader r = RecordOf(p);
    if (!p.view.Is(ObjectType::kPointer) || !r.Has(0, pointer::kPoints)) return;
    int32_t value = 0;
    if (!ReadVarAt(p, pointer::kVar, &value) || uint32_t(value) == r.U32(pointer::kLast)) return;
    PutU32(p.record, pointer::kLast, uint32_t(value));
    const Rect area = RectOf(p.view);
    ForEachMember(call, [&](ObjectCall& other) {
      if (!RectOf(other.view).Intersect(area).Empty()) SetState(other, kObjRedraw, 0);
    });
  });
  bool changed = !groupDrawn;
  ForEachMember(call, [&](ObjectCall& m) {
    if (!groupDrawn)
      SetState(m, 0, kObjHidden | kObjDrawn | kObjChanged | kObjRedraw);
    else
      SetState(m, 0, kObjChanged);
    if (!UsableMember(m)) return;
    EvaluateOperability(m);
    UpdateObject(m);
    changed = changed || (GetLE16(m.record.data() + 6) & kObjChanged) != 0;
  });
  if (!changed) SetState(call, kObjDrawn, 0);
  return changed;
}

}  // namespace

const ObjectTypeOps kPointerOps{
    .registerVars = RegisterPointer, .update = UpdatePointer, .mainVariable = pointer::kVar};
const ObjectTypeOps kGroupOps{.registerVars = RegisterGroup, .update = UpdateGroup};

}  // namespace kv::controls
