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
  explicit TKVArchQtUi(BoxFunction box = {}) : box_(std::move(box)) {}
  std::string Text(int id) override;
  int MessageBox(const std::string& text, int flags) override;

 private:
  BoxFunction box_;
};

}  // namespace kv
