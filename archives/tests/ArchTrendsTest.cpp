// The trend archives of the archive tree over a project made by kv-pfbuild:
// names, the checks of a file against the project and against itself, the
// sample order of not-full and wrapped rings, delete and export on the PC and
// on a scripted device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archives/ArchTrends.h"
#include "archives/tests/ArchTestSupport.h"
#include "platform/Text.h"
#include "resources/StringTable.h"

namespace kv {
namespace {

using test::TrendFileBytes;
using test::TrendSlot;

// Trends 3 and 5 share one record size, so a single Slot helper serves both of their files.
constexpr uint8_t kRecord = 14;  // both trends: 10 + 4 and 10 + 2 x 2
// File offset of slot i; Slot(0) is the start of the ring (128), so Slot(2) = 128 + 2 × 14 = 156.
constexpr uint32_t Slot(int i) { return uint32_t(trends::kArchiveDataStart + size_t(i) * kRecord); }

// Reads the whole file; a missing file gives an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The seconds of the records in the order the item hands them out.
std::vector<int> Seconds(const TKVTrend& t) {
  // Byte 5 of each record is the BCD second that TrendFileBytes writes, so this list shows the
  // order in which the item hands the samples out.
  std::vector<int> out;
  if (!t.Contents()) return out;
  for (auto r : t.Contents()->records) out.push_back(r[5]);
  return out;
}

// The four slots of trend 3, seconds 0x10..0x13 and levels 100..103.
std::vector<TrendSlot> TankSlots() { return {{0x10, {100}}, {0x11, {101}}, {0x12, {102}}, {0x13, {103}}}; }

// Skips without kv-pfbuild. It sets English so project names and texts are predictable, and
// registers the trend list so roots built here include it.
class ArchTrends : public test::ArchFixture {
 protected:
  void SetUp() override {
    ArchFixture::SetUp();
    if (test::PfBuildPath().empty()) GTEST_SKIP() << "kv-pfbuild is not built (KV_TOOLS=OFF)";
    ASSERT_TRUE(Load(test::TrendProject(), "trends"));
    rt_->SetLanguage(1033);
    TKVTrends::Register();
  }
  // The export dialogs are static hooks, so they are cleared to keep them from leaking into later
  // tests.
  void TearDown() override {
    TKVTrend::SetExportDialog(nullptr);
    TKVTrends::SetFolderExportDialog(nullptr);
    ArchFixture::TearDown();
  }
};

// Trend 3 takes its project name "Tank", and the unnamed trend 5 is called "Trend 5". File names
// are trend_<id>.bin, and FindFile matches them case-sensitively.
TEST_F(ArchTrends, OneNodePerDefinitionNamedByTheProjectOrByItsId) {
  TKVTrends list(rt_.get());
  EXPECT_EQ(list.Kind, kArchKindTrends);
  EXPECT_EQ(list.Name, "Trends");
  EXPECT_EQ(list.ImageIndex, kArchIconFolder);
  EXPECT_TRUE(list.ShowNode);
  EXPECT_TRUE(list.ShowChildren);
  ASSERT_EQ(list.Count, 2);
  EXPECT_EQ(list.Trend(0)->Name, "Tank");
  EXPECT_EQ(list.Trend(0)->TrendId, 3);
  EXPECT_EQ(list.Trend(0)->FileName, "trend_3.bin");
  EXPECT_EQ(list.Trend(1)->Name, "Trend 5");
  EXPECT_EQ(list.Trend(1)->FileName, "trend_5.bin");
  EXPECT_EQ(list.Trend(1)->Kind, kArchKindTrend);
  EXPECT_EQ(list.Trend(1)->ImageIndex, kArchIconTrend);
  EXPECT_EQ(list.FindFile("trend_5.bin"), list.Trend(1));
  EXPECT_EQ(list.FindFile("TREND_5.bin"), nullptr);

  // The root makes the list through the registered factory.
  test::MemoryTree tree;  // outlives the items that hold its nodes
  // A root built from the runtime gets its trend list through the factory that Register installed.
  TKVArchives root(rt_.get(), true);
  const TKVArchItem* trends = root.FindKind(kArchKindTrends);
  ASSERT_NE(trends, nullptr);
  root.SetShowChildren(true);
  root.AddToTree(tree, nullptr);
  const auto* node = static_cast<const test::MemoryNode*>(trends->Node);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(tree.Children(node), (std::vector<std::string>{"Tank", "Trend 5"}));
}

struct StreamCase {
  const char* what;
  std::vector<uint8_t> bytes;
  int result;
  std::vector<int> seconds;  // sample order when accepted
};

// Each case loads into the same trend, so the checks also show that a failed or empty load drops
// the data of the case before.
TEST_F(ArchTrends, FilesAreCheckedAgainstTheProjectAndThemselves) {
  const auto tank = [](uint16_t id, uint8_t channels, uint16_t cap, uint16_t count, uint32_t next) {
    return TrendFileBytes(id, channels, kRecord, cap, count, next, TankSlots(), 4);
  };
  // Cut one byte short, so the last of the four slots runs past the end of the file.
  std::vector<uint8_t> truncated = tank(3, 1, 4, 4, Slot(1));
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> badSignature = tank(3, 1, 4, 2, Slot(2));
  badSignature[0] = 'X';
  std::vector<uint8_t> longer = tank(3, 1, 4, 4, Slot(3));
  longer.insert(longer.end(), 50, 0xEE);
  // Samples start at the next-write offset once the ring is full (count equals capacity) and at
  // 128 otherwise. With next at Slot(1), the order is 0x11, 0x12, 0x13, 0x10; with next at Slot(3)
  // in "longer", it starts at 0x13. A stream shorter than the 128-byte head is kArchInvalid and
  // shows no box.
  const std::vector<StreamCase> cases = {
      {"empty stream", {}, kArchOk, {}},
      {"only the 20 header bytes", std::vector<uint8_t>(20, 0x54), kArchInvalid, {}},
      {"ring not full starts at 128", tank(3, 1, 4, 2, Slot(2)), kArchOk, {0x10, 0x11}},
      {"one sample", tank(3, 1, 4, 1, Slot(1)), kArchOk, {0x10}},
      {"wrapped ring starts at the next-write offset", tank(3, 1, 4, 4, Slot(1)), kArchOk, {0x11, 0x12, 0x13, 0x10}},
      {"wrapped ring, next write at 128", tank(3, 1, 4, 4, Slot(0)), kArchOk, {0x10, 0x11, 0x12, 0x13}},
      {"bytes after the ring are ignored", longer, kArchOk, {0x13, 0x10, 0x11, 0x12}},
      {"channel count of another definition", tank(3, 2, 4, 2, Slot(2)), kArchAccess, {}},
      {"trend id of another trend", tank(5, 1, 4, 2, Slot(2)), kArchAccess, {}},
      {"no samples", tank(3, 1, 4, 0, Slot(0)), kArchAccess, {}},
      {"signature", badSignature, kArchAccess, {}},
      {"count above the capacity", tank(3, 1, 4, 5, Slot(1)), kArchAccess, {}},
      {"capacity beyond the end of the file", truncated, kArchAccess, {}},
      {"next-write offset past the ring", tank(3, 1, 4, 4, Slot(4)), kArchAccess, {}},
      {"next-write offset inside the head", tank(3, 1, 4, 4, 20), kArchAccess, {}},
  };
  TKVTrends list(rt_.get());
  TKVTrend& t = *list.Trend(0);
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.what);
    ui_.boxes.clear();
    // Only kArchAccess results show a box, and only when not quiet.
    EXPECT_EQ(t.LoadFromStream(&c.bytes, true), c.result);
    EXPECT_EQ(Seconds(t), c.seconds);
    // Data, CanDelete and CanExport all follow whether any samples were accepted.
    EXPECT_EQ(t.Data() != nullptr, !c.seconds.empty());
    EXPECT_EQ(t.CanDelete(), !c.seconds.empty());
    EXPECT_EQ(t.CanExport(), !c.seconds.empty());
    // Every rejected file shows exactly one error box, "Invalid archive data"; the quiet load
    // repeats the result without it.
    if (c.result == kArchAccess) {
      ASSERT_EQ(ui_.boxes.size(), 1u);
      EXPECT_EQ(ui_.boxes[0].first, "Invalid archive data");
      EXPECT_EQ(ui_.boxes[0].second, kArchBoxError);
      // Quietly: the same result without a box.
      ui_.boxes.clear();
      EXPECT_EQ(t.LoadFromStream(&c.bytes, false), c.result);
    }
    EXPECT_TRUE(ui_.boxes.empty());
    // An accepted file keeps its bytes unchanged, including the 50 bytes after the ring in
    // "longer".
    if (c.result == kArchOk && !c.bytes.empty()) {
      EXPECT_EQ(*t.Data(), c.bytes);
    }
  }
}

