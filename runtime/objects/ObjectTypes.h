#pragma once
// The per-type half of screen objects. The common update protocol (state
// flags, visibility and operability, erase, overlap marks, indirect
// variables) calls these for each object; every type keeps the values it
// last drew in the run-time fields of its own record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/ScreenRecord.h"

namespace kv {

struct RuntimeContext;

// One object during one call.
struct ObjectCall {
  RuntimeContext& ctx;
  std::span<uint8_t> record;  // the whole object record inside the screen copy
  ObjectView view;            // its parsed header
  uint16_t background = 0;    // the screen's background colour
  bool fullRedraw = false;
};

struct ObjectTypeOps {
  // Adds the type's own variables (the common code adds those of the
  // attributes) to `channel`.
  void (*registerVars)(ObjectCall& call, int channel) = nullptr;
  // A visible object: reads its values and draws when they differ from the
  // ones last drawn or when state bit 1 (drawn) is clear, drawing the static
  // part first in that case. True when it drew.
  bool (*update)(ObjectCall& call) = nullptr;
  // Picture objects show a hidden-state picture instead of the common erase.
  // Returns false when it has none (the common erase then runs).
  bool (*drawHidden)(ObjectCall& call) = nullptr;
  // Offset of the object's main variable reference in its record (the one an
  // indirect variable replaces), 0 when it has none.
  size_t mainVariable = 0;
};

// The operations of `type`; null for types the runtime does not update.
const ObjectTypeOps* FindObjectType(uint16_t type);
// The value-driven controls (numeric fields, bars, sliders, clocks, buttons,
// pointer, group) live in their own table, consulted by FindObjectType.
const ObjectTypeOps* FindControlType(uint16_t type);

// The common protocol for one object (also used by groups for their members).
void UpdateObject(ObjectCall& call);

// Dynamic colours (attribute 156): the text and background colour to use,
// starting from the object's own. True when they changed since the last
// evaluation, so frame and background must be drawn again.
bool ApplyDynamicColours(ObjectCall& call, uint16_t* text, uint16_t* background);

}  // namespace kv
