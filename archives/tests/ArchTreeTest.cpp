// The archive tree: name order, containers, attaching to the tree view, icon
// switching, action dispatch and the root that opens or reads in a set.
#include <gtest/gtest.h>

#include <fstream>

#include "archives/ArchItem.h"
#include "archives/ArchMessages.h"
#include "archives/LogicalCompare.h"
#include "archives/tests/ArchTestSupport.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

using test::ArchFixture;
using test::ArchiveBytes;
using test::ArchProject;
using test::MemoryNode;
using test::MemoryTree;
using test::Record;

struct OrderCase {
  const char16_t* a;
  const char16_t* b;
  int sign;
};

// Digit runs compare by value, so "Trend 2" sorts before "Trend 10" because 2 < 10. With equal
// values, the run with leading zeros sorts after ("x007" > "x7"). Runs longer than any machine
// integer still compare by value: 20 nines come before a 1 followed by 20 zeros. Digits sort
// before letters, a prefix before the longer text, and case is ignored, including for "Ä".
TEST(LogicalOrder, DigitRunsCompareByValueAndLettersWithoutCase) {
  const OrderCase cases[] = {
      {u"Trend 2", u"Trend 10", -1},  {u"Trend 10", u"Trend 2", 1},   {u"trend 2", u"TREND 2", 0},
      {u"a9b", u"a10a", -1},          {u"x007", u"x7", 1},           {u"x7", u"x007", -1},
      {u"File", u"file1", -1},        {u"abc", u"abd", -1},          {u"", u"a", -1},
      {u"Rec 2 b", u"Rec 2 a", 1},    {u"Ärger", u"ärger", 0},       {u"99999999999999999999", u"100000000000000000000", -1},
      {u"2", u"a", -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int got = CompareLogical(std::u16string_view(cases[i].a), std::u16string_view(cases[i].b));
    // Only the sign of CompareLogical is part of the contract, so it is reduced to -1, 0 or 1
    // before comparing it with the expected sign.
    EXPECT_EQ((got > 0) - (got < 0), cases[i].sign) << "case " << i;
  }
}

// A deletable leaf for the container and dispatch tests. DoDelete returns 42 so a test can tell
// that dispatch reached it, and `destroyed`, when set, counts destructor calls.
struct NamedItem final : TKVArchItem {
  explicit NamedItem(std::string name, int32_t kind = kArchKindData) {
    Name = std::move(name);
    Kind = kind;
    ShowNode = true;
    ImageIndex = SelectedIndex = kArchIconData;
  }
  ~NamedItem() override {
    if (destroyed) ++*destroyed;
  }
  bool CanDelete() const override { return true; }
  int DoDelete() override { return 42; }
  int* destroyed = nullptr;
};

// A container of another kind, as the recipe, trend and data lists are.
struct ListItem final : TKVArchives {
  // Notes the folder and address it was handed, so the tests see that the root passed them on to a
  // container of another kind.
  explicit ListItem(int32_t kind, std::string name) : TKVArchives(ContainerTag{}, kind) {
    Name = std::move(name);
    ShowChildren = true;
  }
  int OpenFile(const std::string& folder, bool) override {
    opened = folder;
    return kArchOk;
  }
  int ReadIn(const std::string& address, int, bool) override {
    readFrom = address;
    return failReadIn ? kArchAccess : kArchOk;
  }
  std::string opened, readFrom;
  // Static so that instances made by the list factory can be told to fail; ArchRoot::SetUp resets
  // it because it outlives each test.
  static inline bool failReadIn = false;
};

// Non-empty names use the logical order ("Record 2" before "record 10", ignoring case), and an
// empty name sorts before any non-empty one.
TEST(ArchNames, EmptyNamesUsePlainOrderOthersTheLogicalOne) {
  NamedItem a("Record 2"), b("record 10"), empty(""), x("x");
  EXPECT_LT(TKVArchives::CompareNames(a, b), 0);
  EXPECT_GT(TKVArchives::CompareNames(b, a), 0);
  EXPECT_LT(TKVArchives::CompareNames(empty, x), 0);
  EXPECT_GT(TKVArchives::CompareNames(x, empty), 0);
  EXPECT_EQ(TKVArchives::CompareNames(empty, empty), 0);
}

// The first eight AddNew calls fit a capacity of 8 and the ninth doubles it to 16. Remove and
// Delete shift the later children down, so the indices stay dense.
TEST(ArchContainer, GrowsByEightKeepsOrderAndClosesGaps) {
  TKVArchives root;
  int destroyed = 0;
  std::vector<NamedItem*> made;
  for (int i = 0; i < 9; ++i) {
    auto item = std::make_unique<NamedItem>("n" + std::to_string(i));
    item->destroyed = &destroyed;
    made.push_back(root.AddNew(std::move(item)));
    EXPECT_EQ(root.Capacity, i < 8 ? 8 : 16);
  }
  EXPECT_EQ(root.Count, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(root.Item(i), made[size_t(i)]);
  // Indices outside 0..Count-1, negative ones included, give nullptr instead of failing.
  EXPECT_EQ(root.Item(9), nullptr);
  EXPECT_EQ(root.Item(-1), nullptr);
  EXPECT_EQ(made[3]->Parent, &root);

  // Remove hands ownership back to the caller and clears Parent. The item is destroyed only when
  // the caller lets go of it, as the counter shows at 0 and then 1.
  std::unique_ptr<TKVArchItem> removed = root.Remove(made[3]);
  EXPECT_EQ(removed.get(), made[3]);
  EXPECT_EQ(removed->Parent, nullptr);
  EXPECT_EQ(root.Count, 8);
  EXPECT_EQ(root.Item(3), made[4]);
  EXPECT_EQ(destroyed, 0);
  removed.reset();
  EXPECT_EQ(destroyed, 1);

  // Delete destroys the child at once, unlike Remove.
  root.Delete(made[0]);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(root.Item(0), made[1]);
  // Removing an item that is no longer a child gives nullptr and changes nothing.
  EXPECT_EQ(root.Remove(made[0]), nullptr);  // no longer a child

  // Shrinking the capacity to zero destroys the remaining seven children: 2 destroyed before plus
  // 7 makes 9.
  root.SetCapacity(0);
  EXPECT_EQ(destroyed, 9);
  EXPECT_EQ(root.Count, 0);
  EXPECT_EQ(root.Capacity, 0);
}

// Both "b" and "c" are records; FindKind returns "b" because it comes first in the child order.
TEST(ArchContainer, FindKindGivesTheFirstChildOfThatKind) {
  TKVArchives root;
  root.Add(std::make_unique<NamedItem>("a", kArchKindData));
  TKVArchItem* rec = root.AddNew(std::make_unique<NamedItem>("b", kArchKindRecord));
  root.Add(std::make_unique<NamedItem>("c", kArchKindRecord));
  EXPECT_EQ(root.FindKind(kArchKindRecord), rec);
  EXPECT_EQ(root.FindKind(kArchKindTrend), nullptr);
}

TEST(ArchTree, AttachesShownItemsAndDetachesThemAgain) {
  // Declared before root, so they are destroyed after it; the items' destructors still touch their
  // nodes.
  MemoryTree view, again;  // the views outlive the items, as in the frame
  TKVArchives root;
  root.ShowChildren = true;  // as the frame sets it
  auto* list = root.AddNew(std::make_unique<ListItem>(kArchKindDataList, "Data archive"));
  auto* leaf = list->AddNew(std::make_unique<NamedItem>("log 10"));
  ASSERT_TRUE(root.AddToTree(view, nullptr));

  EXPECT_EQ(root.Node, nullptr);  // the root is no node; its children are the top level
  ASSERT_NE(list->Node, nullptr);
  EXPECT_EQ(view.Children(nullptr), std::vector<std::string>{"Data archive"});
  auto* listNode = static_cast<MemoryNode*>(list->Node);
  EXPECT_EQ(listNode->item, list);
  EXPECT_EQ(listNode->image, kArchIconFolder);
  EXPECT_EQ(view.Children(listNode), std::vector<std::string>{"log 10"});
  EXPECT_EQ(static_cast<MemoryNode*>(leaf->Node)->image, kArchIconData);

  // Added later under a shown container: attached at once.
  list->Add(std::make_unique<NamedItem>("log 2"));
  // The view lists children in the order they were added, not in logical name order, so "log 2"
  // follows "log 10".
  EXPECT_EQ(view.Children(listNode), (std::vector<std::string>{"log 10", "log 2"}));

  // Expanding opens the folder icon, collapsing closes it again.
  list->Expanded();
  // Expanding sets both the normal and the selected icon to the open folder.
  EXPECT_EQ(listNode->image, kArchIconFolderOpen);
  EXPECT_EQ(listNode->selected, kArchIconFolderOpen);
  list->Collapsed();
  EXPECT_EQ(listNode->image, kArchIconFolder);
  // Only containers switch icons; a leaf keeps its data icon when expanded.
  leaf->Expanded();  // leaves keep their icon
  EXPECT_EQ(static_cast<MemoryNode*>(leaf->Node)->image, kArchIconData);

  // Expanded before detaching, so the test can show that DetachTree also resets the icon to the
  // closed folder.
  list->Expanded();
  root.DetachTree();
  EXPECT_EQ(list->Node, nullptr);
  EXPECT_EQ(leaf->Node, nullptr);
  // Detaching clears the node's back pointer, so the view holds no dangling item once the items
  // go.
  EXPECT_EQ(listNode->item, nullptr);  // the view no longer points at the item
  EXPECT_EQ(list->ImageIndex, kArchIconFolder);

  // Attached again (as after a change of the interface language).
  root.AddToTree(again, nullptr);
  // Attaching to a second view rebuilds the whole shown subtree, including the child added after
  // the first attach.
  EXPECT_EQ(again.Children(nullptr), std::vector<std::string>{"Data archive"});
  EXPECT_EQ(again.Children(static_cast<MemoryNode*>(list->Node)), (std::vector<std::string>{"log 10", "log 2"}));

  // Destroying an item removes its node.
  auto* doomed = static_cast<MemoryNode*>(leaf->Node);
  // Destroying the leaf deletes its node in the view, and Children skips nodes marked deleted.
  list->Delete(leaf);
  EXPECT_TRUE(doomed->deleted);
  EXPECT_EQ(again.Children(static_cast<MemoryNode*>(list->Node)), std::vector<std::string>{"log 2"});
}

// A leaf with ShowNode off reports false and creates no node at all.
TEST(ArchTree, HiddenLeafAddsNoNode) {
  MemoryTree view;
  NamedItem item("x");
  item.ShowNode = false;
  EXPECT_FALSE(item.AddToTree(view, nullptr));
  EXPECT_TRUE(view.nodes.empty());
}

struct NoViewer final : TKVViewerPanel {
  std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem&) override { return nullptr; }
};

// Showing the viewer of an empty container closes its folder icon even while it is expanded, both
// on the item and on its node.
TEST(ArchTree, EmptyContainerShowsTheClosedFolderWhenSelected) {
  MemoryTree view;
  ListItem list(kArchKindDataList, "Data archive");
  list.AddToTree(view, nullptr);
  list.Expanded();
  EXPECT_EQ(list.ImageIndex, kArchIconFolderOpen);
  NoViewer panel;
  list.ShowViewer(panel);
  EXPECT_EQ(list.ImageIndex, kArchIconFolder);
  EXPECT_EQ(static_cast<MemoryNode*>(list.Node)->image, kArchIconFolder);
}

// Codes -1..11 include ones outside the known range. Only delete is allowed for NamedItem, because
// only CanDelete is overridden to true. DoAction then returns DoDelete's 42; every other code is
// refused.
TEST(ArchActions, DispatchGoesToTheSlotOfTheCode) {
  NamedItem item("x");
  for (int code = -1; code <= 11; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(item.CanAction(code), code == kArchActionDelete);
    EXPECT_EQ(item.DoAction(code), code == kArchActionDelete ? 42 : kArchRefused);
  }
}

// The location text is Source with a "Location: " prefix.
TEST(ArchLocation, SaysWhereTheDataCameFrom) {
  NamedItem item("x");
  item.Source = "192.168.0.10";
  EXPECT_EQ(item.GetLocation(), "Location: 192.168.0.10");
}

// ---- the root with a project ----

class ArchRoot : public ArchFixture {
 protected:
  // Registers a factory so every root built in these tests gets a ListItem as its data list.
  void SetUp() override {
    ArchFixture::SetUp();
    ListItem::failReadIn = false;
    TKVArchives::SetListFactory(kArchKindDataList, [](TKVPictoformRT*) -> std::unique_ptr<TKVArchives> {
      return std::make_unique<ListItem>(kArchKindDataList, "Data archive");
    });
  }
  // Removes the factory so later tests do not build ListItem children.
  void TearDown() override {
    TKVArchives::SetListFactory(kArchKindDataList, nullptr);
    ArchFixture::TearDown();
  }
  static std::vector<int32_t> Kinds(const TKVArchives& root) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < root.Count; ++i) out.push_back(root.Item(i)->Kind);
    return out;
  }
};

