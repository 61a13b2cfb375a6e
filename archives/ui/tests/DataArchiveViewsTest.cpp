// The data archive viewers as real widgets on the offscreen platform: the
// list with its columns, sorting, selection rules and context menu, and the
// content as text or as a hex dump, made through the viewer panel.
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "archives/DataArchives.h"
#include "archives/tests/ArchTestSupport.h"
#include "archives/ui/ArchQtUi.h"
#include "archives/ui/ExportDialogs.h"
#include "archives/ui/ArchTreeView.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/FrameDataArchives.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// One QApplication per test binary, created on first use; argc and argv stay static because
// QApplication keeps referring to them.
QApplication* App() {
  static int argc = 1;
  static char name[] = "archives_data_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Writes the bytes as they are, replacing any earlier file of that name.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

class DataViews : public test::ArchFixture {
 protected:
  // Each test gets a set folder with an empty UserData folder inside it. It also gets a fresh
  // panel, made only after App() so that the application exists.
  void SetUp() override {
    App();
    ArchFixture::SetUp();
    root = Folder("set");
    data = root + "/UserData";
    fs::create_directories(data);
    panel = std::make_unique<TKVArchViewerPanel>();
    panel->resize(800, 400);
  }
  // The files go into UserData, but the list is opened on the set folder above it.
  void Open(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) Write(data + "/" + name, bytes);
    ASSERT_EQ(list.OpenFile(root), kArchOk);
  }
  // Returns null when the panel's current viewer is not a data-archive list.
  TFrameDataArchives* ShowList() {
    list.ShowViewer(*panel);
    return qobject_cast<TFrameDataArchives*>(panel->CurrentViewer());
  }
  TFrameDataArchive* ShowItem(const std::string& name) {
    // An unknown name makes IndexOfName return -1, and this helper then returns null.
    const int i = list.IndexOfName(name);
    if (i < 0) return nullptr;
    list.Data(i)->ShowViewer(*panel);
    return qobject_cast<TFrameDataArchive*>(panel->CurrentViewer());
  }
  static QStringList Column(const TFrameDataArchives& f, int column) {
    QStringList out;
    for (int i = 0; i < f.lvDataArchs->topLevelItemCount(); ++i) out << f.lvDataArchs->topLevelItem(i)->text(column);
    return out;
  }
  // The selection is cleared first, so an empty list of names leaves no row selected; names with
  // no matching row are passed over.
  static void Select(TFrameDataArchives& f, const QStringList& names) {
    f.lvDataArchs->clearSelection();
    for (int i = 0; i < f.lvDataArchs->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = f.lvDataArchs->topLevelItem(i);
      if (names.contains(row->text(0))) row->setSelected(true);
    }
  }

  std::string root, data;
  TKVArchDataList list;
  std::unique_ptr<TKVArchViewerPanel> panel;  // made once the application exists; goes first
};

TEST_F(DataViews, ListShowsTheColumnsAndSortsByValue) {
  // Three files of 10, 1 and 3 bytes.
  Open({{"b10.txt", "1234567890"}, {"b9.txt", "1"}, {"A.bin", std::string("\x81\x82\x83", 3)}});
  const struct {
    const char* name;
    time_t modified;
  } stamps[] = {{"b10.txt", 1700000000}, {"b9.txt", 1600000000}, {"A.bin", 1650000000}};
  for (const auto& s : stamps) {
    // Access and modification times are both set to the chosen stamp, which makes the modified
    // order b9, A.bin, b10.
    const struct timespec t[2] = {{s.modified, 0}, {s.modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (data + "/" + s.name).c_str(), t, 0), 0);
  }
  // The list is opened again after the time change so that it reads the new modification times.
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  TFrameDataArchives* f = ShowList();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->objectName(), "FrameDataArchives");
  ASSERT_EQ(f->lvDataArchs->topLevelItemCount(), 3);
  EXPECT_EQ(f->lvDataArchs->selectionMode(), QAbstractItemView::ExtendedSelection);
  QStringList headers;
  for (int c = 0; c < 4; ++c) headers << f->lvDataArchs->headerItem()->text(c);
  EXPECT_EQ(headers, (QStringList{"Data archive name", "Created on", "Modified on", "Size"}));

  const QFontMetrics fm(f->lvDataArchs->font());
  // The size and modified columns must fit their widest sample text plus 20 px.
  EXPECT_GE(f->lvDataArchs->header()->sectionSize(3), fm.horizontalAdvance("999999999") + 20);
  EXPECT_GE(f->lvDataArchs->header()->sectionSize(2), fm.horizontalAdvance("9999-99-99 99:99:99") + 20);

  f->lvDataArchs->sortByColumn(0, Qt::AscendingOrder);
  // Name order ignores case and takes digit runs by value, so b9 comes before b10.
  EXPECT_EQ(Column(*f, 0), (QStringList{"A.bin", "b9.txt", "b10.txt"})) << "digit runs by value";
  EXPECT_EQ(Column(*f, 3), (QStringList{"3", "1", "10"}));
  // Size sorts by number: 10, 3, then 1 bytes.
  f->lvDataArchs->sortByColumn(3, Qt::DescendingOrder);
  EXPECT_EQ(Column(*f, 0), (QStringList{"b10.txt", "A.bin", "b9.txt"}));
  f->lvDataArchs->sortByColumn(2, Qt::AscendingOrder);
  EXPECT_EQ(Column(*f, 0), (QStringList{"b9.txt", "A.bin", "b10.txt"}));
  const TKVArchData& b10 = *list.Data(list.IndexOfName("b10.txt"));
  // The shown modified text must be exactly DateTimeText of the item's ModifiedAt.
  EXPECT_EQ(Column(*f, 2).last(), TFrameDataArchives::DateTimeText(b10.ModifiedAt));
}

