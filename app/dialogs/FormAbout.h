#pragma once
// The about box: product picture, name and version. Frees itself on close.
#include <QDialog>

#include "components/PFText.h"

class QLabel;
class QPushButton;

namespace kv {

class TFormAbout : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormAbout(QWidget* owner);
  void LoadTexts() override;

  QLabel* lbVersion;
  QPushButton* btOk;
};

}  // namespace kv
