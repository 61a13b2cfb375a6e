/*
 * Builds the private message events and delivers them either queued or at once. The first message
 * that is constructed registers all codes with Qt.
 */
#include "components/PFMessages.h"

namespace kv {
namespace {
// Reserve the codes with Qt so no other registered event type can take them.
bool RegisterCodes() {
  for (int code : {MSG_STARTUP, MSG_SWITCH_MODE, MSG_SETTINGS_CHANGED, MSG_CONNECTION_LOST, MSG_RUNTIME_STATE,
                   MSG_LANGUAGE_RELOAD})
    QEvent::registerEventType(code);
  return true;
}
}  // namespace

TPFMessage::TPFMessage(int code, qintptr wParam, qintptr lParam)
    : QEvent(static_cast<QEvent::Type>(code)), WParam(wParam), LParam(lParam) {
  // A function-local static runs the registration once, on the first message built, and C++ makes
  // that initialisation thread-safe. Its value is never used.
  static const bool registered = RegisterCodes();
  (void)registered;
}

void PostPFMessage(QObject* target, int code, qintptr wParam, qintptr lParam) {
  // Qt takes ownership of a posted event and deletes it after delivery. A null target posts
  // nothing.
  if (target != nullptr) QCoreApplication::postEvent(target, new TPFMessage(code, wParam, lParam));
}

bool SendPFMessage(QObject* target, int code, qintptr wParam, qintptr lParam) {
  if (target == nullptr) return false;
  // sendEvent does not take ownership, so the event can live on the stack.
  TPFMessage msg(code, wParam, lParam);
  return QCoreApplication::sendEvent(target, &msg);
}

}  // namespace kv
