// Trend tables (section 12), trend names (249) and the trend actions: their
// bytes, the messages for bad descriptions and what --dump makes of sound and
// damaged tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/tests/PfBuild.h"
#include "tools/pfbuild/tests/ExpectedBytes.h"
#include "tools/pfbuild/ProjectDump.h"

using namespace kv;
using kv::test::Json;

namespace {

using kv::test::Bytes;

// Variable descriptions in the builder's JSON form. kMw20Ref and kMd40Ref are the 10-byte
// references the builder is expected to emit for them: index 1 follows the type (5, 7), index 4
// holds the byte offset (20, 40) and index 6 holds 2 or 4 for INT or DINT.
const Json kMw20{{"area", "M"}, {"type", "INT"}, {"byte", 20}};
const Json kMd40{{"area", "M"}, {"type", "DINT"}, {"byte", 40}};
const std::vector<uint8_t> kMw20Ref{0x83, 5, 0, 0, 20, 0, 2, 0, 0, 0};
const std::vector<uint8_t> kMd40Ref{0x83, 7, 0, 0, 40, 0, 4, 0, 0, 0};

// Copies out the payload of section `id`. A file that does not load, or a missing section, gives
// an empty vector, so the caller's comparison fails instead of the test crashing.
std::vector<uint8_t> Section(const std::vector<uint8_t>& file, uint16_t id) {
  ProjectFile p;
  if (p.LoadFromBytes(file) != 0) return {};
  const DirectoryEntry* e = p.FindEntry(id);
  if (!e) return {};
  const auto v = p.View(e->offset, e->size);
  return {v.begin(), v.end()};
}

// Runs the dumper on the built file and returns its text, leaving the dumper's return code in *rc.
// The tests below expect 0 for sound tables and 3 once damage is reported.
std::string Dump(const std::vector<uint8_t>& file, int* rc) {
  std::ostringstream out;
  *rc = pfbuild::DumpProject(file, out);
  return out.str();
}

TEST(PfBuildTrends, TableAndNameBytes) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  d["trends"] = Json::array(
      {Json{{"id", 5}, {"dataType", "INT"}, {"ringCapacity", 100}, {"name", "Mixer"},
            {"channels", Json::array({Json{{"var", kMw20}, {"upper", 1000}, {"lower", -50}, {"decimals", 1},
                                           {"color", "#ff0000"}}})}},
       Json{{"id", 9}, {"dataType", 9}, {"ringCapacity", 3}, {"recordSize", 12}, {"visibility", "0x0"},
            {"channels", Json::array()}}});
  const auto r = kv::test::RunPfBuild(d, "trends");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;

  // Header 12 + 2 entries; definition 1 at 28 (36 + 28 bytes), definition 2 at
  // 92 (36 bytes); rings from 128: 100 x 12, then 3 x 12.
  Bytes want;
  // The header holds count 2, then the whole block size as a U16. That is 128 bytes of header and
  // definitions plus rings of 100 x 12 and 3 x 12, so 1364, the figure the dump reports.
  want.U32(0).U16(2).U16(0).U16(128 + 1200 + 36).U16(0);
  // Each table entry is 8 bytes: a reserved U16, the definition offset and the ring offset. 12 + 2
  // x 8 puts the first definition at 28.
  want.U16(0).U16(28).U32(128);
  want.U16(0).U16(92).U32(128 + 1200);
  // The trend 5 definition is id, data type 5 for INT, 1 channel, a 12-byte record and a ring of
  // 100. Next comes 0x0001 where the second trend, given visibility 0x0, has 0, and 24 zero bytes
  // close the 36-byte head.
  want.U16(5).U8(5).U8(1).U8(12).U8(0).U16(100).U16(0).U16(0x0001).Zeros(24);
  // The 28-byte channel holds upper 1000 and lower -50 as two's complement, then 1 decimal. Then
  // comes #ff0000 as the 16-bit colour 0xF800, then the variable reference and 6 zero bytes.
  want.U32(1000).U32(uint32_t(-50)).U8(1).U8(0).U16(0xF800).Raw(kMw20Ref).U16(0).U32(0);
  // Trend 9 keeps its numeric data type and its explicit record size of 12 and has no channel. Its
  // definition is therefore only the 36-byte head, ending at 128 where the rings begin.
  want.U16(9).U8(9).U8(0).U8(12).U8(0).U16(3).U16(0).U16(0).Zeros(24);
  EXPECT_EQ(Section(r.bytes, 12), want.b);

