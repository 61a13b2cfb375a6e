#include "app/dialogs/PortChoice.h"

#include <QCheckBox>
#include <QSpinBox>

namespace kv {

namespace {

constexpr int kPortMax = 65535;

}  // namespace

TPortChoice::TPortChoice(QCheckBox* check, QSpinBox* spin) : QObject(check), check_(check), spin_(spin) {
  spin_->setRange(0, kPortMax);  // five digits at most
  connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    spin_->setEnabled(on);
    if (!on) spin_->setValue(102);
  });
  SetPort(102);
}

void TPortChoice::SetPort(int port) {
  spin_->setValue(port);
  check_->setChecked(port != 102);
  spin_->setEnabled(port != 102);
}

int TPortChoice::Port() const { return check_->isChecked() ? spin_->value() : 102; }

}  // namespace kv
