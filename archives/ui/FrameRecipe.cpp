/*
 * Builds the recipe viewers: a list of a recipe's records with a context menu for new, copy,
 * rename, save, download and delete, and a grid that edits one record's element values through a
 * delegate. The list gives its selection to the recipe by setting recipe_.ViewerSelection, which
 * the destructor clears again. Each list row holds its TKVRecord's address in the UserRole of
 * column 0, and RecordOf reads it back for sorting, selection and double-clicks. Record editors
 * share two file-level column widths: a closing editor stores them and the next one opens with
 * them.
 */
#include "archives/ui/FrameRecipe.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QVBoxLayout>

#include "archives/LogicalCompare.h"
#include "archives/ui/ArchIcons.h"
#include "archives/ui/ArchTimeText.h"
#include "archives/ui/ArchTreeView.h"
#include "components/PFS7VarEdit.h"
#include "resources/StringTable.h"

namespace kv {

namespace {

QString Text(int id) { return QString::fromStdString(ArchText(id)); }

TKVRecord* RecordOf(const QTreeWidgetItem* item) {
  // A null item gives nullptr; the address was stored as a quintptr by AddListItem.
  return item ? reinterpret_cast<TKVRecord*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// Sorts by the record behind the row: names in logical order, times and sizes by value.
class RecordItem final : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const TKVRecord* a = RecordOf(this);
    const TKVRecord* b = RecordOf(&other);
    // Falls back to Qt's own text comparison when either row carries no record.
    if (!a || !b) return QTreeWidgetItem::operator<(other);
    switch (treeWidget() ? treeWidget()->sortColumn() : 0) {
      case TFrameRecipe::kColCreated: return a->CreatedAt < b->CreatedAt;
      case TFrameRecipe::kColModified: return a->ModifiedAt < b->ModifiedAt;
      case TFrameRecipe::kColSize: return a->FileSize < b->FileSize;
      // The name column and any other column compare the record names with CompareLogical.
      default: return CompareLogical(a->GetName(), b->GetName()) < 0;
    }
  }
};

// Written by ~TFrameRecord and read by the next TFrameRecord. 0 means no widths were kept, and
// ForgetWidths returns both to 0.
int gWidth1 = 0, gWidth2 = 0;  // "FrameRecord" header widths of the last editor

}  // namespace

// --- the record list of a recipe ----------------------------------------------------