// A trend id missing from the project (7), or no runtime at all, gives kArchNothing without a box,
// and nothing can be exported.
TEST_F(ArchTrends, WithoutProjectOrDefinitionNothingIsRead) {
  const auto bytes = TrendFileBytes(7, 1, kRecord, 4, 2, Slot(2), TankSlots(), 4);
  TKVTrend unknown(rt_.get(), 7, "Trend 7");
  EXPECT_EQ(unknown.LoadFromStream(&bytes, true), kArchNothing);
  TKVTrend noRuntime(nullptr, 3, "Tank");
  EXPECT_EQ(noRuntime.LoadFromStream(&bytes, true), kArchNothing);
  EXPECT_FALSE(noRuntime.CanExport());
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(ArchTrends, OpenFromAFolder) {
  const std::string folder = Folder("pc");
  ASSERT_TRUE(test::WriteBytes(folder + "/trend_3.bin", TrendFileBytes(3, 1, kRecord, 4, 4, Slot(2), TankSlots(), 4)));
  // Trend 5's file carries trend 3's channel count.
  ASSERT_TRUE(test::WriteBytes(folder + "/trend_5.bin", TrendFileBytes(5, 1, kRecord, 4, 2, Slot(2), TankSlots(), 4)));

  TKVTrends list(rt_.get());
  // A folder that does not exist gives kArchAccess and leaves the list without a source.
  EXPECT_EQ(list.OpenFile(folder + "/missing", true), kArchAccess);
  EXPECT_EQ(list.SourceKind, kArchSourceNone);
  // Opened quietly, trend 5's mismatched file leaves that trend empty and shows no box, yet the
  // list as a whole still succeeds.
  EXPECT_EQ(list.OpenFile(folder, false), kArchOk);
  EXPECT_EQ(list.SourceKind, kArchSourcePc);
  EXPECT_EQ(list.Source, folder);
  TKVTrend& tank = *list.Trend(0);
  // Full ring with next at Slot(2), so the samples start at slot 2: 0x12, 0x13, 0x10, 0x11.
  EXPECT_EQ(Seconds(tank), (std::vector<int>{0x12, 0x13, 0x10, 0x11}));
  EXPECT_EQ(tank.SourceKind, kArchSourcePc);
  EXPECT_EQ(tank.Source, folder);
  // 128 header bytes plus 4 slots of 14 bytes gives 184.
  EXPECT_EQ(tank.FileSize, int32_t(128 + 4 * kRecord));
  EXPECT_TRUE(tank.ModifiedAt.IsValid());
  EXPECT_TRUE(tank.CreatedAt.IsValid());
  EXPECT_EQ(list.Trend(1)->Data(), nullptr);
  EXPECT_TRUE(ui_.boxes.empty());

  // Each trend alone: a bad file is 1 and shown, a missing one -4.
  EXPECT_EQ(list.Trend(1)->OpenFile(folder, true), 1);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first, "Invalid archive data");
  // A folder without the file gives kArchAccess and drops the data loaded before.
  EXPECT_EQ(tank.OpenFile(Folder("empty"), true), kArchAccess);
  EXPECT_EQ(tank.Data(), nullptr);
  EXPECT_EQ(tank.OpenFile("", true), kArchOk);

  // The whole set from the root.
  TKVArchives root(rt_.get());
  // A root opening the folder also opens its trend list, with the same sample order.
  ASSERT_EQ(root.OpenFile(folder, false), kArchOk);
  auto* trends = static_cast<TKVTrends*>(root.FindKind(kArchKindTrends));
  ASSERT_NE(trends, nullptr);
  EXPECT_EQ(Seconds(*trends->Trend(0)), (std::vector<int>{0x12, 0x13, 0x10, 0x11}));
}

