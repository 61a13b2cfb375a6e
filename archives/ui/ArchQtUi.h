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
  explicit TKVArchQtUi(BoxFunction box = {}) : box_(std::move(box)) {}
  std::string Text(int id) override;
  int MessageBox(const std::string& text, int flags) override;
  bool InputQuery(int captionId, int promptId, std::string& text) override;
  bool BrowseForFolder(int captionId, std::string& folder) override;
  bool SaveFileName(int filterId, const std::string& fileName, std::string& path) override;

  // "Name|pattern|Name|pattern" as the file dialogs take it ("*.*" is every file).
  static QString QtFileFilter(const QString& table);

 private:
  BoxFunction box_;
};

}  // namespace kv
