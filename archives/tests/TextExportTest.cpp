// The text exports byte by byte: the builders' lines, quoting, the
// language columns, exact trend values and the UTF-16LE files.
#include "archives/TextExport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/Text.h"
#include "runtime/trends/TrendTable.h"

namespace kv::archives {
namespace {

using alarms::MessageKind;
using alarms::MessageRecord;

// Tests compare UTF-8 so that a failing EXPECT_EQ prints readable text.
std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

MessageRecord Msg(uint16_t number, uint8_t state, uint32_t value, std::array<uint8_t, 6> bcd) {
  // Only the first six stamp bytes are set; the rest keep MessageRecord's defaults.
  MessageRecord r;
  std::copy(bcd.begin(), bcd.end(), r.stamp.begin());
  r.number = number;
  r.state = state;
  r.value = value;
  return r;
}

// Message texts by (number, lcid); a number the table lacks has no text.
std::u16string MessageTextFor(int number, uint16_t lcid) {
  // A (number, lcid) pair missing from the table gives an empty text, which exports as an empty
  // quoted field.
  static const std::map<std::pair<int, int>, std::u16string> texts = {
      {{1, 1033}, u"Pump \"A\" failed"}, {{1, 1031}, u"Pumpe \"A\" gestört"}, {{1, 1036}, u"Pompe « A » en défaut"},
      {{7, 1033}, u"Door open"},         {{7, 1031}, u"Tür offen"},           {{7, 1036}, u"Porte ouverte"},
  };
  auto it = texts.find({number, lcid});
  return it == texts.end() ? u"" : it->second;
}

const std::vector<ExportLanguage> kThreeLanguages = {
    {1033, u"English (United States)"}, {1031, u"Deutsch (Deutschland)"}, {1036, u"français (France)"}};

TEST(MessageExport, AlarmsInThreeLanguagesWithHeaders) {
  // State bits choose letters by position: 5 has bits 0 and 2 and gives "AC", 2 gives "B", and 4
  // gives "C". Values print as signed 32-bit numbers, so 0xFFFFFFFF gives -1. BCD year 99 becomes
  // 1999 and 00 becomes 2000, and a midnight stamp prints its date only.
  const std::vector<MessageRecord> records = {
      Msg(1, 5, 0xFFFFFFFFu, {0x24, 0x05, 0x17, 0x13, 0x45, 0x09}),  // value -1, came (no ack): bits 0 and 2
      Msg(7, 2, 2147483647u, {0x99, 0x12, 0x31, 0x00, 0x00, 0x00}),  // midnight: date only, 1999
      Msg(9, 4, 0x80000000u, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}),  // no text for 9
  };
  MessageExport src{MessageKind::kAlarm, records, {u'A', u'B', u'C'}, MessageTextFor};
  ExportOptions opt;
  opt.languages = kThreeLanguages;
  const std::u16string expected =
      u"\"Id\";\"Status\";\"Time stamp\";\"Value\";\"1033 English (United States)\";"
      u"\"1031 Deutsch (Deutschland)\";\"1036 français (France)\"\r\n"
      u"\"1\";\"AC\";\"2024-05-17 13:45:09\";\"-1\";\"Pump \"\"A\"\" failed\";\"Pumpe \"\"A\"\" gestört\";"
      u"\"Pompe « A » en défaut\"\r\n"
      u"\"7\";\"B\";\"1999-12-31\";\"2147483647\";\"Door open\";\"Tür offen\";\"Porte ouverte\"\r\n"
      u"\"9\";\"C\";\"2000-01-02 03:04:05\";\"-2147483648\";\"\";\"\";\"\"\r\n";
  EXPECT_EQ(U8(MessageArchiveText(src, opt)), U8(expected));
}

TEST(MessageExport, TabWithSingleQuotesAndTheLocaleDates) {
  const std::vector<MessageRecord> records = {Msg(7, 1, 12, {0x24, 0x05, 0x17, 0x08, 0x00, 0x00})};
  MessageExport src{MessageKind::kAlarm, records, {u'K', u'G', u'Q'}, MessageTextFor};
  ExportOptions opt;
  opt.delimiter = Delimiter::kTab;
  opt.separator = Separator::kSingleQuote;
  opt.languages = {{1031, u"Deutsch (Deutschland)"}};
  // The locale callbacks replace the default stamp format. Date and time are joined by a space,
  // and "%d" prints the hour 8 without a leading zero.
  opt.dates.date = [](const DateTime& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day, d.month, d.year);
    return Utf8ToUtf16(b);
  };
  opt.dates.time = [](const DateTime& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%d:%02d:%02d", d.hour, d.minute, d.second);
    return Utf8ToUtf16(b);
  };
  EXPECT_EQ(U8(MessageArchiveText(src, opt)),
            U8(u"'Id'\t'Status'\t'Time stamp'\t'Value'\t'1031 Deutsch (Deutschland)'\r\n"
               u"'7'\t'K'\t'17.05.2024 8:00:00'\t'12'\t'Tür offen'\r\n"));
}

