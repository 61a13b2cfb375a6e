// The data archives as items of the archive tree: the list node and its file
// nodes, the archive actions with the scripted user interface, and read-in,
// rename, copy and delete against the scripted device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "archives/DataArchives.h"
#include "archives/tests/ArchTestSupport.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::MemoryNode;
using test::MemoryTree;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}
// Binary mode writes the bytes unchanged, zero bytes and bytes above 0x80 included, and replaces
// any earlier content.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}
// Lists names only, subfolders included, in sorted order so the result compares against a std::set
// literal; std::filesystem::directory_iterator throws if the folder is missing.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}
// Keeps the list's own order, which the tests sort themselves when order does not matter.
std::vector<std::string> Names(const TKVArchDataList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count; ++i) out.push_back(list.Data(i)->Name);
  return out;
}

// The list viewer as the list sees it.
struct FakeListView final : TKVDataListView {
  bool treeFocus = false;
  std::vector<TKVArchData*> selected;
  bool TreeHasFocus() const override { return treeFocus; }
  std::vector<TKVArchData*> SelectedItems() const override { return selected; }
};

// Counts how often the viewer of an item was made and refilled.
struct CountingViewer final : TKVViewer {
  int* refills;
  explicit CountingViewer(int* r) : refills(r) {}
  void Refresh() override { ++*refills; }
};
// made counts CreateViewer calls; refills is shared by all viewers this panel created.
struct CountingPanel final : TKVViewerPanel {
  int made = 0, refills = 0;
  std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem&) override {
    ++made;
    return std::make_unique<CountingViewer>(&refills);
  }
};

// The ArchFixture base supplies device_ and ui_, which record each call and answer with what the
// test scripted into them.
class DataItems : public test::ArchFixture {
 protected:
  // Data archives live in a UserData folder below root, and root is the path OpenFile takes.
  void SetUp() override {
    ArchFixture::SetUp();
    root = Folder("set");
    data = root + "/UserData";
    fs::create_directories(data);
  }
  // A list opened from the PC folder with these files, shown in the tree.
  void OpenPc(const std::vector<std::pair<std::string, std::string>>& files) {
    for (const auto& [name, bytes] : files) Write(data + "/" + name, bytes);
    ASSERT_EQ(list.OpenFile(root, true), kArchOk);
    list.AddToTree(tree, nullptr);
  }
  void ReadDevice() {
    ASSERT_EQ(list.ReadIn("10.0.0.5", 102, true), kArchOk);
    list.AddToTree(tree, nullptr);
  }
  // When the name is missing, the expectation fails and a shared static placeholder is returned,
  // so the test goes on without dereferencing an invalid index.
  TKVArchData& At(const std::string& name) {
    const int i = list.IndexOfName(name);
    EXPECT_GE(i, 0) << name;
    static TKVArchData none("none");
    return i >= 0 ? *list.Data(i) : none;
  }
  // The cast holds only for nodes created by the fixture's MemoryTree.
  MemoryNode* NodeOf(const TKVArchItem& item) { return static_cast<MemoryNode*>(item.Node); }

  std::string root, data;
  // Members are destroyed in reverse order of declaration, so tree must stay declared above list.
  MemoryTree tree;  // outlives the list: the items let go of their nodes
  TKVArchDataList list;
};

// The tree children are sorted before comparing because the test does not depend on their order.
// Expanded and Collapsed switch the icon of the list's node, not just a field.
TEST_F(DataItems, ListAndFilesAreTreeNodesWithTheirIconsAndLocation) {
  OpenPc({{"b10.txt", "x"}, {"b9.txt", "y"}, {"raw.bin", std::string("\x01\x81", 2)}});
  EXPECT_EQ(list.Kind, kArchKindDataList);
  EXPECT_EQ(list.GetName(), "Data archive");
  EXPECT_EQ(list.Runtime, nullptr) << "data archives belong to no project";
  EXPECT_EQ(list.ImageIndex, kArchIconFolder);
  EXPECT_EQ(list.GetLocation(), "Location: " + root);
  ASSERT_NE(list.Node, nullptr);
  std::vector<std::string> shown = tree.Children(NodeOf(list));
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::string>{"b10.txt", "b9.txt", "raw.bin"}));

  TKVArchData& raw = At("raw.bin");
  EXPECT_EQ(raw.Kind, kArchKindData);
  EXPECT_EQ(raw.ImageIndex, kArchIconData);
  EXPECT_EQ(NodeOf(raw)->image, kArchIconData);
  EXPECT_EQ(raw.List(), &list);
  EXPECT_EQ(raw.GetLocation(), "Location: " + data);
  EXPECT_FALSE(raw.IsText);

  list.Expanded();
  EXPECT_EQ(NodeOf(list)->image, kArchIconFolderOpen);
  list.Collapsed();
  EXPECT_EQ(NodeOf(list)->image, kArchIconFolder);
}

