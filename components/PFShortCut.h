#pragma once
// Menu shortcuts as 16-bit values: virtual key code in the low byte, modifier
// bits above. Every menu of the program shows the text PFShortCutToText gives,
// in the current language, instead of Qt's own key names.
#include <QKeySequence>
#include <QString>
#include <cstdint>

class QAction;

namespace kv {

constexpr uint16_t PF_SHIFT = 0x2000;
constexpr uint16_t PF_CTRL = 0x4000;
constexpr uint16_t PF_ALT = 0x8000;

// "Ctrl+", "Shift+", "Alt+" (in this order) and the key name; an empty text
// for a key without a name (prefixes included).
QString PFShortCutToText(uint16_t shortcut);
// The same shortcut for Qt's shortcut handling; empty for a key without a name.
QKeySequence PFShortCutToKeySequence(uint16_t shortcut);
// Sets an action's caption with its shortcut: the key is bound, and the menu
// shows "caption<Tab>shortcut text". Call again after a language switch.
void PFSetActionText(QAction* action, const QString& caption, uint16_t shortcut);

}  // namespace kv
