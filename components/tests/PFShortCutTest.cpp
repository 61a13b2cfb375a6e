/*
 * Checks how a packed shortcut word becomes menu text, a Qt key sequence, and an action's caption
 * and key binding. A shortcut ORs the PF_CTRL, PF_SHIFT and PF_ALT flags with a key code in the
 * low bits. Each test first creates the Qt application, then compares PFShortCutToText,
 * PFShortCutToKeySequence and PFSetActionText against a table of expected results.
 */
#include <gtest/gtest.h>

#include <QAction>

#include "TestApp.h"
#include "components/PFShortCut.h"

using namespace kv;

TEST(PFShortCut, TextOfShortcuts) {
  // Calling TestApp() first makes sure an application object exists before any QKeySequence or
  // QAction work.
  TestApp();
  struct Case {
    uint16_t shortcut;
    const char* text;
  } cases[] = {
      {PF_CTRL | PF_ALT | 'S', "Ctrl+Alt+S"},
      {PF_CTRL | PF_SHIFT | 116, "Ctrl+Shift+F5"},
      {PF_ALT | 'X', "Alt+X"},
      {PF_SHIFT | PF_ALT | PF_CTRL | 46, "Ctrl+Shift+Alt+Del"},
      {8, "BkSp"}, {9, "Tab"}, {13, "Enter"}, {27, "Esc"}, {32, "Space"}, {33, "PgUp"}, {34, "PgDn"},
      {35, "End"}, {36, "Home"}, {37, "Left"}, {38, "Up"}, {39, "Right"}, {40, "Down"}, {45, "Ins"},
      {46, "Del"}, {107, "+"}, {109, "-"}, {'0', "0"}, {'9', "9"}, {'A', "A"}, {'Z', "Z"},
      {96, "0"}, {PF_CTRL | 105, "Ctrl+9"}, {112, "F1"}, {135, "F24"},
      // Keys outside the named ranges give nothing, prefixes included.
      {PF_CTRL | PF_SHIFT | 0, ""}, {PF_CTRL | 47, ""}, {PF_ALT | 64, ""}, {91, ""}, {106, ""},
      {108, ""}, {110, ""}, {111, ""}, {136, ""}, {PF_CTRL | 0xFF, ""}, {PF_CTRL | 186, ""},
  };
  // On failure the shortcut is printed in hex, so the flag bits and the key code can be told
  // apart.
  for (const Case& c : cases)
    EXPECT_EQ(PFShortCutToText(c.shortcut).toStdString(), c.text) << "shortcut 0x" << std::hex << c.shortcut;
}

TEST(PFShortCut, KeySequenceMatchesTheKey) {
  TestApp();
  struct Case {
    uint16_t shortcut;
    QKeySequence keys;
  } cases[] = {
      {PF_CTRL | PF_ALT | 'S', QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S)},
      {PF_CTRL | PF_SHIFT | 116, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5)},
      {PF_ALT | 'X', QKeySequence(Qt::ALT | Qt::Key_X)},
      {13, QKeySequence(Qt::Key_Return)},
      {98, QKeySequence(Qt::KeypadModifier | Qt::Key_2)},
      {107, QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
      {PF_CTRL | 136, QKeySequence()},
  };
  // A key code outside the known ranges, even with Ctrl, gives an empty QKeySequence rather than a
  // partial one.
  for (const Case& c : cases) EXPECT_EQ(PFShortCutToKeySequence(c.shortcut), c.keys) << std::hex << c.shortcut;
}

TEST(PFShortCut, ActionShowsOurTextAndBindsTheKey) {
  TestApp();
  QAction action;
  PFSetActionText(&action, "Settings ...", PF_CTRL | PF_ALT | 'S');
  EXPECT_EQ(action.text(), "Settings ...\tCtrl+Alt+S");
  // The expected icon text is the caption without the trailing " ..." and without the shortcut
  // suffix.
  EXPECT_EQ(action.iconText(), "Settings");
  EXPECT_EQ(action.shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));

  // A zero shortcut adds no tab suffix, and it clears the binding left by the first call on the
  // same action.
  PFSetActionText(&action, "&About ...", 0);
  EXPECT_EQ(action.text(), "&About ...");
  EXPECT_TRUE(action.shortcut().isEmpty());
}
