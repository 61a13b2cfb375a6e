#pragma once
// The archive items' texts and message boxes in the Qt program: string-table
// texts through the installed translator; the boxes through the function the
// program gives (its own message box), else a plain QMessageBox.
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

 private:
  BoxFunction box_;
  AddressFunction address_;
};

}  // namespace kv
