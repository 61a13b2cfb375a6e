// Recipe records in the archive tree, on a project made by kv-pfbuild: the
// records of a folder and of a scripted device, the element editor's parsing
// and key filter, and every record action on both sides.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archives/Recipes.h"
#include "archives/tests/ArchTestSupport.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/recipes/tests/RecipeTestProject.h"
#include "s7/S7FileList.h"

using namespace kv;
using kv::test::BreadDefaults;
using kv::test::BreadTypes;
using kv::test::kBreadId;
using kv::test::kCakeId;
using kv::test::RecBytes;
using kv::test::RecordFileBytes;
namespace fs = std::filesystem;

namespace {

// Element indexes of the recipe "Bread".
enum Bread { kMixer, kWater, kGrade, kSpeed, kFlour, kBatch, kOffset, kTemp, kBaked, kStart, kRest, kKnead,
             kLoaves, kProof, kLabel };

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// Wraps element values into a Bread record file, using the project's element types.
std::vector<uint8_t> BreadRecord(const std::vector<uint8_t>& values) {
  return RecordFileBytes(kBreadId, BreadTypes(), values);
}
// Bread's defaults with some values of its own.
std::vector<uint8_t> BreadValues(float temp, const std::string& label) {
  RecBytes v;
  // uint8_t(-5) and uint32_t(-1050) store negative values in two's complement for the signed
  // elements.
  v.U8(0).U8(77).U8(uint8_t(-5)).U16(2000).U16(1234).U32(80000).U32(uint32_t(-1050)).F32(temp);
  v.U16(1001).U32(3600001).U32(uint32_t(-30000)).U32(1600).U16(12).U32(2600).Str(10, label);
  return v.b;
}

// Builds a bare element with only its type, decimals and limits set, which is all ParseElementText
// is given here.
recipes::RecipeElement Element(uint8_t type, int decimals, int32_t lower, int32_t upper) {
  recipes::RecipeElement e;
  e.var.type = type;
  e.decimals = uint8_t(decimals);
  e.lower = lower;
  e.upper = upper;
  return e;
}
// Returns the bit pattern of a float as an int32. For type 8, ParseElementText is expected to
// deliver its value in this form. memcpy copies the bits without a pointer cast.
int32_t FloatBits(float f) {
  int32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}

class RecipeRecords : public kv::test::ArchFixture {
 protected:
  void SetUp() override {
    ArchFixture::SetUp();
    KV_REQUIRE_PFBUILD();
    ASSERT_TRUE(Load(kv::test::RecipeProject(), "records"));
    // bread_ ends in a slash, so a file name can be appended to it directly.
    folder_ = Folder("arch");
    bread_ = folder_ + "/Recipes/Bread/";
  }
  // The list opened from the test's folder.
  std::unique_ptr<TKVRecList> OpenList() {
    auto list = std::make_unique<TKVRecList>(rt_.get());
    EXPECT_EQ(list->OpenFile(folder_, false), kArchOk);
    return list;
  }
  std::unique_ptr<TKVRecList> ReadList() {
    auto list = std::make_unique<TKVRecList>(rt_.get());
    EXPECT_EQ(list->ReadIn("10.0.0.5", 102, false), kArchOk);
    return list;
  }
  std::string folder_, bread_;
};

// --- parsing, key filter, names ------------------------------------------------------

TEST(RecordElementText, ParsesByTypeAndDecimals) {
  struct Case {
    recipes::RecipeElement e;
    const char16_t* text;
    bool parsed;
    int32_t value;
  };
  // The expected values trace the rules. With 2 decimals, "1.555" scales to 155.5 and is truncated
  // to 155. With 0 decimals, "+12.9" gives 12. An overflowing "99999999999999" clamps to
  // INT32_MAX. Type 1 clamps "7" to its upper limit 1. Type 6's upper limit -1 is read as
  // 0xFFFFFFFF, so 4000000000 fits but "-5" fails. Type 9 saturates at UINT32_MAX. Types 14 and 0
  // accept any text and store 0.
  const Case cases[] = {
      // Two decimal places on a signed element: scaled, the fraction truncated.
      {Element(5, 2, -30000, 30000), u"1.5", true, 150},
      {Element(5, 2, -30000, 30000), u"1.05", true, 105},
      {Element(5, 2, -30000, 30000), u"-1.5", true, -150},
      {Element(5, 2, -30000, 30000), u"1.555", true, 155},
      {Element(5, 0, -30000, 30000), u"-17", true, -17},
      {Element(5, 0, -30000, 30000), u"+12.9", true, 12},
      {Element(7, 3, INT32_MIN, INT32_MAX), u"99999999999999", true, INT32_MAX},
      {Element(5, 0, 0, 10), u"abc", false, 0},
      {Element(5, 0, 0, 10), u"-x", false, 0},
      {Element(8, 1, 0, 0), u"-0.5", true, FloatBits(-0.5f)},
      {Element(8, 1, 0, 0), u"12.25", true, FloatBits(12.25f)},
      {Element(8, 1, 0, 0), u"0.0", true, FloatBits(0.0f)},
      {Element(1, 0, 0, 1), u"0", true, 0},
      {Element(1, 0, 0, 1), u"7", true, 1},
      {Element(2, 0, 0, 255), u"200", true, 200},
      {Element(4, 1, 0, 65535), u"2.5", true, 25},
      {Element(6, 0, 0, -1), u"4000000000", true, int32_t(4000000000u)},
      {Element(6, 0, 0, -1), u"-5", false, 0},
      {Element(9, 0, 0, 65535), u"99999999999", true, int32_t(UINT32_MAX)},
      {Element(14, 0, 0, 0), u"123", true, 0},
      {Element(0, 0, 0, 0), u"x", true, 0},
  };
  for (const Case& c : cases) {
    // The sentinel 4711 proves that a failed parse leaves the output untouched, because the check
    // expects 4711 whenever parsed is false.
    int32_t v = 4711;
    const bool parsed = ParseElementText(c.e, c.text, &v);
    EXPECT_EQ(parsed, c.parsed) << int(c.e.type()) << " " << Utf16ToUtf8(c.text);
    EXPECT_EQ(v, c.parsed ? c.value : 4711) << int(c.e.type()) << " " << Utf16ToUtf8(c.text);
  }
}

TEST(RecordElementText, KeyFilterByType) {
  struct Case {
    uint8_t type;
    int decimals;
    char16_t in, out;
  };
  // A result of 0 drops the key. With decimals, a comma becomes '.' for types 5 and 4, but without
  // decimals both separators are dropped. Type 1 accepts only '0' and '1'. Type 19 passes letters
  // and keeps a comma as a comma. Types 13, 30 and 0 refuse digits. Backspace and the other
  // control character pass through unchanged.
  const Case cases[] = {
      {5, 0, u'.', 0},    {5, 0, u',', 0},    {8, 0, u'.', 0},    {5, 2, u',', u'.'}, {5, 2, u'.', u'.'},
      {5, 0, u'-', u'-'}, {5, 0, u'+', u'+'}, {5, 0, u'7', u'7'}, {5, 0, u'a', 0},    {1, 0, u'1', u'1'},
      {1, 0, u'2', 0},    {1, 0, u'-', 0},    {2, 0, u'-', 0},    {4, 1, u',', u'.'}, {6, 0, u'9', u'9'},
      {9, 0, u'5', u'5'}, {9, 1, u'.', 0},    {12, 0, u'-', 0},   {19, 0, u'x', u'x'}, {19, 0, u'.', 0},
      {19, 2, u',', u','}, {13, 0, u'1', 0},  {30, 0, u'1', 0},   {0, 0, u'1', 0},    {5, 0, u'\b', u'\b'},
      {13, 0, u'\x16', u'\x16'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FilterElementKey(c.type, c.decimals, c.in), c.out) << int(c.type) << " " << char(c.in);
}

TEST(RecordNames, OnlySafeNamesBecomePaths) {
  struct Case {
    const char* name;
    bool ok;
  };
  // A valid name needs a stem, a lowercase ".rec" extension, no path separators or colon, no
  // reserved device name such as COM1, and no doubled dot. Non-ASCII letters are allowed.
  const Case cases[] = {{"a.rec", true},          {"Batch 12.rec", true},   {"a.REC", false},
                        {".rec", false},          {"../a.rec", false},      {"x/a.rec", false},
                        {"x\\a.rec", false},      {"COM1.rec", false},      {"a:b.rec", false},
                        {"..rec", false},         {"a", false},             {"Ünter.rec", true}};
  for (const Case& c : cases) EXPECT_EQ(IsRecordFileName(c.name), c.ok) << c.name;
  // The length limit sits between these two: a 60-character stem plus ".rec" (64 characters in
  // all) passes, and 61 fails.
  EXPECT_EQ(IsRecordFileName(std::string(60, 'r') + ".rec"), true);
  EXPECT_EQ(IsRecordFileName(std::string(61, 'r') + ".rec"), false);

  // Device paths use backslashes, and the UTF-8 name is converted to a single-byte code. A folder
  // name that climbs out, a name with a separator, or a character with no 8-bit code all yield an
  // empty path.
  EXPECT_EQ(RecordDevicePath("Bread", "rye"), "Recipes\\Bread\\rye.rec");
  EXPECT_EQ(RecordDevicePath("Bread", "Ä"), std::string("Recipes\\Bread\\\xC4.rec"));
  EXPECT_EQ(RecordDevicePath("..", "rye"), "");
  EXPECT_EQ(RecordDevicePath("Bread", "a\\b"), "");
  EXPECT_EQ(RecordDevicePath("Bread", "\xE2\x82\xAC"), "Recipes\\Bread\\\x80.rec");  // the euro sign has a code
  EXPECT_EQ(RecordDevicePath("Bread", "\xE4\xB8\xAD"), "");                         // no 8-bit code
}

// --- from a folder -------------------------------------------------------------------

TEST_F(RecipeRecords, ListsRecipesAndOpensTheirRecords) {
  WriteFile(bread_ + "good.rec", BreadRecord(BreadValues(99.5f, "wheat")));
  std::vector<uint8_t> shortFile = BreadRecord(BreadDefaults());
  shortFile.resize(10);
  WriteFile(bread_ + "short.rec", shortFile);
  WriteFile(bread_ + "cake.rec", RecordFileBytes(kCakeId, {{5, 2}, {2, 1}}, {1, 0, 4}));
  std::vector<uint8_t> badSizes = BreadRecord(BreadDefaults());
  badSizes.push_back(0);
  // Only the first byte of the size field is bumped, which works while the size stays below 256.
  badSizes[0] = uint8_t(badSizes.size());  // the size field now counts a byte no type accounts for
  WriteFile(bread_ + "sizes.rec", badSizes);
  WriteFile(bread_ + "notes.txt", {1, 2, 3});
  WriteFile(folder_ + "/outside.rec", BreadRecord(BreadDefaults()));
  // A symlink inside the recipe folder points at a record outside it. The listing must not follow
  // it.
  ASSERT_EQ(::symlink((folder_ + "/outside.rec").c_str(), (bread_ + "link.rec").c_str()), 0);

  auto list = OpenList();
  // The two recipes are the project's Bread and Cake, listed whether or not a folder exists for
  // them.
  ASSERT_EQ(list->Count, 2);
  TKVRecipe* bread = list->FindRecipe("Bread");
  ASSERT_NE(bread, nullptr);
  EXPECT_EQ(bread->RecipeId(), kBreadId);
  EXPECT_EQ(bread->Kind, kArchKindRecipe);
  EXPECT_EQ(bread->SourceKind, kArchSourcePc);
  // The four records are good, short, cake and sizes. link.rec and notes.txt are left out.
  ASSERT_EQ(bread->Count, 4);  // no link, no other extension
  struct Expect {
    const char* name;
    bool data;
  };
  for (const Expect& e : {Expect{"good.rec", true}, Expect{"short.rec", false}, Expect{"cake.rec", false},
                          Expect{"sizes.rec", false}}) {
    TKVRecord* r = bread->FindRecord(e.name);
    ASSERT_NE(r, nullptr) << e.name;
    // All four are listed, but only good.rec keeps data. The short, foreign and mis-sized files
    // have no current data.
    EXPECT_EQ(r->CurrentData() != nullptr, e.data) << e.name;
    EXPECT_EQ(r->Kind, kArchKindRecord);
  }
  TKVRecord* good = bread->FindRecord("good.rec");
  EXPECT_EQ(good->GetName(), "good");
  // A valid Bread record always has the default record's size, because every element has a fixed
  // width.
  EXPECT_EQ(good->FileSize, int32_t(BreadRecord(BreadDefaults()).size()));
  EXPECT_GT(good->ModifiedAt, 0);
  EXPECT_EQ(*good->RawData, BreadRecord(BreadValues(99.5f, "wheat")));
  // Cake's folder does not exist: an empty recipe.
  EXPECT_EQ(list->FindRecipe("Cake")->Count, 0);
}

TEST_F(RecipeRecords, LoadingRefusesShortForeignAndDamagedRecords) {
  TKVRecList list(rt_.get());
  TKVRecipe* bread = list.FindRecipe("Bread");
  ASSERT_NE(bread, nullptr);
  std::vector<uint8_t> ten = BreadRecord(BreadDefaults());
  ten.resize(10);
  std::vector<uint8_t> eleven = BreadRecord(BreadDefaults());
  eleven.resize(11);
  std::vector<uint8_t> sizes = BreadRecord(BreadDefaults());
  sizes[0] = uint8_t(sizes[0] - 1);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;
  };
  const Case cases[] = {
      {"ten bytes", ten, kArchInvalid},
      {"size field beyond the data", eleven, kArchInvalid},
      {"sizes do not add up", sizes, kArchInvalid},
      {"another recipe", RecordFileBytes(kCakeId, {{5, 2}, {2, 1}}, {1, 0, 4}), kArchAccess},
      {"good", BreadRecord(BreadDefaults()), kArchOk},
  };
  for (const Case& c : cases) {
    // Each case loads into a fresh record added to Bread. The record is deleted at the end of the
    // case, so the name x.rec never collides.
    auto* r = bread->AddNew(std::make_unique<TKVRecord>(rt_.get(), "x.rec"));
    // Boxes are cleared per case, so the count belongs to the current case only.
    ui_.boxes.clear();
    EXPECT_EQ(r->LoadFromStream(&c.bytes, true), c.result) << c.what;
    EXPECT_EQ(r->CurrentData() != nullptr, c.result == kArchOk) << c.what;
    // Only invalid data is reported; a record of another recipe is left out silently.
    EXPECT_EQ(ui_.boxes.size(), c.result == kArchInvalid ? 1u : 0u) << c.what;
    bread->Delete(r);
  }
  // A record with no recipe behind it refuses valid bytes, and a null stream gives kArchAccess.
  TKVRecord orphan(rt_.get(), "o.rec");
  const auto bytes = BreadRecord(BreadDefaults());
  EXPECT_EQ(orphan.LoadFromStream(&bytes, false), kArchRefused);
  EXPECT_EQ(orphan.LoadFromStream(nullptr, false), kArchAccess);
}

TEST_F(RecipeRecords, MissingElementsAndChangedTypesKeepTheDefaults) {
  // The file has the first three elements, and Water with another type.
  RecBytes v;
  v.U8(0).U8(9).U8(uint8_t(-3));
  // The types {1,1},{3,1},{3,1} describe the file's three elements. Water, at index 1, has type 3
  // where the project expects another type.
  WriteFile(bread_ + "old.rec", RecordFileBytes(kBreadId, {{1, 1}, {3, 1}, {3, 1}}, v.b));
  auto list = OpenList();
  TKVRecord* r = list->FindRecipe("Bread")->FindRecord("old.rec");
  ASSERT_NE(r, nullptr);
  // Building the work record maps the file's elements onto the project's 15. A value is taken over
  // only where index and type agree, and everything else keeps the project default.
  ASSERT_TRUE(r->BuildWorkRecord());
  ASSERT_EQ(r->ElementCount(), 15);
  EXPECT_EQ(r->ElementValueText(kMixer), u"0");    // from the file
  EXPECT_EQ(r->ElementValueText(kWater), u"50");   // another type: the default
  EXPECT_EQ(r->ElementValueText(kGrade), u"-3");   // from the file
  EXPECT_EQ(r->ElementValueText(kSpeed), u"1000");  // missing: the default
  EXPECT_EQ(r->ElementValueText(kLabel), u"rye");
  EXPECT_EQ(r->ElementText(kFlour), u"Flour");
  // Indexes outside 0..14 give empty text instead of failing.
  EXPECT_EQ(r->ElementValueText(15), u"");
  EXPECT_EQ(r->ElementValueText(-1), u"");

  r->SetElementValueText(kSpeed, u"1500");
  EXPECT_TRUE(r->Changed());
  // The icon follows the changed state, and saving resets both the state and the icon.
  EXPECT_EQ(r->ImageIndex, kArchIconRecordChanged);
  ASSERT_TRUE(r->CanSave());
  EXPECT_EQ(r->DoSave(), kArchOk);
  EXPECT_FALSE(r->Changed());
  EXPECT_EQ(r->ImageIndex, kArchIconRecord);
  // Saved in the project's full layout.
  std::vector<uint8_t> expect = BreadDefaults();
  // The expected file is the defaults patched with what was kept or edited. Mixer 0 goes at byte 0
  // and Grade -3 at byte 2. Speed 1500 (0x05DC) is stored little-endian, 0xDC at byte 3 and 0x05
  // at byte 4. Water's byte 1 stays at the default.
  expect[0] = 0;
  expect[2] = uint8_t(-3);
  expect[3] = 1500 & 0xFF, expect[4] = 1500 >> 8;
  EXPECT_EQ(ReadFile(bread_ + "old.rec"), BreadRecord(expect));
}

TEST_F(RecipeRecords, EditingStoresLimitedValuesAndEmptyRestoresTheDefault) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadDefaults()));
  auto list = OpenList();
  TKVRecord* r = list->FindRecipe("Bread")->FindRecord("a.rec");
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(r->BuildWorkRecord());
  struct Case {
    int element;
    const char16_t* text;
    const char16_t* shown;
  };
  // Each case shows the clamping and formatting. Offset keeps 2 decimals, truncates "-1.555" to
  // -1.55 and caps 5000 at 1000.00. Flour has 1 decimal and a lower limit of -50.0. Temp's lower
  // limit is 0.0. Water caps at 200. Unparsable text leaves Grade at 65. The label is cut to 10
  // characters. Empty text restores the default, "rye" or "180.5".
  const Case cases[] = {
      {kOffset, u"1.5", u"1.50"},     {kOffset, u"-1.555", u"-1.55"}, {kOffset, u"5000", u"1000.00"},
      {kFlour, u"12.34", u"12.3"},    {kFlour, u"-99", u"-50.0"},    {kTemp, u"-0.5", u"0.0"},
      {kTemp, u"99.5", u"99.5"},      {kWater, u"250", u"200"},      {kMixer, u"0", u"0"},
      {kGrade, u"x", u"65"},          {kLabel, u"0123456789AB", u"0123456789"},
      {kLabel, u"", u"rye"},          {kTemp, u"", u"180.5"},
  };
  for (const Case& c : cases) {
    r->SetElementValueText(c.element, c.text);
    EXPECT_EQ(r->ElementValueText(c.element), c.shown) << c.element << " " << Utf16ToUtf8(c.text);
  }
  // The saved data stay as loaded until the edits are saved.
  EXPECT_EQ(*r->RawData, BreadRecord(BreadDefaults()));
  EXPECT_TRUE(r->Changed());
  // While edits are unsaved, a record can be neither renamed nor copied.
  EXPECT_FALSE(r->CanRename());
  EXPECT_FALSE(r->CanCopy());
}