  Bytes names;
  // Each name entry is the trend id, then the entry length counting those 4 bytes: 4 + 6 UTF-16
  // units (Mixer plus terminator) x 2 = 16. Trend 9 has no name and so gets no entry.
  names.U32(0).U16(1).U16(5).U16(4 + 12);
  for (char16_t c : std::u16string(u"Mixer")) names.U16(c);
  names.U16(0);
  EXPECT_EQ(Section(r.bytes, 249), names.b);

  int rc = -1;
  const std::string dump = Dump(r.bytes, &rc);
  EXPECT_EQ(rc, 0) << dump;
  EXPECT_NE(dump.find("trend table: 2 trends, block of 1364 bytes"), std::string::npos) << dump;
  EXPECT_NE(dump.find("trend 5: data type 5, 1 channels, record 12 bytes, ring of 100 at block offset 128"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("limits -50 .. 1000, 1 decimals, colour 0xF800"), std::string::npos) << dump;
  EXPECT_NE(dump.find("(data type stores no values)"), std::string::npos) << dump;
  EXPECT_NE(dump.find("trend 5: \"Mixer\""), std::string::npos) << dump;
}

TEST(PfBuildTrends, BadDescriptionsAreRefused) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    Json trends;
    const char* message;
  };
  // One valid channel is shared by every case, so each case differs from a good trend only in the
  // fault it names.
  const Json ch = Json::array({Json{{"var", kMw20}, {"upper", 1}, {"lower", 0}}});
  // Each message is matched as a substring of stderr, where a JSON pointer names the offending
  // field, such as /trends/0/x. For the size case, 6000 samples of the 12-byte record of one INT
  // channel need 72000 bytes, beyond what the U16 block size can hold.
  const Case cases[] = {
      {"id twice",
       Json::array({Json{{"id", 1}, {"dataType", 5}, {"ringCapacity", 2}, {"channels", ch}},
                    Json{{"id", 1}, {"dataType", 5}, {"ringCapacity", 2}, {"channels", ch}}}),
       "/trends/1/id: trend id 1 is given twice"},
      {"unknown type name", Json::array({Json{{"id", 1}, {"dataType", "REAL"}, {"ringCapacity", 2}, {"channels", ch}}}),
       "/trends/0/dataType"},
      {"block too large", Json::array({Json{{"id", 1}, {"dataType", 5}, {"ringCapacity", 6000}, {"channels", ch}}}),
       "the trend block holds at most 65535"},
      {"unknown key", Json::array({Json{{"id", 1}, {"dataType", 5}, {"ringCapacity", 2}, {"channels", ch}, {"x", 1}}}),
       "/trends/0/x"},
  };
  for (const Case& c : cases) {
    Json d = kv::test::MinimalProject();
    d["trends"] = c.trends;
    const auto r = kv::test::RunPfBuild(d, "trends-bad");
    // A refused description exits with 1 and names the problem on stderr.
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
  }
}

