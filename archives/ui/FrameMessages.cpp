/*
 * Builds the alarm and event viewer: a table model that holds the rows of one message archive and
 * formats each cell only when the view asks for it, and a frame that shows that model in a
 * sortable tree view. Refill asks the archive to fill a fresh row vector, hands it to the model
 * inside a model reset and refits the columns. Sorting is switched off in between, so the rows
 * arrive in archive order. Later header clicks reach the model's sort, which reorders rows_ in
 * place.
 */
#include "archives/ui/FrameMessages.h"

#include <QDate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLocale>
#include <QTime>
#include <QVBoxLayout>

#include "components/PFText.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

constexpr int kColumnCaptions[] = {IDS_ARCH_COL_DATETIME, IDS_ARCH_COL_ID, IDS_ARCH_COL_STATUS, IDS_ARCH_COL_TEXT};

}  // namespace

TKVMsgListModel::TKVMsgListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TKVMsgListModel::SetRows(std::vector<TKVMsgRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

QString TKVMsgListModel::DateTimeText(const DateTime& t) const { return times_.DateAndTime(t); }

int TKVMsgListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(rows_.size());
}

int TKVMsgListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TKVMsgListModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty value. UserRole gives the row's entry pointer, which still
  // finds the right message after the rows were sorted.
  if (!index.isValid() || size_t(index.row()) >= rows_.size()) return {};
  const TKVMsgRow& row = rows_[size_t(index.row())];
  if (role == Qt::UserRole) return QVariant::fromValue(static_cast<const void*>(row.entry));
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case kMsgColTime: return DateTimeText(row.entry->TimeStamp);
    case kMsgColId: return QString::number(row.entry->Number);
    case kMsgColStatus: return QString::fromStdU16String(row.entry->StatusText());
    case kMsgColText: return QString::fromStdU16String(row.text);
    default: return {};
  }
}

QVariant TKVMsgListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only the four horizontal captions are given; vertical headers and other roles get an empty
  // value.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3) return {};
  return LoadText(kColumnCaptions[section]);
}

void TKVMsgListModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column > 3) return;  // sorting switched off: keep the order
  // The views are told of a vertical reorder before and after SortMsgRows rearranges rows_ in
  // place.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  SortMsgRows(rows_, column, order == Qt::DescendingOrder);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

TFrameMessages::TFrameMessages(TKVArchMessages& archive, QWidget* parent) : QWidget(parent), archive_(archive) {
  setObjectName(QStringLiteral("FrameMessages"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvMessages = new QTreeView(this);
  lvMessages->setObjectName(QStringLiteral("lvMessages"));
  lvMessages->setRootIsDecorated(false);
  lvMessages->setUniformRowHeights(true);  // lets a long list scroll without measuring rows
  lvMessages->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMessages->setAlternatingRowColors(false);
  lvMessages->setAllColumnsShowFocus(true);
  lvMessages->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); "
                                           "border-bottom: 1px solid palette(midlight); }"));
  model_ = new TKVMsgListModel(this);
  lvMessages->setModel(model_);
  lvMessages->header()->setSortIndicatorShown(true);
  lvMessages->header()->setSectionsClickable(true);
  layout->addWidget(lvMessages);
  // Minimum widths: the time fits a sample stamp plus 20, the ID four digits, the status three
  // wide letters, and the text only 20 pixels because it takes the rest.
  columns_ = new TKVListColumns(lvMessages, kMsgColText, [this] {
    const QFontMetrics fm(lvMessages->font());
    return std::vector<int>{fm.horizontalAdvance(QStringLiteral("9999-99-99 99:99:99")) + 20,
                            fm.horizontalAdvance(QStringLiteral("9999")), fm.horizontalAdvance(QStringLiteral("WWW")),
                            20};
  });
  Refill();
}

void TFrameMessages::Refill() {
  lvMessages->setUpdatesEnabled(false);
  // Switching sorting off forgets the column and its arrow.
  lvMessages->setSortingEnabled(false);
  lvMessages->header()->setSortIndicator(-1, Qt::AscendingOrder);
  std::vector<TKVMsgRow> rows;
  archive_.FillList(rows);
  model_->SetRows(std::move(rows));
  columns_->Fit();
  // Sorting comes back on after the indicator was cleared, and sort ignores column -1, so the rows
  // stay in archive order.
  lvMessages->setSortingEnabled(true);
  lvMessages->setUpdatesEnabled(true);
}

}  // namespace kv
