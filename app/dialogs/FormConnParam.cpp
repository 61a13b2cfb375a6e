/*
 * Builds the connection-parameters dialog from two Side records, local and partner. Each Side has
 * rack and slot spin boxes, a two-digit hex resource edit and a read-only TSAP field derived from
 * those three. The constructor splits each incoming TSAP string into its parts with FillSide, and
 * after the caller runs the dialog the Get* methods read the edited values back. A TSAP is 16
 * bits: the high byte is the resource, and the low byte holds the rack in bits 5-7 and the slot in
 * bits 0-4. Any change to rack, slot or resource refreshes that side's TSAP field, and an event
 * filter limits the resource edits to hex input.
 */
#include "app/dialogs/FormConnParam.h"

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

// value starts at 0, so text that HexTextToInt leaves it unchanged for ends on `fallback`. Only
// the low 16 bits count: "10302" gives 0x10302 & 0xFFFF = 0x0302, while "0000" gives `fallback`.
int TsapValueOf(const QString& text, int fallback) {
  int value = 0;
  HexTextToInt(text, value);
  value &= 0xFFFF;
  return value == 0 ? fallback : value;
}

// Rack 1, slot 2, resource 3: (1 << 5) | 2 = 0x22, so the result is "0322". The & 0xFF drops any
// rack bit above 7 or slot bit above 31; the spin-box ranges keep both within bounds.
QString TsapText(int resource, int rack, int slot) {
  return QString::asprintf("%02X%02X", resource & 0xFF, ((rack << 5) | slot) & 0xFF);
}

// The same bytes with a dot between them, for example "03.22", used only in the read-only field.
QString TsapDisplayText(int resource, int rack, int slot) {
  return QString::asprintf("%02X.%02X", resource & 0xFF, ((rack << 5) | slot) & 0xFF);
}

