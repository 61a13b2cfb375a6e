/*
 * Tests the data archive list and its items directly, with no user interface: the text-or-binary
 * byte rule, the mapping of names to device paths, and opening a PC UserData folder that lists
 * only regular files. It covers paged reads, rename, copy and delete with their name checks, and
 * export. Device lists and items are loaded from an encoded file listing or from received bytes,
 * and refuse local rename, copy and delete. Each fixture test gets its own folder from mkdtemp,
 * removed in TearDown. Tests create the UserData folder below it themselves, so a missing folder
 * can be checked too.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "archives/DataArchives.h"
#include "s7/S7FileList.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// A fresh archive folder per test, removed afterwards.
class DataArchivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a string
    // literal.
    char tmpl[] = "/tmp/kv-data-archives-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    data = root + "/UserData";
  }
  // remove_all also takes the symlink one test creates, removing the link itself rather than its
  // target.
  void TearDown() override { fs::remove_all(root); }

  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::set<std::string> FilesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  // Opens the list and returns the item of that name (it must exist).
  TKVArchData& Item(TKVArchDataList& list, const std::string& name) {
    const int i = list.IndexOfName(name);
    EXPECT_GE(i, 0) << name;
    static TKVArchData none("none");
    TKVArchData* item = list.Data(i);
    return item ? *item : none;
  }

  std::string root, data;
};

// Tab, CR, LF and printable bytes count as text, and so do 0x7F and 0x80. A zero byte, form feed,
// 0x81 or 0xFF makes the data binary, and empty data counts as text.
TEST(DataArchiveText, Classification) {
  const struct {
    const char* name;
    std::string bytes;
    bool text;
  } cases[] = {
      {"printable, tabs and line breaks", "a b\tc\r\nd~\n", true},
      {"0x80 counts as text", std::string("x\x80y", 3), true},
      {"0x7F counts as text", std::string("x\x7fy", 3), true},
      {"0x81 makes it binary", std::string("x\x81y", 3), false},
      {"a zero byte", std::string("x\0y", 3), false},
      {"form feed", "x\fy", false},
      {"0xFF", "\xff", false},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    // The length is passed separately because the cases hold zero bytes, which the explicit-length
    // std::string constructors keep.
    EXPECT_EQ(IsDataArchiveText(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.text)
        << c.name;
  }
}

// A checked name gets the "UserData\\" prefix and is turned from UTF-8 into the device's 8-bit
// form. Refused names give an empty string: empty, either separator, "..", a leading dot, the
// reserved "con" in lower case, a wildcard, and the last UTF-8 name, which has no 8-bit form.
TEST(DataArchiveDevicePath, OnlyCheckedNames) {
  EXPECT_EQ(DataArchiveDevicePath("log.csv"), "UserData\\log.csv");
  EXPECT_EQ(DataArchiveDevicePath("M\xc3\xa4rz.txt"), "UserData\\M\xe4rz.txt") << "8-bit text for the device";
  for (const char* bad : {"", "..\\alarm.bin", "../x", "a/b", "a\\b", ".hidden", "con", "x?", "\xe4\xb8\xad.txt"})
    EXPECT_EQ(DataArchiveDevicePath(bad), "") << bad;
}

TEST_F(DataArchivesTest, OpenFolderListsTheRegularFilesWithTheirKind) {
  TKVArchDataList list;
  // An empty path succeeds with no source; a root without UserData is marked as a PC source and
  // still fails.
  EXPECT_EQ(list.OpenFile(""), kArchOk);
  EXPECT_EQ(list.SourceKind, kArchSourceNone);
  EXPECT_EQ(list.OpenFile(root), kArchNotFound) << "no UserData folder";
  EXPECT_TRUE((list.Count == 0));
  EXPECT_EQ(list.SourceKind, kArchSourcePc);

  ASSERT_TRUE(fs::create_directory(data));
  EXPECT_EQ(list.OpenFile(root), kArchOk);
  EXPECT_TRUE((list.Count == 0)) << "an empty data folder";

  Write(data + "/text.txt", "line 1\r\nline\t2\n");
  Write(data + "/binary.bin", std::string("ab\x81", 3));
  Write(data + "/euro.txt", std::string("price \x80 5\n"));
  Write(data + "/empty.dat", "");
  Write(root + "/outside.txt", "secret");
  fs::create_directory(data + "/sub");
  fs::create_symlink(root + "/outside.txt", data + "/link.txt");
  ASSERT_EQ(list.OpenFile(root + "/"), kArchOk);
  EXPECT_EQ(list.DataFolder(), root + "/UserData");
  // Only the four regular files count; the subfolder and the link, although the link points at a
  // real file, are left out.
  ASSERT_EQ(size_t(list.Count), 4u) << "folders and links are no data archives";
  EXPECT_EQ(list.IndexOfName("sub"), -1);
  EXPECT_EQ(list.IndexOfName("link.txt"), -1);
  EXPECT_EQ(list.IndexOfName("TEXT.TXT"), -1) << "names compare exactly";

  const struct {
    const char* name;
    bool text;
    uint32_t size;
    bool content;
  } want[] = {
      {"text.txt", true, 15, true},
      {"binary.bin", false, 3, true},
      {"euro.txt", true, 10, true},
      {"empty.dat", true, 0, false},
  };
  for (const auto& w : want) {
    TKVArchData& item = Item(list, w.name);
    EXPECT_EQ(item.IsText, w.text) << w.name;
    EXPECT_EQ(item.FileSize, w.size) << w.name;
    EXPECT_EQ(item.HasContent(), w.content) << w.name;
    EXPECT_EQ(item.CanExport(), w.content) << w.name;
    EXPECT_EQ(item.SourceKind, kArchSourcePc);
    EXPECT_EQ(item.FilePath(), data + "/" + w.name);
  }
}

// ModifiedAt is the file time plus the local offset tm_gmtoff, so wall-clock seconds rather than
// UTC; at an offset of +3600 it is t + 3600. CreatedAt is only checked to be positive because
// utimensat does not set it.
TEST_F(DataArchivesTest, TimesAreLocalWallClock) {
  ASSERT_TRUE(fs::create_directory(data));
  Write(data + "/a.txt", "x");
  const time_t t = 1700000000;  // 2023-11-14 22:13:20 UTC
  // The first entry is the access time and the second the modification time; both are set.
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (data + "/a.txt").c_str(), times, 0), 0);
  struct tm local{};
  localtime_r(&t, &local);

  TKVArchDataList list;
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  ASSERT_EQ(size_t(list.Count), 1u);
  EXPECT_EQ(list.Data(0)->ModifiedAt, int64_t(t) + local.tm_gmtoff);
  EXPECT_GT(list.Data(0)->CreatedAt, 0);
}

TEST_F(DataArchivesTest, ContentIsReadAPageAtATime) {
  ASSERT_TRUE(fs::create_directory(data));
  std::string bytes(100000, '\0');
  // i * 13 cast to char gives varied bytes, zeros and bytes above 0x80 among them.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
  Write(data + "/big.bin", bytes);
  TKVArchDataList list;
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  TKVArchData& item = Item(list, "big.bin");
  EXPECT_EQ(item.ContentSize(), 100000u);

  uint8_t page[256];
  ASSERT_TRUE(item.ReadAt(50000, page, sizeof page));
  EXPECT_TRUE(std::equal(page, page + sizeof page, reinterpret_cast<const uint8_t*>(bytes.data()) + 50000));
  // 99984 + 16 ends exactly at 100000 and succeeds; 99985 + 16 reaches 100001 and fails. An offset
  // of ~0ull, whose sum with the length overflows, fails too.
  EXPECT_TRUE(item.ReadAt(100000 - 16, page, 16));
  EXPECT_FALSE(item.ReadAt(100000 - 15, page, 16)) << "past the end";
  EXPECT_FALSE(item.ReadAt(~0ull, page, 1));

  std::string all;
  ASSERT_TRUE(item.ReadAll(all));
  EXPECT_EQ(all, bytes);

  // The file changed under us: a read past its new end fails rather than inventing bytes.
  Write(data + "/big.bin", "short");
  // ReadAt goes to the file on each call, so after the rewrite to 5 bytes offset 50000 fails.
  EXPECT_FALSE(item.ReadAt(50000, page, 16));
}

struct NameCase {
  const char* name;
  const char* newName;
};

// Shared by the rename and copy tests, which both use a.txt as the source and create b.txt and
// sub, so "same name" and "existing file" refer to those.
const NameCase kRefusedNames[] = {
    {"empty", ""},
    {"same name", "a.txt"},
    {"up a folder", "../a2.txt"},
    {"into a folder", "sub/a2.txt"},
    {"backslash", "..\\a2.txt"},
    {"leading dot", ".a2"},
    {"reserved device name", "NUL.txt"},
    {"wildcard", "a*.txt"},
    {"existing file", "b.txt"},
};

TEST_F(DataArchivesTest, RenameChecksTheNameAndNeverReplaces) {
  ASSERT_TRUE(fs::create_directory(data));
  fs::create_directory(data + "/sub");
  Write(data + "/a.txt", "A");
  Write(data + "/b.txt", "B");
  TKVArchDataList list;
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  const int a = list.IndexOfName("a.txt");
  ASSERT_GE(a, 0);

  for (const auto& c : kRefusedNames) {
    EXPECT_EQ(list.RenameItem(a, c.newName), kArchFailed) << c.name;
    EXPECT_EQ(list.Data(a)->Name, "a.txt") << c.name;
  }
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"a.txt", "b.txt", "sub"}));
  EXPECT_EQ(Read(data + "/b.txt"), "B");
  EXPECT_FALSE(fs::exists(root + "/a2.txt"));

  EXPECT_EQ(list.RenameItem(a, "renamed.txt"), kArchOk);
  EXPECT_EQ(list.Data(a)->Name, "renamed.txt");
  EXPECT_EQ(list.IndexOfName("renamed.txt"), a);
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"renamed.txt", "b.txt", "sub"}));
  EXPECT_EQ(Read(data + "/renamed.txt"), "A");
  // The successful rename kept the item at index a; index 99 is out of range and fails.
  EXPECT_EQ(list.RenameItem(99, "x.txt"), kArchFailed);
}

TEST_F(DataArchivesTest, CopyChecksTheNameAndAddsTheNewItem) {
  ASSERT_TRUE(fs::create_directory(data));
  fs::create_directory(data + "/sub");
  Write(data + "/a.txt", "AAAA");
  Write(data + "/b.txt", "B");
  TKVArchDataList list;
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  const int a = list.IndexOfName("a.txt");

  for (const auto& c : kRefusedNames) EXPECT_EQ(list.CopyItem(a, c.newName), kArchFailed) << c.name;
  EXPECT_EQ(size_t(list.Count), 2u);
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"a.txt", "b.txt", "sub"})) << "no file left behind";
  EXPECT_EQ(Read(data + "/b.txt"), "B");

  // The copy is appended as the last item, with size and text kind taken from the new file; the
  // source stays as it was.
  ASSERT_EQ(list.CopyItem(a, "copy.txt"), kArchOk);
  ASSERT_EQ(size_t(list.Count), 3u);
  const TKVArchData& copy = *list.Data(list.Count - 1);
  EXPECT_EQ(copy.Name, "copy.txt");
  EXPECT_EQ(copy.FileSize, 4u);
  EXPECT_TRUE(copy.IsText);
  EXPECT_EQ(Read(data + "/copy.txt"), "AAAA");
  EXPECT_EQ(Read(data + "/a.txt"), "AAAA");
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"a.txt", "b.txt", "copy.txt", "sub"}));
}

TEST_F(DataArchivesTest, DeleteRemovesFilesAndItems) {
  ASSERT_TRUE(fs::create_directory(data));
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) Write(data + "/" + n, n);
  TKVArchDataList list;
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  EXPECT_TRUE(list.CanDelete());

  // a.txt is given twice and is still deleted once, with kArchOk.
  EXPECT_EQ(list.DeleteItems({list.IndexOfName("a.txt"), list.IndexOfName("c.txt"), list.IndexOfName("a.txt")}),
            kArchOk);
  ASSERT_EQ(size_t(list.Count), 1u);
  EXPECT_EQ(list.Data(0)->Name, "b.txt");
  EXPECT_EQ(FilesIn(data), (std::set<std::string>{"b.txt"}));

  // A file that went away meanwhile: reported, its item stays.
  fs::remove(data + "/b.txt");
  // A file removed outside the list fails the delete and its item stays; index 5 is out of range
  // and fails as well.
  EXPECT_EQ(list.DeleteItems({0}), kArchFailed);
  EXPECT_EQ(size_t(list.Count), 1u);
  EXPECT_EQ(list.DeleteItems({5}), kArchFailed);
}

TEST_F(DataArchivesTest, ExportWritesEachFileUnderItsOwnName) {
  ASSERT_TRUE(fs::create_directory(data));
  Write(data + "/one.csv", "1;2;3\n");
  Write(data + "/two.bin", std::string("\x00\x81\xff", 3));
  Write(data + "/three.txt", "three");
  Write(data + "/empty.dat", "");
  TKVArchDataList list;
  ASSERT_EQ(list.OpenFile(root), kArchOk);
  const std::string out = root + "/export";
  ASSERT_TRUE(fs::create_directory(out));
  Write(out + "/two.bin", "old");

  const std::vector<int> three = {list.IndexOfName("one.csv"), list.IndexOfName("two.bin"),
                                  list.IndexOfName("three.txt")};
  // An existing "old" two.bin in the target folder is replaced.
  ASSERT_EQ(list.ExportItems(three, out), kArchOk);
  EXPECT_EQ(FilesIn(out), (std::set<std::string>{"one.csv", "two.bin", "three.txt"}));
  EXPECT_EQ(Read(out + "/one.csv"), "1;2;3\n");
  EXPECT_EQ(Read(out + "/two.bin"), std::string("\x00\x81\xff", 3)) << "existing files are replaced";
  EXPECT_EQ(Read(out + "/three.txt"), "three");

  // One empty file in the selection makes the whole export return kArchNoContent, and nothing
  // appears at out + "/none".
  EXPECT_EQ(list.ExportItems({list.IndexOfName("one.csv"), list.IndexOfName("empty.dat")}, out + "/none"),
            kArchNoContent)
      << "an empty file has no content";
  EXPECT_FALSE(fs::exists(out + "/none"));
  EXPECT_EQ(Item(list, "empty.dat").ExportTo(out + "/empty.dat"), kArchNoContent);

  EXPECT_EQ(Item(list, "three.txt").ExportTo(out + "/single.txt"), kArchOk);
  EXPECT_EQ(Read(out + "/single.txt"), "three");
  // ExportTo does not create a missing parent folder.
  EXPECT_EQ(Item(list, "three.txt").ExportTo(root + "/missing/x.txt"), kArchFailed);
}

TEST_F(DataArchivesTest, DeviceListKeepsOnlyNamesThatStayInTheFolder) {
  // Each entry holds created time, modified time, size and name, matching the checks on log.csv
  // below.
  std::vector<S7FileEntry> entries = {
      {1000, 2000, 42, "log.csv"},
      {0, 0, 0, "empty.dat"},
      {1, 2, 3, "..\\alarm.bin"},
      {1, 2, 3, "a/b"},
      {1, 2, 3, "M\xe4rz.txt"},
      {1, 2, 3, "CON"},
  };
  std::vector<uint8_t> bytes;
  EncodeDeviceFileListBlock(entries, &bytes);

  TKVArchDataList list;
  list.SetDeviceSource("192.168.0.10", 102);
  // A null stream is a valid empty listing, while an empty byte block returns kArchNotFound.
  EXPECT_EQ(list.LoadFromStream(nullptr), kArchOk);
  EXPECT_TRUE((list.Count == 0));
  const std::vector<uint8_t> none;
  EXPECT_EQ(list.LoadFromStream(&none), kArchNotFound);

  ASSERT_EQ(list.LoadFromStream(&bytes), kArchOk);
  // Three of the six entries stay, in listing order; the 8-bit name is stored in UTF-8.
  ASSERT_EQ(size_t(list.Count), 3u);
  const TKVArchData& log = *list.Data(0);
  EXPECT_EQ(log.Name, "log.csv");
  EXPECT_EQ(log.CreatedAt, 1000);
  EXPECT_EQ(log.ModifiedAt, 2000);
  EXPECT_EQ(log.FileSize, 42u);
  EXPECT_EQ(log.SourceKind, kArchSourceDevice);
  EXPECT_EQ(log.Address(), "192.168.0.10");
  EXPECT_FALSE(log.HasContent()) << "content is read when it is needed";
  EXPECT_EQ(list.Data(2)->Name, "M\xc3\xa4rz.txt");
  EXPECT_EQ(list.IndexOfName("empty.dat"), 1);

  // A damaged listing gives nothing rather than part of it.
  bytes.resize(bytes.size() - 3);
  // The truncated block clears the three items already loaded, so Count is 0.
  EXPECT_EQ(list.LoadFromStream(&bytes), kArchNotFound);
  EXPECT_TRUE((list.Count == 0));

  // Device items are renamed, copied and deleted by the transfer dialog, never on the PC.
  bytes.clear();
  EncodeDeviceFileListBlock(entries, &bytes);
  ASSERT_EQ(list.LoadFromStream(&bytes), kArchOk);
  EXPECT_EQ(list.DeleteItems({0}), kArchFailed);
  EXPECT_EQ(list.RenameItem(0, "x.csv"), kArchFailed);
  EXPECT_EQ(list.CopyItem(0, "x.csv"), kArchFailed);
  EXPECT_EQ(size_t(list.Count), 3u);
}

TEST_F(DataArchivesTest, DeviceContentFromTheReceivedBytes) {
  TKVArchData item("log.csv");
  item.SetDeviceSource("10.0.0.1", 102);
  // A null pointer with length 0 succeeds but gives the item no content.
  EXPECT_EQ(item.LoadFromStream(static_cast<const uint8_t*>(nullptr), 0), kArchOk);
  EXPECT_FALSE(item.HasContent());
  const std::string csv = "t;v\r\n1;2\r\n";
  ASSERT_EQ(item.LoadFromStream(reinterpret_cast<const uint8_t*>(csv.data()), csv.size()), kArchOk);
  EXPECT_TRUE(item.HasContent());
  EXPECT_TRUE(item.IsText);
  EXPECT_EQ(item.ContentSize(), csv.size());
  uint8_t b[3];
  // Offset 5 skips "t;v\r\n" and lands on "1;2".
  ASSERT_TRUE(item.ReadAt(5, b, 3));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 3), "1;2");

  EXPECT_EQ(item.RenameTo("x.csv"), kArchFailed) << "the transfer dialog renames on the device";
  EXPECT_EQ(item.CopyTo("x.csv"), kArchFailed);
  EXPECT_EQ(item.DeleteFile(), kArchFailed);

  ASSERT_TRUE(fs::create_directory(data));
  // Received device content can still be exported to a PC path.
  EXPECT_EQ(item.ExportTo(data + "/log.csv"), kArchOk);
  EXPECT_EQ(Read(data + "/log.csv"), csv);

  const uint8_t bin[] = {0x01, 0x02};
  // Each load reclassifies the content, so the bytes 01 02 make the item binary.
  item.LoadFromStream(bin, 2);
  EXPECT_FALSE(item.IsText);
}

}  // namespace