TEST_F(ArchTrends, DeleteOnThePcAsksFirst) {
  const std::string folder = Folder("pc");
  const std::string file = folder + "/trend_3.bin";
  ASSERT_TRUE(test::WriteBytes(file, TrendFileBytes(3, 1, kRecord, 4, 2, Slot(2), TankSlots(), 4)));
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder, false), kArchOk);
  TKVTrend& tank = *list.Trend(0);
  // Trend 5 has no data, so it cannot be deleted and DoDelete gives kArchNothing without asking.
  EXPECT_FALSE(list.Trend(1)->CanDelete());
  EXPECT_EQ(list.Trend(1)->DoDelete(), kArchNothing);

  // A "No" to the confirmation refuses the delete and leaves both the file and the loaded data
  // alone.
  ui_.answer = kArchAnswerNo;
  EXPECT_EQ(tank.DoAction(kArchActionDelete), kArchRefused);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first, DefaultText(IDS_ARCH_TREND_DELETE_CONFIRM));
  EXPECT_EQ(ui_.boxes[0].second, kArchBoxQuestionYesNo);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_NE(tank.Data(), nullptr);

  // After "Yes", the file is gone and the trend is reset: no data, size 0, no modification time,
  // nothing to delete.
  ui_.answer = kArchAnswerYes;
  EXPECT_EQ(tank.DoAction(kArchActionDelete), kArchOk);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(tank.Data(), nullptr);
  EXPECT_EQ(tank.FileSize, 0);
  EXPECT_FALSE(tank.ModifiedAt.IsValid());
  EXPECT_FALSE(tank.CanDelete());
}

