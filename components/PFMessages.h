#pragma once
// The program's private messages: Qt events whose type is the message code.
// They carry the two message parameters (mode code, reload phase, ...).
#include <QCoreApplication>
#include <QEvent>

namespace kv {

enum PFMessageCode : int {
  MSG_STARTUP = 0x9000,
  MSG_SWITCH_MODE = 0x9001,       // WParam = mode code
  MSG_SETTINGS_CHANGED = 0x9002,
  MSG_CONNECTION_LOST = 0x9100,
  MSG_RUNTIME_STATE = 0x9101,
  MSG_LANGUAGE_RELOAD = 0x9388,   // WParam 0 before, 1 after the texts were reloaded
};

class TPFMessage : public QEvent {
 public:
  TPFMessage(int code, qintptr wParam = 0, qintptr lParam = 0);
  int Code() const { return static_cast<int>(type()); }
  qintptr WParam;
  qintptr LParam;
};

// The event as a private message, or nullptr.
inline TPFMessage* AsPFMessage(QEvent* e) { return dynamic_cast<TPFMessage*>(e); }

// Queued delivery (the receiver handles it after the sender's handler returned).
void PostPFMessage(QObject* target, int code, qintptr wParam = 0, qintptr lParam = 0);
// Synchronous delivery; returns whether the receiver accepted it.
bool SendPFMessage(QObject* target, int code, qintptr wParam = 0, qintptr lParam = 0);

}  // namespace kv
