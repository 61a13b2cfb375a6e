#pragma once
// The archive items' texts and message boxes in the Qt program: string-table
// texts through the installed translator; the boxes through the function the
// program gives (its own message box), else a plain QMessageBox; the name
// input, folder browser and save dialog as the standard Qt dialogs.
#include <QString>
#include <functional>

#include "archives/ArchHost.h"

namespace kv {

class TKVArchQtUi final : public TKVArchUi {
 public:
  using BoxFunction = std::function<int(const QString& text, int flags)>;
  // The program's address dialog (pre-filled; false on Cancel).
  using AddressFunction = std::function<bool(std::string& address, int& port)>;
  explicit TKVArchQtUi(BoxFunction box = {}, AddressFunction address = {})
      : box_(std::move(box)), address_(std::move(address)) {}
  std::string Text(int id) override;
  int MessageBox(const std::string& text, int flags) override;
  // A one-line input box and the system's folder chooser.
  bool InputQuery(const std::string& caption, const std::string& prompt, std::string& text) override;
  bool BrowseForFolder(const std::string& caption, std::string& folder) override;
  bool AskAddress(std::string& address, int& port) override { return address_ && address_(address, port); }
  bool InputQuery(int captionId, int promptId, std::string& text) override;
  bool BrowseForFolder(int captionId, std::string& folder) override;
  bool SaveFileName(int filterId, const std::string& fileName, std::string& path) override;

  // "Name|pattern|Name|pattern" as the file dialogs take it ("*.*" is every file).
  static QString QtFileFilter(const QString& table);

 private:
  BoxFunction box_;
  AddressFunction address_;
};

}  // namespace kv