TFrameRecipe::TFrameRecipe(TKVRecipe& recipe, QWidget* parent) : QWidget(parent), recipe_(recipe) {
  setObjectName(QStringLiteral("FrameRecipe"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  lvRecords = new QTreeWidget(this);
  lvRecords->setObjectName(QStringLiteral("lvRecords"));
  lvRecords->setRootIsDecorated(false);
  lvRecords->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvRecords->setSortingEnabled(true);
  lvRecords->setContextMenuPolicy(Qt::CustomContextMenu);
  lvRecords->setHeaderLabels({Text(IDS_REC_COL_NAME), Text(IDS_REC_COL_CREATED), Text(IDS_REC_COL_MODIFIED),
                              Text(IDS_REC_COL_SIZE)});
  lvRecords->header()->setSortIndicatorShown(true);
  // The list is sorted by name ascending from the start, and sorting stays on, so rows added by
  // Refill take their sorted place.
  lvRecords->sortByColumn(kColName, Qt::AscendingOrder);
  layout->addWidget(lvRecords);

  // The name column's minimum is 0 because it takes the width the others leave; the time columns
  // fit a sample stamp plus 20, and the size seven digits plus 20.
  columns_ = new TKVListColumns(lvRecords, kColName, [this] {
    const QFontMetrics fm(lvRecords->font());
    const int stamp = fm.horizontalAdvance(QStringLiteral("9999-99-99 99:99:99")) + 20;
    return std::vector<int>{0, stamp, stamp, fm.horizontalAdvance(QStringLiteral("9999999")) + 20};
  });

  mnRecipe = new QMenu(this);
  mnRecipe->setObjectName(QStringLiteral("mnRecipe"));
  struct Entry {
    int tag;
    int text;
  };
  // Entry{0, 0} marks the separator. Each other tag goes into the action's data, where UpdateMenu
  // reads it, and into the lambda that calls DoAction.
  for (const Entry& e : {Entry{kArchActionNew, IDS_REC_MENU_NEW}, Entry{kArchActionCopy, IDS_REC_MENU_COPY},
                         Entry{kArchActionRename, IDS_REC_MENU_RENAME}, Entry{kArchActionSave, IDS_REC_MENU_SAVE},
                         Entry{kArchActionDownload, IDS_REC_MENU_DOWNLOAD}, Entry{0, 0},
                         Entry{kArchActionDelete, IDS_REC_MENU_DELETE}}) {
    if (e.tag == 0) {
      mnRecipe->addSeparator();
      continue;
    }
    QAction* a = mnRecipe->addAction(Text(e.text));
    a->setData(e.tag);
    connect(a, &QAction::triggered, this, [this, tag = e.tag] { DoAction(tag); });
  }
  // The enabled states are worked out each time the menu opens, not when the selection changes.
  connect(mnRecipe, &QMenu::aboutToShow, this, &TFrameRecipe::UpdateMenu);
  connect(lvRecords, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { mnRecipe->popup(lvRecords->viewport()->mapToGlobal(at)); });
  connect(lvRecords, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (TKVRecord* r = RecordOf(item)) emit recordActivated(r);
  });

  // The recipe's export takes every record while the archive tree has the
  // focus, else the rows selected here (none: nothing to export).
  recipe_.ViewerSelection = [this] {
    return qobject_cast<TKVArchTreeView*>(QApplication::focusWidget()) != nullptr ? recipe_.Records()
                                                                                 : SelectedRecords();
  };
  Refill();
}

// The callback captures this, so it is cleared before the frame goes.
TFrameRecipe::~TFrameRecipe() { recipe_.ViewerSelection = nullptr; }

void TFrameRecipe::AddListItem(TKVRecord& record) {
  auto* item = new RecordItem(lvRecords);
  // Column 0 holds the record's address, which RecordOf and the sort rely on.
  item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&record)));
  item->setText(kColName, QString::fromStdString(record.GetName()));
  const TKVArchTimeText times;
  item->setText(kColCreated, times.WallSeconds(record.CreatedAt));
  item->setText(kColModified, times.WallSeconds(record.ModifiedAt));
  item->setText(kColSize, QString::number(record.FileSize));
  item->setTextAlignment(kColSize, Qt::AlignRight | Qt::AlignVCenter);  // as the data archive list
  item->setIcon(kColName, ArchiveIcon16(record.ImageIndex));
}

void TFrameRecipe::Refill() {
  lvRecords->setUpdatesEnabled(false);
  // Rebuilding deletes all rows, so the selection is lost after every action that DoAction runs.
  lvRecords->clear();
  for (TKVRecord* r : recipe_.Records()) AddListItem(*r);
  columns_->Fit();
  lvRecords->setUpdatesEnabled(true);
}

std::vector<TKVRecord*> TFrameRecipe::SelectedRecords() const {
  // Records are collected in the current row order, which after sorting is the order shown.
  std::vector<TKVRecord*> out;
  for (int i = 0; i < lvRecords->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvRecords->topLevelItem(i);
    if (item->isSelected()) out.push_back(RecordOf(item));
  }
  return out;
}

bool TFrameRecipe::CanAction(int tag) const {
  const std::vector<TKVRecord*> sel = SelectedRecords();
  switch (tag) {
    // Save needs a selection and is refused if any selected record with current data cannot save;
    // for example, three rows where one has data that CanSave rejects disable it.
    case kArchActionSave: {
      if (sel.empty()) return false;
      for (TKVRecord* r : sel)
        if (r->CurrentData() && !r->CanSave()) return false;
      return true;
    }
    case kArchActionNew: return recipe_.CanNew();
    case kArchActionDelete: return recipe_.CanDelete() && !sel.empty();
    case kArchActionRename: return sel.size() == 1 && sel[0]->CanRename();
    case kArchActionCopy: return sel.size() == 1 && sel[0]->CanCopy();
    // Download is allowed as soon as one selected record has current data or comes from the
    // device; an empty selection refuses it.
    case kArchActionDownload:
      for (TKVRecord* r : sel)
        if (r->CurrentData() || r->SourceKind == kArchSourceDevice) return true;
      return false;
    default: return false;
  }
}

