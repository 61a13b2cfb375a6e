#pragma once
// The viewer of an alarm or event archive: the list of its messages with the
// columns date and time, ID, status and text, sortable by every column (a
// second click on the same header reverses the order).
#include <QAbstractTableModel>
#include <QTreeView>
#include <QWidget>
#include <vector>

#include "archives/ArchMessages.h"
#include "archives/ui/ArchTimeText.h"
#include "archives/ui/ArchViewerPanel.h"

namespace kv {

// The rows of one archive; texts are made when a row is shown, so a large
// archive fills quickly.
class TKVMsgListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TKVMsgListModel(QObject* parent = nullptr);
  // Takes the rows in the archive's order.
  void SetRows(std::vector<TKVMsgRow> rows);
  const std::vector<TKVMsgRow>& Rows() const { return rows_; }

  // The time stamp as the system writes a date and time: short date, a
  // blank, long time; the time is left out at exactly midnight.
  QString DateTimeText(const DateTime& t) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  std::vector<TKVMsgRow> rows_;
  TKVArchTimeText times_;
};

class TFrameMessages : public QWidget, public IArchViewerFrame {
  Q_OBJECT
 public:
  TFrameMessages(TKVArchMessages& archive, QWidget* parent = nullptr);

  // Fills the list again from the archive; the rows stand in archive order
  // (oldest first) until a header is clicked.
  void Refill() override;

  QTreeView* lvMessages = nullptr;
  TKVMsgListModel* model() const { return model_; }
  TKVArchMessages& archive() const { return archive_; }

 private:
  TKVArchMessages& archive_;
  TKVMsgListModel* model_ = nullptr;
  TKVListColumns* columns_ = nullptr;  // the text takes what the others leave
};

}  // namespace kv
