// The archive mode's viewers and export dialog as the user sees them in
// German: list columns wide enough for their captions and rows, the record
// editor one text line per row, the export preview without cut-off lines.
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableWidget>

#include "app/tests/ArchiveModeFixture.h"

using namespace kv;
using namespace kvtest::archmode;
using kvtest::WaitFor;
namespace fs = std::filesystem;

namespace {

// GermanFrame sets both the program's texts and the project's language to German. ExpectColumnsFit
// then checks that each list column is wide enough for its caption and rows.
class ArchiveLayout : public ArchiveModeTest {
 protected:
  // The frame in German, both for the program's texts and the project's.
  TFrameArchive* GermanFrame() {
    fs::copy_file(kvtest::BuiltModule("DEU"), exeDir_ / "kestralview.DEU");
    main_->BuildLanguageMenu();
    // Returns null if the switch fails, and the callers assert that it isn't.
    if (!main_->SwitchLanguage(1031)) return nullptr;
    TFrameArchive* frame = OpenedFrame();
    if (frame == nullptr) return nullptr;
    const int german = frame->cbLang->findData(1031);
    frame->cbLang->setCurrentIndex(german);
    // The project language is chosen as a user's choice would choose it, through the activated
    // signal.
    emit frame->cbLang->activated(german);
    return frame;
  }

  // Every column shows its whole caption and the whole text of its rows,
  // and together they fill the list's width.
  static void ExpectColumnsFit(QTreeView* view) {
    const QAbstractItemView* rows = view;
    QHeaderView* header = view->header();
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
      SCOPED_TRACE(c);
      // Each column must be at least as wide as its caption needs and as its widest row needs. The
      // widths together must also cover the whole viewport.
      EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c));
      EXPECT_GE(header->sectionSize(c), rows->sizeHintForColumn(c));
      total += header->sectionSize(c);
    }
    EXPECT_GE(total, view->viewport()->width());
  }
};

TEST_F(ArchiveLayout, ListColumnsShowTheirCaptionsAndRows) {
  const fs::path bread = medium_ / "Recipes" / "Bread";
  // Two records under Bread and an empty Cake folder; the long record and file names test the
  // column widths.
  WriteFile(bread / "Monday.rec", Bread(50));
  WriteFile(bread / "Tuesday, the second batch of the week.rec", Bread(60));
  fs::create_directories(medium_ / "Recipes" / "Cake");
  WriteFile(medium_ / "UserData" / "line 3 temperatures of the night shift.csv", {'a', ';', 'b', '\r', '\n'});
  WriteFile(medium_ / "UserData" / "a.bin", {1});
  TFrameArchive* frame = GermanFrame();
  ASSERT_NE(frame, nullptr);
  ExpectSelfClosingUpload();

  frame->acRecipeUpload->trigger();
  auto* records = qobject_cast<TFrameRecipe*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(records, nullptr);
  // Two records give two rows in the recipe list.
  ASSERT_EQ(records->lvRecords->topLevelItemCount(), 2);
  EXPECT_EQ(records->lvRecords->headerItem()->text(TFrameRecipe::kColName), QStringLiteral("Datensatzname"));
  ExpectColumnsFit(records->lvRecords);
  // Also after the window got narrower.
  main_->resize(main_->width() - 200, main_->height());
  ASSERT_TRUE(WaitFor([&] { return records->lvRecords->viewport()->width() < 500; }, 2000));
  ExpectColumnsFit(records->lvRecords);
  // The alignment is read now, before the data read-in makes another viewer the current one.
  const int sizeAlignment = records->lvRecords->topLevelItem(0)->textAlignment(TFrameRecipe::kColSize);

  frame->acDataUpload->trigger();
  auto* data = qobject_cast<TFrameDataArchives*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->lvDataArchs->topLevelItemCount(), 2);
  ExpectColumnsFit(data->lvDataArchs);
  // Sizes stand right-aligned in both lists.
  const int right = int(Qt::AlignRight | Qt::AlignVCenter);
  // Sizes are right-aligned and vertically centred in both lists.
  EXPECT_EQ(data->lvDataArchs->topLevelItem(0)->textAlignment(TFrameDataArchives::kColSize), right);
  EXPECT_EQ(sizeAlignment, right);

}

TEST_F(ArchiveLayout, RecordEditorRowsAreOneLineHighAndTheValueBoxFitsInIt) {
  WriteFile(medium_ / "Recipes" / "Bread" / "Monday.rec", Bread(50));
  fs::create_directories(medium_ / "Recipes" / "Cake");
  TFrameArchive* frame = GermanFrame();
  ASSERT_NE(frame, nullptr);
  ExpectSelfClosingUpload();
  frame->acRecipeUpload->trigger();
  // The record is selected in the tree, which makes its editor the current viewer.
  auto* list = dynamic_cast<TKVRecList*>(frame->Root()->FindKind(kArchKindRecList));
  ASSERT_NE(list, nullptr);
  TKVRecord* monday = list->FindRecipe("Bread")->FindRecord("Monday.rec");
  ASSERT_NE(monday, nullptr);
  frame->Archives->setCurrentItem(frame->Archives->NodeOf(monday));
  auto* editor = qobject_cast<TFrameRecord*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(editor, nullptr);
  QTableWidget* grid = editor->grElements;
  ASSERT_GT(grid->rowCount(), 1);
  const QFontMetrics fm(grid->font());
  for (int row = 0; row < grid->rowCount(); ++row) {
    // Each row is at least one font line high and less than two.
    EXPECT_GE(grid->rowHeight(row), fm.height()) << row;
    EXPECT_LT(grid->rowHeight(row), 2 * fm.height()) << row;
  }
  // The value box opened on a row shows a whole line of text.
  grid->setCurrentCell(1, 1);
  // Row 1, column 1 is opened for editing, and the line edit created in it must be at least one
  // font line high.
  grid->editItem(grid->item(1, 1));
  auto* box = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(1, 1)));
  ASSERT_NE(box, nullptr);
  EXPECT_GE(box->contentsRect().height(), fm.height());
}

TEST_F(ArchiveLayout, TrendExportPreviewShowsWholeLines) {
  PutTankArchive();
  TFrameArchive* frame = GermanFrame();
  ASSERT_NE(frame, nullptr);
  ExpectSelfClosingUpload();
  frame->acTrendUpload->trigger();
  ASSERT_TRUE(frame->acTrendExport->isEnabled());
  bool shown = false;
  answer_ = [&](QDialog* d) {
    auto* form = qobject_cast<TFormTrdExport*>(d);
    ASSERT_NE(form, nullptr) << d->metaObject()->className();
    shown = true;
    // The preview is filled after the dialog opens, so the test waits for it and then lets pending
    // layout events run.
    ASSERT_TRUE(WaitFor([form] { return !form->mmPreview->toPlainText().isEmpty(); }, 2000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->mmPreview->toPlainText().contains(QStringLiteral("1234567.89")));
    // A horizontal scroll maximum of 0 means that no line is wider than the preview box.
    EXPECT_EQ(form->mmPreview->horizontalScrollBar()->maximum(), 0) << form->width();
    // Cancelling closes the dialog, and shown proves that the hook ran.
    form->btnCancel->click();
  };
  frame->acTrendExport->trigger();
  EXPECT_TRUE(shown);
}

}  // namespace
