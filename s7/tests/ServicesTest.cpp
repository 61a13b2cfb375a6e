// The services driven through the receive path without a socket: requests
// are captured byte for byte and answers injected as the PLC would send them.
#include <gtest/gtest.h>

#include <cstring>

#include <deque>
#include <future>

#include "platform/ByteOrder.h"
#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ConnEvents.h"
#include "s7/tests/ScriptedPeer.h"
#include "s7/tests/SinkHarness.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::ConnEvents;
using kv::test::Hex;
using kv::test::ScriptedPeer;
using kv::test::Harness;
using kv::test::ToHex;

namespace {

// Builds an SZL answer payload: an 8-byte big-endian header of list id, index, record length and
// record count, then the records as given. The header is not checked against `recs`.
// Identification announces 3 records of 34 bytes but passes two, and the third comes in a
// follow-up answer. Example: Szl(0x0424, 0, 20, 1, twenty bytes) is 28 bytes long.
std::vector<uint8_t> Szl(uint16_t id, uint16_t index, uint16_t recLen, uint16_t count, const std::vector<uint8_t>& recs) {
  std::vector<uint8_t> p(8 + recs.size());
  PutBE16(p.data(), id);
  PutBE16(p.data() + 2, index);
  PutBE16(p.data() + 4, recLen);
  PutBE16(p.data() + 6, count);
  std::copy(recs.begin(), recs.end(), p.begin() + 8);
  return p;
}

// Builds one zero-filled text record of `recLen` bytes: a big-endian index, then at most recLen -
// 2 bytes of text. A text that long leaves no terminating zero. With recLen 34, a 34-character
// text keeps only its first 32 characters, which Identification checks.
std::vector<uint8_t> Text(uint16_t index, const std::string& text, size_t recLen) {
  std::vector<uint8_t> r(recLen, 0);
  PutBE16(r.data(), index);
  std::memcpy(r.data() + 2, text.data(), std::min(text.size(), recLen - 2));
  return r;
}
}  // namespace

// Covers a connection that was never connected. Argument errors are reported before the connection
// state: a null item list gives kS7MissingArgument and a count of 0 gives kS7TooSmall. Mode
// notification is refused rather than reported as not connected. Cancelling with no fetch running
// returns 0, and no identification text exists yet.
TEST(Services, NotConnectedRefusals) {
  TS7Connection c;
  s7_any item = s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0);
  uint8_t v;
  EXPECT_EQ(c.PLC_Fetch(&item, 1, &v, 1), kS7NotConnected);
  EXPECT_EQ(c.PLC_Write(&item, 1, &v, 1), kS7NotConnected);
  EXPECT_EQ(c.PLC_Fetch(nullptr, 1, &v, 1), kS7MissingArgument);
  EXPECT_EQ(c.PLC_Fetch(&item, 0, &v, 1), kS7TooSmall);
  EXPECT_EQ(c.PLC_ModeRefresh(), kS7NotConnected);
  EXPECT_EQ(c.PLC_ModeNotify([](TS7Connection*, TS7_STATE) {}), kS7Refused);
  EXPECT_EQ(c.PLC_TimeGet(nullptr, true, true), kS7MissingArgument);
  EXPECT_EQ(c.PLC_FetchCancel(), 0);
  EXPECT_EQ(c.GetPlcInfo(1), "");
}

// At a 240-byte PDU, 100 one-byte items must go out in several requests of at most 240 bytes each,
// and six are expected. Each request is answered with values equal to the items' running index, so
// the buffer ends up holding 0..99. One job end reports all 100 items and bytes.
TEST(Services, FetchSplitsByPduSize) {
  Harness h(240);
  std::vector<s7_any> items(100, s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0));
  std::vector<uint8_t> values(100, 0);
  ASSERT_EQ(h.c.PLC_Fetch(items.data(), 100, values.data(), 100), 0);
  int done = 0, requests = 0;
  while (done < 100) {
    auto req = h.Next();
    ASSERT_FALSE(req.empty());
    ++requests;
    EXPECT_LE(req.size(), 240u);
    h.AnswerRead(req, done);
    // Byte 11 of a read request holds its item count, the same field AnswerRead uses. Adding it
    // keeps the next answer's first value in step with the item index.
    done += req[11];
  }
  EXPECT_EQ(requests, 6);
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds.size(), 1u);
  EXPECT_EQ(h.ev.operandEnds[0].result, 0);
  EXPECT_EQ(h.ev.operandEnds[0].nextItem, 100);
  EXPECT_EQ(h.ev.operandEnds[0].bytesDone, 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i);
}