TEST_F(RecipeRecords, EditRealAndStringSaveAndReadBack) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadDefaults()));
  auto list = OpenList();
  TKVRecord* r = list->FindRecipe("Bread")->FindRecord("a.rec");
  ASSERT_TRUE(r && r->BuildWorkRecord());
  r->SetElementValueText(kTemp, u"99.5");
  r->SetElementValueText(kLabel, u"wheat");
  ASSERT_EQ(r->DoAction(kArchActionSave), kArchOk);
  RecBytes v;
  // The expected bytes are the defaults with only Temp and Label replaced. They are the same
  // sequence as Record() in the PLC test.
  v.U8(1).U8(50).U8(65).U16(1000).U16(2500).U32(70000).U32(uint32_t(-20000)).F32(99.5f);
  v.U16(1000).U32(3600000).U32(90000).U32(1500).U16(123).U32(2500).Str(10, "wheat");
  EXPECT_EQ(ReadFile(bread_ + "a.rec"), BreadRecord(v.b));
  // A second list parses the file from disk, not from the edited record in memory.
  auto again = OpenList();
  TKVRecord* back = again->FindRecipe("Bread")->FindRecord("a.rec");
  ASSERT_TRUE(back && back->BuildWorkRecord());
  EXPECT_EQ(back->ElementValueText(kTemp), u"99.5");
  EXPECT_EQ(back->ElementValueText(kLabel), u"wheat");
}