TEST_F(ArchTrends, ReadInFromTheDeviceInOneRunAndDeleteThere) {
  // Trend 3 is not full (3 of 4), so it reads from slot 0: 0x10..0x12. Trend 5 is full with next
  // at Slot(3), so slot 3 comes first: seconds 4, 1, 2, 3. Its two INT channels take 2 bytes each.
  device_.trendFiles["trend_3.bin"] = TrendFileBytes(3, 1, kRecord, 4, 3, Slot(3), TankSlots(), 4);
  device_.trendFiles["trend_5.bin"] =
      TrendFileBytes(5, 2, kRecord, 4, 4, Slot(3), {{1, {1, -1}}, {2, {2, -2}}, {3, {3, -3}}, {4, {4, -4}}}, 2);
  TKVArchives root(rt_.get());
  ASSERT_EQ(root.ReadIn("192.168.0.5", 102, false), kArchOk);
  auto* list = static_cast<TKVTrends*>(root.FindKind(kArchKindTrends));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->SourceKind, kArchSourceDevice);
  const std::vector<std::string> reads = {"read trend_3.bin 192.168.0.5:102", "read trend_5.bin 192.168.0.5:102"};
  std::vector<std::string> trendCalls;
  // The root also reads the message archives, so only the trend requests are kept for the
  // comparison.
  for (const auto& c : device_.calls)
    if (c.find("trend_") != std::string::npos) trendCalls.push_back(c);
  EXPECT_EQ(trendCalls, reads);
  TKVTrend& tank = *list->Trend(0);
  TKVTrend& five = *list->Trend(1);
  EXPECT_EQ(Seconds(tank), (std::vector<int>{0x10, 0x11, 0x12}));
  EXPECT_EQ(Seconds(five), (std::vector<int>{4, 1, 2, 3}));
  EXPECT_EQ(five.SourceKind, kArchSourceDevice);
  EXPECT_EQ(five.Source, "192.168.0.5");
  EXPECT_EQ(five.FileSize, int32_t(128 + 4 * kRecord));
  // Files read from the device carry no modification time.
  EXPECT_FALSE(five.ModifiedAt.IsValid());

  // Reading in again through a trend clears what was there first; a file the
  // device does not have ends the run with an error.
  device_.calls.clear();
  device_.trendFiles.erase("trend_5.bin");
  // Reading in through one trend requests every trend file in one run from the same list. The
  // missing trend_5.bin ends it with kArchAccess, and trend 5 is left empty while trend 3 keeps
  // its new data.
  EXPECT_EQ(tank.ReadIn("192.168.0.6", 1102, false), kArchAccess);
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"read trend_3.bin 192.168.0.6:1102",
                                                     "read trend_5.bin 192.168.0.6:1102"}));
  EXPECT_NE(tank.Data(), nullptr);
  EXPECT_EQ(five.Data(), nullptr);

  device_.calls.clear();
  ui_.answer = kArchAnswerYes;
  device_.trendDeleteOk = false;
  EXPECT_EQ(tank.DoDelete(), kArchRefused);
  EXPECT_NE(tank.Data(), nullptr);
  device_.trendDeleteOk = true;
  EXPECT_EQ(tank.DoDelete(), kArchOk);
  EXPECT_EQ(tank.Data(), nullptr);
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"delete trend_3.bin 192.168.0.6:1102",
                                                     "delete trend_3.bin 192.168.0.6:1102"}));
}

