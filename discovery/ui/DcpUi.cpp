/*
 * Routes the dialogs' message boxes, modal runs and main-window lookups through one process-wide
 * DcpUiHost, falling back to plain Qt where a hook is unset, and wraps the discovery calls the
 * address boxes need: a quiet availability check, localized failure text and the device search
 * dialog.
 */
#include "discovery/ui/DcpUi.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRect>
#include <map>
#include <string>

#include "discovery/Dcp.h"
#include "discovery/ui/FormNodes.h"

namespace kv {

namespace {

DcpUiHost& Host() {
  static DcpUiHost host;
  return host;
}

// The library looks texts up by id and keeps the pointer for one message;
// the translations live here for the run (user-interface thread only).
const char* TranslatedText(int id) {
  // std::map nodes never move, so pointers for other ids stay valid; looking up the same id again
  // rewrites the text behind its earlier pointer.
  static std::map<int, std::string> texts;
  std::string& t = texts[id];
  t = LoadText(id).toStdString();
  return t.c_str();
}

}  // namespace

void SetDcpUiHost(DcpUiHost host) { Host() = std::move(host); }

int DcpMessageBox(const QString& text, int flags) {
  if (Host().messageBox) return Host().messageBox(text, flags);
  QMessageBox::Icon icon = QMessageBox::Information;
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // Flags are matched exactly; any other value shows an information box with OK.
  if (flags == kDcpMsgError) icon = QMessageBox::Critical;
  if (flags == kDcpMsgWarningYesNo) {
    icon = QMessageBox::Warning;
    buttons = QMessageBox::Yes | QMessageBox::No;
  }
  QMessageBox box(icon, QCoreApplication::applicationName(), text, buttons, DcpMainWindow());
  // Only the Yes button maps to kDcpMsgYes; every other close returns 1.
  return box.exec() == QMessageBox::Yes ? kDcpMsgYes : 1;
}

int DcpExecModal(QDialog* dialog) {
  if (Host().execModal) return Host().execModal(dialog);
  return dialog->exec();
}

QWidget* DcpMainWindow() { return Host().mainWindow ? Host().mainWindow() : nullptr; }

bool DcpDiscoveryAvailable() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Any driver state with a positive numeric value counts as available.
  const bool available = static_cast<int>(DCP_DriverState(false)) > 0;
  QApplication::restoreOverrideCursor();
  return available;
}

QString DcpFailureText(const SysError& error) {
  const std::string program = QCoreApplication::applicationFilePath().toStdString();
  return QString::fromStdString(DcpErrorMessage(error, program, &TranslatedText));
}

bool SearchDeviceAddress(QWidget* owner, QString& lastInterface, QString& address) {
  TFormNodes dialog(owner);
  dialog.SelectInterface(lastInterface);
  if (QWidget* main = DcpMainWindow()) {
    QRect r = dialog.frameGeometry();
    r.moveCenter(main->frameGeometry().center());
    dialog.move(r.topLeft());
  }
  const int result = DcpExecModal(&dialog);
  // Written back before the result is checked, so a cancelled search also keeps the interface
  // shown last.
  lastInterface = dialog.InterfaceName;
  if (result != QDialog::Accepted) return false;
  const auto device = dialog.SelectedDevice();
  if (!device) return false;
  address = QString::fromStdString(DcpAddressText(device->ipAddress));
  return true;
}

}  // namespace kv