TEST(Services, FetchAnswers) {
  // One fetch scenario: the items, the size of the value buffer, an answer built from the captured
  // request so its reference matches, and the expected result, next item and buffer contents.
  struct Case {
    const char* name;
    std::vector<s7_any> items;
    int bufSize;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> answer;
    int result;
    int nextItem;
    // Expected buffer after the job, as hex; 77 marks bytes the fetch left untouched. Each answer
    // item is return code, transport size, big-endian bit length, then data. FF 04 00 18 carries
    // 24 bits (three bytes) and is followed by a 00 fill byte before the next item. 00 0C carries
    // 12 BOOL bits in two bytes. In the last case 00 20 announces four bytes but only two arrive,
    // and the job ends with kS7LinkEnded without copying.
    const char* values;
  } cases[] = {
      {"BOOL array of 12 bits, then a BYTE",
       {s7_any::Make(kAreaFlags, 0, kTypeBool, 12, 0), s7_any::Make(kAreaFlags, 0, kTypeByte, 1, 9)}, 3,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {2}, Hex("FF 03 00 0C AA 0B FF 04 00 08 CC")); },
       0, 2, "AA 0B CC"},
      {"item error leaves its bytes",
       {s7_any::Make(kAreaDB, 9, kTypeWord, 1, 0), s7_any::Make(kAreaFlags, 0, kTypeByte, 1, 9)}, 3,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {2}, Hex("0A 00 00 00 FF 04 00 08 CC")); },
       0, 2, "77 77 CC"},
      {"odd item padded", {s7_any::Make(kAreaDB, 1, kTypeByte, 3, 0), s7_any::Make(kAreaDB, 1, kTypeByte, 1, 9)}, 4,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {2}, Hex("FF 04 00 18 01 02 03 00 FF 04 00 08 04")); },
       0, 2, "01 02 03 04"},
      {"short answer copies what came", {s7_any::Make(kAreaDB, 1, kTypeByte, 3, 0)}, 3,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {1}, Hex("FF 04 00 08 09")); },
       0, 1, "09 77 77"},
      {"ack ends with -5", {s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0)}, 1,
       [](const std::vector<uint8_t>&) { return Hex("32 02 00 00 99 99 00 00 00 00 81 04"); }, kS7LinkEnded, 0, "77"},
      {"ack-data with error class", {s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0)}, 1,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0x8104, {0}, {}); }, 0x8104, 0, "77"},
      {"answer without items", {s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0)}, 1,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {0}, {}); }, kS7LinkEnded, 0, "77"},
      {"item running past the answer", {s7_any::Make(kAreaDB, 1, kTypeByte, 4, 0)}, 4,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {1}, Hex("FF 04 00 20 01 02")); },
       kS7LinkEnded, 0, "77 77 77 77"},
      {"buffer too small", {s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0), s7_any::Make(kAreaDB, 1, kTypeWord, 1, 0)}, 2,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncRead, 0, {2}, Hex("FF 04 00 08 01 00 FF 04 00 10 02 03")); },
       kS7TooSmall, 1, "01 77"},
  };
  // Each case gets a fresh harness, so operandEnds[0] is always this case's job end.
  for (const auto& cs : cases) {
    Harness h;
    // Pre-filling with 0x77 shows exactly which bytes the answer wrote.
    std::vector<uint8_t> values(static_cast<size_t>(cs.bufSize), 0x77);
    ASSERT_EQ(h.c.PLC_Fetch(cs.items.data(), static_cast<int>(cs.items.size()), values.data(), cs.bufSize), 0)
        << cs.name;
    auto req = h.Next();
    ASSERT_FALSE(req.empty()) << cs.name;
    h.Inject(cs.answer(req));
    ASSERT_TRUE(h.ev.WaitEnds(1)) << cs.name;
    // The recorded result is 16-bit, so a PLC error such as 0x8104 is compared after the same cast
    // to int16_t.
    EXPECT_EQ(h.ev.operandEnds[0].result, static_cast<int16_t>(cs.result)) << cs.name;
    EXPECT_EQ(h.ev.operandEnds[0].nextItem, cs.nextItem) << cs.name;
    EXPECT_EQ(ToHex(values), ToHex(Hex(cs.values))) << cs.name;
  }
}

