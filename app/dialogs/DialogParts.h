#pragma once
// Pieces the connection dialogs share: their buttons, the OK/Cancel row, the
// placement over their owner and the Enter key in their edit fields.
class QHBoxLayout;
class QKeyEvent;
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

// The device search needs the raw-Ethernet discovery, which this build does
// not offer yet; the buttons stay hidden until it does.
bool DiscoveryAvailable();

}  // namespace kv::dialogparts
