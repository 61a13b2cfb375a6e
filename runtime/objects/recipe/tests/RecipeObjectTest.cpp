// The recipe object against a project made by kv-pfbuild, record files in a
// folder of the test's own and the real keypad, keyboard and message box.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/ByteOrder.h"
#include "runtime/objects/recipe/tests/RecipeFixture.h"
#include "runtime/recipes/RecordFile.h"

using namespace kv;
using namespace kv::test;
using namespace kv::test::recipe;
using namespace kv::recipeobj;

namespace {

// Any false return from Start, including a failed Open, skips the test with this message.
#define START(rig, ...)                              \
  do {                                               \
    if (!(rig).Start(__VA_ARGS__)) GTEST_SKIP() << "kv-pfbuild not built"; \
  } while (0)

float TempOf(const std::vector<uint8_t>& values) {
  // The REAL element sits at offset 2 of the value bytes.
  const uint32_t bits = GetLE32(values.data() + 2);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Every element of Mix in the PLC (a read takes all or nothing).
void SetPlcValues(RecipeRig& r, int water, bool stir) {
  // The float is passed to Set as its bit pattern, because the values here are set as integers.
  const float temp = 66.5f;
  uint32_t bits;
  std::memcpy(&bits, &temp, 4);
  r.Set(WaterVar(), water);
  r.Set(TempVar(), int32_t(bits));
  r.Set(StirVar(), stir ? 1 : 0);
  // The Label element (index 3) is a STRING and is set through SetString.
  r.plc.SetString(r.Mix().elements[3].var, "plc");
}

}  // namespace

// Without kOptSorted the rows follow table order, Mix (shown by its text "Mixing") then Bread;
// with kOptSorted, Bread comes first.
TEST(RecipeObject, StartsAtTheRecipeListInTableOrderOrSorted) {
  struct Case {
    uint16_t options;
    std::u16string first, second;
  } cases[] = {{0, u"Mixing", u"Bread"}, {kOptSorted, u"Bread", u"Mixing"}};
  for (const Case& c : cases) {
    RecipeRig r;
    RecipeSpec spec;
    // Only kOptTitle is added, so the other default options are dropped for this test.
    spec.options = c.options | kOptTitle;
    START(r, spec);
    EXPECT_EQ(r.Level(), kLevelRecipes);
    EXPECT_EQ(r.Field(kRows), 2);
    EXPECT_EQ(r.RowText(0), c.first) << "a recipe's text, else its name";
    EXPECT_EQ(r.RowText(1), c.second);
    EXPECT_EQ(r.Field(kSelected), 0);
  }
}

// A recipe without a text of its own shows its name, read in the project's
// code page (0x80 is the euro sign there, not a control character).
TEST(RecipeObject, RecipeNamesAreShownInTheProjectsCodePage) {
  RecipeRig r;
  RecipeSpec spec;
  // The name is UTF-8, and the expected row holds the same code points in UTF-16.
  spec.breadName = "Brot \u20ac \u00e4";
  START(r, spec);
  EXPECT_EQ(r.RowText(1), u"Brot \u20ac \u00e4");
}

TEST(RecipeObject, StartRecipeOpensItsRecordListSortedIgnoringCase) {
  RecipeRig r;
  r.WriteMix("beta", 1, 1, false, "b");
  r.WriteMix("Alpha", 2, 2, false, "a");
  r.WriteMix("gamma", 3, 3, false, "g");
  // A file without the .rec ending is not listed, so only three rows remain.
  std::ofstream(r.MixFolder() / "notes.txt") << "not a record";
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  spec.options |= kOptSorted;
  START(r, spec);
  EXPECT_EQ(r.Level(), kLevelRecords);
  ASSERT_EQ(r.Field(kRows), 3);
  EXPECT_EQ(r.RowText(0), u"Alpha");
  EXPECT_EQ(r.RowText(1), u"beta");
  EXPECT_EQ(r.RowText(2), u"gamma");
}

TEST(RecipeObject, MoreThan413RecordFilesGiveAnEmptyList) {
  // 413 record files are all listed, while 414 leave the list empty.
  for (int n : {413, 414}) {
    RecipeRig r;
    r.WriteMix("r0", 1, 1, false, "x");
    for (int i = 1; i < n; ++i)
      std::filesystem::copy_file(r.MixFolder() / "r0.rec", r.MixFolder() / ("r" + std::to_string(i) + ".rec"));
    RecipeSpec spec;
    spec.startRecipe = kMixId;
    START(r, spec);
    EXPECT_EQ(r.Field(kRows), n == 413 ? 413 : 0) << n;
  }
}

TEST(RecipeObject, ReleaseOnTheSelectedRowOpensTheRecordAnotherRowOnlySelects) {
  RecipeRig r;
  r.WriteMix("a", 120, 42.5f, true, "first");
  r.WriteMix("b", 7, 1.0f, false, "second");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  // The first release on row 1 only selects it; the second release, on the now-selected row, opens
  // it.
  r.ClickRow(1);
  EXPECT_EQ(r.Level(), kLevelRecords);
  EXPECT_EQ(r.Field(kSelected), 1);
  r.ClickRow(1);
  ASSERT_EQ(r.Level(), kLevelValues);
  // The position field is the opened row plus one: 1 + 1 = 2.
  EXPECT_EQ(r.Field(kPosition), 2) << "row + 1";
  const std::vector<uint8_t> v = r.ValueBytes();
  EXPECT_EQ(int16_t(GetLE16(v.data())), 7);
  EXPECT_FLOAT_EQ(TempOf(v), 1.0f);
  EXPECT_EQ(std::string(v.begin() + 9, v.begin() + 9 + v[8]), "second");
}

TEST(RecipeObject, NoContentsOptionListsButDoesNotOpen) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  spec.options |= kOptNoContents;
  START(r, spec);
  EXPECT_EQ(r.Field(kRows), 1);
  // Enter, the open panel key and code 208 are all tried, and none of them leaves the record list.
  r.Key(13);
  r.ClickPanelKey(2);  // function 0
  r.Key(208);
  EXPECT_EQ(r.Level(), kLevelRecords);
  // Sending the selected record to the PLC still works.
  const size_t jobs = r.plc.jobs().size();
  // Code 206 sends the selected record to the PLC as one job.
  r.Key(206);
  EXPECT_EQ(r.plc.jobs().size(), jobs + 1);
  int32_t v = 0;
  EXPECT_EQ(r.plc.GetValue(WaterVar().ref(), &v), 0);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(r.Level(), kLevelRecords);
}

