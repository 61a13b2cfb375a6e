// The exports end to end on real parts: a project made by kv-pfbuild, the
// archive files written by the runtime's own writers, read back by the
// shared readers, built with the project's texts and written to disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archives/TextExport.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/tests/RecipeTestProject.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;

namespace {

// Reads the whole file as raw bytes for comparison with the expected encodings.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file bytes an export text should give: FF FE, then UTF-16LE.
std::vector<uint8_t> Utf16File(const std::u16string& text) {
  // Each UTF-16 unit is written low byte first, so u'ü' (0x00FC) becomes FC 00 after the FF FE
  // mark.
  std::vector<uint8_t> b = {0xFF, 0xFE};
  for (char16_t c : text) {
    b.push_back(uint8_t(c));
    b.push_back(uint8_t(c >> 8));
  }
  return b;
}

// Describes a two-byte M-area span starting at the given byte; it is used for both the alarm bits
// and the acknowledge bits.
Json Bits(int byte) { return {{"area", "M"}, {"type", "BYTE"}, {"byte", byte}, {"size", 2}}; }

// The project has alarm format 2 with status letters K, G and Q and a capacity of 4. Message 1 has
// English and German texts that contain quotes, and message 2 has English only. There is also one
// DINT trend, id 3, with a ring of 4 and a single two-decimal channel named in both languages.
Json Project() {
  Json d = kv::test::MinimalProject(0x07000000);
  d["alarms"] = {{"format", 2},
                 {"statusChars", Json::array({"K", "G", "Q"})},
                 {"capacity", 4},
                 {"bits", Bits(0)},
                 {"acknowledge", Bits(10)},
                 {"messages", Json::array({Json{{"number", 1},
                                                {"group", 0},
                                                {"text", {{"1033", "Valve \"V1\" stuck"}, {"1031", "Ventil \"V1\" klemmt"}}}},
                                           Json{{"number", 2}, {"group", 0}, {"text", {{"1033", "Low oil"}}}}})}};
  const Json channel{{"var", {{"area", "M"}, {"type", "DINT"}, {"byte", 20}}},
                     {"upper", 500},
                     {"lower", -5},
                     {"decimals", 2},
                     {"text", {{"1033", "Level"}, {"1031", "Füllstand"}}}};
  d["trends"] = Json::array(
      {Json{{"id", 3}, {"dataType", "DINT"}, {"ringCapacity", 4}, {"name", "Tank"}, {"channels", Json::array({channel})}}});
  return d;
}

class ProjectExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a freshly built project loaded into the runtime. folder_ ends in a slash so
    // that file names can be appended directly.
    KV_REQUIRE_PFBUILD();
    const auto built = kv::test::RunPfBuild(Project(), "export-project");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    ASSERT_TRUE(rt_.LoadProject(built.path));
    folder_ = kv::test::ScratchFolder("export-project") + "/";
  }
  // Declaration order is initialization order: the clock must exist before the host that takes it,
  // and the host before the runtime.
  SystemClock clock_;
  ManualRuntimeHost host_{clock_};
  TKVPictoformRT rt_{host_};
  std::string folder_;
};