TEST_F(ArchTrends, ExportTextAndFilesPerTrend) {
  const std::string folder = Folder("pc");
  ASSERT_TRUE(test::WriteBytes(folder + "/trend_3.bin",
                               TrendFileBytes(3, 1, kRecord, 4, 2, Slot(2), {{0x10, {123456789}}, {0x11, {-5}}}, 4)));
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder, false), kArchOk);
  TKVTrend& tank = *list.Trend(0);
  archives::ExportOptions options;
  // 123456789 with 2 decimals becomes 1234567.89, and -5 becomes -0.05. Fields are quoted and
  // separated by ";", and lines end in CRLF.
  const std::u16string expected =
      u"//Trend ID number: 3\r\n//Channels: 1\r\n//Interval: 60\r\n//Samples: 2\r\n"
      u"\"No\";\"Date\";\"Time\";\"Level\"\r\n"
      u"\"1\";\"2024-05-17\";\"08:30:10\";\"1234567.89\"\r\n"
      u"\"2\";\"2024-05-17\";\"08:30:11\";\"-0.05\"\r\n";
  EXPECT_EQ(Utf16ToUtf8(tank.ExportText(options)), Utf16ToUtf8(expected));
  // Always the current text language.
  rt_->SetLanguage(1031);
  // The channel caption follows the text language that is current when the text is made.
  EXPECT_NE(tank.ExportText(options).find(u"\"Füllstand\""), std::u16string::npos);
  rt_->SetLanguage(1033);
  // A trend without data exports an empty text.
  EXPECT_TRUE(list.Trend(1)->ExportText(options).empty());

  // One trend alone goes to its dialog; the list exports only while selected.
  static TKVTrend* shown = nullptr;
  TKVTrend::SetExportDialog([](TKVTrend& t) { shown = &t; return 1; });
  EXPECT_EQ(tank.DoExport(), kArchOk);
  EXPECT_EQ(shown, &tank);
  // Trend 5 has no data, so it does not call the dialog and gives kArchNothing.
  EXPECT_EQ(list.Trend(1)->DoExport(), kArchNothing);
  // The list offers export only while its viewer is shown.
  EXPECT_FALSE(list.CanExport());
  EXPECT_EQ(list.DoExport(), kArchNothing);

  struct Viewerless final : TKVViewerPanel {
    std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem&) override { return nullptr; }
  } panel;
  // Showing the viewer enables export even when the panel creates no viewer.
  list.ShowViewer(panel);
  EXPECT_TRUE(list.CanExport());
  static std::string target;
  target = Folder("out");
  // The folder dialog picks tab and single-quote options and the target folder; returning true
  // goes ahead with the export.
  TKVTrends::SetFolderExportDialog([](TKVPictoformRT*, archives::ExportOptions& o, std::string& f) {
    o.delimiter = archives::Delimiter::kTab;
    o.separator = archives::Separator::kSingleQuote;
    f = target;
    return true;
  });
  EXPECT_EQ(list.DoExport(), kArchOk);
  options.delimiter = archives::Delimiter::kTab;
  options.separator = archives::Separator::kSingleQuote;
  // The file holds exactly the encoded export text made with the options the dialog chose.
  EXPECT_EQ(ReadFile(target + "/Tank.csv"), [&] {
    const std::string enc = archives::EncodeExportText(tank.ExportText(options));
    return std::vector<uint8_t>(enc.begin(), enc.end());
  }());
  // Trend 5 has no data and gets no file.
  EXPECT_FALSE(std::filesystem::exists(target + "/Trend 5.csv"));

  // A folder that cannot be written: the error is shown, nothing written.
  target = folder + "/trend_3.bin";
  // The target is now an existing file, so nothing can be written under it. DoExport still gives
  // kArchOk but shows one error box.
  ui_.boxes.clear();
  EXPECT_EQ(list.DoExport(), kArchOk);
  EXPECT_EQ(ui_.boxes.size(), 1u);
  // Hiding the viewer withdraws the list's export again.
  list.HideViewer();
  EXPECT_FALSE(list.CanExport());
}

