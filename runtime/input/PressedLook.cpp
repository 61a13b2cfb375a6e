// While a button has the focus the screen update leaves it alone, so input
// draws its pressed and released looks (the drawing belongs to the button
// types themselves).
#include "runtime/input/PressedLook.h"

#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"
#include "runtime/input/InputObjects.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/controls/Controls.h"

namespace kv {

void DrawButtonLook(RuntimeContext& ctx, const ObjectView& o, bool pressed) {
  const std::span<uint8_t> screen = ctx.Screen();
  const std::span<uint8_t> rec = MutableRecord(ctx, o);
  if (rec.size() < kObjectHeaderSize || screen.size() < kScreenHeaderSize) return;
  ObjectView view = o;
  view.state = GetLE16(rec.data() + 6);
  ObjectCall call{ctx, rec, view, GetLE16(screen.data() + 6), false};
  controls::DrawButtonState(call, pressed);
}

}  // namespace kv
