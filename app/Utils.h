#pragma once
// Shell helpers every window of the program uses: message boxes with texts
// from the string table, folder choice, one-line input, names, S7 time stamps.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

#include "components/PFText.h"
#include "platform/ByteOrder.h"  // SwapWord, SwapDWord
#include "resources/StringTable.h"

class QDialog;
class QPainter;
class QRect;
class QWidget;

namespace kv {

// Message box flags (button set in the low four bits, kind in bits 4..7) and
// results, with the values the rest of the program passes around.
enum MessageBoxFlags : int {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_ABORTRETRYIGNORE = 0x02,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_RETRYCANCEL = 0x05,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// "Kestralview v1.2.3.4": the caption of the main window and of message boxes.
QString ApplicationTitle();
// "v%d.%d.%d.%d" of the program's version.
QString GetVersionText();

// The window dialogs are owned by and centred on (the main window once it exists).
void SetDialogOwner(QWidget* owner);
QWidget* DialogOwner();

// Modal message box; returns the pressed button as IDOK..IDNO.
int ShowMessageBox(const QString& text, int flags);
int ShowMessageId(int id, int flags);
int ShowMessageIdFmt(int id, int flags, const QString& arg);
// LoadTextFmt and LoadTextFmtInt come with components/PFText.h.

// Folder choice titled with the text of `captionId`, starting at `folder`;
// true and `folder` replaced when the user chose one. The plain style does not
// offer to create folders. Every other window is disabled meanwhile.
bool BrowseForFolder(int captionId, QString& folder, bool newStyle = true, QWidget* owner = nullptr);
// The global input dialog with the caption and prompt texts; true and `text`
// replaced when the user pressed OK with a non-empty text.
bool InputQueryDialog(int captionId, int promptId, QString& text);

bool IsValidFileName(const QString& name);
// Reads hexadecimal digits from the start; true when there were none (value 0).
bool HexTextToInt(const QString& text, int& value);

// Local time; invalid when the bytes hold no valid date. (The plain form that
// returns kv::DateTime is in platform/S7DateTime.h.)
void S7DateTimeToDateTime(const uint8_t bytes[8], QDateTime& out);
// Without a date-time: the current local time.
void DateTimeToS7DateTime(const QDateTime& dateTime, uint8_t out[8]);
void DateTimeToS7DateTime(uint8_t out[8]);

// Moves a window so that it lies on its screen's work area (its left and top
// edges win when it is larger).
void MoveWindowOntoScreen(QWidget* window);

// A check box centred in `rect`, as the style draws one (lists with check marks).
enum DrawCheckBoxState : int { CHECKBOX_NORMAL = 0, CHECKBOX_HOT = 1, CHECKBOX_DISABLED = 2 };
void DrawCheckBox(QPainter* painter, const QRect& rect, bool checked, int state = CHECKBOX_NORMAL);

// Tests answer modal dialogs through this: it is called with each dialog these
// helpers open, once its event loop runs, and may click its buttons.
using ModalDialogHook = std::function<void(QDialog* dialog)>;
void SetModalDialogHook(ModalDialogHook hook);
// Runs dialog->exec(), calling the hook first when one is set.
int ExecModal(QDialog* dialog);

}  // namespace kv