TEST_F(RecipeRecords, NewRecordTwiceGivesTheExistsMessage) {
  fs::create_directories(bread_);
  auto list = OpenList();
  TKVRecipe* bread = list->FindRecipe("Bread");
  // Two inputs are queued, one for each New. The third New finds the queue empty, which counts as
  // cancel.
  ui_.inputs = {"record", "record"};
  EXPECT_EQ(bread->DoAction(kArchActionNew), kArchOk);
  // A prompt is recorded as title, label and default text, joined by '|'.
  EXPECT_EQ(ui_.prompts.at(0), "Create a new recipe record|Enter recipe record name|record");
  EXPECT_EQ(ReadFile(bread_ + "record.rec"), BreadRecord(BreadDefaults()));
  ASSERT_NE(bread->FindRecord("record.rec"), nullptr);
  EXPECT_EQ(bread->DoAction(kArchActionNew), kArchNameExists);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first, "The recipe record with name 'record' exists already.");
  // The refused duplicate adds no item, so Count stays 1.
  EXPECT_EQ(bread->Count, 1);
  // Cancel, and a name that would leave the folder.
  EXPECT_EQ(bread->DoAction(kArchActionNew), kArchRefused);
  ui_.inputs = {"../evil"};
  EXPECT_EQ(bread->DoAction(kArchActionNew), kArchRefused);
  // The name "../evil" is refused before anything is written above the recipe folder.
  EXPECT_FALSE(fs::exists(folder_ + "/Recipes/evil.rec"));
  // Without a source there is nowhere to make it.
  TKVRecList empty(rt_.get());
  EXPECT_FALSE(empty.FindRecipe("Bread")->CanNew());
  EXPECT_EQ(empty.FindRecipe("Bread")->DoNew(), kArchWriteFailed);
}