TEST_F(DataViews, DateTimeTextIsTheWallClockAsGiven) {
  const QLocale locale = QLocale::system();
  // 2024-05-17 08:30:05 and midnight of the same day, as seconds without a zone.
  const int64_t stamp = 1715934605, midnight = 1715904000;
  const QString date = QDate(2024, 5, 17).toString(locale.dateFormat(QLocale::ShortFormat));
  EXPECT_TRUE(TFrameDataArchives::DateTimeText(stamp).startsWith(date + " "));
  EXPECT_TRUE(TFrameDataArchives::DateTimeText(stamp).contains("30"));
  EXPECT_EQ(TFrameDataArchives::DateTimeText(midnight), date) << "midnight shows the date alone";
}

TEST_F(DataViews, SelectionDecidesTheActionsAndTheMenu) {
  Open({{"a.txt", "A"}, {"b.txt", "B"}});
  TFrameDataArchives* f = ShowList();
  ASSERT_NE(f, nullptr);
  // Each row pairs a selection with the expected state of delete, rename and copy. Nothing
  // selected allows none of them, one file allows all three, and two files allow only delete.
  const struct {
    QStringList selected;
    bool del, rename, copy;
  } table[] = {
      {{}, false, false, false},
      {{"a.txt"}, true, true, true},
      {{"a.txt", "b.txt"}, true, false, false},
  };
  for (const auto& row : table) {
    Select(*f, row.selected);
    // CanAction and the enabled state of the actions must agree for every selection.
    EXPECT_EQ(f->CanAction(kArchActionDelete), row.del) << row.selected.join(",").toStdString();
    EXPECT_EQ(f->CanAction(kArchActionRename), row.rename);
    EXPECT_EQ(f->CanAction(kArchActionCopy), row.copy);
    EXPECT_EQ(f->acDelete->isEnabled(), row.del);
    EXPECT_EQ(f->acRename->isEnabled(), row.rename);
    EXPECT_EQ(f->acCopy->isEnabled(), row.copy);
    EXPECT_FALSE(f->CanAction(kArchActionExport)) << "export belongs to the tree's actions";
  }
  // The context menu has a fixed layout: copy, rename, a separator, then delete on the Del key.
  const QList<QAction*> entries = f->mnArch->actions();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0]->text(), "Copy the archive");
  EXPECT_EQ(entries[1]->text(), "Rename the archive");
  EXPECT_TRUE(entries[2]->isSeparator());
  EXPECT_EQ(entries[3]->text(), "Delete the archive");
  EXPECT_EQ(entries[3]->shortcut(), QKeySequence(Qt::Key_Delete));

  // The list knows the selection for its export.
  Select(*f, {"b.txt"});
  // While shown, the list reaches its frame through ListView and uses that frame's selection for
  // export.
  ASSERT_EQ(list.ListView(), f);
  ASSERT_EQ(f->SelectedItems().size(), 1u);
  EXPECT_EQ(f->SelectedItems()[0]->Name, "b.txt");
  EXPECT_TRUE(list.CanExport());
  list.HideViewer();
  EXPECT_EQ(list.ListView(), nullptr) << "the viewer lets go of the list when it goes";
  EXPECT_FALSE(list.CanExport());
}

