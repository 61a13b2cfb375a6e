/*
 * Turns a 16-bit menu shortcut (key code in the low byte, modifier bits above) into two forms that
 * must agree: a display text in the current language and a Qt key sequence. Both go through the
 * same key table and the same range checks, so a code that gets no name also gets an empty
 * sequence. PFSetActionText puts both on a QAction and also sets a stripped caption as its icon
 * text.
 */
#include "components/PFShortCut.h"

#include <QAction>

#include "components/PFText.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

struct NamedKey {
  uint8_t vk;
  int textId;
  Qt::Key key;
};

// Each entry ties a key code to its string id and its Qt key; FindNamedKey scans it in order, and
// both conversions try it before any range rule.
constexpr NamedKey kNamedKeys[] = {
    {8, IDS_KEY_BKSP, Qt::Key_Backspace}, {9, IDS_KEY_TAB, Qt::Key_Tab},       {13, IDS_KEY_ENTER, Qt::Key_Return},
    {27, IDS_KEY_ESC, Qt::Key_Escape},    {32, IDS_KEY_SPACE, Qt::Key_Space},  {33, IDS_KEY_PGUP, Qt::Key_PageUp},
    {34, IDS_KEY_PGDN, Qt::Key_PageDown}, {35, IDS_KEY_END, Qt::Key_End},      {36, IDS_KEY_HOME, Qt::Key_Home},
    {37, IDS_KEY_LEFT, Qt::Key_Left},     {38, IDS_KEY_UP, Qt::Key_Up},        {39, IDS_KEY_RIGHT, Qt::Key_Right},
    {40, IDS_KEY_DOWN, Qt::Key_Down},     {45, IDS_KEY_INS, Qt::Key_Insert},   {46, IDS_KEY_DEL, Qt::Key_Delete},
};

const NamedKey* FindNamedKey(uint8_t vk) {
  for (const NamedKey& k : kNamedKeys)
    if (k.vk == vk) return &k;
  return nullptr;
}

// Keypad digits show as plain digits, so 99 gives "3"; 112 to 135 become function keys, so 112
// gives "F1" and 135 gives "F24". Any other code gives an empty name.
QString KeyName(uint8_t vk) {
  if (const NamedKey* k = FindNamedKey(vk)) return LoadText(k->textId);
  if (vk == 107) return QStringLiteral("+");
  if (vk == 109) return QStringLiteral("-");
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return QString(QChar(vk));
  if (vk >= 96 && vk <= 105) return QString(QChar('0' + (vk - 96)));
  if (vk >= 112 && vk <= 135) return QStringLiteral("F%1").arg(vk - 111);
  return QString();
}

}  // namespace

QString PFShortCutToText(uint16_t shortcut) {
  // The modifier bits are tested only after a name is found, so an unnamed key returns empty with
  // no prefixes at all.
  QString name = KeyName(static_cast<uint8_t>(shortcut & 0xFF));
  if (name.isEmpty()) return QString();
  QString text;
  // The prefixes always come in the order Ctrl, Shift, Alt, whatever the bit order, each as its
  // translated text.
  if (shortcut & PF_CTRL) text += LoadText(IDS_KEY_CTRL);
  if (shortcut & PF_SHIFT) text += LoadText(IDS_KEY_SHIFT);
  if (shortcut & PF_ALT) text += LoadText(IDS_KEY_ALT);
  return text + name;
}

QKeySequence PFShortCutToKeySequence(uint16_t shortcut) {
  const uint8_t vk = static_cast<uint8_t>(shortcut & 0xFF);
  Qt::KeyboardModifiers mods;
  Qt::Key key;
  if (const NamedKey* k = FindNamedKey(vk)) {
    key = k->key;
  } else if (vk == 107 || vk == 109) {
    key = vk == 107 ? Qt::Key_Plus : Qt::Key_Minus;
    // The keypad modifier keeps the keypad plus and minus apart from the main-row keys of the same
    // symbol.
    mods |= Qt::KeypadModifier;
  } else if (vk >= '0' && vk <= '9') {
    key = static_cast<Qt::Key>(Qt::Key_0 + (vk - '0'));
  } else if (vk >= 'A' && vk <= 'Z') {
    key = static_cast<Qt::Key>(Qt::Key_A + (vk - 'A'));
  } else if (vk >= 96 && vk <= 105) {
    key = static_cast<Qt::Key>(Qt::Key_0 + (vk - 96));
    // Keypad digits bind with the keypad modifier: 99 becomes Key_3 on the keypad, while the
    // display text is only "3".
    mods |= Qt::KeypadModifier;
  } else if (vk >= 112 && vk <= 135) {
    key = static_cast<Qt::Key>(Qt::Key_F1 + (vk - 112));
  } else {
    return QKeySequence();
  }
  if (shortcut & PF_CTRL) mods |= Qt::ControlModifier;
  if (shortcut & PF_SHIFT) mods |= Qt::ShiftModifier;
  if (shortcut & PF_ALT) mods |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(mods, key));
}

void PFSetActionText(QAction* action, const QString& caption, uint16_t shortcut) {
  const QString keys = PFShortCutToText(shortcut);
  action->setShortcut(PFShortCutToKeySequence(shortcut));
  // A menu shows the part after the tab as the shortcut and then leaves out Qt's own text.
  action->setText(keys.isEmpty() ? caption : caption + QLatin1Char('\t') + keys);
  // Tool buttons show the caption alone.
  QString plain = caption;
  // Mnemonic ampersands and a trailing "..." are dropped, so "&Open..." becomes the icon text
  // "Open".
  plain.remove(QLatin1Char('&'));
  if (plain.endsWith(QLatin1String("..."))) plain.chop(3);
  action->setIconText(plain.trimmed());
}

}  // namespace kv
