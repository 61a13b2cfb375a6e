/*
 * End-to-end tests of the pfbuild command line and its --dump mode, run as a child process through
 * the test helpers. The shipped example must build, pass CheckProjectFile, dump with no damage and
 * come out byte-identical on two runs. Bad descriptions must exit 1, name the JSON pointer of the
 * fault and leave no output file, while unparsable input exits 1 and unknown options exit 2. The
 * last test feeds DumpProject every truncation of a real file, overwritten bytes and three
 * targeted corruptions. With and ProjectWithObject give each bad case its own copy of one small
 * valid project.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/ProjectFile.h"
#include "runtime/tests/PfBuild.h"
#include "tools/pfbuild/ProjectDump.h"

using namespace kv;
using kv::test::Json;

namespace {

// Needs KV_SOURCE_DIR in the environment to name the source tree.
std::string ExampleDir() { return std::string(std::getenv("KV_SOURCE_DIR")) + "/tools/pfbuild/example"; }

Json ReadJson(const std::string& path) {
  std::ifstream f(path);
  return Json::parse(f);
}

// Sets `value` at a JSON pointer inside a copy of `d`.
Json With(Json d, const std::string& pointer, Json value) {
  // Assigning through a json_pointer creates missing parents, so a case can add keys as well as
  // replace them.
  d[Json::json_pointer(pointer)] = std::move(value);
  return d;
}

// A minimal project holding one object of type 71 whose only field is a colour; each bad case
// below alters it at one place.
Json ProjectWithObject() {
  Json d = kv::test::MinimalProject(0x01560002);
  d["screens"][0]["objects"] = Json::array(
      {Json{{"type", 71}, {"id", 1}, {"rect", {0, 0, 8, 4}}, {"fields", Json::array({Json{{"color", "#00ff00"}}})}}});
  return d;
}

}  // namespace

TEST(PfBuild, TheDocumentedExampleBuildsAndLoads) {
  KV_REQUIRE_PFBUILD();
  Json d = ReadJson(ExampleDir() + "/example.json");
  // The picture path is relative to the description: build it from its own folder.
  const std::string out = kv::test::ScratchFolder("example") + "/example.pfbin";
  std::string err;
  ASSERT_EQ(kv::test::RunPfBuildArgs({ExampleDir() + "/example.json", out}, nullptr, &err), 0) << err;
  EXPECT_TRUE(CheckProjectFile(out, false));
  std::string dump;
  ASSERT_EQ(kv::test::RunPfBuildArgs({"--dump", out}, &dump, &err), 0) << dump;
  // Fragments the dump must contain: the accepted device with compressed bitmaps, two screens,
  // objects with their rectangles, a font, an accented French text and all three languages.
  for (const char* want : {"device type 0x07100002 (accepted, compressed bitmaps)", "screen table: 2 screens",
                           "type 121 id 2 rect (200,10)-(224,26)", "font id 1: line height",
                           "type 106 id 3 rect (10,60)-(130,90)", "text lang 1036: \"Démarrer la pompe\"",
                           "text languages: 1031 1033 1036",
                           "no damage found"})
    EXPECT_NE(dump.find(want), std::string::npos) << want << "\n" << dump;
}

TEST(PfBuild, OutputIsDeterministic) {
  KV_REQUIRE_PFBUILD();
  const std::string out1 = kv::test::ScratchFolder("det") + "/a.pfbin";
  const std::string out2 = kv::test::ScratchFolder("det") + "/b.pfbin";
  ASSERT_EQ(kv::test::RunPfBuildArgs({ExampleDir() + "/example.json", out1}, nullptr, nullptr), 0);
  ASSERT_EQ(kv::test::RunPfBuildArgs({ExampleDir() + "/example.json", out2}, nullptr, nullptr), 0);
  // Both files are read whole in binary mode so the comparison is byte for byte.
  std::ifstream a(out1, std::ios::binary), b(out2, std::ios::binary);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  // A lower bound on size, so two empty or failed outputs cannot pass as equal.
  EXPECT_GT(sa.str().size(), 1000u);
  EXPECT_EQ(sa.str(), sb.str());
}

TEST(PfBuild, BadDescriptionsNameTheJsonPath) {
  KV_REQUIRE_PFBUILD();
  const Json base = ProjectWithObject();
  struct Case {
    const char* name;
    Json description;
    const char* wantPath;
    const char* wantText;
  } cases[] = {
      {"rect size", With(base, "/screens/0/objects/0/rect", {1, 2, 3}), "/screens/0/objects/0/rect", "[left, top, right, bottom]"},
      {"rect value", With(base, "/screens/0/objects/0/rect/2", "wide"), "/screens/0/objects/0/rect/2", "expected an integer"},
      {"unknown key", With(base, "/screens/0/colour", 1), "/screens/0/colour", "unknown key"},
      {"unknown field", With(base, "/screens/0/objects/0/fields/0", Json{{"u24", 1}}), "/screens/0/objects/0/fields/0",
       "unknown field kind"},
      {"u8 range", With(base, "/screens/0/objects/0/fields/0", Json{{"u8", 256}}), "/screens/0/objects/0/fields/0/u8",
       "outside 0 .. 255"},
      {"colour text", With(base, "/screens/0/background", "#12345"), "/screens/0/background", "#rrggbb"},
      {"device", With(base, "/project/deviceType", "0x01000001"), "/project/deviceType", "not one the runtime accepts"},
      {"byte order", With(base, "/byteOrder", "LE"), "/byteOrder", "\"FP\""},
      {"missing type", With(base, "/screens/0/objects/0", Json{{"rect", {0, 0, 1, 1}}}), "/screens/0/objects/0",
       "missing \"type\""},
      {"duplicate screen", With(base, "/screens/1", Json{{"number", 1}}), "/screens/1/number", "used twice"},
      {"image size", With(base, "/screens/0/objects/0/fields/0", Json{{"bitmap", {{"pixels", {{1, 2}, {3, 4}}}}}}),
       "/screens/0/objects/0/fields/0/bitmap", "must be 8 x 4"},
      {"palette too small", With(base, "/screens/0/objects/0/fields/0", Json{{"bitmap", {{"fill", 1}, {"kind", 3}, {"filters", 9}}}}),
       "/screens/0/objects/0/fields/0/bitmap/filters", "outside 0 .. 4"},
      {"missing png", With(base, "/screens/0/picture", Json{{"png", "no-such.png"}}), "/screens/0/picture/png",
       "cannot read picture"},
      {"text type", With(base, "/screens/0/objects/0/fields/0", Json{{"text", 5}}), "/screens/0/objects/0/fields/0/text",
       "a text is"},
      {"no project", [&] { Json d = base; d.erase("project"); return d; }(), "/", "missing \"project\""},
      {"section too big", With(base, "/sections", Json::array({Json{{"id", 61}, {"fields", Json::array({Json{{"zeros", 65535}}, Json{{"u8", 1}}})}}})),
       "/sections/0", "at most 65535"},
      {"huge fill", With(base, "/screens/0/picture", Json{{"fill", 1}, {"width", 32767}, {"height", 32767}}),
       "/screens/0/picture", "image too large"},
      {"attribute without flag", With(base, "/screens/0/objects/0/attributes", Json::array({Json{{"code", 156}}})),
       "/screens/0/objects/0/attributes", "attributeFlags"},
  };
  // Each case needs exit 1, the JSON pointer framed by ": " on both sides, the reason text, and no
  // file at r.path.
  for (const Case& c : cases) {
    const auto r = kv::test::RunPfBuild(c.description, "bad");
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_NE(r.stderrText.find(std::string(": ") + c.wantPath + ": "), std::string::npos) << c.name << ": " << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.wantText), std::string::npos) << c.name << ": " << r.stderrText;
    // A refused build must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(r.path)) << c.name << ": no output for a bad description";
  }
}

TEST(PfBuild, NotJsonAndBadArguments) {
  KV_REQUIRE_PFBUILD();
  const std::string dir = kv::test::ScratchFolder("notjson");
  {
    std::ofstream f(dir + "/broken.json");
    // Truncated JSON: the object is opened and never closed.
    f << "{ \"project\": ";
  }
  std::string err;
  EXPECT_EQ(kv::test::RunPfBuildArgs({dir + "/broken.json", dir + "/out.pfbin"}, nullptr, &err), 1);
  EXPECT_NE(err.find("not valid JSON"), std::string::npos) << err;
  // A missing input file is also exit 1, with its own message.
  EXPECT_EQ(kv::test::RunPfBuildArgs({dir + "/missing.json", dir + "/out.pfbin"}, nullptr, &err), 1);
  EXPECT_NE(err.find("cannot read"), std::string::npos) << err;
  // An unknown option is a usage error, exit 2, kept apart from description errors, which exit 1.
  EXPECT_EQ(kv::test::RunPfBuildArgs({"--bogus"}, nullptr, &err), 2);
  EXPECT_NE(err.find("usage"), std::string::npos);
}

TEST(PfBuild, FontsHoldTheCharactersOfEveryText) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  d["screens"][0]["objects"] = Json::array({Json{
      {"type", 106}, {"rect", {0, 0, 1, 1}}, {"fields", Json::array({Json{{"text", {{"1049", "Привет"}, {"1033", "Zz"}}}}})}}});
  // The characters list adds the ten digits; with ascii false the font gets those plus every
  // character of the screen texts.
  d["fonts"] = Json::array({Json{{"id", 3}, {"family", "DejaVu Sans"}, {"pixelHeight", 20}, {"ascii", false}, {"characters", "0123456789"}}});
  const auto r = kv::test::RunPfBuild(d, "fonts");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string dump;
  ASSERT_EQ(kv::test::RunPfBuildArgs({"--dump", r.path}, &dump, nullptr), 0);
  // 10 digits, Z, z and the six distinct Cyrillic letters.
  EXPECT_NE(dump.find("font id 3: line height"), std::string::npos) << dump;
  // U+0030 is the digit 0 and U+0442 the highest of the Cyrillic letters used.
  EXPECT_NE(dump.find("18 glyphs U+0030 .. U+0442"), std::string::npos) << dump;
}

// The dump goes through every damaged variant of a real project without
// crashing and says where the damage is.
TEST(PfBuildDump, DamagedFilesAreReportedNotCrashedOn) {
  KV_REQUIRE_PFBUILD();
  const std::string out = kv::test::ScratchFolder("dump") + "/example.pfbin";
  ASSERT_EQ(kv::test::RunPfBuildArgs({ExampleDir() + "/example.json", out}, nullptr, nullptr), 0);
  std::ifstream f(out, std::ios::binary);
  const std::vector<uint8_t> good((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::ostringstream sink;
  // The unharmed file must dump with zero damage, or the counts for damaged copies would mean
  // nothing.
  ASSERT_EQ(pfbuild::DumpProject(good, sink), 0) << sink.str();

  for (size_t len = 0; len < good.size(); ++len) {
    std::ostringstream o;
    // A prefix view of the same buffer, with no copy of the bytes.
    const int damage = pfbuild::DumpProject(std::span<const uint8_t>(good.data(), len), o);
    // The last bytes of the file belong to a section, so every cut is noticed.
    EXPECT_GT(damage, 0) << "length " << len;
  }
  // Every single directory and record byte overwritten with 0xFF.
  for (size_t i = 0; i < 700 && i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] = 0xFF;
    std::ostringstream o;
    // Only that the dump returns is checked; some overwrites leave legal values.
    pfbuild::DumpProject(bad, o);
  }

  // Each case damages one spot: the 32-bit offset four bytes into directory entry 1 (36 + 4 + 8 +
  // 4), the 16-bit word at 38 that the dump reads as the directory count, and header byte 12.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* wantText;
  } cases[] = {
      {"screen table offset", [](std::vector<uint8_t>& b) { PutLE32(b.data() + 36 + 4 + 8 + 4, 0xFFFFFFF0u); },
       "section 24 (entry 1) at offset 4294967280 with 24 bytes runs past the end of the file"},
      {"directory count", [](std::vector<uint8_t>& b) { PutLE16(b.data() + 38, 500); }, "directory promises 500 entries"},
      {"header", [](std::vector<uint8_t>& b) { b[12] = 0; }, "header test fails"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    const std::string path = kv::test::ScratchFolder("dump") + "/damaged.pfbin";
    // The command line takes a path, so the damaged bytes go to a file first.
    ASSERT_TRUE(kv::test::WriteBytes(path, bad));
    std::string text;
    // Damage makes --dump exit 1 and print the message naming the spot.
    EXPECT_EQ(kv::test::RunPfBuildArgs({"--dump", path}, &text, nullptr), 1) << c.name;
    EXPECT_NE(text.find(c.wantText), std::string::npos) << c.name << "\n" << text;
  }
}
