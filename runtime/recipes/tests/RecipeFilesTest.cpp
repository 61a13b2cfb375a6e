// The wrapper's recipe look-ups on a project made by kv-pfbuild, record files
// against bytes written out by hand, the reader's refusals, record names and
// the element limits.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Clock.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/recipes/tests/RecipeTestProject.h"

using namespace kv;
using namespace kv::recipes;
using kv::test::BreadDefaults;
using kv::test::BreadTypes;
using kv::test::RecBytes;
using kv::test::RecordFileBytes;
using kv::test::kBreadId;
using kv::test::kCakeId;

namespace {

// Reads the whole file as bytes. If the file is missing, the stream fails and the iterator starts
// at its end, so the result is an empty vector.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a freshly built recipe project loaded into the wrapper, plus a scratch folder. A
// fatal failure in SetUp skips the test body.
class RecipeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    KV_REQUIRE_PFBUILD();
    const auto built = kv::test::RunPfBuild(kv::test::RecipeProject(), "recipes");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    ASSERT_TRUE(rt_.LoadProject(built.path));
    // The trailing slash lets tests append "Recipes/..." straight onto folder_, as the path check
    // after SaveRecordFile expects.
    folder_ = kv::test::ScratchFolder("recipe-files") + "/";
  }
  // If Bread is missing, a non-fatal failure is recorded and an empty Recipe is returned. The
  // callers' size checks then fail instead of dereferencing an empty optional.
  Recipe Bread() {
    auto r = rt_.GetRecipe(kBreadId);
    EXPECT_TRUE(r.has_value());
    return r ? *r : Recipe{};
  }

  // Members are built in declaration order, and each one takes the one before it by reference, so
  // this order must stay.
  SystemClock clock_;
  ManualRuntimeHost host_{clock_};
  TKVPictoformRT rt_{host_};
  std::string folder_;
};

TEST_F(RecipeFiles, LookupsReadTheTableAndTheRecords) {
  EXPECT_EQ(rt_.GetArchiveCapacity(3), 2);
  // Indices past the end and negative indices both give an empty name rather than failing.
  EXPECT_EQ(rt_.GetRecipeName(0), u"Bread");
  EXPECT_EQ(rt_.GetRecipeName(1), u"Cake");
  EXPECT_EQ(rt_.GetRecipeName(2), u"");
  EXPECT_EQ(rt_.GetRecipeName(-1), u"");
  // The look-up ignores case.
  EXPECT_EQ(rt_.FindRecipeId(u"cAKE"), kCakeId);
  // Fifteen is the number of Bread elements in RecipeProject; id 4 names no recipe, so it gives 0.
  EXPECT_EQ(rt_.GetRecipeElementCount(kBreadId), 15);
  EXPECT_EQ(rt_.GetRecipeElementCount(kCakeId), 2);
  EXPECT_EQ(rt_.GetRecipeElementCount(4), 0);
  EXPECT_EQ(rt_.GetRecipeElementName(kBreadId, 1), u"Water");
  // Index 15 is one past Bread's last element.
  EXPECT_EQ(rt_.GetRecipeElementName(kBreadId, 15), u"");
  EXPECT_EQ(rt_.GetRecipeElementName(4, 0), u"");

  // Elements from offset 60 of the record: 72 bytes each, then the defaults.
  const std::vector<uint8_t> els = rt_.GetRecipeElements(kCakeId);
  // Cake's defaults follow the two 72-byte elements: INT 300 is 0x012C, stored little-endian as
  // 0x2C 0x01, then BYTE 4 for the eggs.
  ASSERT_EQ(els.size(), 2 * 72 + 3u);
  // Each element's name starts at byte 12 of its 72 and is zero-terminated.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&els[12])), "Sugar");
  EXPECT_EQ(els[52], 0x83);                                     // the variable's area
  EXPECT_EQ(els[53], 5);                                        // INT
  EXPECT_EQ(std::vector<uint8_t>(els.end() - 3, els.end()), (std::vector<uint8_t>{0x2C, 0x01, 4}));
  EXPECT_TRUE(rt_.GetRecipeElements(4).empty());

  const Recipe bread = Bread();
  // Every element's type code and value size must equal the independent table, and the failure
  // message names the index.
  ASSERT_EQ(bread.elements.size(), BreadTypes().size());
  for (size_t i = 0; i < bread.elements.size(); ++i) {
    EXPECT_EQ(bread.elements[i].type(), BreadTypes()[i].type) << i;
    EXPECT_EQ(bread.elements[i].valueSize, BreadTypes()[i].size) << i;
  }
  EXPECT_EQ(bread.defaults, BreadDefaults());
}