TFormConnParam::TFormConnParam(QWidget* owner, bool timeSync, int port, const QString& remoteTsap,
                               const QString& localTsap, const QString& address)
    : QDialog(owner) {
  setObjectName(QStringLiteral("FormConnParam"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  // The groups are created inside BuildSide, so both sides must be built before their object names
  // are set.
  BuildSide(local);
  BuildSide(partner);
  local.group->setObjectName(QStringLiteral("gbLocal"));
  partner.group->setObjectName(QStringLiteral("gbPartner"));
  lbAddress = new QLabel(partner.group);
  edAddress = new QLineEdit(partner.group);
  edAddress->setObjectName(QStringLiteral("edAddress"));
  lbAddress->setBuddy(edAddress);
  btSearch = new QToolButton(partner.group);
  btSearch->setObjectName(QStringLiteral("btSearch"));
  btSearch->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  btSearch->setVisible(DiscoveryAvailable());
  cbPort = new QCheckBox(partner.group);
  cbPort->setObjectName(QStringLiteral("cbPort"));
  sePort = new QSpinBox(partner.group);
  sePort->setObjectName(QStringLiteral("sePort"));
  lbPortNote = new QLabel(partner.group);
  lbPortNote->setWordWrap(true);
  cbReadTime = new QCheckBox(this);
  cbReadTime->setObjectName(QStringLiteral("cbReadTime"));
  btOk = MakeButton(this, "btOk");
  btCancel = MakeButton(this, "btCancel");
  portChoice = new TPortChoice(cbPort, sePort);

  // Casts the group's layout to QGridLayout, so that grid must already be installed on the group;
  // the two grids created just below do this.
  auto sideLayout = [](Side& side, int firstRow) {
    auto* g = static_cast<QGridLayout*>(side.group->layout());
    g->addWidget(side.lbRackSlot, firstRow, 0);
    auto* rs = new QHBoxLayout;
    rs->addWidget(side.seRack);
    rs->addWidget(side.seSlot);
    g->addLayout(rs, firstRow, 1);
    g->addWidget(side.lbResource, firstRow + 1, 0);
    g->addWidget(side.edResource, firstRow + 1, 1);
    g->addWidget(side.lbTsap, firstRow + 2, 0);
    g->addWidget(side.edTsap, firstRow + 2, 1);
  };
  // Each grid makes itself the group's layout; the pointer is fetched back through layout()
  // instead of being stored.
  new QGridLayout(local.group);
  new QGridLayout(partner.group);
  sideLayout(local, 0);
  auto* pg = static_cast<QGridLayout*>(partner.group->layout());
  pg->addWidget(lbAddress, 0, 0);
  auto* addressRow = new QHBoxLayout;
  addressRow->addWidget(edAddress, 1);
  addressRow->addWidget(btSearch);
  pg->addLayout(addressRow, 0, 1);
  // The partner side starts at row 1 because row 0 holds the address. That puts rack/slot at row
  // 1, resource at 2, TSAP at 3 and the port at 4.
  sideLayout(partner, 1);
  pg->addWidget(cbPort, 4, 0);
  pg->addWidget(sePort, 4, 1);
  pg->addWidget(lbPortNote, 5, 0, 1, 2);

  auto* top = new QVBoxLayout(this);
  top->addWidget(local.group);
  top->addWidget(partner.group);
  top->addWidget(cbReadTime);
  top->addStretch(1);
  top->addLayout(ButtonRow(btOk, btCancel));
  setFixedSize(306, 362);

  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btSearch, &QToolButton::clicked, this, [this] { SearchDeviceInto(this, edAddress); });
  connect(edAddress, &QLineEdit::textChanged, this, [this](const QString& t) { btOk->setEnabled(!t.isEmpty()); });
  edAddress->installEventFilter(this);

  cbReadTime->setChecked(timeSync);
  portChoice->SetPort(port);
  // The defaults apply when a TSAP string is zero or unreadable. Partner 0x0202 gives resource 02,
  // rack 0, slot 2; local 0x0100 gives resource 01, rack 0, slot 0.
  FillSide(partner, remoteTsap, 0x0202);
  FillSide(local, localTsap, 0x0100);
  edAddress->setText(address);
  // Needed when `address` is empty: the edit was already empty, so no textChanged fires to disable
  // OK.
  btOk->setEnabled(!address.isEmpty());
  LoadTexts();
  // The dialog is centred only when an owner is given; otherwise it keeps its default position.
  if (owner != nullptr) CentreOn(this, owner->window());
}

// The lambdas capture `side` by reference, so it must be the member local or partner, which lives
// as long as the dialog; a temporary would leave them dangling. The 0-7 and 0-31 ranges match the
// 3 and 5 bits the TSAP has for rack and slot.
void TFormConnParam::BuildSide(Side& side) {
  side.group = new QGroupBox(this);
  side.lbRackSlot = new QLabel(side.group);
  side.seRack = new QSpinBox(side.group);
  side.seRack->setObjectName(QStringLiteral("seRack"));
  side.seRack->setRange(0, 7);
  side.seSlot = new QSpinBox(side.group);
  side.seSlot->setObjectName(QStringLiteral("seSlot"));
  side.seSlot->setRange(0, 31);
  side.lbRackSlot->setBuddy(side.seRack);
  side.lbResource = new QLabel(side.group);
  side.edResource = new QLineEdit(side.group);
  side.edResource->setObjectName(QStringLiteral("edResource"));
  side.edResource->setMaxLength(2);
  side.lbResource->setBuddy(side.edResource);
  side.lbTsap = new QLabel(side.group);
  side.edTsap = new QLineEdit(side.group);
  side.edTsap->setObjectName(QStringLiteral("edTsap"));
  side.edTsap->setReadOnly(true);
  side.edResource->installEventFilter(this);
  auto update = [this, &side] { UpdateTsap(side); };
  connect(side.seRack, &QSpinBox::valueChanged, this, update);
  connect(side.seSlot, &QSpinBox::valueChanged, this, update);
  connect(side.edResource, &QLineEdit::textChanged, this, [this, &side](const QString& t) {
    // Upper case as typed; the key filter keeps anything but hex digits out.
    const QString upper = t.toUpper();
    // setText emits textChanged again with the upper-case text, which then passes this check and
    // updates the TSAP. Returning here avoids doing the update twice, and the cursor is restored
    // because setText moves it to the end. Typing "a" shows "A".
    if (upper != t) {
      const int pos = side.edResource->cursorPosition();
      side.edResource->setText(upper);
      side.edResource->setCursorPosition(pos);
      return;
    }
    UpdateTsap(side);
  });
}

// v = 0x0322 gives rack (0x22 >> 5) & 7 = 1, slot 0x22 & 0x1F = 2 and resource "03". setValue
// fires the update only when a value changes, so the last call covers the case where nothing
// changed.
void TFormConnParam::FillSide(Side& side, const QString& tsap, int fallback) {
  const int v = TsapValueOf(tsap, fallback);
  side.seRack->setValue((v >> 5) & 7);
  side.seSlot->setValue(v & 0x1F);
  side.edResource->setText(QString::asprintf("%02X", (v >> 8) & 0xFF));
  UpdateTsap(side);
}

// At most two hex digits fit in the edit, so the result is 0..0xFF; when HexTextToInt leaves it
// unchanged, as for an empty field, the result is 0.
int TFormConnParam::ResourceOf(const Side& side) const {
  int value = 0;
  HexTextToInt(side.edResource->text(), value);
  return value;
}

void TFormConnParam::UpdateTsap(Side& side) {
  side.edTsap->setText(TsapDisplayText(ResourceOf(side), side.seRack->value(), side.seSlot->value()));
}

// The compact form without the dot, for example "0302", as opposed to the text in the read-only
// field.
QString TFormConnParam::GetTsap(bool remote) const {
  const Side& side = remote ? partner : local;
  return TsapText(ResourceOf(side), side.seRack->value(), side.seSlot->value());
}

QString TFormConnParam::GetPartnerAddress() const { return edAddress->text(); }
int TFormConnParam::GetPort() const { return portChoice->Port(); }
bool TFormConnParam::GetTimeSync() const { return cbReadTime->isChecked(); }

void TFormConnParam::LoadTexts() {
  setWindowTitle(LoadText(IDS_DLG_CONNPRM_CAPTION));
  local.group->setTitle(LoadText(IDS_DLG_LOCAL_GROUP));
  partner.group->setTitle(LoadText(IDS_DLG_PARTNER_GROUP));
  // Both sides share these labels; only the rack and slot hints below differ between the local and
  // partner sides.
  for (Side* side : {&local, &partner}) {
    side->lbRackSlot->setText(LoadText(IDS_DLG_RACK_SLOT));
    side->lbResource->setText(LoadText(IDS_DLG_RESOURCE));
    side->edResource->setToolTip(LoadText(IDS_DLG_RESOURCE_HINT));
    side->lbTsap->setText(LoadText(IDS_DLG_TSAP));
    side->edTsap->setToolTip(LoadText(IDS_DLG_TSAP_HINT));
  }
  local.seRack->setToolTip(LoadText(IDS_DLG_RACK_HINT));
  local.seSlot->setToolTip(LoadText(IDS_DLG_SLOT_HINT));
  partner.seRack->setToolTip(LoadText(IDS_DLG_CPU_RACK_HINT));
  partner.seSlot->setToolTip(LoadText(IDS_DLG_CPU_SLOT_HINT));
  lbAddress->setText(LoadText(IDS_DLG_IP_ADDRESS));
  btSearch->setToolTip(LoadText(IDS_DLG_SEARCH_HINT));
  cbPort->setText(LoadText(IDS_DLG_PORT_NUMBER));
  lbPortNote->setText(LoadText(IDS_DLG_PARTNER_PORT_NOTE));
  cbReadTime->setText(LoadText(IDS_DLG_READ_TIME));
  cbReadTime->setToolTip(LoadText(IDS_DLG_READ_TIME_HINT));
  btOk->setText(LoadText(IDS_BUTTON_OK));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

bool TFormConnParam::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (watched == local.edResource || watched == partner.edResource) {
      // Hex digits, Backspace, Enter and Escape; every other typed character is dropped.
      const QString text = key->text();
      // Keys that produce no text, such as arrow keys, skip the check and reach the edit
      // unchanged.
      if (!text.isEmpty()) {
        const QChar c = text.at(0);
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
        const bool control = c == u'\b' || c == u'\r' || c == u'\n' || c == QChar(27);
        // Returning true swallows the key, so the character never reaches the edit.
        if (!hex && !control) return true;
      }
    } else if (watched == edAddress && IsEnterKey(key)) {
      // Enter is swallowed here even with an empty address, and accepts only when there is text,
      // as in the address dialog.
      if (!edAddress->text().isEmpty()) accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace kv
