// The readable forms of the trend graph, archive trend graph, trend legend and
// XY graph: their record bytes (written out here by hand), the images they
// store, the descriptions the builder refuses, and what --dump shows.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/ScreenRecord.h"
#include "runtime/tests/PfBuild.h"
#include "tools/pfbuild/ProjectDump.h"
#include "tools/pfbuild/tests/ExpectedBytes.h"

using namespace kv;
using kv::test::Bytes;
using kv::test::Json;

namespace {

// A picture description of one colour; ExpectFill later checks that every pixel of the stored
// image has that colour in RGB565.
Json Fill(const char* colour) { return Json{{"fill", colour}}; }

// Colours here reach the record as RGB565, e.g. #ffff00 gives 31 << 11 | 63 << 5 = 0xFFE0; the
// upper label is 20 x 10, so each of its two images is 400 bytes.
Json TrendGraph() {
  return Json{{"rect", {0, 0, 200, 100}},
              {"trendGraph",
               {{"trend", 4},
                {"plot", {10, 10, 150, 80}},
                {"background", "#0000ff"},
                {"frame", {{"style", 2}, {"color", "#ffffff"}}},
                {"font", 1},
                {"timeColor", "#ffff00"},
                {"axisColor", "#ff00ff"},
                {"channelText", {155, 10, 195, 20}},
                {"upperLabel", {{"rect", {155, 25, 175, 35}}, {"images", {Fill("#ff0000"), Fill("#00ff00")}}}},
                {"timeLabels", {10, 85, 150, 98}},
                {"dateFormat", 2},
                {"timeFormat", 1},
                {"channels", 2}}}};
}

// Four keys, each 18 x 15 pixels and 20 apart along x, so key 3 sits at (70,160)-(88,175) as the
// dump test below expects.
Json ArchiveGraph() {
  Json keys = Json::array();
  const int codes[] = {36, 37, 39, 35};
  for (int k = 0; k < 4; ++k)
    keys.push_back(Json{{"rect", {10 + 20 * k, 160, 28 + 20 * k, 175}},
                        {"code", codes[k]},
                        {"released", Fill("#808080")},
                        {"pressed", Fill("#ffffff")}});
  return Json{{"rect", {0, 100, 200, 180}},
              {"archiveTrendGraph",
               {{"trend", 4},
                {"plot", {10, 110, 190, 155}},
                {"background", "#000000"},
                {"pageSize", 50},
                {"lowerLabel", {{"rect", {150, 110, 170, 120}}, {"images", {Fill("#00ffff")}}}},
                {"keys", {{"area", {8, 158, 92, 177}}, {"color", "#202020"}, {"keys", keys}}}}}};
}

// The shown and hidden images are 16 x 16 from imageRect, while the "images" picture covers the
// whole 60 x 20 object.
Json Legend() {
  return Json{{"rect", {200, 0, 260, 20}},
              {"trendLegend",
               {{"trend", 4},
                {"channels", 2},
                {"imageRect", {202, 2, 218, 18}},
                {"shown", Fill("#00ff00")},
                {"hidden", Fill("#404040")},
                {"images", Fill("#000080")}}}};
}

// Two axes, one reference line on the left axis and one key of 14 x 11 pixels.
Json XyGraph() {
  return Json{{"rect", {200, 30, 320, 200}},
              {"xyGraph",
               {{"db", 7},
                {"byte", 100},
                {"plot", {230, 40, 310, 170}},
                {"background", "#000000"},
                {"font", 1},
                {"axes",
                 {{{"rect", {230, 170, 310, 185}}, {"position", "bottom"}, {"color", "#ffffff"}, {"min", 0}, {"max", 100}},
                  {{"rect", {205, 40, 230, 170}},
                   {"position", "left"},
                   {"decimals", 1},
                   {"minorTicks", true},
                   {"labels", false},
                   {"min", -50},
                   {"max", 50}}}},
                {"referenceLines", {{{"axis", "left"}, {"color", "#ff0000"}, {"value", 25}}}},
                {"keys",
                 {{"area", {205, 186, 315, 199}},
                  {"keys",
                   {{{"rect", {206, 187, 220, 198}},
                     {"function", 4},
                     {"released", Fill("#808080")},
                     {"pressed", Fill("#c0c0c0")}}}}}}}}};
}

// Keeps the tool's result, the project loaded from its bytes and a copy of each object record of
// screen 1 for byte-for-byte comparison.
struct Built {
  kv::test::PfBuildResult result;
  ProjectFile project;
  std::vector<std::vector<uint8_t>> objects;  // the records of screen 1
};

// Returns false when the build fails, the bytes do not load, or the screen table or screen 1 is
// missing.
bool Build(const Json& objects, Built* out) {
  Json d = kv::test::MinimalProject(0x07000000);
  d["screens"][0]["objects"] = objects;
  out->result = kv::test::RunPfBuild(d, "graph-objects");
  EXPECT_EQ(out->result.exitCode, 0) << out->result.stderrText;
  if (out->result.exitCode != 0 || out->project.LoadFromBytes(out->result.bytes) != 0) return false;
  const DirectoryEntry* table = out->project.FindEntry(kSectionScreenTable);
  if (!table) return false;
  ScreenTableEntry screen;
  if (!ScreenTableView(out->project.View(table->offset, table->size)).Find(1, &screen)) return false;
  const auto rec = out->project.View(screen.offset, screen.size);
  // Records are copied out of the file view so they can be compared as vectors.
  for (const ObjectView& o : ListScreenObjects(rec).objects) out->objects.emplace_back(o.bytes.begin(), o.bytes.end());
  return true;
}

// The 22-byte common header of an object without attributes (their list
// would start at the record's end).
Bytes Header(uint16_t size, uint16_t type, std::initializer_list<int> rect) {
  Bytes b;
  b.U16(size).U16(type).U16(0).U16(0).U8(0).U8(0);
  for (int v : rect) b.U16(uint16_t(int16_t(v)));
  return b.U16(0).U16(size);
}

// A raw image of w x h pixels of one colour at `offset` in the file.
void ExpectFill(const ProjectFile& p, uint32_t offset, int w, int h, uint16_t colour, const char* what) {
  // Two bytes per pixel; a view shorter than w * h * 2 fails the size assertion before any pixel
  // is read.
  const auto img = p.View(offset, size_t(w * h * 2));
  ASSERT_EQ(img.size(), size_t(w * h * 2)) << what;
  for (size_t i = 0; i < img.size(); i += 2) ASSERT_EQ(GetLE16(img.data() + i), colour) << what << " pixel " << i / 2;
}

// Runs the dump in this process through DumpProject; *rc is nonzero when damage was reported.
std::string Dump(const std::vector<uint8_t>& file, int* rc) {
  std::ostringstream out;
  *rc = pfbuild::DumpProject(file, out);
  return out.str();
}

TEST(PfBuildGraphObjects, TrendGraphBytes) {
  KV_REQUIRE_PFBUILD();
  Built b;
  ASSERT_TRUE(Build(Json::array({TrendGraph()}), &b));
  ASSERT_EQ(b.objects.size(), 1u);
  const std::vector<uint8_t>& rec = b.objects[0];
  // 100 fixed bytes plus 4 per channel for its two channels' last points.
  ASSERT_EQ(rec.size(), 108u);  // 100 and two channels' last points
  // The list's file offset is only known after building, so it is read from the record at byte 82
  // and fed back into the expected bytes.
  const uint32_t list = GetLE32(rec.data() + 82);
  Bytes want = Header(108, 47, {0, 0, 200, 100});
  want.U16(0x001F).U16(0xFFFF).U8(3).U8(1).U16(0xFFE0).U16(0xF81F).U16(0x000B);
  // Channel text, upper label, an all-zero rect for the absent lower label, time labels and plot,
  // in that order.
  for (int v : {155, 10, 195, 20, 155, 25, 175, 35, 0, 0, 0, 0, 10, 85, 150, 98, 10, 10, 150, 80}) want.U16(uint16_t(v));
  // 18 = a 6-byte list head plus one 6-byte entry for each of the two upper-label images.
  want.U16(4).U8(2).U8(1).U16(6 + 2 * 6).U16(0).U32(list).U32(0).U8(2).U8(0).Zeros(8).Zeros(8);
  EXPECT_EQ(rec, want.b);

  // The upper-limit list: two images of the label's 20 x 10, channels 0 and 1.
  const auto l = b.project.View(list, 18);
  ASSERT_EQ(l.size(), 18u);
  // List head: image count 2 at 0 and image size 400 at 2; each entry holds a channel and then an
  // image offset, from bytes 6 and 12.
  EXPECT_EQ(GetLE16(l.data()), 2);
  EXPECT_EQ(GetLE32(l.data() + 2), 20u * 10 * 2);
  EXPECT_EQ(GetLE16(l.data() + 6), 0);
  EXPECT_EQ(GetLE16(l.data() + 12), 1);
  // #ff0000 and #00ff00 in RGB565 are 0xF800 and 0x07E0.
  ExpectFill(b.project, GetLE32(l.data() + 8), 20, 10, 0xF800, "channel 0 label");
  ExpectFill(b.project, GetLE32(l.data() + 14), 20, 10, 0x07E0, "channel 1 label");
}

TEST(PfBuildGraphObjects, ArchiveTrendGraphBytes) {
  KV_REQUIRE_PFBUILD();
  Built b;
  ASSERT_TRUE(Build(Json::array({ArchiveGraph()}), &b));
  ASSERT_EQ(b.objects.size(), 1u);
  const std::vector<uint8_t>& rec = b.objects[0];
  ASSERT_EQ(rec.size(), 194u);
  // The lower-label list offset sits at 94, right after the zero where an upper list's offset
  // would be.
  const uint32_t lower = GetLE32(rec.data() + 94);
  Bytes want = Header(194, 49, {0, 100, 200, 180});
  want.U16(0).U16(0).U8(0).U8(0).U16(0xFFFF).U16(0xFFFF).U16(0x0014);
  for (int v : {0, 0, 0, 0, 0, 0, 0, 0, 150, 110, 170, 120, 0, 0, 0, 0, 8, 158, 92, 177, 10, 110, 190, 155})
    want.U16(uint16_t(v));
  want.U16(4).U8(0).U8(0).U16(0).U16(6 + 6).U32(0).U32(lower).U16(50).U8(16).U8(0).Zeros(8);
  // Key area colour #202020 gives 4 << 11 | 8 << 5 | 4 = 0x2104, followed by the key count 4 and a
  // byte 255.
  want.U16(0x2104).U8(4).U8(255);
  const int codes[] = {36, 37, 39, 35};
  for (int k = 0; k < 4; ++k) {
    // Keys start at 114 and take 20 bytes each: rect, code, a zero byte, image size 18 * 15 * 2 =
    // 540, then released and pressed image offsets at +12 and +16, read back from the record.
    const size_t at = 114 + 20 * size_t(k);
    for (int v : {10 + 20 * k, 160, 28 + 20 * k, 175}) want.U16(uint16_t(v));
    want.U8(codes[k]).U8(0).U16(18 * 15 * 2).U32(GetLE32(rec.data() + at + 12)).U32(GetLE32(rec.data() + at + 16));
    // #808080 is 16 << 11 | 32 << 5 | 16 = 0x8410 in RGB565.
    ExpectFill(b.project, GetLE32(rec.data() + at + 12), 18, 15, 0x8410, "released key");
    ExpectFill(b.project, GetLE32(rec.data() + at + 16), 18, 15, 0xFFFF, "pressed key");
  }
  EXPECT_EQ(rec, want.b);
  // One lower-label image: a 12-byte list of a 6-byte head and one entry, its picture #00ffff as
  // 0x07FF.
  const auto l = b.project.View(lower, 12);
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(GetLE16(l.data()), 1);
  ExpectFill(b.project, GetLE32(l.data() + 8), 20, 10, 0x07FF, "lower label");
}

TEST(PfBuildGraphObjects, TrendLegendBytes) {
  KV_REQUIRE_PFBUILD();
  Built b;
  ASSERT_TRUE(Build(Json::array({Legend()}), &b));
  ASSERT_EQ(b.objects.size(), 1u);
  const std::vector<uint8_t>& rec = b.objects[0];
  ASSERT_EQ(rec.size(), 62u);  // 50 and a list of one language
  // Bytes 34 and 38 hold the shown and hidden image offsets, byte 58 the one language's image
  // offset.
  const uint32_t shown = GetLE32(rec.data() + 34), hidden = GetLE32(rec.data() + 38), lang = GetLE32(rec.data() + 58);
  Bytes want = Header(62, 89, {200, 0, 260, 20});
  for (int v : {202, 2, 218, 18}) want.U16(uint16_t(v));
  want.U16(16 * 16 * 2).U16(16 * 16 * 2).U32(shown).U32(hidden).U16(4).U16(2).Zeros(4);
  // The language list: count 1, image size 60 * 20 * 2 = 2400, language 1033, then the image
  // offset.
  want.U16(1).U32(60 * 20 * 2).U16(1033).U32(lang);
  EXPECT_EQ(rec, want.b);
  ExpectFill(b.project, shown, 16, 16, 0x07E0, "shown");
  // #404040 is 8 << 11 | 16 << 5 | 8 = 0x4208, and #000080 is 0x0010.
  ExpectFill(b.project, hidden, 16, 16, 0x4208, "hidden");
  ExpectFill(b.project, lang, 60, 20, 0x0010, "legend");
}

TEST(PfBuildGraphObjects, XyGraphBytes) {
  KV_REQUIRE_PFBUILD();
  Built b;
  ASSERT_TRUE(Build(Json::array({XyGraph()}), &b));
  ASSERT_EQ(b.objects.size(), 1u);
  const std::vector<uint8_t>& rec = b.objects[0];
  // Fixed fields to 60, a table of 4 parts, axes 2 + 72, lines 2 + 8, keys 16 + 20, copy 12.
  const size_t axesAt = 76, linesAt = axesAt + 74, keysAt = linesAt + 10, copyAt = keysAt + 36, end = copyAt + 12;
  ASSERT_EQ(rec.size(), end);
  Bytes want = Header(uint16_t(end), 111, {200, 30, 320, 200});
  want.U8(1).U8(0).U16(0).U16(0).U8(0).U8(1).U16(7).U16(100);
  for (int v : {230, 40, 310, 170}) want.U16(uint16_t(v));
  want.Zeros(16).U16(4);
  // Part table: four entries of index, zero byte and record offset, pointing at the axes, lines,
  // keys and copy parts in turn.
  want.U8(0).U8(0).U16(axesAt).U8(1).U8(0).U16(linesAt).U8(2).U8(0).U16(keysAt).U8(3).U8(0).U16(copyAt);
  want.U8(0).U8(2);
  for (int v : {230, 170, 310, 185}) want.U16(uint16_t(v));
  want.U16(0xFFFF).U16(0xFFFF).U16(0).U8(0).U8(0x0C).U8(0).U8(5).U8(3).U8(2).U32(0).U32(100).Zeros(8);
  for (int v : {205, 40, 230, 170}) want.U16(uint16_t(v));
  // -50 is stored as its 32-bit two's complement, 0xFFFFFFCE.
  want.U16(0xFFFF).U16(0xFFFF).U16(0).U8(1).U8(0x15).U8(0).U8(5).U8(3).U8(2).U32(uint32_t(-50)).U32(50).Zeros(8);
  // The lines part: a 2-byte head, then the one 8-byte line ending in colour #ff0000 as 0xF800 and
  // the value 25.
  want.U8(0).U8(1).U8(1).U8(0).U16(0xF800).U32(25);
  want.Zeros(4);
  for (int v : {205, 186, 315, 199}) want.U16(uint16_t(v));
  want.U16(0).U8(1).U8(255);
  for (int v : {206, 187, 220, 198}) want.U16(uint16_t(v));
  // The key's image size is 14 * 11 * 2 = 308; its released and pressed offsets are read back from
  // keysAt + 28 and + 32.
  want.U8(4).U8(0).U16(14 * 11 * 2).U32(GetLE32(rec.data() + keysAt + 28)).U32(GetLE32(rec.data() + keysAt + 32));
  want.Zeros(12);
  EXPECT_EQ(rec, want.b);
  ExpectFill(b.project, GetLE32(rec.data() + keysAt + 28), 14, 11, 0x8410, "released key");
  // #c0c0c0 is 24 << 11 | 48 << 5 | 24 = 0xC618.
  ExpectFill(b.project, GetLE32(rec.data() + keysAt + 32), 14, 11, 0xC618, "pressed key");
}

TEST(PfBuildGraphObjects, BadDescriptionsAreRefused) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    Json object;
    const char* message;
  };
  // with and without take the object by value, so every case edits a fresh copy of a valid object.
  auto with = [](Json o, const char* form, const char* key, const Json& v) {
    o[form][key] = v;
    return o;
  };
  auto without = [](Json o, const char* form, const char* key) {
    o[form].erase(key);
    return o;
  };
  // A form together with a raw "fields" list is refused, and so are two forms on one object and a
  // type number that differs from the form's.
  Json both = TrendGraph();
  both["fields"] = Json::array();
  Json twoForms = TrendGraph();
  twoForms["xyGraph"] = XyGraph()["xyGraph"];
  Json wrongType = Legend();
  wrongType["type"] = 47;
  Json fiveKeys = ArchiveGraph();
  // Appending a copy of the first key makes five keys, one over the limit of four.
  fiveKeys["archiveTrendGraph"]["keys"]["keys"].push_back(fiveKeys["archiveTrendGraph"]["keys"]["keys"][0]);
  Json bigKey = ArchiveGraph();
  // A 200 x 200 key needs 200 * 200 * 2 = 80000 bytes per image, more than a 16-bit size field
  // holds.
  bigKey["archiveTrendGraph"]["keys"]["keys"][1]["rect"] = {0, 0, 200, 200};
  Json badFunction = XyGraph();
  badFunction["xyGraph"]["keys"]["keys"][0]["function"] = 7;
  const Case cases[] = {
      {"form and fields", both, "/screens/0/objects/0: \"trendGraph\" lays out the fields itself"},
      {"two forms", twoForms, "not both"},
      {"type of another form", wrongType, "/screens/0/objects/0/type: \"trendLegend\" is type 89"},
      {"no trend", without(TrendGraph(), "trendGraph", "trend"), "/screens/0/objects/0/trendGraph"},
      {"no plot", without(ArchiveGraph(), "archiveTrendGraph", "plot"), "/screens/0/objects/0/archiveTrendGraph"},
      {"no page size", without(ArchiveGraph(), "archiveTrendGraph", "pageSize"), "pageSize"},
      {"five archive keys", fiveKeys, "/screens/0/objects/0/archiveTrendGraph/keys/keys: expected an array of at most 4"},
      {"key image too large", bigKey, "/screens/0/objects/0/archiveTrendGraph/keys/keys/1: key images larger than 65535 bytes"},
      {"key function 7", badFunction, "/screens/0/objects/0/xyGraph/keys/keys/0/function"},
      {"axis position", with(XyGraph(), "xyGraph", "axes", Json::array({Json{{"rect", {0, 0, 1, 1}}, {"position", "middle"},
                                                                              {"min", 0}, {"max", 1}}})),
       "/screens/0/objects/0/xyGraph/axes/0/position: expected bottom, left, top or right"},
      {"unknown key", with(Legend(), "trendLegend", "colour", 1), "/screens/0/objects/0/trendLegend/colour"},
      {"channels 17", with(TrendGraph(), "trendGraph", "channels", 17), "/screens/0/objects/0/trendGraph/channels"},
      {"label without rect", with(TrendGraph(), "trendGraph", "lowerLabel", Json{{"images", Json::array()}}),
       "/screens/0/objects/0/trendGraph/lowerLabel"},
  };
  // Each case must exit 1 with its message found somewhere in stderr.
  for (const Case& c : cases) {
    Json d = kv::test::MinimalProject(0x07000000);
    d["screens"][0]["objects"] = Json::array({c.object});
    const auto r = kv::test::RunPfBuild(d, "graph-objects-bad");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
  }
}