// Register installs the data-list factory that TKVArchives::ReadIn uses to build the list. The
// factory is cleared again with a static call right after the read-in, and the list already
// created stays in the set.
TEST_F(DataItems, TheRootAddsTheListOnceItIsRegistered) {
  device_.PutFile("log.csv", "a;b\r\n");
  TKVArchDataList::Register();
  TKVArchives set(nullptr, false);
  ASSERT_EQ(set.ReadIn("10.0.0.5", 102, false), kArchOk);
  TKVArchives::SetListFactory(kArchKindDataList, nullptr);
  auto* made = dynamic_cast<TKVArchDataList*>(set.FindKind(kArchKindDataList));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Names(*made), (std::vector<std::string>{"log.csv"}));
  EXPECT_EQ(made->Data(0)->Address(), "10.0.0.5");
  EXPECT_FALSE(made->Data(0)->HasContent()) << "content is read when it is needed";
}

// An existing but empty UserData folder is a valid list of zero files on both sides. With nothing
// to delete, CanDelete is false and DoDelete succeeds without a question box. Only a missing
// folder makes OpenFile return kArchNotFound, and the list is left empty.
TEST_F(DataItems, AnEmptyUserDataFolderOnEitherSide) {
  OpenPc({});
  EXPECT_EQ(list.Count, 0);
  EXPECT_FALSE(list.CanDelete());
  EXPECT_TRUE(tree.Children(NodeOf(list)).empty());
  EXPECT_EQ(list.DoDelete(), kArchOk);
  EXPECT_TRUE(ui_.boxes.empty()) << "nothing to ask about";

  TKVArchDataList fromDevice;
  ASSERT_EQ(fromDevice.ReadIn("10.0.0.5", 102, true), kArchOk);
  EXPECT_EQ(fromDevice.Count, 0);
  EXPECT_EQ(fromDevice.SourceKind, kArchSourceDevice);
  EXPECT_EQ(fromDevice.GetLocation(), "Location: 10.0.0.5");

  // No folder at all is another matter.
  fs::remove_all(data);
  EXPECT_EQ(list.OpenFile(root, true), kArchNotFound);
  EXPECT_EQ(list.Count, 0);
}

