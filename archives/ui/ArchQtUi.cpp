/*
 * Implements the archive items' user-interface calls for the Qt program. Texts come from the
 * string table through LoadText. Message boxes and one-line input use the functions given to the
 * constructor when there are any, else QMessageBox and QInputDialog. Folder and save-file choices
 * go through AskFolder and AskSaveFile. Both InputQuery overloads end in AskText, which writes the
 * caller's string only when the dialog is confirmed.
 */
#include "archives/ui/ArchQtUi.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include "archives/ui/ExportDialogs.h"
#include "components/PFText.h"

namespace kv {

std::string TKVArchQtUi::Text(int id) { return LoadText(id).toStdString(); }

int TKVArchQtUi::MessageBox(const std::string& text, int flags) {
  // Texts keep their "\r\n" line breaks from the table; a box shows "\n".
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // An installed box function gets the converted text and the raw flags, and its answer is
  // returned unchanged.
  if (box_) return box_(shown, flags);
  // The low four bits pick the buttons and the next four the icon. For example 0x24 gives a
  // Question icon with Yes and No. Any other button value gets a single OK and answers
  // kArchAnswerOk.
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

bool TKVArchQtUi::AskText(const QString& caption, const QString& prompt, std::string& text) {
  QString answer = QString::fromStdString(text);
  bool ok = false;
  if (input_)
    ok = input_(caption, prompt, answer);
  else
    answer = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Normal, answer, &ok);
  if (ok) text = answer.toStdString();
  return ok;
}

bool TKVArchQtUi::InputQuery(int captionId, int promptId, std::string& text) {
  std::string answer = text;
  // Unlike the string overload, an empty answer counts as a refusal and leaves `text` untouched.
  if (!AskText(LoadText(captionId), LoadText(promptId), answer) || answer.empty()) return false;
  text = answer;
  return true;
}

bool TKVArchQtUi::BrowseForFolder(int captionId, std::string& folder) {
  QString chosen = QString::fromStdString(folder);
  // A folder that was cleared or no longer exists fails the same way as Cancel, and `folder` keeps
  // its old value.
  if (!AskFolder(captionId, chosen, QApplication::activeWindow()) || chosen.isEmpty() || !QDir(chosen).exists())
    return false;
  folder = chosen.toStdString();
  return true;
}

bool TKVArchQtUi::SaveFileName(int filterId, const std::string& fileName, std::string& path) {
  // The dialog asks before it overwrites; the chosen folder must exist.
  TKVSaveRequest request;
  request.filters = NameFilters(LoadText(filterId));
  request.fileName = QString::fromStdString(fileName);
  request.confirmOverwrite = true;
  request.folderMustExist = true;
  if (!AskSaveFile(QApplication::activeWindow(), request) || request.fileName.isEmpty() ||
      !QFileInfo(request.fileName).absoluteDir().exists())
    return false;
  path = request.fileName.toStdString();
  return true;
}

bool TKVArchQtUi::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  return AskText(QString::fromStdString(caption), QString::fromStdString(prompt), text);
}

}  // namespace kv