// Next to a one-byte item, a 223-byte item at a 240-byte PDU is not sent. The first request
// carries only the first item, and the job then ends with kS7TooSmall at item 1. No second request
// is queued.
TEST(Services, FetchItemLargerThanPdu) {
  Harness h(240);
  s7_any items[2] = {s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0), s7_any::Make(kAreaDB, 1, kTypeByte, 240 - 17, 0)};
  std::vector<uint8_t> values(300, 0);
  ASSERT_EQ(h.c.PLC_Fetch(items, 2, values.data(), 300), 0);
  auto req = h.Next();
  EXPECT_EQ(req[11], 1);
  h.AnswerRead(req, 5);
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.operandEnds[0].result, kS7TooSmall);
  EXPECT_EQ(h.ev.operandEnds[0].nextItem, 1);
  EXPECT_EQ(h.Pending(), 0u);
  // The synchronous form returns the code.
  EXPECT_EQ(h.c.PLC_Fetch(items + 1, 1, values.data(), 300, true), kS7TooSmall);
}

// A BOOL item and an INT item written together must produce exactly the expected request. The bit
// value travels as transport size 03 with length 1, followed by a 00 fill byte. The INT travels as
// size 05 with length 0x10 bits. The answer's two FF return codes complete the job with all 3
// bytes written.
TEST(Services, WriteRequestsAndAnswers) {
  Harness h(240);
  s7_any items[2] = {s7_any::Make(kAreaFlags, 0, kTypeBool, 1, 0, 1), s7_any::Make(kAreaDB, 2, kTypeInt, 1, 4)};
  const uint8_t values[3] = {0x01, 0x12, 0x34};
  ASSERT_EQ(h.c.PLC_Write(items, 2, values, 3), 0);
  auto req = h.Next();
  std::vector<uint8_t> want = Hex("32 01 00 00 00 00 00 1A 00 0C 05 02 12 0A 10 01 00 01 00 00 83 00 00 01 "
                                  "12 0A 10 05 00 01 00 02 84 00 00 20 FF 03 00 01 01 00 FF 05 00 10 12 34");
  // Bytes 4 and 5 carry the reference chosen by the connection, so they are copied from the
  // captured request before comparing.
  want[4] = req[4];
  want[5] = req[5];
  EXPECT_EQ(ToHex(req), ToHex(want));
  h.Inject(ScriptedPeer::AckData(req, kFuncWrite, 0, {2}, Hex("FF FF")));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.operandEnds[0].result, 0);
  EXPECT_EQ(h.ev.operandEnds[0].nextItem, 2);
  EXPECT_EQ(h.ev.operandEnds[0].bytesDone, 3u);

  // Many items go out in several requests; an ack ends the job with -5.
  std::vector<s7_any> many(20, s7_any::Make(kAreaDB, 1, kTypeWord, 1, 0));
  // Twenty WORD items need 40 bytes of values.
  std::vector<uint8_t> mv(40, 0xAB);
  ASSERT_EQ(h.c.PLC_Write(many.data(), 20, mv.data(), 40), 0);
  req = h.Next();
  // At this PDU size the first write request holds 12 of the 20 items, and the second holds the
  // remaining 8.
  EXPECT_EQ(req[11], 12);
  h.Inject(ScriptedPeer::AckData(req, kFuncWrite, 0, {12}, {}));
  req = h.Next();
  EXPECT_EQ(req[11], 8);
  // A bare 12-byte ack (type 02) with error bytes 85 00 instead of ack-data. The job ends with
  // kS7LinkEnded, and nextItem stays at 12, the items confirmed by the first answer.
  h.Inject(Hex("32 02 00 00 00 00 00 00 00 00 85 00"));
  ASSERT_TRUE(h.ev.WaitEnds(2));
  EXPECT_EQ(h.ev.operandEnds[1].result, kS7LinkEnded);
  EXPECT_EQ(h.ev.operandEnds[1].nextItem, 12);

  // Values missing from the buffer.
  EXPECT_EQ(h.c.PLC_Write(many.data(), 20, mv.data(), 1, true), kS7TooSmall);
}