TEST(PfBuildTrends, DumpNamesDamagedTrends) {
  KV_REQUIRE_PFBUILD();
  // A raw table: one trend whose ring (capacity 0) is unusable, one whose
  // definition offset points past the section, and a name entry running past its section.
  Json d = kv::test::MinimalProject();
  // Raw sections let damaged tables be written. Section 12 has count 2 and block size 200; entry 0
  // places its definition at 28, and entry 1 at 4000, past the 64-byte section. The definition at
  // 28 has ring capacity 0. Section 249 claims one entry of length 40 but holds only one more U16.
  d["sections"] = Json::array(
      {Json{{"id", 12},
            {"fields", Json::array({Json{{"u32", 0}}, Json{{"u16", 2}}, Json{{"u16", 0}}, Json{{"u16", 200}},
                                    Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u16", 28}}, Json{{"u32", 100}},
                                    Json{{"u16", 0}}, Json{{"u16", 4000}}, Json{{"u32", 120}}, Json{{"u16", 1}},
                                    Json{{"u8", 5}}, Json{{"u8", 0}}, Json{{"u8", 10}}, Json{{"u8", 0}},
                                    Json{{"u16", 0}}, Json{{"zeros", 28}}})}},
       Json{{"id", 249}, {"fields", Json::array({Json{{"u32", 0}}, Json{{"u16", 1}}, Json{{"u16", 1}},
                                                  Json{{"u16", 40}}, Json{{"u16", 0x41}}})}}});
  const auto r = kv::test::RunPfBuild(d, "trends-damaged");
  // The raw sections are accepted as given, so the build succeeds and only the dumper finds the
  // damage.
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  int rc = 0;
  const std::string dump = Dump(r.bytes, &rc);
  // Return code 3 signals damage, yet all three problems are still reported in the one dump.
  EXPECT_EQ(rc, 3) << dump;
  EXPECT_NE(dump.find("DAMAGE: trend table entry 0: ring of 0 samples"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DAMAGE: trend table entry 1: definition outside the table"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DAMAGE: trend name entry 0 runs past its section"), std::string::npos) << dump;
}

TEST(PfBuildTrends, TrendActionBytes) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  // There is one action of each trend kind. The mask is given as a hex string and written as the
  // number 5.
  const Json actions = Json::array(
      {Json{{"action", "startTrend"}, {"trend", 5}, {"mode", "continuousArchive"}, {"interval", 10}, {"count", 300}},
       Json{{"action", "continueTrend"}, {"trend", 5}, {"intervalVar", kMd40}},
       Json{{"action", "stopTrend"}, {"trend", 5}},
       Json{{"action", "deleteTrendArchive"}, {"trend", 5}},
       Json{{"action", "trendChannels"}, {"trend", 5}, {"mask", "0x5"}}});
  // A single input object carries attribute 151, whose one field holds the action list, so the
  // list ends up as the object's last bytes.
  d["screens"][0]["objects"] = Json::array({Json{{"type", 41}, {"rect", {0, 0, 9, 9}}, {"input", true},
                                                 {"attributes", Json::array({Json{{"code", 151},
                                                     {"fields", Json::array({Json{{"actions", actions}}})}}})}}});
  const auto r = kv::test::RunPfBuild(d, "trend-actions");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  Bytes want;
  // The list starts with the count of actions. Each action is a length byte counting itself, an
  // action code and the trend id. For startTrend, mode 3, interval 10, count 300 and 10 zero bytes
  // make 20 bytes.
  want.U8(5);
  want.U8(20).U8(10).U16(5).U8(3).U8(0).U16(10).U16(300).Zeros(10);
  // continueTrend takes its interval from a variable. The fixed interval and count are 0, the byte
  // after the mode is 1, and the DINT reference fills the 10 bytes that startTrend leaves zero.
  want.U8(20).U8(18).U16(5).U8(0).U8(1).U16(0).U16(0).Raw(kMd40Ref);
  // stopTrend and deleteTrendArchive need only the trend, 4 bytes each; trendChannels adds the U16
  // mask for 6 bytes.
  want.U8(4).U8(11).U16(5);
  want.U8(4).U8(25).U16(5);
  want.U8(6).U8(27).U16(5).U16(5);
  // The list is the attribute's data, the last bytes of the only object.
  ProjectFile p;
  ASSERT_EQ(p.LoadFromBytes(r.bytes), 0);
  // The first entry of section 24 gives the screen's size as a U16 at offset 10 and its offset as
  // a U32 at 12, hence the 16-byte minimum.
  const DirectoryEntry* table = p.FindEntry(24);
  ASSERT_NE(table, nullptr);
  const auto entry = p.View(table->offset, table->size);
  ASSERT_GE(entry.size(), 16u);
  const auto screen = p.View(GetLE32(entry.data() + 12), GetLE16(entry.data() + 10));
  ASSERT_GE(screen.size(), want.b.size());
  // Only the tail is compared, since the object bytes before the attribute data are not under
  // test.
  EXPECT_EQ(std::vector<uint8_t>(screen.end() - ptrdiff_t(want.b.size()), screen.end()), want.b);
}

}  // namespace