// Case is folded, but there is no trimming and no prefix match; an empty name gives -1.
TEST_F(RecipeFiles, FindRecipeIndexIgnoresCase) {
  const struct {
    std::u16string name;
    int index;
  } cases[] = {{u"Bread", 0}, {u"bread", 0}, {u"BREAD", 0}, {u"Cake", 1}, {u"cake", 1},
               {u"Brea", -1}, {u"Bread ", -1}, {u"", -1}, {u"Pie", -1}};
  for (const auto& c : cases) EXPECT_EQ(rt_.FindRecipeIndex(c.name), c.index) << std::string(c.name.begin(), c.name.end());
}

// Unlike FindRecipeIndex, the name must match exactly, case included. On success the output is a
// record file of the defaults at position 0; on failure the function returns -1 and leaves the
// output empty.
TEST_F(RecipeFiles, WriteRecordHeaderNeedsTheExactName) {
  const struct {
    std::u16string name;
    int result;
  } cases[] = {{u"Bread", 0}, {u"bread", -1}, {u"BREAD", -1}, {u"Bread ", -1}, {u"Pie", -1}};
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(rt_.WriteRecordHeader(c.name, &out), c.result);
    if (c.result == 0) EXPECT_EQ(out, RecordFileBytes(kBreadId, BreadTypes(), BreadDefaults()));
    else EXPECT_TRUE(out.empty());
  }
}

TEST_F(RecipeFiles, ElementTextsFollowTheLanguageAndMakeItCurrent) {
  // The language passed in also becomes the wrapper's current language, as the GetLanguage checks
  // show.
  EXPECT_EQ(rt_.GetRecipeElementText(kBreadId, 4, 1031), u"Mehl");
  EXPECT_EQ(rt_.GetLanguage(), 1031);
  // Language 1036 has no text of its own, so the first translation in the block, 1033 "Flour", is
  // used.
  EXPECT_EQ(rt_.GetRecipeElementText(kBreadId, 4, 1036), u"Flour");  // the first translation
  EXPECT_EQ(rt_.GetLanguage(), 1036);
  EXPECT_EQ(rt_.GetRecipeElementText(kBreadId, 1, 1031), u"Water");  // no text block: the name
  EXPECT_EQ(rt_.GetRecipeElementText(kBreadId, 99, 1031), u"");
}

