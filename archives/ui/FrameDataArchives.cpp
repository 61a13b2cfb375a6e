/*
 * Builds the two data-archive viewers: a sortable, multi-select list of a TKVArchDataList's files,
 * and a view of one file that shows its content as text or as a hex dump. The list frame registers
 * itself as its list's view when it is built, and its destructor removes that link only if this
 * frame still holds it. Each row keeps a pointer to its TKVArchData, so sorting, selection and the
 * actions work on the data items rather than on the cell texts. Copy, rename and delete reach the
 * list through CanAction and DoAction, from the context menu or the Del key.
 */
#include "archives/ui/FrameDataArchives.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QTime>
#include <QVBoxLayout>
#include <algorithm>

#include "archives/LogicalCompare.h"
#include "archives/ui/ArchTimeText.h"
#include "archives/ui/ArchTreeView.h"
#include "components/PFText.h"
#include "platform/Text.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

// Caption string ids in Column order; LoadTexts and LeastWidths both index this array by the
// Column enum, so its order must match kColName to kColSize.
constexpr int kColumnCaptions[] = {IDS_ARCH_COL_DATA_NAME, IDS_ARCH_COL_CREATED, IDS_ARCH_COL_MODIFIED,
                                   IDS_ARCH_COL_SIZE};

// One row; sorts by the column's value rather than its text.
class DataRow final : public QTreeWidgetItem {
 public:
  explicit DataRow(TKVArchData* item) : item_(item) {}
  TKVArchData* item() const { return item_; }
  // Qt calls this while sorting. The column comes from the widget's current sort column, so
  // created, modified and size compare their raw values (a size of 10 sorts after 9, where the
  // texts would put "10" first). The name and any other column use TKVArchives::CompareNames, and
  // a row without a tree widget also compares names.
  bool operator<(const QTreeWidgetItem& other) const override {
    const TKVArchData* a = item_;
    // The other row is taken to be a DataRow too, which holds because Refill adds only DataRow
    // items.
    const TKVArchData* b = static_cast<const DataRow&>(other).item_;
    switch (treeWidget() ? treeWidget()->sortColumn() : 0) {
      case TFrameDataArchives::kColCreated: return a->CreatedAt < b->CreatedAt;
      case TFrameDataArchives::kColModified: return a->ModifiedAt < b->ModifiedAt;
      case TFrameDataArchives::kColSize: return a->FileSize < b->FileSize;
      default: return TKVArchives::CompareNames(*a, *b) < 0;
    }
  }

 private:
  TKVArchData* item_;
};

// Writes only the display texts of one row from its item; sorting never reads these texts.
void FillRow(DataRow& row) {
  const TKVArchData& d = *row.item();
  row.setText(TFrameDataArchives::kColName, QString::fromStdString(d.Name));
  row.setText(TFrameDataArchives::kColCreated, TFrameDataArchives::DateTimeText(d.CreatedAt));
  row.setText(TFrameDataArchives::kColModified, TFrameDataArchives::DateTimeText(d.ModifiedAt));
  row.setText(TFrameDataArchives::kColSize, QString::number(d.FileSize));
  row.setTextAlignment(TFrameDataArchives::kColSize, Qt::AlignRight | Qt::AlignVCenter);
}

// The text as the memo shows it: 8-bit text, every kind of line break one line end.
QString ContentText(const TKVArchData& item) {
  std::string bytes;
  // A failed read gives an empty text.
  if (!item.ReadAll(bytes)) return {};
  // The bytes are converted from code page 1252 to UTF-8 first, because QString::fromStdString
  // reads its input as UTF-8.
  QString text = QString::fromStdString(Cp1252ToUtf8(bytes));
  // CRLF is replaced before a lone CR, otherwise each CRLF would become two line ends. For example
  // "a\r\nb\rc" becomes "a\nb\nc".
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // A last line break ends the last line; it starts no empty one.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text;
}

}  // namespace

// ---- the list ----