// The columns are a text file, an empty file and the list. Export needs content, so the empty file
// cannot export, and the list needs a viewer. Delete is open to all three, rename and copy only to
// files, and save, new and download to none.
TEST_F(DataItems, ActionsEnabledPerKind) {
  OpenPc({{"a.txt", "A"}, {"empty.dat", ""}});
  const struct {
    int code;
    bool text, empty, list;
  } table[] = {
      {kArchActionExport, true, false, false},  // the list needs its viewer
      {kArchActionSave, false, false, false},     {kArchActionNew, false, false, false},
      {kArchActionDelete, true, true, true},      {kArchActionRename, true, true, false},
      {kArchActionCopy, true, true, false},       {kArchActionDownload, false, false, false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(At("a.txt").CanAction(row.code), row.text) << row.code;
    EXPECT_EQ(At("empty.dat").CanAction(row.code), row.empty) << row.code;
    EXPECT_EQ(list.CanAction(row.code), row.list) << row.code;
  }
  // The list exports when the tree has focus or at least one row is selected.
  FakeListView view;
  list.SetListView(&view);
  EXPECT_FALSE(list.CanAction(kArchActionExport)) << "no rows selected, the tree without focus";
  view.treeFocus = true;
  EXPECT_TRUE(list.CanAction(kArchActionExport));
  view.treeFocus = false;
  view.selected = {&At("a.txt")};
  EXPECT_TRUE(list.CanAction(kArchActionExport));
  // The view is a local of this test while list is a fixture member, so the pointer is cleared
  // before view goes out of scope.
  list.SetListView(nullptr);
}

// With no savePath scripted the dialog counts as cancelled and the result is kArchInvalid. The
// dialog gets the all-files filter and the item's name as its suggestion. An empty file returns
// kArchNoContent before any dialog opens, so the count stays at 2.
TEST_F(DataItems, ExportOneFileThroughTheSaveDialog) {
  OpenPc({{"m.bin", std::string("\x00\x81\xff", 3)}, {"empty.dat", ""}});
  EXPECT_EQ(At("m.bin").DoAction(kArchActionExport), kArchInvalid) << "cancelled";
  ASSERT_EQ(ui_.saveDialogs.size(), 1u);
  EXPECT_EQ(ui_.saveDialogs[0].first, IDS_ALL_FILES_FILTER);
  EXPECT_EQ(ui_.saveDialogs[0].second, "m.bin");
  ui_.savePath = root + "/out.bin";
  EXPECT_EQ(At("m.bin").DoAction(kArchActionExport), kArchOk);
  EXPECT_EQ(Read(root + "/out.bin"), std::string("\x00\x81\xff", 3));
  EXPECT_EQ(At("empty.dat").DoAction(kArchActionExport), kArchNoContent);
  EXPECT_EQ(ui_.saveDialogs.size(), 2u) << "no dialog without content";
}

// With several selected rows the list asks for a folder; with none scripted the browser is
// cancelled and the result is kArchNoContent. Each file keeps its own name in that folder.
TEST_F(DataItems, ExportOfTheListTakesTheSelectionOrEverything) {
  OpenPc({{"one.csv", "1"}, {"two.bin", std::string("\x81", 1)}, {"three.txt", "3"}, {"four.txt", "4"}});
  FakeListView view;
  list.SetListView(&view);
  view.selected = {&At("one.csv"), &At("two.bin"), &At("three.txt")};
  EXPECT_EQ(list.DoAction(kArchActionExport), kArchNoContent) << "folder browser cancelled";
  const std::string out = root + "/export";
  fs::create_directories(out);
  ui_.folder = out;
  ASSERT_EQ(list.DoAction(kArchActionExport), kArchOk);
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"one.csv", "two.bin", "three.txt"}));
  EXPECT_EQ(Read(out + "/two.bin"), "\x81");

  view.treeFocus = true;  // from the tree: every file
  ASSERT_EQ(list.DoAction(kArchActionExport), kArchOk);
  // The three earlier files are written again and four.txt is added, so the count is 4, not 7.
  EXPECT_EQ(FilesIn(out).size(), 4u);

  // One selected row is saved through its own dialog.
  view.treeFocus = false;
  view.selected = {&At("four.txt")};
  ui_.savePath = root + "/single.txt";
  ASSERT_EQ(list.DoAction(kArchActionExport), kArchOk);
  EXPECT_EQ(Read(root + "/single.txt"), "4");
  list.SetListView(nullptr);
}

// Every refused input returns kArchFailed. Cancel, an unchanged name and an existing name show no
// box; names that leave the folder, a reserved device name, a leading dot or a wildcard show the
// formatted invalid-name error. Afterwards nothing is renamed, b.txt is not overwritten and
// nothing appears in root.
TEST_F(DataItems, RenameAsksWithTheCurrentNameAndRefusesBadNames) {
  OpenPc({{"a.txt", "A"}, {"b.txt", "B"}});
  fs::create_directories(data + "/sub");
  TKVArchData& a = At("a.txt");
  const struct {
    const char* input;
    bool box;  // the invalid-name box is shown
  } refused[] = {
      {"", false},            // cancelled
      {"a.txt", false},       // unchanged
      {"../a.txt", true},     {"sub/a.txt", true}, {"..\\a.txt", true},
      {"NUL.txt", true},      {".hidden", true},   {"x?.txt", true},
      {"b.txt", false},       // taken: refused without a box
  };
  for (const auto& r : refused) {
    // Boxes are cleared and one input is scripted per attempt, so the box count belongs to this
    // case alone.
    ui_.boxes.clear();
    ui_.inputs = {r.input};
    EXPECT_EQ(a.DoAction(kArchActionRename), kArchFailed) << r.input;
    ASSERT_EQ(ui_.boxes.size(), r.box ? 1u : 0u) << r.input;
    if (r.box) {
      EXPECT_EQ(ui_.boxes[0].first, ArchTextFmt(IDS_ARCH_INVALID_NAME, r.input));
      EXPECT_EQ(ui_.boxes[0].second, kArchBoxError);
    }
  }
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"a.txt", "b.txt", "sub"}));
  EXPECT_EQ(Read(data + "/b.txt"), "B");
  EXPECT_FALSE(fs::exists(root + "/a.txt"));

  ui_.queries.clear();
  ui_.inputs = {"renamed.txt"};
  // A successful rename asks once with the current name filled in, then updates the file, the
  // item's Name and its node text.
  ASSERT_EQ(a.DoAction(kArchActionRename), kArchOk);
  ASSERT_EQ(ui_.queries.size(), 1u);
  EXPECT_EQ(ui_.queries[0].caption, IDS_ARCH_RENAME_DATA);
  EXPECT_EQ(ui_.queries[0].prompt, IDS_ARCH_RENAME_DATA_PROMPT);
  EXPECT_EQ(ui_.queries[0].initial, "a.txt");
  EXPECT_EQ(a.Name, "renamed.txt");
  EXPECT_EQ(NodeOf(a)->text, "renamed.txt");
  EXPECT_EQ(Read(data + "/renamed.txt"), "A");
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"renamed.txt", "b.txt", "sub"}));
}

