#pragma once
// The objects of the open screen: registration of their variables, and the
// per-cycle update (operability, visibility, drawing, the overlap rule).
// State lives in the objects' records inside the screen copy.
namespace kv {

struct RuntimeContext;

// Adds the variables of every object (attributes and group members included)
// to `channel` (kChannelScreen when the screen opens, kChannelPopup when it is
// rebuilt) and prepares the objects.
void RegisterScreenObjects(RuntimeContext& ctx, int channel);

// One pass over the objects in drawing order. `fullRedraw` after a language
// change: every object is drawn anew and the overlap marks are not needed.
void UpdateScreenObjects(RuntimeContext& ctx, bool fullRedraw);

}  // namespace kv
