// Stored data, offsets, sizes and labels: the bytes they place in the file.
#include <gtest/gtest.h>

#include <string>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/ScreenRecord.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;

namespace {

// Wraps one value as a field object with a single key.
Json F(const char* key, const Json& v) { return Json{{key, v}}; }

// A 4 x 2 object of type 85 whose bytes come only from the given field list, so each field lands
// at a known offset.
Json ProjectWith(const Json& fields) {
  Json d = kv::test::MinimalProject(0x07000000);
  d["screens"][0]["objects"] =
      Json::array({Json{{"type", 85}, {"id", 1}, {"rect", {0, 0, 4, 2}}, {"fields", fields}}});
  return d;
}

// The first object's record of screen 1.
std::span<const uint8_t> FirstObject(const ProjectFile& p) {
  const DirectoryEntry* st = p.FindEntry(kSectionScreenTable);
  if (!st) return {};
  ScreenTable table;
  if (!ParseScreenTable(p.View(st->offset, st->size), &table) || table.entries.empty()) return {};
  const ScreenObjects objs = ListScreenObjects(p.View(table.entries[0].offset, table.entries[0].size));
  return objs.objects.empty() ? std::span<const uint8_t>{} : objs.objects[0].bytes;
}

}  // namespace

TEST(PfBuildStoredData, OffsetsSizesAndLabelsPointAtTheData) {
  KV_REQUIRE_PFBUILD();
  // Stores take no bytes in the object, so its fields start at 22: size16 at 22, offsets at 24 and
  // 28, size32 at 32, offset at 36, at16 at 40 and 0xAA at 42. The label marks 43, where 0xBB
  // goes.
  const Json fields = Json::array(
      {F("store", {{"name", "list"},
                   {"valueRanges", Json::array({Json{{"low", -1}, {"high", 3}, {"images", {{"fill", 7}}}},
                                                Json{{"low", 4}, {"high", 9}, {"images", {{"fill", 9}}}}})}}),
       F("store", {{"name", "table"},
                   {"rangeTable", {{"header", 8}, {"countAt", 6},
                                   {"entries", Json::array({Json{{"low", 1}, {"high", 2}, {"data", {{"text", {{"1033", "On"}}}}}}})}}}}),
       F("store", {{"name", "mask"}, {"mask", Json::array({"#.", ".#", "##"})}}),
       F("size16", "list"), F("offset", "list"), F("offset", "table"), F("size32", "table"), F("offset", "mask"),
       F("at16", "tail"), F("u8", 0xAA), F("label", "tail"), F("u8", 0xBB)});
  const auto r = kv::test::RunPfBuild(ProjectWith(fields), "stored-layout");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ProjectFile p;
  ASSERT_EQ(p.LoadFromFile(r.path), 0);
  const std::span<const uint8_t> o = FirstObject(p);
  // 44 bytes reach the 0xBB at offset 43.
  ASSERT_GE(o.size(), 44u);

  // The value-range list: two entries of 10 + 6 + 6 bytes, each image 4 x 2 pixels.
  const uint16_t listSize = GetLE16(&o[22]);
  EXPECT_EQ(listSize, 2u * 22u);
  const std::span<const uint8_t> list = p.View(GetLE32(&o[24]), listSize);
  ASSERT_EQ(list.size(), listSize);
  EXPECT_EQ(int32_t(GetLE32(&list[0])), -1);
  EXPECT_EQ(GetLE32(&list[4]), 3u);
  // Each entry has its low value as int32 at 0, its high at 4, its size 22 at 8, the language
  // count at 10, the image size at 12 (4 x 2 pixels x 2 bytes = 16) and the image offset at 18.
  EXPECT_EQ(GetLE16(&list[8]), 22u);
  EXPECT_EQ(GetLE16(&list[10]), 1u);       // one language
  EXPECT_EQ(GetLE32(&list[12]), 16u);      // 4 x 2 pixels
  const std::span<const uint8_t> image = p.View(GetLE32(&list[18]), 16);
  ASSERT_EQ(image.size(), 16u);
  EXPECT_EQ(GetLE16(&image[0]), 7u);
  // The second entry starts 22 bytes on; its high value is 9.
  EXPECT_EQ(GetLE32(&list[22 + 4]), 9u);

  // The range table: 8 header bytes with the count at 6, one entry naming a text block.
  const uint32_t tableSize = GetLE32(&o[32]);
  // 8 header bytes plus one 16-byte entry: low at 8, high at 12, text offset and size at 16 and
  // 20.
  EXPECT_EQ(tableSize, 24u);
  const std::span<const uint8_t> table = p.View(GetLE32(&o[28]), tableSize);
  ASSERT_EQ(table.size(), 24u);
  EXPECT_EQ(GetLE16(&table[6]), 1u);
  EXPECT_EQ(GetLE32(&table[8]), 1u);
  EXPECT_EQ(p.GetText(GetLE32(&table[16]), GetLE32(&table[20]), 1033), u"On");

  // The mask block: width, height, 4 bytes, then one byte a pixel.
  const std::span<const uint8_t> mask = p.View(GetLE32(&o[36]), 14);
  ASSERT_EQ(mask.size(), 14u);
  EXPECT_EQ(GetLE16(&mask[0]), 2u);
  EXPECT_EQ(GetLE16(&mask[2]), 3u);
  // Each '#' becomes 255 and each '.' becomes 0, row by row.
  EXPECT_EQ(std::vector<uint8_t>(mask.begin() + 8, mask.end()), (std::vector<uint8_t>{255, 0, 0, 255, 255, 255}));

  // The label: offset 43 from the object's start holds 0xBB.
  EXPECT_EQ(GetLE16(&o[40]), 43u);
  EXPECT_EQ(o[43], 0xBB);
}