// A copy target that leaves the folder or already exists fails and writes nothing. On success the
// query starts empty, and the new item gets the copied size (3 bytes), a node under the list, and
// raises Count to 3.
TEST_F(DataItems, CopyStartsEmptyAndAddsTheNewFile) {
  OpenPc({{"a.txt", "AAA"}, {"b.txt", "B"}});
  ui_.inputs = {"../evil.txt"};
  EXPECT_EQ(At("a.txt").DoAction(kArchActionCopy), kArchFailed);
  ui_.inputs = {"b.txt"};
  EXPECT_EQ(At("a.txt").DoAction(kArchActionCopy), kArchFailed) << "never over an existing file";
  EXPECT_EQ(Read(data + "/b.txt"), "B");
  EXPECT_FALSE(fs::exists(root + "/evil.txt"));

  ui_.queries.clear();
  ui_.inputs = {"c.txt"};
  ASSERT_EQ(At("a.txt").DoAction(kArchActionCopy), kArchOk);
  ASSERT_EQ(ui_.queries.size(), 1u);
  EXPECT_EQ(ui_.queries[0].caption, IDS_ARCH_COPY_DATA);
  EXPECT_EQ(ui_.queries[0].prompt, IDS_ARCH_COPY_DATA_PROMPT);
  EXPECT_EQ(ui_.queries[0].initial, "") << "copying starts with an empty name";
  EXPECT_EQ(Read(data + "/c.txt"), "AAA");
  EXPECT_EQ(At("c.txt").FileSize, 3u);
  EXPECT_NE(At("c.txt").Node, nullptr) << "the copy got its node under the list";
  EXPECT_EQ(list.Count, 3);
}