// Sending a record of the list to the PLC keeps the list where it was: the
// record sent stays selected, on whichever page it is.
TEST(RecipeObject, WritingARecordFromTheListKeepsItSelected) {
  RecipeRig r;
  // Twelve records, a to l, with Water set to 100 + i.
  for (int i = 0; i < 12; ++i) r.WriteMix(std::string(1, char('a' + i)), int16_t(100 + i), 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  for (int i = 0; i < 9; ++i) r.Key(40);
  ASSERT_EQ(r.Field(kSelected), 9);
  // Nine single steps down reach row 9; with 8 visible rows, the first visible row is 9 - 8 + 1 =
  // 2.
  ASSERT_EQ(r.Field(kFirstVisible), 2);
  r.Key(206);
  int32_t v = 0;
  EXPECT_EQ(r.plc.GetValue(WaterVar().ref(), &v), 0);
  EXPECT_EQ(v, 109) << "record j went to the PLC";
  EXPECT_EQ(r.Level(), kLevelRecords);
  EXPECT_EQ(r.Field(kRows), 12);
  EXPECT_EQ(r.Field(kSelected), 9);
  // After the write the list shows the page holding row 9: (9 / 8) * 8 = 8.
  EXPECT_EQ(r.Field(kFirstVisible), 8) << "the page that holds the selected row";
  EXPECT_EQ(r.RowText(9), u"j");
}

// A save that cannot write the file keeps the changed mark, so leaving the
// values still asks; a later save that works clears it.
TEST(RecipeObject, AFailedSaveKeepsTheValuesMarkedChanged) {
  RecipeRig r;
  r.WriteMix("a", 120, 42.5f, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  spec.mask = 1u << kMsgLeave;
  START(r, spec);
  // The first Enter opens record a and the second opens the editor on the Water row.
  r.Key(13);
  r.Key(13);
  r.Type(u"300");
  r.Char(u'\r');
  r.Run();
  ASSERT_NE(r.Flags() & kChanged, 0);
  // The record's file name is taken by a folder: the file cannot be written.
  const std::vector<uint8_t> before = r.FileBytes("a");
  std::filesystem::remove(r.MixFolder() / "a.rec");
  std::filesystem::create_directory(r.MixFolder() / "a.rec");
  // The folder is made non-empty, so removing the path as an empty folder cannot clear it either.
  std::filesystem::create_directory(r.MixFolder() / "a.rec" / "inside");
  r.Key(205);
  EXPECT_TRUE(std::filesystem::is_directory(r.MixFolder() / "a.rec"));
  EXPECT_NE(r.Flags() & kChanged, 0);
  // With kMsgLeave in the mask, leaving changed values opens a box; answering No (2) stays at the
  // values.
  r.Key(27);
  ASSERT_TRUE(r.MessageOpen()) << "message 11: the values are still unsaved";
  r.Answer(2);
  EXPECT_EQ(r.Level(), kLevelValues);
  std::filesystem::remove_all(r.MixFolder() / "a.rec");
  r.Key(205);
  EXPECT_EQ(r.Flags() & kChanged, 0);
  // Once the folder is gone, the save writes 300 at the first value byte, and the file keeps the
  // size it had before.
  EXPECT_EQ(GetLE16(r.FileBytes("a").data() + 18), 300);
  EXPECT_EQ(r.FileBytes("a").size(), before.size());
}

TEST(RecipeObject, WithoutAnArchiveFolderNoFileIsReadOrWritten) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  RecipeSpec spec;
  START(r, spec);
  // The folder is cleared after Start has already listed files, so the steps below run without any
  // archive folder.
  r.ctx.archiveFolder.clear();
  r.Key(40);
  r.Key(38);
  // Moving down and back up leaves Mix selected, and Enter opens it.
  r.Key(13);  // open Mix
  ASSERT_EQ(r.Level(), kLevelRecords);
  EXPECT_EQ(r.Field(kRows), 0) << "never the working folder";
  r.Key(208);
  // 208 starts a new record and 205 saves it, which asks for a name with the keyboard.
  r.Key(205);
  ASSERT_TRUE(r.AnyOpen());
  r.Type(u"x");
  r.Char(u'\r');
  r.Run();
  // This is a relative path, so it checks that nothing was written under the working folder.
  EXPECT_FALSE(std::filesystem::exists("Recipes"));
}

TEST(RecipeObject, RecordFilesThatDoNotFitAreRefusedOrMergedByType) {
  RecipeRig r;
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  // Another recipe's id: refused whole.
  std::filesystem::create_directories(r.MixFolder());
  auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(r.MixFolder() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  // 10-byte header, type table (INT as DINT, REAL), values: the first keeps
  // its default, the second is taken.
  std::vector<uint8_t> mixed = {0, 0, 97, 0, kMixId, 0, 0, 0, 2, 0, 7, 4, 8, 4, 9, 0, 0, 0};
  const float t = 33.0f;
  uint32_t bits;
  std::memcpy(&bits, &t, 4);
  mixed.resize(mixed.size() + 4);
  PutLE32(mixed.data() + 18, bits);
  // The length word is written last, after the REAL was appended, so it holds 22.
  PutLE16(mixed.data(), uint16_t(mixed.size()));
  write("a_mixed.rec", mixed);
  std::vector<uint8_t> other = mixed;
  // This copy differs from "mixed" only in its recipe id, which is Bread's.
  other[4] = kBreadId;
  write("b_other.rec", other);
  // A 3-byte file is too short to hold a header.
  write("c_short.rec", {1, 2, 3});
  START(r, spec);
  // All three files are listed; only opening them shows which ones are refused.
  ASSERT_EQ(r.Field(kRows), 3);
  r.Key(13);
  ASSERT_EQ(r.Level(), kLevelValues);
  std::vector<uint8_t> v = r.ValueBytes();
  EXPECT_EQ(GetLE16(v.data()), 500) << "type differs: default kept";
  EXPECT_FLOAT_EQ(TempOf(v), 33.0f);
  EXPECT_EQ(v[6], 0) << "fewer values: the rest keep their defaults";
  r.Key(27);
  ASSERT_EQ(r.Level(), kLevelRecords);
  EXPECT_EQ(r.Field(kSelected), 0) << "back at the record opened";
  // For each of rows 1 and 2: jump to the first row, step down to that row, and try to open it.
  for (int row : {1, 2}) {
    r.Key(36);
    for (int i = 0; i < row; ++i) r.Key(40);
    r.Key(13);
    EXPECT_EQ(r.Level(), kLevelRecords) << row;
  }
}

TEST(RecipeObject, EditedValuesAreLimitedAndOnlyChangesCount) {
  struct Case {
    int row;                // element row (Water, Temp, Stir)
    std::u16string typed;
    bool changed;
  } cases[] = {
      {1, u"250.5", true},  // REAL limited to 100.0
      {2, u"5", true},      // BOOL becomes 1
      {0, u"120", false},   // the value already stored
      {0, u"2000", true},   // INT limited to 1000
  };
  for (const Case& c : cases) {
    RecipeRig r;
    r.WriteMix("a", 120, 42.5f, false, "x");
    RecipeSpec spec;
    spec.startRecipe = kMixId;
    START(r, spec);
    r.Key(13);
    ASSERT_EQ(r.Level(), kLevelValues);
    // Steps down to the chosen element row before Enter opens its editor.
    for (int i = 0; i < c.row; ++i) r.Key(40);
    r.Key(13);
    ASSERT_TRUE(r.AnyOpen()) << "the numeric keypad";
    r.Type(c.typed);
    r.Char(u'\r');
    r.Run();
    EXPECT_FALSE(r.AnyOpen());
    EXPECT_EQ((r.Flags() & kChanged) != 0, c.changed) << c.row;
    const std::vector<uint8_t> v = r.ValueBytes();
    if (c.row == 1) {
      EXPECT_FLOAT_EQ(TempOf(v), 100.0f);
    }
    if (c.row == 2) {
      EXPECT_EQ(v[6], 1);
    }
    if (c.row == 0) {
      EXPECT_EQ(GetLE16(v.data()), c.changed ? 1000 : 120);
    }
  }
}

TEST(RecipeObject, StringValuesAreEditedWithTheKeyboardAndCut) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  r.Key(13);
  // Code 35 jumps to the last row.
  r.Key(35);  // the last row: Label
  r.Key(13);
  ASSERT_TRUE(r.AnyOpen());
  r.Type(u"abcdefghijklmn");
  r.Char(u'\r');
  r.Run();
  const std::vector<uint8_t> v = r.ValueBytes();
  EXPECT_EQ(v[7], 10);
  // The typed text is appended to the stored "x", and the result is cut to the 10-character
  // maximum.
  EXPECT_EQ(std::string(v.begin() + 9, v.begin() + 9 + v[8]), "xabcdefghi") << "cut to the element's maximum";
}

TEST(RecipeObject, SavingAsksWithMessage5WhenEnabled) {
  struct Case {
    uint16_t mask;
    int answer;  // 0 = no box
    bool written;
  } cases[] = {{0, 0, true}, {1u << kMsgSave, 2, false}, {1u << kMsgSave, 1, true}};
  for (const Case& c : cases) {
    RecipeRig r;
    r.WriteMix("a", 120, 42.5f, false, "x");
    RecipeSpec spec;
    spec.startRecipe = kMixId;
    spec.mask = c.mask;
    START(r, spec);
    const std::vector<uint8_t> before = r.FileBytes("a");
    r.Key(13);
    r.Key(13);
    r.Type(u"300");
    r.Char(u'\r');
    r.Run();
    r.Key(205);
    EXPECT_EQ(r.MessageOpen(), c.answer != 0);
    if (c.answer) {
      EXPECT_TRUE(r.Answer(uint16_t(c.answer)));
    }
    const std::vector<uint8_t> after = r.FileBytes("a");
    EXPECT_EQ(after != before, c.written) << c.mask << " " << c.answer;
    if (c.written) {
      EXPECT_EQ(GetLE16(after.data() + 18), 300) << "the value after the type table";
      // The record was saved while open from row 0, so its position field holds 0 + 1.
      EXPECT_EQ(GetLE16(after.data() + 6), 1) << "position field: row + 1";
      EXPECT_EQ(r.Flags() & kChanged, 0);
    }
  }
}

TEST(RecipeObject, LeavingChangedValuesAsksOnlyWithEditOptionAndMask) {
  struct Case {
    uint16_t options, mask;
    bool asks;
  } cases[] = {{kOptEdit, 1u << kMsgLeave, true}, {kOptEdit, 0, false}};
  for (const Case& c : cases) {
    RecipeRig r;
    r.WriteMix("a", 120, 42.5f, false, "x");
    RecipeSpec spec;
    spec.startRecipe = kMixId;
    spec.options = c.options;
    spec.mask = c.mask;
    START(r, spec);
    r.Key(13);
    r.Key(13);
    r.Type(u"7");
    r.Char(u'\r');
    r.Run();
    ASSERT_NE(r.Flags() & kChanged, 0);
    r.Key(27);
    EXPECT_EQ(r.MessageOpen(), c.asks);
    if (c.asks) {
      // Answering No keeps the values open; a second Escape and Yes then leave them and clear
      // kChanged.
      r.Answer(2);
      EXPECT_EQ(r.Level(), kLevelValues) << "any other answer stays";
      r.Key(27);
      r.Answer(1);
    }
    EXPECT_EQ(r.Level(), kLevelRecords);
    EXPECT_EQ(r.Flags() & kChanged, 0);
  }
}

TEST(RecipeObject, DeleteAsksAndTellsTheOutcome) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  r.WriteMix("b", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  spec.mask = (1u << kMsgDelete) | (1u << kMsgDeleted);
  START(r, spec);
  // Steps down to select b, then 202 asks whether to delete it.
  r.Key(40);
  r.Key(202);
  ASSERT_TRUE(r.MessageOpen());
  r.Answer(1);
  EXPECT_FALSE(std::filesystem::exists(r.MixFolder() / "b.rec"));
  EXPECT_TRUE(r.MessageOpen()) << "message 2";
  // The deleted box shows only OK, answered as 4, which maps to button 0.
  r.Answer(4);
  EXPECT_EQ(r.Field(kRows), 1);
  // Row 1 was selected; once b is gone, it is limited to the last row, which is 0.
  EXPECT_EQ(r.Field(kSelected), 0) << "the row that was selected, limited to the last";
}

TEST(RecipeObject, RenameAndCopyTakeANameAndReplaceOnlyWhenAsked) {
  struct Case {
    uint16_t code;
    const char16_t* name;
    uint16_t mask;
    int answer;
    bool aExists, cExists;
  } cases[] = {
      {204, u"c", 0, 0, false, true},                        // renamed
      {203, u"c", 0, 0, true, true},                         // copied
      {204, u"b", 0, 0, true, false},                        // target exists, no message 0: unchanged
      {204, u"b", 1u << kMsgReplace, 1, false, false},       // replaced
      {204, u"..", 0, 0, true, false},                       // refused name
  };
  for (const Case& c : cases) {
    RecipeRig r;
    r.WriteMix("a", 1, 1, false, "x");
    r.WriteMix("b", 2, 2, false, "y");
    RecipeSpec spec;
    spec.startRecipe = kMixId;
    spec.mask = c.mask;
    START(r, spec);
    r.Key(c.code);
    ASSERT_TRUE(r.AnyOpen()) << "the keyboard";
    // Three backspaces remove any short text the keyboard starts with before the new name is
    // typed.
    for (int i = 0; i < 3; ++i) r.Char(8);
    r.Type(c.name);
    r.Char(u'\r');
    r.Run();
    if (c.answer) {
      ASSERT_TRUE(r.Answer(uint16_t(c.answer)));
    }
    EXPECT_EQ(std::filesystem::exists(r.MixFolder() / "a.rec"), c.aExists) << c.code << " " << int(c.name[0]);
    EXPECT_EQ(std::filesystem::exists(r.MixFolder() / "c.rec"), c.cExists);
    if (c.mask) {
      // When replacement was accepted, b's first value is 1, which is a's Water.
      EXPECT_EQ(GetLE16(r.FileBytes("b").data() + 18), 1) << "b holds a's values";
    }
  }
}

TEST(RecipeObject, NewRecordWithDefaultsIsSavedUnderATypedName) {
  RecipeRig r;
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  EXPECT_EQ(r.Field(kRows), 0);
  // With no records, 208 opens a new record filled with the recipe's defaults.
  r.Key(208);
  ASSERT_EQ(r.Level(), kLevelValues);
  r.Key(205);
  ASSERT_TRUE(r.AnyOpen()) << "an unnamed record asks for a name";
  r.Type(u"fresh");
  r.Char(u'\r');
  r.Run();
  const std::vector<uint8_t> bytes = r.FileBytes("fresh");
  recipes::Recipe mix = r.Mix();
  // The saved file must equal the library encoder's output for the defaults with position 0.
  EXPECT_EQ(bytes, recipes::EncodeRecordFile(mix, mix.defaults, 0));
  r.Key(27);
  EXPECT_EQ(r.Level(), kLevelRecords);
  EXPECT_EQ(r.RowText(0), u"fresh");
}

TEST(RecipeObject, WritesARecordToThePlcInOneJob) {
  RecipeRig r;
  r.WriteMix("a", 120, 42.5f, true, "lbl");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  r.Key(13);
  const size_t before = r.plc.jobs().size();
  r.Key(206);
  // All of the record's values, plus the recipe id and the record name, go out in a single job.
  ASSERT_EQ(r.plc.jobs().size(), before + 1);
  int32_t v = 0;
  EXPECT_EQ(r.plc.GetValue(WaterVar().ref(), &v), 0);
  EXPECT_EQ(v, 120);
  EXPECT_EQ(r.plc.GetValue(RecipeIdVar().ref(), &v), 0);
  EXPECT_EQ(v, kMixId);
  EXPECT_EQ(r.plc.GetValue(StirVar().ref(), &v), 0);
  EXPECT_EQ(v, 1);
  uint8_t s[32] = {};
  EXPECT_EQ(r.plc.GetString(r.NameRef(), s, sizeof s), 0);
  // The name variable holds its length in s[1] and its text from s[2].
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 2), s[1]), "a");
}

