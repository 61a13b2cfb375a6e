// Conversions between PLC bytes and values, and the reference record.
#include "datamgr/Dmgr_s7data.h"

#include <gtest/gtest.h>

#include <vector>

namespace kv {
namespace {

// FromBytes reads area and type, then db, address and size as little-endian 16-bit words, then
// mask and bit; 0x0C, 0x01 gives db 0x010C. ToBytes writes the same ten bytes back.
TEST(VarRef, ReadsTheTenLittleEndianBytes) {
  const uint8_t bytes[] = {0x84, 0x05, 0x0C, 0x01, 0x34, 0x12, 0x02, 0x00, 0x08, 0x03};
  auto r = TDMGR_VarRef::FromBytes(bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->area, 0x84);
  EXPECT_EQ(r->type, kDmgrInt);
  EXPECT_EQ(r->db, 0x010C);
  EXPECT_EQ(r->address, 0x1234);
  EXPECT_EQ(r->size, 2);
  EXPECT_EQ(r->mask, 0x08);
  EXPECT_EQ(r->bit, 3);
  uint8_t back[10];
  r->ToBytes(back);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 10), std::vector<uint8_t>(bytes, bytes + 10));
}

TEST(VarRef, RefusesShortInput) {
  // Nine bytes are one short of ten, so this input gives no reference, just as empty input does.
  const uint8_t bytes[9] = {0x84};
  EXPECT_FALSE(TDMGR_VarRef::FromBytes(bytes).has_value());
  EXPECT_FALSE(TDMGR_VarRef::FromBytes({}).has_value());
}

// A reference is a variable only when both its area and its size are non-zero.
TEST(VarRef, NoVariableWithoutAreaOrSize) {
  EXPECT_FALSE((TDMGR_VarRef{0, kDmgrByte, 0, 10, 1}).IsVariable());
  EXPECT_FALSE((TDMGR_VarRef{0x83, kDmgrByte, 0, 10, 0}).IsVariable());
  EXPECT_TRUE((TDMGR_VarRef{0x83, kDmgrByte, 0, 10, 1}).IsVariable());
}

// Expected time words for `ms`: the BCD form is a base nibble followed by three BCD digits, and
// the binary form keeps the base in bits 12-13 with the count below; 0x13E7 is base 1 with count
// 999.
struct TimeCase {
  const char* name;
  int64_t ms;
  uint16_t bcd;
  uint16_t binary;
};

class TimeWords : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeWords, EncodeInBothForms) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(MsToTimeWord(c.ms, true), c.bcd) << c.name;
  EXPECT_EQ(MsToTimeWord(c.ms, false), c.binary) << c.name;
}

// The base picks the unit: 0 is 10 ms, 1 is 100 ms, 2 is 1 s and 3 is 10 s. 12345 ms is 123 units
// of 100 ms, giving BCD 0x1123 and binary 0x1000 + 123 = 0x107B. 99951 ms passes base 1's top of
// 99950 and becomes 100 units of 1 s, 0x2100. Negative input gives 0, and anything above 9990000
// ms stays at 999 units of 10 s.
INSTANTIATE_TEST_SUITE_P(
    Limits, TimeWords,
    ::testing::Values(TimeCase{"zero", 0, 0x0000, 0x0000}, TimeCase{"negative", -50, 0x0000, 0x0000},
                      TimeCase{"ten ms", 10, 0x0001, 0x0001}, TimeCase{"base0 top", 9995, 0x0999, 0x03E7},
                      TimeCase{"base1 first", 10000, 0x1100, 0x1064}, TimeCase{"base1 rounds", 12345, 0x1123, 0x107B},
                      TimeCase{"base1 top", 99950, 0x1999, 0x13E7}, TimeCase{"base2 first", 99951, 0x2100, 0x2064},
                      TimeCase{"base2 top", 999550, 0x2999, 0x23E7}, TimeCase{"base3 first", 999551, 0x3100, 0x3064},
                      TimeCase{"base3 top", 9990000, 0x3999, 0x33E7}, TimeCase{"above", 50000000, 0x3999, 0x33E7}),
    [](const auto& tc) {
      // Spaces become underscores, because gtest parameter names may hold only letters, digits and
      // underscores.
      std::string n = tc.param.name;
      for (char& ch : n) {
        if (ch == ' ') ch = '_';
      }
      return n;
    });

TEST(TimeWords, DecodeBothForms) {
  EXPECT_EQ(TimeWordToMs(0x0999, true), 9990);
  EXPECT_EQ(TimeWordToMs(0x1100, true), 10000);
  // Base 2 (1 s) times BCD 012 gives 12000 ms.
  EXPECT_EQ(TimeWordToMs(0x2012, true), 12000);
  // Binary base 3 with count 0x3E7 = 999 gives 999 * 10 s = 9990000 ms.
  EXPECT_EQ(TimeWordToMs(0x33E7, false), 9990000);
  EXPECT_EQ(TimeWordToMs(0x1064, false), 10000);
  // Binary counts use the low 10 bits only.
  EXPECT_EQ(TimeWordToMs(0x0C01, false), 10);
}

