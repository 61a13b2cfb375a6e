#pragma once
// What the message objects share: the state colours (attribute 157), a text
// and a background colour for each state of a message line, so that came,
// gone and acknowledged messages look different; and which table an object
// shows.
#include <cstdint>

#include "runtime/alarms/MessageArchive.h"

namespace kv {

// The table selector of a message object's record: 20 = alarms, any other
// value events.
inline alarms::MessageKind MessageKindOf(uint16_t selector) {
  constexpr uint16_t kAlarms = 20;
  return selector == kAlarms ? alarms::MessageKind::kAlarm : alarms::MessageKind::kEvent;
}

struct ObjectCall;

// The colours of a line with state code `stateCode` (bit 1 gone, bit 2
// acknowledged). `text` and `back` hold the object's own colours and are
// replaced when the attribute has an entry for the state; true then.
bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back);

}  // namespace kv