// With a project, the root starts with one child per archive: alarms, then events, then the data
// list. The root itself is not shown.
TEST_F(ArchRoot, EmptyRootHasAChildPerArchiveOfTheProject) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Load(ArchProject(), "both"));
  TKVArchives root(rt_.get(), true);
  EXPECT_EQ(root.Name, "Archives");
  EXPECT_FALSE(root.ShowNode);
  EXPECT_EQ(Kinds(root), (std::vector<int32_t>{kArchKindAlarms, kArchKindEvents, kArchKindDataList}));
  EXPECT_EQ(root.Item(0)->Name, "Alarm archive");
  EXPECT_EQ(root.Item(0)->ImageIndex, kArchIconAlarms);
  EXPECT_EQ(root.Item(1)->Name, "Event archive");
  EXPECT_EQ(root.Item(1)->ImageIndex, kArchIconEvents);
}

// A capacity of 0 leaves that archive out of the project, so only the data list remains.
TEST_F(ArchRoot, ProjectWithoutArchivesHasOnlyTheDataList) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Load(ArchProject({.alarmCapacity = 0, .eventCapacity = 0}), "none"));
  TKVArchives root(rt_.get(), true);
  EXPECT_EQ(Kinds(root), std::vector<int32_t>{kArchKindDataList});
}

