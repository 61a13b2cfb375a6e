/*
 * Edits an address, netmask and optional router for a device, each parsed with ParseDcpAddress and
 * shown in dotted form. Signal handlers rerun UpdateAssign after every change, so Assign is
 * enabled only while the address and netmask parse to non-zero values and the router parses or is
 * switched off; with the router switched off, its box mirrors the address. An event filter on the
 * three boxes makes Enter normalize the text instead of acting on the dialog, and GetAddressValue
 * hands the parsed values back.
 */
#include "discovery/ui/FormAddrChange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "discovery/DcpFrames.h"
#include "discovery/ui/DcpUi.h"
#include "resources/StringTable.h"

namespace kv {

namespace {

std::optional<uint32_t> Parse(const QLineEdit* box) { return ParseDcpAddress(box->text().trimmed().toStdString()); }

QString Dotted(uint32_t address) { return QString::fromStdString(DcpAddressText(address)); }

}  // namespace

TFormAddrChange::TFormAddrChange(QWidget* owner, uint32_t router, uint32_t netmask, uint32_t ipAddress)
    : QDialog(owner) {
  setObjectName(QStringLiteral("FormAddrChange"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  lbIpAddress = new QLabel(this);
  edIpAddress = new QLineEdit(this);
  edIpAddress->setObjectName(QStringLiteral("edIpAddress"));
  lbIpAddress->setBuddy(edIpAddress);
  lbNetmask = new QLabel(this);
  edNetmask = new QLineEdit(this);
  edNetmask->setObjectName(QStringLiteral("edNetmask"));
  lbNetmask->setBuddy(edNetmask);
  cbRouter = new QCheckBox(this);
  cbRouter->setObjectName(QStringLiteral("cbRouter"));
  edRouter = new QLineEdit(this);
  edRouter->setObjectName(QStringLiteral("edRouter"));
  btAssign = new QPushButton(this);
  btAssign->setObjectName(QStringLiteral("btAssign"));
  // Not auto-default, so neither button becomes the Enter target when it has focus.
  btAssign->setAutoDefault(false);
  btCancel = new QPushButton(this);
  btCancel->setObjectName(QStringLiteral("btCancel"));
  btCancel->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(lbIpAddress, 0, 0);
  grid->addWidget(edIpAddress, 0, 1);
  grid->addWidget(lbNetmask, 1, 0);
  grid->addWidget(edNetmask, 1, 1);
  grid->addWidget(cbRouter, 2, 0);
  grid->addWidget(edRouter, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btAssign);
  buttons->addWidget(btCancel);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addStretch(1);
  top->addLayout(buttons);
  setFixedSize(280, 138);

  edIpAddress->setText(Dotted(ipAddress));
  edNetmask->setText(Dotted(netmask));
  edRouter->setText(Dotted(router));
  const bool hasRouter = router != ipAddress;
  cbRouter->setChecked(hasRouter);
  edRouter->setEnabled(hasRouter);

  connect(edIpAddress, &QLineEdit::textChanged, this, [this](const QString& t) {
    // Without a router the device's own address stands in its place.
    if (!edRouter->isEnabled()) edRouter->setText(t);
    UpdateAssign();
  });
  connect(edNetmask, &QLineEdit::textChanged, this, [this](const QString& t) {
    // An emptied netmask box refills with kDefaultNetmask; that setText re-enters this handler
    // once with non-empty text.
    if (t.isEmpty()) edNetmask->setText(QLatin1String(kDefaultNetmask));
    UpdateAssign();
  });
  connect(edRouter, &QLineEdit::textChanged, this, [this] { UpdateAssign(); });
  connect(cbRouter, &QCheckBox::toggled, this, [this](bool on) {
    edRouter->setEnabled(on);
    // Unchecking puts the address into the router box, matching the mirroring in the address
    // handler.
    if (!on) edRouter->setText(edIpAddress->text());
    UpdateAssign();
  });
  connect(btAssign, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  for (QLineEdit* box : {edIpAddress, edNetmask, edRouter}) box->installEventFilter(this);

  // The initial values get the same check as later edits.
  UpdateAssign();
  LoadTexts();
}

void TFormAddrChange::LoadTexts() {
  setWindowTitle(LoadText(IDS_ADDRCHANGE_CAPTION));
  lbIpAddress->setText(LoadText(IDS_ADDRCHANGE_IP));
  lbNetmask->setText(LoadText(IDS_ADDRCHANGE_NETMASK));
  cbRouter->setText(LoadText(IDS_ADDRCHANGE_ROUTER));
  btAssign->setText(LoadText(IDS_ADDRCHANGE_ASSIGN));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

QLineEdit* TFormAddrChange::Box(int index) const {
  switch (index) {
    case kIpAddress:
      return edIpAddress;
    case kNetmask:
      return edNetmask;
    case kRouter:
      return edRouter;
    default:
      return nullptr;
  }
}

// An unknown index and text that does not parse both give 0xFFFFFFFF.
uint32_t TFormAddrChange::GetAddressValue(int index) const {
  const QLineEdit* box = Box(index);
  if (box == nullptr) return 0xFFFFFFFFu;
  return Parse(box).value_or(0xFFFFFFFFu);
}

void TFormAddrChange::UpdateAssign() {
  // Only addresses that parse are sent: a typing slip must never reach the
  // device as 255.255.255.255.
  const auto ip = Parse(edIpAddress);
  const auto mask = Parse(edNetmask);
  const bool routerOk = !edRouter->isEnabled() || Parse(edRouter).has_value();
  btAssign->setEnabled(ip.value_or(0) != 0 && mask.value_or(0) != 0 && routerOk);
}

bool TFormAddrChange::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      // Enter commits the box: a valid address is shown in its plain form.
      if (auto value = Parse(box)) box->setText(Dotted(*value));
      // Enter is consumed even when the text does not parse, so it never reaches the box or the
      // dialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace kv
