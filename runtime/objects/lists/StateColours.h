#pragma once
// The state colours of the message objects (attribute 157): a text and a
// background colour for each state of a message line, so that came, gone
// and acknowledged messages look different.
#include <cstdint>

namespace kv {

struct ObjectCall;

// The colours of a line with state code `stateCode` (bit 1 gone, bit 2
// acknowledged). `text` and `back` hold the object's own colours and are
// replaced when the attribute has an entry for the state; true then.
bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back);

}  // namespace kv
