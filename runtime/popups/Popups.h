#pragma once
// Opening the popups. Each kind has one slot in the context (PopupSet fills
// them); an open call fails (false, with a trace line) when its slot is
// empty, another popup is open, or the project's definition is missing or
// too short for its layout.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/popups/Popup.h"

namespace kv::popups {

// Popup definition sections of the project file.
enum PopupSectionId : uint16_t {
  kSectionNumericKeypad = 70,
  kSectionLoginDialog = 88,
  kSectionDateTime = 92,
  kSectionKeyboard = 93,
  kSectionIpAddress = 94,
  kSectionUserList = 113,
  kSectionHexKeypad = 114,
};

// A number to type: the variable it goes to (unless an opener waits for
// it), the value shown first, the data type and the decimal places.
struct NumericEntry {
  TDMGR_VarRef var;
  int32_t value = 0;       // float bits for REAL
  uint8_t type = 0;        // kDmgr... data type: signed, unsigned or REAL keypad
  uint8_t decimals = 0;
  bool firstKeyReplaces = true;  // the first digit replaces the value shown
};
bool OpenNumericKeypad(RuntimeContext& ctx, const NumericEntry& entry, Continuation then = {});
// The hexadecimal keypad; the numeric keypad when the project has none.
bool OpenHexKeypad(RuntimeContext& ctx, const NumericEntry& entry, Continuation then = {});

// A time stamp to edit (8 BCD bytes as the PLC clock gives them), shown with
// the date and time format codes. Without a continuation the confirmed
// stamp goes to the PLC clock (which the data manager only sets when allowed).
struct DateTimeEntry {
  uint8_t stamp[8] = {};
  uint8_t dateCode = 0;
  uint8_t timeCode = 0;
};
bool OpenDateTimeDialog(RuntimeContext& ctx, const DateTimeEntry& entry, Continuation then = {});

// The DWORD of an IP address field.
bool OpenIpAddressDialog(RuntimeContext& ctx, const TDMGR_VarRef& var, uint32_t value, Continuation then = {});

// A text to edit: a record name (at most 60 characters, no \ / : * ? " < > |)
// or a STRING variable's text (written on confirmation when no opener waits).
struct TextEntry {
  std::u16string_view text;
  size_t maxLength = 0;
  bool recordName = false;
  TDMGR_VarRef var;
};
bool OpenKeyboard(RuntimeContext& ctx, const TextEntry& entry, Continuation then = {});

// The login dialog: log in (optionally for the user of one level, then to a
// screen) or change the current user's password. With the login section's
// user-list flag the user list comes first.
bool OpenLogin(RuntimeContext& ctx, const LoginRequest& request);

// The recipe object's question or notice: the message text, buttons of
// (value, text) offered when their value shares a bit with the mask, the
// font, and the rectangle to centre on. The continuation gets the button's
// value, or -1 when the box closes any other way.
struct MessageButton {
  uint16_t value = 0;
  std::u16string_view text;
};
struct MessageBoxRequest {
  std::u16string_view text;
  std::span<const MessageButton> buttons;
  uint8_t mask = 0xFF;
  int16_t font = 16;
  Rect centreOn;
};
bool OpenMessageBox(RuntimeContext& ctx, const MessageBoxRequest& request, Continuation then);

// An input object released: its keypad or dialog (types 31, 48, 77, 78, 87, 95).
void OpenObjectPopup(RuntimeContext& ctx, const ObjectView& object);

// One popup of each kind, installed into the context's slots.
class PopupSet {
 public:
  PopupSet();
  ~PopupSet();
  void Install(RuntimeContext& ctx);

 private:
  std::array<std::unique_ptr<PopupWindow>, kPopupKinds> slots_;
};

// Any popup open.
bool AnyPopupOpen(const RuntimeContext& ctx);

}  // namespace kv::popups