int TFrameRecipe::DoAction(int tag) {
  if (!CanAction(tag)) return kArchRefused;
  const std::vector<TKVRecord*> sel = SelectedRecords();
  int result = kArchOk;
  switch (tag) {
    case kArchActionSave:
      // Every selected record that can save is tried, and kArchWriteFailed is reported if any save
      // does not return kArchOk; the remaining records are still saved.
      for (TKVRecord* r : sel)
        if (r->CanSave() && r->DoSave() != kArchOk) result = kArchWriteFailed;
      break;
    case kArchActionNew: result = recipe_.DoNew(); break;
    case kArchActionDelete: result = recipe_.DeleteRecords(sel, false); break;
    case kArchActionRename: result = sel[0]->DoRename(); break;
    case kArchActionCopy: result = recipe_.CopyRecord(*sel[0]); break;
    case kArchActionDownload: result = recipe_.DownloadRecords(sel, false); break;
    default: return kArchRefused;
  }
  // The list is rebuilt from the recipe after every action, even a failed one.
  Refill();
  return result;
}

void TFrameRecipe::UpdateMenu() {
  for (QAction* a : mnRecipe->actions())
    if (!a->isSeparator()) a->setEnabled(CanAction(a->data().toInt()));
}

// --- the element editor ------------------------------------------------------------

QWidget* TKVRecordValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                              const QModelIndex& index) const {
  // The grid row is the element index, because TFrameRecord::Refill puts element i into row i.
  const int element = index.row();
  const int type = record_.ElementDataType(element);
  // The code counts these type numbers as integers; type 8 is the one formatted as float below.
  const bool integer = type == 2 || type == 3 || type == 4 || type == 5 || type == 6 || type == 7 || type == 11;
  QLineEdit* editor = nullptr;
  // The S7 value box fits where its own decimal or float text is the record's
  // text: integers without decimal places, and REAL.
  if ((integer && record_.ElementDecimals(element) == 0) || type == 8) {
    auto* box = new TPFS7VarEdit(parent);
    box->SetTypeFormat(type, type == 8 ? dfFloat : dfDecimal);
    // The box writes the value back with its own number of decimals.
    box->SetVarDot(record_.ElementDecimals(element));
    editor = box;
  } else {
    editor = new QLineEdit(parent);
  }
  // The cell is the box's frame: rows stay one line of text high.
  editor->setFrame(false);
  editor->setObjectName(QStringLiteral("edValue"));
  // The element index is kept on the editor so that eventFilter can ask the record about it.
  editor->setProperty("element", element);
  // The delegate filters the keys of every editor it makes; the const_cast is needed because
  // createEditor is const.
  editor->installEventFilter(const_cast<TKVRecordValueDelegate*>(this));
  return editor;
}

void TKVRecordValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // The text comes from the record, not from the cell.
  static_cast<QLineEdit*>(editor)->setText(QString::fromStdU16String(record_.ElementValueText(index.row())));
}

void TKVRecordValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  record_.SetElementValueText(index.row(), static_cast<QLineEdit*>(editor)->text().toStdU16String());
  // Shows the stored value, limited as it was stored.
  model->setData(index, QString::fromStdU16String(record_.ElementValueText(index.row())));
}