TEST(MessageExport, EventsCarryValueZeroAndTwoStatusLetters) {
  // For events the value column is always 0 here despite 555. State 7 shows only two letters
  // because the third status character is 0.
  const std::vector<MessageRecord> records = {Msg(7, 7, 555, {0x24, 0x05, 0x17, 0x13, 0x45, 0x09})};
  MessageExport src{MessageKind::kEvent, records, {u'+', u'-', 0}, MessageTextFor};
  ExportOptions opt;
  opt.delimiter = Delimiter::kComma;
  EXPECT_EQ(U8(MessageArchiveText(src, opt)),
            U8(u"\"Id\",\"Status\",\"Time stamp\",\"Value\"\r\n\"7\",\"+-\",\"2024-05-17 13:45:09\",\"0\"\r\n"));
}

TEST(MessageExport, NoRecordsNoText) {
  // With no records, not even the header line is produced.
  MessageExport src{MessageKind::kAlarm, {}, {u'A', u'B', u'C'}, MessageTextFor};
  EXPECT_TRUE(MessageArchiveText(src, ExportOptions{}).empty());
}

TEST(Quoting, SeparatorsInsideAreDoubled) {
  struct Case {
    std::u16string text;
    char16_t sep;
    std::u16string expected;
  };
  // Only the chosen separator is doubled. Delimiters and the other quote character pass through
  // unchanged.
  const Case cases[] = {
      {u"", u'"', u"\"\""},
      {u"\"", u'"', u"\"\"\"\""},
      {u"say \"hi\"", u'"', u"\"say \"\"hi\"\"\""},
      {u"it's \"x\"", u'\'', u"'it''s \"x\"'"},
      {u"a;b\tc", u'"', u"\"a;b\tc\""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(QuoteField(c.text, c.sep)), U8(c.expected)) << U8(c.text);
}

TEST(Delimiters, InDialogOrder) {
  // The enum order matches the order of the choices in the dialog.
  EXPECT_EQ(DelimiterChar(Delimiter::kSemicolon), u';');
  EXPECT_EQ(DelimiterChar(Delimiter::kComma), u',');
  EXPECT_EQ(DelimiterChar(Delimiter::kTab), u'\t');
  EXPECT_EQ(DelimiterChar(Delimiter::kSpace), u' ');
  EXPECT_EQ(SeparatorChar(Separator::kDoubleQuote), u'"');
  EXPECT_EQ(SeparatorChar(Separator::kSingleQuote), u'\'');
}

// --- records ----------------------------------------------------------------------
recipes::RecipeElement Element(const char* name, uint8_t type, uint16_t size, uint8_t decimals) {
  // valueSize is set equal to the declared size so the element reads exactly its own bytes.
  recipes::RecipeElement e;
  e.name = name;
  e.var.area = kDmgrAreaDataBlock;
  e.var.type = type;
  e.var.size = size;
  e.decimals = decimals;
  e.valueSize = size;
  return e;
}

TEST(RecordExport, SkipsAnElementOfAnotherTypeAndKeepsTheNumbering) {
  recipes::Recipe recipe;
  recipe.id = 3;
  // The Type column shows the recipe's type code, which prints as 5, 7 and 19 for INT, DINT and
  // STRING.
  recipe.elements = {Element("Flour", kDmgrInt, 2, 0), Element("Water", kDmgrInt, 2, 0),
                     Element("Salt", kDmgrDInt, 4, 2), Element("Label", kDmgrString, 6, 0)};
  // The file's second element is a DINT where the recipe has an INT: its four
  // bytes are passed over, the third element still reads its own.
  const std::vector<uint8_t> values = {0x2E, 0xFB,                // INT -1234
                                       0x01, 0x00, 0x00, 0x00,    // DINT 1 (skipped)
                                       0x39, 0x30, 0x00, 0x00,    // DINT 12345 -> 123.45
                                       4,    2,    'O', 'K', 0, 0};  // STRING "OK"
  recipes::RecordFile file;
  file.recipeId = 3;
  file.types = {{kDmgrInt, 2}, {kDmgrDInt, 4}, {kDmgrDInt, 4}, {kDmgrString, 6}};
  file.values = values;
  // i is zero-based, so u'1' + i labels index 0 as "Element 1". Only 1031 has a text, leaving the
  // 1033 column as "".
  RecordExport src{&recipe, &file, [&](int i) { return Cp1252ToUtf16(recipe.elements[size_t(i)].name); },
                   [](int i, uint16_t lcid) { return lcid == 1031 ? u"Element " + std::u16string(1, u'1' + i) : u""; }};
  ExportOptions opt;
  opt.languages = {{1031, u"Deutsch"}, {1033, u"English"}};
  EXPECT_EQ(U8(RecordText(src, opt)),
            U8(u"\"No\";\"Name\";\"Type\";\"Value\";\"1031 Deutsch\";\"1033 English\"\r\n"
               u"1;\"Flour\";5;\"-1234\";\"Element 1\";\"\"\r\n"
               u"3;\"Salt\";7;\"123.45\";\"Element 3\";\"\"\r\n"
               u"4;\"Label\";19;\"OK\";\"Element 4\";\"\"\r\n"));
}

TEST(RecordExport, ElementsBeyondEitherListAreLeftOut) {
  recipes::Recipe recipe;
  recipe.elements = {Element("One", kDmgrByte, 1, 0)};
  const std::vector<uint8_t> values = {200, 7};
  recipes::RecordFile file;
  file.types = {{kDmgrByte, 1}, {kDmgrByte, 1}};
  file.values = values;
  // The text callback is null, which works here because no languages are chosen.
  RecordExport src{&recipe, &file, [](int) { return std::u16string(u"n"); }, nullptr};
  ExportOptions opt;
  opt.delimiter = Delimiter::kSpace;
  // The file has two values but the recipe only one element, so only one line is written. The Type
  // column prints 2 for the byte element.
  EXPECT_EQ(U8(RecordText(src, opt)), U8(u"\"No\" \"Name\" \"Type\" \"Value\"\r\n1 \"n\" 2 \"200\"\r\n"));
  // A type table that promises more bytes than there are stops the lines there.
  file.types = {{kDmgrByte, 4}};
  // One BYTE entry claiming 4 bytes against only 2 bytes of values yields the header alone.
  EXPECT_EQ(U8(RecordText(src, opt)), U8(u"\"No\" \"Name\" \"Type\" \"Value\"\r\n"));
  src.recipe = nullptr;
  EXPECT_TRUE(RecordText(src, opt).empty());
}

// --- trends -----------------------------------------------------------------------
// A whole trend file: header, then `count` records of the given raw values.
std::vector<uint8_t> TrendFile(uint16_t id, uint8_t type, const std::vector<std::vector<int64_t>>& samples,
                               uint16_t capacity, uint32_t interval = 5) {
  // The channel count comes from the first sample. recordSize is 10 plus the value bytes, and a
  // type with width 0 still reserves 2 bytes per channel while writing none. The header takes 128
  // bytes, and next points past the written samples modulo the capacity: two INT channels with two
  // samples in a ring of 10 give recordSize 14 and next 128 + 2*14 = 156.
  const size_t channels = samples.empty() ? 1 : samples[0].size();
  const size_t width = trends::ValueWidth(type);
  trends::ArchiveHeader h;
  h.signature = trends::kArchiveSignature;
  h.trendId = id;
  h.channels = uint8_t(channels);
  h.recordSize = uint8_t(10 + channels * (width ? width : 2));
  h.intervalSeconds = interval;
  h.capacity = capacity;
  h.count = uint16_t(samples.size());
  h.next = uint32_t(128 + samples.size() % capacity * h.recordSize);
  std::vector<uint8_t> file(128 + size_t(capacity) * h.recordSize, 0);
  trends::EncodeArchiveHeader(h, std::span<uint8_t, 20>(file.data(), 20));
  for (size_t s = 0; s < samples.size(); ++s) {
    uint8_t* p = file.data() + 128 + s * h.recordSize;
    // Seconds run 09, 10, … in BCD, one step per sample. Values follow little-endian at byte 10,
    // each taking width bytes per channel.
    const uint8_t stamp[8] = {0x24, 0x05, 0x17, 0x13, 0x45, ToBcd(int(9 + s)), 0, 6};
    std::copy(stamp, stamp + 8, p);
    p[8] = uint8_t(interval);
    for (size_t c = 0; c < channels; ++c)
      for (size_t b = 0; b < width; ++b) p[10 + c * width + b] = uint8_t(uint64_t(samples[s][c]) >> (8 * b));
  }
  return file;
}

TEST(TrendExport, WholeTextWithCommentsHeaderAndSamples) {
  // The first channel has 2 decimals, so -5 prints -0.05 and 250 prints 2.50. The second channel
  // prints its integers unchanged, and the quotes in its header text are doubled.
  const auto bytes = TrendFile(4, kDmgrInt, {{-5, 1000}, {250, -32768}}, 10, 60);
  trends::ArchiveContents a;
  ASSERT_TRUE(trends::ReadArchive(bytes, &a));
  TrendExport src{4, &a, kDmgrInt, {2, 0}, {u"Temp \"in\"", u"Druck"}};
  EXPECT_EQ(U8(TrendText(src, ExportOptions{})),
            U8(u"//Trend ID number: 4\r\n//Channels: 2\r\n//Interval: 60\r\n//Samples: 2\r\n"
               u"\"No\";\"Date\";\"Time\";\"Temp \"\"in\"\"\";\"Druck\"\r\n"
               u"\"1\";\"2024-05-17\";\"13:45:09\";\"-0.05\";\"1000\"\r\n"
               u"\"2\";\"2024-05-17\";\"13:45:10\";\"2.50\";\"-32768\"\r\n"));
  // The comment lines carry no separators, whatever the choice.
  ExportOptions tab;
  tab.delimiter = Delimiter::kTab;
  tab.separator = Separator::kSingleQuote;
  const std::string t = U8(TrendText(src, tab));
  const std::string start = "//Trend ID number: 4\r\n//Channels: 2\r\n//Interval: 60\r\n//Samples: 2\r\n'No'\t'Date'\t";
  EXPECT_EQ(t.substr(0, start.size()), start);
}

TEST(TrendExport, ValuesAtTheLimitsOfEveryTypePrintExactly) {
  struct Case {
    uint8_t type;
    std::vector<int64_t> raw;
    uint8_t decimals;
    std::u16string expectedValues;
  };
  const Case cases[] = {
      {kDmgrByte, {0, 255}, 0, u"\"0\";\"255\""},
      {kDmgrByte, {1, 255}, 3, u"\"0.001\";\"0.255\""},
      {kDmgrChar, {-128, 127}, 0, u"\"-128\";\"127\""},
      {kDmgrChar, {-128, 127}, 1, u"\"-12.8\";\"12.7\""},
      {kDmgrWord, {0, 65535}, 2, u"\"0.00\";\"655.35\""},
      {kDmgrWord, {0, 65535}, 0, u"\"0\";\"65535\""},
      {kDmgrInt, {-32768, 32767}, 3, u"\"-32.768\";\"32.767\""},
      {kDmgrInt, {-1, 1}, 3, u"\"-0.001\";\"0.001\""},
      {kDmgrDWord, {0, 4294967295}, 0, u"\"0\";\"4294967295\""},
      {kDmgrDWord, {16777217, 4294967295}, 3, u"\"16777.217\";\"4294967.295\""},
      {kDmgrDInt, {-2147483648, 2147483647}, 0, u"\"-2147483648\";\"2147483647\""},
      {kDmgrDInt, {-2147483648, 2147483647}, 2, u"\"-21474836.48\";\"21474836.47\""},
      {kDmgrDInt, {123456789, -123456789}, 0, u"\"123456789\";\"-123456789\""},
      {kDmgrDInt, {123456789, 16777217}, 1, u"\"12345678.9\";\"1677721.7\""},
      // No values are defined for a REAL trend: the fields stay empty.
      {kDmgrReal, {0, 0}, 1, u"\"\";\"\""},
  };
  for (const auto& c : cases) {
    // One sample with two channels in a ring of 4. Only the last line, the sample itself, is
    // compared.
    const auto bytes = TrendFile(1, c.type, {c.raw}, 4);
    trends::ArchiveContents a;
    ASSERT_TRUE(trends::ReadArchive(bytes, &a));
    TrendExport src{1, &a, c.type, {c.decimals, c.decimals}, {u"a", u"b"}};
    const std::string text = U8(TrendText(src, ExportOptions{}));
    const std::string line = "\"1\";\"2024-05-17\";\"13:45:09\";" + U8(c.expectedValues) + "\r\n";
    ASSERT_GE(text.size(), line.size());
    EXPECT_EQ(text.substr(text.size() - line.size()), line) << "type " << int(c.type) << " decimals " << int(c.decimals);
  }
}

TEST(TrendExport, WrappedRingStartsWithTheOldestSample) {
  // Capacity 2, three samples written: the ring holds samples 2 and 3, the
  // next write goes to slot 1 where sample 2 sits.
  auto bytes = TrendFile(2, kDmgrByte, {{10}, {20}}, 2);
  trends::ArchiveHeader h = trends::DecodeArchiveHeader(std::span<const uint8_t, 20>(bytes.data(), 20));
  bytes[128] = 0x24, bytes[128 + 5] = 0x11, bytes[128 + 10] = 30;  // slot 0 overwritten by sample 3
  h.next = 128 + h.recordSize;
  trends::EncodeArchiveHeader(h, std::span<uint8_t, 20>(bytes.data(), 20));
  trends::ArchiveContents a;
  ASSERT_TRUE(trends::ReadArchive(bytes, &a));
  TrendExport src{2, &a, kDmgrByte, {0}, {u"x"}};
  const std::string text = U8(TrendText(src, ExportOptions{}));
  EXPECT_NE(text.find("\"1\";\"2024-05-17\";\"13:45:10\";\"20\"\r\n\"2\";\"2024-05-17\";\"13:45:11\";\"30\"\r\n"),
            std::string::npos)
      << text;
}

TEST(TrendExport, RecordsTooShortForTheChannelsGiveEmptyFields) {
  // Records of two BYTE channels read as DINT: 12 bytes where 18 are needed.
  const auto bytes = TrendFile(6, kDmgrByte, {{1, 2}}, 3);
  trends::ArchiveContents a;
  ASSERT_TRUE(trends::ReadArchive(bytes, &a));
  TrendExport src{6, &a, kDmgrDInt, {0, 0}, {u"a", u"b"}};
  const std::string text = U8(TrendText(src, ExportOptions{}));
  const std::string tail = "\"No\";\"Date\";\"Time\";\"a\";\"b\"\r\n\"1\";\"\";\"\";\"\";\"\"\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(TrendExport, RefusedArchiveGivesNoText) {
  auto bytes = TrendFile(2, kDmgrByte, {{10}}, 2);
  // 100 bytes is shorter than the 128-byte header area, so the archive is refused. Both a refused
  // archive and a null archive give empty text.
  bytes.resize(100);  // ends before the ring
  trends::ArchiveContents a;
  EXPECT_FALSE(trends::ReadArchive(bytes, &a));
  TrendExport src{2, &a, kDmgrByte, {0}, {u"x"}};
  EXPECT_TRUE(TrendText(src, ExportOptions{}).empty());
  src.archive = nullptr;
  EXPECT_TRUE(TrendText(src, ExportOptions{}).empty());
}

TEST(FixedPoint, ExactQuotients) {
  struct Case {
    int64_t v;
    int d;
    const char* expected;
  };
  // A negative decimal count acts like 0, and INT64_MIN prints in full without overflowing.
  const Case cases[] = {
      {0, 0, "0"},        {0, 3, "0.000"},          {5, 1, "0.5"},
      {-5, 2, "-0.05"},   {123456789, 0, "123456789"}, {123456789, 9, "0.123456789"},
      {-100, 2, "-1.00"}, {INT64_MIN, 0, "-9223372036854775808"}, {7, -1, "7"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(FixedPointText(c.v, c.d)), c.expected) << c.v << " / 10^" << c.d;
}

// --- files ------------------------------------------------------------------------
class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name includes the random seed and the test name so tests do not collide. It is
    // removed first so leftovers from an earlier run cannot affect the checks.
    dir_ = std::filesystem::temp_directory_path() /
           ("kv_export_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::vector<uint8_t> Read(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  std::filesystem::path dir_;
};

TEST_F(ExportFiles, StartsWithTheByteOrderMarkAndTwoBytesPerCharacter) {
  const std::u16string text = u"\"Id\";\"ä€\"\r\n";
  const auto path = dir_ / "alarm.csv";
  std::string error;
  ASSERT_TRUE(WriteExportFile(path.string(), text, &error)) << error;
  // 'ä' (U+00E4) is written as E4 00 and '€' (U+20AC) as AC 20, after the FF FE mark.
  const std::vector<uint8_t> expected = {0xFF, 0xFE, '"', 0, 'I', 0, 'd', 0, '"', 0, ';', 0, '"', 0,
                                         0xE4, 0x00, 0xAC, 0x20, '"', 0, '\r', 0, '\n', 0};
  EXPECT_EQ(Read(path), expected);
  // An existing file is replaced, never appended to.
  ASSERT_TRUE(WriteExportFile(path.string(), u"x\r\n"));
  EXPECT_EQ(Read(path), (std::vector<uint8_t>{0xFF, 0xFE, 'x', 0, '\r', 0, '\n', 0}));
  // After the rewrite, the folder holds only the one file, with no second or temporary file left
  // beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(ExportFiles, AFailedWriteLeavesNothingAndSaysWhy) {
  // The parent folder does not exist, so the write must fail, fill in the error text and create
  // nothing.
  const auto path = dir_ / "missing" / "alarm.csv";
  std::string error;
  EXPECT_FALSE(WriteExportFile(path.string(), u"x", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ExportFiles, BuiltMessageTextRoundTripsThroughTheFile) {
  const std::vector<MessageRecord> records = {Msg(1, 1, 3, {0x24, 0x05, 0x17, 0x13, 0x45, 0x09})};
  MessageExport src{MessageKind::kAlarm, records, {u'A', u'B', u'C'}, MessageTextFor};
  ExportOptions opt;
  opt.languages = {{1031, u"Deutsch"}};
  const std::u16string text = MessageArchiveText(src, opt);
  const auto path = dir_ / "alarm.txt";
  ASSERT_TRUE(WriteExportFile(path.string(), text));
  const auto bytes = Read(path);
  // Two mark bytes plus two bytes per UTF-16 unit. The loop below rebuilds each unit from its low
  // and high bytes.
  ASSERT_EQ(bytes.size(), 2 + 2 * text.size());
  std::u16string back;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) back += char16_t(bytes[i] | (bytes[i + 1] << 8));
  EXPECT_EQ(U8(back), U8(text));
}

TEST(ExportNames, TheSaveDialogFilterDecidesTheExtension) {
  struct Case {
    const char* path;
    int filter;
    const char* expected;
  };
  const Case cases[] = {
      {"/tmp/alarm.csv", 1, "/tmp/alarm.csv"}, {"/tmp/alarm.csv", 2, "/tmp/alarm.txt"},
      {"/tmp/alarm", 2, "/tmp/alarm.txt"},     {"/tmp/alarm.txt", 1, "/tmp/alarm.csv"},
      {"/tmp/a.b/alarm", 1, "/tmp/a.b/alarm.csv"}, {"/tmp/my.data.csv", 2, "/tmp/my.data.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForceExportExtension(c.path, c.filter), c.expected) << c.path;
}

TEST(ExportNames, ItemNamesStayInsideTheFolder) {
  struct Case {
    std::u16string name;
    const char* expected;
  };
  const Case cases[] = {
      {u"Trend 3", "Trend 3.csv"},   {u"Monday.rec", "Monday.csv"}, {u"../../etc/passwd", ".._.._etc_passwd.csv"},
      {u"a\\b:c*?", "a_b_c__.csv"}, {u"..", "_..csv"},              {u"Öl", "Öl.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportFileName(c.name), c.expected) << U8(c.name);

  // A name that is no file name keeps its dots; ".csv" is appended.
  const Case appended[] = {
      {u"Trend 3", "Trend 3.csv"},     {u"Temp. 1.5", "Temp. 1.5.csv"}, {u"Monday.rec", "Monday.rec.csv"},
      {u"../a.b", ".._a.b.csv"},       {u"..", "_...csv"},              {u"x/y.z", "x_y.z.csv"},
  };
  for (const auto& c : appended)
    EXPECT_EQ(ExportFileName(c.name, NameExtension::kAppend), c.expected) << U8(c.name);
}

}  // namespace
}  // namespace kv::archives
