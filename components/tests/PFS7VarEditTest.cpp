/*
 * Tests TPFS7VarEdit, an edit for one S7 variable, first through its static conversions and then
 * as a widget. ValueToText, TextToValue, IsAllowedKey and ConvertValue are driven by tables of
 * cases, plus a round trip that feeds each type's own text back. Raw values are uint32_t, with F
 * and S giving the bits of a float or signed number. The widget tests cover defaults, type changes
 * that convert the held value, stored limits, decimals, key filtering, the Enter, Escape and
 * focus-out checks, the OnValueChange signal and the bound label. The fixture forces the C locale
 * so separators are fixed.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <bit>
#include <vector>

#include "TestApp.h"
#include "components/PFS7VarEdit.h"
#include "s7/S7Protocol.h"

using namespace kv;
using namespace kv::s7proto;

namespace {

// The float's bit pattern as a raw value: F(1.0f) is 0x3F800000, which the 'real hex bits' case
// expects as the text 3F800000.
uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }
// Two's complement bits of a signed value: S(-1) is 0xFFFFFFFF and S(-128) is 0xFFFFFF80.
uint32_t S(int32_t v) { return static_cast<uint32_t>(v); }

// Conversions print and read with the C locale unless a test says otherwise.
class VarEditTest : public ::testing::Test {
 protected:
  // QLocale::setDefault is process-wide, so each test starts from the C locale and TearDown puts
  // it back after a test that switched to German.
  void SetUp() override {
    TestApp();
    QLocale::setDefault(QLocale::c());
  }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// One ValueToText case: type, display format, decimals, raw value and the exact text expected.
struct ToTextCase {
  const char* name;
  int type;
  int format;
  int decimals;
  uint32_t value;
  const char* text;
};

// Rules in these cases: any non-zero BOOL is 1, and CHAR in hex shows only its byte. In dfChar,
// control codes, DEL and negatives show as numbers. DATE counts days from 1990-01-01, so 3711 is
// 2000-02-29 (3652 days to 2000 plus 59). Time texts list only non-zero units, so 90061001 is 1d
// 1h 1m 1s 1ms, and DWORD shows 0x80000000 unsigned where TIME shows it negative. TOD of 86400000
// or more falls back to the number. REAL keeps seven significant digits and uses exponent form
// when the integer part needs more.
const ToTextCase kToText[] = {
    {"bool true text", kTypeBool, dfBoolText, 0, 1, "true"},
    {"bool false text", kTypeBool, dfBoolText, 0, 0, "false"},
    {"bool any non-zero is 1", kTypeBool, dfDecimal, 0, 5, "1"},
    {"bool hex", kTypeBool, dfHex, 0, 0, "0"},
    {"byte hex", kTypeByte, dfHex, 0, 10, "0A"},
    {"byte decimal", kTypeByte, dfDecimal, 0, 255, "255"},
    {"char hex is the byte", kTypeChar, dfHex, 0, S(-1), "FF"},
    {"char decimal", kTypeChar, dfDecimal, 0, S(-128), "-128"},
    {"char letter", kTypeChar, dfChar, 0, 65, "A"},
    {"char control code as number", kTypeChar, dfChar, 0, 10, "10"},
    {"char DEL as number", kTypeChar, dfChar, 0, 127, "127"},
    {"char negative as number", kTypeChar, dfChar, 0, S(-1), "-1"},
    {"word hex", kTypeWord, dfHex, 0, 0xBEEF, "BEEF"},
    {"word decimal", kTypeWord, dfDecimal, 0, 65535, "65535"},
    {"date zero", kTypeDate, dfDate, 0, 0, "1990-01-01"},
    {"date leap day", kTypeDate, dfDate, 0, 3711, "2000-02-29"},
    {"date last", kTypeDate, dfDate, 0, 65535, "2169-06-06"},
    {"date end of a year", kTypeDate, dfDate, 0, 364, "1990-12-31"},
    {"date decimal", kTypeDate, dfDecimal, 0, 3711, "3711"},
    {"date hex", kTypeDate, dfHex, 0, 3711, "0E7F"},
    {"int hex", kTypeInt, dfHex, 0, S(-1), "FFFF"},
    {"int decimal", kTypeInt, dfDecimal, 0, S(-32768), "-32768"},
    {"dword hex", kTypeDWord, dfHex, 0, 0xDEADBEEF, "DEADBEEF"},
    {"dword decimal", kTypeDWord, dfDecimal, 0, 4294967295u, "4294967295"},
    {"dword time", kTypeDWord, dfTime, 0, 90061001, "1d1h1m1s1ms"},
    {"dword large time has no sign", kTypeDWord, dfTime, 0, 0x80000000u, "24d20h31m23s648ms"},
    {"tod", kTypeTod, dfTimeOfDay, 0, 45015250, "12:30:15.250"},
    {"tod midnight", kTypeTod, dfTimeOfDay, 0, 0, "00:00:00.000"},
    {"tod past a day is raw", kTypeTod, dfTimeOfDay, 0, 86400000, "86400000"},
    {"tod as time zero", kTypeTod, dfTime, 0, 0, "0ms"},
    {"dint hex", kTypeDInt, dfHex, 0, S(-1), "FFFFFFFF"},
    {"dint decimal", kTypeDInt, dfDecimal, 0, 0x80000000u, "-2147483648"},
    {"time negative", kTypeTime, dfTime, 0, S(-93600000), "-1d2h"},
    {"time parts", kTypeTime, dfTime, 0, 1500, "1s500ms"},
    {"time smallest", kTypeTime, dfTime, 0, 0x80000000u, "-24d20h31m23s648ms"},
    {"time decimal", kTypeTime, dfDecimal, 0, S(-5), "-5"},
    {"real decimals", kTypeReal, dfFloat, 2, F(1.5f), "1.50"},
    {"real seven digits", kTypeReal, dfFloat, 3, F(3.14159274f), "3.142"},
    {"real rounded to seven digits", kTypeReal, dfFloat, 2, F(123456.7f), "123456.70"},
    {"real no decimals", kTypeReal, dfFloat, 0, F(1234567.0f), "1234567"},
    {"real exponent form", kTypeReal, dfFloat, 0, F(12345678.0f), "1.234568E+07"},
    {"real negative zero", kTypeReal, dfFloat, 1, F(-0.0f), "0.0"},
    {"real negative", kTypeReal, dfFloat, 1, F(-2.26f), "-2.3"},
    {"real hex bits", kTypeReal, dfHex, 0, F(1.0f), "3F800000"},
    {"real any other format", kTypeReal, dfDecimal, 1, F(0.76f), "0.8"},
    {"s5time", kTypeS5Time, dfS5Time, 0, 9990000, "2h46m30s"},
    {"s5time zero", kTypeS5Time, dfS5Time, 0, 0, "0ms"},
    {"s5time parts", kTypeS5Time, dfS5Time, 0, 61005, "1m1s5ms"},
    {"timer hex", kTypeTimer, dfHex, 0, 9990000, "986F70"},
    {"timer decimal", kTypeTimer, dfDecimal, 0, 1500, "1500"},
    {"timer s5 text", kTypeTimer, dfS5Time, 0, 3600000, "1h"},
    {"counter hex", kTypeCounter, dfHex, 0, 999, "03E7"},
    {"counter decimal", kTypeCounter, dfDecimal, 0, 999, "999"},
    {"unknown type", 14, dfDecimal, 0, 5, ""},
};

TEST_F(VarEditTest, ValueToTextTable) {
  for (const auto& c : kToText) {
    EXPECT_EQ(TPFS7VarEdit::ValueToText(c.type, c.format, c.decimals, c.value).toStdString(), c.text)
        << c.name;
  }
}

// With a German default locale, REAL prints and parses with a comma and refuses a dot, so the
// separator follows QLocale's default, not a fixed character.
TEST_F(VarEditTest, RealUsesTheLocaleDecimalSeparator) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(TPFS7VarEdit::ValueToText(kTypeReal, dfFloat, 1, F(1.5f)), QStringLiteral("1,5"));
  S7Var_value v;
  ASSERT_TRUE(TPFS7VarEdit::TextToValue(QStringLiteral("-2,25"), kTypeReal, dfFloat, v));
  EXPECT_EQ(v.raw, F(-2.25f));
  EXPECT_FALSE(TPFS7VarEdit::TextToValue(QStringLiteral("2.25"), kTypeReal, dfFloat, v));
}

// One TextToValue case: whether parsing must succeed and, if so, the raw value expected.
struct ToValueCase {
  const char* name;
  int type;
  int format;
  const char* text;
  bool ok;
  uint32_t value;
};

// Rules in these cases: BYTE decimal must use the whole text, while WORD takes a leading number
// ('12xyz' is 12). CHAR hex takes the byte or its sign extension; in dfChar one character is its
// code and more characters are a number. DATE takes any day from 1 to 31, so 2001-02-30 rolls into
// March as day 4078. In time texts the first unit is unbounded, later ones stay below the next
// unit, and each unit comes once in descending order. S5TIME takes no days or sign and stops at
// 2h46m30s, TIMER at 9990000 and COUNTER at 999.
const ToValueCase kToValue[] = {
    {"empty", kTypeInt, dfDecimal, "", false, 0},
    {"bool TRUE", kTypeBool, dfBoolText, "TRUE", true, 1},
    {"bool 1", kTypeBool, dfDecimal, "1", true, 1},
    {"bool False", kTypeBool, dfHex, "False", true, 0},
    {"bool 0", kTypeBool, dfBoolText, "0", true, 0},
    {"bool 2", kTypeBool, dfDecimal, "2", false, 0},
    {"byte hex", kTypeByte, dfHex, "ff", true, 255},
    {"byte hex too big", kTypeByte, dfHex, "100", false, 0},
    {"byte decimal", kTypeByte, dfDecimal, "255", true, 255},
    {"byte decimal too big", kTypeByte, dfDecimal, "256", false, 0},
    {"byte negative", kTypeByte, dfDecimal, "-1", false, 0},
    {"byte decimal is the whole text", kTypeByte, dfDecimal, "12x", false, 0},
    {"char hex byte", kTypeChar, dfHex, "FF", true, S(-1)},
    {"char hex lowest", kTypeChar, dfHex, "80", true, S(-128)},
    {"char hex sign-extended", kTypeChar, dfHex, "FFFFFF80", true, S(-128)},
    {"char hex too big", kTypeChar, dfHex, "100", false, 0},
    {"char letter", kTypeChar, dfChar, "A", true, 65},
    {"char one digit is a character", kTypeChar, dfChar, "5", true, 53},
    {"char number in char format", kTypeChar, dfChar, "10", true, 10},
    {"char negative number", kTypeChar, dfChar, "-128", true, S(-128)},
    {"char 8-bit letter", kTypeChar, dfChar, "\xc3\xa9", true, S(-23)},
    {"char decimal too big", kTypeChar, dfDecimal, "128", false, 0},
    {"char decimal too small", kTypeChar, dfDecimal, "-129", false, 0},
    {"word hex", kTypeWord, dfHex, "FFFF", true, 65535},
    {"word hex too big", kTypeWord, dfHex, "10000", false, 0},
    {"word decimal", kTypeWord, dfDecimal, "65535", true, 65535},
    {"word decimal too big", kTypeWord, dfDecimal, "65536", false, 0},
    {"word leading number", kTypeWord, dfDecimal, "12xyz", true, 12},
    {"date zero", kTypeDate, dfDate, "1990-01-01", true, 0},
    {"date leap day", kTypeDate, dfDate, "2000-02-29", true, 3711},
    {"date before 1990", kTypeDate, dfDate, "1989-12-31", false, 0},
    {"date month 13", kTypeDate, dfDate, "2000-13-01", false, 0},
    {"date day past the month", kTypeDate, dfDate, "2001-02-30", true, 4078},
    {"date day 32", kTypeDate, dfDate, "2001-01-32", false, 0},
    {"date day 0", kTypeDate, dfDate, "2001-01-00", false, 0},
    {"date two fields", kTypeDate, dfDate, "2001-01", false, 0},
    {"date four fields", kTypeDate, dfDate, "2001-01-01-01", false, 0},
    {"date other character", kTypeDate, dfDate, "2001/01/01", false, 0},
    {"date last", kTypeDate, dfDate, "2169-06-06", true, 65535},
    {"date past 16 bits", kTypeDate, dfDate, "2169-06-07", false, 0},
    {"date huge field", kTypeDate, dfDate, "2000-01-99999", false, 0},
    {"int hex", kTypeInt, dfHex, "FFFF", true, S(-1)},
    {"int hex lowest", kTypeInt, dfHex, "8000", true, S(-32768)},
    {"int hex too big", kTypeInt, dfHex, "10000", false, 0},
    {"int decimal", kTypeInt, dfDecimal, "-32768", true, S(-32768)},
    {"int decimal too big", kTypeInt, dfDecimal, "32768", false, 0},
    {"dword hex", kTypeDWord, dfHex, "deadbeef", true, 0xDEADBEEF},
    {"dword hex past 32 bits", kTypeDWord, dfHex, "100000000", false, 0},
    {"dword decimal", kTypeDWord, dfDecimal, "4294967295", true, 4294967295u},
    {"dword decimal past 32 bits", kTypeDWord, dfDecimal, "4294967296", false, 0},
    {"dword time", kTypeDWord, dfTime, "1d1h1m1s1ms", true, 90061001},
    {"dword time negative", kTypeDWord, dfTime, "-1s", false, 0},
    {"tod", kTypeTod, dfTimeOfDay, "12:30:15.250", true, 45015250},
    {"tod fourth field after colon", kTypeTod, dfTimeOfDay, "12:30:15:250", true, 45015250},
    {"tod without milliseconds", kTypeTod, dfTimeOfDay, "23:59:59", true, 86399000},
    {"tod two fields", kTypeTod, dfTimeOfDay, "12:30", false, 0},
    {"tod hour 24", kTypeTod, dfTimeOfDay, "24:00:00", false, 0},
    {"tod minute 60", kTypeTod, dfTimeOfDay, "12:60:00", false, 0},
    {"tod milliseconds 1000", kTypeTod, dfTimeOfDay, "12:00:00.1000", false, 0},
    {"tod dot too early", kTypeTod, dfTimeOfDay, "12:30.15", false, 0},
    {"tod five fields", kTypeTod, dfTimeOfDay, "1:2:3.4.5", false, 0},
    {"tod empty field", kTypeTod, dfTimeOfDay, "12::15", false, 0},
    {"dint hex", kTypeDInt, dfHex, "ffffffff", true, S(-1)},
    {"dint decimal lowest", kTypeDInt, dfDecimal, "-2147483648", true, 0x80000000u},
    {"dint decimal too big", kTypeDInt, dfDecimal, "2147483648", false, 0},
    {"time negative", kTypeTime, dfTime, "-1d2h", true, S(-93600000)},
    {"time upper case units", kTypeTime, dfTime, "1D2H", true, 93600000},
    {"time first unit unlimited", kTypeTime, dfTime, "25h", true, 90000000},
    {"time hours after days", kTypeTime, dfTime, "1d25h", false, 0},
    {"time minutes 60 after hours", kTypeTime, dfTime, "1h60m", false, 0},
    {"time milliseconds 1000 after seconds", kTypeTime, dfTime, "1s1000ms", false, 0},
    {"time plus sign", kTypeTime, dfTime, "+1h", true, 3600000},
    {"time bare number", kTypeTime, dfTime, "1500", true, 1500},
    {"time trailing number ignored", kTypeTime, dfTime, "1h30", true, 3600000},
    {"time wrong order", kTypeTime, dfTime, "1s1m", false, 0},
    {"time unit twice", kTypeTime, dfTime, "1m1m", false, 0},
    {"time unit without number", kTypeTime, dfTime, "h", false, 0},
    {"time sign only", kTypeTime, dfTime, "-", false, 0},
    {"time other letter", kTypeTime, dfTime, "1x", false, 0},
    {"time largest", kTypeTime, dfTime, "24d20h31m23s647ms", true, 2147483647u},
    {"time past signed 32 bits", kTypeTime, dfTime, "24d20h31m23s648ms", false, 0},
    {"time smallest", kTypeTime, dfTime, "-24d20h31m23s648ms", true, 0x80000000u},
    {"time number too big", kTypeTime, dfTime, "2147483648ms", false, 0},
    {"time total past 32 bits", kTypeTime, dfTime, "50d", false, 0},
    {"real", kTypeReal, dfFloat, "1.5", true, F(1.5f)},
    {"real exponent", kTypeReal, dfFloat, "-2.5e3", true, F(-2500.0f)},
    {"real plus", kTypeReal, dfFloat, "+1", true, F(1.0f)},
    {"real comma in C locale", kTypeReal, dfFloat, "1,5", false, 0},
    {"real too big for a float", kTypeReal, dfFloat, "1e39", false, 0},
    {"real letters", kTypeReal, dfFloat, "abc", false, 0},
    {"real trailing junk", kTypeReal, dfFloat, "1.5x", false, 0},
    {"real hex bits", kTypeReal, dfHex, "3f800000", true, F(1.0f)},
    {"s5time", kTypeS5Time, dfS5Time, "2h46m30s", true, 9990000},
    {"s5time past the limit", kTypeS5Time, dfS5Time, "2h47m", false, 0},
    {"s5time trailing number ignored", kTypeS5Time, dfS5Time, "1h30", true, 3600000},
    {"s5time number too big", kTypeS5Time, dfS5Time, "65535ms", false, 0},
    {"s5time largest number", kTypeS5Time, dfS5Time, "65534ms", true, 65534},
    {"s5time seconds 60 after minutes", kTypeS5Time, dfS5Time, "10m60s", false, 0},
    {"s5time no days", kTypeS5Time, dfS5Time, "1d", false, 0},
    {"s5time no sign", kTypeS5Time, dfS5Time, "-1s", false, 0},
    {"s5time bare number", kTypeS5Time, dfS5Time, "1500", true, 1500},
    {"timer decimal past the limit", kTypeTimer, dfDecimal, "9990001", false, 0},
    {"timer decimal", kTypeTimer, dfDecimal, "9990000", true, 9990000},
    {"timer hex", kTypeTimer, dfHex, "986F70", true, 9990000},
    {"timer hex past the limit", kTypeTimer, dfHex, "986F71", false, 0},
    {"counter decimal", kTypeCounter, dfDecimal, "999", true, 999},
    {"counter decimal too big", kTypeCounter, dfDecimal, "1000", false, 0},
    {"counter hex", kTypeCounter, dfHex, "3E7", true, 999},
    {"counter hex too big", kTypeCounter, dfHex, "3E8", false, 0},
    {"string is always valid", kTypeString, dfDecimal, "any text", true, 0},
    {"no type", 0, dfDecimal, "1", false, 0},
};

// STRING cases check only the result flag; for the others raw is compared only when parsing
// succeeded as the case expects.
TEST_F(VarEditTest, TextToValueTable) {
  for (const auto& c : kToValue) {
    S7Var_value v;
    const bool ok = TPFS7VarEdit::TextToValue(QString::fromUtf8(c.text), c.type, c.format, v);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (ok && c.ok && c.type != kTypeString) {
      EXPECT_EQ(v.raw, c.value) << c.name;
    }
  }
}

// Every value a type can hold comes back unchanged from its own text in every
// format that type shows.
struct RoundTrip {
  int type;
  std::vector<int> formats;
  std::vector<uint32_t> values;
};

// Each value goes through ValueToText with 0 decimals and back through TextToValue, and must come
// out bit for bit. REAL does so only in hex; its decimal texts are compared as text below.
TEST_F(VarEditTest, EveryTypeAndFormatReadsBackItsOwnText) {
  const std::vector<RoundTrip> cases = {
      {kTypeBool, {dfBoolText, dfDecimal, dfHex}, {0, 1}},
      {kTypeByte, {dfDecimal, dfHex}, {0, 1, 127, 200, 255}},
      {kTypeChar, {dfDecimal, dfHex}, {0, 5, 65, 127, S(-1), S(-128)}},
      {kTypeChar, {dfChar}, {10, 32, 65, 126, 127, S(-1), S(-128)}},
      {kTypeWord, {dfDecimal, dfHex}, {0, 1, 0x1234, 65535}},
      {kTypeDate, {dfDate, dfDecimal, dfHex}, {0, 59, 60, 365, 3711, 4078, 65535}},
      {kTypeInt, {dfDecimal, dfHex}, {0, 1, 32767, S(-1), S(-32768)}},
      {kTypeDWord, {dfDecimal, dfHex, dfTime}, {0, 1, 90061001, 0x80000000u, 0xFFFFFFFFu}},
      {kTypeTod, {dfTimeOfDay, dfDecimal, dfHex}, {0, 1, 45015250, 86399999}},
      {kTypeDInt, {dfDecimal, dfHex, dfTime}, {0, 1, S(-1), 0x7FFFFFFFu, 0x80000000u}},
      {kTypeTime, {dfTime, dfDecimal, dfHex}, {0, 999, S(-93600000), 86400000, 0x80000000u}},
      {kTypeReal, {dfHex}, {F(0.0f), F(-1.5f), F(3.14159274f), F(1e30f)}},
      {kTypeS5Time, {dfS5Time, dfDecimal, dfHex}, {0, 10, 61005, 9990000}},
      {kTypeTimer, {dfS5Time, dfDecimal, dfHex}, {0, 3600000, 9990000}},
      {kTypeCounter, {dfDecimal, dfHex}, {0, 1, 999}},
  };
  for (const auto& c : cases) {
    for (int format : c.formats) {
      for (uint32_t value : c.values) {
        const QString text = TPFS7VarEdit::ValueToText(c.type, format, 0, value);
        S7Var_value back;
        ASSERT_TRUE(TPFS7VarEdit::TextToValue(text, c.type, format, back))
            << "type " << c.type << " format " << format << " text " << text.toStdString();
        EXPECT_EQ(back.raw, value) << "type " << c.type << " format " << format << " text " << text.toStdString();
      }
    }
  }
  // Decimal REAL texts come back as the same text (seven digits are kept).
  for (float f : {0.0f, -1.5f, 3.1415f, 1234.5f, 0.001f}) {
    // Four decimals, printed, parsed and printed again, must give the same text; the raw bits are
    // not compared here.
    const QString text = TPFS7VarEdit::ValueToText(kTypeReal, dfFloat, 4, F(f));
    S7Var_value back;
    ASSERT_TRUE(TPFS7VarEdit::TextToValue(text, kTypeReal, dfFloat, back)) << text.toStdString();
    EXPECT_EQ(TPFS7VarEdit::ValueToText(kTypeReal, dfFloat, 4, back.raw), text);
  }
}

// One IsAllowedKey case: each character of allowed must pass and each one of refused must fail for
// this type and format.
struct KeyCase {
  const char* name;
  int type;
  int format;
  const char* allowed;
  const char* refused;
};

// Rules in these cases: '-' passes for signed decimal types, DATE, the time formats and REAL, but
// not for BYTE, WORD, DWORD or COUNTER in decimal, S5TIME, or the hex cases. REAL takes ',' and
// '.' and the exponent letters, and the time formats take d, h, m and s in either case. TIMER in
// dfTime takes d and '-' like TIME, so the format, not the type, picks the set.
const KeyCase kKeys[] = {
    {"bool digits", kTypeBool, dfDecimal, "01", "2a-"},
    {"bool hex", kTypeBool, dfHex, "01", "2af"},
    {"bool text", kTypeBool, dfBoolText, "trueFALSE01", " -."},
    {"byte", kTypeByte, dfDecimal, "0123456789", "-a+ "},
    {"byte hex", kTypeByte, dfHex, "0123456789abcdefABCDEF", "gG-x"},
    {"counter", kTypeCounter, dfDecimal, "0123456789", "-a"},
    {"char", kTypeChar, dfDecimal, "0123456789-", "a+"},
    {"char hex", kTypeChar, dfHex, "09aF", "g-"},
    {"char letters", kTypeChar, dfChar, "aZ !~-9", ""},
    {"word", kTypeWord, dfDecimal, "0123456789", "-a"},
    {"date", kTypeDate, dfDate, "0123456789-", "/.a"},
    {"int", kTypeInt, dfDecimal, "0123456789-", "+a."},
    {"int hex", kTypeInt, dfHex, "0aF", "-g"},
    {"dword", kTypeDWord, dfDecimal, "0123456789", "-a"},
    {"dword time", kTypeDWord, dfTime, "0123456789dDhHmMsS-", "x:+"},
    {"tod", kTypeTod, dfTimeOfDay, "0123456789:.", "-h,"},
    {"dint", kTypeDInt, dfDecimal, "0123456789-", "+a"},
    {"time", kTypeTime, dfTime, "0123456789dDhHmMsS-", "x+:"},
    {"real", kTypeReal, dfFloat, "0123456789+,-.Ee", "fx "},
    {"real hex", kTypeReal, dfHex, "0aF", ".-"},
    {"s5time", kTypeS5Time, dfS5Time, "0123456789hHmMsS", "dD-"},
    {"timer as time", kTypeTimer, dfTime, "dDhH-", "x"},
    {"timer", kTypeTimer, dfDecimal, "0123456789", "hs"},
    {"string", kTypeString, dfDecimal, "aZ !~-9", ""},
};

TEST_F(VarEditTest, AllowedKeysTable) {
  for (const auto& c : kKeys) {
    for (const char* p = c.allowed; *p; ++p)
      EXPECT_TRUE(TPFS7VarEdit::IsAllowedKey(c.type, c.format, QLatin1Char(*p))) << c.name << " '" << *p << "'";
    for (const char* p = c.refused; *p; ++p)
      EXPECT_FALSE(TPFS7VarEdit::IsAllowedKey(c.type, c.format, QLatin1Char(*p))) << c.name << " '" << *p << "'";
    // Control characters always pass (backspace, the clipboard shortcuts).
    EXPECT_TRUE(TPFS7VarEdit::IsAllowedKey(c.type, c.format, QChar(8))) << c.name;
    EXPECT_TRUE(TPFS7VarEdit::IsAllowedKey(c.type, c.format, QChar(0x16))) << c.name;
  }
  // An 8-bit text takes letters of Windows-1252 only.
  EXPECT_TRUE(TPFS7VarEdit::IsAllowedKey(kTypeString, dfDecimal, QChar(0x00E9)));
  // U+20AC lies outside Latin-1 yet has a Windows-1252 code, so the check follows that code page
  // rather than a 0-255 range; U+4E2D has no code in it.
  EXPECT_TRUE(TPFS7VarEdit::IsAllowedKey(kTypeString, dfDecimal, QChar(0x20AC)));
  EXPECT_FALSE(TPFS7VarEdit::IsAllowedKey(kTypeString, dfDecimal, QChar(0x4E2D)));
  EXPECT_FALSE(TPFS7VarEdit::IsAllowedKey(kTypeChar, dfChar, QChar(0x4E2D)));
  // dfChar for CHAR uses the same code-page rule: Ä passes, the CJK letter does not.
  EXPECT_TRUE(TPFS7VarEdit::IsAllowedKey(kTypeChar, dfChar, QChar(0x00C4)));
}

// One ConvertValue case: source and target type, decimals, and the raw value and string before the
// type change, with both as expected after it.
struct ConvertCase {
  const char* name;
  int from;
  int to;
  int decimals;
  uint32_t value;
  const char* str;
  uint32_t wantValue;
  const char* wantStr;
};

// Rules in these cases: integer values saturate into narrower targets, so WORD 300 becomes BYTE
// 255 and INT -5 becomes DWORD 0, with S5TIME capped at 9990000 and COUNTER at 999. TOD and DATE
// keep the raw bits, DWORD becomes REAL as unsigned, and REAL truncates toward zero. Any non-zero
// value becomes BOOL 1. To STRING the raw value stays and the string gets its decimal text, REAL
// with three decimals when decimals is 0. From STRING the text is parsed and clamped, a non-number
// gives 0, and the string is kept.
const ConvertCase kConvert[] = {
    {"bool to real", kTypeBool, kTypeReal, 0, 1, "", F(1.0f), ""},
    {"bool to string", kTypeBool, kTypeString, 0, 1, "", 1, "1"},
    {"bool to int", kTypeBool, kTypeInt, 0, 1, "", 1, ""},
    {"word to byte caps", kTypeWord, kTypeByte, 0, 300, "", 255, ""},
    {"dword to dint caps", kTypeDWord, kTypeDInt, 0, 0xFFFFFFFF, "", 2147483647, ""},
    {"dword to char caps", kTypeDWord, kTypeChar, 0, 200, "", 127, ""},
    {"word to int caps", kTypeWord, kTypeInt, 0, 40000, "", 32767, ""},
    {"dword to s5time caps", kTypeDWord, kTypeS5Time, 0, 20000000, "", 9990000, ""},
    {"word to counter caps", kTypeWord, kTypeCounter, 0, 1500, "", 999, ""},
    {"word to real", kTypeWord, kTypeReal, 0, 7, "", F(7.0f), ""},
    {"dword to real is unsigned", kTypeDWord, kTypeReal, 0, 0xFFFFFFFF, "", F(4294967296.0f), ""},
    {"word to string", kTypeWord, kTypeString, 0, 42, "", 42, "42"},
    {"word zero to bool", kTypeWord, kTypeBool, 0, 0, "", 0, ""},
    {"dword to bool", kTypeDWord, kTypeBool, 0, 5, "", 1, ""},
    {"dword to tod unchanged", kTypeDWord, kTypeTod, 0, 0xFFFFFFFF, "", 0xFFFFFFFF, ""},
    {"word to date unchanged", kTypeWord, kTypeDate, 0, 40000, "", 40000, ""},
    {"int negative to byte", kTypeInt, kTypeByte, 0, S(-5), "", 0, ""},
    {"int negative to dword", kTypeInt, kTypeDWord, 0, S(-5), "", 0, ""},
    {"dint to char clamps", kTypeDInt, kTypeChar, 0, 300, "", 127, ""},
    {"dint to int clamps", kTypeDInt, kTypeInt, 0, S(-40000), "", S(-32768), ""},
    {"int negative to counter", kTypeInt, kTypeCounter, 0, S(-5), "", 0, ""},
    {"int to real", kTypeInt, kTypeReal, 0, S(-5), "", F(-5.0f), ""},
    {"dint to string", kTypeDInt, kTypeString, 0, S(-7), "", S(-7), "-7"},
    {"dint to word caps", kTypeDInt, kTypeWord, 0, 70000, "", 65535, ""},
    {"time to dint unchanged", kTypeTime, kTypeDInt, 0, S(-1), "", S(-1), ""},
    {"real to byte", kTypeReal, kTypeByte, 0, F(300.7f), "", 255, ""},
    {"real to char truncates", kTypeReal, kTypeChar, 0, F(-3.9f), "", S(-3), ""},
    {"real negative to dword", kTypeReal, kTypeDWord, 0, F(-1.0f), "", 0, ""},
    {"real big to dword", kTypeReal, kTypeDWord, 0, F(5e9f), "", 0xFFFFFFFF, ""},
    {"real big to dint", kTypeReal, kTypeDInt, 0, F(3e9f), "", 0x80000000u, ""},
    {"real small to time", kTypeReal, kTypeTime, 0, F(-3e9f), "", 0x80000000u, ""},
    {"real to dint truncates", kTypeReal, kTypeDInt, 0, F(-12.9f), "", S(-12), ""},
    {"real to bool", kTypeReal, kTypeBool, 0, F(0.5f), "", 1, ""},
    {"real zero to bool", kTypeReal, kTypeBool, 0, F(0.0f), "", 0, ""},
    {"real to string three decimals", kTypeReal, kTypeString, 0, F(2.5f), "", F(2.5f), "2.500"},
    {"real to string set decimals", kTypeReal, kTypeString, 2, F(1.75f), "", F(1.75f), "1.75"},
    {"real to s5time caps", kTypeReal, kTypeS5Time, 0, F(1e7f), "", 9990000, ""},
    {"string to byte", kTypeString, kTypeByte, 0, 0, "123", 123, "123"},
    {"string negative to word", kTypeString, kTypeWord, 0, 0, "-5", 0, "-5"},
    {"string not a number", kTypeString, kTypeInt, 0, 0, "abc", 0, "abc"},
    {"string to counter caps", kTypeString, kTypeCounter, 0, 0, "5000", 999, "5000"},
    {"string to char clamps", kTypeString, kTypeChar, 0, 0, "-200", S(-128), "-200"},
    {"string to dint", kTypeString, kTypeDInt, 0, 0, "-70000", S(-70000), "-70000"},
    {"string to real", kTypeString, kTypeReal, 0, 0, "12", F(12.0f), "12"},
    {"string to bool", kTypeString, kTypeBool, 0, 0, "7", 1, "7"},
    {"string zero to bool", kTypeString, kTypeBool, 0, 9, "0", 0, "0"},
};

TEST_F(VarEditTest, TypeChangeConversionTable) {
  for (const auto& c : kConvert) {
    uint32_t value = c.value;
    std::string str = c.str;
    TPFS7VarEdit::ConvertValue(c.from, c.to, c.decimals, value, str);
    EXPECT_EQ(value, c.wantValue) << c.name;
    EXPECT_EQ(str, c.wantStr) << c.name;
  }
}

// --- the control --------------------------------------------------------------

TEST_F(VarEditTest, DefaultsAndTypeFormat) {
  // A new edit has no type, decimal format, no decimals, and a hidden label on the left with
  // spacing 3.
  TPFS7VarEdit e;
  EXPECT_EQ(e.VarType(), TPFS7VarEdit::kNoType);
  EXPECT_EQ(e.FormatDisplay(), dfDecimal);
  EXPECT_EQ(e.VarDot(), 0);
  EXPECT_FALSE(e.LabelShow());
  EXPECT_EQ(e.LabelPosition(), TPFLabelPosition::lpLeft);
  EXPECT_EQ(e.LabelSpacing(), 3);

  // Without a format the type's own format is chosen, dfFloat for REAL; -1 also chooses it, giving
  // dfDecimal for INT.
  e.SetTypeFormat(kTypeReal);
  EXPECT_EQ(e.FormatDisplay(), dfFloat);
  e.SetTypeFormat(kTypeInt, -1);
  EXPECT_EQ(e.FormatDisplay(), dfDecimal);
  e.SetTypeFormat(kTypeInt, dfHex);
  // -2 as INT in hex is its 16-bit pattern FFFE; changing only the format then re-shows the held
  // value as -2.
  e.SetIntValue(S(-2));
  EXPECT_EQ(e.text(), QStringLiteral("FFFE"));
  e.SetFormatDisplay(dfDecimal);
  EXPECT_EQ(e.text(), QStringLiteral("-2"));
}

TEST_F(VarEditTest, TypeChangeConvertsTheHeldValueAndShowsIt) {
  TPFS7VarEdit e;
  e.SetTypeValue(kTypeWord, 300u);
  EXPECT_EQ(e.text(), QStringLiteral("300"));
  // Each type change converts the held value by the ConvertValue rules and shows it: WORD 300
  // becomes BYTE 255, then the STRING '255'.
  e.SetVariableType(kTypeByte);
  EXPECT_EQ(e.GetIntValue(), 255u);
  EXPECT_EQ(e.text(), QStringLiteral("255"));
  e.SetVariableType(kTypeString);
  EXPECT_EQ(e.GetStrValue(), "255");
  EXPECT_EQ(e.text(), QStringLiteral("255"));
  EXPECT_FALSE(e.SetVarType(kTypeString)) << "an unchanged type reports false";
}

TEST_F(VarEditTest, LimitsAreStoredNotEnforcedAndClearedByATypeChange) {
  TPFS7VarEdit e;
  // Index 0 of GetIntValue is the value, 1 the lower and 2 the upper limit; SetTypeValue with
  // three values sets all of them.
  e.SetTypeValue(kTypeInt, 5u, 1u, 10u);
  EXPECT_EQ(e.GetIntValue(0), 5u);
  EXPECT_EQ(e.GetIntValue(1), 1u);
  EXPECT_EQ(e.GetIntValue(2), 10u);

  EXPECT_FALSE(e.SetVarType(kTypeInt));
  EXPECT_EQ(e.GetIntValue(2), 10u) << "same type keeps the limits";

  // CheckText parses and stores 20 although it is above 10, and does not mark the text invalid.
  e.setText(QStringLiteral("20"));
  e.CheckText();
  EXPECT_EQ(e.GetIntValue(), 20u) << "limits are for the owner";
  EXPECT_FALSE(e.IsInvalidShown());

  // The second argument picks the limit index; only that slot changes.
  e.SetIntValue(7u, 2);
  EXPECT_EQ(e.GetIntValue(2), 7u);
  EXPECT_EQ(e.text(), QStringLiteral("20")) << "a limit does not touch the text";

  // A real type change, INT to DINT, returns true and zeroes both limits.
  EXPECT_TRUE(e.SetVarType(kTypeDInt));
  EXPECT_EQ(e.GetIntValue(1), 0u);
  EXPECT_EQ(e.GetIntValue(2), 0u);

  // REAL uses the float accessors with the same indices; SetValueLimit sets both limits together.
  e.SetTypeValue(kTypeReal, 1.5f, -2.0f, 2.0f);
  EXPECT_EQ(e.GetFloatValue(), 1.5f);
  EXPECT_EQ(e.GetFloatValue(1), -2.0f);
  EXPECT_EQ(e.GetFloatValue(2), 2.0f);
  e.SetValueLimit(-8.0f, 8.0f);
  EXPECT_EQ(e.GetFloatValue(1), -8.0f);
  EXPECT_EQ(e.GetFloatValue(2), 8.0f);
}

TEST_F(VarEditTest, DecimalsOnlyZeroToFive) {
  TPFS7VarEdit e;
  e.SetTypeValue(kTypeReal, 2.125f);
  EXPECT_EQ(e.text(), QStringLiteral("2"));
  // At 0 decimals 2.125 shows as '2' and setting 3 re-shows it with three decimals, while 6 and -1
  // are ignored and leave 3, so only 0 to 5 take effect.
  e.SetVarDot(3);
  EXPECT_EQ(e.text(), QStringLiteral("2.125"));
  e.SetVarDot(6);
  EXPECT_EQ(e.VarDot(), 3);
  e.SetVarDot(-1);
  EXPECT_EQ(e.VarDot(), 3);
  e.SetVarDot(5);
  EXPECT_EQ(e.text(), QStringLiteral("2.12500"));
}

// Typing with real key events: refused keys never reach the text.
struct TypingCase {
  const char* name;
  int type;
  int format;
  const char* typed;
  const char* shown;
};

// keyClicks sends real key events, so each character passes the edit's filter. Refused ones never
// reach the text, such as the space in 'tru e' for BOOL text and the '-' in '12:30-15.5' for TOD.
// Nothing is parsed, so '12:3015.5' stays as typed.
TEST_F(VarEditTest, KeyEventsAreFiltered) {
  const TypingCase cases[] = {
      {"int", kTypeInt, dfDecimal, "1a2-b3.", "12-3"},
      {"byte hex", kTypeByte, dfHex, "fgx1", "f1"},
      {"time", kTypeDInt, dfTime, "1D2h3x", "1D2h3"},
      {"bool text", kTypeBool, dfBoolText, "tru e", "true"},
      {"tod", kTypeTod, dfTimeOfDay, "12:30-15.5", "12:3015.5"},
      {"real", kTypeReal, dfFloat, "-1,5e3x", "-1,5e3"},
      {"string", kTypeString, dfDecimal, "a b!", "a b!"},
  };
  for (const auto& c : cases) {
    TPFS7VarEdit e;
    e.SetTypeFormat(c.type, c.format);
    // Clears any text already shown, so the result is only the typed characters.
    e.clear();
    e.show();
    QTest::keyClicks(&e, QString::fromLatin1(c.typed));
    EXPECT_EQ(e.text().toStdString(), c.shown) << c.name;
  }
}

// Enter parses '0042', stores 42, shows it again as '42' and selects it, and emits OnValueChange
// with the edit itself; Enter on an unchanged value emits nothing.
TEST_F(VarEditTest, EnterStoresNormalisesAndReportsAChange) {
  TPFS7VarEdit e;
  e.SetTypeValue(kTypeWord, 12u);
  e.show();
  QSignalSpy spy(&e, &TPFS7VarEdit::OnValueChange);

  e.selectAll();
  QTest::keyClicks(&e, QStringLiteral("0042"));
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(e.GetIntValue(), 42u);
  EXPECT_EQ(e.text(), QStringLiteral("42")) << "shown again in its normal form";
  EXPECT_EQ(e.selectedText(), QStringLiteral("42"));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy[0][0].value<TPFS7VarEdit*>(), &e);

  QTest::keyClick(&e, Qt::Key_Enter);
  EXPECT_EQ(spy.count(), 1) << "no change, no notification";
}

// Enter on 300 for a BYTE fails: the text turns red and stays, the held 12 is kept, IsValueValid
// is false and no signal is sent. Escape brings back '12', selected and black.
TEST_F(VarEditTest, InvalidTextTurnsRedKeepsTheValueAndEscapeRestores) {
  TPFS7VarEdit e;
  e.SetTypeValue(kTypeByte, 12u);
  e.show();
  QSignalSpy spy(&e, &TPFS7VarEdit::OnValueChange);
  EXPECT_EQ(e.palette().color(QPalette::Text), QColor(Qt::black));

  e.selectAll();
  QTest::keyClicks(&e, QStringLiteral("300"));
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_TRUE(e.IsInvalidShown());
  EXPECT_EQ(e.palette().color(QPalette::Text), QColor(Qt::red));
  EXPECT_EQ(e.GetIntValue(), 12u);
  EXPECT_EQ(e.text(), QStringLiteral("300"));
  EXPECT_FALSE(e.IsValueValid());
  EXPECT_EQ(spy.count(), 0);

  // A refused key leaves it red, an allowed one (or a control key) makes it black.
  QTest::keyClick(&e, Qt::Key_A);
  EXPECT_TRUE(e.IsInvalidShown());
  QTest::keyClick(&e, Qt::Key_Backspace);
  EXPECT_FALSE(e.IsInvalidShown());
  EXPECT_EQ(e.text(), QStringLiteral("30"));

  // Appending '0' gives '300' again, so Return fails once more and Escape has something to
  // restore.
  QTest::keyClicks(&e, QStringLiteral("0"));
  QTest::keyClick(&e, Qt::Key_Return);
  ASSERT_TRUE(e.IsInvalidShown());
  QTest::keyClick(&e, Qt::Key_Escape);
  EXPECT_FALSE(e.IsInvalidShown());
  EXPECT_EQ(e.palette().color(QPalette::Text), QColor(Qt::black));
  EXPECT_EQ(e.text(), QStringLiteral("12"));
  EXPECT_EQ(e.selectedText(), QStringLiteral("12"));
  EXPECT_TRUE(e.IsValueValid());
  EXPECT_EQ(spy.count(), 0);
}

// Focus-out checks the text as Enter does when it was modified: '1m30s' stores 90000 ms, 60000
// plus 30000, and fires once.
TEST_F(VarEditTest, LeavingWithAModifiedTextChecksIt) {
  TPFS7VarEdit e;
  e.SetTypeFormat(kTypeTime, dfTime);
  e.SetIntValue(1000u);
  e.show();
  QSignalSpy spy(&e, &TPFS7VarEdit::OnValueChange);

  e.selectAll();
  QTest::keyClicks(&e, QStringLiteral("1m30s"));
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&e, &out);
  EXPECT_EQ(e.GetIntValue(), 90000u);
  EXPECT_EQ(e.text(), QStringLiteral("1m30s"));
  EXPECT_EQ(spy.count(), 1);

  // Unmodified: leaving does not check (and so cannot fire).
  QApplication::sendEvent(&e, &out);
  EXPECT_EQ(spy.count(), 1);
}

// For STRING the whole text becomes the value on Enter, so the typed é arrives as the byte 0xE9;
// Enter again with the same text emits nothing.
TEST_F(VarEditTest, StringTextBecomesTheStringValue) {
  TPFS7VarEdit e;
  e.SetTypeValue(kTypeString, std::string("abc"));
  e.show();
  QSignalSpy spy(&e, &TPFS7VarEdit::OnValueChange);
  EXPECT_EQ(e.text(), QStringLiteral("abc"));
  EXPECT_TRUE(e.IsValueValid());

  // end(false) puts the cursor after 'abc' without selecting, so typing appends.
  e.end(false);
  QTest::keyClicks(&e, QStringLiteral("d"));
  // Sends é as the key event's text with no key code of its own, so the filter sees the character
  // itself.
  QTest::sendKeyEvent(QTest::Click, &e, Qt::Key_unknown, QString(QChar(0x00E9)), Qt::NoModifier);
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(e.GetStrValue(), "abcd\xe9") << "held as 8-bit text";
  EXPECT_EQ(spy.count(), 1);
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(VarEditTest, ShownTextOfTheHeldValueKeepsIt) {
  // A control code shows as a digit; Enter on that text must not turn it
  // into the digit's character code.
  TPFS7VarEdit e;
  e.SetTypeFormat(kTypeChar, dfChar);
  e.SetIntValue(5u);
  EXPECT_EQ(e.text(), QStringLiteral("5"));
  QSignalSpy spy(&e, &TPFS7VarEdit::OnValueChange);
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(e.GetIntValue(), 5u);
  EXPECT_EQ(spy.count(), 0);

  // A REAL shown with fewer decimals keeps its exact value.
  e.SetTypeValue(kTypeReal, 1.25f);
  EXPECT_EQ(e.text(), QStringLiteral("1"));
  QTest::keyClick(&e, Qt::Key_Return);
  EXPECT_EQ(e.GetFloatValue(), 1.25f);
}

// The label sits beside the edit at its spacing, follows each position change and move, and
// mirrors the edit's enabled and visible state; SetLabelShow(false) hides it.
TEST_F(VarEditTest, BoundLabelFollowsTheControl) {
  QWidget parent;
  parent.resize(400, 300);
  auto* e = new TPFS7VarEdit(&parent);
  e->setGeometry(150, 100, 120, 24);
  e->SetLabelShow(true);
  ASSERT_NE(e->EditLabel(), nullptr);
  e->EditLabel()->setText(QStringLiteral("Value"));
  e->SetLabelWidth(60);
  parent.show();
  QLabel* label = e->EditLabel();
  EXPECT_TRUE(label->isVisible());
  // Spacing 3 is scaled by logical DPI over 96: 3 at 96 DPI, and 3 * 144 / 96 = 4 at 144 DPI by
  // integer division.
  const int spacing = 3 * e->logicalDpiY() / 96;

  // Left: its width left of the control, vertically centred.
  EXPECT_EQ(label->geometry().right() + 1 + spacing, e->geometry().left());
  EXPECT_EQ(label->width(), 60);
  // A one-pixel tolerance allows for rounding when centring across an odd height difference.
  EXPECT_NEAR(label->geometry().center().y(), e->geometry().center().y(), 1);

  e->SetLabelPosition(TPFLabelPosition::lpAbove);
  EXPECT_EQ(label->geometry().bottom() + 1 + spacing, e->geometry().top());
  EXPECT_EQ(label->x(), e->x());
  e->SetLabelPosition(TPFLabelPosition::lpBelow);
  EXPECT_EQ(label->y(), e->geometry().bottom() + 1 + spacing);
  e->SetLabelPosition(TPFLabelPosition::lpRight);
  EXPECT_EQ(label->x(), e->geometry().right() + 1 + spacing);

  // The label must follow the move at once, with no event loop run in between.
  e->move(160, 120);
  EXPECT_EQ(label->x(), e->geometry().right() + 1 + spacing) << "moves with the control";

  e->setEnabled(false);
  EXPECT_FALSE(label->isEnabled());
  e->setEnabled(true);
  EXPECT_TRUE(label->isEnabled());
  e->hide();
  EXPECT_FALSE(label->isVisible());
  e->show();
  EXPECT_TRUE(label->isVisible());
  e->SetLabelShow(false);
  EXPECT_FALSE(label->isVisible());
}

}  // namespace