// An SZL read whose answer arrives in two pieces. The first answer sets the more-follows flag with
// sequence 0x35, so the connection must send a follow-up carrying that sequence. The two payloads
// are then joined: 12 + 4 = 16 bytes.
TEST(Services, SzlWithFollowUps) {
  Harness h;
  uint8_t buf[64] = {};
  int size = sizeof buf;
  // The last argument makes the call wait for its result, so it runs on another thread while this
  // thread takes the request and injects the answers.
  auto f = std::async(std::launch::async, [&] { return h.c.PLC_SSLGet(0x0011, 1, buf, &size, true, true); });
  auto req = h.Next();
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 6, req.end())),
            "00 08 00 08 00 01 12 04 11 44 01 00 FF 09 00 04 00 11 00 01");
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0x35, 1, 0, Hex("00 11 00 01 00 04 00 02 0A 0B 0C 0D")));
  auto follow = h.Next();
  EXPECT_EQ(ToHex(std::vector<uint8_t>(follow.begin() + 6, follow.end())),
            "00 0C 00 04 00 01 12 08 12 44 01 35 00 00 00 00 0A 00 00 00");
  h.Inject(ScriptedPeer::UserDataAnswer(follow, 0x84, 0x01, 0x35, 0, 0, Hex("0E 0F 10 11")));
  EXPECT_EQ(f.get(), 0);
  EXPECT_EQ(size, 16);
  EXPECT_EQ(ToHex(buf, 16), "00 11 00 01 00 04 00 02 0A 0B 0C 0D 0E 0F 10 11");

  // A smaller buffer stops copying at its end and still succeeds.
  uint8_t small[10] = {};
  // Only 10 of the 16 answer bytes fit; size reports the 10 copied, and the call still returns 0.
  size = sizeof small;
  f = std::async(std::launch::async, [&] { return h.c.PLC_SSLGet(0x0011, 1, small, &size, true, true); });
  req = h.Next();
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0x02, 1, 0, Hex("00 11 00 01 00 04 00 02 0A 0B 0C 0D")));
  req = h.Next();
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0x02, 0, 0, Hex("0E 0F 10 11")));
  EXPECT_EQ(f.get(), 0);
  EXPECT_EQ(size, 10);

  // The PLC's error code is the result.
  size = sizeof buf;
  // Without waiting, the call returns 0 at once. The PLC error 0xD401 shows up later as the
  // data-end result, with no bytes counted.
  ASSERT_EQ(h.c.PLC_SSLGet(0x0099, 0, buf, &size, true, false), 0);
  req = h.Next();
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0xD401, {}));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobSsl);
  EXPECT_EQ(h.ev.dataEnds[0].result, static_cast<int16_t>(0xD401));
  EXPECT_EQ(h.ev.dataEnds[0].count, 0u);
}