TEST_F(ArchTrends, ExportFilesKeepEveryDotOfTheTrendsName) {
  // Names from the project are not file names: what follows a dot is part of
  // the name, so trends told apart only there get files of their own.
  test::Json project = test::TrendProject();
  // The two names differ only after the dot, so any handling of the dot as an extension would make
  // the two files collide.
  project["trends"][0]["name"] = "Line 1.A";
  project["trends"][1]["name"] = "Line 1.B";
  // The fixture already loaded a project; this loads the renamed one into a fresh runtime, and the
  // language is set again for it.
  ASSERT_TRUE(Load(project, "dotted"));
  rt_->SetLanguage(1033);
  const std::string folder = Folder("dotted-pc");
  ASSERT_TRUE(test::WriteBytes(folder + "/trend_3.bin",
                               TrendFileBytes(3, 1, kRecord, 4, 2, Slot(2), {{0x10, {7}}, {0x11, {8}}}, 4)));
  ASSERT_TRUE(test::WriteBytes(folder + "/trend_5.bin",
                               TrendFileBytes(5, 2, kRecord, 4, 1, Slot(1), {{0x10, {1, 2}}}, 2)));
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder, false), kArchOk);
  ASSERT_TRUE(list.Trend(0)->Data() && list.Trend(1)->Data());

  struct Viewerless final : TKVViewerPanel {
    std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem&) override { return nullptr; }
  } panel;
  list.ShowViewer(panel);
  static std::string target;
  target = Folder("dotted-out");
  TKVTrends::SetFolderExportDialog([](TKVPictoformRT*, archives::ExportOptions&, std::string& f) {
    f = target;
    return true;
  });
  EXPECT_EQ(list.DoExport(), kArchOk);
  list.HideViewer();
  const archives::ExportOptions options;
  for (int i = 0; i < 2; ++i) {
    const std::string path = target + "/" + list.Trend(i)->Name + ".csv";
    const std::string enc = archives::EncodeExportText(list.Trend(i)->ExportText(options));
    EXPECT_EQ(ReadFile(path), std::vector<uint8_t>(enc.begin(), enc.end())) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(target + "/Line 1.csv"));

  // One trend written on its own takes the same name.
  const std::string single = Folder("dotted-single");
  // A single trend written alone gets the same full-name file in the folder it is given.
  EXPECT_TRUE(list.Trend(1)->WriteTextFile(options, single));
  EXPECT_TRUE(std::filesystem::exists(single + "/Line 1.B.csv"));
}

}  // namespace
}  // namespace kv
