#pragma once
// The state colours of the message objects (attribute 157): a text and a
// background colour per message state, so came, gone and acknowledged
// messages look different in every list and line.
#include <cstdint>

#include "runtime/objects/ObjectTypes.h"

namespace kv {

// The colours for a line with `stateCode` (bit 2 acknowledged, else bit 1
// gone, else active). `text` and `back` hold the object's own colours and are
// replaced when the attribute has an entry for the state; true then.
bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back);

}  // namespace kv
