#pragma once
// The shared attribute records of screen objects: where they are, and the
// visibility and operability rules that the screen pass and groups apply to
// each object before its update.
#include <cstdint>
#include <span>

namespace kv {

struct ObjectCall;
struct RuntimeContext;

// Objects that accept input: disabled below the object's access level or
// when the operability condition is false; a disabled object loses the focus.
void EvaluateOperability(ObjectCall& call);
// With a visibility condition: hidden on a failed read, else visible when
// the (inverted) condition holds; unchanged when it cannot be evaluated.
void EvaluateVisibility(ObjectCall& call);
// The indirect variable (attribute 159): a new valid index copies its
// variable into the object's main variable field and asks for the popup
// channel to be registered again.
void ApplyIndirectVariable(ObjectCall& call, size_t mainVariable);
// Adds the variables that an action list's actions read (increase, decrease
// and the bit actions) to `channel`, so their values are known when pressed.
void RegisterActionListVariables(RuntimeContext& ctx, std::span<const uint8_t> list, int channel);
// Adds the variables of the object's attribute records to `channel`.
void RegisterAttributeVars(ObjectCall& call, int channel);

// State flags of the object (the u16 at offset 6 of its record).
uint16_t ObjectState(const ObjectCall& call);
void SetObjectState(ObjectCall& call, uint16_t state);

}  // namespace kv
