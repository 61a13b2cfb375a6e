#pragma once
// The tree view of the archive frame: shows the items of an archive tree as
// nodes with their icons, opens and closes folder icons as nodes expand and
// collapse, and puts the selected item's viewer into the viewer panel.
#include <QTreeWidget>
#include <QPointer>

#include "archives/ArchItem.h"

namespace kv {

class TKVArchViewerPanel;

class TKVArchTreeView : public QTreeWidget, public TKVTreeNodes {
  Q_OBJECT
 public:
  explicit TKVArchTreeView(QWidget* parent = nullptr);
  ~TKVArchTreeView() override;

  // Shows the children of `root` as top-level nodes (the root itself is not a
  // node). The view never owns the items; null only empties the view.
  void SetRoot(TKVArchives* root);
  TKVArchives* Root() const { return root_; }
  // Lets go of the tree: viewers closed, nodes detached and removed (before
  // the root is destroyed or the texts change).
  void DetachRoot();
  // The viewers of the selected item go here (may be null); a viewer asking
  // for an item's node gets it selected.
  void SetViewerPanel(TKVArchViewerPanel* panel);

  // The item of a node; null for none.
  static TKVArchItem* ItemOf(QTreeWidgetItem* node);
  TKVArchItem* SelectedItem() const { return ItemOf(currentItem()); }
  // The node that shows `item`, or null.
  QTreeWidgetItem* NodeOf(TKVArchItem* item) const;

  TKVTreeNode* AddChild(TKVTreeNode* parent, const std::string& text, TKVArchItem* item) override;

 signals:
  // The selection moved to `item` (null: nothing selected).
  void SelectedItemChanged(kv::TKVArchItem* item);
  // A right click on a node (never elsewhere): where the context menu goes,
  // below the node's text at the mouse's horizontal position.
  void NodeContextMenu(kv::TKVArchItem* item, const QPoint& globalPos);

 protected:
  // A left click on a node's icon opens or closes it; on its text it opens.
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  TKVArchives* root_ = nullptr;
  TKVArchViewerPanel* panel_ = nullptr;
  QMetaObject::Connection activated_;
};

}  // namespace kv