TEST_F(ProjectExport, AlarmArchiveFromTheRuntimeWriterInTwoLanguages) {
  // Five records into a ring of four: the first is overwritten.
  std::vector<uint8_t> buffer(alarms::kWriteBufferSize);
  alarms::ResetWriteBuffer(buffer);
  const uint8_t seconds[] = {0x01, 0x02, 0x03, 0x04, 0x05};
  // Numbers alternate 1, 2, 1, 2, 1 and values are 0, -1 … -4. Only the fifth record is
  // acknowledged. In a ring of four, the record with seconds 01 and value 0 is dropped, so the
  // export starts at seconds 02 with value -1.
  for (int i = 0; i < 5; ++i) {
    alarms::MessageRecord r;
    // The stamp bytes are BCD, so 26 12 13 14 30 ss reads as 2026-12-13 14:30:ss in the expected
    // text.
    r.stamp = {0x26, 0x12, 0x13, 0x14, 0x30, seconds[i], 0, 1};
    r.number = uint16_t(1 + i % 2);
    r.state = uint8_t(i == 4 ? alarms::kStateAcknowledged : alarms::kStateCame);
    r.value = uint32_t(-i);
    alarms::AppendToWriteBuffer(buffer, r, 2);
  }
  const std::string bin = folder_ + "alarm.bin";
  // The capacity comes from the loaded project, so the file and the runtime agree on the ring size
  // checked after reading.
  ASSERT_TRUE(alarms::WriteArchiveFile(bin, alarms::MessageKind::kAlarm, 2, uint16_t(rt_.GetArchiveCapacity(0)), buffer));

  const auto bytes = ReadFile(bin);
  alarms::ArchiveContents contents;
  ASSERT_TRUE(alarms::ReadArchive(bytes, rt_.GetAlarmFormat(), &contents));
  ASSERT_EQ(contents.capacity, rt_.GetArchiveCapacity(0));
  archives::MessageExport src;
  src.records = contents.records;
  for (int i = 0; i < 3; ++i) src.statusChars[size_t(i)] = rt_.GetAlarmStatusChar(i);
  src.text = [&](int n, uint16_t lcid) { return rt_.GetAlarmText(n, lcid); };
  archives::ExportOptions opt;
  // The order of the languages sets the order of the text columns: English first, then German.
  opt.languages = {{1033, u"English"}, {1031, u"Deutsch"}};
  const std::u16string text = archives::MessageArchiveText(src, opt);

  // A message without a German text falls back to its first translation.
  const std::u16string expected =
      u"\"Id\";\"Status\";\"Time stamp\";\"Value\";\"1033 English\";\"1031 Deutsch\"\r\n"
      u"\"2\";\"K\";\"2026-12-13 14:30:02\";\"-1\";\"Low oil\";\"Low oil\"\r\n"
      u"\"1\";\"K\";\"2026-12-13 14:30:03\";\"-2\";\"Valve \"\"V1\"\" stuck\";\"Ventil \"\"V1\"\" klemmt\"\r\n"
      u"\"2\";\"K\";\"2026-12-13 14:30:04\";\"-3\";\"Low oil\";\"Low oil\"\r\n"
      u"\"1\";\"Q\";\"2026-12-13 14:30:05\";\"-4\";\"Valve \"\"V1\"\" stuck\";\"Ventil \"\"V1\"\" klemmt\"\r\n";
  EXPECT_EQ(Utf16ToUtf8(text), Utf16ToUtf8(expected));

  // Filter 2 replaces the ".csv" the caller typed with ".txt", as the next check confirms.
  const std::string out = archives::ForceExportExtension(folder_ + "alarm.csv", 2);
  ASSERT_TRUE(archives::WriteExportFile(out, text));
  EXPECT_EQ(out, folder_ + "alarm.txt");
  EXPECT_EQ(ReadFile(out), Utf16File(expected));
}

