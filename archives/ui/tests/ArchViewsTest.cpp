// The archive tree view and the message list, as widgets on the offscreen
// platform, over a project made by kv-pfbuild.
#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "archives/ArchMessages.h"
#include "archives/tests/ArchTestSupport.h"
#include "archives/ui/ArchIcons.h"
#include "archives/ui/ArchQtUi.h"
#include "archives/ui/ArchTreeView.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/FrameMessages.h"

namespace kv {
namespace {

using alarms::ArchiveSignature;
using alarms::MessageKind;
using test::ArchiveBytes;
using test::ArchProject;
using test::Record;

// One QApplication serves the whole test binary; it is created on first use and never destroyed.
// argc and argv are static because QApplication keeps referring to them after construction.
QApplication* App() {
  static int argc = 1;
  static char name[] = "archives_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// The signature that the fixture's alarm.bin is written with, so the file is read back as the
// alarm archive of the set.
const uint16_t kAX = ArchiveSignature(MessageKind::kAlarm, 2);

class ArchViews : public test::ArchFixture {
 protected:
  // The application must exist before any widget is built, so App() runs ahead of the fixture's
  // own setup.
  void SetUp() override {
    App();
    ArchFixture::SetUp();
    // Without the project builder there is no project to load, so every test of this fixture is
    // skipped rather than failed.
    if (test::PfBuildPath().empty()) GTEST_SKIP() << "kv-pfbuild is not built (KV_TOOLS=OFF)";
    ASSERT_TRUE(Load(ArchProject(), "views"));
    // The expected texts in the tests below are those of this language until a test switches it.
    rt_->SetLanguage(1033);
    folder_ = Folder("set");
    // Number, state, second; all on 2024-05-17 except the third.
    const auto bytes = ArchiveBytes(kAX, 8, 4, 80,
                                    {Record(3, 2, 0, 0x24, 0x10), Record(12, 5, 0, 0x24, 0x05),
                                     Record(2, 4, 0, 0x93, 0x00), Record(1, 1, 0, 0x24, 0x07)},
                                    2);
    // The four records stay in this order in the file, and that is the archive order the message
    // list shows before any sort.
    ASSERT_TRUE(test::WriteBytes(folder_ + "/alarm.bin", bytes));
  }

  // Collects the display text of every row in one column, top to bottom.
  static std::vector<QString> Column(const QAbstractItemModel* m, int column) {
    std::vector<QString> out;
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, column).data().toString());
    return out;
  }
  static void ClickHeader(QTreeView* view, int section) {
    QHeaderView* h = view->header();
    // The middle of the section in the header viewport's coordinates; sectionViewportPosition
    // already allows for horizontal scrolling.
    const QPoint at(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
  }

  std::string folder_;
};

TEST_F(ArchViews, TreeShowsTheSetWithIconsAndTheSelectedArchiveInTheList) {
  TKVArchViewerPanel panel;
  TKVArchTreeView view;
  view.SetViewerPanel(&panel);
  TKVArchives root(rt_.get());
  ASSERT_EQ(root.OpenFile(folder_, false), kArchOk);
  view.SetRoot(&root);

  // The set holds an alarm archive and an event archive. Icons are compared by cache key, so each
  // node must carry an icon sharing the cache key of the one ArchiveIcon16 returns.
  ASSERT_EQ(view.topLevelItemCount(), 2);
  EXPECT_EQ(view.topLevelItem(0)->text(0), "Alarm archive");
  EXPECT_EQ(view.topLevelItem(1)->text(0), "Event archive");
  EXPECT_FALSE(view.topLevelItem(0)->icon(0).isNull());
  EXPECT_EQ(view.topLevelItem(0)->icon(0).cacheKey(), ArchiveIcon16(kArchIconAlarms).cacheKey());
  EXPECT_EQ(view.topLevelItem(1)->icon(0).cacheKey(), ArchiveIcon16(kArchIconEvents).cacheKey());
  EXPECT_EQ(TKVArchTreeView::ItemOf(view.topLevelItem(0)), root.Item(0));

  std::vector<TKVArchItem*> selected;
  QObject::connect(&view, &TKVArchTreeView::SelectedItemChanged, [&](TKVArchItem* item) { selected.push_back(item); });
  // Making a node current must emit SelectedItemChanged exactly once and put a message frame for
  // that archive into the panel.
  view.setCurrentItem(view.topLevelItem(0));
  ASSERT_EQ(selected, std::vector<TKVArchItem*>{root.Item(0)});
  auto* frame = qobject_cast<TFrameMessages*>(panel.CurrentViewer());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->model()->rowCount(), 4);
  EXPECT_EQ(Column(frame->model(), 1), (std::vector<QString>{"3", "12", "2", "1"}));

