#pragma once
// The panel beside the archive tree that holds the viewer of the selected
// item. Viewers are made by kind; the message archives' list is built in,
// other kinds register theirs.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "archives/ArchHost.h"

class QTreeView;

namespace kv {

// Sizes the columns of a viewer's list: every column at least as wide as its
// caption, the widest text of the rows shown and its least width; the column
// `fill` also takes the room the others leave. The list's viewport is
// watched, so the columns follow every change of its width; the owner calls
// Fit after filling the list.
class TKVListColumns : public QObject {
  Q_OBJECT
 public:
  using Minimum = std::function<std::vector<int>()>;
  TKVListColumns(QTreeView* view, int fill, Minimum minimum);
  void Fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QTreeView* view_;
  int fill_;
  Minimum minimum_;
};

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
