/*
 * A stay-on-top dialog asking for a PIN. A white header holds a title, a text and the product
 * picture; below it is a masked, digits-only edit and a checkbox that toggles the mask. OK is
 * enabled only while the edit is non-empty, and Enter accepts under the same condition. The class
 * has no Execute, so the caller runs the dialog itself and then reads GetPin.
 */
#include "app/dialogs/FormPass.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/Images.h"
#include "app/Utils.h"
#include "app/dialogs/DialogParts.h"

namespace kv {

using namespace dialogparts;

TFormPass::TFormPass(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormPass"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  auto* header = new QWidget(this);
  header->setAutoFillBackground(true);
  QPalette pal = header->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  header->setPalette(pal);
  lbTitle = new QLabel(header);
  QFont bold = lbTitle->font();
  bold.setBold(true);
  lbTitle->setFont(bold);
  lbText = new QLabel(header);
  imPicture = new QLabel(header);
  imPicture->setPixmap(TImages::ProductPicture(QSize(40, 40)));
  lbPin = new QLabel(this);
  edPin = new QLineEdit(this);
  edPin->setObjectName(QStringLiteral("edPin"));
  // kMaxPinLength is 16, so a PIN has at most 16 digits.
  edPin->setMaxLength(kMaxPinLength);
  // The pattern also matches the empty string, so the field can be cleared, but any typed or
  // pasted text holding a non-digit is refused. The validator is parented to edPin and goes away
  // with it.
  edPin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edPin));
  edPin->setEchoMode(QLineEdit::Password);
  edPin->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'
  lbPin->setBuddy(edPin);
  cbShow = new QCheckBox(this);
  cbShow->setObjectName(QStringLiteral("cbShow"));
  btOk = MakeButton(this, "btOk");
  btCancel = MakeButton(this, "btCancel");

  auto* headerLayout = new QHBoxLayout(header);
  auto* texts = new QVBoxLayout;
  texts->addWidget(lbTitle);
  texts->addWidget(lbText);
  headerLayout->addLayout(texts, 1);
  headerLayout->addWidget(imPicture);
  auto* top = new QVBoxLayout(this);
  // No side or top margins, so the white header spans the full width and sits flush with the top.
  top->setContentsMargins(0, 0, 0, 8);
  top->addWidget(header);
  auto* body = new QGridLayout;
  body->setContentsMargins(12, 4, 12, 0);
  body->addWidget(lbPin, 0, 0);
  body->addWidget(edPin, 0, 1);
  body->addWidget(cbShow, 1, 1);
  top->addLayout(body);
  top->addStretch(1);
  auto* buttons = ButtonRow(btOk, btCancel);
  buttons->setContentsMargins(0, 0, 8, 0);
  top->addLayout(buttons);
  setFixedSize(292, 186);

  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(edPin, &QLineEdit::textChanged, this, [this](const QString& t) { btOk->setEnabled(!t.isEmpty()); });
  connect(cbShow, &QCheckBox::toggled, this,
          [this](bool on) { edPin->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
  edPin->installEventFilter(this);
  // The edit starts empty and no textChanged fires until the user types, so OK must be disabled
  // here.
  btOk->setEnabled(false);
  LoadTexts();
  if (owner != nullptr) CentreOn(this, owner->window());
}

void TFormPass::LoadTexts() {
  setWindowTitle(LoadText(IDS_DLG_PASS_CAPTION));
  lbTitle->setText(LoadText(IDS_DLG_PASS_TITLE));
  lbText->setText(LoadText(IDS_DLG_PASS_TEXT));
  lbPin->setText(LoadText(IDS_DLG_PASS_PIN));
  cbShow->setText(LoadText(IDS_DLG_PASS_SHOW));
  btOk->setText(LoadText(IDS_BUTTON_OK));
  btCancel->setText(LoadText(IDS_BUTTON_CANCEL));
}

// User input is limited to the ASCII digits 0-9, which Latin-1 encodes one byte each: "1234"
// becomes "1234".
std::string TFormPass::GetPin() const { return edPin->text().toLatin1().toStdString(); }

bool TFormPass::eventFilter(QObject* watched, QEvent* e) {
  // Enter is consumed whether or not a PIN was typed; it accepts only when there is text.
  if (watched == edPin && e->type() == QEvent::KeyPress && IsEnterKey(static_cast<QKeyEvent*>(e))) {
    if (!edPin->text().isEmpty()) accept();
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

}  // namespace kv
