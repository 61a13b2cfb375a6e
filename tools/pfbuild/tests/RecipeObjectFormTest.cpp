// The recipe object (type 51) from its readable form: the record's bytes,
// its message table, the descriptions refused and what --dump shows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/ScreenRecord.h"
#include "runtime/tests/PfBuild.h"
#include "tools/pfbuild/ProjectDump.h"
#include "tools/pfbuild/tests/ExpectedBytes.h"

using namespace kv;
using kv::test::Bytes;
using kv::test::Json;

namespace {

// A form that touches every part of the object: all five options, both variables, and scroll keys
// where only the down key has its own pressed image. The panel holds a null key and a key without
// images, and there are message texts at indices 1 and 6, so the table must run up to index 6.
Json RecipeForm() {
  return Json::parse(R"({
    "options": { "backToRecipes": true, "edit": true, "title": true, "scrollKeys": true, "sorted": true },
    "startRecipe": 7,
    "recipeIdVariable": { "area": "DB", "db": 9, "type": "INT", "byte": 20 },
    "recordNameVariable": { "area": "DB", "db": 9, "type": "STRING", "byte": 22, "stringLength": 20 },
    "frame": { "style": 1, "color": "#ff0000" },
    "list": { "rect": [10, 30, 230, 160], "background": "#000080", "color": "#ffffff", "font": 16, "rows": 8,
              "elementColumn": 90 },
    "title": { "rect": [10, 4, 230, 26], "text": { "1033": "Recipes" }, "background": "#400000",
               "color": "#ffff00", "layout": 16, "font": 16 },
    "scroll": { "rect": [10, 164, 230, 236], "color": "#002000",
                "up": { "rect": [12, 166, 60, 184], "function": 38, "released": { "fill": "#aaaaaa" } },
                "down": { "rect": [12, 216, 60, 234], "function": 40, "released": { "fill": "#aaaaaa" },
                          "pressed": { "fill": "#555555" } } },
    "panel": { "rect": [240, 4, 316, 236], "color": "#004000",
               "keys": [ { "rect": [242, 6, 276, 34], "function": 0, "released": { "fill": "#aaaaaa" } }, null,
                         { "rect": [242, 40, 276, 68], "function": 0 } ] },
    "messages": { "buttons": [ { "value": 1, "text": { "1033": "Yes" } }, { "value": 4, "text": { "1033": "OK" } } ],
                  "texts": { "1": { "1033": "Delete?" }, "6": { "1033": "Saved" } } }
  })");
}

// Makes the form the only object on screen 1: an input object that covers the whole 320 x 240
// project, so each test changes nothing but the recipe form.
Json Project(const Json& form) {
  Json d = kv::test::MinimalProject();
  d["project"]["width"] = 320;
  d["project"]["height"] = 240;
  d["screens"][0]["objects"] = Json::array({Json{{"type", 51}, {"id", 4}, {"rect", {0, 0, 320, 240}}, {"input", true},
                                                 {"recipe", form}}});
  return d;
}

// The first object of screen 1.
bool FirstObject(const ProjectFile& p, std::vector<uint8_t>* out) {
  const DirectoryEntry* table = p.FindEntry(24);
  if (table == nullptr) return false;
  const auto t = p.View(table->offset, table->size);
  if (t.size() < 16) return false;
  const auto screen = p.View(GetLE32(t.data() + t.size() - 4), GetLE16(t.data() + t.size() - 6));
  ObjectView v;
  if (!ReadObjectAt(screen, kScreenHeaderSize, screen.size(), &v)) return false;
  out->assign(v.bytes.begin(), v.bytes.end());
  return true;
}

}  // namespace

