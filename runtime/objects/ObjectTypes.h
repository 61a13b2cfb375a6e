#pragma once
// The object-type registry: one entry per object type the runtime knows, with
// the type's operations (its variables, its update and hidden-state drawing,
// its reactions to the operator's input). The common update protocol and
// operator input ask this table; nothing else looks at type codes. Every
// type keeps the values it last drew in the run-time fields of its own record.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/HostWindow.h"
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

inline RecordReader RecordOf(const ObjectCall& call) { return RecordReader(call.record); }

// The object `view` of the open screen as a call (its record writable);
// nothing when it does not lie inside the screen copy.
std::optional<ObjectCall> CallOnScreen(RuntimeContext& ctx, const ObjectView& view);

// An input event given to an object.
struct InputCall {
  RuntimeContext& ctx;
  const ObjectView& object;
  const InputEvent& event;
  bool inside;  // the point lies in the object's rectangle, edges included
};

// What operator input does once the object has reacted.
enum class InputResult : uint8_t {
  kNone,
  kRunPressActions,    // the object's action list 150
  kRunReleaseActions,  // its action list 151
  kOpenPopup,          // the keypad or dialog of the object (input hooks)
};

// The keypad or dialog an object opens when its release answers kOpenPopup.
enum class ObjectPopup : uint8_t {
  kNone,
  kDecimalEntry,  // the numeric keypad for its variable (the picture family's field)
  kValueEntry,    // by variable and format word: keyboard, hex keypad, date/time or numeric keypad
  kClock,         // the date and time dialog with its format codes
  kIpAddress,     // the IP address dialog for its DWORD
  kLogin,         // the login dialog with its level and screen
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
  // Updated even while it holds the input focus (the slider).
  bool updatedWhileFocused = false;
  // A type that hides and shows itself (the message indicator, which is
  // hidden while off): runs each cycle before the common steps and may set
  // or clear the hidden flag, which those steps then act on.
  void (*showOrHide)(ObjectCall& call) = nullptr;

  // Input: a press on the object (found by the hit test, its level checked),
  // and the moves and the release while it holds the focus. A type without a
  // move or release reaction loses the focus on release or when left.
  InputResult (*press)(InputCall& call) = nullptr;
  InputResult (*move)(InputCall& call) = nullptr;
  InputResult (*release)(InputCall& call) = nullptr;
  // A key code sent to the object by a key action; false when not taken.
  bool (*key)(ObjectCall& call, uint16_t code) = nullptr;
  // What its kOpenPopup opens (the popups library reads this).
  ObjectPopup popup = ObjectPopup::kNone;
};

struct ObjectTypeEntry {
  ObjectType type;
  const ObjectTypeOps* ops;
};

// The operations of `type`; null for types the runtime does not know.
const ObjectTypeOps* FindObjectType(uint16_t type);
// Every entry of the registry, by type code.
std::span<const ObjectTypeEntry> RegisteredObjectTypes();
// A type whose library sits above the popups (the recipe object opens
// keypads and message boxes) joins the registry here; the runtime's owner
// installs it when it wires the cycle. Installing again replaces the entry.
void InstallObjectType(ObjectType type, const ObjectTypeOps* ops);

// The common protocol for one object (also used by groups for their members).
void UpdateObject(ObjectCall& call);

// Dynamic colours (attribute 156): the text and background colour to use,
// starting from the object's own. True when they changed since the last
// evaluation, so frame and background must be drawn again.
bool ApplyDynamicColours(ObjectCall& call, uint16_t* text, uint16_t* background);

}  // namespace kv