TEST_F(RecipeFiles, ValuesAreFormattedByType) {
  const Recipe bread = Bread();
  const std::vector<uint8_t> v = BreadDefaults();
  // Decimals move the point: INT 2500 with 1 decimal gives "250.0", and DINT -20000 with 2
  // decimals gives "-200.00". Empty entries are checked only for being non-empty.
  const std::u16string expected[] = {u"1",     u"50",   u"65",   u"1000", u"250.0", u"70000", u"-200.00", u"180.5",
                                     u"",      u"",     u"",     u"",     u"",      u"",      u"rye"};
  for (size_t i = 0; i < bread.elements.size(); ++i) {
    const RecipeElement& e = bread.elements[i];
    const std::u16string text =
        rt_.FormatRecipeValue(e.type(), e.valueSize, e.decimals, std::span(v).subspan(e.valueOffset, e.valueSize));
    if (!expected[i].empty()) EXPECT_EQ(text, expected[i]) << e.name;
    else EXPECT_FALSE(text.empty()) << e.name;  // dates and times: their own formats
  }
  // A type code Bread does not use, or a size other than the type's own, gives an empty text. DINT
  // at 4 bytes formats, and a 1-byte STRING cannot hold its two head bytes.
  const uint8_t raw[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
  const struct {
    uint8_t type;
    size_t size;
    bool empty;
  } empties[] = {{0, 2, true}, {13, 2, true}, {14, 8, true}, {27, 2, true}, {30, 2, true}, {5, 3, true},
                 {5, 8, true}, {7, 4, false}, {19, 1, true}};
  for (const auto& c : empties)
    EXPECT_EQ(rt_.FormatRecipeValue(c.type, c.size, 0, raw).empty(), c.empty) << int(c.type) << "/" << c.size;
  // A STRING shows its current length only, never past its own bytes.
  const uint8_t s[] = {10, 40, 'a', 'b', 'c'};
  EXPECT_EQ(rt_.FormatRecipeValue(19, 5, 0, s), u"abc");
}

TEST_F(RecipeFiles, SavedRecordsEqualTheIndependentWriterAndLoadBack) {
  const Recipe bread = Bread();
  RecBytes v;
  // The values are in Bread's element order, several at their limits, and sizes add up to Bread's
  // value size.
  v.U8(0).U8(200).U8(uint8_t(-10)).U16(60000).U16(uint16_t(-500)).U32(4000000000u).U32(100000).F32(250.5f);
  v.U16(365).U32(86399999).U32(uint32_t(-60000)).U32(9990000).U16(999).U32(10).Str(10, "sourdough!");
  const std::vector<uint8_t> bytes = EncodeRecordFile(bread, v.b, 4);
  // The library's encoder must match the hand writer byte for byte, including position 4 in the
  // header.
  EXPECT_EQ(bytes, RecordFileBytes(kBreadId, BreadTypes(), v.b, 4));

  const std::string path = RecordPath(folder_, u"Bread", u"Monday");
  // The path is the folder, then "Recipes/", the recipe name, the record name and ".rec".
  EXPECT_EQ(path, folder_ + "Recipes/Bread/Monday.rec");
  ASSERT_EQ(SaveRecordFile(path, bytes), FileResult::kOk);
  EXPECT_EQ(ReadFile(path), bytes);
  // Nothing else is left in the folder (the temporary file was renamed).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_ + "Recipes/Bread"), {}), 1);

  std::vector<uint8_t> loaded;
  RecordFile rec;
  // The id is checked against kBreadId, and the header's position field comes back as 4.
  ASSERT_EQ(LoadRecordFile(path, kBreadId, &loaded, &rec), FileResult::kOk);
  EXPECT_EQ(rec.position, 4);
  // All types and sizes match Bread, so the merge returns the saved values unchanged.
  EXPECT_EQ(MergeRecordValues(bread, rec), v.b);

  RecordCheck check = RecordCheck::kOk;
  // Loading under another recipe id is refused, and the check reports the recipe-id reason.
  EXPECT_EQ(LoadRecordFile(path, kCakeId, &loaded, &rec, &check), FileResult::kReadRefused);
  EXPECT_STREQ(RecordCheckText(check), "VISU: Invalid recipe id in record file");
  // Tuesday.rec was never written, so opening fails.
  EXPECT_EQ(LoadRecordFile(folder_ + "Recipes/Bread/Tuesday.rec", kBreadId, &loaded, &rec), FileResult::kOpenFailed);
  EXPECT_STREQ(FileResultText(FileResult::kOpenFailed), "VISU: Error open record file");

  // A folder that cannot be made leaves the target alone.
  ASSERT_TRUE(kv::test::WriteBytes(folder_ + "Recipes/Cake", {1}));
  EXPECT_EQ(SaveRecordFile(RecordPath(folder_, u"Cake", u"x"), bytes), FileResult::kFolderFailed);
  EXPECT_STREQ(FileResultText(FileResult::kFolderFailed), "VISU: Could not create recipe dir");
}

TEST(RecordFile, BadFilesAreRefusedWithTheirText) {
  // This good file is 20 bytes: a 10-byte header (size, 97, id, position, count), two type pairs
  // at bytes 10 to 13, then 6 value bytes.
  const std::vector<uint8_t> good = RecordFileBytes(7, {{5, 2}, {19, 4}}, {1, 0, 2, 1, 'x', 0});
  // Returns a copy of the good file with one byte changed.
  auto with = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> f = good;
    f[at] = v;
    return f;
  };
  const char* const kRead = "VISU: Record file read error";
  const char* const kId = "VISU: Invalid recipe id in record file";
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    int recipe;
    RecordCheck check;
  } cases[] = {
      {"empty", {}, 7, RecordCheck::kTooShort},
      {"nine bytes", std::vector<uint8_t>(good.begin(), good.begin() + 9), 7, RecordCheck::kTooShort},
      {"cut in the values", std::vector<uint8_t>(good.begin(), good.end() - 1), 7, RecordCheck::kTooShort},
      {"another recipe", good, 8, RecordCheck::kOtherRecipe},
      {"size below the type table", with(0, 12), 7, RecordCheck::kBadSize},
      {"size field one short", with(0, uint8_t(good.size() - 1)), 7, RecordCheck::kSizesMismatch},
      {"a type size too large", with(13, 5), 7, RecordCheck::kSizesMismatch},
      {"more values than the file holds", with(8, 200), 7, RecordCheck::kBadSize},
      {"good", good, 7, RecordCheck::kOk},
      {"good, any recipe", good, -1, RecordCheck::kOk},
  };
  for (const auto& c : cases) {
    RecordFile rec;
    const RecordCheck got = ParseRecordFile(c.file, c.recipe, &rec);
    EXPECT_EQ(got, c.check) << c.what;
    if (c.check == RecordCheck::kOk) continue;
    // Only the other-recipe check has the id text; every other refusal shares the read-error text.
    EXPECT_STREQ(RecordCheckText(got), c.check == RecordCheck::kOtherRecipe ? kId : kRead) << c.what;
  }
  // Bytes after the size the header gives are not part of the record.
  std::vector<uint8_t> longer = good;
  longer.push_back(0xEE);
  RecordFile rec;
  ASSERT_EQ(ParseRecordFile(longer, 7, &rec), RecordCheck::kOk);
  // The size field says 20, so the appended 0xEE is ignored and 6 values remain.
  EXPECT_EQ(rec.values.size(), 6u);
}

