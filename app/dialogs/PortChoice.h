#pragma once
// The port check box and spin box of the connection dialogs.
#include <QObject>

class QCheckBox;
class QSpinBox;

namespace kv {

// The port check box and spin box: checked and enabled exactly when the port
// is not the default; unchecking resets the default.
class TPortChoice : public QObject {
  Q_OBJECT
 public:
  TPortChoice(QCheckBox* check, QSpinBox* spin);
  void SetPort(int port);
  int Port() const;

 private:
  QCheckBox* check_;
  QSpinBox* spin_;
};

}  // namespace kv