TEST_F(RecipeRecords, RenameChecksTheName) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadDefaults()));
  auto list = OpenList();
  TKVRecord* r = list->FindRecipe("Bread")->FindRecord("a.rec");
  struct Case {
    const char* input;
    int result;
    bool box;
    const char* fileAfter;
  };
  // The cases run in order on the same record. A reserved name, a separator or ".." shows a box.
  // Renaming to the same name or to an empty name is refused silently. "A" differs only in case
  // and succeeds, leaving the file as A.rec.
  const Case cases[] = {
      {"COM1", kArchRefused, true, "a.rec"},   {"x/y", kArchRefused, true, "a.rec"},
      {"..", kArchRefused, true, "a.rec"},     {"a", kArchRefused, false, "a.rec"},
      {"", kArchRefused, false, "a.rec"},      {"A", kArchOk, false, "A.rec"},
  };
  for (const Case& c : cases) {
    ui_.inputs = {c.input};
    ui_.boxes.clear();
    EXPECT_EQ(r->DoAction(kArchActionRename), c.result) << c.input;
    EXPECT_EQ(ui_.boxes.size(), c.box ? 1u : 0u) << c.input;
    if (c.box) {
      // The message starts with the entered name, then a line break and the fixed text.
      EXPECT_EQ(ui_.boxes[0].first.rfind(std::string(c.input) + "\r\nis invalid for record name.", 0), 0u);
    }
    EXPECT_EQ(r->Name, c.fileAfter) << c.input;
    EXPECT_TRUE(fs::exists(bread_ + c.fileAfter)) << c.input;
  }
  EXPECT_FALSE(fs::exists(bread_ + "a.rec"));
  // An existing target is never replaced.
  WriteFile(bread_ + "b.rec", BreadRecord(BreadValues(1.0f, "b")));
  ui_.inputs = {"b"};
  EXPECT_EQ(r->DoAction(kArchActionRename), kArchRefused);
  EXPECT_EQ(ReadFile(bread_ + "b.rec"), BreadRecord(BreadValues(1.0f, "b")));
}

