// Value ranges compare by the variable's data type; lists and tables choose
// their entry, or the first one, and refuse damaged lists.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectDrawing.h"

using namespace kv;

namespace {

// REAL bounds and values travel as the float's raw 32-bit pattern, so RangeHolds takes the same
// int32 arguments for every data type.
int32_t FloatBits(float f) { return std::bit_cast<int32_t>(f); }

// Grows the buffer by four bytes and writes v into them little-endian. Put16 below does the same
// with two bytes.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  PutLE32(b.data() + b.size() - 4, v);
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.resize(b.size() + 2);
  PutLE16(b.data() + b.size() - 2, v);
}

// A value-range list entry whose image list names image offset `tag`.
void Entry(std::vector<uint8_t>& b, int32_t low, int32_t high, uint32_t tag, int sizeOverride = -1) {
  // Entry layout: low, high, size, then a twelve-byte image list (u16 1, u32 4, u16 1033, u32
  // tag). That is 4+4+2+2+4+2+4 = 22 bytes in all.
  Put32(b, uint32_t(low));
  Put32(b, uint32_t(high));
  // 22 is the entry's own length, so the next entry starts right after it. ListWithoutEndIsRefused
  // passes other sizes here.
  Put16(b, uint16_t(sizeOverride >= 0 ? sizeOverride : 22));
  Put16(b, 1);
  Put32(b, 4);
  Put16(b, 1033);
  Put32(b, tag);
}

// Reads the tag at byte 8 of the returned span, which matches the twelve bytes Entry writes after
// its size field. A shorter or empty span gives 0.
uint32_t TagOf(std::span<const uint8_t> images) { return images.size() >= 12 ? GetLE32(images.data() + 8) : 0; }

}  // namespace

TEST(ValueRange, ComparisonFollowsTheDataType) {
  struct Case {
    const char* name;
    uint8_t type;
    int32_t low, high, value;
    bool holds;
  } const cases[] = {
      {"INT signed", kDmgrInt, -10, 10, -5, true},
      {"DINT signed below", kDmgrDInt, -10, 10, -11, false},
      {"CHAR signed", kDmgrChar, -128, -1, -3, true},
      {"TIME signed", kDmgrTime, -1000, 0, -1, true},
      {"WORD unsigned", kDmgrWord, 0, 100, -5, false},
      {"DWORD unsigned high", kDmgrDWord, int32_t(0x80000000u), int32_t(0xFFFFFFFFu), -1, true},
      {"BYTE unsigned", kDmgrByte, 0, 255, 200, true},
      {"REAL inside", kDmgrReal, FloatBits(-1.5f), FloatBits(2.5f), FloatBits(0.25f), true},
      {"REAL outside", kDmgrReal, FloatBits(-1.5f), FloatBits(2.5f), FloatBits(-2.0f), false},
      {"COUNTER", kDmgrCounter, 0, 999, 5, true},
      {"DT never", kDmgrDateTime, INT32_MIN, INT32_MAX, 0, false},
      {"STRING never", kDmgrString, INT32_MIN, INT32_MAX, 0, false},
  };
  // The same bit patterns give opposite answers by type. For example, WORD reads -5 as 0xFFFFFFFB,
  // which is above 100.
  for (const Case& c : cases) EXPECT_EQ(RangeHolds(c.low, c.high, c.value, c.type), c.holds) << c.name;
}

TEST(ValueRange, ListChoosesTheFirstHoldingEntryElseTheFirst) {
  std::vector<uint8_t> list;
  Entry(list, 0, 9, 100);
  Entry(list, 5, 19, 200);
  Entry(list, -9, -1, 300);
  EXPECT_EQ(TagOf(ChooseValueRange(list, 7, kDmgrInt)), 100u);
  EXPECT_EQ(TagOf(ChooseValueRange(list, 15, kDmgrInt)), 200u);
  EXPECT_EQ(TagOf(ChooseValueRange(list, -3, kDmgrInt)), 300u);
  // As unsigned, -3 is 0xFFFFFFFD, which lies in 0xFFFFFFF7 .. 0xFFFFFFFF. It is outside 0..9 and
  // 5..19, so only the third entry holds.
  EXPECT_EQ(TagOf(ChooseValueRange(list, -3, kDmgrDWord)), 300u) << "unsigned, -9 .. -1 is the top of the range";
  std::vector<uint8_t> mixed;
  Entry(mixed, 100, 200, 100);
  Entry(mixed, -5, 5, 200);
  EXPECT_EQ(TagOf(ChooseValueRange(mixed, -2, kDmgrInt)), 200u);
  EXPECT_EQ(TagOf(ChooseValueRange(mixed, -2, kDmgrDWord)), 100u) << "unsigned: -5 .. 5 holds nothing, the first";
  // 50 lies in no entry, so the first entry is the fallback.
  EXPECT_EQ(TagOf(ChooseValueRange(list, 50, kDmgrInt)), 100u);
}

TEST(ValueRange, ListWithoutEndIsRefused) {
  // The second entry's size is the only thing changed. Sizes below the 10-byte head, below 22, one
  // past, or far beyond the buffer each refuse the whole list, even though the first entry holds
  // 5.
  for (const int size : {0, 9, 15, 23, 4000}) {
    std::vector<uint8_t> list;
    Entry(list, 0, 9, 100);
    Entry(list, 10, 19, 200, size);
    EXPECT_TRUE(ChooseValueRange(list, 5, kDmgrInt).empty()) << size;
  }
  std::vector<uint8_t> cut;
  Entry(cut, 0, 9, 100);
  // Five bytes are fewer than the ten of low, high and size.
  cut.resize(cut.size() + 5);  // a head that is not whole
  EXPECT_TRUE(ChooseValueRange(cut, 5, kDmgrInt).empty());
  EXPECT_TRUE(ChooseValueRange({}, 5, kDmgrInt).empty());
}

TEST(ValueRange, TableOfSixteenByteEntries) {
  std::vector<uint8_t> table;
  // Each entry is low, high, offset, size, and size is offset / 10, so 1000 gives 100.
  for (const auto& [low, high, offset] : {std::tuple{0, 9, 1000u}, std::tuple{5, 9, 2000u}, std::tuple{20, 29, 3000u}}) {
    Put32(table, uint32_t(low));
    Put32(table, uint32_t(high));
    Put32(table, offset);
    Put32(table, offset / 10);
  }
  table.resize(table.size() + 7);  // a partial entry at the end is not read
  RangeTarget t;
  ASSERT_TRUE(ChooseRangeEntry(table, 7, kDmgrInt, &t));
  EXPECT_EQ(t.offset, 1000u);
  EXPECT_EQ(t.size, 100u);
  // With the last flag, 7 holds in both 0..9 and 5..9, and the later entry wins.
  ASSERT_TRUE(ChooseRangeEntry(table, 7, kDmgrInt, &t, true));
  EXPECT_EQ(t.offset, 2000u) << "the last holding entry";
  ASSERT_TRUE(ChooseRangeEntry(table, 25, kDmgrInt, &t));
  EXPECT_EQ(t.offset, 3000u);
  ASSERT_TRUE(ChooseRangeEntry(table, 99, kDmgrInt, &t, true));
  EXPECT_EQ(t.offset, 1000u) << "none: the first";
  // Fifteen bytes hold no whole sixteen-byte entry.
  EXPECT_FALSE(ChooseRangeEntry(std::span<const uint8_t>(table).first(15), 7, kDmgrInt, &t));
}