// alarm.bin holds 2 records and is loaded. event.bin is missing, which leaves the event archive
// empty with no message box, and the data list still receives the folder.
TEST_F(ArchRoot, OpeningAFolderLoadsWhatIsThereAndLeavesMissingFilesEmpty) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Load(ArchProject(), "folder"));
  const std::string folder = Folder("set");
  const auto bytes = ArchiveBytes(alarms::ArchiveSignature(alarms::MessageKind::kAlarm, 2), 8, 2, 48,
                                  {Record(1, 1, 0), Record(2, 2, 0)}, 2);
  ASSERT_TRUE(test::WriteBytes(folder + "/alarm.bin", bytes));

  TKVArchives root(rt_.get());
  EXPECT_EQ(root.OpenFile(folder, true), kArchOk);
  EXPECT_EQ(root.SourceKind, kArchSourcePc);
  EXPECT_EQ(root.Source, folder);
  ASSERT_EQ(Kinds(root), (std::vector<int32_t>{kArchKindAlarms, kArchKindEvents, kArchKindDataList}));
  auto* alarmsItem = static_cast<TKVArchMessages*>(root.Item(0));
  auto* eventsItem = static_cast<TKVArchMessages*>(root.Item(1));
  EXPECT_EQ(alarmsItem->EntryCount(), 2);
  EXPECT_EQ(alarmsItem->Source, folder + "/alarm.bin");
  EXPECT_EQ(eventsItem->EntryCount(), 0);  // no event.bin: empty, and nobody was told
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(static_cast<ListItem*>(root.Item(2))->opened, folder);

  // Opening again starts from scratch.
  EXPECT_EQ(root.OpenFile(folder + "/", true), kArchOk);
  // Reopening with a trailing slash rebuilds the same three children; the file path is joined
  // without a doubled separator.
  EXPECT_EQ(root.Count, 3);
  EXPECT_EQ(static_cast<TKVArchMessages*>(root.Item(0))->Source, folder + "/alarm.bin");
}