TEST(PfBuildGraphObjects, DumpShowsTheFieldsAndDamage) {
  KV_REQUIRE_PFBUILD();
  Built b;
  // All four forms on one screen, so the dump must describe each of them and report no damage.
  ASSERT_TRUE(Build(Json::array({TrendGraph(), ArchiveGraph(), Legend(), XyGraph()}), &b));
  int rc = 0;
  const std::string dump = Dump(b.result.bytes, &rc);
  EXPECT_EQ(rc, 0) << dump;
  // Sizes in these lines follow from the descriptions: 400 bytes is 20 * 10 * 2 for the upper
  // label, and 540 is 18 * 15 * 2 per archive key.
  for (const char* line :
       {"trend graph: trend 4, plot (10,10)-(150,80), background 0x001F, frame style 2 colour 0xFFFF, font 1",
        "flags 0x000B, time colour 0xFFE0, axis colour 0xF81F, channel text (155,10)-(195,20), time labels "
        "(10,85)-(150,98)",
        "date format 2, time format 1, label channels 2, point slots 2",
        "upper label (155,25)-(175,35), 2 images of 400 bytes: channel 0 at",
        "archive trend graph: trend 4, plot (10,110)-(190,155), background 0x0000, no frame (filled), font 0",
        "label channels 16, page of 50 records", "keys: area (8,158)-(92,177) colour 0x2104, 4 keys",
        "key 3 (70,160)-(88,175) code 35, images of 540 bytes",
        "trend legend: trend 4, channels 0x0002, images (202,2)-(218,18): shown at",
        "XY graph: DB 7 byte 100, plot (230,40)-(310,170), background 0x0000, no frame (filled), font 1, keys",
        "axis 0 bottom (230,170)-(310,185): range 0 to 100, 0 decimals, colour 0xFFFF, labels 0xFFFF on 0x0000, drawn, "
        "labelled",
        "axis 1 left (205,40)-(230,170): range -50 to 50, 1 decimals, colour 0xFFFF, labels 0xFFFF on 0x0000, drawn, "
        "minor ticks",
        "reference line on the left axis at 25, colour 0xF800", "key area (205,186)-(315,199) colour 0x0000, 1 keys",
        "key 0 (206,187)-(220,198) function 4"})
    EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;

  // Raw records that do not hold their fields.
  Built damaged;
  // Raw fields give records of the right type but the wrong layout: 22 + 40 = 62 bytes for the
  // trend graph, under its fixed 100, and for the XY graph a part count of 3 at byte 58, whose
  // 12-byte table from 60 would overrun the 64-byte record.
  ASSERT_TRUE(Build(Json::array({Json{{"type", 47}, {"rect", {0, 0, 10, 10}}, {"fields", {{{"zeros", 40}}}}},
                                 Json{{"type", 111},
                                      {"rect", {0, 0, 10, 10}},
                                      {"fields", {{{"zeros", 36}}, {{"u16", 3}}, {{"zeros", 4}}}}}}),
                    &damaged));
  const std::string bad = Dump(damaged.result.bytes, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_NE(bad.find("DAMAGE: screen 1 object 0: trend graph record is 62 bytes, shorter than its 100"),
            std::string::npos)
      << bad;
  EXPECT_NE(bad.find("DAMAGE: screen 1 object 1: 3 parts, the part table runs past the object"), std::string::npos)
      << bad;
}

}  // namespace
