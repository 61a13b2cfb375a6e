/*
 * Implements the shell helpers: version and title texts, a dialog owner, and an optional test hook
 * that every dialog run through ExecModal passes through. Message boxes turn the flag bits into Qt
 * buttons and an icon, relabel the buttons with string-table texts and map the click back to
 * IDOK..IDNO through one shared table. The remaining helpers wrap the global input form, the
 * folder dialog, the platform's S7 time-stamp and name functions, placement of a window on its
 * screen, and check boxes drawn by the current style.
 */
#include "app/Utils.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTimer>

#include "app/dialogs/FormInputQuery.h"
#include "app/Singletons.h"
#include "kv_version.h"
#include "platform/Names.h"
#include "platform/S7DateTime.h"

namespace kv {
namespace {

// A QPointer turns null when the owner widget is destroyed, so DialogOwner then returns null
// instead of a dangling pointer.
QPointer<QWidget> g_dialogOwner;
ModalDialogHook g_modalHook;

// Links a Qt button to the result value returned for it and the string-table id of its caption;
// ShowMessageBox walks the table once to relabel the buttons and once to translate the click.
struct ButtonResult {
  QMessageBox::StandardButton button;
  int result;
  int textId;
};
constexpr ButtonResult kButtonResults[] = {
    {QMessageBox::Ok, IDOK, IDS_BUTTON_OK},           {QMessageBox::Cancel, IDCANCEL, IDS_BUTTON_CANCEL},
    {QMessageBox::Abort, IDABORT, IDS_BUTTON_ABORT},  {QMessageBox::Retry, IDRETRY, IDS_BUTTON_RETRY},
    {QMessageBox::Ignore, IDIGNORE, IDS_BUTTON_IGNORE}, {QMessageBox::Yes, IDYES, IDS_BUTTON_YES},
    {QMessageBox::No, IDNO, IDS_BUTTON_NO},
};

}  // namespace

QString GetVersionText() {
  return QStringLiteral("v%1.%2.%3.%4")
      .arg(KV_VERSION_MAJOR + 0)
      .arg(KV_VERSION_MINOR + 0)
      .arg(KV_VERSION_PATCH + 0)
      .arg(KV_VERSION_TWEAK + 0);
}

QString ApplicationTitle() { return QStringLiteral("Kestralview ") + GetVersionText(); }

void SetDialogOwner(QWidget* owner) { g_dialogOwner = owner; }
QWidget* DialogOwner() { return g_dialogOwner.data(); }

void SetModalDialogHook(ModalDialogHook hook) { g_modalHook = std::move(hook); }

// The hook is copied, so a later SetModalDialogHook does not change the hook this dialog receives.
// A zero-delay single-shot timer only fires once exec() runs the dialog's event loop, and the
// QPointer skips the call if the dialog is already gone.
int ExecModal(QDialog* dialog) {
  if (g_modalHook) {
    QPointer<QDialog> guard(dialog);
    ModalDialogHook hook = g_modalHook;
    QTimer::singleShot(0, dialog, [guard, hook] {
      if (guard) hook(guard.data());
    });
  }
  return dialog->exec();
}

// Bits 0..3 choose the buttons and bits 4..7 the icon. For example, MB_YESNO | MB_ICONQUESTION =
// 0x24 gives Yes/No and the question icon. An unknown button value falls back to a single OK that
// Escape also triggers.
int ShowMessageBox(const QString& text, int flags) {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton escape = QMessageBox::NoButton;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      buttons = QMessageBox::Ok | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
      break;
    case MB_YESNOCANCEL:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    case MB_YESNO:
      buttons = QMessageBox::Yes | QMessageBox::No;
      break;
    case MB_RETRYCANCEL:
      buttons = QMessageBox::Retry | QMessageBox::Cancel;
      escape = QMessageBox::Cancel;
      break;
    default:
      buttons = QMessageBox::Ok;
      escape = QMessageBox::Ok;
      break;
  }
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0) {
    case MB_ICONERROR: icon = QMessageBox::Critical; break;
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    default: break;
  }
  QMessageBox box(icon, ApplicationTitle(), text, buttons, DialogOwner());
  if (escape != QMessageBox::NoButton) box.setEscapeButton(escape);
  // box.button returns null for buttons not in this set, so only the buttons present are
  // relabelled.
  for (const ButtonResult& r : kButtonResults)
    if (QAbstractButton* b = box.button(r.button)) b->setText(LoadText(r.textId));
  ExecModal(&box);
  const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
  for (const ButtonResult& r : kButtonResults)
    if (r.button == pressed) return r.result;
  // This is reached when no listed button was clicked, for example when the box was closed without
  // a click: a plain OK box reports IDOK, every other set IDCANCEL.
  return escape == QMessageBox::Ok ? IDOK : IDCANCEL;
}

int ShowMessageId(int id, int flags) { return ShowMessageBox(LoadText(id), flags); }

int ShowMessageIdFmt(int id, int flags, const QString& arg) { return ShowMessageBox(LoadTextFmt(id, arg), flags); }