TEST(PfBuildRecipeObject, RecordBytesFromTheReadableForm) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(Project(RecipeForm()), "recipe-object-bytes");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ProjectFile p;
  ASSERT_EQ(p.LoadFromBytes(r.bytes), 0);
  std::vector<uint8_t> o;
  ASSERT_TRUE(FirstObject(p, &o));
  // The record is a fixed 498 bytes whatever the form holds, and the type, 51, is at offset 2.
  ASSERT_EQ(o.size(), 498u);
  EXPECT_EQ(GetLE16(o.data() + 2), 51);
  // Offsets 22-73: options, start recipe, both variables, frame, list.
  Bytes head;
  // 2+2+10+10+1+1+2+2+8+2+1+1+2+8 = 52 bytes, up to offset 74; in RGB565 0xF800 is #ff0000, 0x0010
  // is #000080 and 0xFFFF is #ffffff.
  head.U16(0x2F).U16(7)
      .Raw({0x84, 5, 9, 0, 20, 0, 2, 0, 0, 0})     // DB9.DBW20, INT
      .Raw({0x84, 19, 9, 0, 22, 0, 22, 0, 0, 20})  // DB9.DBB22, STRING[20]
      .U8(2).U8(0).U16(0xF800).U16(0x0010)
      .U16(10).U16(30).U16(230).U16(160).U16(0xFFFF).U8(16).U8(8).U16(90)
      .U16(10).U16(4).U16(230).U16(26);
  EXPECT_EQ(std::vector<uint8_t>(o.begin() + 22, o.begin() + 74), head.b);
  // Only the text reference at 74 being nonzero is checked, since its value depends on where the
  // texts are placed.
  EXPECT_GT(GetLE16(o.data() + 74), 0) << "title text block";
  // Title colours in RGB565: #400000 gives 0x40 >> 3 = 8, 8 << 11 = 0x4000, and #ffff00 gives
  // 0xF800 | 0x07E0 = 0xFFE0.
  EXPECT_EQ(GetLE16(o.data() + 80), 0x4000);
  EXPECT_EQ(GetLE16(o.data() + 82), 0xFFE0);
  EXPECT_EQ(GetLE16(o.data() + 84), 16);
  EXPECT_EQ(o[86], 16);
  // Scroll keys: rect, function, image size, two offsets.
  EXPECT_EQ(GetLE16(o.data() + 96), 12);
  EXPECT_EQ(o[96 + 8], 38);
  EXPECT_EQ(o[116 + 8], 40);
  // The up key's rect 12..60 by 166..184 is 48 x 18 pixels, at 2 bytes a pixel 1728 bytes.
  EXPECT_EQ(GetLE16(o.data() + 96 + 10), 48 * 18 * 2) << "a key image of the key's size";
  // Copies one key image out of the file by the 32-bit offset at `at`, always sized by the up
  // key's size at 106; the down key's rect is also 48 x 18, so one size serves both keys.
  auto image = [&](size_t at) {
    const auto v = p.View(GetLE32(o.data() + at), GetLE16(o.data() + 106));
    return std::vector<uint8_t>(v.begin(), v.end());
  };
  EXPECT_EQ(image(96 + 12), image(96 + 16)) << "pressed defaults to released";
  EXPECT_NE(image(116 + 12), image(116 + 16));
  // #555555 in RGB565: red and blue 0x55 >> 3 = 10, green 0x55 >> 2 = 21, so (10 << 11) | (21 <<
  // 5) | 10 = 0x52AA, the first pixel of the pressed image.
  EXPECT_EQ(GetLE16(image(116 + 16).data()), 0x52AA) << "#555555 in RGB565";
  // Scroll area colour #002000: green 0x20 >> 2 = 8, 8 << 5 = 0x0100; the panel's #004000 at 146
  // gives 16 << 5 = 0x0200.
  EXPECT_EQ(GetLE16(o.data() + 136), 0x0100);
  EXPECT_EQ(GetLE16(o.data() + 146), 0x0200);
  // Panel keys: an absent key is zeros, a key without images has size 0.
  EXPECT_EQ(o[156 + 8], 0);
  EXPECT_NE(GetLE16(o.data() + 156 + 10), 0);
  EXPECT_EQ(std::vector<uint8_t>(o.begin() + 176, o.begin() + 196), std::vector<uint8_t>(20, 0));
  EXPECT_EQ(GetLE16(o.data() + 196), 242);
  EXPECT_EQ(GetLE16(o.data() + 196 + 10), 0);
  // Every byte after the third panel key is zero, up to the fixed end of the record.
  EXPECT_EQ(std::vector<uint8_t>(o.begin() + 216, o.end()), std::vector<uint8_t>(o.size() - 216, 0));
  // Message table: mask from the texts given; buttons, then messages by index.
  EXPECT_EQ(GetLE16(o.data() + 150), (1 << 1) | (1 << 6));
  // The table is reached through a 16-bit size at 148 and a 32-bit offset at 152.
  const auto table = p.View(GetLE32(o.data() + 152), GetLE16(o.data() + 148));
  // An 8-byte header, two 10-byte buttons, a second 8-byte header and seven 10-byte messages for
  // indices 0 to 6: 106 bytes.
  ASSERT_EQ(table.size(), 8u + 2 * 10 + 8 + 7 * 10);
  // The first word is the offset of the message part, 8 + 2 * 10 = 28; the button count is at 6,
  // and each button begins with its value, at 8 and 18.
  EXPECT_EQ(GetLE32(table.data()), 28u);
  EXPECT_EQ(GetLE16(table.data() + 6), 2);
  EXPECT_EQ(GetLE16(table.data() + 8), 1);
  EXPECT_EQ(GetLE16(table.data() + 18), 4);
  EXPECT_EQ(GetLE16(table.data() + 28 + 6), 7) << "messages up to the highest index";
  // Messages follow the second header at 28 + 8 = 36, so message 1 starts 10 bytes later.
  const uint8_t* m0 = table.data() + 36;
  EXPECT_EQ(std::vector<uint8_t>(m0, m0 + 10), std::vector<uint8_t>(10, 0)) << "message 0 not given";
  EXPECT_GT(GetLE16(m0 + 10 + 2), 0) << "message 1";
}