// Without a runtime, OpenFile gives kArchNothing and still clears the children it already had.
TEST_F(ArchRoot, OpeningWithoutProjectGivesNothingToWorkOn) {
  TKVArchives root(nullptr);
  root.Add(std::make_unique<NamedItem>("old"));
  EXPECT_EQ(root.OpenFile("/tmp", true), kArchNothing);
  EXPECT_EQ(root.Count, 0);
}

// The root asks the alarm archive and then the event archive, both quietly, before handing the
// address to the data list. It keeps the port on itself.
TEST_F(ArchRoot, ReadingInAskEveryChildQuietlyInOrder) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Load(ArchProject(), "readin"));
  device_.alarmRead.received = true;
  device_.alarmRead.bytes = ArchiveBytes(alarms::ArchiveSignature(alarms::MessageKind::kAlarm, 2), 8, 1, 32,
                                         {Record(3, 1, 7)}, 2);
  TKVArchives root(rt_.get());
  EXPECT_EQ(root.ReadIn("10.0.0.5", 1102, true), kArchOk);
  EXPECT_EQ(root.SourceKind, kArchSourceDevice);
  EXPECT_EQ(root.Port, 1102);
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"read alarm.bin 10.0.0.5:1102 quiet",
                                                     "read event.bin 10.0.0.5:1102 quiet"}));
  ASSERT_EQ(root.Count, 3);
  EXPECT_EQ(static_cast<TKVArchMessages*>(root.Item(0))->EntryCount(), 1);
  EXPECT_EQ(static_cast<ListItem*>(root.Item(2))->readFrom, "10.0.0.5");
}

