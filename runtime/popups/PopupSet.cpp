/*
 * Builds one popup of each kind and keeps ownership of them. The context's slots only borrow them,
 * and AnyPopupOpen scans those borrowed slots.
 */
#include "runtime/popups/Popups.h"

#include "runtime/popups/PopupParts.h"
#include "runtime/popups/Keyboard.h"
#include "runtime/popups/LoginDialog.h"
#include "runtime/popups/MessageBox.h"
#include "runtime/popups/UserList.h"

namespace kv::popups {

PopupSet::PopupSet() {
  // One instance per kind, in the slots' fixed order.
  slots_[kPopupNumericKeypad] = MakeNumericKeypad();
  slots_[kPopupDateTime] = MakeDateTimeDialog();
  slots_[kPopupIpAddress] = MakeIpAddressDialog();
  slots_[kPopupHexKeypad] = MakeHexKeypad();
  slots_[kPopupLogin] = std::make_unique<LoginDialog>();
  slots_[kPopupKeyboard] = std::make_unique<Keyboard>();
  slots_[kPopupRecipeMessage] = std::make_unique<MessageBox>();
  slots_[kPopupUserList] = std::make_unique<UserList>();
}

PopupSet::~PopupSet() = default;

void PopupSet::Install(RuntimeContext& ctx) {
  // Slot i of the context gets the popup of slot i, so both arrays use the same kind indices. The
  // context's pointers are not owning and stay valid only while this set lives.
  for (size_t i = 0; i < slots_.size(); ++i) ctx.popups[i] = slots_[i].get();
}

bool AnyPopupOpen(const RuntimeContext& ctx) {
  // An empty slot is skipped, so a partly filled context still answers.
  for (const PopupWindow* p : ctx.popups)
    if (p && p->IsOpen()) return true;
  return false;
}

}  // namespace kv::popups
