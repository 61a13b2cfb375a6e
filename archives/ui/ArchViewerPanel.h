#pragma once
// The panel beside the archive tree that holds the viewer of the selected
// item. Viewers are made by kind; the message archives' list is built in,
// other kinds register theirs.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "archives/ArchHost.h"

namespace kv {

// Viewer widgets implement this to be filled again (a change of the
// project's text language, a delete).
class IArchViewerFrame {
 public:
  virtual ~IArchViewerFrame() = default;
  virtual void Refill() = 0;
};

class TKVArchViewerPanel : public QWidget, public TKVViewerPanel {
  Q_OBJECT
 public:
  // Makes the viewer widget of an item inside `parent`.
  using Factory = std::function<QWidget*(TKVArchItem& item, QWidget* parent)>;

  explicit TKVArchViewerPanel(QWidget* parent = nullptr);
  void Register(int kind, Factory factory);
  // The viewer shown now, or null.
  QWidget* CurrentViewer() const { return current_; }

  std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem& item) override;

 signals:
  // A viewer asks for the node of `item` to be selected (a double click on
  // one of its rows).
  void ItemActivated(kv::TKVArchItem* item);

 private:
  std::map<int, Factory> factories_;
  QPointer<QWidget> current_;
};

}  // namespace kv