TEST_F(RecipeRecords, CopyAndDeleteOnThePc) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadValues(5.0f, "a")));
  WriteFile(bread_ + "b.rec", BreadRecord(BreadDefaults()));
  auto list = OpenList();
  TKVRecipe* bread = list->FindRecipe("Bread");
  TKVRecord* a = bread->FindRecord("a.rec");
  ui_.inputs = {"b"};
  EXPECT_EQ(a->DoAction(kArchActionCopy), kArchRefused);  // exists
  EXPECT_EQ(ReadFile(bread_ + "b.rec"), BreadRecord(BreadDefaults()));
  ui_.inputs = {"c"};
  EXPECT_EQ(a->DoAction(kArchActionCopy), kArchOk);
  // The copy prompt offers the source's stem as the default name.
  EXPECT_EQ(ui_.prompts.back(), "Copy the recipe record file|Enter new record name|a");
  EXPECT_EQ(ReadFile(bread_ + "c.rec"), BreadRecord(BreadValues(5.0f, "a")));
  ASSERT_NE(bread->FindRecord("c.rec"), nullptr);
  EXPECT_EQ(bread->Count, 3);

  // When the answer is No, a single record's delete is refused. The recipe's delete still returns
  // kArchOk, but it removes nothing, so Count stays 3.
  ui_.answer = kArchAnswerNo;
  EXPECT_EQ(bread->FindRecord("c.rec")->DoAction(kArchActionDelete), kArchRefused);
  EXPECT_EQ(bread->DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(bread->Count, 3);
  ui_.answer = kArchAnswerYes;
  EXPECT_EQ(bread->FindRecord("c.rec")->DoAction(kArchActionDelete), kArchOk);
  EXPECT_FALSE(fs::exists(bread_ + "c.rec"));
  EXPECT_EQ(bread->Count, 2);
  // The box shows the confirmation text that comes before deleting.
  EXPECT_EQ(ui_.boxes.back().first,
            "The deleted records cannot be restored back.\r\n\r\nDo you really want to delete the records?");
  EXPECT_EQ(bread->DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(bread->Count, 0);
  EXPECT_FALSE(fs::exists(bread_ + "a.rec"));
  // Deleting every record empties the folder but keeps it, and the recipe falls back to the folder
  // icon.
  EXPECT_TRUE(fs::exists(bread_));
  EXPECT_EQ(bread->ImageIndex, kArchIconFolder);
}

TEST_F(RecipeRecords, DownloadFromThePcAsksForTheDevice) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadValues(5.0f, "a")));
  auto list = OpenList();
  TKVRecipe* bread = list->FindRecipe("Bread");
  // Downloading first asks for a device address. The scripted UI cancels that until addressOk is
  // set.
  EXPECT_EQ(bread->DoAction(kArchActionDownload), kArchRefused);  // address cancelled
  ui_.addressOk = true;
  ui_.answer = kArchAnswerNo;
  // After an address is given, answering No still returns kArchOk but sends nothing to the device.
  EXPECT_EQ(bread->DoAction(kArchActionDownload), kArchOk);
  EXPECT_TRUE(device_.records.empty());
  ui_.answer = kArchAnswerYes;
  EXPECT_EQ(bread->DoAction(kArchActionDownload), kArchOk);
  EXPECT_EQ(device_.records.at("Bread/a.rec"), BreadRecord(BreadValues(5.0f, "a")));
  device_.recordsFail = true;
  // A failing device turns the recipe download into kArchWriteFailed. With the device still
  // failing, a single record from the PC is refused.
  EXPECT_EQ(bread->DoAction(kArchActionDownload), kArchWriteFailed);
  EXPECT_EQ(bread->FindRecord("a.rec")->DoAction(kArchActionDownload), kArchRefused);
}