// Identification reads SZL 0x001C. The header announces three 34-byte records while the first
// answer carries two, and the third arrives after a follow-up echoing sequence 7. Texts are looked
// up by record index, and indexes never received give an empty string.
TEST(Services, Identification) {
  Harness h;
  auto recs1 = Szl(0x001C, 0, 34, 3, {});
  auto r1 = Text(1, "PLC-NAME", 34);
  auto r2 = Text(2, "module", 34);
  auto r3 = Text(11, "serial-4711-with-a-long-text-here!", 34);  // fills the record: no NUL
  recs1.insert(recs1.end(), r1.begin(), r1.end());
  recs1.insert(recs1.end(), r2.begin(), r2.end());
  ASSERT_EQ(h.c.PLC_Identify(true, false, false), 0);
  auto req = h.Next();
  // The request ends with the parameter header FF 09 00 04, then list id 001C and index 0000.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.end() - 8, req.end())), "FF 09 00 04 00 1C 00 00");
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 7, 1, 0, recs1));
  req = h.Next();
  EXPECT_EQ(req[17], 7);
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 7, 0, 0, r3));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobIdentify);
  EXPECT_EQ(h.ev.dataEnds[0].result, 0);
  EXPECT_TRUE(h.c.GetIdentified());
  EXPECT_EQ(h.c.GetPlcInfo(1), "PLC-NAME");
  EXPECT_EQ(h.c.GetPlcInfo(2), "module");
  EXPECT_EQ(h.c.GetPlcInfo(11), "serial-4711-with-a-long-text-her");  // record length - 2
  EXPECT_EQ(h.c.GetPlcInfo(3), "");
  EXPECT_EQ(h.c.GetPlcInfo(7), "");
  // Already identified: nothing is sent.
  EXPECT_EQ(h.c.PLC_Identify(true, false, true), 0);
  EXPECT_EQ(h.Pending(), 0u);
}

// The year byte is two BCD digits: 0x93 gives 2093, 0x94 gives 1994 and 0x24 gives 2024, so the
// century switches between 93 and 94. The following bytes 12 31 23 59 58 read as month 12, day 31,
// 23:59:58.
TEST(Services, Clock) {
  struct Case {
    uint8_t year;
    int expect;
  } cases[] = {{0x93, 2093}, {0x94, 1994}, {0x24, 2024}};
  for (const auto& cs : cases) {
    Harness h;
    DateTime dt;
    ASSERT_EQ(h.c.PLC_TimeGet(&dt, true, false), 0);
    auto req = h.Next();
    EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 6, req.end())),
              "00 08 00 04 00 01 12 04 11 47 01 00 0A 00 00 00");
    h.Inject(ScriptedPeer::UserDataAnswer(req, 0x87, 0x01, 0, 0, 0,
                                          {0x00, 0x19, cs.year, 0x12, 0x31, 0x23, 0x59, 0x58, 0x12, 0x34}));
    ASSERT_TRUE(h.ev.WaitEnds(1));
    EXPECT_EQ(h.ev.endIds[0], kJobTimeGet);
    EXPECT_EQ(h.ev.dataEnds[0].result, 0);
    // The data end counts 8 bytes of the 10-byte payload.
    EXPECT_EQ(h.ev.dataEnds[0].count, 8u);
    EXPECT_EQ(dt.year, cs.expect);
    EXPECT_EQ(dt.month, 12);
    EXPECT_EQ(dt.day, 31);
    EXPECT_EQ(dt.hour, 23);
    EXPECT_EQ(dt.minute, 59);
    EXPECT_EQ(dt.second, 58);
  }
  Harness h;
  // Setting 29 Feb 2024 13:45:59.120 writes the fields as BCD: 24 02 29 13 45 59, then 12 for the
  // first two millisecond digits.
  DateTime set{2024, 2, 29, 13, 45, 59, 120};
  ASSERT_EQ(h.c.PLC_TimeSet(&set, true, false), 0);
  auto req = h.Next();
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 6, req.end())),
            "00 08 00 0E 00 01 12 04 11 47 02 00 FF 09 00 0A 00 00 24 02 29 13 45 59 12 05");
  // An error code in the answer header, 0xD201 here, becomes the job's result.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x87, 0x02, 0, 0, 0xD201, {}));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobTimeGet);  // both clock jobs end with the same id
  EXPECT_EQ(h.ev.dataEnds[0].result, static_cast<int16_t>(0xD201));
}

