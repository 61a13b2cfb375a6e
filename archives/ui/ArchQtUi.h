#pragma once
// The archive items' texts and message boxes in the Qt program: string-table
// texts through the installed translator; the boxes and the name input
// through the functions the program gives (its own message box and input
// dialog), else a plain QMessageBox and QInputDialog; the folder browser and
// save dialog as the export dialogs have them (the program's own).
#include <QString>
#include <functional>

#include "archives/ArchHost.h"

namespace kv {

class TKVArchQtUi final : public TKVArchUi {
 public:
  using BoxFunction = std::function<int(const QString& text, int flags)>;
  // The program's address dialog (pre-filled; false on Cancel).
  using AddressFunction = std::function<bool(std::string& address, int& port)>;
  // The program's one-line input dialog (pre-filled; false on Cancel).
  using InputFunction = std::function<bool(const QString& caption, const QString& prompt, QString& text)>;
  explicit TKVArchQtUi(BoxFunction box = {}, AddressFunction address = {}, InputFunction input = {})
      : box_(std::move(box)), address_(std::move(address)), input_(std::move(input)) {}
  std::string Text(int id) override;
  int MessageBox(const std::string& text, int flags) override;
  // A one-line input box and the system's folder chooser.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  bool AskAddress(std::string& address, int& port) override { return address_ && address_(address, port); }
  bool InputQuery(int captionId, int promptId, std::string& text) override;
  bool BrowseForFolder(int captionId, std::string& folder) override;
  bool SaveFileName(int filterId, const std::string& fileName, std::string& path) override;

 private:
  BoxFunction box_;
  AddressFunction address_;
  InputFunction input_;
  bool AskText(const QString& caption, const QString& prompt, std::string& text);
};

}  // namespace kv
