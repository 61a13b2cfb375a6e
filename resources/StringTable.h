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
  IDS_SAVE_VISU_FILTER = 6019,
  IDS_ALL_FILES_FILTER = 6023,     // save dialog filter of a data archive
  IDS_SELECT_FOLDER_SHORT = 6025,  // caption of the folder browser of the archive mode
  IDS_ARCH_INVALID_FILE = 7000,     // %s = more about the damage (may be empty)
  IDS_DCP_SETIP_FAILED = 7014,
  IDS_DCP_LED_FAILED = 7015,
  IDS_ERROR_NO_RESPONSE = 7023,
  IDS_DCP_LED_INVALID_IP = 7024,
  IDS_DCP_LED_NO_RESPONSE = 7025,   // %s = the device's address
  IDS_ARCH_INVALID_NAME = 7084,     // %s = the refused archive file name
  IDS_DCP_SETIP_CONFIRM = 8005,
  IDS_ARCH_DELETE_CONFIRM = 8012,
  IDS_ARCH_MSG_DELETE_CONFIRM = 8014,
  IDS_ARCH_COL_DATETIME = 9007,     // columns of the message archive list
  IDS_ARCH_COL_ID = 9008,
  IDS_ARCH_COL_STATUS = 9009,
  IDS_ARCH_COL_TEXT = 9010,
  IDS_ARCH_COL_CREATED = 9012,      // columns of the recipe record and data archive lists
  IDS_ARCH_COL_MODIFIED = 9013,
  IDS_ARCH_COL_SIZE = 9022,
  IDS_ARCH_DATA_LIST = 9023,        // node texts of the archive tree
  IDS_ARCH_COL_DATA_NAME = 9026,
  IDS_ARCH_ALARMS = 9027,
  IDS_ARCH_EVENTS = 9028,
  IDS_ARCH_TRENDS = 9029,
  IDS_ARCH_RECIPES = 9030,
  IDS_ARCH_ARCHIVES = 9032,
  IDS_ARCH_LOCATION = 9033,         // %s = folder, file or device address
  IDS_ARCH_RENAME_DATA = 9042,      // captions and prompts of the name input of a data archive
  IDS_ARCH_COPY_DATA = 9043,
  IDS_DCP_SETIP_DONE = 9516,
  IDS_DCP_LED_DONE = 9517,
  IDS_ARCH_RENAME_DATA_PROMPT = 9536,
  IDS_ARCH_COPY_DATA_PROMPT = 9537,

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
  IDS_SETTINGS_PAGE_CONNECTION,
  IDS_SETTINGS_RECONNECT,
  IDS_SETTINGS_RESPONSE_TIMEOUT,
  IDS_SETTINGS_RESPONSE_TIMEOUT_HINT,

  // Input dialog.
  IDS_INPUT_CAPTION = 12080,

  // Settings file errors and start-up.
  IDS_ERROR_SETTINGS_READ = 12090,
  IDS_ERROR_SETTINGS_WRITE,
  IDS_ERROR_BATCH_UNAVAILABLE,
  IDS_ERROR_STARTUP,

  // Visualization frame and its upload.
  IDS_VISU_MENU_VIEW = 12100,
  IDS_VISU_MENU_ZOOM,
  IDS_VISU_MENU_TOOLBARS,
  IDS_VISU_MENU_TB_STANDARD,
  IDS_VISU_MENU_TB_CONNECT,
  IDS_VISU_MENU_TB_ZOOM,
  IDS_VISU_MENU_TB_EXTRA,
  IDS_VISU_MENU_PLC,
  IDS_VISU_BAND_STANDARD,
  IDS_VISU_BAND_CONNECT,
  IDS_VISU_BAND_ZOOM,
  IDS_VISU_BAND_EXTRA,
  IDS_VISU_ADDRESS_HINT,
  IDS_VISU_FILE_OPEN,
  IDS_VISU_FILE_CLOSE,
  IDS_VISU_FILE_UPLOAD,
  IDS_VISU_FILE_SAVE,
  IDS_VISU_ZOOM_INC,
  IDS_VISU_ZOOM_DEC,
  IDS_VISU_FULL_SCREEN,
  IDS_VISU_PLC_CONNECT,
  IDS_VISU_PLC_DISCONNECT,
  IDS_VISU_ARCHIVE_MODE,
  IDS_VISU_OPEN_FILTER,
  IDS_VISU_SAVE_TITLE,
  IDS_VISU_UPLOAD_CAPTION,
  IDS_VISU_UPLOAD_CONNECTING,
  IDS_VISU_UPLOAD_PROGRESS,
  IDS_VISU_UPLOAD_INVALID_ADDRESS,
  IDS_VISU_UPLOAD_NO_CONNECT,
  IDS_VISU_UPLOAD_DISCONNECTED,
  IDS_VISU_UPLOAD_NOT_AVAILABLE,
  IDS_VISU_UPLOAD_FAILED,
  IDS_VISU_UPLOAD_NOT_ENABLED,
  IDS_VISU_UPLOAD_PIN_INVALID,
  IDS_VISU_UPLOAD_NOT_SUPPORTED,
  IDS_VISU_UPLOAD_NO_RESOURCE,
  IDS_VISU_UPLOAD_NO_CARD,
  IDS_VISU_UPLOAD_CREATE_FILE,

  // Address, connection parameter and PIN dialogs.
  IDS_DLG_ADDRESS_CAPTION = 12140,
  IDS_DLG_ADDRESS_PROMPT,
  IDS_DLG_PORT_GROUP,
  IDS_DLG_PORT_DIFFERENT,
  IDS_DLG_PORT_NUMBER,
  IDS_DLG_PORT_NOTE,
  IDS_DLG_CONNPRM_CAPTION,
  IDS_DLG_LOCAL_GROUP,
  IDS_DLG_RACK_SLOT,
  IDS_DLG_RACK_HINT,
  IDS_DLG_SLOT_HINT,
  IDS_DLG_RESOURCE,
  IDS_DLG_RESOURCE_HINT,
  IDS_DLG_TSAP,
  IDS_DLG_TSAP_HINT,
  IDS_DLG_PARTNER_GROUP,
  IDS_DLG_IP_ADDRESS,
  IDS_DLG_CPU_RACK_HINT,
  IDS_DLG_CPU_SLOT_HINT,
  IDS_DLG_PARTNER_PORT_NOTE,
  IDS_DLG_READ_TIME,
  IDS_DLG_READ_TIME_HINT,
  IDS_DLG_SEARCH_HINT,
  IDS_DLG_PASS_CAPTION,
  IDS_DLG_PASS_TITLE,
  IDS_DLG_PASS_TEXT,
  IDS_DLG_PASS_PIN,
  IDS_DLG_PASS_SHOW,

  // More answers of a device to the upload of the visualization binary.
  IDS_VISU_UPLOAD_INVALID_REQUEST = 12180,
  IDS_VISU_UPLOAD_INVALID_PARAMETER,
  IDS_VISU_UPLOAD_FILE_NOT_FOUND,
  IDS_VISU_UPLOAD_READING_INFO,
  IDS_VISU_UPLOAD_CLOSE,
  IDS_VISU_UPLOAD_INVALID_STATE,
  IDS_VISU_UPLOAD_CANCEL,

  // Automatic reconnection of the visualization frame; the two parts of the
  // status text are joined, each with its one number.
  IDS_VISU_RECONNECT_COUNTDOWN = 12190,
  IDS_VISU_RECONNECT_ATTEMPT,

  // Raw Ethernet device discovery: the step that failed and what to do when
  // the right to open raw sockets is missing (%s = the program's path).
  IDS_DCP_ERROR_FUNCTION = 12200,
  IDS_DCP_ERROR_NO_RAW_RIGHT,

  // Accessible devices and device IP configuration dialogs.
  IDS_NODES_CAPTION = 12300,
  IDS_NODES_TITLE,
  IDS_NODES_TEXT,
  IDS_NODES_INTERFACE,
  IDS_NODES_INTERFACE_HINT,
  IDS_NODES_COL_NAME,
  IDS_NODES_COL_MAC,
  IDS_NODES_COL_IP,
  IDS_NODES_COL_NETMASK,
  IDS_NODES_COL_ROUTER,
  IDS_NODES_REFRESH,
  IDS_NODES_REFRESH_HINT,
  IDS_NODES_LED,
  IDS_NODES_LED_HINT,
  IDS_NODES_IPCONFIG,
  IDS_NODES_IPCONFIG_HINT,
  IDS_ADDRCHANGE_CAPTION,
  IDS_ADDRCHANGE_IP,
  IDS_ADDRCHANGE_NETMASK,
  IDS_ADDRCHANGE_ROUTER,
  IDS_ADDRCHANGE_ASSIGN,

  // Archive files that cannot be read (%s = the file's path).
  IDS_ARCH_OPEN_FAILED = 12400,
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