// ToBcd3 clamps the value to 0..999 before encoding, so 1000 gives 0x0999 and -7 gives 0.
TEST(Bcd3, EncodesAndClamps) {
  EXPECT_EQ(ToBcd3(123), 0x0123);
  EXPECT_EQ(ToBcd3(0), 0x0000);
  EXPECT_EQ(ToBcd3(999), 0x0999);
  EXPECT_EQ(ToBcd3(1000), 0x0999);
  EXPECT_EQ(ToBcd3(-7), 0x0000);
}

TEST(Bcd3, DecodesWithBadPairsAsNinetyNine) {
  EXPECT_EQ(FromBcd3(0x0123), 123);
  EXPECT_EQ(FromBcd3(0x0999), 999);
  // A byte that is not valid BCD reads as 99: in 0x01A5 the hundreds stay 1 and A5 becomes 99,
  // giving 199.
  EXPECT_EQ(FromBcd3(0x01A5), 199);
  EXPECT_EQ(FromBcd3(0x00FF), 99);
}

// A reference, its big-endian PLC bytes, and the value DecodeValue should give plain and with its
// raw flag set.
struct ReadCase {
  const char* name;
  TDMGR_VarRef ref;
  std::vector<uint8_t> bytes;
  int32_t value;
  int32_t raw;
};

class Decode : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Decode, ValueAndRawValue) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(DecodeValue(c.ref, c.bytes.data(), c.bytes.size(), false), c.value) << c.name;
  EXPECT_EQ(DecodeValue(c.ref, c.bytes.data(), c.bytes.size(), true), c.raw) << c.name;
}

constexpr uint8_t DB = kDmgrAreaDataBlock;

