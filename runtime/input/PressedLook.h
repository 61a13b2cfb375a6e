#pragma once
// The pressed state of buttons, drawn by the input code while they hold the
// focus, and the redraw of their released state.
namespace kv {

struct RuntimeContext;
struct ObjectView;

// Pressed picture or image (types 32, 76, 100), sunken frame (101, 106).
void DrawPressedLook(RuntimeContext& ctx, const ObjectView& object);
// The released picture of a type-32 button (it keeps the focus when left).
void DrawReleasedLook(RuntimeContext& ctx, const ObjectView& object);
// Clears the object's "drawn" state so the next update draws it anew.
void RequestRedraw(RuntimeContext& ctx, const ObjectView& object);

}  // namespace kv
