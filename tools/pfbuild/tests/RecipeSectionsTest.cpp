// Recipe tables (section 96 or 102) and recipe records: their bytes, the
// messages for bad descriptions and what --dump makes of sound and damaged
// tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/tests/PfBuild.h"
#include "tools/pfbuild/ProjectDump.h"

using namespace kv;
using kv::test::Json;

namespace {

// Sends the dump to a string and hands its return code back through rc, because the tests check
// both the text and the code.
std::string Dump(const std::vector<uint8_t>& file, int* rc) {
  std::ostringstream out;
  *rc = pfbuild::DumpProject(file, out);
  return out.str();
}

// Builds one element; the limits and the default are JSON values, so they can be numbers or text.
Json Element(const char* name, Json var, Json lower, Json upper, Json def) {
  return Json{{"name", name}, {"var", std::move(var)}, {"lower", std::move(lower)}, {"upper", std::move(upper)},
              {"default", std::move(def)}};
}

TEST(PfBuildRecipes, TableAndRecordBytes) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  // Places the table in section 96; section 102 must then be absent.
  d["recipeSection"] = 96;
  d["recipes"] = Json::array({Json{
      {"id", 5},
      {"name", "Dough"},
      {"elements",
       Json::array({Element("Temp", Json{{"area", "DB"}, {"db", 2}, {"type", "REAL"}, {"byte", 4}}, 0.5, 99.5, 20.25),
                    Element("Tag", Json{{"area", "M"}, {"type", "STRING"}, {"byte", 10}, {"stringLength", 4}}, 0,
                            0, "ab")})}}});
  const auto r = kv::test::RunPfBuild(d, "recipes-bytes");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ProjectFile p;
  ASSERT_EQ(p.LoadFromBytes(r.bytes), 0);
  const DirectoryEntry* e = p.FindEntry(96);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(p.FindEntry(102), nullptr);
  const auto table = p.View(e->offset, e->size);
  // One recipe gives a 16-byte table: count at 6, recipe id at 8, record size at 10 and record
  // offset at 12.
  ASSERT_EQ(table.size(), 16u);
  EXPECT_EQ(GetLE16(table.data() + 6), 1);
  EXPECT_EQ(GetLE16(table.data() + 8), 5);
  const uint16_t size = GetLE16(table.data() + 10);
  // A 60-byte record header, 72 bytes per element, then the defaults: 4 for the REAL and 6 for
  // STRING[4] (size, length, 4 characters), 214 bytes in all.
  EXPECT_EQ(size, 60 + 2 * 72 + 4 + 6);
  const auto rec = p.View(GetLE32(table.data() + 12), size);
  ASSERT_EQ(rec.size(), size);
  // The record repeats the id at 4, holds the element count at 6 and the zero-terminated name at
  // 8.
  EXPECT_EQ(GetLE16(rec.data() + 4), 5);
  EXPECT_EQ(GetLE16(rec.data() + 6), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 8)), "Dough");
  const uint8_t* el = rec.data() + 60;
  // In an element, the name is at 12, a 10-byte variable block at 52, and the lower and upper
  // limits are 32-bit floats at 64 and 68.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(el + 12)), "Temp");
  EXPECT_EQ(std::vector<uint8_t>(el + 52, el + 62), (std::vector<uint8_t>{0x84, 8, 2, 0, 4, 0, 4, 0, 0, 0}));
  EXPECT_EQ(GetLE32(el + 64), 0x3F000000u);  // 0.5f
  EXPECT_EQ(GetLE32(el + 68), 0x42C70000u);  // 99.5f
  el += 72;
  EXPECT_EQ(std::vector<uint8_t>(el + 52, el + 62), (std::vector<uint8_t>{0x83, 19, 0, 0, 10, 0, 6, 0, 0, 4}));
  // The defaults come after both elements, 60 + 2 * 72 = 204 bytes in, in element order.
  const uint8_t* defaults = rec.data() + 60 + 144;
  EXPECT_EQ(GetLE32(defaults), 0x41A20000u);  // 20.25f
  // "ab" in a STRING[4]: size 4, length 2, the two characters, then two zero pad bytes.
  EXPECT_EQ(std::vector<uint8_t>(defaults + 4, defaults + 10), (std::vector<uint8_t>{4, 2, 'a', 'b', 0, 0}));
}

TEST(PfBuildRecipes, BadDescriptionsAreRefused) {
  KV_REQUIRE_PFBUILD();
  // Two variables shared by the cases: an INT and a STRING of 2 characters, both in area M.
  const Json mw = Json{{"area", "M"}, {"type", "INT"}, {"byte", 0}};
  const Json str = Json{{"area", "M"}, {"type", "STRING"}, {"byte", 0}, {"stringLength", 2}};
  const struct {
    const char* name;
    Json recipes;
    const char* message;
  } cases[] = {
      {"long name", Json::array({Json{{"id", 1}, {"name", std::string(41, 'x')}, {"elements", Json::array()}}}),
       "/recipes/0/name: a recipe name has at most 40 characters"},
      {"string default too long",
       Json::array({Json{{"id", 1}, {"name", "R"}, {"elements", Json::array({Element("S", str, 0, 0, "abc")})}}}),
       "/recipes/0/elements/0/default: the text does not fit the string"},
      {"unknown key",
       Json::array({Json{{"id", 1}, {"name", "R"}, {"elements", Json::array({Element("A", mw, 0, 1, 0)})}, {"x", 1}}}),
       "/recipes/0/x"},
  };
  // Each case expects exit code 1 and a message that starts with the JSON path of the bad value.
  for (const auto& c : cases) {
    Json d = kv::test::MinimalProject();
    d["recipes"] = c.recipes;
    const auto r = kv::test::RunPfBuild(d, "recipes-bad");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << c.name << ": " << r.stderrText;
  }
}

TEST(PfBuildRecipes, DumpListsRecipesAndDamage) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  // An INT element with a negative lower limit, so the dump must show signed integer limits and
  // the default as text.
  d["recipes"] = Json::array({Json{
      {"id", 3},
      {"name", "Bread"},
      {"elements", Json::array({Element("Flour", Json{{"area", "M"}, {"type", "INT"}, {"byte", 6}}, -5, 500, 250)})}}});
  // A second table (96, after the 102 above) whose one entry points past the file.
  d["sections"] = Json::array({Json{{"id", 96},
                                    {"fields", Json::array({Json{{"zeros", 6}}, Json{{"u16", 1}}, Json{{"u16", 4}},
                                                            Json{{"u16", 100}}, Json{{"u32", 900000}}})}}});
  // The hand-built table uses the layout checked above: six zero bytes, count 1, recipe id 4,
  // record size 100 and offset 900000, beyond the end of this small file.
  const auto r = kv::test::RunPfBuild(d, "recipes-dump");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  int rc = 0;
  const std::string dump = Dump(r.bytes, &rc);
  // 134 = 60 header + 72 for one element + 2 for the INT default, which is also the 2 value bytes.
  EXPECT_NE(dump.find("recipe 3 \"Bread\": 1 elements, record 134 bytes, values 2 bytes"), std::string::npos) << dump;
  EXPECT_NE(dump.find("element 0 \"Flour\": area 0x83 type 5 DB 0 byte 6 (2 bytes), value 2 bytes, 0 decimals, "
                      "limits -5 .. 500, default \"250\""),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("DAMAGE: recipe 4: record of 100 bytes at 900000 outside the file"), std::string::npos) << dump;
  // The dump still lists the sound recipe, yet returns 1 because of the damaged entry.
  EXPECT_EQ(rc, 1) << dump;  // the one damaged place
}

}  // namespace