bool TKVRecordValueDelegate::eventFilter(QObject* watched, QEvent* event) {
  // Only single-character key presses without Ctrl or Alt are handled. FilterKey returns 0 to drop
  // the key, another character to put in its place, or the same character to keep it. Kept
  // printable characters are inserted here; control characters (text below 0x20) go on to the
  // delegate's normal handling.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* edit = qobject_cast<QLineEdit*>(watched);
    const QString text = key->text();
    if (edit && text.size() == 1 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
      const char16_t ch = text.at(0).unicode();
      const char16_t out = record_.FilterKey(edit->property("element").toInt(), ch);
      if (out == 0) return true;
      if (out != ch) {
        edit->insert(QString(QChar(out)));
        return true;
      }
      // Typed characters go in directly: the S7 box's own filter knows no
      // decimal places and would refuse what the record allows.
      if (ch >= 0x20) {
        edit->insert(text);
        return true;
      }
    }
  }
  return QStyledItemDelegate::eventFilter(watched, event);
}

TFrameRecord::TFrameRecord(TKVRecord& record, QWidget* parent) : QWidget(parent), record_(record) {
  setObjectName(QStringLiteral("FrameRecord"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  grElements = new QTableWidget(this);
  grElements->setObjectName(QStringLiteral("grElements"));
  grElements->setColumnCount(2);
  grElements->setHorizontalHeaderLabels({Text(IDS_REC_COL_ELEMENT), Text(IDS_REC_COL_VALUE)});
  grElements->verticalHeader()->hide();
  grElements->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  grElements->setSelectionMode(QAbstractItemView::SingleSelection);
  // A cell's editor opens on a double-click, the edit key, any typed key, or a click on the cell
  // that is already selected.
  grElements->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Only the value column has the delegate; the element column is made read-only through its item
  // flags.
  grElements->setItemDelegateForColumn(1, new TKVRecordValueDelegate(record_, grElements));
  layout->addWidget(grElements);
  Refill();
  // The last closed editor's widths are reused only when both are set; otherwise the columns fit
  // their contents.
  if (gWidth1 > 0 && gWidth2 > 0) {
    grElements->setColumnWidth(0, gWidth1);
    grElements->setColumnWidth(1, gWidth2);
  } else {
    grElements->resizeColumnsToContents();
  }
}

TFrameRecord::~TFrameRecord() {
  gWidth1 = grElements->columnWidth(0);
  gWidth2 = grElements->columnWidth(1);
}

// Key 1 gives the element column's width and key 2 the value column's; any other key gives 0.
int TFrameRecord::SavedWidth(int key) { return key == 1 ? gWidth1 : key == 2 ? gWidth2 : 0; }
void TFrameRecord::ForgetWidths() { gWidth1 = gWidth2 = 0; }

void TFrameRecord::Refill() {
  const int n = record_.ElementCount();
  grElements->setRowCount(n);
  for (int i = 0; i < n; ++i) {
    auto* name = new QTableWidgetItem(QString::fromStdU16String(record_.ElementText(i)));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    // Both cells of row i carry i + 100 in UserRole.
    name->setData(Qt::UserRole, i + 100);
    grElements->setItem(i, 0, name);
    auto* value = new QTableWidgetItem(QString::fromStdU16String(record_.ElementValueText(i)));
    value->setData(Qt::UserRole, i + 100);
    grElements->setItem(i, 1, value);
  }
}

bool TFrameRecord::CanAction(int tag) const {
  // Only save and download apply to a single record; every other tag is refused.
  if (tag == kArchActionSave) return record_.CanSave();
  if (tag == kArchActionDownload) return record_.CanDownload();
  return false;
}

int TFrameRecord::DoAction(int tag) {
  if (!CanAction(tag)) return kArchRefused;
  // Any tag other than save that passed CanAction is download.
  return tag == kArchActionSave ? record_.DoSave() : record_.DoDownload();
}

void RegisterRecordViewers(TKVArchViewerPanel& panel) {
  // Each factory casts the item to the kind it is registered for; a record with no elements gets
  // nullptr in place of an editor.
  panel.Register(kArchKindRecipe, [](TKVArchItem& item, QWidget* p) -> QWidget* {
    return new TFrameRecipe(static_cast<TKVRecipe&>(item), p);
  });
  panel.Register(kArchKindRecord, [](TKVArchItem& item, QWidget* p) -> QWidget* {
    auto& record = static_cast<TKVRecord&>(item);
    return record.ElementCount() > 0 ? new TFrameRecord(record, p) : nullptr;
  });
}

}  // namespace kv