// ModeGet reads SZL 0x0424 (the request ends 04 24 00 00) and takes the mode from byte 3 of the
// record, 08 here. Stop goes out as function 0x29 in a 26-byte request, and start as 0x28 in a
// 30-byte one. An error in their ack-data header or in a bare ack becomes the call's result.
TEST(Services, ModeControl) {
  Harness h;
  TS7_STATE mode = 0;
  auto f = std::async(std::launch::async, [&] { return h.c.PLC_ModeGet(&mode, true); });
  auto req = h.Next();
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.end() - 4, req.end())), "04 24 00 00");
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0, Szl(0x0424, 0, 20, 1, Hex("51 44 FF 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))));
  EXPECT_EQ(f.get(), 0);
  EXPECT_EQ(mode, 8);

  f = std::async(std::launch::async, [&] { return h.c.PLC_ModeStop(true); });
  req = h.Next();
  EXPECT_EQ(req.size(), 26u);
  EXPECT_EQ(req[10], 0x29);
  h.Inject(ScriptedPeer::AckData(req, 0x29, 0, {}, {}));
  EXPECT_EQ(f.get(), 0);

  f = std::async(std::launch::async, [&] { return h.c.PLC_ModeStart(true); });
  req = h.Next();
  EXPECT_EQ(req.size(), 30u);
  EXPECT_EQ(req[10], 0x28);
  h.Inject(ScriptedPeer::AckData(req, 0x28, 0x8500, {}, {}));
  EXPECT_EQ(f.get(), 0x8500);

  // A plain ack refusing the service ends the wait with its error.
  f = std::async(std::launch::async, [&] { return h.c.PLC_ModeStart(true); });
  req = h.Next();
  // A bare 12-byte ack that echoes the request reference from bytes 4 and 5, with error bytes D6
  // 02 and no data.
  h.Inject({0x32, 0x02, 0x00, 0x00, req[4], req[5], 0x00, 0x00, 0x00, 0x00, 0xD6, 0x02});
  EXPECT_EQ(f.get(), 0xD602);
}

// Registering a handler sends a subscription request, and its answer yields a first mode. Later
// pushes with reference 0 are routed to the handlers, and clearing both handlers unsubscribes.
TEST(Services, Notifications) {
  Harness h;
  auto modeRec = h.ev.ModeRecorder();
  std::vector<std::vector<uint8_t>> diags;
  std::mutex dm;
  ASSERT_EQ(h.c.PLC_ModeNotify(modeRec), 0);
  auto req = h.Next();
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 6, req.end())),
            "00 08 00 0E 00 01 12 04 11 44 02 00 FF 09 00 0A 01 00 72 65 6D 6F 74 65 00 00");
  // The subscription answer's payload 02 00 gives the first recorded mode, kModeRun.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x02, 0, 0, 0, Hex("02 00")));
  ASSERT_TRUE(h.ev.WaitModes(1));
  EXPECT_EQ(h.ev.modes[0], kModeRun);
  EXPECT_TRUE(h.ev.endIds.empty());  // the subscription ends without OnWorkEnd

  // Replacing one assigned handler by another sends nothing.
  ASSERT_EQ(h.c.PLC_ModeNotify(modeRec), 0);
  EXPECT_EQ(h.Pending(), 0u);

  // Pushed mode changes (reference 0).
  h.Inject(Hex("32 07 00 00 00 00 00 08 00 04 01 01 12 04 11 44 01 00 0A 00 00 00"));
  h.Inject(Hex("32 07 00 00 00 00 00 08 00 04 01 01 12 04 11 44 05 00 0A 00 00 00"));
  h.Inject(Hex("32 07 00 00 05 00 00 08 00 04 01 01 12 04 11 44 02 00 0A 00 00 00"));  // not a push
  ASSERT_TRUE(h.ev.WaitModes(3));
  EXPECT_EQ(h.ev.modes[1], kModeStartup);
  EXPECT_EQ(h.ev.modes[2], kModeStop);

  // Adding a diagnostic handler subscribes with both masks.
  ASSERT_EQ(h.c.PLC_DiagNotity([&](TS7Connection*, int kind, const uint8_t* entry) {
    std::lock_guard<std::mutex> g(dm);
    EXPECT_EQ(kind, 1);
    diags.emplace_back(entry, entry + 20);
  }), 0);
  req = h.Next();
  EXPECT_EQ(req[22], 0x07);
  // An answer of group 0x80 gives mode 0, recorded as kModeUnknown.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x80, 0x02, 0, 0, 0, {}));  // group 0x80: mode 0
  ASSERT_TRUE(h.ev.WaitModes(4));
  EXPECT_EQ(h.ev.modes[3], kModeUnknown);
  std::vector<uint8_t> diag = Hex("32 07 00 00 00 00 00 08 00 18 00 01 12 04 11 04 03 00 FF 09 00 14");
  // The 20 entry bytes are 0..19, so byte 19 being 19 shows the whole entry reached the handler.
  for (int i = 0; i < 20; ++i) diag.push_back(static_cast<uint8_t>(i));
  h.Inject(diag);
  {
    // The list is checked right after Inject with no wait, so the push must reach the handler
    // before Inject returns.
    std::lock_guard<std::mutex> g(dm);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0][19], 19);
  }

  // Refresh reads the mode record and hands byte 3 of it to the mode handler.
  ASSERT_EQ(h.c.PLC_ModeRefresh(), 0);
  req = h.Next();
  // Byte 3 of this record is 04, recorded as kModeStop.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0, Szl(0x0424, 0, 20, 1, Hex("51 44 FF 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"))));
  ASSERT_TRUE(h.ev.WaitModes(5));
  EXPECT_EQ(h.ev.modes[4], kModeStop);

  // Clearing both handlers unsubscribes (mask 0).
  ASSERT_EQ(h.c.PLC_Notity(nullptr, nullptr), 0);
  req = h.Next();
  EXPECT_EQ(req[22], 0x00);
}