// Without an explicit owner the current dialog owner is used; `folder` is both the start folder
// and, on success, the result.
bool BrowseForFolder(int captionId, QString& folder, bool newStyle, QWidget* owner) {
  if (owner == nullptr) owner = DialogOwner();
  QFileDialog dialog(owner, LoadText(captionId), folder);
  dialog.setFileMode(QFileDialog::Directory);
  // Qt's own dialog: the same on every desktop, and it can run modal in tests.
  QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
  if (!newStyle) options |= QFileDialog::ReadOnly;
  dialog.setOptions(options);
  dialog.setWindowModality(Qt::ApplicationModal);
  // Preselects the start folder so that OK without a further click returns it.
  if (!folder.isEmpty()) dialog.selectFile(folder);
  if (ExecModal(&dialog) != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  // An empty selection counts as cancelled and leaves `folder` unchanged.
  if (chosen.isEmpty() || chosen.first().isEmpty()) return false;
  folder = chosen.first();
  return true;
}

// Before CreateSingletons there is no form and the result is false. The form edits a copy, so
// Cancel or an empty entry leaves the caller's text as it was.
bool InputQueryDialog(int captionId, int promptId, QString& text) {
  TFormInputQuery* form = FormInputQuery();
  if (form == nullptr) return false;
  QString edited = text;
  if (!form->Execute(LoadText(captionId), LoadText(promptId), edited) || edited.isEmpty()) return false;
  text = edited;
  return true;
}

bool IsValidFileName(const QString& name) { return kv::IsValidFileName(std::string_view(name.toStdString())); }

bool HexTextToInt(const QString& text, int& value) {
  const std::string bytes = text.toStdString();
  return kv::HexTextToInt(std::string_view(bytes), value);
}

// An invalid date gives a null QDateTime. Only whole seconds are carried over, because QTime is
// built without milliseconds.
void S7DateTimeToDateTime(const uint8_t bytes[8], QDateTime& out) {
  const DateTime dt = kv::S7DateTimeToDateTime(bytes);
  out = dt.IsValid() ? QDateTime(QDate(dt.year, dt.month, dt.day), QTime(dt.hour, dt.minute, dt.second)) : QDateTime();
}

// Unlike the reverse conversion, the milliseconds are passed on to the S7 form.
void DateTimeToS7DateTime(const QDateTime& dateTime, uint8_t out[8]) {
  const QDate d = dateTime.date();
  const QTime t = dateTime.time();
  DateTime dt;
  dt.year = d.year();
  dt.month = d.month();
  dt.day = d.day();
  dt.hour = t.hour();
  dt.minute = t.minute();
  dt.second = t.second();
  dt.msec = t.msec();
  kv::DateTimeToS7DateTime(dt, out);
}

void DateTimeToS7DateTime(uint8_t out[8]) { DateTimeToS7DateTime(QDateTime::currentDateTime(), out); }

// The size is clamped first so that the rectangle fits the work area. The right and bottom edges
// are moved in first and the left and top edges last, so the left and top win. Example: work area
// x 0..1919, frame left 1800 and width 400 (right 2199) moves to left 1520. The clamped size is
// never applied to the window; only its position changes.
void MoveWindowOntoScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) return;
  const QRect avail = screen->availableGeometry();
  QRect r = window->frameGeometry();
  if (r.width() > avail.width()) r.setWidth(avail.width());
  if (r.height() > avail.height()) r.setHeight(avail.height());
  if (r.right() > avail.right()) r.moveRight(avail.right());
  if (r.bottom() > avail.bottom()) r.moveBottom(avail.bottom());
  if (r.left() < avail.left()) r.moveLeft(avail.left());
  if (r.top() < avail.top()) r.moveTop(avail.top());
  if (r.topLeft() != window->frameGeometry().topLeft()) window->move(r.topLeft());
}

void DrawCheckBox(QPainter* painter, const QRect& rect, bool checked, int state) {
  // A painter on a pixmap or printer has no widget, so the application's style and palette are
  // used.
  QWidget* widget = painter->device() != nullptr ? dynamic_cast<QWidget*>(painter->device()) : nullptr;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  const int w = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget);
  const int h = style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, widget);
  QStyleOptionButton option;
  // The indicator is centred in `rect`. Example: rect left 10 and width 100, indicator width 13,
  // gives left 10 + 87/2 = 53.
  option.rect = QRect(rect.left() + (rect.width() - w) / 2, rect.top() + (rect.height() - h) / 2, w, h);
  option.state = checked ? QStyle::State_On : QStyle::State_Off;
  option.palette = widget != nullptr ? widget->palette() : QApplication::palette();
  // A disabled box takes the disabled colours and lacks State_Enabled; a hot one is drawn as if
  // under the mouse.
  option.palette.setCurrentColorGroup((state & CHECKBOX_DISABLED) ? QPalette::Disabled : QPalette::Active);
  if (!(state & CHECKBOX_DISABLED)) option.state |= QStyle::State_Enabled;
  if (state & CHECKBOX_HOT) option.state |= QStyle::State_MouseOver;
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, painter, widget);
}

}  // namespace kv
