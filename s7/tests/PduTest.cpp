/*
 * Checks the s7pdu builders byte for byte and the sizing rules used to split item lists into
 * requests that fit a negotiated PDU. The parsing side is tested too: the announced total length
 * of a PDU from its header, the fields of a user data answer, and mapping a notify byte to a CPU
 * mode. Build hands a builder a buffer and yields the written bytes as hex for comparison.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <functional>

#include "s7/S7Pdu.h"
#include "s7/S7Protocol.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::Build;
using kv::test::Hex;
using kv::test::ToHex;

namespace {
// Reference 0x0302 goes out in host order: 02 03.
constexpr uint16_t kRef = 0x0302;
}  // namespace

TEST(PduBuild, RequestsByteForByte) {
  // The clock set case must copy these eight bytes unchanged into its data part.
  const uint8_t bcd[8] = {0x24, 0x02, 0x29, 0x13, 0x45, 0x59, 0x12, 0x05};
  const uint8_t pw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* name;
    std::function<size_t(uint8_t*)> build;
    const char* hex;
  } cases[] = {
      {"setup", [](uint8_t* b) { return s7pdu::BuildSetupRequest(b, 2, 480); },
       "32 01 00 00 02 00 00 08 00 00 F0 00 00 01 00 01 01 E0"},
      {"szl", [](uint8_t* b) { return s7pdu::BuildSzlRequest(b, kRef, 0x0424, 0); },
       "32 07 00 00 02 03 00 08 00 08 00 01 12 04 11 44 01 00 FF 09 00 04 04 24 00 00"},
      {"szl follow-up", [](uint8_t* b) { return s7pdu::BuildSzlFollowUp(b, kRef, 0x35); },
       "32 07 00 00 02 03 00 0C 00 04 00 01 12 08 12 44 01 35 00 00 00 00 0A 00 00 00"},
      {"stop", [](uint8_t* b) { return s7pdu::BuildModeStop(b, kRef); },
       "32 01 00 00 02 03 00 10 00 00 29 00 00 00 00 00 09 50 5F 50 52 4F 47 52 41 4D"},
      {"start", [](uint8_t* b) { return s7pdu::BuildModeStart(b, kRef); },
       "32 01 00 00 02 03 00 14 00 00 28 00 00 00 00 00 00 FD 00 00 09 50 5F 50 52 4F 47 52 41 4D"},
      {"subscribe", [](uint8_t* b) { return s7pdu::BuildSubscribe(b, kRef, 0x07); },
       "32 07 00 00 02 03 00 08 00 0E 00 01 12 04 11 44 02 00 FF 09 00 0A 07 00 72 65 6D 6F 74 65 00 00"},
      {"clock read", [](uint8_t* b) { return s7pdu::BuildClockRead(b, kRef); },
       "32 07 00 00 02 03 00 08 00 04 00 01 12 04 11 47 01 00 0A 00 00 00"},
      {"clock set", [&](uint8_t* b) { return s7pdu::BuildClockSet(b, kRef, bcd); },
       "32 07 00 00 02 03 00 08 00 0E 00 01 12 04 11 47 02 00 FF 09 00 0A 00 00 24 02 29 13 45 59 12 05"},
      {"led", [](uint8_t* b) { return s7pdu::BuildLedFlash(b, kRef); },
       "32 07 00 00 02 03 00 0C 00 1C 00 01 12 08 12 41 16 00 00 00 00 00 FF 09 00 18 "
       "00 14 00 00 00 00 00 00 00 01 00 00 00 00 00 01 00 01 00 01 00 01 00 00"},
      {"password", [&](uint8_t* b) { return s7pdu::BuildSetPassword(b, kRef, pw, 8); },
       "32 07 00 00 02 03 00 08 00 0C 00 01 12 04 11 45 01 00 FF 09 00 08 01 02 03 04 05 06 07 08"},
      {"password clear", [&](uint8_t* b) { return s7pdu::BuildSetPassword(b, kRef, pw, 3); },
       "32 07 00 00 02 03 00 08 00 04 00 01 12 04 11 45 02 00 0A 00 00 00"},
      {"user data with data", [](uint8_t* b) {
         const uint8_t d[3] = {0xAA, 0xBB, 0xCC};
         return s7pdu::BuildUserDataRequest(b, kRef, 0x4F, 0x02, d, 3);
       },
       "32 07 00 00 02 03 00 08 00 07 00 01 12 04 11 4F 02 00 FF 09 00 03 AA BB CC"},
      {"user data follow-up", [](uint8_t* b) { return s7pdu::BuildUserDataFollowUp(b, kRef, 0x4F, 0x02, 9, nullptr, 0); },
       "32 07 00 00 02 03 00 0C 00 04 00 01 12 08 12 4F 02 09 00 00 00 00 0A 00 00 00"},
  };
  for (const auto& c : cases) EXPECT_EQ(Build(c.build), ToHex(Hex(c.hex))) << c.name;
}

TEST(PduBuild, ReadRequestAndPacking) {
  s7_any items[2] = {s7_any::Make(kAreaDB, 1, kTypeByte, 4, 2), s7_any::Make(kAreaFlags, 0, kTypeBool, 1, 3, 5)};
  // Item addresses are in bits: DB offset 2 becomes 0x10, and flag byte 3 bit 5 becomes 3*8+5 =
  // 0x1D. Parameter length 0x1A is 2 + 2*12.
  EXPECT_EQ(Build([&](uint8_t* b) { return s7pdu::BuildReadRequest(b, kRef, items, 2); }),
            ToHex(Hex("32 01 00 00 02 03 00 1A 00 00 04 02 "
                      "12 0A 10 02 00 04 00 01 84 00 00 10 "
                      "12 0A 10 01 00 01 00 00 83 00 00 1D")));

  std::vector<s7_any> bytes(100, s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0));
  // 19 items per request at PDU 240 (limited by the item count): six requests.
  int cursor = 0, requests = 0;
  // Each request takes PDU - 12 bytes of 12-byte item specs: (240-12)/12 = 19. A hundred items
  // then need five full requests plus one of five.
  while (cursor < 100) {
    int n = s7pdu::PackReadItems(bytes.data(), 100, cursor, 240);
    ASSERT_GT(n, 0);
    EXPECT_LE(n, 19);
    cursor += n;
    ++requests;
  }
  EXPECT_EQ(requests, 6);
  // The same rule gives (960-12)/12 = 79 and (480-12)/12 = 39.
  EXPECT_EQ(s7pdu::PackReadItems(bytes.data(), 100, 0, 960), 79);
  EXPECT_EQ(s7pdu::PackReadItems(bytes.data(), 100, 0, 480), 39);

  // The answer budget: PDU - 14, each item data + 4 rounded to even.
  s7_any big = s7_any::Make(kAreaDB, 1, kTypeByte, 240 - 18, 0);
  // 222 data bytes + 4 = 226, exactly PDU 240 - 14. One more byte makes 227, rounded to 228, which
  // no longer fits, so 0 is returned.
  EXPECT_EQ(s7pdu::PackReadItems(&big, 1, 0, 240), 1);
  big.SetCount(240 - 17);
  EXPECT_EQ(s7pdu::PackReadItems(&big, 1, 0, 240), 0);
  s7_any two[2] = {s7_any::Make(kAreaDB, 1, kTypeByte, 100, 0), s7_any::Make(kAreaDB, 1, kTypeByte, 200, 0)};
  // 104 + 204 bytes exceeds the 226 budget, so each of the two items gets a request of its own.
  EXPECT_EQ(s7pdu::PackReadItems(two, 2, 0, 240), 1);
  EXPECT_EQ(s7pdu::PackReadItems(two, 2, 1, 240), 1);
}

TEST(PduBuild, ReadItemBytesRoundsBitsUp) {
  struct Case {
    uint8_t ts;
    uint16_t len;
    int bytes;
  } cases[] = {
      {kTsBit, 1, 1},    {kTsBit, 8, 1},    {kTsBit, 9, 2},     {kTsBit, 15, 2}, {kTsBit, 16, 2},
      {kTsByte, 8, 1},   {kTsByte, 16, 2},  {kTsByte, 12, 2},   {kTsInt, 32, 4}, {kTsReal, 4, 4},
      {kTsOctet, 7, 7},  {kTsByte, 0, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(s7pdu::ReadItemBytes(c.ts, c.len), c.bytes) << int(c.ts) << "/" << c.len;
}

TEST(PduBuild, WriteItemForms) {
  struct Case {
    uint8_t type;
    int size;
    uint8_t ts;
    uint16_t length;
    uint8_t itemType;
  } cases[] = {
      {kTypeBool, 1, 3, 1, kTypeBool},        {kTypeByte, 1, 4, 8, kTypeByte},
      {kTypeWord, 2, 4, 16, kTypeWord},       {kTypeDWord, 4, 4, 32, kTypeDWord},
      {kTypeInt, 2, 5, 16, kTypeInt},         {kTypeDInt, 4, 5, 32, kTypeDInt},
      {kTypeReal, 4, 7, 4, kTypeReal},        {kTypeChar, 3, 9, 3, kTypeChar},
      {kTypeDateTime, 8, 9, 8, kTypeDateTime}, {kTypeString, 12, 9, 12, kTypeString},
      {kTypeCounter, 2, 9, 2, kTypeCounter},  {kTypeTimer, 2, 9, 2, kTypeTimer},
      {kTypeDate, 2, 4, 16, kTypeWord},       {kTypeS5Time, 2, 4, 16, kTypeWord},
      {kTypeTod, 4, 4, 32, kTypeDWord},       {kTypeTime, 4, 5, 32, kTypeDInt},
      {13, 3, 0, 3, 13},
  };
  for (const auto& c : cases) {
    s7pdu::WriteForm f = s7pdu::WriteItemForm(c.type, c.size);
    EXPECT_EQ(f.transportSize, c.ts) << int(c.type);
    EXPECT_EQ(f.length, c.length) << int(c.type);
    EXPECT_EQ(f.itemType, c.itemType) << int(c.type);
  }
}

TEST(PduBuild, WriteRequest) {
  // One BOOL (fill byte), one INT, one DATE (goes out as WORD), one BOOL at the end (fill byte).
  s7_any items[4] = {s7_any::Make(kAreaFlags, 0, kTypeBool, 1, 1, 2), s7_any::Make(kAreaDB, 3, kTypeInt, 1, 10),
                     s7_any::Make(kAreaDB, 3, kTypeDate, 1, 12), s7_any::Make(kAreaOutputs, 0, kTypeBool, 1, 0, 0)};
  const uint8_t values[] = {0x01, 0x12, 0x34, 0x2A, 0xBC, 0x01};
  size_t used = 0;
  std::string got = Build([&](uint8_t* b) {
    return s7pdu::BuildWriteRequest(b, kRef, items, 4, values, sizeof values, 0, &used);
  });
  // Parameter length 0x32 is 2 + 4*12 and data length 0x18 is four 6-byte entries. Each BOOL
  // carries one value byte and a fill byte, even the last one.
  EXPECT_EQ(got, ToHex(Hex("32 01 00 00 02 03 00 32 00 18 05 04 "
                           "12 0A 10 01 00 01 00 00 83 00 00 0A "
                           "12 0A 10 05 00 01 00 03 84 00 00 50 "
                           "12 0A 10 04 00 01 00 03 84 00 00 60 "
                           "12 0A 10 01 00 01 00 00 82 00 00 00 "
                           "FF 03 00 01 01 00 "
                           "FF 05 00 10 12 34 "
                           "FF 04 00 10 2A BC "
                           "FF 03 00 01 01 00")));
  EXPECT_EQ(used, sizeof values);

  // A STRING item takes its maximum length + 2 bytes of the value buffer.
  s7_any str = s7_any::Make(kAreaDB, 1, kTypeString, 1, 0);
  const uint8_t sv[] = {4, 2, 'H', 'i', 0, 0};
  // The first value byte 4 is the maximum length, so the item needs 4 + 2 = 6 bytes. Five
  // available, or a start at offset 6, yield -1.
  EXPECT_EQ(s7pdu::WriteItemSize(str, sv, sizeof sv, 0), 6);
  EXPECT_EQ(s7pdu::WriteItemSize(str, sv, 5, 0), -1);
  EXPECT_EQ(s7pdu::WriteItemSize(str, sv, sizeof sv, 6), -1);

  // Packing: budget PDU - 12, each item 12 + data + 4 rounded to even.
  std::vector<s7_any> many(30, s7_any::Make(kAreaDB, 1, kTypeWord, 1, 0));
  std::vector<uint8_t> vals(60, 0);
  // Each WORD takes 12 + (2+4) = 18 bytes of the 240 - 12 = 228 budget. Twelve fit (216), a
  // thirteenth would make 234.
  EXPECT_EQ(s7pdu::PackWriteItems(many.data(), 30, 0, vals.data(), vals.size(), 0, 240), 12);
  // With only 10 value bytes, five 2-byte WORDs can be packed regardless of the PDU room.
  EXPECT_EQ(s7pdu::PackWriteItems(many.data(), 30, 0, vals.data(), 10, 0, 240), 5);
  // One value byte cannot fill even the first WORD, which is reported as -1 rather than 0.
  EXPECT_EQ(s7pdu::PackWriteItems(many.data(), 30, 0, vals.data(), 1, 0, 240), -1);
  s7_any huge = s7_any::Make(kAreaDB, 1, kTypeByte, 230, 0);
  std::vector<uint8_t> hv(230, 0);
  // 12 + 234 = 246 is over 228, so a single item too large for any request gives 0.
  EXPECT_EQ(s7pdu::PackWriteItems(&huge, 1, 0, hv.data(), hv.size(), 0, 240), 0);
}

TEST(PduParse, AnnouncedLengthUsesHeaderOfType) {
  struct Case {
    const char* hex;
    bool header;
    size_t total;
  } cases[] = {
      {"32 01 00 00 00 00 00 08 00 00", true, 18},
      {"32 03 00 00 00 00 00 02 00 05 00 00", true, 19},   // ack-data: 12-byte header
      {"32 02 00 00 00 00 00 00 00 00 81 04", true, 12},   // ack: 12-byte header
      {"32 07 00 00 00 00 00 0C 00 04", true, 26},
      {"32 03 00 00 00 00 00 02", false, 0},
  };
  for (const auto& c : cases) {
    auto b = Hex(c.hex);
    bool header = false;
    // Totals are header plus parameter and data lengths: 10+8+0 = 18, 12+2+5 = 19, 12+0+0 = 12 and
    // 10+12+4 = 26. Eight bytes are too few for an ack-data header, so the last case gives 0 and
    // reports no header.
    EXPECT_EQ(s7pdu::AnnouncedLength(b.data(), b.size(), &header), c.total) << c.hex;
    EXPECT_EQ(header, c.header) << c.hex;
  }
}

TEST(PduParse, UserDataResponse) {
  auto p = Hex("32 07 00 00 00 00 00 0C 00 08 00 01 12 08 12 84 01 05 00 01 00 00 FF 09 00 04 00 1C 00 00");
  s7pdu::UserDataView v;
  ASSERT_TRUE(s7pdu::ReadUserDataResponse(p.data(), p.size(), &v));
  EXPECT_EQ(v.typeGroup, 0x84);
  EXPECT_EQ(v.sub, 1);
  EXPECT_EQ(v.seq, 5);
  // Bytes 00 01 after the sequence number give lastUnit 1, and the following 00 00 give error 0.
  EXPECT_EQ(v.lastUnit, 1);
  EXPECT_EQ(v.error, 0);
  ASSERT_EQ(v.payloadLen, 4u);
  EXPECT_EQ(v.payload[1], 0x1C);
  // A length field longer than the PDU is cut at the PDU's end.
  auto cut = Hex("32 07 00 00 00 00 00 0C 00 08 00 01 12 08 12 84 01 05 00 00 00 00 FF 09 00 40 AA");
  ASSERT_TRUE(s7pdu::ReadUserDataResponse(cut.data(), cut.size(), &v));
  EXPECT_EQ(v.payloadLen, 1u);
  // The 8-byte parameter block of a request is not an answer.
  auto req = Hex("32 07 00 00 00 00 00 08 00 04 00 01 12 04 11 44 01 00 0A 00 00 00");
  EXPECT_FALSE(s7pdu::ReadUserDataResponse(req.data(), req.size(), &v));
  EXPECT_EQ(s7pdu::ModeFromNotifyByte(1), kModeStartup);
  EXPECT_EQ(s7pdu::ModeFromNotifyByte(2), kModeRun);
  EXPECT_EQ(s7pdu::ModeFromNotifyByte(9), kModeStop);
}
