#pragma once
// Operator input on the open screen: one queued mouse event per cycle goes
// to the object under it, and action lists write to the PLC.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/ScreenRecord.h"

namespace kv {

struct RuntimeContext;

// Takes at most one event from the host's queue and hands it to the object it
// concerns; nothing is taken while a write is being sent.
void ProcessInputEvent(RuntimeContext& ctx);

// What operator input reaches beyond the screen objects and the PLC: popups,
// alarm and event state, key codes for list objects. The parts that own
// these install one in the context; without it those inputs do nothing.
// What a login asks for: the user of one level (0 = whoever's password
// matches) and the screen to open after a successful login (0 = stay), or
// a change of the current user's password.
struct LoginRequest {
  uint8_t level = 0;
  int16_t screen = 0;
  bool changePassword = false;
  // The level screen: after a successful login the screen listed for the
  // new level opens (i16 each, level 1 first; 0 or not listed = stay). The
  // bytes are read during the call only.
  bool toLevelScreen = false;
  std::span<const uint8_t> levelScreens;
};

class InputHooks {
 public:
  virtual ~InputHooks() = default;
  // An input object asks for its keypad or dialog (types 31, 48, 77, 78, 87, 95).
  virtual void OpenObjectPopup(RuntimeContext&, const ObjectView&) {}
  // The login dialog: an object above the operator's level was pressed and
  // the login section asks for it, or a log-in or change-password action ran.
  virtual void OpenLoginDialog(RuntimeContext&, const LoginRequest&) {}
  // Actions 12 and 13: zero the alarm or event state and mark it changed.
  virtual void ClearAlarms(RuntimeContext&) {}
  virtual void ClearEvents(RuntimeContext&) {}
  // Action 14: a key code for an object whose type has no key reaction in the
  // object-type registry; false when it takes no keys.
  virtual bool ObjectKey(RuntimeContext&, const ObjectView&, uint16_t) { return false; }
};

// The object under (x, y): offset in the screen record, 0 for none. Hidden
// objects and those without input never count; a disabled one counts only
// while it is above the operator's level in a project with a login section.
// An object that overlaps later ones (state bit 15) gives way to them.
size_t HitTest(RuntimeContext& ctx, int x, int y);

// Runs the action list of an attribute record (the data after its 3-byte
// head: u8 count, then actions of u8 size, u8 code, data). All writes go to
// the PLC as one job.
void RunActionList(RuntimeContext& ctx, std::span<const uint8_t> list);
// Runs the object's press (150) or release (151) actions, when it has them.
void RunObjectActions(RuntimeContext& ctx, const ObjectView& object, uint8_t code);

// Increase and decrease flags: bit 0 clamps to the limits, bit 1 wraps.
enum StepFlags : uint8_t { kStepClamp = 1, kStepWrap = 2 };
// value +/- step under the limits, in the arithmetic of the data type
// (signed, unsigned or float bits for REAL).
int32_t StepValue(uint8_t type, int32_t value, int32_t step, bool up, int32_t low, int32_t high, uint8_t flags);

}  // namespace kv
