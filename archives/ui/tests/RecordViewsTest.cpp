// The record list of a recipe and the element editor of a record, as widgets
// on the offscreen platform, over a project made by kv-pfbuild.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "archives/tests/ArchTestSupport.h"
#include "archives/ui/ArchTreeView.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/FrameRecipe.h"
#include "components/PFS7VarEdit.h"
#include "runtime/recipes/tests/RecipeTestProject.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::BreadDefaults;
using test::BreadTypes;
using test::kBreadId;
using test::RecordFileBytes;

QApplication* App() {
  static int argc = 1;
  static char name[] = "archives_record_views_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Creates any missing parent folders first, then writes the bytes in binary mode; a failed open or
// write is not reported, so the problem only shows later, in an OpenFile result or a size check.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Row indices of the Bread recipe's elements in the element grid, also used as the element index
// for ElementValueText when a saved record is read back.
enum { kWater = 1, kFlour = 4, kOffset = 6, kTemp = 7, kLabel = 14 };

class RecordViews : public test::ArchFixture {
 protected:
  // The application must exist before the fixture or any widget. The names make logical order
  // (rec1, rec2, rec10) differ from plain text order (rec1, rec10, rec2). rec1 is 40 bytes longer
  // than the other two, equal, files, so a sort by size tells it apart.
  void SetUp() override {
    App();
    ArchFixture::SetUp();
    if (test::PfBuildPath().empty()) GTEST_SKIP() << "kv-pfbuild is not built (KV_TOOLS=OFF)";
    ASSERT_TRUE(Load(test::RecipeProject(), "record-views"));
    folder_ = Folder("set");
    bread_ = folder_ + "/Recipes/Bread/";
    const auto defaults = RecordFileBytes(kBreadId, BreadTypes(), BreadDefaults());
    WriteFile(bread_ + "rec10.rec", defaults);
    WriteFile(bread_ + "rec2.rec", defaults);
    auto longer = defaults;
    longer.resize(defaults.size() + 40);  // a bigger file, still a valid record
    WriteFile(bread_ + "rec1.rec", longer);
    list_ = std::make_unique<TKVRecList>(rt_.get());
    ASSERT_EQ(list_->OpenFile(folder_, false), kArchOk);
    bread = list_->FindRecipe("Bread");
  }
  // The list is dropped before the fixture's runtime. The widths TFrameRecord keeps from one
  // editor to the next are cleared, so one test's column widths never reach another test.
  void TearDown() override {
    list_.reset();
    TFrameRecord::ForgetWidths();
    ArchFixture::TearDown();
  }
  // Column 0 of each top-level row, in the order the view currently shows them.
  static std::vector<QString> Names(QTreeWidget* lv) {
    std::vector<QString> out;
    for (int i = 0; i < lv->topLevelItemCount(); ++i) out.push_back(lv->topLevelItem(i)->text(0));
    return out;
  }
  // The view commits and closes editors through queued calls and deferred deletes.
  static void Settle() {
    // processEvents runs the queued commit and close calls. The explicit DeferredDelete pass then
    // destroys the closed editor, so the next findChild for "edValue" meets only the newly opened
    // one.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Types into the value cell of `row` and commits with Return.
  static QString Edit(TFrameRecord& frame, int row, const char* keys) {
    // Opens the editor on column 1 of the row and finds it by its object name. If none opens, the
    // marker text makes the failing case readable in the expectation instead of crashing. The
    // editor starts with the current value, hence the clear before typing. The result is read
    // after Settle, so it is the text the grid kept after the commit.
    QTableWidget* grid = frame.grElements;
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    auto* editor = grid->findChild<QLineEdit*>(QStringLiteral("edValue"));
    if (!editor) return QStringLiteral("<no editor>");
    editor->clear();
    QTest::keyClicks(editor, keys);
    QTest::keyClick(editor, Qt::Key_Return);
    Settle();
    return grid->item(row, 1)->text();
  }

  // bread_ is the recipe's record folder with a trailing slash, so file names are appended
  // directly.
  std::string folder_, bread_;
  std::unique_ptr<TKVRecList> list_;
  TKVRecipe* bread = nullptr;
};

TEST_F(RecordViews, RecipeListShowsRowsSortedLogicallyAndBySize) {
  TFrameRecipe frame(*bread);
  QTreeWidget* lv = frame.lvRecords;
  // Four columns with fixed captions; the rows start in logical name order.
  ASSERT_EQ(lv->columnCount(), 4);
  EXPECT_EQ(lv->headerItem()->text(0), "Record name");
  EXPECT_EQ(lv->headerItem()->text(1), "Created on");
  EXPECT_EQ(lv->headerItem()->text(2), "Modified on");
  EXPECT_EQ(lv->headerItem()->text(3), "Size");
  EXPECT_EQ(Names(lv), (std::vector<QString>{"rec1", "rec2", "rec10"}));
  const QFontMetrics fm(lv->font());
  // The date column must be at least as wide as a full date-time pattern in the list's font, plus
  // 20 pixels.
  EXPECT_GE(lv->columnWidth(1), fm.horizontalAdvance(QStringLiteral("9999-99-99 99:99:99")) + 20);
  // Descending size puts rec1, the file 40 bytes longer, first; its Size cell shows the record's
  // FileSize as a plain number.
  lv->sortByColumn(TFrameRecipe::kColSize, Qt::DescendingOrder);
  EXPECT_EQ(Names(lv).front(), "rec1");
  EXPECT_EQ(lv->topLevelItem(0)->text(3), QString::number(bread->FindRecord("rec1.rec")->FileSize));
  // Descending by name reverses the logical order, so rec10 comes before rec2 and not after it.
  lv->sortByColumn(TFrameRecipe::kColName, Qt::DescendingOrder);
  EXPECT_EQ(Names(lv), (std::vector<QString>{"rec10", "rec2", "rec1"}));

  // After that sort row 0 is rec10, and a double click there must emit recordActivated carrying
  // exactly that record.
  QSignalSpy activated(&frame, &TFrameRecipe::recordActivated);
  emit lv->itemDoubleClicked(lv->topLevelItem(0), 0);
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated.at(0).at(0).value<TKVRecord*>(), bread->FindRecord("rec10.rec"));
}

TEST_F(RecordViews, RecipeMenuFollowsTheSelection) {
  TFrameRecipe frame(*bread);
  QTreeWidget* lv = frame.lvRecords;
  // Seven menu entries, separators included. With no selection New is allowed but Rename and
  // Delete are not. One selected row enables Rename, Copy and Download, while Save stays off until
  // a change is made.
  ASSERT_EQ(frame.mnRecipe->actions().size(), 7);
  EXPECT_TRUE(frame.CanAction(kArchActionNew));
  EXPECT_FALSE(frame.CanAction(kArchActionRename));
  EXPECT_FALSE(frame.CanAction(kArchActionDelete));
  lv->topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(frame.CanAction(kArchActionRename));
  EXPECT_TRUE(frame.CanAction(kArchActionCopy));
  EXPECT_TRUE(frame.CanAction(kArchActionDownload));
  EXPECT_FALSE(frame.CanAction(kArchActionSave));  // nothing changed
  // A second selected row turns Rename off but keeps Delete.
  lv->topLevelItem(1)->setSelected(true);
  EXPECT_FALSE(frame.CanAction(kArchActionRename));
  EXPECT_TRUE(frame.CanAction(kArchActionDelete));
  // The menu refreshes its enabled states just before it shows. The data of each action holds its
  // action id, and its enabled state must agree with CanAction.
  emit frame.mnRecipe->aboutToShow();
  for (QAction* a : frame.mnRecipe->actions())
    if (!a->isSeparator()) {
      EXPECT_EQ(a->isEnabled(), frame.CanAction(a->data().toInt())) << a->text().toStdString();
    }

  // Delete the two selected records: the rows and files go.
  ui_.answer = kArchAnswerYes;
  // Rows 0 and 1 were rec1 and rec2 in logical order; the scripted yes answers the delete
  // confirmation.
  ASSERT_EQ(frame.DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(Names(lv), (std::vector<QString>{"rec10"}));
  EXPECT_FALSE(fs::exists(bread_ + "rec1.rec"));
  EXPECT_FALSE(fs::exists(bread_ + "rec2.rec"));
  EXPECT_TRUE(fs::exists(bread_ + "rec10.rec"));

  // Rename through the menu: the row shows the new name.
  lv->topLevelItem(0)->setSelected(true);
  // The scripted input is the name the rename prompt receives.
  ui_.inputs = {"renamed"};
  ASSERT_EQ(frame.DoAction(kArchActionRename), kArchOk);
  EXPECT_EQ(Names(lv), (std::vector<QString>{"renamed"}));
}

// The recipe's export takes every record while the archive tree has the
// focus, and otherwise the rows selected in the list, wherever the focus is.
TEST_F(RecordViews, RecipeExportTakesAllRecordsFromTheTreeElseTheSelectedRows) {
  // The window must be shown and active for setFocus to move the focus; otherwise the focus checks
  // below fail on the platform, not on the frame.
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* tree = new TKVArchTreeView(&window);
  auto* other = new QLineEdit(&window);
  auto* frame = new TFrameRecipe(*bread, &window);
  layout->addWidget(tree);
  layout->addWidget(other);
  layout->addWidget(frame);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTreeWidget* lv = frame->lvRecords;
  // Sorted, so that only membership is compared and not the order ViewerSelection returns.
  auto names = [&] {
    std::vector<std::string> out;
    for (TKVRecord* r : bread->ViewerSelection()) out.push_back(r->Name);
    std::sort(out.begin(), out.end());
    return out;
  };
  // Reports whether the focus really landed, so a case stops at its ASSERT instead of testing the
  // wrong widget.
  auto focus = [](QWidget* w) {
    w->setFocus();
    QCoreApplication::processEvents();
    return w->hasFocus();
  };
  const std::vector<std::string> all{"rec1.rec", "rec10.rec", "rec2.rec"};

  // No row selected: the tree exports all, anywhere else there is nothing.
  const struct {
    QWidget* widget;
    std::vector<std::string> expected;
  } noRows[] = {{tree, all}, {lv, {}}, {other, {}}};
  for (const auto& c : noRows) {
    ASSERT_TRUE(focus(c.widget)) << c.widget->metaObject()->className();
    EXPECT_EQ(names(), c.expected) << c.widget->metaObject()->className();
    EXPECT_EQ(bread->CanExport(), !c.expected.empty()) << c.widget->metaObject()->className();
  }

  // Selects every row except rec2.
  for (int i = 0; i < lv->topLevelItemCount(); ++i)
    lv->topLevelItem(i)->setSelected(lv->topLevelItem(i)->text(0) != QStringLiteral("rec2"));
  const struct {
    QWidget* widget;
    std::vector<std::string> expected;
  } twoRows[] = {{tree, all}, {lv, {"rec1.rec", "rec10.rec"}}, {other, {"rec1.rec", "rec10.rec"}}};
  for (const auto& c : twoRows) {
    ASSERT_TRUE(focus(c.widget)) << c.widget->metaObject()->className();
    EXPECT_EQ(names(), c.expected) << c.widget->metaObject()->className();
    EXPECT_TRUE(bread->CanExport()) << c.widget->metaObject()->className();
  }
}

TEST_F(RecordViews, ElementEditorFiltersKeysAndShowsStoredValues) {
  TKVRecord* r = bread->FindRecord("rec2.rec");
  // The work record must be built before the editor can show its elements.
  ASSERT_TRUE(r->BuildWorkRecord());
  TFrameRecord frame(*r);
  frame.resize(500, 600);
  frame.show();
  QTableWidget* grid = frame.grElements;
  ASSERT_EQ(grid->rowCount(), 15);
  EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Element name");
  EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Element value");
  // Names are not editable. The UserRole holds the element index plus 100, here 104 for Flour.
  EXPECT_EQ(grid->item(kFlour, 0)->text(), "Flour");
  EXPECT_EQ(grid->item(kFlour, 0)->data(Qt::UserRole).toInt(), kFlour + 100);
  EXPECT_FALSE(grid->item(kFlour, 0)->flags() & Qt::ItemIsEditable);
  EXPECT_EQ(grid->item(kTemp, 1)->text(), "180.5");

  struct Case {
    int row;
    const char* keys;
    const char* shown;
  };
  // Each case types into a cleared editor and expects the text the grid keeps after Return commits
  // it.
  const Case cases[] = {
      {kOffset, "1,5", "1.50"},     // "," becomes "." where decimals exist
      {kWater, "1.2x3", "123"},     // no "." without decimals, no letters
      {kWater, "999", "200"},       // limited to the maximum
      {kTemp, "-0,5", "0.0"},       // REAL limited to its minimum 0
      {kTemp, "99.5", "99.5"},
      {kLabel, "wheat bread", "wheat brea"},  // cut to the string's maximum length
  };
  for (const Case& c : cases) EXPECT_EQ(Edit(frame, c.row, c.keys), c.shown) << c.keys;
  // The commits mark the record changed, which is what enables Save below.
  EXPECT_TRUE(r->Changed());

  // The S7 value box serves integers without decimals and REAL; others get a plain box.
  for (int row : {kWater, kTemp, kOffset, kLabel}) {
    grid->setCurrentCell(row, 1);
    grid->editItem(grid->item(row, 1));
    auto* editor = grid->findChild<QLineEdit*>(QStringLiteral("edValue"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(qobject_cast<TPFS7VarEdit*>(editor) != nullptr, row == kWater || row == kTemp) << row;
    QTest::keyClick(editor, Qt::Key_Escape);
    Settle();
  }

  ASSERT_TRUE(frame.CanAction(kArchActionSave));
  ASSERT_EQ(frame.DoAction(kArchActionSave), kArchOk);
  // A second list reads the folder again, so the checks prove the values reached the file and not
  // just the grid.
  TKVRecList again(rt_.get());
  ASSERT_EQ(again.OpenFile(folder_, false), kArchOk);
  TKVRecord* back = again.FindRecipe("Bread")->FindRecord("rec2.rec");
  ASSERT_TRUE(back->BuildWorkRecord());
  EXPECT_EQ(back->ElementValueText(kOffset), u"1.50");
  EXPECT_EQ(back->ElementValueText(kWater), u"200");
  EXPECT_EQ(back->ElementValueText(kTemp), u"99.5");
  EXPECT_EQ(back->ElementValueText(kLabel), u"wheat brea");
}

TEST_F(RecordViews, HeaderWidthsCarryOverToTheNextEditor) {
  TKVRecord* r = bread->FindRecord("rec2.rec");
  ASSERT_TRUE(r->BuildWorkRecord());
  {
    // first is destroyed at the closing brace, and its widths must then be kept for the next
    // editor.
    TFrameRecord first(*r);
    first.grElements->setColumnWidth(0, 123);
    first.grElements->setColumnWidth(1, 77);
  }
  // SavedWidth counts from 1: entry 1 holds column 0 and entry 2 holds column 1.
  EXPECT_EQ(TFrameRecord::SavedWidth(1), 123);
  EXPECT_EQ(TFrameRecord::SavedWidth(2), 77);
  TFrameRecord second(*r);
  EXPECT_EQ(second.grElements->columnWidth(0), 123);
  EXPECT_EQ(second.grElements->columnWidth(1), 77);
}

TEST_F(RecordViews, PanelMakesTheViewersOfRecipesAndRecords) {
  TKVArchViewerPanel panel;
  // A recipe shows as a TFrameRecipe; a record shows as a TFrameRecord with one row per element.
  bread->ShowViewer(panel);
  ASSERT_NE(qobject_cast<TFrameRecipe*>(panel.CurrentViewer()), nullptr);
  TKVRecord* r = bread->FindRecord("rec10.rec");
  r->ShowViewer(panel);  // builds the editable record first
  auto* editor = qobject_cast<TFrameRecord*>(panel.CurrentViewer());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->grElements->rowCount(), 15);
  // A change of the recipe's records fills its list again.
  ui_.answer = kArchAnswerYes;
  // The record's viewer is hidden before the record is deleted. The recipe list still in the panel
  // must then show the two rows left.
  r->HideViewer();
  ASSERT_EQ(bread->DeleteRecords({r}, false), kArchOk);
  auto* list = qobject_cast<TFrameRecipe*>(static_cast<QWidget*>(panel.findChild<TFrameRecipe*>()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->lvRecords->topLevelItemCount(), 2);
}

}  // namespace
}  // namespace kv
