/*
 * Builds a fixed-size modal dialog that asks for an address and, through a TPortChoice over a
 * checkbox and a spin box, a port. Execute loads the caller's values, runs the dialog and writes
 * both back only on accept. OK stays enabled only while the address is non-empty. The textChanged
 * connection, Execute and the Enter handling in eventFilter all keep that rule. LoadTexts sets
 * every caption and runs last in the constructor, after all the widgets it touches exist.
 */
#include "app/dialogs/FormAddress.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/Utils.h"
#include "app/dialogs/DialogParts.h"
#include "app/dialogs/PortChoice.h"

namespace kv {

using namespace dialogparts;

TFormAddress::TFormAddress(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormAddress"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  lbAddress = new QLabel(this);
  edAddress = new QLineEdit(this);
  edAddress->setObjectName(QStringLiteral("edAddress"));
  lbAddress->setBuddy(edAddress);
  btSearch = new QToolButton(this);
  btSearch->setObjectName(QStringLiteral("btSearch"));
  btSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  // When DiscoveryAvailable() is false the button is hidden, and the address edit, with stretch
  // factor 1, takes the whole row.
  btSearch->setVisible(DiscoveryAvailable());
  gbPort = new QGroupBox(this);
  cbPort = new QCheckBox(gbPort);
  cbPort->setObjectName(QStringLiteral("cbPort"));
  lbPort = new QLabel(gbPort);
  sePort = new QSpinBox(gbPort);
  sePort->setObjectName(QStringLiteral("sePort"));
  lbPort->setBuddy(sePort);
  lbNote = new QLabel(gbPort);
  btOk = MakeButton(this, "btOk");
  btCancel = MakeButton(this, "btCancel");
  // Execute reads and writes the port only through this object, never through sePort directly.
  portChoice = new TPortChoice(cbPort, sePort);

  auto* top = new QVBoxLayout(this);
  top->addWidget(lbAddress);
  auto* addressRow = new QHBoxLayout;
  addressRow->addWidget(edAddress, 1);
  addressRow->addWidget(btSearch);
  top->addLayout(addressRow);
  auto* portLayout = new QGridLayout(gbPort);
  portLayout->addWidget(cbPort, 0, 0, 1, 2);
  portLayout->addWidget(lbPort, 1, 0);
  portLayout->addWidget(sePort, 1, 1);
  portLayout->addWidget(lbNote, 2, 0, 1, 2);
  top->addWidget(gbPort);
  top->addStretch(1);
  top->addLayout(ButtonRow(btOk, btCancel));
  // The dialog cannot be resized, so every translated caption has to fit inside 306 x 210.
  setFixedSize(306, 210);

  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btSearch, &QToolButton::clicked, this, [this] { SearchDeviceInto(this, edAddress); });
  connect(edAddress, &QLineEdit::textChanged, this, [this](const QString& t) { btOk->setEnabled(!t.isEmpty()); });
  edAddress->installEventFilter(this);
  // The edit is still empty here, so OK starts disabled.
  btOk->setEnabled(false);
  LoadTexts();
}

void TFormAddress::LoadTexts() {
  setWindowTitle(LoadText(IDS_DLG_ADDRESS_CAPTION));
  lbAddress->setText(LoadText(IDS_DLG_ADDRESS_PROMPT));
  btSearch->setToolTip(LoadText(IDS_DLG_SEARCH_HINT));
  gbPort->setTitle(LoadText(IDS_DLG_PORT_GROUP));
  cbPort->setText(LoadText(IDS_DLG_PORT_DIFFERENT));
  lbPort->setText(LoadText(IDS_DLG_PORT_NUMBER));
  lbNote->setText(LoadText(IDS_DLG_PORT_NOTE));
  btOk->setText(LoadText(IDS_BUTTON_OK));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

bool TFormAddress::eventFilter(QObject* watched, QEvent* e) {
  // Enter is consumed even when the field is empty, so it never reaches the dialog's own key
  // handling; with no text, nothing happens.
  if (watched == edAddress && e->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(e))) {
    if (!edAddress->text().isEmpty()) accept();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

int TFormAddress::Execute(QString& address, int& port) {
  edAddress->setText(address);
  // Set explicitly because setText emits no textChanged when the text is unchanged, for example an
  // empty address into an empty field.
  btOk->setEnabled(!address.isEmpty());
  portChoice->SetPort(port);
  CentreOn(this, DialogOwner());
  const int result = ExecModal(this);
  // On cancel, `address` and `port` keep the caller's values.
  if (result == QDialog::Accepted) {
    address = edAddress->text();
    port = portChoice->Port();
  }
  return result;
}

}  // namespace kv