TEST_F(ProjectExport, TrendArchiveFromTheRuntimeWriterWithExactValues) {
  const auto def = rt_.FindTrendDefinition(3);
  ASSERT_TRUE(def.has_value());
  // 14 bytes per record: the 10 stamp and interval bytes plus one four-byte DINT channel.
  ASSERT_EQ(def->recordSize, 14);
  // A ring of four samples; three written.
  const int32_t values[] = {123456789, -5, 2147483647};
  std::vector<uint8_t> ring(4 * 14, 0);
  for (size_t k = 0; k < 3; ++k) {
    uint8_t* r = ring.data() + k * 14;
    // The seconds byte is BCD 0x10 * k, giving 00, 10 and 20. Byte 8 holds the 60-second interval,
    // and the value follows little-endian in bytes 10 to 13.
    const uint8_t stamp[8] = {0x26, 0x12, 0x13, 0x08, 0x00, uint8_t(0x10 * k), 0, 1};
    std::copy(stamp, stamp + 8, r);
    r[8] = 60;
    for (int b = 0; b < 4; ++b) r[10 + b] = uint8_t(uint32_t(values[k]) >> (8 * b));
  }
  trends::ArchiveTarget target{3, uint8_t(def->channels.size()), def->recordSize, 60, 4};
  const std::string bin = folder_ + trends::ArchiveFileName(3);
  ASSERT_EQ(trends::AppendToArchive(bin.c_str(), target, ring, 4, 0, 3), trends::WriteResult::kOk);

  const auto bytes = ReadFile(bin);
  trends::ArchiveContents contents;
  ASSERT_TRUE(trends::ReadArchive(bytes, &contents));
  archives::TrendExport src;
  src.trendId = def->id;
  src.archive = &contents;
  src.dataType = def->dataType;
  for (const auto& c : def->channels) {
    src.decimals.push_back(c.decimals);
    src.channelTexts.push_back(rt_.GetTrendChannelText(c, 1031));
  }
  archives::ExportOptions opt;
  opt.delimiter = archives::Delimiter::kTab;
  opt.separator = archives::Separator::kSingleQuote;
  // With 2 decimals, 123456789 prints as 1234567.89, -5 as -0.05 and 2147483647 as 21474836.47.
  // The header takes the channel's German text.
  const std::u16string expected =
      u"//Trend ID number: 3\r\n//Channels: 1\r\n//Interval: 60\r\n//Samples: 3\r\n"
      u"'No'\t'Date'\t'Time'\t'Füllstand'\r\n"
      u"'1'\t'2026-12-13'\t'08:00:00'\t'1234567.89'\r\n"
      u"'2'\t'2026-12-13'\t'08:00:10'\t'-0.05'\r\n"
      u"'3'\t'2026-12-13'\t'08:00:20'\t'21474836.47'\r\n";
  const std::u16string text = archives::TrendText(src, opt);
  EXPECT_EQ(Utf16ToUtf8(text), Utf16ToUtf8(expected));

  // The export file is named after the trend's name, "Tank", with ".csv".
  const std::string out = folder_ + archives::ExportFileName(rt_.GetTrendName(3));
  EXPECT_EQ(out, folder_ + "Tank.csv");
  ASSERT_TRUE(archives::WriteExportFile(out, text));
  EXPECT_EQ(ReadFile(out), Utf16File(expected));
}

TEST(RecordProjectExport, ElementOfAnotherTypeIsSkippedAndTheNumberingKept) {
  KV_REQUIRE_PFBUILD();
  const auto built = kv::test::RunPfBuild(kv::test::RecipeProject(), "export-records");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  SystemClock clock;
  ManualRuntimeHost host(clock);
  TKVPictoformRT rt(host);
  ASSERT_TRUE(rt.LoadProject(built.path));
  const auto recipe = rt.GetRecipe(kv::test::kBreadId);
  ASSERT_TRUE(recipe.has_value());

  // The first five elements of "Bread"; Mixer (BOOL) and Grade (CHAR) come
  // as BYTE in this file and are left out.
  const auto file = kv::test::RecordFileBytes(kv::test::kBreadId, {{2, 1}, {2, 1}, {2, 1}, {4, 2}, {5, 2}},
                                              kv::test::RecBytes().U8(1).U8(77).U8(9).U16(60000).U16(uint16_t(-123)).b);
  const std::string path = kv::test::ScratchFolder("export-records") + "/Monday.rec";
  ASSERT_TRUE(kv::test::WriteBytes(path, file));
  std::vector<uint8_t> bytes;
  recipes::RecordFile rec;
  ASSERT_EQ(recipes::LoadRecordFile(path, kv::test::kBreadId, &bytes, &rec), recipes::FileResult::kOk);

  archives::RecordExport src;
  src.recipe = &*recipe;
  src.file = &rec;
  src.name = [&](int i) { return rt.GetRecipeElementName(kv::test::kBreadId, i); };
  src.text = [&](int i, uint16_t lcid) { return rt.GetRecipeElementText(kv::test::kBreadId, i, lcid); };
  archives::ExportOptions opt;
  opt.delimiter = archives::Delimiter::kComma;
  opt.languages = {{1031, u"Deutsch"}};
  const std::u16string expected =
      u"\"No\",\"Name\",\"Type\",\"Value\",\"1031 Deutsch\"\r\n"
      u"2,\"Water\",2,\"77\",\"Water\"\r\n"
      u"4,\"Speed\",4,\"60000\",\"Speed\"\r\n"
      u"5,\"Flour\",5,\"-12.3\",\"Mehl\"\r\n";
  const std::u16string text = archives::RecordText(src, opt);
  EXPECT_EQ(Utf16ToUtf8(text), Utf16ToUtf8(expected));
  // The ".rec" extension is replaced rather than kept.
  EXPECT_EQ(archives::ExportFileName(u"Monday.rec"), "Monday.csv");
}

}  // namespace
