#include "archives/ui/ArchQtUi.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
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

bool TKVArchQtUi::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(QApplication::activeWindow(), QString::fromStdString(caption),
                            QString::fromStdString(prompt), QLineEdit::Normal, QString::fromStdString(text), &ok);
  if (ok) text = answer.toStdString();
  return ok;
}

bool TKVArchQtUi::BrowseForFolder(const std::string& caption, std::string& folder) {
  const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), QString::fromStdString(caption),
                                                           QString::fromStdString(folder));
  if (chosen.isEmpty()) return false;
  folder = chosen.toStdString();
  return true;
}

}  // namespace kv