// Builds recipe 7 with three elements: INT, STRING and REAL. Each offset is the running total of
// the sizes before it, and the defaults are filled with 0xDD so a kept default stands out.
Recipe TwoElements() {
  Recipe r;
  r.id = 7;
  const uint8_t types[][2] = {{5, 2}, {19, 6}, {8, 4}};
  for (const auto& t : types) {
    RecipeElement e;
    e.var = TDMGR_VarRef{kDmgrAreaFlags, t[0], 0, 0, t[1], 0, 0};
    e.valueSize = ValueSize(e.var);
    e.valueOffset = r.defaults.size();
    r.defaults.resize(r.defaults.size() + e.valueSize, 0xDD);
    r.elements.push_back(e);
  }
  return r;
}

// A value of another type keeps the element's default; a STRING whose length
// changed in the project keeps its text as far as the element holds it.
TEST(RecordFile, ValuesOfAnotherTypeKeepTheirDefault) {
  const Recipe r = TwoElements();
  const struct {
    const char* what;
    std::vector<kv::test::TypeSize> types;
    std::vector<uint8_t> values;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"all match", {{5, 2}, {19, 6}, {8, 4}}, {1, 2, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9}, {1, 2, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9}},
      {"fewer values", {{5, 2}}, {1, 2}, {1, 2, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD}},
      {"more values", {{5, 2}, {19, 6}, {8, 4}, {5, 2}}, {1, 2, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9, 7, 7},
       {1, 2, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9}},
      {"INT became DINT", {{7, 4}, {19, 6}, {8, 4}}, {1, 2, 3, 4, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9},
       {0xDD, 0xDD, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9}},
      {"a shorter string", {{5, 2}, {19, 4}, {8, 4}}, {1, 2, 2, 2, 'o', 'k', 9, 9, 9, 9},
       {1, 2, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9}},
      {"a longer string, cut", {{5, 2}, {19, 10}, {8, 4}},
       {1, 2, 8, 6, 'l', 'o', 'n', 'g', 'e', 'r', 0, 0, 9, 9, 9, 9}, {1, 2, 4, 4, 'l', 'o', 'n', 'g', 9, 9, 9, 9}},
      {"a string whose length byte runs past it", {{5, 2}, {19, 5}, {8, 4}}, {1, 2, 3, 200, 'a', 'b', 'c', 9, 9, 9, 9},
       {1, 2, 4, 3, 'a', 'b', 'c', 0, 9, 9, 9, 9}},
      {"a string cut to its head", {{5, 2}, {19, 1}, {8, 4}}, {1, 2, 7, 9, 9, 9, 9},
       {1, 2, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 0xDD, 9, 9, 9, 9}},
      {"a number of another size", {{5, 4}, {19, 6}, {8, 4}}, {1, 2, 3, 4, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9},
       {0xDD, 0xDD, 4, 2, 'o', 'k', 0, 0, 9, 9, 9, 9}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> f = RecordFileBytes(7, c.types, c.values);
    RecordFile rec;
    ASSERT_EQ(ParseRecordFile(f, 7, &rec), RecordCheck::kOk) << c.what;
    EXPECT_EQ(MergeRecordValues(r, rec), c.expected) << c.what;
  }
}