// --- from the device -----------------------------------------------------------------

TEST_F(RecipeRecords, ReadInListsEveryRecipeAndFetchesOnDemand) {
  device_.records["Bread/one.rec"] = BreadRecord(BreadValues(10.0f, "one"));
  device_.records["Bread/two.rec"] = BreadRecord(BreadDefaults());
  device_.records["Cake/c.rec"] = RecordFileBytes(kCakeId, {{5, 2}, {2, 1}}, {1, 0, 4});
  auto list = ReadList();
  // There is one listing call per recipe, in project order, each carrying address:port.
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"list Bread 10.0.0.5:102", "list Cake 10.0.0.5:102"}));
  TKVRecipe* bread = list->FindRecipe("Bread");
  ASSERT_EQ(bread->Count, 2);
  TKVRecord* one = bread->FindRecord("one.rec");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->SourceKind, kArchSourceDevice);
  EXPECT_EQ(one->Source, "10.0.0.5");
  EXPECT_EQ(one->CreatedAt, 1700000000);
  // A record from the device has no data until it is fetched. BuildWorkRecord triggers the read,
  // addressed by recipe and stem.
  EXPECT_EQ(one->CurrentData(), nullptr);
  ASSERT_TRUE(one->BuildWorkRecord());
  EXPECT_EQ(device_.calls.back(), "read Bread/one");
  EXPECT_EQ(one->ElementValueText(kLabel), u"one");
  EXPECT_EQ(list->FindRecipe("Cake")->Count, 1);

  device_.recordsFail = true;
  TKVRecList failed(rt_.get());
  // When the device fails while listing, ReadIn reports kArchAccess.
  EXPECT_EQ(failed.ReadIn("10.0.0.5", 102, false), kArchAccess);
}

TEST_F(RecipeRecords, DeviceListingNamesThatLeaveTheFolderAreDropped) {
  TKVRecList list(rt_.get());
  TKVRecipe* bread = list.FindRecipe("Bread");
  bread->SourceKind = kArchSourceDevice;
  bread->Source = "10.0.0.5";
  std::vector<uint8_t> listing;
  // The last two fields of each entry become ModifiedAt and FileSize, as the checks show. Names
  // that leave the folder, reserved names and other extensions are dropped. The single-byte name
  // \xC4pfel.rec arrives as UTF-8.
  EncodeDeviceFileListBlock({S7FileEntry{1, 2, 30, "..\\x.rec"}, S7FileEntry{1, 2, 30, "a\\b.rec"},
                             S7FileEntry{1, 2, 30, "ok.rec"}, S7FileEntry{1, 2, 30, "COM1.rec"},
                             S7FileEntry{1, 2, 30, "data.bin"}, S7FileEntry{5, 6, 40, "\xC4pfel.rec"}},
                            &listing);
  EXPECT_EQ(bread->LoadFromStream(&listing, false), kArchOk);
  ASSERT_EQ(bread->Count, 2);
  EXPECT_EQ(bread->Record(0)->Name, "ok.rec");
  EXPECT_EQ(bread->Record(1)->Name, "\xC3\x84pfel.rec");
  EXPECT_EQ(bread->Record(1)->ModifiedAt, 6);
  EXPECT_EQ(bread->Record(1)->FileSize, 40);
  // A damaged listing keeps what came before the damage and says so.
  listing.resize(listing.size() - 3);
  EXPECT_EQ(bread->LoadFromStream(&listing, false), kArchAccess);
  ASSERT_EQ(bread->Count, 1);
  EXPECT_EQ(bread->Record(0)->Name, "ok.rec");
  const std::vector<uint8_t> empty;
  EXPECT_EQ(bread->LoadFromStream(&empty, false), kArchAccess);
  // An empty listing is damage, while a null stream is an empty result that clears the recipe.
  EXPECT_EQ(bread->LoadFromStream(nullptr, false), kArchOk);
  EXPECT_EQ(bread->Count, 0);
  EXPECT_EQ(bread->ImageIndex, kArchIconFolder);
}

