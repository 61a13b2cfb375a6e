#include "runtime/input/OperatorInput.h"

#include "platform/ByteOrder.h"
#include "runtime/HostWindow.h"
#include "runtime/LoginSection.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

namespace {

// An object above the operator's level was pressed: ask for a login.
void AskForLogin(RuntimeContext& ctx) {
  const LoginSection login(ctx.login);
  if (!login.valid()) return;
  if (login.Flags() & login::kFlagUseDialog) {
    if (ctx.inputHooks) ctx.inputHooks->OpenLoginDialog(ctx, LoginRequest{});
    return;
  }
  if (const int16_t screen = login.LoginScreen(); screen != 0) RequestScreen(ctx, screen);
}

// What input does once the object reacted.
void Follow(RuntimeContext& ctx, const ObjectView& o, InputResult result) {
  switch (result) {
    case InputResult::kNone: break;
    case InputResult::kRunPressActions: RunObjectActions(ctx, o, kAttrCodePressActions); break;
    case InputResult::kRunReleaseActions: RunObjectActions(ctx, o, kAttrCodeReleaseActions); break;
    case InputResult::kOpenPopup:
      if (ctx.inputHooks) ctx.inputHooks->OpenObjectPopup(ctx, o);
      break;
  }
}

// Hands the event to the object's reaction from the registry.
void React(RuntimeContext& ctx, const ObjectView& o, const InputEvent& e) {
  const ObjectTypeOps* ops = FindObjectType(o.type);
  InputCall call{ctx, o, e, InsideRect(o.rect, e.x, e.y)};
  InputResult (*reaction)(InputCall&) = nullptr;
  if (ops) reaction = e.kind == kInputPress ? ops->press : e.kind == kInputRelease ? ops->release : ops->move;
  if (reaction) {
    Follow(ctx, o, reaction(call));
    return;
  }
  // Without a reaction of its own a focused object lets go on release or when left.
  if (e.kind != kInputPress && (e.kind == kInputRelease || !call.inside)) ctx.focused = 0;
}

void Press(RuntimeContext& ctx, const InputEvent& e) {
  ObjectView o;
  const size_t hit = HitTest(ctx, e.x, e.y);
  if (hit == 0 || !ObjectAt(ctx.Screen(), hit, &o)) return;
  if (o.level > ctx.accessLevel) {
    if (!ctx.login.empty()) AskForLogin(ctx);
    return;
  }
  ctx.focused = 0;
  React(ctx, o, e);
  if (ctx.focused != 0) Buzz(ctx, 1);  // click when an object took the focus
}

}  // namespace

size_t HitTest(RuntimeContext& ctx, int x, int y) {
  const bool haveLogin = !ctx.login.empty();
  size_t remembered = 0;
  ObjectWalk walk(ctx.Screen());
  ObjectView o;
  while (walk.Next(&o)) {
    if ((o.state & kObjHidden) || !o.acceptsInput || !InsideRect(o.rect, x, y)) continue;
    // Above the level with a login: taken so that the press can ask for one.
    const bool aboveLevel = haveLogin && ctx.accessLevel < o.level;
    if (!aboveLevel && (o.state & kObjDisabled)) continue;
    if ((o.state & kObjOverlapsAfter) == 0) return o.offset;
    remembered = o.offset;
  }
  return remembered;
}

void ProcessInputEvent(RuntimeContext& ctx) {
  if (ctx.host == nullptr) return;
  if (ctx.plc != nullptr && ctx.plc->IsWriteBusy()) return;
  InputEvent e;
  if (ctx.host->NextInputEvent(&e) == 0) return;
  ScreenHeader header;
  if (!ParseScreenHeader(ctx.Screen(), &header) || header.hasObjects == 0) return;

  NoteOperatorActivity(ctx);

  if (e.kind == kInputPress) {
    Press(ctx, e);
    return;
  }
  if (ctx.focused == 0) return;
  ObjectView o;
  if (!ObjectAt(ctx.Screen(), ctx.focused, &o)) {
    ctx.focused = 0;
    return;
  }
  React(ctx, o, e);
}

}  // namespace kv
