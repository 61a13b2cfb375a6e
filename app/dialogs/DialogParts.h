#pragma once
// Pieces the connection dialogs share: their buttons, the OK/Cancel row, the
// placement over their owner and the Enter key in their edit fields.
class QHBoxLayout;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QWidget;

namespace kv::dialogparts {

// A push button that does not take Enter as the default button.
QPushButton* MakeButton(QWidget* parent, const char* name);
// OK and Cancel at the right end of a row.
QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel);
// Moves `dialog` so its centre lies on `owner`'s (nothing without an owner).
void CentreOn(QWidget* dialog, QWidget* owner);
bool IsEnterKey(const QKeyEvent* key);

// Whether the device search may run here (raw Ethernet frames allowed); the
// search buttons of the address boxes show only then.
bool DiscoveryAvailable();
// The search button of an address box: the accessible devices dialog with
// the interface last used in this run; on OK with a device selected, `box`
// gets its IP address (true). The interface choice is kept either way.
bool SearchDeviceInto(QWidget* owner, QLineEdit* box);
// Makes the device dialogs use the program's message boxes and main window.
void InstallDiscoveryHost();
// The transfer dialogs run modally through ExecModal and ask for a PIN with TFormPass.
void InstallTransferHost();

}  // namespace kv::dialogparts
