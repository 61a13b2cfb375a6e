#include "app/dialogs/DialogParts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace kv::dialogparts {

QPushButton* MakeButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QLatin1String(name));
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

bool DiscoveryAvailable() { return false; }

}  // namespace kv::dialogparts