TEST(RecordFile, NamesThatWouldLeaveTheRecipeFolderAreRefused) {
  const std::string folder = "/data/archive/";
  // These names are refused: empty names, "..", path separators, a drive colon, wildcards, quotes,
  // angle brackets, the pipe, a control character, and 61 characters. Sixty characters pass.
  const std::u16string bad[] = {u"",      u"..",     u"a..b",   u"../x",  u"a/b",   u"a\\b", u"c:x",  u"a*",
                                u"a?",    u"a\"b",   u"<a",     u"a>",    u"a|b",   u"tab\tx", std::u16string(61, u'r')};
  for (const auto& name : bad) {
    const char* why = nullptr;
    EXPECT_FALSE(IsSafeRecordName(name, &why)) << std::string(name.begin(), name.end());
    EXPECT_NE(why, nullptr);
    // The recipe name and the record name are both checked; a bad one of either makes the path
    // empty.
    EXPECT_EQ(RecordPath(folder, u"Bread", name), "") << std::string(name.begin(), name.end());
    EXPECT_EQ(RecordPath(folder, name, u"Monday"), "") << std::string(name.begin(), name.end());
  }
  const struct {
    std::u16string recipe, record;
    std::string path;
  } good[] = {{u"Bread", u"Monday", "/data/archive/Recipes/Bread/Monday.rec"},
              {u"Bread", std::u16string(60, u'r'), "/data/archive/Recipes/Bread/" + std::string(60, 'r') + ".rec"},
              {u"Brot", u"Grüße. v2", "/data/archive/Recipes/Brot/Grüße. v2.rec"}};
  for (const auto& g : good) EXPECT_EQ(RecordPath(folder, g.recipe, g.record), g.path);
  // A folder given without a trailing slash gets one.
  EXPECT_EQ(RecordPath("/data/archive", u"Bread", u"x"), "/data/archive/Recipes/Bread/x.rec");
}

TEST_F(RecipeFiles, LimitsHoldValuesToTheElementsRange) {
  const Recipe bread = Bread();
  // Passes a float's bits in the int32 that LimitToElement takes.
  auto f = [](float x) { return std::bit_cast<int32_t>(x); };
  const struct {
    size_t element;
    int32_t entered, stored;
  } cases[] = {
      {0, 5, 1},                       // BOOL: any non-zero is 1
      {1, 250, 200},                   // BYTE, unsigned
      {2, -20, -10},                   // CHAR, signed
      {3, 5, 10},                      // WORD below its lower limit
      {4, 6000, 5000},                 // INT
      {4, -501, -500},
      {4, 1234, 1234},
      {5, int32_t(4100000000u), int32_t(4000000000u)},  // DWORD compared unsigned
      {6, -100001, -100000},
      {7, f(300.0f), f(250.5f)},       // REAL limits as floats
      {7, f(-0.5f), f(0.0f)},
      {7, f(99.25f), f(99.25f)},
      {11, 10000000, 9990000},         // S5TIME
  };
  for (const auto& c : cases) EXPECT_EQ(LimitToElement(bread.elements[c.element], c.entered), c.stored) << c.element;

  // The result is true only when the stored value changes: 180.5 to 250.5 changes, while 260.0 is
  // held to 250.5, which is already stored.
  std::vector<uint8_t> v = bread.defaults;
  EXPECT_TRUE(StoreElementValue(bread, v, 7, f(250.5f)));
  EXPECT_FALSE(StoreElementValue(bread, v, 7, f(260.0f)));  // limited to what is stored: no change
  EXPECT_EQ(ElementValue(bread, v, 7), f(250.5f));
  // -7000 is held to INT's lower limit of -500, and that differs from the 2500 default.
  EXPECT_TRUE(StoreElementValue(bread, v, 4, -7000));
  EXPECT_EQ(ElementValue(bread, v, 4), -500);
  EXPECT_FALSE(StoreElementValue(bread, v, 14, 1));  // STRING is not a number
}

}  // namespace
