/*
 * Keeps the built-in English text of each id in one constexpr array of id/text pairs and offers
 * two read-only views of it. DefaultText looks up one id by binary search, and AllStrings hands
 * out the whole array. Both read the same static array, so the returned pointers and span stay
 * valid for the whole run and need no freeing. A StringId with no entry in the array, such as
 * IDS_ALL_FILES_FILTER (6023), gets nullptr, so callers must handle a missing text. New entries
 * must be placed by id, because the lookup relies on that order.
 */
#include "resources/StringTable.h"

#include <algorithm>
#include <array>

namespace kv {
namespace {

// Kept in ascending id order: DefaultText searches it by bisection.
constexpr StringEntry kStrings[] = {
    {IDS_SELECT_FOLDER, "Please select the folder"},
    {IDS_LANGUAGE_ABBREV, "ENU"},
    {IDS_SAVE_VISU_FILTER, "Visualization binary file (*.pfbin)|*.pfbin|All files (*.*)|*.*"},
    {IDS_ERROR_NO_RESPONSE, "No response from the device.\r\nConnection is closed."},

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
    {IDS_SETTINGS_PAGE_CONNECTION, "Connection"},
    {IDS_SETTINGS_RECONNECT, "Reconnect automatically"},
    {IDS_SETTINGS_RESPONSE_TIMEOUT, "Response timeout (s):"},
    {IDS_SETTINGS_RESPONSE_TIMEOUT_HINT, "A request the PLC leaves unanswered this long closes the connection."},

    {IDS_INPUT_CAPTION, "Input"},

    {IDS_ERROR_SETTINGS_READ, "The settings could not be read, the defaults are used.\n\n%s"},
    {IDS_ERROR_SETTINGS_WRITE, "The settings could not be saved.\n\n%s"},
    {IDS_ERROR_BATCH_UNAVAILABLE, "The batch operation \"%s\" is not available in this version."},
    {IDS_ERROR_STARTUP, "Kestralview could not start.\n\n%s"},

    {IDS_VISU_MENU_VIEW, "&View"},
    {IDS_VISU_MENU_ZOOM, "&Zoom"},
    {IDS_VISU_MENU_TOOLBARS, "&Toolbars"},
    {IDS_VISU_MENU_TB_STANDARD, "&Standard"},
    {IDS_VISU_MENU_TB_CONNECT, "&Connect"},
    {IDS_VISU_MENU_TB_ZOOM, "&Zoom"},
    {IDS_VISU_MENU_TB_EXTRA, "&Extra"},
    {IDS_VISU_MENU_PLC, "&PLC"},
    {IDS_VISU_BAND_STANDARD, "Standard"},
    {IDS_VISU_BAND_CONNECT, "Connect"},
    {IDS_VISU_BAND_ZOOM, "Zoom"},
    {IDS_VISU_BAND_EXTRA, "Extra"},
    {IDS_VISU_ADDRESS_HINT, "IP address of remote PLC"},
    {IDS_VISU_FILE_OPEN, "&Open..."},
    {IDS_VISU_FILE_CLOSE, "C&lose"},
    {IDS_VISU_FILE_UPLOAD, "Upload Visualization binary"},
    {IDS_VISU_FILE_SAVE, "Save &As..."},
    {IDS_VISU_ZOOM_INC, "Increase"},
    {IDS_VISU_ZOOM_DEC, "Decrease"},
    {IDS_VISU_FULL_SCREEN, "Full screen"},
    {IDS_VISU_PLC_CONNECT, "&Connect"},
    {IDS_VISU_PLC_DISCONNECT, "&Disconnect"},
    {IDS_VISU_ARCHIVE_MODE, "Archive mode"},
    {IDS_VISU_OPEN_FILTER, "Visualization binary (*.pfbin)|*.pfbin|All files (*.*)|*.*"},
    {IDS_VISU_SAVE_TITLE, "Save Visualization binary"},
    {IDS_VISU_UPLOAD_CAPTION, "Upload visualization binary"},
    {IDS_VISU_UPLOAD_CONNECTING, "Connecting to '%s' ..."},
    {IDS_VISU_UPLOAD_PROGRESS, "Uploading visualization binary (received %d Bytes) ..."},
    {IDS_VISU_UPLOAD_INVALID_ADDRESS, "Invalid address.\r\n'%s'"},
    {IDS_VISU_UPLOAD_NO_CONNECT, "Could not connect to '%s.'"},
    {IDS_VISU_UPLOAD_DISCONNECTED, "Connection is disconnected."},
    {IDS_VISU_UPLOAD_NOT_AVAILABLE, "Visualization binary is not available in the device."},
    {IDS_VISU_UPLOAD_FAILED, "Could not upload visualization binary."},
    {IDS_VISU_UPLOAD_NOT_ENABLED, "Visualization binary upload is not enabled."},
    {IDS_VISU_UPLOAD_PIN_INVALID, "PIN code is invalid."},
    {IDS_VISU_UPLOAD_NOT_SUPPORTED, "Remote device does not support read in service."},
    {IDS_VISU_UPLOAD_NO_RESOURCE, "Not enough resource in remote device."},
    {IDS_VISU_UPLOAD_NO_CARD, "SD card not inserted in remote device."},
    {IDS_VISU_UPLOAD_CREATE_FILE, "Could not create the temporary file.\r\n%s"},
    {IDS_DLG_ADDRESS_CAPTION, "Remote address"},
    {IDS_DLG_ADDRESS_PROMPT, "Please enter the remote PLC address"},
    {IDS_DLG_PORT_GROUP, "Remote TCP port"},
    {IDS_DLG_PORT_DIFFERENT, "Use different TCP port number as default"},
    {IDS_DLG_PORT_NUMBER, "TCP port number:"},
    {IDS_DLG_PORT_NOTE, "Note: Default TCP port number is 102."},
    {IDS_DLG_CONNPRM_CAPTION, "Connection parameter"},
    {IDS_DLG_LOCAL_GROUP, " Local (PC) "},
    {IDS_DLG_RACK_SLOT, "Rack / Slot:"},
    {IDS_DLG_RACK_HINT, "Rack number"},
    {IDS_DLG_SLOT_HINT, "Slot number"},
    {IDS_DLG_RESOURCE, "Connection resource (hex):"},
    {IDS_DLG_RESOURCE_HINT, "Connection resource ID in hexadecimal format (e.g 01 (PG), 02 (OP) ...)"},
    {IDS_DLG_TSAP, "TSAP:"},
    {IDS_DLG_TSAP_HINT, "Connection TSAP ID"},
    {IDS_DLG_PARTNER_GROUP, " Partner (PLC device) "},
    {IDS_DLG_IP_ADDRESS, "IP address:"},
    {IDS_DLG_CPU_RACK_HINT, "Rack number of CPU"},
    {IDS_DLG_CPU_SLOT_HINT, "Slot number of CPU"},
    {IDS_DLG_PARTNER_PORT_NOTE, "Note: Default TCP port is 102. If you are not sure then use default TCP port number."},
    {IDS_DLG_READ_TIME, "Read partner (PLC) time"},
    {IDS_DLG_READ_TIME_HINT, "Check it to synchronize the time with partner PLC."},
    {IDS_DLG_SEARCH_HINT, "Search accessible devices"},
    {IDS_DLG_PASS_CAPTION, "Kestralview"},
    {IDS_DLG_PASS_TITLE, "Target device is protected."},
    {IDS_DLG_PASS_TEXT, "Enter the PIN code."},
    {IDS_DLG_PASS_PIN, "PIN code:"},
    {IDS_DLG_PASS_SHOW, "Show characters"},

    {IDS_VISU_UPLOAD_INVALID_REQUEST, "Invalid request"},
    {IDS_VISU_UPLOAD_INVALID_PARAMETER, "Invalid parameter in request"},
    {IDS_VISU_UPLOAD_FILE_NOT_FOUND, "Archive file not found"},
    {IDS_VISU_UPLOAD_READING_INFO, "Reading visualization binary info ..."},
    {IDS_VISU_UPLOAD_CLOSE, "&Close"},
    {IDS_VISU_UPLOAD_INVALID_STATE, "Invalid state"},
    {IDS_VISU_UPLOAD_CANCEL, "&Cancel"},

<<<<<<< HEAD
    {IDS_VISU_RECONNECT_COUNTDOWN, "Connection lost - reconnecting in %d s"},
    {IDS_VISU_RECONNECT_ATTEMPT, " (attempt %d)"},
=======
    {IDS_DCP_ERROR_FUNCTION, "Function: %s"},
    {IDS_DCP_ERROR_NO_RAW_RIGHT,
     "The program may not send and receive raw Ethernet frames. Run it as root or give it the "
     "capability CAP_NET_RAW, for example: setcap cap_net_raw+ep %s"},
>>>>>>> wip/dcp
};

}  // namespace

// lower_bound returns the first entry whose id is not less than id, in about log2(n) comparisons.
// For 6005 it lands on {6005, "ENU"} and returns "ENU". For 6001 it also lands on the 6005 entry,
// whose id differs, so the result is nullptr. For -1 it lands on the 6000 entry and also gives
// nullptr. For an id above the last entry it returns the end. The text returned is a string
// literal with static storage.
const char* DefaultText(int id) {
  // The comparator takes the entry first and the searched id second, the argument order
  // lower_bound uses; with equal ids it stops at the first, so a second entry with the same id
  // could never be returned.
  auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                             [](const StringEntry& e, int v) { return e.id < v; });
  // The end check must come first, because dereferencing end is undefined; the id check is needed
  // because lower_bound yields the insertion point, not a match, for an unknown id.
  if (it == std::end(kStrings) || it->id != id) return nullptr;
  return it->text;
}

// The array converts to a span covering every entry in stored, ascending order; it points into the
// static table, so it can be kept and iterated at any time, but never written through.
std::span<const StringEntry> AllStrings() { return kStrings; }

}  // namespace kv