// Traces: an INT {FF, FE} is -2 as a value but 65534 raw, while REAL gives its bit pattern both
// ways. An S7 timer {10, 64} is binary base 1, count 100, so 10000 ms, and its raw form becomes
// the BCD word 0x1100. An S7 counter {FC, 7B} counts 0x7B = 123 from its low bits, raw 0x0123 in
// BCD. Too few bytes and DATE_AND_TIME both give 0.
INSTANTIATE_TEST_SUITE_P(
    Types, Decode,
    ::testing::Values(
        ReadCase{"bool_set", {DB, kDmgrBool, 1, 6, 1, 0x08, 3}, {0x08}, 1, 1},
        ReadCase{"bool_clear", {DB, kDmgrBool, 1, 6, 1, 0x08, 3}, {0xF7}, 0, 0},
        ReadCase{"byte", {DB, kDmgrByte, 1, 0, 1}, {0xFF}, 255, 255},
        ReadCase{"char_signed", {DB, kDmgrChar, 1, 0, 1}, {0xFF}, -1, -1},
        ReadCase{"word", {DB, kDmgrWord, 1, 0, 2}, {0xFF, 0xFE}, 65534, 65534},
        ReadCase{"date", {DB, kDmgrDate, 1, 0, 2}, {0x80, 0x01}, 0x8001, 0x8001},
        ReadCase{"int_negative", {DB, kDmgrInt, 1, 0, 2}, {0xFF, 0xFE}, -2, 65534},
        ReadCase{"dint", {DB, kDmgrDInt, 1, 0, 4}, {0xFF, 0xFF, 0xFF, 0xFE}, -2, -2},
        ReadCase{"real_bits", {DB, kDmgrReal, 1, 0, 4}, {0x40, 0x60, 0x00, 0x00}, 0x40600000, 0x40600000},
        ReadCase{"s5time", {DB, kDmgrS5Time, 1, 0, 2}, {0x11, 0x00}, 10000, 0x1100},
        ReadCase{"timer_in_db", {DB, kDmgrTimer, 1, 0, 2}, {0x20, 0x12}, 12000, 0x2012},
        ReadCase{"s7_timer", {kDmgrAreaTimers, kDmgrTimer, 0, 3, 1}, {0x10, 0x64}, 10000, 0x1100},
        ReadCase{"counter_in_db", {DB, kDmgrCounter, 1, 0, 2}, {0x01, 0x23}, 123, 0x0123},
        ReadCase{"counter_bad_bcd", {DB, kDmgrCounter, 1, 0, 2}, {0x00, 0xAB}, 99, 0x00AB},
        ReadCase{"s7_counter", {kDmgrAreaCounters, kDmgrCounter, 0, 5, 1}, {0xFC, 0x7B}, 123, 0x0123},
        ReadCase{"too_few_bytes", {DB, kDmgrDInt, 1, 0, 4}, {0x01, 0x02}, 0, 0},
        ReadCase{"date_and_time", {DB, kDmgrDateTime, 1, 0, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

// A reference and value, the item EncodeWriteItem should build for them, and the bytes it should
// write.
struct WriteCase {
  const char* name;
  TDMGR_VarRef ref;
  int32_t value;
  uint8_t type, area;
  uint16_t count;
  uint32_t bitAddress;
  std::vector<uint8_t> bytes;
};

class Encode : public ::testing::TestWithParam<WriteCase> {};

TEST_P(Encode, ItemAndBytes) {
  const WriteCase& c = GetParam();
  s7_any item;
  uint8_t out[64];
  // EncodeWriteItem returns how many bytes it wrote into `out`, or -1.
  const int n = EncodeWriteItem(c.ref, c.value, &item, out, sizeof out);
  ASSERT_EQ(n, static_cast<int>(c.bytes.size())) << c.name;
  EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.name;
  EXPECT_EQ(item.syntax, 0x10);
  EXPECT_EQ(item.type, c.type) << c.name;
  EXPECT_EQ(item.area, c.area) << c.name;
  EXPECT_EQ(item.Count(), c.count) << c.name;
  EXPECT_EQ(item.BitAddress(), c.bitAddress) << c.name;
}

// Traces: the bool at byte 6, bit 3 has bit address 6*8+3 = 51, and any non-zero value writes
// 0x01. Counters and timers in a data block go out as WORD items in BCD, with 5000 clamped to
// 0x0999. S7 counters and timers keep their own type and area and use the binary form, so 10000 ms
// is 0x1064. A 4-byte WORD range counts 2 words, and only the first one gets the value.
INSTANTIATE_TEST_SUITE_P(
    Types, Encode,
    ::testing::Values(
        WriteCase{"bool", {DB, kDmgrBool, 1, 6, 1, 0x08, 3}, 5, kDmgrBool, DB, 1, 51, {0x01}},
        WriteCase{"bool_zero", {DB, kDmgrBool, 1, 6, 1, 0x08, 3}, 0, kDmgrBool, DB, 1, 51, {0x00}},
        WriteCase{"byte_low", {0x83, kDmgrByte, 0, 10, 1}, 0x1234, kDmgrByte, 0x83, 1, 80, {0x34}},
        WriteCase{"int", {DB, kDmgrInt, 1, 4, 2}, -2, kDmgrInt, DB, 1, 32, {0xFF, 0xFE}},
        WriteCase{"dword", {DB, kDmgrDWord, 1, 8, 4}, 0x01020304, kDmgrDWord, DB, 1, 64, {1, 2, 3, 4}},
        WriteCase{"s5time_base0_top", {DB, kDmgrS5Time, 1, 0, 2}, 9995, kDmgrS5Time, DB, 1, 0, {0x09, 0x99}},
        WriteCase{"s5time_base1", {DB, kDmgrS5Time, 1, 0, 2}, 10000, kDmgrS5Time, DB, 1, 0, {0x11, 0x00}},
        WriteCase{"counter_in_db", {DB, kDmgrCounter, 1, 2, 2}, 123, kDmgrWord, DB, 1, 16, {0x01, 0x23}},
        WriteCase{"counter_in_db_clamped", {DB, kDmgrCounter, 1, 2, 2}, 5000, kDmgrWord, DB, 1, 16, {0x09, 0x99}},
        WriteCase{"s7_counter", {kDmgrAreaCounters, kDmgrCounter, 0, 5, 1}, 123, kDmgrCounter, kS7AreaCounters, 1, 5,
                  {0x00, 0x7B}},
        WriteCase{"s7_timer", {kDmgrAreaTimers, kDmgrTimer, 0, 3, 1}, 10000, kDmgrTimer, kS7AreaTimers, 1, 3,
                  {0x10, 0x64}},
        WriteCase{"timer_in_db", {DB, kDmgrTimer, 1, 0, 2}, 10000, kDmgrWord, DB, 1, 0, {0x11, 0x00}},
        WriteCase{"word_range", {DB, kDmgrWord, 1, 0, 4}, 0xABCD, kDmgrWord, DB, 2, 0, {0xAB, 0xCD, 0, 0}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Encode, RefusesTypesNotWrittenAndShortRoom) {
  s7_any item;
  uint8_t out[8];
  // DATE_AND_TIME and STRING are refused with -1, and so is a DINT given only 3 bytes of room.
  EXPECT_EQ(EncodeWriteItem({DB, kDmgrDateTime, 1, 0, 8}, 1, &item, out, sizeof out), -1);
  EXPECT_EQ(EncodeWriteItem({DB, kDmgrString, 1, 0, 12}, 1, &item, out, sizeof out), -1);
  EXPECT_EQ(EncodeWriteItem({DB, kDmgrDInt, 1, 0, 4}, 1, &item, out, 3), -1);
}

}  // namespace
}  // namespace kv