  // Moving on closes the viewer of the old item and opens the new one.
  view.setCurrentItem(view.topLevelItem(1));
  EXPECT_EQ(root.Item(0)->Viewer(), nullptr);
  ASSERT_NE(root.Item(1)->Viewer(), nullptr);
  // The event archive's frame replaces the alarm list in the panel and shows no rows.
  EXPECT_EQ(qobject_cast<TFrameMessages*>(panel.CurrentViewer())->model()->rowCount(), 0);

  // DetachRoot removes every node and clears each item's Node and viewer, so the items can outlive
  // the view.
  view.DetachRoot();
  EXPECT_EQ(view.topLevelItemCount(), 0);
  EXPECT_EQ(root.Item(0)->Node, nullptr);
  EXPECT_EQ(root.Item(1)->Viewer(), nullptr);
}

// A container as the recipe, trend and data lists are.
struct FolderItem final : TKVArchives {
  // The container constructor, together with ShowChildren, gives a node whose children appear
  // under it in the tree.
  explicit FolderItem(std::string name) : TKVArchives(ContainerTag{}, kArchKindDataList) {
    Name = std::move(name);
    ShowChildren = true;
  }
};

struct Leaf final : TKVArchItem {
  explicit Leaf(std::string name) {
    Name = std::move(name);
    Kind = kArchKindData;
    ShowNode = true;
    // A plain data item that shows its own node and uses the data icon both when unselected and
    // when selected.
    ImageIndex = SelectedIndex = kArchIconData;
  }
};

TEST_F(ArchViews, ClicksOpenAndCloseFoldersAndRightClicksAskForTheMenu) {
  TKVArchTreeView view;
  TKVArchives root;
  auto* folder = root.AddNew(std::make_unique<FolderItem>("Data archive"));
  folder->Add(std::make_unique<Leaf>("log 1"));
  view.SetRoot(&root);
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QTreeWidgetItem* node = view.topLevelItem(0);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->childCount(), 1);
  const QRect r = view.visualItemRect(node);
  // Points 8 px and 60 px into the row stand for its icon and its label; the test relies on those
  // offsets landing there in a 300-pixel-wide view.
  const QPoint icon(r.left() + 8, r.center().y()), label(r.left() + 60, r.center().y());

  // A click on the label expands the folder and switches both its image index and its node icon to
  // the open folder.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, label);
  EXPECT_TRUE(node->isExpanded());
  EXPECT_EQ(folder->ImageIndex, kArchIconFolderOpen);
  EXPECT_EQ(node->icon(0).cacheKey(), ArchiveIcon16(kArchIconFolderOpen).cacheKey());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, label);  // the text only opens
  EXPECT_TRUE(node->isExpanded());
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, icon);  // the icon toggles
  EXPECT_FALSE(node->isExpanded());
  EXPECT_EQ(folder->ImageIndex, kArchIconFolder);

  std::vector<TKVArchItem*> menus;
  QObject::connect(&view, &TKVArchTreeView::NodeContextMenu, [&](TKVArchItem* item, const QPoint&) { menus.push_back(item); });
  // At this point the view has only the collapsed folder row, so y = 190 hits empty viewport and
  // no menu is asked for.
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, QPoint(20, 190));  // below every node
  EXPECT_TRUE(menus.empty());
  // A right click on a node also makes it the selected item, besides emitting NodeContextMenu with
  // that item.
  QTest::mouseClick(view.viewport(), Qt::RightButton, {}, label);
  EXPECT_EQ(menus, std::vector<TKVArchItem*>{folder});
  EXPECT_EQ(view.SelectedItem(), folder);
  view.DetachRoot();
}

TEST_F(ArchViews, DeletingTheArchiveEmptiesTheList) {
  // The message-box callback checks the warning text and the yes/no flags, then answers yes so the
  // delete goes ahead.
  TKVArchQtUi ui([](const QString& text, int flags) {
    EXPECT_TRUE(text.startsWith("The deleted message archive cannot be restored back.\n\n"));
    EXPECT_EQ(flags, kArchBoxQuestionYesNo);
    return int(kArchAnswerYes);
  });
  SetArchUi(&ui);
  TKVArchViewerPanel panel;
  TKVArchTreeView view;
  view.SetViewerPanel(&panel);
  TKVArchives root(rt_.get());
  root.OpenFile(folder_, false);
  view.SetRoot(&root);
  view.setCurrentItem(view.topLevelItem(0));
  auto* frame = qobject_cast<TFrameMessages*>(panel.CurrentViewer());
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(view.SelectedItem()->CanAction(kArchActionDelete));
  // Deleting through the tree's item empties the open frame's model and removes the archive file
  // itself.
  EXPECT_EQ(view.SelectedItem()->DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(frame->model()->rowCount(), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(folder_ + "/alarm.bin")));
}