// With the answer No an item's delete fails and nothing is removed; each attempt shows one Yes/No
// confirmation box. With Yes the item's node is marked deleted and the item leaves the list.
// Deleting the whole list also puts the node back on the closed-folder icon, even after Expanded.
TEST_F(DataItems, DeleteAsksFirstAndEmptiesTheList) {
  OpenPc({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});
  MemoryNode* aNode = NodeOf(At("a.txt"));
  ui_.answer = kArchAnswerNo;
  EXPECT_EQ(At("a.txt").DoAction(kArchActionDelete), kArchFailed);
  EXPECT_EQ(list.DoAction(kArchActionDelete), kArchOk) << "the list answers 0 to a no";
  ASSERT_EQ(ui_.boxes.size(), 2u);
  EXPECT_EQ(ui_.boxes[0].first, ArchText(IDS_ARCH_DELETE_CONFIRM));
  EXPECT_EQ(ui_.boxes[0].second, kArchBoxQuestionYesNo);
  EXPECT_EQ(list.Count, 3);
  EXPECT_EQ(FilesIn(data).size(), 3u);

  ui_.answer = kArchAnswerYes;
  EXPECT_EQ(At("a.txt").DoAction(kArchActionDelete), kArchOk);
  EXPECT_TRUE(aNode->deleted);
  EXPECT_EQ(Names(list).size(), 2u);
  EXPECT_EQ(list.IndexOfName("a.txt"), -1);

  list.Expanded();
  EXPECT_EQ(list.DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(list.Count, 0);
  EXPECT_TRUE(FilesIn(data).empty());
  EXPECT_EQ(NodeOf(list)->image, kArchIconFolder) << "an emptied list shows the closed folder";
}

TEST_F(DataItems, DeviceListingAndContentOnDemand) {
  // The two times passed to PutFile come back unchanged as CreatedAt and ModifiedAt.
  device_.PutFile("log.csv", "t;v\r\n1;2\r\n", 1700000000, 1700000100);
  device_.PutFile("M\xe4rz.bin", std::string("\x00\x81", 2));
  device_.PutFile("empty.dat", "");
  device_.PutFile("..\\alarm.bin", "secret");  // a listing that tries to leave the folder
  device_.PutFile("CON", "x");
  ReadDevice();
  // One listing call gives names, times and sizes; no file is read yet.
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"list 10.0.0.5:102"}));
  std::vector<std::string> names = Names(list);
  std::sort(names.begin(), names.end());
  // The names that leave the folder or are reserved are dropped, and the 8-bit device name is
  // listed in UTF-8.
  EXPECT_EQ(names, (std::vector<std::string>{"M\xc3\xa4rz.bin", "empty.dat", "log.csv"}));

  TKVArchData& log = At("log.csv");
  EXPECT_EQ(log.CreatedAt, 1700000000);
  EXPECT_EQ(log.ModifiedAt, 1700000100);
  // "t;v\r\n1;2\r\n" is 5 + 5 bytes, hence 10.
  EXPECT_EQ(log.FileSize, 10u);
  EXPECT_FALSE(log.HasContent());
  CountingPanel panel;
  log.ShowViewer(panel);
  EXPECT_EQ(panel.made, 1);
  EXPECT_TRUE(log.HasContent()) << "fetched before the viewer shows it";
  EXPECT_TRUE(log.IsText);
  // The device path is UserData, a backslash, then the name.
  EXPECT_EQ(device_.calls.back(), "read UserData\\log.csv 10.0.0.5:102");
  log.ShowViewer(panel);
  // The second ShowViewer makes no device call because the content is already held.
  EXPECT_EQ(device_.calls.size(), 2u) << "read once";

  // Saved from the device through the save dialog, in 8-bit on the wire.
  ui_.savePath = root + "/m.bin";
  EXPECT_EQ(At("M\xc3\xa4rz.bin").DoAction(kArchActionExport), kArchOk);
  // The read request carries the name back in its 8-bit device form.
  EXPECT_EQ(device_.calls.back(), "read UserData\\M\xe4rz.bin 10.0.0.5:102");
  EXPECT_EQ(Read(root + "/m.bin"), std::string("\x00\x81", 2));
  EXPECT_EQ(At("empty.dat").DoAction(kArchActionExport), kArchNoContent);

  // The device failing the read-in of the list.
  device_.dataError = -3;
  TKVArchDataList failed;
  EXPECT_EQ(failed.ReadIn("10.0.0.5", 102, false), kArchNotFound);
  EXPECT_EQ(failed.Count, 0);
}

// An item's read-in first asks the device for the information record, taking times, size and the
// given port from it, then reads the content.
TEST_F(DataItems, ItemReadInTakesTheInformationRecord) {
  device_.PutFile("a.txt", "hello", 111, 222);
  TKVArchData item("a.txt");
  ASSERT_EQ(item.ReadIn("10.0.0.5", 1102, false), kArchOk);
  EXPECT_EQ(item.CreatedAt, 111);
  EXPECT_EQ(item.ModifiedAt, 222);
  EXPECT_EQ(item.FileSize, 5u);
  EXPECT_EQ(item.Port, 1102);
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"info UserData\\a.txt 10.0.0.5:1102",
                                                     "read UserData\\a.txt 10.0.0.5:1102"}));
  TKVArchData missing("b.txt");
  EXPECT_EQ(missing.ReadIn("10.0.0.5", 102, false), kArchNotFound);
  TKVArchData bad("../b.txt");
  EXPECT_EQ(bad.ReadIn("10.0.0.5", 102, false), kArchNotFound);
  // Three calls: info and read for a.txt, info for b.txt; "../b.txt" adds none.
  EXPECT_EQ(device_.calls.size(), 3u) << "a name that leaves the folder is never asked for";
  // An empty file exists without content; only its information is read.
  device_.PutFile("e.dat", "", 333, 444);
  TKVArchData empty("e.dat");
  device_.calls.clear();
  ASSERT_EQ(empty.ReadIn("10.0.0.5", 102, false), kArchOk);
  EXPECT_EQ(empty.FileSize, 0u);
  EXPECT_EQ(empty.ModifiedAt, 444);
  EXPECT_FALSE(empty.HasContent());
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"info UserData\\e.dat 10.0.0.5:102"}));
}

