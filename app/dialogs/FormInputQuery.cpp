/*
 * A one-line text prompt. Execute sets the caption, the prompt and the starting text, centres the
 * dialog over DialogOwner() when there is one, runs it modally and copies the text back only on
 * accept. OK is enabled only while the edit is non-empty: UpdateOk runs on every text change and
 * again when the dialog is shown. Enter in the edit accepts under the same condition.
 */
#include "app/dialogs/FormInputQuery.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Utils.h"

namespace kv {

TFormInputQuery::TFormInputQuery(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormInputQuery"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  lbPrompt = new QLabel(this);
  edPrompt = new QLineEdit(this);
  edPrompt->setObjectName(QStringLiteral("edPrompt"));
  lbPrompt->setBuddy(edPrompt);
  btOk = new QPushButton(this);
  btCancel = new QPushButton(this);
  btOk->setObjectName(QStringLiteral("btOk"));
  btCancel->setObjectName(QStringLiteral("btCancel"));
  // With autoDefault off, neither button becomes the default when it gets focus; Enter in the edit
  // is handled by the event filter instead.
  btOk->setAutoDefault(false);
  btCancel->setAutoDefault(false);

  auto* top = new QVBoxLayout(this);
  top->addWidget(lbPrompt);
  top->addWidget(edPrompt);
  top->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOk);
  buttons->addWidget(btCancel);
  top->addLayout(buttons);
  setFixedSize(372, 118);

  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edPrompt, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
  edPrompt->installEventFilter(this);
  LoadTexts();
}

// The title set here is replaced by Execute's caption; the prompt label is filled only by Execute.
void TFormInputQuery::LoadTexts() {
  setWindowTitle(LoadText(IDS_INPUT_CAPTION));
  btOk->setText(LoadText(IDS_BUTTON_OK));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

void TFormInputQuery::UpdateOk() { btOk->setEnabled(!edPrompt->text().isEmpty()); }

void TFormInputQuery::showEvent(QShowEvent* e) {
  // Re-checked because setText with the same text emits no textChanged. Selecting all lets typing
  // replace the pre-filled text.
  UpdateOk();
  if (edPrompt->isEnabled()) edPrompt->setFocus();
  edPrompt->selectAll();
  QDialog::showEvent(e);
}

bool TFormInputQuery::eventFilter(QObject* watched, QEvent* e) {
  if (watched == edPrompt && e->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Both the main and the keypad Enter keys are consumed, even when the field is empty.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (!edPrompt->text().isEmpty() && btOk->isEnabled()) accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}

bool TFormInputQuery::Execute(const QString& caption, const QString& prompt, QString& text) {
  setWindowTitle(caption);
  lbPrompt->setText(prompt);
  edPrompt->setText(text);
  if (QWidget* owner = DialogOwner()) {
    // The dialog has a fixed size, so its geometry is already final before it is shown and
    // centring works from it.
    QRect r = geometry();
    r.moveCenter(owner->frameGeometry().center());
    move(r.topLeft());
  }
  if (ExecModal(this) != QDialog::Accepted) return false;
  text = edPrompt->text();
  return true;
}

}  // namespace kv
