#pragma once
// The modal dialog that asks for a PLC's address and port.
#include <QDialog>
#include <QString>

#include "components/PFText.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kv {

class TPortChoice;

class TFormAddress : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormAddress(QWidget* parent = nullptr);
  void LoadTexts() override;

  // Fills the dialog and shows it modally, centred on the main window; on OK
  // writes back the address and the port. Returns the modal result.
  int Execute(QString& address, int& port);

  QLabel* lbAddress;
  QLineEdit* edAddress;
  QToolButton* btSearch;
  QGroupBox* gbPort;
  QCheckBox* cbPort;
  QLabel* lbPort;
  QSpinBox* sePort;
  QLabel* lbNote;
  QPushButton* btOk;
  QPushButton* btCancel;
  TPortChoice* portChoice;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kv