TEST_F(RecipeRecords, DeviceEditDownloadAndReadBackBytes) {
  device_.records["Bread/one.rec"] = BreadRecord(BreadDefaults());
  auto list = ReadList();
  TKVRecord* one = list->FindRecipe("Bread")->FindRecord("one.rec");
  ASSERT_TRUE(one && one->BuildWorkRecord());
  one->SetElementValueText(kTemp, u"12.5");
  one->SetElementValueText(kLabel, u"spelt");
  EXPECT_FALSE(one->CanSave());  // records of the device are downloaded, not saved
  ui_.answer = kArchAnswerYes;
  ASSERT_EQ(one->DoAction(kArchActionDownload), kArchOk);
  // The device call names the record by recipe and stem, without the extension.
  EXPECT_EQ(device_.calls.back(), "download Bread/one");
  // A successful download clears the changed state, just as a save does on the PC.
  EXPECT_FALSE(one->Changed());
  RecBytes v;
  v.U8(1).U8(50).U8(65).U16(1000).U16(2500).U32(70000).U32(uint32_t(-20000)).F32(12.5f);
  v.U16(1000).U32(3600000).U32(90000).U32(1500).U16(123).U32(2500).Str(10, "spelt");
  EXPECT_EQ(device_.records.at("Bread/one.rec"), BreadRecord(v.b));
  // A fresh read-in fetches the bytes from the device, not from the edited item.
  auto again = ReadList();
  TKVRecord* back = again->FindRecipe("Bread")->FindRecord("one.rec");
  ASSERT_TRUE(back && back->FetchContent());
  EXPECT_EQ(*back->RawData, BreadRecord(v.b));
}

TEST_F(RecipeRecords, NewRenameCopyDeleteOnTheDevice) {
  device_.records["Bread/one.rec"] = BreadRecord(BreadValues(3.0f, "one"));
  auto list = ReadList();
  TKVRecipe* bread = list->FindRecipe("Bread");
  ui_.answer = kArchAnswerYes;

  ui_.inputs = {"fresh"};
  ASSERT_EQ(bread->DoAction(kArchActionNew), kArchOk);
  EXPECT_EQ(device_.records.at("Bread/fresh.rec"), BreadRecord(BreadDefaults()));
  // A new record on the device is downloaded with the "auto" variant of the call.
  EXPECT_NE(std::find(device_.calls.begin(), device_.calls.end(), "download Bread/fresh auto"), device_.calls.end());
  TKVRecord* fresh = bread->FindRecord("fresh.rec");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->FileSize, int32_t(BreadRecord(BreadDefaults()).size()));

  ui_.inputs = {"renamed"};
  ASSERT_EQ(fresh->DoAction(kArchActionRename), kArchOk);
  // The rename call carries the old stem and the new stem.
  EXPECT_EQ(device_.calls.back(), "rename Bread/fresh renamed");
  EXPECT_EQ(fresh->Name, "renamed.rec");
  EXPECT_EQ(device_.records.count("Bread/fresh.rec"), 0u);

  ui_.inputs = {"copied"};
  ASSERT_EQ(bread->FindRecord("one.rec")->DoAction(kArchActionCopy), kArchOk);
  EXPECT_EQ(device_.records.at("Bread/copied.rec"), BreadRecord(BreadValues(3.0f, "one")));
  ASSERT_NE(bread->FindRecord("copied.rec"), nullptr);
  EXPECT_EQ(bread->Count, 3);

  // Deleting the recipe removes every record from the device.
  ASSERT_EQ(bread->DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(bread->Count, 0);
  EXPECT_TRUE(device_.records.empty());

  // A failing device keeps the items.
  device_.records["Bread/x.rec"] = BreadRecord(BreadDefaults());
  auto other = ReadList();
  device_.recordsFail = true;
  // When the device fails, the recipe delete is refused and the listed item stays. A New cannot be
  // written and gives kArchWriteFailed.
  EXPECT_EQ(other->FindRecipe("Bread")->DoAction(kArchActionDelete), kArchRefused);
  EXPECT_EQ(other->FindRecipe("Bread")->Count, 1);
  ui_.inputs = {"y"};
  EXPECT_EQ(other->FindRecipe("Bread")->DoAction(kArchActionNew), kArchWriteFailed);
}

TEST_F(RecipeRecords, SaveTheDeviceListToAFolder) {
  device_.records["Bread/one.rec"] = BreadRecord(BreadValues(3.0f, "one"));
  device_.records["Cake/c.rec"] = RecordFileBytes(kCakeId, {{5, 2}, {2, 1}}, {1, 0, 4});
  auto list = ReadList();
  ASSERT_TRUE(list->CanSave());
  // Saving the device list needs a target folder. Until the UI supplies one, the save is refused.
  EXPECT_EQ(list->DoAction(kArchActionSave), kArchRefused);  // no folder chosen
  ui_.folder = Folder("saved");
  ASSERT_EQ(list->DoAction(kArchActionSave), kArchOk);
  // The chosen folder is remembered as the archive place. Each record is written under
  // Recipes/<recipe>/<name>.
  EXPECT_EQ(ArchPlace().folder, ui_.folder);
  EXPECT_EQ(ReadFile(ui_.folder + "/Recipes/Bread/one.rec"), BreadRecord(BreadValues(3.0f, "one")));
  EXPECT_EQ(ReadFile(ui_.folder + "/Recipes/Cake/c.rec"), device_.records["Cake/c.rec"]);
  // The saved folder opens again with the same records.
  TKVRecList reopened(rt_.get());
  ASSERT_EQ(reopened.OpenFile(ui_.folder, false), kArchOk);
  EXPECT_EQ(*reopened.FindRecipe("Bread")->FindRecord("one.rec")->RawData, BreadRecord(BreadValues(3.0f, "one")));
  // Opening a folder that does not exist gives kArchAccess.
  EXPECT_EQ(reopened.OpenFile(Folder("none"), false), kArchAccess);
}

