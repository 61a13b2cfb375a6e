/*
 * Tests PlcMemory in-process, without a server. Each test builds memory from a fixed area layout.
 * Read turns AnyAddress items into a return code, transport code, length and data for each item,
 * and Write takes WriteItem entries and returns one code per item. Store, StoreBit, Load and
 * AreaSize reach an area's raw bytes; the tests use them both to prepare memory and to check what
 * a Write left behind. Each test makes its own PlcMemory, so no state carries over between tests.
 */
#include "tools/plcsim/PlcMemory.h"

#include <gtest/gtest.h>

#include "tools/plcsim/PlcProtocol.h"
#include "tools/plcsim/tests/PlcTestClient.h"

namespace kv::plcsim {
namespace {

using test::Bytes;
using test::Hex;

// The cases below rely on these sizes: 16 input and 16 output bytes, 32 flag bytes, 8 timers, 8
// counters, DB1 with 10 bytes and DB2 with 100. DB3, DB5 and DB7 are absent.
AreaLayout Layout() {
  AreaLayout l;
  l.inputs = 16;
  l.outputs = 16;
  l.flags = 32;
  l.timers = 8;
  l.counters = 8;
  l.dataBlocks = {{1, 10}, {2, 100}};
  return l;
}

// bitAddress is byte × 8 + bit for byte areas. The timer cases instead count timers with it, where
// 8 is already past the last timer.
AnyAddress Any(uint8_t area, uint16_t db, DataType type, uint16_t count, uint32_t bitAddress) {
  AnyAddress a;
  a.area = area;
  a.db = db;
  a.type = static_cast<uint8_t>(type);
  a.count = count;
  a.bitAddress = bitAddress;
  return a;
}

// code is the expected item return code. transport and length are only compared when code is
// kRetOk.
struct ReadCase {
  const char* name;
  AnyAddress address;
  uint8_t code;
  uint8_t transport;
  uint16_t length;
};

class MemoryRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MemoryRead, GivesTheItemCodeAndTransport) {
  PlcMemory m(Layout());
  const auto& c = GetParam();
  auto r = m.Read(std::vector<AnyAddress>{c.address});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].code, c.code);
  if (c.code == kRetOk) {
    EXPECT_EQ(r[0].transport, c.transport);
    EXPECT_EQ(r[0].length, c.length);
  } else {
    // A refused item must carry no data at all.
    EXPECT_TRUE(r[0].data.empty());
  }
}