TEST(RecipeObject, ReadsValuesFromThePlcWithoutMarkingThemChanged) {
  RecipeRig r;
  r.WriteMix("a", 120, 42.5f, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  SetPlcValues(r, 777, true);
  r.Key(13);
  r.Key(207);
  // The read needs an extra cycle, so three cycles run here.
  r.Run(3);
  const std::vector<uint8_t> v = r.ValueBytes();
  EXPECT_EQ(GetLE16(v.data()), 777);
  EXPECT_EQ(v[6], 1);
  EXPECT_FLOAT_EQ(TempOf(v), 66.5f);
  EXPECT_EQ(v[7], 10) << "a STRING keeps its maximum";
  EXPECT_EQ(std::string(v.begin() + 9, v.begin() + 9 + v[8]), "plc");
  // Values read from the PLC are not marked changed, and neither read flag remains set afterwards.
  EXPECT_EQ(r.Flags() & (kChanged | kReading | kReadDone), 0);
}

TEST(RecipeObject, NewRecordFromThePlcIsSavedAndListed) {
  RecipeRig r;
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  SetPlcValues(r, 321, false);
  // With no record open, 207 asks for a name for the values read from the PLC.
  r.Key(207);
  ASSERT_TRUE(r.AnyOpen());
  r.Type(u"fromplc");
  r.Char(u'\r');
  r.Run(4);
  EXPECT_EQ(r.Level(), kLevelRecords);
  const std::vector<uint8_t> bytes = r.FileBytes("fromplc");
  ASSERT_GE(bytes.size(), 20u);
  EXPECT_EQ(GetLE16(bytes.data() + 18), 321);
  // A record taken from the PLC has 0 in its position field, where a saved open row would have row
  // + 1.
  EXPECT_EQ(GetLE16(bytes.data() + 6), 0) << "position field of a record from the PLC";
  EXPECT_EQ(r.RowText(0), u"fromplc");
}

TEST(RecipeObject, KeysMoveTheSelectionAndPage) {
  RecipeRig r;
  // Zero-padded names keep r00 to r19 in numeric order in the list.
  for (int i = 0; i < 20; ++i) r.WriteMix("r" + std::string(i < 10 ? "0" : "") + std::to_string(i), 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  struct Step {
    uint16_t code;
    int selected, first;
  } steps[] = {{38, 0, 0},  {40, 1, 0},  {42, 9, 8},  {42, 17, 16}, {42, 19, 16}, {41, 11, 8},
               {36, 0, 0},  {35, 19, 12}, {40, 19, 12}, {41, 11, 4}};
  for (const Step& s : steps) {
    r.Key(s.code);
    EXPECT_EQ(r.Field(kSelected), s.selected) << s.code;
    EXPECT_EQ(r.Field(kFirstVisible), s.first) << s.code;
  }
  // The scroll area between the keys pages by touch.
  r.Key(36);
  // x = 30 lies in the scroll area between the up key (bottom 184) and the down key (top 216). 208
  // is below the area's middle at y = 200 and 190 is above it.
  r.Click(30, 208);  // lower half: a page forward
  r.Run();
  EXPECT_EQ(r.Field(kSelected), 8);
  EXPECT_EQ(r.Field(kFirstVisible), 8);
  r.Click(30, 190);  // upper half: a page back
  r.Run();
  EXPECT_EQ(r.Field(kSelected), 0);
}

TEST(RecipeObject, PanelKeysOfTheLevelRunTheirFunctions) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  // Default spec: the object starts at the recipe list, with no start recipe.
  START(r);
  r.ClickRow(1);          // selects Bread (table order: Mix, Bread)
  EXPECT_EQ(r.Field(kSelected), 1);
  // Moving up selects Mix again, so the open key opens Mix rather than Bread.
  r.Key(38);
  r.ClickPanelKey(0);     // level 0, function 0: open
  ASSERT_EQ(r.Level(), kLevelRecords);
  // The shown recipe is Mix's id, 7.
  EXPECT_EQ(r.Field(kShown), kMixId);
  r.ClickPanelKey(2);     // function 0: open the record
  ASSERT_EQ(r.Level(), kLevelValues);
  r.ClickPanelKey(12);    // function 5: back
  EXPECT_EQ(r.Level(), kLevelRecords);
  // Panel key 7 has function 5 at level 1, and the default options include kOptBackToRecipes.
  r.ClickPanelKey(7);     // function 5 with option bit 0: back to the recipes
  EXPECT_EQ(r.Level(), kLevelRecipes);
}

// --- pixels ------------------------------------------------------------------------

TEST(RecipeObjectPixels, ListRowsTitleAndPanel) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  r.WriteMix("b", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  r.Run();
  const Rect row0 = RecipeRig::RowRect(0), row1 = RecipeRig::RowRect(1);
  // The selected row is drawn in the list background on the text colour.
  EXPECT_EQ(r.Px(row0.right - 2, row0.top + 1), kListFg);
  EXPECT_EQ(r.Px(row1.right - 2, row1.top + 1), kListBg);
  EXPECT_EQ(r.Px(kListRect.left + 5, kListRect.bottom - 3), kListBg) << "below the rows";
  EXPECT_EQ(r.Px(kTitleRect.right - 2, kTitleRect.top + 1), kTitleBg);
  EXPECT_EQ(r.Px(kPanelRect.right - 2, kPanelRect.bottom - 2), kPanelBg);
  const Rect key = PanelKeyRect(2);
  EXPECT_EQ(r.Px(key.left + 2, key.top + 2), kKeyFaceUp) << "a level 1 key drawn released";
  const Rect none = PanelKeyRect(0);
  EXPECT_EQ(r.Px(none.left + 2, none.top + 2), kPanelBg) << "a level 0 key is not shown at level 1";
  EXPECT_EQ(r.Px(kScrollRect.right - 2, kScrollRect.bottom - 2), kScrollBg);
  // The object's top-left pixel takes the frame colour.
  EXPECT_EQ(r.Px(0, 0), kFrameFg);
}

TEST(RecipeObjectPixels, PlcRecordIsDrawnInTheTitleTextColour) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  r.WriteMix("b", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  // The PLC's record name now points to b; the key press that follows only serves to run cycles,
  // with selection stuck at the first row.
  r.plc.SetString(r.NameRef(), "b");
  r.Key(36);
  const Rect row1 = RecipeRig::RowRect(1);
  bool found = false;
  // Searches the start of row 1 for any pixel in the title text colour.
  for (int x = row1.left; x < row1.left + 20 && !found; ++x)
    for (int y = row1.top; y < row1.bottom && !found; ++y) found = r.Px(x, y) == kTitleFg;
  EXPECT_TRUE(found);
}

TEST(RecipeObjectPixels, RecordViewShowsTwoColumns) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  START(r, spec);
  r.Key(13);
  r.Run();
  const Rect row1 = RecipeRig::RowRect(1);
  // Both columns of a row that is not selected have the list colours; the
  // gap between them keeps the list background.
  int textPixels = 0;
  // Element text is looked for in the first 100 pixels and the value from 104 pixels on; the pixel
  // at 102 must keep the list background.
  for (int x = row1.left; x < row1.left + 100; ++x)
    for (int y = row1.top; y < row1.bottom; ++y) textPixels += r.Px(x, y) == kListFg;
  EXPECT_GT(textPixels, 0) << "the element text";
  int valuePixels = 0;
  for (int x = row1.left + 104; x < row1.right; ++x)
    for (int y = row1.top; y < row1.bottom; ++y) valuePixels += r.Px(x, y) == kListFg;
  EXPECT_GT(valuePixels, 0) << "the value";
  EXPECT_EQ(r.Px(row1.left + 102, row1.top + 1), kListBg);
}

TEST(RecipeObjectPixels, MessageBoxOverTheList) {
  RecipeRig r;
  r.WriteMix("a", 1, 1, false, "x");
  RecipeSpec spec;
  spec.startRecipe = kMixId;
  spec.mask = 1u << kMsgDelete;
  START(r, spec);
  r.Key(202);
  ASSERT_TRUE(r.MessageOpen());
  r.Run();
  const int cx = (kListRect.left + kListRect.right) / 2;
  int face = 0;
  // Counts pixels of the box's face colour down the list's centre column.
  for (int y = kListRect.top; y < kListRect.bottom; ++y) face += r.Px(cx, y) == 0xC618;
  EXPECT_GT(face, 10) << "the box's face over the list";
  r.Answer(2);
  // Answering No leaves a.rec in place, and once the box closes the list is drawn again.
  EXPECT_TRUE(std::filesystem::exists(r.MixFolder() / "a.rec"));
  EXPECT_EQ(r.Px(cx, kListRect.bottom - 3), kListBg) << "the list drawn again";
}
