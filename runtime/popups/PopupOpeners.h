#pragma once
// Openers inside the popups library: the input objects' popups (joined into
// OpenObjectPopup) and the login dialog without the user list in front.
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/popups/Popup.h"

namespace kv::popups {

// Type 87 with a STRING variable: the keyboard with the variable's text,
// written back on confirmation. False for other variables.
bool OpenTextObject(RuntimeContext& ctx, const ObjectView& object);
// Type 48: the login dialog for the object's level, then its screen.
bool OpenLoginObject(RuntimeContext& ctx, const ObjectView& object);
// The login dialog itself (the user list opens it for the chosen user).
bool OpenLoginDialog(RuntimeContext& ctx, const LoginRequest& request, Continuation then = {});

}  // namespace kv::popups