// Worked cases. Ten bytes of DB1 are the whole block and give length 80 in bits. A word at byte 9
// needs bytes 9 and 10, so it is out of range. I15.7 is bit 127, the last of 16 bytes, so bit 128
// is past the end. Two REALs report length 8 in bytes, not bits. Two timers from timer 6 are
// timers 6 and 7 and give 4 octets.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryRead,
    ::testing::Values(
        ReadCase{"db_bytes", Any(kAreaDB, 1, DataType::Byte, 10, 0), kRetOk, kTsByte, 80},
        ReadCase{"db_last_byte", Any(kAreaDB, 1, DataType::Byte, 1, 9 * 8), kRetOk, kTsByte, 8},
        ReadCase{"db_one_past_end", Any(kAreaDB, 1, DataType::Byte, 11, 0), kRetAddressOutOfRange, 0, 0},
        ReadCase{"db_start_past_end", Any(kAreaDB, 1, DataType::Word, 1, 9 * 8), kRetAddressOutOfRange, 0, 0},
        ReadCase{"db_missing", Any(kAreaDB, 7, DataType::Byte, 1, 0), kRetObjectMissing, 0, 0},
        ReadCase{"instance_db_is_a_db", Any(kAreaDI, 2, DataType::Int, 2, 0), kRetOk, kTsInt, 32},
        ReadCase{"unknown_area", Any(0x99, 0, DataType::Byte, 1, 0), kRetObjectMissing, 0, 0},
        ReadCase{"real", Any(kAreaFlags, 0, DataType::Real, 2, 0), kRetOk, kTsReal, 8},
        ReadCase{"bit", Any(kAreaInputs, 0, DataType::Bool, 1, 15 * 8 + 7), kRetOk, kTsBit, 1},
        ReadCase{"bit_past_end", Any(kAreaInputs, 0, DataType::Bool, 1, 16 * 8), kRetAddressOutOfRange, 0, 0},
        ReadCase{"twelve_bits", Any(kAreaOutputs, 0, DataType::Bool, 12, 4), kRetOk, kTsBit, 12},
        ReadCase{"timer", Any(kAreaTimer, 0, DataType::Timer, 2, 6), kRetOk, kTsOctet, 4},
        ReadCase{"timer_past_end", Any(kAreaTimer, 0, DataType::Timer, 1, 8), kRetAddressOutOfRange, 0, 0},
        ReadCase{"counter_as_byte", Any(kAreaCounter, 0, DataType::Byte, 1, 0), kRetTypeNotSupported, 0, 0},
        ReadCase{"unknown_type", Any(kAreaFlags, 0, static_cast<DataType>(13), 1, 0), kRetTypeNotSupported, 0, 0},
        ReadCase{"count_zero", Any(kAreaFlags, 0, DataType::Byte, 0, 0), kRetAddressOutOfRange, 0, 0}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(PlcMemory, BitsAreReadAndWrittenOneByOne) {
  PlcMemory m(Layout());
  ASSERT_TRUE(m.Store(kAreaOutputs, 0, 0, Hex("F0 0F")));
  // 12 bits from Q0.4: 1111 (Q0.4-7) then 1111 0000 (Q1.0-7)
  auto r = m.Read(std::vector<AnyAddress>{Any(kAreaOutputs, 0, DataType::Bool, 12, 4)});
  // The 12 bits are packed from the lowest bit up: eight ones fill the first byte, and the four
  // zeros leave the second byte at 00.
  EXPECT_EQ(r[0].data, Hex("FF 00"));
  const Bytes one = {0x01};
  // Bit 8 + 5 is Q1.5. Setting it turns 0F into 2F and leaves Q0 untouched.
  WriteItem w{Any(kAreaOutputs, 0, DataType::Bool, 1, 8 + 5), kTsBit, 1, one};
  EXPECT_EQ(m.Write(std::vector<WriteItem>{w}), Bytes{kRetOk});
  Bytes b(2);
  m.Load(kAreaOutputs, 0, 0, b);
  EXPECT_EQ(b, Hex("F0 2F"));
}

TEST(PlcMemory, WriteNeedsTheLengthTheAddressCovers) {
  PlcMemory m(Layout());
  const Bytes four = Hex("01 02 03 04");
  struct Case {
    WriteItem w;
    uint8_t code;
  } cases[] = {
      {{Any(kAreaDB, 1, DataType::Byte, 4, 0), kTsByte, 32, four}, kRetOk},
      {{Any(kAreaDB, 1, DataType::DWord, 1, 8), kTsOctet, 4, four}, kRetOk},
      {{Any(kAreaDB, 1, DataType::Byte, 3, 0), kTsByte, 32, four}, kRetTypeInconsistent},
      {{Any(kAreaDB, 1, DataType::Byte, 4, 7 * 8), kTsByte, 32, four}, kRetAddressOutOfRange},
      {{Any(kAreaDB, 5, DataType::Byte, 4, 0), kTsByte, 32, four}, kRetObjectMissing},
  };
  // Length counts bits for byte transport (4 bytes → 32) and bytes for octet transport (4). The
  // third address covers 3 bytes while 32 bits are given. The fourth would use bytes 7 to 10 of
  // the 10-byte DB1.
  for (const auto& c : cases) EXPECT_EQ(m.Write(std::vector<WriteItem>{c.w}), Bytes{c.code});
  Bytes b(6);
  m.Load(kAreaDB, 1, 0, b);
  // Only the first two writes landed: the DWord at byte 1 overwrote bytes 1 to 4. Byte 1 holds 01
  // and not 02, which shows the refused 3-byte write left nothing behind.
  EXPECT_EQ(b, Hex("01 01 02 03 04 00"));
}

TEST(PlcMemory, StringWritesTakeTheMaximumLengthPlusTwo) {
  PlcMemory m(Layout());
  const Bytes str6 = Hex("04 02 48 69 00 00");    // STRING[4] holding "Hi"
  const Bytes tooLong(63, 0x20);
  struct Case {
    WriteItem w;
    uint8_t code;
  } cases[] = {
      {{Any(kAreaDB, 2, DataType::String, 1, 90 * 8), kTsOctet, 6, str6}, kRetOk},  // fits, 62 would not
      {{Any(kAreaDB, 2, DataType::String, 1, 96 * 8), kTsOctet, 6, str6}, kRetAddressOutOfRange},
      {{Any(kAreaDB, 2, DataType::String, 1, 0), kTsOctet, 63, tooLong}, kRetTypeInconsistent},
      {{Any(kAreaDB, 2, DataType::String, 1, 0), kTsOctet, 1, Hex("04")}, kRetTypeInconsistent},
  };
  // The string's first byte gives its maximum length, and a write must cover that plus two. 04
  // needs 6 bytes, which fit at bytes 90 to 95 of DB2's 100 but not from byte 96 on. A lone byte
  // does not match, and neither do 63 bytes whose header 0x20 asks for 34.
  for (const auto& c : cases) EXPECT_EQ(m.Write(std::vector<WriteItem>{c.w}), Bytes{c.code});
  Bytes b(6);
  m.Load(kAreaDB, 2, 90, b);
  EXPECT_EQ(b, str6);
}

TEST(PlcMemory, RawAccessStaysInsideItsArea) {
  PlcMemory m(Layout());
  // 8 + 2 reaches exactly the end of DB1's 10 bytes, while 9 + 2 does not fit. An offset of
  // size_t(-1) is refused instead of wrapping round when the length is added.
  EXPECT_TRUE(m.Store(kAreaDB, 1, 8, Hex("01 02")));
  EXPECT_FALSE(m.Store(kAreaDB, 1, 9, Hex("01 02")));
  EXPECT_FALSE(m.Store(kAreaDB, 1, size_t(-1), Hex("01")));
  EXPECT_FALSE(m.Store(kAreaDB, 3, 0, Hex("01")));
  // Flag byte 32 is one past the 32 flag bytes.
  EXPECT_FALSE(m.StoreBit(kAreaFlags, 0, 32, 0, true));
  // Timers take two bytes each, so 8 timers give 16. An absent DB reports size 0.
  EXPECT_EQ(m.AreaSize(kAreaTimer, 0), 16u);
  EXPECT_EQ(m.AreaSize(kAreaDB, 3), 0u);
}

}  // namespace
}  // namespace kv::plcsim