TEST(Services, LedProtectionAndUserData) {
  Harness h;
  ASSERT_EQ(h.c.PLC_LedFlash(true, false), 0);
  auto req = h.Next();
  EXPECT_EQ(req.size(), 50u);
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x81, 0x16, 0, 0, 0, {}));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobLedFlash);
  EXPECT_EQ(h.ev.dataEnds[0].result, 0);

  uint8_t prot[4] = {};
  int size = sizeof prot;
  auto f = std::async(std::launch::async, [&] { return h.c.PLC_ProtectGet(prot, &size, true, true); });
  req = h.Next();
  // Protection is read as SZL 0x0132 with index 4, as the last 8 request bytes show.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.end() - 8, req.end())), "FF 09 00 04 01 32 00 04");
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0, Szl(0x0132, 4, 6, 1, Hex("00 04 00 01 00 02"))));
  EXPECT_EQ(f.get(), 0);
  // The 6-byte record is cut to the 4-byte buffer, and size reports the 4 bytes copied.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(ToHex(prot, 4), "00 04 00 01");

  const uint8_t pw[8] = {'s', 'e', 'c', 'r', 'e', 't', '!', '!'};
  ASSERT_EQ(h.c.PLC_ProtectSet(pw, 8, false), 0);
  req = h.Next();
  EXPECT_EQ(req.size(), 30u);
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x85, 0x01, 0, 0, 0, {}));
  ASSERT_TRUE(h.ev.WaitEnds(2));
  EXPECT_EQ(h.ev.endIds[1], kJobProtectSet);

  // Segmented exchange: data in pieces out, answer pieces as progress.
  std::vector<uint8_t> data(1000, 0x5A);
  // 1000 bytes do not fit one PDU, so the first request is a full 960 bytes. Its answer has
  // sequence 0x21 and more-follows set, which makes the connection send the rest.
  ASSERT_EQ(h.c.PLC_SynchData(0x4F, 0x03, data.data(), 1000, true, false), 0);
  req = h.Next();
  EXPECT_EQ(req.size(), 960u);  // first piece: PDU - 22 bytes of data
  EXPECT_EQ(req[15], 0x4F);
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x03, 0x21, 1, 0, Hex("01 02")));
  req = h.Next();
  EXPECT_EQ(req[17], 0x21);
  // 938 data bytes went in the first piece, so 1000 - 938 = 62 remain, after the 22 header bytes
  // and 4 more.
  EXPECT_EQ(req.size(), 22u + 4u + (1000u - 938u));
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, 0x21, 0, 0, Hex("FF")));  // other subfunction: ignored
  // The final answer, with more-follows cleared, ends the job. Each accepted answer payload was
  // recorded as progress, and the ignored one was not.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x03, 0x21, 0, 0, Hex("03")));
  ASSERT_TRUE(h.ev.WaitEnds(3));
  EXPECT_EQ(h.ev.endIds[2], kJobSynchData);
  EXPECT_EQ(h.ev.dataEnds[2].result, 0);
  ASSERT_EQ(h.ev.progress.size(), 2u);
  EXPECT_EQ(ToHex(h.ev.progress[0]), "01 02");
  EXPECT_EQ(ToHex(h.ev.progress[1]), "03");

  uint8_t answer[3] = {};
  size = sizeof answer;
  // Asynchronous user data with function group 4F, subfunction 01 and payload 01 02. The 4-byte
  // answer is cut to the 3-byte buffer, and size reports 3.
  f = std::async(std::launch::async, [&] {
    return h.c.PLC_ASynchData(0x4F, 0x01, "\x01\x02", 2, answer, &size, true, true);
  });
  req = h.Next();
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 6, req.end())),
            "00 0C 00 06 00 01 12 08 12 4F 01 00 00 00 00 00 FF 09 00 02 01 02");
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x01, 0, 0, 0, Hex("0A 0B 0C 0D")));
  EXPECT_EQ(f.get(), 0);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(ToHex(answer, 3), "0A 0B 0C");
}