TEST(PfBuildStoredData, MistakesNameTheirPlace) {
  KV_REQUIRE_PFBUILD();
  // Each case expects the JSON path of the faulty field and a fragment of the reason.
  struct Case {
    const char* name;
    Json fields;
    const char* wantPath;
    const char* wantText;
  } const cases[] = {
      {"unknown name", Json::array({F("offset", "nothing")}), "/screens/0/objects/0/fields/0/offset", "no stored data"},
      {"named twice",
       Json::array({F("store", {{"name", "a"}, {"fields", Json::array()}}), F("store", {{"name", "a"}, {"fields", Json::array()}})}),
       "/screens/0/objects/0/fields/1/store/name", "named twice"},
      {"two kinds", Json::array({F("store", {{"name", "a"}, {"fields", Json::array()}, {"mask", Json::array({"#"})}})}),
       "/screens/0/objects/0/fields/0/store", "not both"},
      {"no kind", Json::array({F("store", {{"name", "a"}})}), "/screens/0/objects/0/fields/0/store", "needs one of"},
      {"missing label", Json::array({F("at16", "x")}), "/screens/0/objects/0/fields/0/at16", "no label"},
      {"uneven mask", Json::array({F("store", {{"name", "m"}, {"mask", Json::array({"##", "#"})}})}),
       "/screens/0/objects/0/fields/0/store/mask/1", "every row"},
      {"size16 too small",
       Json::array({F("store", {{"name", "z"}, {"fields", Json::array({F("zeros", 65535), F("zeros", 2)})}}), F("size16", "z")}),
       "/screens/0/objects/0/fields/1/size16", "larger than 65535"},
  };
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(ProjectWith(c.fields), "stored-bad");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    // Putting ": " on both sides of the path stops a longer path that only starts with it from
    // matching.
    EXPECT_NE(r.stderrText.find(std::string(": ") + c.wantPath + ": "), std::string::npos) << c.name << ": " << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.wantText), std::string::npos) << c.name << ": " << r.stderrText;
  }
}