TEST_F(DataViews, RenameCopyAndDeleteFromTheList) {
  Open({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
  TFrameDataArchives* f = ShowList();
  ASSERT_NE(f, nullptr);

  Select(*f, {"a.txt"});
  // ui_ is the fixture's scripted interface. inputs answers the next name prompts in order,
  // queries records each prompt, answer is the reply to yes/no boxes, and boxes records each box
  // shown.
  ui_.inputs = {"z.txt"};
  ASSERT_EQ(f->DoAction(kArchActionRename), kArchOk);
  EXPECT_TRUE(Column(*f, 0).contains("z.txt"));
  EXPECT_FALSE(Column(*f, 0).contains("a.txt"));
  EXPECT_TRUE(fs::exists(data + "/z.txt"));
  // Rename offers the current name as the starting text, while copy below starts empty.
  EXPECT_EQ(ui_.queries.back().initial, "a.txt");

  Select(*f, {"b.txt"});
  ui_.inputs = {"b copy.txt"};
  // Triggering the action instead of calling DoAction also checks that the menu action is wired to
  // the copy.
  f->acCopy->trigger();
  EXPECT_EQ(f->lvDataArchs->topLevelItemCount(), 4);
  EXPECT_TRUE(Column(*f, 0).contains("b copy.txt"));
  EXPECT_EQ(ui_.queries.back().initial, "");

  // The Del key asks, then deletes the selected files.
  Select(*f, {"b.txt", "c.txt"});
  ui_.answer = kArchAnswerNo;
  // Answering no leaves all four files in place; the same selection is set again before the second
  // try.
  QTest::keyClick(f->lvDataArchs, Qt::Key_Delete);
  EXPECT_EQ(f->lvDataArchs->topLevelItemCount(), 4);
  Select(*f, {"b.txt", "c.txt"});
  ui_.answer = kArchAnswerYes;
  QTest::keyClick(f->lvDataArchs, Qt::Key_Delete);
  EXPECT_EQ(Column(*f, 0).size(), 2);
  EXPECT_FALSE(fs::exists(data + "/b.txt"));
  EXPECT_FALSE(fs::exists(data + "/c.txt"));
  // The last box shown must be the delete confirmation string from the string table.
  EXPECT_EQ(ui_.boxes.back().first, ArchText(IDS_ARCH_DELETE_CONFIRM));
}

TEST_F(DataViews, DoubleClickAsksForTheItemsNode) {
  Open({{"a.txt", "A"}});
  TFrameDataArchives* f = ShowList();
  ASSERT_NE(f, nullptr);
  QSignalSpy spy(f, &TFrameDataArchives::ItemActivated);
  // Emitting the signal directly avoids any mouse geometry; the frame must answer with
  // ItemActivated carrying the list's data item.
  emit f->lvDataArchs->itemDoubleClicked(f->lvDataArchs->topLevelItem(0), 0);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<TKVArchItem*>(), list.Data(0));
}

TEST_F(DataViews, DoubleClickSelectsTheNodeInTheTree) {
  Write(data + "/a.txt", "A");
  Write(data + "/b.bin", "\x81");
  // The list is added to a set of its own, so the tree has a node for the list to select from.
  TKVArchives set(nullptr, false);
  TKVArchDataList* shown = set.AddNew(std::make_unique<TKVArchDataList>());
  ASSERT_EQ(shown->OpenFile(root), kArchOk);
  TKVArchTreeView tree;  // goes before the set: it lets go of the nodes
  tree.SetViewerPanel(panel.get());
  tree.SetRoot(&set);
  ASSERT_EQ(tree.topLevelItemCount(), 1);
  tree.setCurrentItem(tree.topLevelItem(0));
  auto* f = qobject_cast<TFrameDataArchives*>(panel->CurrentViewer());
  ASSERT_NE(f, nullptr);
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < f->lvDataArchs->topLevelItemCount(); ++i)
    if (f->lvDataArchs->topLevelItem(i)->text(0) == "b.bin") row = f->lvDataArchs->topLevelItem(i);
  ASSERT_NE(row, nullptr);
  emit f->lvDataArchs->itemDoubleClicked(row, 0);
  // Pending events are run before the tree's selection is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(tree.SelectedItem(), shown->Data(shown->IndexOfName("b.bin")));
  auto* content = qobject_cast<TFrameDataArchive*>(panel->CurrentViewer());
  ASSERT_NE(content, nullptr) << "the file's own viewer replaced the list";
  EXPECT_EQ(content->lbTitle->text(), "b.bin");
  tree.DetachRoot();
}

TEST_F(DataViews, TextContentInTheMemo) {
  // The lines end in CR LF except the last; the memo must show plain LF breaks and keep the tab.
  Open({{"log.csv", "t;v\r\n1;2\r\nend\tx \x80\n"}});
  TFrameDataArchive* f = ShowItem("log.csv");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->lbTitle->text(), "log.csv");
  EXPECT_FALSE(f->ViewerText->isHidden());
  EXPECT_TRUE(f->ViewerHex->isHidden());
  EXPECT_TRUE(f->ViewerText->isReadOnly());
  EXPECT_EQ(f->ViewerText->toPlainText(), QString::fromUtf8("t;v\n1;2\nend\tx \xe2\x82\xac"));

  // A rename shows at once in the title.
  ui_.inputs = {"log2.csv"};
  // Renaming through the item rather than the frame must still update the open frame's title.
  ASSERT_EQ(list.Data(0)->DoAction(kArchActionRename), kArchOk);
  EXPECT_EQ(f->lbTitle->text(), "log2.csv");
}

