#pragma once
// What the device dialogs need from the program around them: message boxes,
// modal execution and the window they centre on. The program installs its own
// (the ones with its caption and test hook); without it plain Qt ones serve.
#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace kv {

struct SysError;

// The message box flags and results the dialogs use (the program's values).
enum DcpMessageFlags : int {
  kDcpMsgError = 0x10,
  kDcpMsgWarningYesNo = 0x34,
  kDcpMsgInformation = 0x40,
};
constexpr int kDcpMsgYes = 6;

struct DcpUiHost {
  std::function<int(const QString& text, int flags)> messageBox;
  std::function<int(QDialog* dialog)> execModal;
  std::function<QWidget*()> mainWindow;
};
void SetDcpUiHost(DcpUiHost host);

int DcpMessageBox(const QString& text, int flags);
int DcpExecModal(QDialog* dialog);
QWidget* DcpMainWindow();

// Whether raw frames may be used here, asked quietly with the busy cursor:
// the search buttons of the address boxes show only then.
bool DcpDiscoveryAvailable();

// The search button of an address box: shows the device list with
// `lastInterface` preselected; on OK with a device selected, `address` gets
// its IP address and the result is true. `lastInterface` takes the interface
// shown last in either case.
bool SearchDeviceAddress(QWidget* owner, QString& lastInterface, QString& address);

// The text of a discovery failure, in the current language, with the advice
// naming this program's executable.
QString DcpFailureText(const SysError& error);

}  // namespace kv
