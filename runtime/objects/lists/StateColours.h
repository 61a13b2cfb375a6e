#pragma once
// The state colours of the message objects (attribute 157): a text and a
// background colour per message state, so lines that came, went or were
// acknowledged look different.
#include <cstdint>

#include "runtime/objects/ObjectTypes.h"

namespace kv {

// The colours for a line with `stateCode` (bit 1 gone, bit 2 acknowledged):
// *text and *back hold the object's own colours on entry and are replaced
// when the attribute has an entry for the state. True when they were.
bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back);

}  // namespace kv
