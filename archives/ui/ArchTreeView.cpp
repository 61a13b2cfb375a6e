/*
 * Shows an archive tree in a QTreeWidget. Each item gets an ArchNode that is both the Qt row and
 * the item's TKVTreeNode handle, so items set their text and icon and delete their node through
 * it. Expand and collapse signals, changes of the current row and right clicks are passed to the
 * item behind the node. DetachRoot must run before the items or the view go away, so that no item
 * keeps a pointer to a destroyed node.
 */
#include "archives/ui/ArchTreeView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include "archives/ui/ArchIcons.h"
#include "archives/ui/ArchViewerPanel.h"

namespace kv {
namespace {

// A node that is also the item's handle on the view.
class ArchNode final : public QTreeWidgetItem, public TKVTreeNode {
 public:
  explicit ArchNode(TKVArchItem* item) : item_(item) {}
  void SetText(const std::string& text) override { setText(0, QString::fromStdString(text)); }
  void SetImages(int image, int /*selected*/) override { setIcon(0, ArchiveIcon16(image)); }
  void SetItem(TKVArchItem* item) override { item_ = item; }
  // Deleting a QTreeWidgetItem also takes it out of its tree, together with its children.
  void Delete() override { delete this; }
  TKVArchItem* item() const { return item_; }

 private:
  TKVArchItem* item_;
};

// Null for a null row and for rows that are not ArchNodes.
ArchNode* AsNode(QTreeWidgetItem* node) { return dynamic_cast<ArchNode*>(node); }

}  // namespace

TKVArchTreeView::TKVArchTreeView(QWidget* parent) : QTreeWidget(parent) {
  setObjectName(QStringLiteral("tvArchives"));
  setColumnCount(1);
  setHeaderHidden(true);
  setIconSize(QSize(16, 16));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // There are no branch decorations and no expand-on-double-click, so mouseReleaseEvent alone
  // opens and closes nodes, and the icon sits at the cell's left edge.
  setRootIsDecorated(false);
  setExpandsOnDoubleClick(false);
  connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* node) {
    if (TKVArchItem* item = ItemOf(node)) item->Expanded();
  });
  connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* node) {
    if (TKVArchItem* item = ItemOf(node)) item->Collapsed();
  });
  connect(this, &QTreeWidget::currentItemChanged, this, &TKVArchTreeView::OnCurrentChanged);
}

TKVArchTreeView::~TKVArchTreeView() {
  // The items outlive the view: they must not keep pointers to its nodes.
  blockSignals(true);
  DetachRoot();
}

void TKVArchTreeView::SetViewerPanel(TKVArchViewerPanel* panel) {
  // Drops the link to any previous panel before switching, so an old panel's requests no longer
  // select nodes here.
  disconnect(activated_);
  panel_ = panel;
  if (!panel_) return;
  // Queued: selecting another node destroys the viewer that asked.
  activated_ = connect(
      panel_, &TKVArchViewerPanel::ItemActivated, this,
      [this](TKVArchItem* item) {
        // The item may be gone by now: look for a node that still points at
        // it rather than asking the item.
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
          if (ItemOf(*it) == item) {
            setCurrentItem(*it);
            return;
          }
        }
      },
      Qt::QueuedConnection);
}

void TKVArchTreeView::SetRoot(TKVArchives* root) {
  DetachRoot();
  root_ = root;
  if (!root_) return;
  root_->ShowChildren = true;
  root_->AddToTree(*this, nullptr);
}

void TKVArchTreeView::DetachRoot() {
  if (root_) {
    root_->CloseViewer();
    root_->DetachTree();
  }
  // Nodes of items added outside the root, if any, let go of them too.
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it)
    if (ArchNode* node = AsNode(*it); node && node->item()) node->item()->AttachNode(nullptr);
  // clear() runs with signals blocked so no viewer is hidden or shown. The earlier blocking state
  // is then restored for callers that had already blocked, such as the destructor.
  const bool blocked = blockSignals(true);
  clear();
  blockSignals(blocked);
  root_ = nullptr;
}

TKVArchItem* TKVArchTreeView::ItemOf(QTreeWidgetItem* node) {
  ArchNode* n = AsNode(node);
  return n ? n->item() : nullptr;
}

QTreeWidgetItem* TKVArchTreeView::NodeOf(TKVArchItem* item) const {
  // Nodes made by another TKVTreeNodes implementation give null.
  if (!item || !item->Node) return nullptr;
  return dynamic_cast<ArchNode*>(item->Node);
}

TKVTreeNode* TKVArchTreeView::AddChild(TKVTreeNode* parent, const std::string& text, TKVArchItem* item) {
  auto* node = new ArchNode(item);
  node->setText(0, QString::fromStdString(text));
  // A parent that is null or not an ArchNode puts the node at the top level, which is how the
  // root's children become top-level rows.
  if (auto* p = dynamic_cast<ArchNode*>(parent))
    p->addChild(node);
  else
    addTopLevelItem(node);
  return node;
}

void TKVArchTreeView::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    QTreeWidgetItem* node = itemAt(e->position().toPoint());
    if (TKVArchItem* item = ItemOf(node)) {
      setCurrentItem(node);
      const QRect r = visualItemRect(node);
      emit NodeContextMenu(item, viewport()->mapToGlobal(QPoint(e->position().toPoint().x(), r.bottom())));
    }
    // Right clicks are accepted even away from any node, so the base class never sees them and the
    // selection does not move.
    e->accept();
    return;
  }
  QTreeWidget::mousePressEvent(e);
}

void TKVArchTreeView::mouseReleaseEvent(QMouseEvent* e) {
  QTreeWidget::mouseReleaseEvent(e);
  if (e->button() != Qt::LeftButton) return;
  const QPoint at = e->position().toPoint();
  QTreeWidgetItem* node = itemAt(at);
  if (!node || node->childCount() == 0) return;
  // The icon sits at the left of the node's cell, the text after it.
  const QRect cell = visualItemRect(node);
  // With 16-pixel icons, a click less than 20 pixels from the cell's left edge toggles the node,
  // and a click further right only opens it. Nodes without children are ignored above.
  const bool onIcon = at.x() < cell.left() + iconSize().width() + 4;
  node->setExpanded(onIcon ? !node->isExpanded() : true);
}

void TKVArchTreeView::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  // The previous item's viewer is hidden before the next one is shown. Without a panel the
  // selection is still reported, but no viewer is made.
  if (TKVArchItem* old = ItemOf(previous)) old->HideViewer();
  TKVArchItem* item = ItemOf(current);
  if (item && panel_) item->ShowViewer(*panel_);
  emit SelectedItemChanged(item);
}

}  // namespace kv
