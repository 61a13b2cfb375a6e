/*
 * Builds the fixed-size About dialog: product picture, bold program name, version line and OK
 * button. Texts come from LoadTexts and the dialog is centred on its owner.
 */
#include "app/dialogs/FormAbout.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/Images.h"
#include "app/Utils.h"

namespace kv {

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FormAbout"));
  // The dialog deletes itself when closed, so it must not be used afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(390, 259);
  auto* picture = new QLabel(this);
  picture->setPixmap(TImages::ProductPicture(QSize(160, 160)));
  auto* name = new QLabel(QStringLiteral("Kestralview"), this);
  QFont big = name->font();
  big.setBold(true);
  // Example: a 9-point default font becomes 14.4 points.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  name->setFont(big);
  lbVersion = new QLabel(this);
  lbVersion->setObjectName(QStringLiteral("lbVersion"));
  btOk = new QPushButton(this);
  btOk->setDefault(true);
  connect(btOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* grid = new QGridLayout(this);
  // The picture spans rows 0 to 2; row 2 takes the spare height, keeping name and version at the
  // top and OK in row 3 at the bottom right.
  grid->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(name, 0, 1, Qt::AlignBottom);
  grid->addWidget(lbVersion, 1, 1, Qt::AlignTop);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
  grid->addWidget(btOk, 3, 1, Qt::AlignRight);
  LoadTexts();
  if (owner != nullptr) {
    // Centred by the dialog's geometry on the owner's frame centre; without an owner the window
    // system places it.
    QRect r = geometry();
    r.moveCenter(owner->frameGeometry().center());
    move(r.topLeft());
  }
}

void TFormAbout::LoadTexts() {
  setWindowTitle(LoadText(IDS_ABOUT_CAPTION));
  lbVersion->setText(LoadText(IDS_ABOUT_VERSION) + QLatin1Char(' ') + GetVersionText());
  btOk->setText(LoadText(IDS_BUTTON_OK));
}

}  // namespace kv
