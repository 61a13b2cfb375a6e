#pragma once
// The modal dialog that asks for the PIN of a protected device.
#include <QDialog>
#include <string>

#include "components/PFText.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TFormPass : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormPass(QWidget* owner = nullptr);
  void LoadTexts() override;

  // The entered PIN as 8-bit text.
  std::string GetPin() const;

  static constexpr int kMaxPinLength = 16;

  QLabel* lbTitle;
  QLabel* lbText;
  QLabel* imPicture;
  QLabel* lbPin;
  QLineEdit* edPin;
  QCheckBox* cbShow;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
};

}  // namespace kv
