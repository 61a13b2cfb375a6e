/*
 * Ties a port check box to its spin box: checked means a custom port typed in the spin box, and
 * unchecked means kIsoTcpPort.
 */
#include "app/dialogs/PortChoice.h"

#include <QCheckBox>
#include <QSpinBox>

#include "s7/S7Results.h"

namespace kv {

namespace {

constexpr int kPortMax = 65535;

}  // namespace

TPortChoice::TPortChoice(QCheckBox* check, QSpinBox* spin) : QObject(check), check_(check), spin_(spin) {
  spin_->setRange(0, kPortMax);  // five digits at most
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    spin_->setEnabled(on);
    // Resetting on uncheck means checking the box again starts from the default, not the last
    // custom port.
    if (!on) spin_->setValue(kIsoTcpPort);
  });
  SetPort(kIsoTcpPort);
}

void TPortChoice::SetPort(int port) {
  spin_->setValue(port);
  check_->setChecked(port != kIsoTcpPort);
  spin_->setEnabled(port != kIsoTcpPort);
}

int TPortChoice::Port() const { return check_->isChecked() ? spin_->value() : kIsoTcpPort; }

}  // namespace kv