TEST_F(RecipeRecords, ExportWritesTheSavedValuesAsText) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadValues(99.5f, "wheat")));
  auto list = OpenList();
  TKVRecord* r = list->FindRecipe("Bread")->FindRecord("a.rec");
  ASSERT_TRUE(r->CanExport());
  ASSERT_TRUE(r->BuildWorkRecord());
  // This edit is not saved. The export below must still show the label "wheat".
  r->SetElementValueText(kLabel, u"edited");
  const std::string out = Folder("csv");
  ui_.folder = out;
  ASSERT_EQ(r->DoAction(kArchActionExport), kArchOk);
  const std::vector<uint8_t> file = ReadFile(out + "/a.csv");
  ASSERT_GT(file.size(), 2u);
  // The file starts with the byte order mark FF FE, and the rest is read as UTF-16 code units.
  EXPECT_EQ(file[0], 0xFF);
  EXPECT_EQ(file[1], 0xFE);
  std::u16string text((file.size() - 2) / 2, u'\0');
  std::memcpy(text.data(), file.data() + 2, text.size() * 2);
  // Each element is written as a quoted name, a number and a quoted value, separated by
  // semicolons.
  EXPECT_NE(text.find(u"\"Label\";19;\"wheat\""), std::u16string::npos);
  EXPECT_EQ(text.find(u"edited"), std::u16string::npos);
}

TEST_F(RecipeRecords, RecipeExportWritesOneFilePerSelectedRecord) {
  WriteFile(bread_ + "a.rec", BreadRecord(BreadValues(1.0f, "a")));
  WriteFile(bread_ + "b.rec", BreadRecord(BreadValues(2.0f, "b")));
  WriteFile(bread_ + "c.rec", BreadRecord(BreadValues(3.0f, "c")));
  auto list = OpenList();
  TKVRecipe* bread = list->FindRecipe("Bread");
  ui_.folder = Folder("all");
  ASSERT_TRUE(bread->CanExport());
  ASSERT_EQ(bread->DoAction(kArchActionExport), kArchOk);
  // With no viewer selection, every record of the recipe is exported to its own .csv file, named
  // after the record's stem.
  for (const char* n : {"a.csv", "b.csv", "c.csv"}) EXPECT_TRUE(fs::exists(ui_.folder + "/" + n)) << n;
  // The viewer's selection narrows it; an empty selection exports nothing.
  ui_.folder = Folder("some");
  // The ViewerSelection callback narrows the export to the records it returns.
  bread->ViewerSelection = [&] { return std::vector<TKVRecord*>{bread->FindRecord("a.rec"), bread->FindRecord("c.rec")}; };
  ASSERT_EQ(bread->DoAction(kArchActionExport), kArchOk);
  EXPECT_TRUE(fs::exists(ui_.folder + "/a.csv"));
  EXPECT_FALSE(fs::exists(ui_.folder + "/b.csv"));
  EXPECT_TRUE(fs::exists(ui_.folder + "/c.csv"));
  bread->ViewerSelection = [] { return std::vector<TKVRecord*>{}; };
  EXPECT_FALSE(bread->CanExport());
  // The installed dialog chooses options and folder, and can cancel.
  bread->ViewerSelection = nullptr;
  // The dialog is set on TKVRecipe itself, not on one item. Returning false cancels, so the export
  // is refused. Clearing it afterwards restores the default for later tests.
  TKVRecipe::SetMultiExportDialog([](TKVPictoformRT*, archives::ExportOptions& o, std::string&) {
    o.delimiter = archives::Delimiter::kTab;
    return false;
  });
  EXPECT_EQ(bread->DoAction(kArchActionExport), kArchRefused);
  TKVRecipe::SetMultiExportDialog(nullptr);
}

TEST_F(RecipeRecords, RegisteredListIsPartOfTheArchiveRoot) {
  // Register installs the list factory, and the root built with true then finds a Recipes list.
  // The factory is removed again at the end of the test.
  TKVRecList::Register();
  kv::test::MemoryTree tree;  // outlives the items that point at its nodes
  TKVArchives root(rt_.get(), true);
  root.ShowChildren = true;
  auto* list = static_cast<TKVRecList*>(root.FindKind(kArchKindRecList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Name, "Recipes");
  EXPECT_EQ(list->Count, 2);
  root.AddToTree(tree, nullptr);
  const kv::test::MemoryNode* node = static_cast<const kv::test::MemoryNode*>(list->Node);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->text, "Recipes");
  // The tree shows the recipes under "Recipes" in project order.
  EXPECT_EQ(tree.Children(node), (std::vector<std::string>{"Bread", "Cake"}));
  TKVArchives::SetListFactory(kArchKindRecList, nullptr);
}

}  // namespace
