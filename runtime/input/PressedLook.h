#pragma once
// The pressed and released looks of buttons (types 32, 76, 100, 101, 106),
// drawn by input while they hold the focus.
namespace kv {

struct RuntimeContext;
struct ObjectView;

void DrawButtonLook(RuntimeContext& ctx, const ObjectView& object, bool pressed);

}  // namespace kv
