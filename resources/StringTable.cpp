#include "resources/StringTable.h"

#include <algorithm>
#include <array>

namespace kv {
namespace {

// Kept in ascending id order: DefaultText searches it by bisection.
constexpr StringEntry kStrings[] = {
    {IDS_SELECT_FOLDER, "Please select the folder"},
    {IDS_LANGUAGE_ABBREV, "ENU"},

    {IDS_KEY_CTRL, "Ctrl+"},
    {IDS_KEY_SHIFT, "Shift+"},
    {IDS_KEY_ALT, "Alt+"},
    {IDS_KEY_BKSP, "BkSp"},
    {IDS_KEY_TAB, "Tab"},
    {IDS_KEY_ENTER, "Enter"},
    {IDS_KEY_ESC, "Esc"},
    {IDS_KEY_SPACE, "Space"},
    {IDS_KEY_PGUP, "PgUp"},
    {IDS_KEY_PGDN, "PgDn"},
    {IDS_KEY_END, "End"},
    {IDS_KEY_HOME, "Home"},
    {IDS_KEY_LEFT, "Left"},
    {IDS_KEY_UP, "Up"},
    {IDS_KEY_RIGHT, "Right"},
    {IDS_KEY_DOWN, "Down"},
    {IDS_KEY_INS, "Ins"},
    {IDS_KEY_DEL, "Del"},

    {IDS_MENU_FILE, "&File"},
    {IDS_MENU_FILE_EXIT, "E&xit"},
    {IDS_HINT_FILE_EXIT, "Exit|Quits the application"},
    {IDS_MENU_EXTRA, "Ex&tra"},
    {IDS_MENU_EXTRA_SETTINGS, "Settings ..."},
    {IDS_MENU_EXTRA_LANGUAGES, "Languages"},
    {IDS_MENU_HELP, "&Help"},
    {IDS_MENU_HELP_ABOUT, "&About ..."},

    {IDS_WELCOME_VISU, "Remote visualize"},
    {IDS_WELCOME_ARCHIVE, "Convert archives"},

    {IDS_ABOUT_CAPTION, "About"},
    {IDS_ABOUT_VERSION, "Version:"},
    {IDS_BUTTON_OK, "OK"},
    {IDS_BUTTON_CANCEL, "Cancel"},
    {IDS_BUTTON_YES, "&Yes"},
    {IDS_BUTTON_NO, "&No"},
    {IDS_BUTTON_ABORT, "&Abort"},
    {IDS_BUTTON_RETRY, "&Retry"},
    {IDS_BUTTON_IGNORE, "&Ignore"},

    {IDS_SETTINGS_CAPTION, "Settings"},
    {IDS_SETTINGS_PAGE_GENERAL, "General"},
    {IDS_SETTINGS_PAGE_PROJECT, "Project"},
    {IDS_SETTINGS_SPLASH, "Show splash screen on startup"},
    {IDS_SETTINGS_STATUSBAR, "Show status bar"},
    {IDS_SETTINGS_MENU, "Show menu"},
    {IDS_SETTINGS_TOOLBAR, "Show toolbar"},
    {IDS_SETTINGS_STOREWIN, "Restore window position and size on startup"},
    {IDS_SETTINGS_GLOBAL, "Settings are stored application level"},
    {IDS_SETTINGS_ARCHIVE_GROUP, " Archiving folder"},
    {IDS_SETTINGS_ARCHIVE_PROJECT, "Archive in project data folder"},
    {IDS_SETTINGS_ARCHIVE_FOLDER, "Archive in this folder:"},
    {IDS_SETTINGS_BROWSE_HINT, "Choose the archiving folder"},

    {IDS_INPUT_CAPTION, "Input"},

    {IDS_ERROR_SETTINGS_READ, "The settings could not be read, the defaults are used.\n\n%s"},
    {IDS_ERROR_SETTINGS_WRITE, "The settings could not be saved.\n\n%s"},
    {IDS_ERROR_BATCH_UNAVAILABLE, "The batch operation \"%s\" is not available in this version."},
    {IDS_ERROR_STARTUP, "Kestralview could not start.\n\n%s"},
};

}  // namespace

const char* DefaultText(int id) {
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringEntry& e, int v) { return e.id < v; });
  if (it == std::end(kStrings) || it->id != id) return nullptr;
  return it->text;
}

std::span<const StringEntry> AllStrings() { return kStrings; }

}  // namespace kv
