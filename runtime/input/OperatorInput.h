#pragma once
// Operator input on the open screen: one queued mouse event per cycle goes
// to the object under it, and action lists write to the PLC.
namespace kv {

struct RuntimeContext;

// Takes at most one event from the host's queue and hands it to the object it
// concerns; nothing is taken while a write is being sent.
void ProcessInputEvent(RuntimeContext& ctx);

}  // namespace kv
