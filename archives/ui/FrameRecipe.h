#pragma once
// The viewers of the recipe records: the record list of a recipe
// (TFrameRecipe) and the element editor of one record (TFrameRecord).
#include <QLineEdit>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>
#include <vector>

#include "archives/Recipes.h"
#include "archives/ui/ArchViewerPanel.h"

namespace kv {

class TFrameRecipe : public QWidget, public IArchViewerFrame {
  Q_OBJECT
 public:
  enum Column : int { kColName = 0, kColCreated = 1, kColModified = 2, kColSize = 3 };

  explicit TFrameRecipe(TKVRecipe& recipe, QWidget* parent = nullptr);
  ~TFrameRecipe() override;

  void Refill() override;
  // The records of the selected rows, in row order.
  std::vector<TKVRecord*> SelectedRecords() const;
  // The archive actions (tags 4 to 9) on the selected rows while the list has the focus.
  bool CanAction(int tag) const;
  int DoAction(int tag);

  QTreeWidget* lvRecords = nullptr;
  QMenu* mnRecipe = nullptr;
  TKVRecipe& recipe() const { return recipe_; }

 signals:
  // A double click on a row: the archive tree selects that record's node.
  void recordActivated(TKVRecord* record);

 private:
  void AddListItem(TKVRecord& record);
  void UpdateMenu();
  TKVRecipe& recipe_;
  TKVListColumns* columns_ = nullptr;  // the name takes what the others leave
};

// The value column's editor: the record's key filter before the box sees a key.
class TKVRecordValueDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  TKVRecordValueDelegate(TKVRecord& record, QObject* parent) : QStyledItemDelegate(parent), record_(record) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TKVRecord& record_;
};

class TFrameRecord : public QWidget, public IArchViewerFrame {
  Q_OBJECT
 public:
  explicit TFrameRecord(TKVRecord& record, QWidget* parent = nullptr);
  ~TFrameRecord() override;

  void Refill() override;
  // Save (4) and Download (9) on the shown record.
  bool CanAction(int tag) const;
  int DoAction(int tag);

  QTableWidget* grElements = nullptr;
  TKVRecord& record() const { return record_; }

  // The header widths kept while the archive frame exists (keys 1 and 2); 0 = size automatically.
  static int SavedWidth(int key);
  static void ForgetWidths();

 private:
  TKVRecord& record_;
};

// Registers the recipe and record viewers with the panel.
void RegisterRecordViewers(TKVArchViewerPanel& panel);

}  // namespace kv