TEST(Services, AnswersSplitOverPackets) {
  // A user-data answer in two ISO packets is handled once, after the second.
  Harness h;
  DateTime dt;
  ASSERT_EQ(h.c.PLC_TimeGet(&dt, true, false), 0);
  auto req = h.Next();
  auto answer = ScriptedPeer::UserDataAnswer(req, 0x87, 0x01, 0, 0, 0, Hex("00 19 24 01 02 03 04 05 00 00"));
  // The first 15 bytes are not the whole answer, so nothing may end yet; this is checked
  // immediately with no wait.
  h.Inject(std::vector<uint8_t>(answer.begin(), answer.begin() + 15));
  EXPECT_TRUE(h.ev.endIds.empty());
  h.Inject(std::vector<uint8_t>(answer.begin() + 15, answer.end()));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds.size(), 1u);
  // The date bytes 24 01 02 03 04 05 give year 2024 and second 05.
  EXPECT_EQ(dt.year, 2024);
  EXPECT_EQ(dt.second, 5);

  // An ack-data whose last packet holds only its final byte: the 12-byte
  // header counts, so the answer is not handed on one byte short.
  s7_any item = s7_any::Make(kAreaDB, 1, kTypeByte, 2, 0);
  uint8_t v[2] = {0, 0};
  ASSERT_EQ(h.c.PLC_Fetch(&item, 1, v, 2), 0);
  req = h.Next();
  answer = ScriptedPeer::AckData(req, kFuncRead, 0, {1}, Hex("FF 04 00 10 AB CD"));
  // Everything but the last data byte goes in first, and only the earlier clock job's end is
  // recorded so far.
  h.Inject(std::vector<uint8_t>(answer.begin(), answer.end() - 1));
  EXPECT_EQ(h.ev.endIds.size(), 1u);
  h.Inject(std::vector<uint8_t>(answer.end() - 1, answer.end()));
  ASSERT_TRUE(h.ev.WaitEnds(2));
  EXPECT_EQ(h.ev.operandEnds[0].result, 0);
  EXPECT_EQ(v[0], 0xAB);
  EXPECT_EQ(v[1], 0xCD);
}
