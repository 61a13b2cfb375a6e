#pragma once
// The one-line input dialog behind InputQueryDialog (one global instance).
#include <QDialog>

#include "components/PFText.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TFormInputQuery : public QDialog, public IPFTexts {
  Q_OBJECT
 public:
  explicit TFormInputQuery(QWidget* parent = nullptr);
  void LoadTexts() override;

  // Shows the dialog modally, centred on the main window, with `text`
  // pre-filled and selected; true and `text` replaced on OK.
  bool Execute(const QString& caption, const QString& prompt, QString& text);

  QLabel* lbPrompt;
  QLineEdit* edPrompt;
  QPushButton* btOk;
  QPushButton* btCancel;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void UpdateOk();
};

}  // namespace kv
