#pragma once
// The program's texts by numeric id. The English text here is the built-in
// language; language modules translate it (the Qt side looks texts up through
// its translator with the id as disambiguation). Texts with an argument are
// printf-style formats with exactly one %s or %d. A new text also needs its
// entry (source, id as comment, translation) in every resources/*.ts file;
// the tests of the app check that no text is left untranslated.
#include <span>

namespace kv {

enum StringId : int {
  IDS_SELECT_FOLDER = 6000,      // caption of the folder browser of the settings dialog
  IDS_LANGUAGE_ABBREV = 6005,    // three-letter abbreviation of the language of these texts

  // Shortcut texts of the menus.
  IDS_KEY_CTRL = 12000,
  IDS_KEY_SHIFT,
  IDS_KEY_ALT,
  IDS_KEY_BKSP,
  IDS_KEY_TAB,
  IDS_KEY_ENTER,
  IDS_KEY_ESC,
  IDS_KEY_SPACE,
  IDS_KEY_PGUP,
  IDS_KEY_PGDN,
  IDS_KEY_END,
  IDS_KEY_HOME,
  IDS_KEY_LEFT,
  IDS_KEY_UP,
  IDS_KEY_RIGHT,
  IDS_KEY_DOWN,
  IDS_KEY_INS,
  IDS_KEY_DEL,

  // Main window.
  IDS_MENU_FILE = 12020,
  IDS_MENU_FILE_EXIT,
  IDS_HINT_FILE_EXIT,            // "short|long": tool tip and status text
  IDS_MENU_EXTRA,
  IDS_MENU_EXTRA_SETTINGS,
  IDS_MENU_EXTRA_LANGUAGES,
  IDS_MENU_HELP,
  IDS_MENU_HELP_ABOUT,

  // Welcome page.
  IDS_WELCOME_VISU = 12040,
  IDS_WELCOME_ARCHIVE,

  // About dialog and common buttons.
  IDS_ABOUT_CAPTION = 12050,
  IDS_ABOUT_VERSION,
  IDS_BUTTON_OK,
  IDS_BUTTON_CANCEL,
  IDS_BUTTON_YES,
  IDS_BUTTON_NO,
  IDS_BUTTON_ABORT,
  IDS_BUTTON_RETRY,
  IDS_BUTTON_IGNORE,

  // Settings dialog.
  IDS_SETTINGS_CAPTION = 12060,
  IDS_SETTINGS_PAGE_GENERAL,
  IDS_SETTINGS_PAGE_PROJECT,
  IDS_SETTINGS_SPLASH,
  IDS_SETTINGS_STATUSBAR,
  IDS_SETTINGS_MENU,
  IDS_SETTINGS_TOOLBAR,
  IDS_SETTINGS_STOREWIN,
  IDS_SETTINGS_GLOBAL,
  IDS_SETTINGS_ARCHIVE_GROUP,
  IDS_SETTINGS_ARCHIVE_PROJECT,
  IDS_SETTINGS_ARCHIVE_FOLDER,
  IDS_SETTINGS_BROWSE_HINT,

  // Input dialog.
  IDS_INPUT_CAPTION = 12080,

  // Settings file errors and start-up.
  IDS_ERROR_SETTINGS_READ = 12090,
  IDS_ERROR_SETTINGS_WRITE,
  IDS_ERROR_BATCH_UNAVAILABLE,
  IDS_ERROR_STARTUP,
};

struct StringEntry {
  int id;
  const char* text;
};

// English text of an id; nullptr when the id is unknown.
const char* DefaultText(int id);
// Every entry, in ascending id order.
std::span<const StringEntry> AllStrings();

}  // namespace kv
