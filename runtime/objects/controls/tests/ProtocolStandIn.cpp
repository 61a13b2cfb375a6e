// The common object protocol reduced to what the control types rely on:
// redraw marks, the erase of hidden objects and the drawn state.
#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

const ObjectTypeOps* FindObjectType(uint16_t type) { return FindControlType(type); }

bool ApplyDynamicColours(ObjectCall&, uint16_t*, uint16_t*) { return false; }

void UpdateObject(ObjectCall& call) {
  uint8_t* s = call.record.data() + 6;
  uint16_t state = GetLE16(s);
  if (state & kObjRedraw) {
    state &= uint16_t(~kObjRedraw);
    if (!(state & kObjHidden)) state &= uint16_t(~kObjDrawn);
  }
  const ObjectTypeOps* ops = FindObjectType(call.view.type);
  if (state & kObjHidden) {
    if (state & kObjDrawn) {
      if (!ops || !ops->drawHidden || !ops->drawHidden(call))
        call.ctx.graphic->host().FillRect(call.view.rect.left, call.view.rect.top, call.view.rect.right,
                                          call.view.rect.bottom, call.background);
      state = uint16_t((state & ~(kObjDrawn | kObjRedraw)) | kObjChanged);
    }
    PutLE16(s, state);
    return;
  }
  PutLE16(s, state);
  call.view.state = state;
  if (ops && ops->update && ops->update(call)) state = uint16_t(GetLE16(s) | kObjDrawn | kObjChanged);
  else state = GetLE16(s);
  PutLE16(s, state);
}

}  // namespace kv