// A failure in any child (first the event read with error state -4, then the data list) makes the
// whole read-in give kArchAccess and leaves the root without children.
TEST_F(ArchRoot, OneChildFailingToReadInLeavesNoChildren) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Load(ArchProject(), "readfail"));
  device_.eventRead.errorState = -4;  // link lost
  TKVArchives root(rt_.get());
  EXPECT_EQ(root.ReadIn("10.0.0.5", 102, false), kArchAccess);
  EXPECT_EQ(root.Count, 0);

  device_.eventRead.errorState = 0;
  ListItem::failReadIn = true;
  EXPECT_EQ(root.ReadIn("10.0.0.5", 102, false), kArchAccess);
  EXPECT_EQ(root.Count, 0);
}

// Without a project, no message archive exists, so the device is never asked, but the data list is
// still read in.
TEST_F(ArchRoot, WithoutProjectTheDataListIsStillReadIn) {
  TKVArchives root(nullptr);
  EXPECT_EQ(root.ReadIn("10.0.0.5", 102, false), kArchOk);
  EXPECT_EQ(Kinds(root), std::vector<int32_t>{kArchKindDataList});
  EXPECT_TRUE(device_.calls.empty());
}

// ReloadTexts takes fixed captions from the current interface: the alarm archive and its node text
// change. The root's own caption comes from Text too, so here it becomes "?".
TEST_F(ArchRoot, ReloadTextsRenamesFixedCaptions) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Load(ArchProject(), "reload"));
  struct German final : TKVArchUi {
    std::string Text(int id) override { return id == IDS_ARCH_ALARMS ? "Alarmarchiv" : "?"; }
    int MessageBox(const std::string&, int) override { return kArchAnswerNo; }
  } german;
  MemoryTree view;
  TKVArchives root(rt_.get(), true);
  root.ShowChildren = true;
  root.AddToTree(view, nullptr);
  SetArchUi(&german);
  root.ReloadTexts();
  EXPECT_EQ(root.Item(0)->Name, "Alarmarchiv");
  EXPECT_EQ(static_cast<MemoryNode*>(root.Item(0)->Node)->text, "Alarmarchiv");
  EXPECT_EQ(root.Name, "?");
}

}  // namespace
}  // namespace kv
