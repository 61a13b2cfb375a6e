/*
 * Table-driven tests for data-type sizes, address text parsing and printing, block names and type
 * codes, and the count and address arithmetic of S7AnyConvert and S7AnyDecrement. Each test loops
 * over an array of rows and tags failures with the input, so new cases are new rows. The
 * round-trip test needs printing to give back exactly the text that was parsed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "s7/S7Address.h"
#include "s7/S7Protocol.h"

using namespace kv;
using namespace kv::s7proto;

// BOOL counts round up to bytes (9 bits give 2). Count 0 gives one element's size (BOOL 1, INT 2).
// Unknown types 13, 0 and 255 give 0.
TEST(S7DataTypeSize, Table) {
  struct Case {
    int type, count, size;
  } cases[] = {
      {kTypeBool, 0, 1},   {kTypeBool, 1, 1},      {kTypeBool, 8, 1},      {kTypeBool, 9, 2},
      {kTypeByte, 5, 5},   {kTypeChar, 3, 3},      {kTypeWord, 2, 4},      {kTypeInt, 0, 2},
      {kTypeDWord, 3, 12}, {kTypeDInt, 1, 4},      {kTypeReal, 4, 16},     {kTypeDate, 1, 2},
      {kTypeTod, 1, 4},    {kTypeTime, 2, 8},      {kTypeS5Time, 1, 2},    {kTypeDateTime, 2, 16},
      {kTypeString, 1, 62}, {kTypeCounter, 3, 6},  {kTypeTimer, 1, 2},     {13, 1, 0},
      {0, 1, 0},           {255, 4, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(S7DataTypeSize(c.type, c.count), c.size) << "type " << c.type << " count " << c.count;
}

// The bit address is byte*8+bit: "DB5.DBX2.3" gives 2*8+3=19, and "MW10" gives 80. Timers and
// counters carry their number (T5 gives 5). Size covers the whole range: "M10.0 BOOL 12" gives 2.
// Lowercase, leading spaces and the letters E, A and Z (inputs, outputs, counters) are accepted.
TEST(S7StrToAny, ParsesAddresses) {
  struct Case {
    const char* text;
    uint8_t type;
    uint16_t count;
    uint16_t db;
    uint8_t area;
    uint32_t bitAddress;
    int size;
  } cases[] = {
      {"MW10", kTypeWord, 1, 0, kAreaFlags, 80, 2},
      {"DB5.DBX2.3", kTypeBool, 1, 5, kAreaDB, 19, 1},
      {"DB5.DBX2.0 REAL 4", kTypeReal, 4, 5, kAreaDB, 16, 16},
      {"db5.dbx2.0 real 4", kTypeReal, 4, 5, kAreaDB, 16, 16},
      {"  I0.1", kTypeBool, 1, 0, kAreaInputs, 1, 1},
      {"E1.7", kTypeBool, 1, 0, kAreaInputs, 15, 1},
      {"QB3", kTypeByte, 1, 0, kAreaOutputs, 24, 1},
      {"AW4", kTypeWord, 1, 0, kAreaOutputs, 32, 2},
      {"MD100", kTypeDWord, 1, 0, kAreaFlags, 800, 4},
      {"M10.0 BOOL 12", kTypeBool, 12, 0, kAreaFlags, 80, 2},
      {"DB1.DBX0.0 BYTE 10", kTypeByte, 10, 1, kAreaDB, 0, 10},
      {"DB1.DBX4.0 DATE_AND_TIME 1", kTypeDateTime, 1, 1, kAreaDB, 32, 8},
      {"DB1.DBX4.0 DT 2", kTypeDateTime, 2, 1, kAreaDB, 32, 16},
      {"DB1.DBX6.0 S5TIME 1", kTypeS5Time, 1, 1, kAreaDB, 48, 2},
      {"SDB2.DBB1", kTypeByte, 1, 2, kAreaSDB, 8, 1},
      {"DB65535.DBW65534", kTypeWord, 1, 65535, kAreaDB, 65534u * 8, 2},
      {"T5", kTypeTimer, 1, 0, kAreaTimer, 5, 2},
      {"C7", kTypeCounter, 1, 0, kAreaCounter, 7, 2},
      {"Z300", kTypeCounter, 1, 0, kAreaCounter, 300, 2},
  };
  for (const auto& c : cases) {
    s7_any a;
    int size = -1;
    ASSERT_EQ(S7StrToAny(c.text, &a, &size), 0) << c.text;
    EXPECT_EQ(a.syntax, 0x10) << c.text;
    EXPECT_EQ(a.type, c.type) << c.text;
    EXPECT_EQ(a.Count(), c.count) << c.text;
    EXPECT_EQ(a.DbNumber(), c.db) << c.text;
    EXPECT_EQ(a.area, c.area) << c.text;
    EXPECT_EQ(a.BitAddress(), c.bitAddress) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
}

// Rejected: a bit over 7, DB0, a wrong or missing DB separator, an offset over 65535, count 0,
// trailing text, and a type suffix on a word form or a timer. Null text or a null output also
// return -1.
TEST(S7StrToAny, RejectsSyntaxErrors) {
  const char* bad[] = {
      "",           "X",          "MW10 INT 2",  "M10",        "M10.8",      "DB0.DBW0",  "DB1.DW0",
      "DB1DBW0",    "MW",         "MW70000",     "M1.0 FOO 3", "M1.0 INT 0", "T",         "T5 INT 1",
      "MB1 extra",  "M1.0 INT x",
  };
  for (const char* t : bad) {
    s7_any a;
    EXPECT_EQ(S7StrToAny(t, &a, nullptr), -1) << t;
  }
  EXPECT_EQ(S7StrToAny("MW10", nullptr, nullptr), -1);
  EXPECT_EQ(S7StrToAny(nullptr, nullptr, nullptr), -1);
}

// A text that prints differently from how it was written fails here, so the list holds only the
// printer's own spellings.
TEST(S7AnyToStr, RoundTrips) {
  const char* texts[] = {
      "MW10",     "MB0",          "MD4",           "M10.3",         "I0.0",          "Q1.7",
      "IW2",      "DB5.DBX2.3",   "DB5.DBB7",      "DB5.DBW8",      "DB5.DBD12",     "DB5.DBX2.0 REAL 4",
      "DB1.DBX0.0 BOOL 12",        "DB1.DBX0.0 BYTE 10", "M0.0 INT 1", "DB3.DBX4.0 DT 1", "M2.0 WORD 3",
      "SDB2.DBB1", "T5",            "C7",            "DB1.DBX6.0 S5TIME 2", "DB1.DBX6.0 TIME 1",
  };
  for (const char* t : texts) {
    s7_any a;
    ASSERT_EQ(S7StrToAny(t, &a, nullptr), 0) << t;
    EXPECT_EQ(S7AnyToStr(a), t);
  }
}

// These records do not come from the parser. CHAR prints as MB for count 1 and as BYTE 4 for count
// 4. An empty result marks records the printer refuses: count 0, an unknown type, or another area.
TEST(S7AnyToStr, PrintsOtherRecords) {
  struct Case {
    s7_any any;
    const char* text;
  } cases[] = {
      {s7_any::Make(kAreaDI, 9, kTypeInt, 2, 4), "DI9.DBX4.0 INT 2"},
      {s7_any::Make(kAreaDB, 2, kTypeString, 1, 10), "DB2.DBX10.0 STRING 1"},
      {s7_any::Make(kAreaFlags, 0, kTypeChar, 1, 3), "MB3"},
      {s7_any::Make(kAreaFlags, 0, kTypeChar, 4, 3), "M3.0 BYTE 4"},
      {s7_any::Make(kAreaFlags, 0, kTypeWord, 0, 3), ""},    // count 0
      {s7_any::Make(kAreaFlags, 0, 13, 1, 3), ""},           // unknown type
      {s7_any::Make(0x80, 0, kTypeByte, 1, 3), ""},          // unprinted area
      {s7_any::Make(0x87, 0, kTypeByte, 1, 3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S7AnyToStr(c.any), c.text);
  // A hand-built timer takes its number from address[1] and address[2] (12). The project timer and
  // counter areas print as T and C, and a syntax byte other than 0x10 prints nothing.
  s7_any t{};
  t.syntax = 0x10;
  t.type = kTypeTimer;
  t.SetCount(1);
  t.area = kAreaProjectTimer;
  t.address[1] = 0;
  t.address[2] = 12;
  EXPECT_EQ(S7AnyToStr(t), "T12");
  t.area = kAreaProjectCounter;
  EXPECT_EQ(S7AnyToStr(t), "C12");
  t.syntax = 0x11;
  EXPECT_EQ(S7AnyToStr(t), "");
}

// BlockNameAsc prints UNK for an unknown code, and BlockTypeAscOfName is case-sensitive ("db"
// gives 0). The BlockTypeAscii check reads memory order, so its bytes must be '0' then '8' in
// memory.
TEST(BlockNames, Table) {
  EXPECT_EQ(BlockName(10, 12), "DB12");
  EXPECT_EQ(BlockName(8, 1), "OB1");
  EXPECT_EQ(BlockName(15, 3), "SFB3");
  EXPECT_EQ(BlockName(9, 3), "");
  EXPECT_EQ(BlockNameAsc(0x3046, 3), "SFB3");
  EXPECT_EQ(BlockNameAsc(0x3041, 7), "DB7");
  EXPECT_EQ(BlockNameAsc(0x3039, 7), "UNK7");
  for (const char* name : {"OB", "DB", "SDB", "FC", "SFC", "FB", "SFB"})
    EXPECT_EQ(BlockTypeNameAsc(BlockTypeAscOfName(name)), name);
  EXPECT_EQ(BlockTypeAscOfName("SDB"), 0x3042);
  EXPECT_EQ(BlockTypeAscOfName("db"), 0);
  EXPECT_EQ(BlockTypeNameAsc(0x3039), "");
  uint16_t ob = BlockTypeAscii(8);
  const char* bytes = reinterpret_cast<const char*>(&ob);
  EXPECT_EQ(bytes[0], '0');
  EXPECT_EQ(bytes[1], '8');
  EXPECT_EQ(BlockTypeAscii(99), 0);
  for (int code : {8, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(BlockTypeHex(BlockTypeAscii(code)), code);
  EXPECT_EQ(BlockTypeHex(0x1234), 0);
}

// The budget is in bytes and the count is rounded down to fit. REAL 10 with budget 12 gives 3,
// BOOL with budget 2 gives 16 bits, and DT with budget 17 gives 2. CHAR 3 with budget 40 stays 3.
// Errors leave the new count at -1.
TEST(S7AnyConvert, LimitsCountToBudget) {
  struct Case {
    uint8_t type;
    uint16_t count;
    int budget;
    int result;
    int newCount;
  } cases[] = {
      {kTypeReal, 10, 12, 0, 3},   {kTypeBool, 100, 2, 0, 16},   {kTypeByte, 10, 4, 0, 4},
      {kTypeChar, 3, 40, 0, 3},    {kTypeWord, 10, 5, 0, 2},     {kTypeDateTime, 5, 17, 0, 2},
      {kTypeTime, 9, 8, 0, 2},     {kTypeCounter, 9, 6, 0, 3},   {13, 1, 10, kS7AnyBadType, -1},
      {20, 1, 10, kS7AnyBadType, -1}, {30, 1, 10, kS7AnyBadType, -1}, {kTypeByte, 1, 0, kS7AnyBadArgument, -1},
  };
  for (const auto& c : cases) {
    s7_any src = s7_any::Make(kAreaDB, 1, c.type, c.count, 0), dst;
    int n = -1;
    EXPECT_EQ(S7AnyConvert(&src, &dst, c.budget, &n), c.result) << int(c.type);
    EXPECT_EQ(n, c.newCount) << int(c.type);
    if (c.result == 0) {
      EXPECT_EQ(dst.Count(), c.newCount);
    }
  }
  s7_any src = s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0), dst;
  EXPECT_EQ(S7AnyConvert(nullptr, &dst, 10, nullptr), kS7AnyBadArgument);
  EXPECT_EQ(S7AnyConvert(&src, nullptr, 10, nullptr), kS7AnyBadArgument);
  src.syntax = 0;
  EXPECT_EQ(S7AnyConvert(&src, &dst, 10, nullptr), kS7AnyBadArgument);
}

// The range start moves by n and the count drops by n. BOOL moves in bits (8+6+3), and other types
// move n bytes whatever their width: WORD by 4 bytes, not 8.
TEST(S7AnyDecrement, AdvancesTheRange) {
  s7_any b = s7_any::Make(kAreaFlags, 0, kTypeBool, 20, 1, 6);
  ASSERT_EQ(S7AnyDecrement(&b, 3), 0);
  EXPECT_EQ(b.Count(), 17);
  EXPECT_EQ(b.BitAddress(), 8u + 6 + 3);
  EXPECT_EQ(b.area, kAreaFlags);

  s7_any w = s7_any::Make(kAreaDB, 4, kTypeWord, 10, 100);
  ASSERT_EQ(S7AnyDecrement(&w, 4), 0);
  EXPECT_EQ(w.Count(), 6);
  EXPECT_EQ(w.BitAddress(), (100u + 4) * 8);  // n bytes, whatever the element width

  s7_any all = s7_any::Make(kAreaDB, 4, kTypeByte, 5, 0);
  ASSERT_EQ(S7AnyDecrement(&all, 9), 0);  // at most the count
  EXPECT_EQ(all.Count(), 0);
  EXPECT_EQ(all.BitAddress(), 40u);

  // (0xFFFF+1)*8 is 0x80000, which wraps to 0 within 19 address bits while the area stays
  // unchanged.
  s7_any top = s7_any::Make(kAreaDB, 4, kTypeByte, 5, 0xFFFF);
  ASSERT_EQ(S7AnyDecrement(&top, 1), 0);  // stays inside the 19 address bits
  EXPECT_EQ(top.BitAddress(), 0u);
  EXPECT_EQ(top.area, kAreaDB);

  s7_any t;
  ASSERT_EQ(S7StrToAny("T5", &t, nullptr), 0);
  t.SetCount(4);
  ASSERT_EQ(S7AnyDecrement(&t, 2), 0);
  EXPECT_EQ(t.Number(), 7);
  EXPECT_EQ(t.area, kAreaTimer);

  s7_any s = s7_any::Make(kAreaDB, 4, kTypeString, 1, 0);
  EXPECT_EQ(S7AnyDecrement(&s, 1), kS7AnyBadType);
  EXPECT_EQ(S7AnyDecrement(nullptr, 1), kS7AnyBadArgument);
}