TFrameDataArchives::TFrameDataArchives(TKVArchDataList& list, QWidget* parent) : QWidget(parent), list_(list) {
  setObjectName(QStringLiteral("FrameDataArchives"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvDataArchs = new QTreeWidget(this);
  lvDataArchs->setObjectName(QStringLiteral("lvDataArchs"));
  lvDataArchs->setColumnCount(4);
  lvDataArchs->setRootIsDecorated(false);
  lvDataArchs->setUniformRowHeights(true);
  // Several rows can be selected: delete acts on all of them, while copy and rename need exactly
  // one.
  lvDataArchs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvDataArchs->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvDataArchs->setAllColumnsShowFocus(true);
  // A right-click emits customContextMenuRequested, which is connected to ShowMenu below.
  lvDataArchs->setContextMenuPolicy(Qt::CustomContextMenu);
  lvDataArchs->header()->setSortIndicatorShown(true);
  lvDataArchs->header()->setSectionsClickable(true);
  // The filter sees the Del key before the tree widget handles it; see eventFilter.
  lvDataArchs->installEventFilter(this);
  layout->addWidget(lvDataArchs);

  mnArch = new QMenu(this);
  mnArch->setObjectName(QStringLiteral("mnArch"));
  acCopy = mnArch->addAction(QString());
  acRename = mnArch->addAction(QString());
  mnArch->addSeparator();
  acDelete = mnArch->addAction(QString());
  acDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  // Only shown in the menu: the Del key reaches the list through its key handling.
  acDelete->setShortcutContext(Qt::WidgetShortcut);
  // The tag in each action's data is what the triggered lambda passes to DoAction.
  acCopy->setData(kArchActionCopy);
  acRename->setData(kArchActionRename);
  acDelete->setData(kArchActionDelete);
  for (QAction* a : {acCopy, acRename, acDelete})
    connect(a, &QAction::triggered, this, [this, a] { DoAction(a->data().toInt()); });

  connect(lvDataArchs, &QTreeWidget::customContextMenuRequested, this, &TFrameDataArchives::ShowMenu);
  connect(lvDataArchs, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row, int) {
    // The dynamic_cast skips any row that is not a DataRow.
    if (auto* r = dynamic_cast<DataRow*>(row)) emit ItemActivated(r->item());
  });
  // Keeps the menu actions' enabled states in step with the selection.
  connect(lvDataArchs, &QTreeWidget::itemSelectionChanged, this, &TFrameDataArchives::UpdateActions);

  // LoadTexts needs the actions made above, and it sets the header captions before the columns are
  // fitted.
  LoadTexts();
  // The name takes what the others leave.
  columns_ = new TKVListColumns(lvDataArchs, kColName, [this] { return LeastWidths(); });
  // Refill calls columns_->Fit, so columns_ must exist before this call.
  Refill();
  // The frame becomes the list's view only after its rows exist; the destructor undoes this.
  list_.SetListView(this);
}

TFrameDataArchives::~TFrameDataArchives() {
  // The view is cleared only if it still points at this frame, so a frame registered later keeps
  // its place.
  if (list_.ListView() == this) list_.SetListView(nullptr);
}

QString TFrameDataArchives::DateTimeText(int64_t stamp) { return TKVArchTimeText().WallSeconds(stamp); }

void TFrameDataArchives::LoadTexts() {
  QStringList captions;
  for (int id : kColumnCaptions) captions << LoadText(id);
  lvDataArchs->setHeaderLabels(captions);
  acCopy->setText(tr("Copy the archive"));
  acRename->setText(tr("Rename the archive"));
  acDelete->setText(tr("Delete the archive"));
}

// Minimum widths in Column order. Each is the caption width plus 20 pixels of padding, and the
// time and size columns are at least as wide as a sample stamp or a nine-digit size, with the same
// padding. The name gets only its caption width because it takes the space the others leave.
std::vector<int> TFrameDataArchives::LeastWidths() const {
  const QFontMetrics fm(lvDataArchs->font());
  auto caption = [&](int column) { return fm.horizontalAdvance(LoadText(kColumnCaptions[column])) + 20; };
  const int stamp = fm.horizontalAdvance(QStringLiteral("9999-99-99 99:99:99")) + 20;
  return {caption(kColName), std::max(caption(kColCreated), stamp), std::max(caption(kColModified), stamp),
          std::max(caption(kColSize), fm.horizontalAdvance(QStringLiteral("999999999")) + 20)};
}

void TFrameDataArchives::changeEvent(QEvent* e) {
  // A language change reloads the captions and menu texts and refits the columns, since the
  // caption widths change with the language.
  if (e->type() == QEvent::LanguageChange) {
    LoadTexts();
    columns_->Fit();
  }
  QWidget::changeEvent(e);
}

void TFrameDataArchives::Refill() {
  // Sorting is switched off and the sort indicator cleared before the old rows go, so the new rows
  // keep the list's index order.
  lvDataArchs->setUpdatesEnabled(false);
  lvDataArchs->setSortingEnabled(false);
  lvDataArchs->header()->setSortIndicator(-1, Qt::AscendingOrder);
  // clear deletes the old DataRow items; any row pointers held elsewhere are invalid after this.
  lvDataArchs->clear();
  QList<QTreeWidgetItem*> rows;
  for (int i = 0; i < list_.Count; ++i) {
    auto* row = new DataRow(list_.Data(i));
    FillRow(*row);
    rows << row;
  }
  // All rows are added in one call, in list order from 0 to Count - 1.
  lvDataArchs->addTopLevelItems(rows);
  columns_->Fit();
  lvDataArchs->setSortingEnabled(true);
  // Turning sorting back on would sort by the header's column; resetting the indicator to -1
  // leaves the rows unsorted until a header is clicked.
  lvDataArchs->header()->setSortIndicator(-1, Qt::AscendingOrder);
  lvDataArchs->setUpdatesEnabled(true);
  // The old selection is gone with the old rows, so the actions are worked out again.
  UpdateActions();
}

TKVArchData* TFrameDataArchives::RowItem(int row) const {
  // Gives nullptr for an out-of-range row or for a row that is not a DataRow.
  auto* r = dynamic_cast<DataRow*>(lvDataArchs->topLevelItem(row));
  return r ? r->item() : nullptr;
}

std::vector<TKVArchData*> TFrameDataArchives::SelectedItems() const {
  std::vector<TKVArchData*> out;
  // In row order, not in the order the rows were clicked.
  for (int i = 0; i < lvDataArchs->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = lvDataArchs->topLevelItem(i);
    if (row->isSelected()) out.push_back(static_cast<DataRow*>(row)->item());
  }
  return out;
}

bool TFrameDataArchives::TreeHasFocus() const {
  // True when the widget with the keyboard focus is a TKVArchTreeView or derives from one; false
  // when no widget has the focus.
  return qobject_cast<TKVArchTreeView*>(QApplication::focusWidget()) != nullptr;
}

bool TFrameDataArchives::CanAction(int tag) const {
  // The selection is counted on each call. Delete needs the list's permission and at least one
  // row; rename and copy need exactly one row, so two selected rows disable both. Any other tag is
  // refused.
  const size_t selected = SelectedItems().size();
  switch (tag) {
    case kArchActionDelete: return list_.CanDelete() && selected > 0;
    case kArchActionRename:
    case kArchActionCopy: return selected == 1;
    default: return false;
  }
}

int TFrameDataArchives::DoAction(int tag) {
  // The check runs again before acting, so the Del key with nothing selected returns kArchRefused.
  // Rename and copy act on the first selected item, which is then the only one; their results pass
  // straight through from the list and item calls.
  if (!CanAction(tag)) return kArchRefused;
  const std::vector<TKVArchData*> items = SelectedItems();
  switch (tag) {
    case kArchActionDelete: return list_.AskDelete(items, true);
    case kArchActionRename: return items.front()->Rename(true);
    case kArchActionCopy: return items.front()->Copy(true);
    default: return kArchRefused;
  }
}

void TFrameDataArchives::UpdateActions() {
  acCopy->setEnabled(CanAction(kArchActionCopy));
  acRename->setEnabled(CanAction(kArchActionRename));
  acDelete->setEnabled(CanAction(kArchActionDelete));
}

void TFrameDataArchives::ShowMenu(const QPoint& pos) {
  // The enabled states are refreshed just before the menu pops up; pos is in viewport coordinates,
  // so it is mapped from the viewport.
  UpdateActions();
  mnArch->popup(lvDataArchs->viewport()->mapToGlobal(pos));
}

bool TFrameDataArchives::eventFilter(QObject* watched, QEvent* e) {
  // Only an unmodified Del on the list is taken; Shift+Del or Ctrl+Del pass on to the tree widget.
  // The key press is consumed even when DoAction refuses.
  if (watched == lvDataArchs && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete && static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier) {
    DoAction(kArchActionDelete);
    return true;
  }
  return QWidget::eventFilter(watched, e);
}

// ---- one file ----

TFrameDataArchive::TFrameDataArchive(TKVArchData& item, QWidget* parent) : QWidget(parent), item_(item) {
  setObjectName(QStringLiteral("FrameDataArchive"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lbTitle = new QLabel(this);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  ViewerText = new QPlainTextEdit(this);
  ViewerText->setObjectName(QStringLiteral("ViewerText"));
  ViewerText->setReadOnly(true);
  ViewerText->setLineWrapMode(QPlainTextEdit::NoWrap);
  ViewerHex = new TPFHexView(this);
  ViewerHex->setObjectName(QStringLiteral("ViewerHex"));
  ViewerHex->SetDecimalOffsets(true);
  // A fixed pixel height, so the dump keeps its size whatever the screen scaling.
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPixelSize(kHexFontPixels);
  ViewerHex->setFont(mono);
  layout->addWidget(lbTitle);
  // Both viewers get stretch 1, but at most one is visible at a time, so the visible one fills the
  // frame below the title.
  layout->addWidget(ViewerText, 1);
  layout->addWidget(ViewerHex, 1);
  Refill();
}

void TFrameDataArchive::Refill() {
  // The title is always set. Without content both viewers are hidden and the hex view's source is
  // released; otherwise IsText picks the text memo or the hex view, and the other viewer is
  // cleared and hidden.
  lbTitle->setText(QString::fromStdString(item_.Name));
  if (!item_.HasContent()) {
    ViewerText->clear();
    ViewerHex->SetSource(nullptr);
    ViewerText->hide();
    ViewerHex->hide();
    return;
  }
  if (item_.IsText) {
    ViewerHex->SetSource(nullptr);
    ViewerHex->hide();
    ViewerText->setPlainText(ContentText(item_));
    ViewerText->show();
  } else {
    ViewerText->clear();
    ViewerText->hide();
    // A new source is made on each refill; it reads the content size when it is built, so a change
    // in size only shows after another Refill.
    ViewerHex->SetSource(std::make_shared<TDataArchiveHexSource>(item_));
    ViewerHex->show();
  }
}

void RegisterDataArchiveViewers(TKVArchViewerPanel& panel) {
  // The list viewer's ItemActivated is forwarded to the panel's ItemActivated signal. The casts
  // rely on the panel calling each factory only with items of the kind it was registered for.
  panel.Register(kArchKindDataList, [&panel](TKVArchItem& item, QWidget* parent) -> QWidget* {
    auto* frame = new TFrameDataArchives(static_cast<TKVArchDataList&>(item), parent);
    QObject::connect(frame, &TFrameDataArchives::ItemActivated, &panel, &TKVArchViewerPanel::ItemActivated);
    return frame;
  });
  panel.Register(kArchKindData, [](TKVArchItem& item, QWidget* parent) -> QWidget* {
    return new TFrameDataArchive(static_cast<TKVArchData&>(item), parent);
  });
}

}  // namespace kv