// Each case breaks one rule; the expected text is either the JSON path where the error lies or
// words from the rule broken.
TEST(PfBuildRecipeObject, BadFormsAreRefusedWithTheirPath) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* what;
    Json form;
    const char* message;
  };
  Json unknown = RecipeForm();
  unknown["colour"] = 1;
  Json noList = RecipeForm();
  noList.erase("list");
  Json manyKeys = RecipeForm();
  manyKeys["panel"]["keys"] = Json::array();
  // Fifteen nulls: empty slots count towards the limit of 14 just as keys do.
  for (int i = 0; i < 15; ++i) manyKeys["panel"]["keys"].push_back(nullptr);
  Json badIndex = RecipeForm();
  badIndex["messages"]["texts"]["x"] = Json{{"1033", "?"}};
  const Case cases[] = {
      {"unknown key", unknown, "/screens/0/objects/0/recipe"},
      {"list without rect", noList, "/recipe/list"},
      {"15 panel keys", manyKeys, "at most 14 keys"},
      {"message index", badIndex, "indices are 0-15"},
  };
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(Project(c.form), std::string("recipe-object-bad-") + c.what);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.what << ": " << r.stderrText;
  }
}

TEST(PfBuildRecipeObject, DumpShowsTheObject) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(Project(RecipeForm()), "recipe-object-dump");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::ostringstream out;
  EXPECT_EQ(pfbuild::DumpProject(r.bytes, out), 0) << out.str();
  const std::string text = out.str();
  // 0x002F is the options word already checked in the record bytes, and the list figures repeat
  // the form's rect, font and rows.
  EXPECT_NE(text.find("recipe object: options 0x002F, start recipe 7, list (10,30)-(230,160) font 16 rows 8"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("keys: scroll 2, panel 1 (level 0: 1, level 1: 0, level 2: 0)"), std::string::npos) << text;
  // 7 entries and mask 0x0042 match the message table checked above: indices 0 to 6, texts at 1
  // and 6.
  EXPECT_NE(text.find("messages: 2 buttons, 7 entries, mask 0x0042"), std::string::npos) << text;
  EXPECT_NE(text.find("Delete?"), std::string::npos) << text;
}

// --records: record files written by the runtime's writer, compared with
// bytes made here; names that may not be file names and unknown elements
// are refused.
TEST(PfBuildRecords, RecordFilesOfTheProjectsRecipes) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  // Three elements, one for each kind of value: Water is an INT limited to 0..2000, Temp a REAL,
  // and Batch a STRING of 4 characters.
  d["recipes"] = Json::parse(R"([{ "id": 9, "name": "Mix", "elements": [
      { "name": "Water", "var": { "area": "DB", "db": 1, "type": "INT", "byte": 0 }, "lower": 0, "upper": 2000,
        "default": 800 },
      { "name": "Temp", "var": { "area": "DB", "db": 1, "type": "REAL", "byte": 2 }, "lower": 10.0, "upper": 90.0,
        "default": 60.0 },
      { "name": "Batch", "var": { "area": "DB", "db": 1, "type": "STRING", "byte": 6, "stringLength": 4 },
        "default": "" } ] }])");
  const auto built = kv::test::RunPfBuild(d, "records-project");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  const std::string folder = kv::test::ScratchFolder("records-out") + "/";
  struct Case {
    const char* records;
    int exitCode;
    const char* message;
  } cases[] = {
      {R"([{ "recipe": "Mix", "name": "A", "values": { "Water": 5000, "Temp": 45.5, "Batch": "ab" } }])", 0, ""},
      {R"([{ "recipe": "Mix", "name": "../A" }])", 1, "/0/name"},
      {R"([{ "recipe": "Mix", "name": "B", "values": { "Salt": 1 } }])", 1, "/0/values/Salt"},
      {R"([{ "recipe": "Bread", "name": "B" }])", 1, "/0/recipe"},
      {R"([{ "recipe": "Mix", "name": "C", "values": { "Batch": "abcde" } }])", 1, "longer than the string"},
  };
  // Each case overwrites records.json. The first, valid case writes A.rec and the rest must fail;
  // for it the message is empty, and find("") always returns 0.
  for (const Case& c : cases) {
    const std::string input = folder + "records.json";
    ASSERT_TRUE(kv::test::WriteBytes(input, std::vector<uint8_t>(c.records, c.records + std::strlen(c.records))));
    std::string out, err;
    // --records takes the built project, the records description and the output folder, in that
    // order.
    EXPECT_EQ(kv::test::RunPfBuildArgs({"--records", built.path, input, folder}, &out, &err), c.exitCode) << c.records;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The record is written under Recipes/<recipe>/<record>.rec in the output folder.
  std::ifstream in(folder + "Recipes/Mix/A.rec", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  Bytes want;
  // 28 bytes: five 16-bit header words (10), two bytes per element (6), then the values INT 2 +
  // REAL 4 + STRING 6 = 12. The string holds its size 4, its length 2, the text, then zero
  // padding.
  want.U16(10 + 6 + 12).U16(97).U16(9).U16(0).U16(3)
      .U8(5).U8(2).U8(8).U8(4).U8(19).U8(6)
      .U16(2000)            // limited to the upper limit
      .U32(0x42360000)      // 45.5f
      .Raw({4, 2, 'a', 'b', 0, 0});
  EXPECT_EQ(file, want.b);
  // Nothing lands straight in the output folder; only the Recipes tree is written there.
  EXPECT_FALSE(std::filesystem::exists(folder + "A.rec"));
}
