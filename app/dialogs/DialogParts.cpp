/*
 * Holds the small building blocks the connection dialogs share. It also installs host callbacks,
 * so that the device-discovery and archive-transfer dialogs use the program's message boxes,
 * ExecModal, dialog owner and PIN dialog.
 */
#include "app/dialogs/DialogParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/Fm_main.h"
#include "app/Singletons.h"
#include "app/Utils.h"
#include "app/dialogs/FormPass.h"
#include "archives/ui/FormTransfer.h"
#include "discovery/ui/DcpUi.h"

namespace kv::dialogparts {

QPushButton* MakeButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
  // Without auto-default, Enter in an edit field does not press this button.
  b->setAutoDefault(false);
  return b;
}

QHBoxLayout* ButtonRow(QPushButton* ok, QPushButton* cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  return row;
}

void CentreOn(QWidget* dialog, QWidget* owner) {
  if (owner == nullptr) return;
  QRect r = dialog->frameGeometry();
  r.moveCenter(owner->frameGeometry().center());
  dialog->move(r.topLeft());
}

bool IsEnterKey(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

bool DiscoveryAvailable() { return DcpDiscoveryAvailable(); }

bool SearchDeviceInto(QWidget* owner, QLineEdit* box) {
  // The host is installed again here, so the search works even before CreateSingletons has run.
  InstallDiscoveryHost();
  QString unused;
  // Without a main window, the chosen interface goes into a local and is lost after this call.
  QString& lastInterface = FormMain() != nullptr ? FormMain()->LastInterface : unused;
  QString address;
  if (!SearchDeviceAddress(owner, lastInterface, address)) return false;
  box->setText(address);
  return true;
}

void InstallDiscoveryHost() {
  // The lambdas call the helpers when a dialog opens, so the dialog owner is looked up at that
  // time, not now.
  SetDcpUiHost({[](const QString& text, int flags) { return ShowMessageBox(text, flags); },
                [](QDialog* dialog) { return ExecModal(dialog); }, [] { return DialogOwner(); }});
}

void InstallTransferHost() {
  SetTransferUiHost({[](QDialog* dialog) { return ExecModal(dialog); },
                     [](QWidget* owner, std::string& pin) {
                       // Cancelling the PIN dialog returns false and leaves `pin` as it was.
                       TFormPass pass(owner);
                       if (ExecModal(&pass) != QDialog::Accepted) return false;
                       pin = pass.GetPin();
                       return true;
                     }});
}

}  // namespace kv::dialogparts
