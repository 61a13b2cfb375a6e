/*
 * Runs the object part of a screen cycle: RegisterScreenObjects adds each known object's attribute
 * and type variables, and UpdateScreenObjects walks the objects in record order, evaluating
 * operability, then visibility, then UpdateObject. UpdateObject dispatches through FindObjectType
 * to the type's operations. All state is the 16-bit word at byte 6 of each object record. When an
 * object changes, the objects it overlaps get the redraw bit, so they are drawn again.
 */
#include "runtime/objects/ScreenObjects.h"

#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

void UpdateObject(ObjectCall& call) {
  const ObjectTypeOps* ops = FindObjectType(call.view.type);
  if (ops == nullptr) return;
  // A focused object is not updated unless its type asks for it. Its changed bit is cleared, so it
  // causes no overlap marking.
  if (call.ctx.focused != 0 && call.ctx.focused == call.view.offset && !ops->updatedWhileFocused) {
    // Skipped while it holds the focus, so it did not change in this cycle.
    SetObjectState(call, ObjectState(call) & uint16_t(~kObjChanged));
    return;
  }
  // Attribute records reaching outside the object: the object is skipped.
  if ( !AttributesValid(call.record, call.view.attributeFlags, call.view.attributeOffset)) return;
  if (ops->showOrHide != nullptr) ops->showOrHide(call);
  // The redraw bit is used up here. On a visible object it also clears the drawn bit, so that
  // update draws the whole object again, static part included.
  uint16_t state = ObjectState(call) & uint16_t(~kObjChanged);
  if (state & kObjRedraw) {
    state &= uint16_t(~kObjRedraw);
    if (!(state & kObjHidden)) state &= uint16_t(~kObjDrawn);
  }
  if (state & kObjHidden) {
    // A hidden object acts only while it is still drawn. It draws its hidden picture or is erased,
    // then it loses the drawn bit and gains the changed bit, so the objects it overlaps are
    // marked.
    if (state & kObjDrawn) {
      SetObjectState(call, state);
      if (ops->drawHidden == nullptr || !ops->drawHidden(call)) EraseObject(call);
      state &= uint16_t(~(kObjDrawn | kObjRedraw));
      state |= kObjChanged;
    }
    SetObjectState(call, state);
    return;
  }
  SetObjectState(call, state);
  // The indirect variable is applied before update, so that update reads the replacement
  // reference.
  ApplyIndirectVariable(call, ops->mainVariable);
  if (ops->update != nullptr && ops->update(call)) SetObjectState(call, ObjectState(call) | kObjDrawn | kObjChanged);
}

namespace {

// Where the objects end (0 for a screen whose header says it has none) and
// the screen's background colour.
size_t ObjectsEnd(std::span<uint8_t> screen, uint16_t* background) {
  ScreenHeader h;
  // The result is 0 when the header fails or the screen has no objects, and in that case the
  // background is left as it was. Otherwise the end is clamped to the size of the screen copy.
  if (!ParseScreenHeader(screen, &h) || h.hasObjects == 0) return 0;
  *background = h.background;
  return std::min<size_t>(h.recordSize, screen.size());
}

// Sets bit 8 of every object in [from, to) whose rectangle meets `rect`.
void MarkIntersecting(std::span<uint8_t> screen, size_t from, size_t to, const Rect& rect) {
  ObjectWalk walk(screen, from, to);
  ObjectView v;
  while (walk.Next(&v))
    if (RectsIntersect(ObjectRect(v), rect)) PutLE16(screen.data() + v.offset + 6, uint16_t(v.state | kObjRedraw));
}

// The objects of the screen up to `end`.
ObjectWalk ScreenWalk(std::span<uint8_t> screen, size_t end) { return ObjectWalk(screen, kScreenHeaderSize, end); }

}  // namespace

void RegisterScreenObjects(RuntimeContext& ctx, int channel) {
  std::span<uint8_t> screen = ctx.Screen();
  uint16_t background = 0;
  const size_t end = ObjectsEnd(screen, &background);
  if (end == 0) return;
  ObjectWalk walk = ScreenWalk(screen, end);
  ObjectView v;
  while (walk.Next(&v)) {
    const ObjectTypeOps* ops = FindObjectType(v.type);
    // Unknown types are skipped, and so are objects whose attribute records reach outside the
    // record. Attribute variables are registered before the type's own.
    if (ops == nullptr) continue;
    ObjectCall call{ctx, screen.subspan(v.offset, v.bytes.size()), v, background, false};
    if (!AttributesValid(call.record, v.attributeFlags, v.attributeOffset)) continue;
    RegisterAttributeVars(call, channel);
    if (ops->registerVars != nullptr) ops->registerVars(call, channel);
  }
}

void UpdateScreenObjects(RuntimeContext& ctx, bool fullRedraw) {
  std::span<uint8_t> screen = ctx.Screen();
  uint16_t background = 0;
  const size_t end = ObjectsEnd(screen, &background);
  if (end == 0) return;
  ObjectView v;
  // The hidden, drawn, changed and redraw bits of every object are cleared first, so each object
  // is drawn anew.
  if (fullRedraw) {
    constexpr uint16_t kFresh = kObjHidden | kObjDrawn | kObjChanged | kObjRedraw;
    for (ObjectWalk walk = ScreenWalk(screen, end); walk.Next(&v);)
      PutLE16(screen.data() + v.offset + 6, uint16_t(v.state & ~kFresh));
  }
  for (ObjectWalk walk = ScreenWalk(screen, end); walk.Next(&v);) {
    const size_t pos = v.offset;
    if (FindObjectType(v.type) == nullptr) continue;
    ObjectCall call{ctx, screen.subspan(pos, v.bytes.size()), v, background, fullRedraw};
    if (!AttributesValid(call.record, v.attributeFlags, v.attributeOffset)) continue;
    EvaluateOperability(call);
    EvaluateVisibility(call);
    UpdateObject(call);
    if (fullRedraw) continue;
    const uint16_t state = ObjectState(call);
    if (!(state & kObjChanged)) continue;
    const Rect rect = ObjectRect(v);
    // Later objects in the overlap are marked and redrawn in this same pass. Earlier ones are
    // marked only when this object hid, and they are redrawn on the next pass. For example, when
    // the object at 200 with a size of 40 hides, the marking covers the objects in the header-end
    // to 200 range and in the 240 to end range that meet its rectangle.
    if ((state & kObjHidden) && (state & kObjOverlapsBefore)) MarkIntersecting(screen, kScreenHeaderSize, pos, rect);
    if (state & kObjOverlapsAfter) MarkIntersecting(screen, pos + v.bytes.size(), end, rect);
  }
}

}  // namespace kv