TEST_F(DataViews, BinaryContentAsAHexDumpAndEmptyAsNothing) {
  Open({{"m.bin", std::string("AB\x81\x00", 4)}, {"empty.dat", ""}});
  TFrameDataArchive* f = ShowItem("m.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->ViewerText->isHidden());
  EXPECT_FALSE(f->ViewerHex->isHidden());
  // The hex view counts offsets in decimal and uses a fixed-pitch font of kHexFontPixels.
  EXPECT_TRUE(f->ViewerHex->DecimalOffsets());
  EXPECT_EQ(f->ViewerHex->font().pixelSize(), TFrameDataArchive::kHexFontPixels);
  EXPECT_TRUE(QFontInfo(f->ViewerHex->font()).fixedPitch());
  const QStringList lines = f->ViewerHex->VisibleLines();
  ASSERT_EQ(lines.size(), 1);
  // Four bytes make one row: an eight-digit offset, two spaces, the bytes in hex, then a character
  // column where bytes with no printable form show as dots.
  EXPECT_TRUE(lines[0].startsWith("00000000  41 42 81 00")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("AB..")) << lines[0].toStdString();

  // A zero-byte file hides both the text memo and the hex view.
  TFrameDataArchive* e = ShowItem("empty.dat");
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->ViewerText->isHidden());
  EXPECT_TRUE(e->ViewerHex->isHidden());
}

// Counts the bytes the hex view asks for.
class CountingSource final : public IHexViewSource {
 public:
  explicit CountingSource(const TKVArchData& item) : inner_(item) {}
  uint64_t Size() const override { return inner_.Size(); }
  bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override {
    bytesRead += size;
    return inner_.ReadAt(offset, data, size);
  }
  uint64_t bytesRead = 0;

 private:
  TDataArchiveHexSource inner_;
};

TEST_F(DataViews, AFiftyMegabyteFileIsReadOnlyWhereItIsShown) {
  // 50 MiB is 52428800 bytes, which is 3276800 rows of 16 bytes.
  const uint64_t size = 50ull * 1024 * 1024;
  {
    const std::string path = data + "/big.bin";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);  // sparse: quick to make
    // Marker bytes go at the very start and the very end; everything between reads as zeros.
    const char head[] = "\x01head", tail[] = "tail\x02";
    ASSERT_EQ(::pwrite(fd, head, 5, 0), 5);
    ASSERT_EQ(::pwrite(fd, tail, 5, off_t(size - 5)), 5);
    ::close(fd);
  }
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  TFrameDataArchive* f = ShowItem("big.bin");
  ASSERT_NE(f, nullptr);
  ASSERT_FALSE(f->ViewerHex->isHidden());
  EXPECT_EQ(f->ViewerHex->RowCount(), int64_t(size / 16));

  auto counting = std::make_shared<CountingSource>(*list.Data(0));
  // The counting source is swapped in after the frame is built, so only the reads caused by the
  // scroll are measured.
  f->ViewerHex->SetSource(counting);
  f->ViewerHex->ScrollToEnd();
  const QStringList lines = f->ViewerHex->VisibleLines();
  ASSERT_FALSE(lines.isEmpty());
  // The last row starts at size - 16 = 52428784, printed in decimal and padded to eight digits.
  EXPECT_TRUE(lines.last().startsWith(QString::number(size - 16).rightJustified(8, '0') + "  "))
      << lines.last().toStdString();
  EXPECT_TRUE(lines.last().endsWith("tail.")) << lines.last().toStdString();
  EXPECT_GT(counting->bytesRead, 0u);
  EXPECT_LT(counting->bytesRead, 1024u * 1024u) << "only the rows on screen are read";
}

// The table holds description|pattern pairs. As the cases show, a description already ending in
// its own pattern stays as it is. Otherwise the patterns are appended in parentheses, with
// semicolons turned into spaces and *.* into *. Pairs are joined with ;; and an empty table gives
// an empty list.
TEST(DataViewsFilter, SaveDialogFilters) {
  const struct {
    const char* table;
    const char* qt;
  } cases[] = {
      {"All files (*.*)|*.*", "All files (*.*) (*)"},
      {"Text (*.txt)|*.txt|All files (*.*)|*.*", "Text (*.txt);;All files (*.*) (*)"},
      {"CSV|*.csv;*.txt", "CSV (*.csv *.txt)"},
      {"Text files (*.csv)|*.csv|Text files (*.txt)|*.txt", "Text files (*.csv);;Text files (*.txt)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NameFilters(c.table).join(u";;"), QString(c.qt)) << c.table;
}

}  // namespace
}  // namespace kv
