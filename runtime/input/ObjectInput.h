#pragma once
// Per-type reactions to the input events of the open screen.
#include "runtime/HostWindow.h"

namespace kv {

struct RuntimeContext;
struct ObjectView;

// A press on `object` (found by the hit test, its level checked).
void ObjectPress(RuntimeContext& ctx, const ObjectView& object, const InputEvent& e);
// A move or release given to the focused `object`.
void ObjectMoveOrRelease(RuntimeContext& ctx, const ObjectView& object, const InputEvent& e);

}  // namespace kv