TEST_F(DataItems, RenameCopyAndDeleteOnTheDevice) {
  device_.PutFile("a.txt", "A");
  device_.PutFile("b.txt", "B");
  device_.PutFile("c.txt", "C");
  ReadDevice();
  device_.calls.clear();

  // From the tree the dialog stays open; from the list viewer it closes by itself.
  ui_.inputs = {"../x.txt"};
  EXPECT_EQ(At("a.txt").DoAction(kArchActionRename), kArchFailed);
  EXPECT_TRUE(device_.calls.empty()) << "a bad name never reaches the device";
  ui_.inputs = {"a2.txt"};
  ASSERT_EQ(At("a.txt").DoAction(kArchActionRename), kArchOk);
  EXPECT_EQ(device_.calls.back(), "rename UserData\\a.txt UserData\\a2.txt 10.0.0.5:102");
  EXPECT_EQ(device_.FileText("a2.txt"), "A");
  EXPECT_EQ(NodeOf(At("a2.txt"))->text, "a2.txt");
  // RenameItem called directly adds "auto" to the device request, unlike the rename through the
  // dialog.
  ASSERT_EQ(list.RenameItem(list.IndexOfName("a2.txt"), "a3.txt"), kArchOk);
  EXPECT_EQ(device_.calls.back(), "rename UserData\\a2.txt UserData\\a3.txt 10.0.0.5:102 auto");
  // The device refuses to replace b.txt, so the item keeps its name a3.txt.
  EXPECT_EQ(list.RenameItem(list.IndexOfName("a3.txt"), "b.txt"), kArchFailed) << "the device refuses";
  EXPECT_EQ(list.IndexOfName("a3.txt") >= 0, true);

  ui_.inputs = {"d.txt"};
  ASSERT_EQ(At("b.txt").DoAction(kArchActionCopy), kArchOk);
  EXPECT_EQ(device_.FileText("d.txt"), "B");
  ASSERT_GE(list.IndexOfName("d.txt"), 0);
  EXPECT_TRUE(At("d.txt").HasContent()) << "the copy is read in from the device";
  // The copy request is third from the end because the new item's read-in adds an info and a read
  // call after it.
  EXPECT_EQ(device_.calls[device_.calls.size() - 3], "copy UserData\\b.txt UserData\\d.txt 10.0.0.5:102");

  // A device error fails the operation and changes nothing.
  device_.dataError = -5;
  EXPECT_EQ(list.CopyItem(list.IndexOfName("b.txt"), "e.txt"), kArchFailed);
  EXPECT_EQ(list.IndexOfName("e.txt"), -1);
  device_.dataError = 0;

  // One run deletes several files; a failure halfway keeps exactly the rest.
  device_.failAfter = 1;
  ui_.answer = kArchAnswerYes;
  EXPECT_EQ(list.AskDelete({&At("b.txt"), &At("c.txt")}, true), kArchFailed);
  EXPECT_EQ(device_.calls.back(), "delete UserData\\b.txt UserData\\c.txt 10.0.0.5:102 auto");
  EXPECT_EQ(list.IndexOfName("b.txt"), -1);
  EXPECT_GE(list.IndexOfName("c.txt"), 0);
  device_.failAfter = -1;
  // With failures off, the list's delete removes every remaining file from the list and from the
  // device.
  EXPECT_EQ(list.DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(list.Count, 0);
  EXPECT_TRUE(device_.files.empty());
}

TEST_F(DataItems, TextsFollowTheLanguage) {
  OpenPc({});
  list.Name = "old";
  // ReloadTexts takes the node text from the string table, whatever Name held.
  list.ReloadTexts();
  EXPECT_EQ(NodeOf(list)->text, "Data archive");
}

}  // namespace
}  // namespace kv
