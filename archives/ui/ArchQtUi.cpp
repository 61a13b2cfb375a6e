#include "archives/ui/ArchQtUi.h"

#include <QApplication>
#include <QMessageBox>

#include "components/PFText.h"

namespace kv {

std::string TKVArchQtUi::Text(int id) { return LoadText(id).toStdString(); }

int TKVArchQtUi::MessageBox(const std::string& text, int flags) {
  // Texts keep their "\r\n" line breaks from the table; a box shows "\n".
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (box_) return box_(shown, flags);
  const int buttons = flags & 0x0F, kind = flags & 0xF0;
  QMessageBox box(QApplication::activeWindow());
  box.setText(shown);
  box.setIcon(kind == 0x10 ? QMessageBox::Critical
              : kind == 0x20 ? QMessageBox::Question
              : kind == 0x30 ? QMessageBox::Warning
                             : QMessageBox::Information);
  if (buttons == 4) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? kArchAnswerYes : kArchAnswerNo;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return kArchAnswerOk;
}

}  // namespace kv