TEST_F(ArchViews, ListHasItsColumnsAndSortsByEveryHeader) {
  TKVArchAlarms archive(rt_.get());
  ASSERT_EQ(archive.OpenFile(folder_ + "/alarm.bin", true), kArchOk);
  TFrameMessages frame(archive);
  frame.resize(600, 300);
  frame.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  QTreeView* lv = frame.lvMessages;
  const QAbstractItemModel* m = lv->model();

  ASSERT_EQ(m->columnCount(), 4);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "Date and Time");
  EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "ID");
  EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "Status");
  EXPECT_EQ(m->headerData(3, Qt::Horizontal).toString(), "Text");
  const QFontMetrics fm(lv->font());
  // Each fixed-width column must fit its widest sample text with at least 20 px to spare.
  EXPECT_GE(lv->header()->sectionSize(0), fm.horizontalAdvance("9999-99-99 99:99:99") + 20);
  EXPECT_GE(lv->header()->sectionSize(1), fm.horizontalAdvance("ID") + 20);
  EXPECT_GE(lv->header()->sectionSize(2), fm.horizontalAdvance("Status") + 20);

  // Archive order until a header is clicked.
  EXPECT_EQ(Column(m, 1), (std::vector<QString>{"3", "12", "2", "1"}));
  EXPECT_EQ(Column(m, 2), (std::vector<QString>{"B", "AC", "C", "A"}));
  EXPECT_EQ(Column(m, 3),
            (std::vector<QString>{"Tank 2 level high", "air pressure low", "Tank 10 level high", "Pump overload"}));
  EXPECT_EQ(lv->header()->sortIndicatorSection(), -1);

  // The first click on a header sorts ascending. ID sorts by number, giving 1, 2, 3, 12 rather
  // than the text order 1, 12, 2, 3.
  ClickHeader(lv, 1);
  EXPECT_EQ(Column(m, 1), (std::vector<QString>{"1", "2", "3", "12"}));
  EXPECT_EQ(lv->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeader(lv, 1);  // the same header again: descending
  EXPECT_EQ(Column(m, 1), (std::vector<QString>{"12", "3", "2", "1"}));
  EXPECT_EQ(lv->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  ClickHeader(lv, 3);  // a new column starts ascending
  // Text sorting ignores case and compares digit runs by value: air pressure low, Pump overload,
  // Tank 2, Tank 10, which are IDs 12, 1, 3, 2.
  EXPECT_EQ(Column(m, 1), (std::vector<QString>{"12", "1", "3", "2"}));
  ClickHeader(lv, 0);
  EXPECT_EQ(Column(m, 1), (std::vector<QString>{"12", "1", "3", "2"}));  // :05, :07, :10, then 2093
  ClickHeader(lv, 2);
  // Status is not sorted by its text, since a text sort would put AC second.
  EXPECT_EQ(Column(m, 2), (std::vector<QString>{"A", "B", "C", "AC"}));

  // A refill (new language) forgets the sort and shows the archive order again.
  rt_->SetLanguage(1031);
  frame.Refill();
  EXPECT_EQ(lv->header()->sortIndicatorSection(), -1);
  EXPECT_EQ(Column(m, 1), (std::vector<QString>{"3", "12", "2", "1"}));
  EXPECT_EQ(Column(m, 3), (std::vector<QString>{"Tank 2 voll", "Luftdruck niedrig", "Tank 10 voll", "Pumpe überlastet"}));
}

TEST_F(ArchViews, RefreshViewShowsTheTextsOfTheNewLanguage) {
  TKVArchAlarms archive(rt_.get());
  ASSERT_EQ(archive.OpenFile(folder_ + "/alarm.bin", true), kArchOk);
  TKVArchViewerPanel panel;
  archive.ShowViewer(panel);
  auto* frame = qobject_cast<TFrameMessages*>(panel.CurrentViewer());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->model()->index(3, 3).data().toString(), "Pump overload");
  rt_->SetLanguage(1031);
  // RefreshView reloads the shown frame in place, and that same frame then carries the texts of
  // the new language.
  archive.RefreshView();
  EXPECT_EQ(frame->model()->index(3, 3).data().toString(), QString::fromUtf8("Pumpe überlastet"));
  // HideViewer takes the frame out of the panel.
  archive.HideViewer();
  EXPECT_EQ(panel.CurrentViewer(), nullptr);
}

TEST_F(ArchViews, DateTextLeavesOutMidnight) {
  TKVMsgListModel model;
  const QLocale locale = QLocale::system();
  const QString date = QDate(2024, 5, 17).toString(locale.dateFormat(QLocale::ShortFormat));
  // A time of exactly midnight gives the locale's short date alone. Any other time adds a space
  // and the time, with no zone suffix.
  EXPECT_EQ(model.DateTimeText(DateTime{2024, 5, 17, 0, 0, 0}), date);
  const QString withTime = model.DateTimeText(DateTime{2024, 5, 17, 8, 30, 59});
  EXPECT_TRUE(withTime.startsWith(date + " ")) << withTime.toStdString();
  EXPECT_TRUE(withTime.contains("30")) << withTime.toStdString();
  EXPECT_TRUE(withTime.contains("59")) << withTime.toStdString();
  EXPECT_FALSE(withTime.contains("UTC")) << withTime.toStdString();
}

}  // namespace
}  // namespace kv
