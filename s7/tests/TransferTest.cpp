// Block and file services: requests captured without a socket and answers
// injected as a PLC would send them, and the PIN upload and a link lost
// mid-transfer against the scripted peer on loopback.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>

#include "platform/ByteOrder.h"
#include "s7/S7Aes.h"
#include "s7/S7Connection.h"
#include "s7/S7Pdu.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ConnEvents.h"
#include "s7/tests/ScriptedPeer.h"
#include "s7/tests/SinkHarness.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::Concat;
using kv::test::ConnEvents;
using kv::test::Harness;
using kv::test::Hex;
using kv::test::ScriptedPeer;
using kv::test::ToHex;

namespace {
// Block type given to the upload calls as two bytes; in BlockUploadInPieces the events report it
// as type letter 0x0F with the name prefix "SFB".
constexpr uint16_t kTypeSFB = 0x3046;  // "0F"

// Returns the bytes from index `from` to the end, or an empty vector when `from` is at or past the
// end. A short capture therefore compares as empty instead of reading out of range. The tests use
// 6, 10 or 22 so that only what follows those leading bytes is compared.
std::vector<uint8_t> Tail(const std::vector<uint8_t>& v, size_t from) {
  return from < v.size() ? std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.end()) : std::vector<uint8_t>{};
}

// Answer to the block information request with the block size at offset 40.
std::vector<uint8_t> InfoAnswer(const std::vector<uint8_t>& req, uint32_t size, uint16_t error = 0) {
  // The payload is 40 zero bytes with the size written at payload offset 14. When an error word is
  // given, the payload is dropped and the answer carries only that word; the "information answer
  // without the size" case relies on this shape.
  std::vector<uint8_t> payload(40, 0);
  PutBE32(payload.data() + 14, size);
  return ScriptedPeer::UserDataAnswer(req, 0x83, 0x03, 0, 0, error, error ? std::vector<uint8_t>{} : payload);
}
// Parameter bytes: the upload id at index 6 and the byte count of the length text at index 7, then
// the text itself. "000010" gives 8 + 6 = 14 parameter bytes. Keeping the length as text lets
// tests send "+3" or "1O".
std::vector<uint8_t> StartAnswer(const std::vector<uint8_t>& req, uint8_t id, const std::string& length) {
  std::vector<uint8_t> param = {0x00, 0, 0, 0, 0, 0, id, static_cast<uint8_t>(length.size())};
  for (char ch : length) param.push_back(static_cast<uint8_t>(ch));
  return ScriptedPeer::AckData(req, kFuncStartUpload, 0, param, {});
}
std::vector<uint8_t> PieceAnswer(const std::vector<uint8_t>& req, const std::vector<uint8_t>& bytes,
                                 int announce = -1) {
  // With `announce` left at -1, the length field matches the attached bytes. Any other value lets
  // the field disagree with the data. For example, PieceAnswer(r, Seq(4), 30) announces 30 bytes
  // but carries only 4.
  uint16_t n = static_cast<uint16_t>(announce < 0 ? bytes.size() : static_cast<size_t>(announce));
  // Data layout: a two-byte big-endian length, then 0x00 0xFB, then the piece bytes.
  std::vector<uint8_t> data = {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0x00, 0xFB};
  data.insert(data.end(), bytes.begin(), bytes.end());
  return ScriptedPeer::AckData(req, kFuncUpload, 0, {0x00}, data);
}
std::vector<uint8_t> EndAnswer(const std::vector<uint8_t>& req) {
  return ScriptedPeer::AckData(req, kFuncEndUpload, 0, {0x00}, {});
}
// Consecutive bytes that wrap modulo 256, so Seq(6, 1) is 01 02 03 04 05 06. The tests use it to
// recognise where each received byte came from.
std::vector<uint8_t> Seq(size_t n, uint8_t start = 0) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(start + i);
  return v;
}
}  // namespace

// A synchronous upload blocks until the whole exchange is answered, so it runs on another thread
// while this thread plays the PLC. The order is information, start, pieces, end.
TEST(Transfer, BlockUploadInPieces) {
  Harness h;
  uint8_t buf[16];
  std::memset(buf, 0x77, sizeof buf);
  // On input, `size` is the buffer's capacity (16). On return, it is the number of bytes received
  // (10).
  int size = sizeof buf;
  auto f = std::async(std::launch::async, [&] { return h.c.PLC_BlockUpload(kTypeSFB, 20550, buf, &size, true, true); });
  auto req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 08 00 0C 00 01 12 04 11 43 03 00 FF 09 00 08 30 46 32 30 35 35 30 41");
  // The device reports a 10-byte block, which fits the 16-byte buffer, so the upload goes on to
  // the start request.
  h.Inject(InfoAnswer(req, 10));
  req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 12 00 00 1D 00 00 00 00 00 00 00 09 5F 30 46 32 30 35 35 30 41");
  h.Inject(StartAnswer(req, 0x42, "000010"));
  req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 08 00 00 1E 00 00 00 00 00 00 42");
  // The first piece brings 6 of the 10 bytes. Because 4 are still missing, another upload request
  // follows instead of the end request.
  h.Inject(PieceAnswer(req, Seq(6, 1)));
  req = h.Next();
  EXPECT_EQ(req[10], kFuncUpload);
  // Bytes 07..0A bring the total to 6 + 4 = 10, so the next request is the end upload.
  h.Inject(PieceAnswer(req, Seq(4, 7)));
  req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 08 00 00 1F 00 00 00 00 00 00 42");
  h.Inject(EndAnswer(req));
  // The call returns only after the end request has been answered.
  EXPECT_EQ(f.get(), 0);
  EXPECT_EQ(size, 10);
  EXPECT_EQ(ToHex(buf, 11), "01 02 03 04 05 06 07 08 09 0A 77");
  // The recorded events are read under their mutex.
  std::lock_guard<std::mutex> g(h.ev.m);
  ASSERT_EQ(h.ev.blockBegins.size(), 1u);
  EXPECT_EQ(h.ev.blockBegins[0].total, 10u);
  EXPECT_EQ(h.ev.blockBegins[0].number, 20550);
  EXPECT_EQ(h.ev.blockBegins[0].typeLetter, 0x0F);
  EXPECT_STREQ(h.ev.blockBegins[0].name, "SFB20550");
  // There is one progress event per piece, and `done` is cumulative: 6, then 6 + 4 = 10.
  ASSERT_EQ(h.ev.blockProgress.size(), 2u);
  EXPECT_EQ(h.ev.blockProgress[0].done, 6u);
  EXPECT_EQ(h.ev.blockProgress[1].done, 10u);
  // Each entry in `pieces` holds only that piece's bytes, not the total so far.
  EXPECT_EQ(ToHex(h.ev.pieces[1]), "07 08 09 0A");
}

TEST(Transfer, BlockUploadWithoutBufferEndsAsynchronously) {
  Harness h;
  // With no buffer, no size pointer and the last argument false, the call returns 0 at once. The
  // outcome arrives later through the end event.
  ASSERT_EQ(h.c.PLC_BlockUpload(kTypeSFB, 18000, nullptr, nullptr, true, false), 0);
  auto req = h.Next();
  h.Inject(InfoAnswer(req, 3));
  req = h.Next();
  // The length text "+3" is accepted as 3 here, whereas "1O" in the failure table is rejected.
  h.Inject(StartAnswer(req, 1, "+3"));
  req = h.Next();
  h.Inject(PieceAnswer(req, {0xAA, 0xBB, 0xCC}));
  req = h.Next();
  h.Inject(EndAnswer(req));
  // Waits for the single end event; its result, total and done are then checked.
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobUpload);
  EXPECT_EQ(h.ev.blockEnds[0].result, 0);
  EXPECT_EQ(h.ev.blockEnds[0].total, 3u);
  EXPECT_EQ(h.ev.blockEnds[0].done, 3u);
  EXPECT_EQ(ToHex(h.ev.pieces[0]), "AA BB CC");
}

// Each case starts an asynchronous upload of block 7 and answers the captured requests one step at
// a time. It then checks the result in the block end event and that no further request was sent.
TEST(Transfer, BlockUploadFailures) {
  using Req = std::vector<uint8_t>;
  struct Case {
    const char* name;
    int bufSize;
    // Answers the requests in turn; returns false when the job should have ended.
    std::function<bool(Harness&, const Req&, int step)> answer;
    int result;
  } cases[] = {
      {"start answer announces another length: -7 before any data request", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 10));
         if (step == 1) h.Inject(StartAnswer(r, 1, "000012"));
         // Returning true at step 0 lets the loop fetch the start request. Returning false after
         // step 1 means the job must end on the start answer without asking for data.
         return step < 1;
       },
       kS7BlockSizeMismatch},
      {"announced length not a number", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 10));
         // The text has the letter O where a digit would be, so it does not parse as a length.
         if (step == 1) h.Inject(StartAnswer(r, 1, "1O"));
         return step < 1;
       },
       kS7BlockSizeMismatch},
      {"block larger than the buffer", 8,
       [](Harness& h, const Req& r, int) {
         // Block size 10 against the 8-byte buffer ends the job right after the information
         // answer, with kS7TooSmall.
         h.Inject(InfoAnswer(r, 10));
         return false;
       },
       kS7TooSmall},
      {"block missing on the device", 64,
       [](Harness& h, const Req& r, int) {
         // The device's error word in the information answer becomes the job's result unchanged.
         h.Inject(InfoAnswer(r, 0, 0xD209));
         return false;
       },
       0xD209},
      {"information answer without the size", 64,
       [](Harness& h, const Req& r, int) {
         // A 3-byte payload is too short to hold the size at payload offset 14.
         h.Inject(ScriptedPeer::UserDataAnswer(r, 0x83, 0x03, 0, 0, 0, Hex("00 01 02")));
         return false;
       },
       kS7BlockSizeMismatch},
      {"ack refusing the upload", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 10));
         // This is a hand-built 12-byte ack that copies the request's reference from r[4] and
         // r[5]. Its last two bytes hold the refusal 0xD241, which becomes the result.
         if (step == 1) h.Inject({0x32, 0x02, 0x00, 0x00, r[4], r[5], 0, 0, 0, 0, 0xD2, 0x41});
         return step < 1;
       },
       0xD241},
      {"piece longer than the block", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 4));
         if (step == 1) h.Inject(StartAnswer(r, 1, "4"));
         // A 6-byte piece for a 4-byte block overruns the announced size.
         if (step == 2) h.Inject(PieceAnswer(r, Seq(6)));
         return step < 2;
       },
       kS7BlockSizeMismatch},
      {"piece length running past the PDU", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 40));
         if (step == 1) h.Inject(StartAnswer(r, 1, "40"));
         // The length field says 30 but only 4 bytes follow, so the piece would run past the end
         // of the PDU.
         if (step == 2) h.Inject(PieceAnswer(r, Seq(4), 30));
         return step < 2;
       },
       kS7BlockSizeMismatch},
      {"empty piece while bytes are missing", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 4));
         if (step == 1) h.Inject(StartAnswer(r, 1, "4"));
         // An empty piece while all 4 bytes are still missing would leave the upload making no
         // progress.
         if (step == 2) h.Inject(PieceAnswer(r, {}));
         return step < 2;
       },
       kS7BlockSizeMismatch},
      {"end before the announced size", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 8));
         if (step == 1) h.Inject(StartAnswer(r, 1, "8"));
         if (step == 2) h.Inject(PieceAnswer(r, Seq(4)));
         // The end is answered after only 4 of the 8 announced bytes arrived.
         if (step == 3) h.Inject(EndAnswer(r));
         return step < 3;
       },
       kS7BlockSizeMismatch},
      {"error word in an ack-data", 64,
       [](Harness& h, const Req& r, int step) {
         if (step == 0) h.Inject(InfoAnswer(r, 8));
         // Here the error word travels in the ack-data header rather than in a hand-built PDU.
         if (step == 1) h.Inject(ScriptedPeer::AckData(r, kFuncStartUpload, 0xD240, {0x00}, {}));
         return step < 1;
       },
       0xD240},
  };
  for (const auto& c : cases) {
    Harness h;
    std::vector<uint8_t> buf(static_cast<size_t>(c.bufSize), 0);
    int size = c.bufSize;
    // The asynchronous start itself succeeds; each failure surfaces only in the end event.
    ASSERT_EQ(h.c.PLC_BlockUpload(kTypeSFB, 7, buf.data(), &size, true, false), 0) << c.name;
    for (int step = 0;; ++step) {
      auto req = h.Next();
      // An empty capture means no request came although the case expected one.
      ASSERT_FALSE(req.empty()) << c.name << " step " << step;
      if (!c.answer(h, req, step)) break;
    }
    ASSERT_TRUE(h.ev.WaitEnds(1)) << c.name;
    EXPECT_EQ(h.ev.blockEnds[0].result, c.result) << c.name;
    EXPECT_EQ(h.Pending(), 0u) << c.name;  // nothing more was asked for
  }
}

// Callers have always seen -7 for an upload whose size does not add up, so the
// number stays shared; its text must still name both causes.
TEST(Transfer, SizeMismatchKeepsItsNumberAndIsNamedInTheText) {
  EXPECT_EQ(kS7BlockSizeMismatch, -7);
  EXPECT_EQ(kS7MissingArgument, -7);
  // Both causes share the number -7, so only the result text can tell them apart.
  const std::string text = S7ResultText(kS7BlockSizeMismatch);
  EXPECT_NE(text.find("missing argument"), std::string::npos) << text;
  EXPECT_NE(text.find("announced size"), std::string::npos) << text;
}

TEST(Transfer, ArgumentChecks) {
  // The connection is never given a host. Each call below is refused with its code directly.
  TS7Connection c;
  uint8_t b[4];
  int size = 4, zero = 0;
  EXPECT_EQ(c.PLC_BlockUpload(kTypeSFB, 1, b, nullptr, true, true), kS7MissingArgument);
  // A capacity of zero is kTooSmall, not a missing argument.
  EXPECT_EQ(c.PLC_BlockUpload(kTypeSFB, 1, b, &zero, true, true), kS7TooSmall);
  EXPECT_EQ(c.PLC_BlockUploadPin(kTypeSFB, 1, nullptr, 4, true, true), kS7MissingArgument);
  // A null block buffer is reported as kS7TooSmall, unlike the null pointers in the other calls.
  EXPECT_EQ(c.PLC_DownloadBlocks(nullptr, 100, true, true), kS7TooSmall);
  // Four bytes cannot hold a block; MakeBlock shows that block fields reach up to offset 35.
  EXPECT_EQ(c.PLC_Download(b, 4, true, true), kS7TooSmall);
  EXPECT_EQ(c.PLC_BlockDirGet(nullptr, &size, true, true), kS7MissingArgument);
  EXPECT_EQ(c.PLC_BlockListGet(0x3041, b, &zero, true, true), kS7TooSmall);
  EXPECT_EQ(c.PLC_BlockInfoGet(0x3041, 1, b, nullptr, true), kS7MissingArgument);
  EXPECT_EQ(c.PLC_CreateFolder(nullptr, 0, true, true), kS7MissingArgument);
  // An empty file name counts as a missing argument, the same as a null one.
  EXPECT_EQ(c.PLC_DeleteFile("", 0, true, true), kS7MissingArgument);
  EXPECT_EQ(c.PLC_DownloadFile("a.bin", nullptr, 3, 1, true, true), kS7MissingArgument);
  EXPECT_EQ(c.PLC_DownloadFile(nullptr, b, 3, 1, true, true), kS7MissingArgument);
  // A negative data length is kS7TooSmall.
  EXPECT_EQ(c.PLC_DownloadFile("a.bin", b, -1, 1, true, true), kS7TooSmall);
  std::string longName(960, 'n');
  // A 960-character name is refused with kS7NameTooLong before anything is built.
  EXPECT_EQ(c.PLC_DownloadFile(longName.c_str(), b, 3, 1, true, true), kS7NameTooLong);
  std::string tooLongPath(510, 'p');
  EXPECT_EQ(c.PLC_CreateFolder(tooLongPath.c_str(), 0, true, true), kS7NameTooLong);
}

TEST(Transfer, FileOperations) {
  Harness h;
  // Create folder: path length taken from the text; answer with the result only.
  ASSERT_EQ(h.c.PLC_CreateFolder("Recipes\\Mix", 0, true, false), 0);
  auto req = h.Next();
  // The path length 0x0B is 11, the length of "Recipes\\Mix" as a C string with a single
  // backslash.
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 08 00 15 00 01 12 04 11 4F 05 00 FF 09 00 11 01 00 0B 00 00 00 "
                                 "52 65 63 69 70 65 73 5C 4D 69 78");
  // The answer's error word 0xF004 is passed to the data end event as the result, read back as
  // int16_t.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x05, 0, 0, 0xF004, {}));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobSynchData);
  EXPECT_EQ(h.ev.dataEnds[0].result, static_cast<int16_t>(0xF004));

  // Delete folder and delete file with a given length.
  struct Case {
    std::function<int()> call;
    const char* data;
  } cases[] = {
      {[&] { return h.c.PLC_DeleteFolder("Recipes\\Mix", 7, true, false); }, "02 00 07 00 00 00 52 65 63 69 70 65 73"},
      {[&] { return h.c.PLC_DeleteFile("alarm.bin", -1, true, false); },
       "05 00 09 00 00 00 61 6C 61 72 6D 2E 62 69 6E"},
  };
  // The count starts at 1 because the create-folder job has already ended.
  size_t ends = 1;
  for (const auto& c : cases) {
    ASSERT_EQ(c.call(), 0);
    req = h.Next();
    EXPECT_EQ(ToHex(Tail(req, 22)), c.data);
    h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x05, 0, 0, 0, {}));
    ASSERT_TRUE(h.ev.WaitEnds(++ends));
    EXPECT_EQ(h.ev.dataEnds.back().result, 0);
  }

  // A rename of two 15-character paths sends 36 bytes of request data.
  uint8_t area[kFileOpAreaSize];
  // Each path is 15 bytes, so the two names account for 30 of the 36 data bytes. The rest are the
  // fields BuildFileOperation adds.
  size_t n = s7pdu::BuildFileOperation(area, kFileOpRename, reinterpret_cast<const uint8_t*>("UserData\\a.csv1"), 15,
                                       reinterpret_cast<const uint8_t*>("UserData\\b.csv2"), 15);
  ASSERT_EQ(h.c.PLC_SynchData(kFileGroupRequest, kSubFileOperation, area, static_cast<int>(n), true, false), 0);
  req = h.Next();
  // The data length at offset 20 must agree with the bytes actually sent: 22 + 36.
  EXPECT_EQ(GetBE16(req.data() + 20), 36);
  EXPECT_EQ(req.size(), 22u + 36u);
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x05, 0, 0, 0xF002, {}));
  ASSERT_TRUE(h.ev.WaitEnds(++ends));
  EXPECT_EQ(h.ev.dataEnds.back().result, static_cast<int16_t>(0xF002));

  // Read file: the content arrives in pieces through progress.
  ASSERT_EQ(h.c.PLC_SynchData(kFileGroupRequest, kSubFileRead, "alarm.bin", 9, true, false), 0);
  req = h.Next();
  EXPECT_EQ(req[16], kSubFileRead);
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x01, 3, 1, 0, Hex("01 02 03")));
  req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 0C 00 04 00 01 12 08 12 4F 01 03 00 00 00 00 0A 00 00 00");
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x01, 3, 0, 0, Hex("04")));
  ASSERT_TRUE(h.ev.WaitEnds(++ends));
  // Each answer's data arrives as one progress event, in order.
  ASSERT_EQ(h.ev.progress.size(), 2u);
  EXPECT_EQ(ToHex(h.ev.progress[0]), "01 02 03");
  EXPECT_EQ(ToHex(h.ev.progress[1]), "04");
}

TEST(Transfer, FileWriteInPieces) {
  // The harness's PDU size of 240 forces the 500 bytes into several requests.
  Harness h(240);
  std::vector<uint8_t> data = Seq(500);
  ASSERT_EQ(h.c.PLC_DownloadFile("UserData\\d.bin", data.data(), 500, 1, true, false), 0);
  auto req = h.Next();
  // F4 01 is 500 in little-endian order. 0E is 14, the length of "UserData\\d.bin".
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 08 00 1A 00 01 12 04 11 4F 04 00 FF 09 00 16 F4 01 00 00 01 00 0E 00 "
                                 "55 73 65 72 44 61 74 61 5C 64 2E 62 69 6E");
  std::vector<uint8_t> got;
  int seq = 0x10;
  for (;;) {
    h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, static_cast<uint8_t>(seq), 0, 0, {}));
    // Each answer grants the next piece. Once all 500 bytes have arrived, a short wait only
    // confirms that nothing more is sent.
    req = h.Next(got.size() >= 500 ? 200 : 10000);
    if (req.empty()) break;
    EXPECT_LE(req.size(), 240u);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 10, req.begin() + 22)),
              ToHex(Concat(Concat(Hex("00 01 12 08 12 4F 04"), {static_cast<uint8_t>(seq)}), Hex("00 00 00 00"))));
    // The piece length is read at offset 24 and its bytes start at offset 26. With 240 - 26 = 214
    // bytes per piece, 500 bytes take pieces of 214, 214 and 72.
    size_t n = GetBE16(req.data() + 24);
    got.insert(got.end(), req.begin() + 26, req.begin() + 26 + static_cast<long>(n));
    ++seq;
  }
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobDownloadFile);
  EXPECT_EQ(h.ev.blockEnds[0].result, 0);
  EXPECT_EQ(got, data);
  std::lock_guard<std::mutex> g(h.ev.m);
  ASSERT_EQ(h.ev.blockBegins.size(), 1u);
  EXPECT_EQ(h.ev.blockBegins[0].total, 500u);
  // The name is reported without its folder path.
  EXPECT_STREQ(h.ev.blockBegins[0].name, "d.bin");
  ASSERT_EQ(h.ev.blockProgress.size(), 3u);  // 214 + 214 + 72 bytes
  EXPECT_EQ(h.ev.blockProgress[0].done, 214u);
  EXPECT_EQ(h.ev.blockProgress[2].done, 500u);
}

TEST(Transfer, FileWriteEdgeCases) {
  {
    // An empty file sends only the header and ends with the PLC's answer.
    Harness h;
    // A null buffer is accepted when the length is 0.
    ASSERT_EQ(h.c.PLC_DownloadFile("e.txt", nullptr, 0, 1, true, false), 0);
    auto req = h.Next();
    EXPECT_EQ(ToHex(Tail(req, 22)), "00 00 00 00 01 00 05 00 65 2E 74 78 74 00");
    h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, 0, 0, 0, {}));
    ASSERT_TRUE(h.ev.WaitEnds(1));
    EXPECT_EQ(h.ev.blockEnds[0].result, 0);
    EXPECT_EQ(h.Pending(), 0u);
  }
  {
    // The device's error ends the write at once.
    Harness h;
    uint8_t d[3] = {1, 2, 3};
    ASSERT_EQ(h.c.PLC_DownloadFile("e.txt", d, 3, 1, true, false), 0);
    auto req = h.Next();
    h.Inject(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, 0, 0, 0xF003, {}));
    ASSERT_TRUE(h.ev.WaitEnds(1));
    EXPECT_EQ(h.ev.blockEnds[0].result, static_cast<int32_t>(0xF003));
    EXPECT_EQ(h.Pending(), 0u);
  }
  {
    // A name that leaves no room in the PDU: -8.
    Harness h(240);
    std::string name(211, 'n');
    uint8_t d[1] = {0};
    // 211 characters would need a 220-byte header, over the 218 that fit into 240 - 22.
    EXPECT_EQ(h.c.PLC_DownloadFile(name.c_str(), d, 1, 1, true, true), kS7NameTooLong);
    name.resize(209);  // header 218 = 240 - 22
    ASSERT_EQ(h.c.PLC_DownloadFile(name.c_str(), d, 1, 1, true, false), 0);
    auto req = h.Next();
    // At the limit, the header request fills the PDU exactly.
    EXPECT_EQ(req.size(), 240u);
  }
}

namespace {
// One block with the standard header: flags, type, number, total and code length.
std::vector<uint8_t> MakeBlock(uint8_t flags, uint8_t type, uint16_t number, uint32_t total, uint16_t code) {
  // The body is Seq from 0x40, and the header fields are written over it. `total` must be at least
  // 36 for the write at offset 34 to stay in range.
  std::vector<uint8_t> b = Seq(total, 0x40);
  b[3] = flags;
  b[5] = type;
  PutBE16(b.data() + 6, number);
  PutBE32(b.data() + 8, total);
  PutBE16(b.data() + 34, code);
  return b;
}
// A job PDU from the PLC: function and, for the end, an error word at offset 12.
std::vector<uint8_t> PlcJob(uint8_t func, uint16_t ref, uint16_t error = 0) {
  std::vector<uint8_t> p = {0x32, 0x01, 0x00, 0x00, 0, 0, 0x00, 0x04, 0x00, 0x00, func, 0x00, 0, 0};
  std::memcpy(p.data() + 4, &ref, 2);
  PutBE16(p.data() + 12, error);
  return p;
}
}  // namespace

TEST(Transfer, BlockDownloadWithActivation) {
  Harness h(240);
  // DB 5 is 300 bytes with flag bit 0 set. The second block is 80 bytes with no flags,
  // concatenated into one buffer.
  auto blocks = MakeBlock(0x01, 0x0A, 5, 300, 40);
  auto second = MakeBlock(0x00, 0x0C, 9, 80, 10);
  blocks.insert(blocks.end(), second.begin(), second.end());
  auto f = std::async(std::launch::async,
                      [&] { return h.c.PLC_DownloadBlocks(blocks.data(), static_cast<int>(blocks.size()), true, true); });
  auto req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 10)), "1A 00 01 00 00 00 00 00 09 5F 30 41 30 30 30 30 35 50 0D 31 "
                                  "30 30 30 33 30 30 30 30 30 30 34 30");
  // The ack only accepts the download request. The data moves when the PLC asks for it.
  h.Inject(ScriptedPeer::AckData(req, kFuncRequestDownload, 0, {}, {}));
  // The PLC asks for the data; pieces are at most PDU - 18 bytes.
  std::vector<uint8_t> got;
  // With 240 - 18 = 222 bytes per piece, the 300-byte block needs 222 then 78. Byte 13 is 1 only
  // while more data follows.
  for (int i = 0; i < 2; ++i) {
    h.Inject(PlcJob(kFuncDownloadBlock, 0x1234));
    auto ans = h.Next();
    ASSERT_GE(ans.size(), 18u);
    EXPECT_EQ(ToHex(std::vector<uint8_t>(ans.begin(), ans.begin() + 6)), "32 03 00 00 34 12");
    EXPECT_EQ(ans[12], kFuncDownloadBlock);
    EXPECT_EQ(ans[13], i == 0 ? 1 : 0);
    size_t n = GetBE16(ans.data() + 14);
    EXPECT_EQ(n, i == 0 ? 222u : 78u);
    got.insert(got.end(), ans.begin() + 18, ans.end());
  }
  // Only the first block's 300 bytes are sent before its download ends.
  EXPECT_EQ(got, std::vector<uint8_t>(blocks.begin(), blocks.begin() + 300));
  h.Inject(PlcJob(kFuncDownloadEnded, 0x1235));
  auto ended = h.Next();
  EXPECT_EQ(ToHex(ended), "32 03 00 00 35 12 00 01 00 00 00 00 1C");
  // Bit 0 of the flags: the block is activated before the next one.
  auto ins = h.Next();
  EXPECT_EQ(ToHex(Tail(ins, 22)), "30 41 30 30 30 30 35 50 05 5F 49 4E 53 45");
  h.Inject(ScriptedPeer::AckData(ins, kFuncPiStart, 0, {0x00}, {}));
  req = h.Next();
  // Activating DB 5 comes first. Only then is the second block requested, with its type and number
  // in text form.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 20, req.begin() + 28)), "30 43 30 30 30 30 39 50");
  h.Inject(ScriptedPeer::AckData(req, kFuncRequestDownload, 0, {}, {}));
  h.Inject(PlcJob(kFuncDownloadBlock, 0x2000));
  auto ans = h.Next();
  // The 80 bytes fit one piece, so the more-follows byte is 0 right away.
  EXPECT_EQ(ans[13], 0);
  // The PLC's error in the download-ended request ends the job with it.
  h.Inject(PlcJob(kFuncDownloadEnded, 0x2001, 0xD0A2));
  // The synchronous call returns the PLC's error word itself.
  EXPECT_EQ(f.get(), 0xD0A2);
  std::lock_guard<std::mutex> g(h.ev.m);
  ASSERT_EQ(h.ev.blockBegins.size(), 2u);
  EXPECT_STREQ(h.ev.blockBegins[0].name, "DB5");
  EXPECT_EQ(h.ev.blockBegins[1].total, 80u);
  ASSERT_EQ(h.ev.blockProgress.size(), 1u);  // before every piece after the first
  // 222 is the count after the first piece. A single-piece block reports no progress.
  EXPECT_EQ(h.ev.blockProgress[0].done, 222u);
}

TEST(Transfer, BlockDownloadBadBuffers) {
  struct Case {
    const char* name;
    std::vector<uint8_t> buffer;
  } cases[] = {
      {"block longer than the buffer", MakeBlock(0, 0x0A, 1, 100, 0)},
      {"block length below its header", MakeBlock(0, 0x0A, 1, 40, 0)},
  };
  // Truncating to 80 bytes leaves the header's total of 100 beyond the buffer.
  cases[0].buffer.resize(80);
  // A total of 4 is shorter than the header fields, which reach offset 35.
  PutBE32(cases[1].buffer.data() + 8, 4);
  for (const auto& c : cases) {
    Harness h;
    EXPECT_EQ(h.c.PLC_DownloadBlocks(c.buffer.data(), static_cast<int>(c.buffer.size()), true, true), kS7TooSmall)
        << c.name;
    // Both bad buffers are refused before any request goes out.
    EXPECT_EQ(h.Pending(), 0u) << c.name;
  }
  // Raw lengths and the firmware variant.
  Harness h;
  auto fw = Seq(50);
  ASSERT_EQ(h.c.PLC_DownloadFW(fw.data(), 50, true, false), 0);
  auto req = h.Next();
  // In the raw variant the lengths appear in binary: the 50 bytes show as 00 00 00 32 in the
  // request.
  EXPECT_EQ(ToHex(Tail(req, 10)), "FA 00 01 00 00 00 00 00 09 5F 42 46 30 30 30 30 31 50 07 31 00 00 00 32 00 00");
  h.Inject(PlcJob(kFuncDownloadBlockRaw, 0x0101));
  auto ans = h.Next();
  EXPECT_EQ(ans[12], kFuncDownloadBlockRaw);
  // All 50 firmware bytes go in one raw piece.
  EXPECT_EQ(ToHex(std::vector<uint8_t>(ans.begin() + 18, ans.end())), ToHex(fw));
  h.Inject(PlcJob(kFuncDownloadEndedRaw, 0x0102));
  EXPECT_EQ(ToHex(h.Next()), "32 03 00 00 02 01 00 01 00 00 00 00 FC");
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobDownloadFW);
  EXPECT_EQ(h.ev.blockEnds[0].result, 0);
  // The firmware end event reports type letter 0xBF and number 1.
  EXPECT_EQ(h.ev.blockEnds[0].typeLetter, 0xBF);
  EXPECT_EQ(h.ev.blockEnds[0].number, 1);
}

TEST(Transfer, BlockDirectoryListAndInformation) {
  Harness h;
  uint8_t dir[8] = {};
  int size = sizeof dir;
  ASSERT_EQ(h.c.PLC_BlockDirGet(dir, &size, true, false), 0);
  auto req = h.Next();
  EXPECT_EQ(req.size(), 22u);
  // The 12-byte answer is cut to the 8-byte buffer, and `count` reports 8.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x83, 0x01, 0, 0, 0, Seq(12)));
  ASSERT_TRUE(h.ev.WaitEnds(1));
  EXPECT_EQ(h.ev.endIds[0], kJobBlockDir);
  EXPECT_EQ(h.ev.dataEnds[0].count, 8u);
  EXPECT_EQ(ToHex(dir, 8), "00 01 02 03 04 05 06 07");

  // Block list: whole 4-byte entries, follow-ups while more come and room is left.
  uint8_t list[10] = {};
  size = sizeof list;
  // With 10 bytes of room and whole 4-byte entries, at most 8 bytes can be delivered.
  auto f = std::async(std::launch::async, [&] { return h.c.PLC_BlockListGet(0x3041, list, &size, true, true); });
  req = h.Next();
  EXPECT_EQ(req.size(), 24u);
  // Of this 6-byte answer, only one whole entry (00..03) is kept. The set more flag and the 6
  // bytes of room left lead to a follow-up request.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x83, 0x02, 0x09, 1, 0, Seq(6)));
  req = h.Next();
  EXPECT_EQ(ToHex(Tail(req, 6)), "00 0C 00 04 00 01 12 08 12 43 02 09 00 00 00 00 0A 00 00 00");
  // One more entry fits (10..13). That leaves 2 bytes, less than an entry, so no follow-up is sent
  // even though the answer says more is coming.
  h.Inject(ScriptedPeer::UserDataAnswer(req, 0x83, 0x02, 0x09, 1, 0, Seq(8, 0x10)));
  EXPECT_EQ(f.get(), 0);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(ToHex(list, 8), "00 01 02 03 10 11 12 13");
  EXPECT_EQ(h.Pending(), 0u);  // full: no further follow-up

  // Block information in two parts with a gap between them.
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int bufSize;
    int delivered;
    uint8_t firstOfSecondPart;
  } cases[] = {
      // L = 2 + 36 + 4 (gap) + 10: first part 36 bytes, 4 skipped, 10 more.
      {"gap skipped", Concat(Hex("00 00 00 34 22 04"), Seq(50, 0)), 100, 46, 40},
      {"no gap mark", Concat(Hex("00 00 00 34 00 04"), Seq(50, 0)), 100, 50, 36},
      {"buffer smaller than the first part", Concat(Hex("00 00 00 34 00 00"), Seq(50, 0)), 20, 20, 0},
      {"length beyond the answer", Concat(Hex("00 00 01 00 00 00"), Seq(10, 0)), 100, 10, 0},
      {"answer without a length", Hex("00 00"), 100, 0, 0},
  };
  for (const auto& c : cases) {
    // The 0xEE fill shows which bytes were never written.
    std::vector<uint8_t> info(static_cast<size_t>(c.bufSize), 0xEE);
    int isize = c.bufSize;
    auto fi = std::async(std::launch::async, [&] { return h.c.PLC_BlockInfoGet(0x3041, 3, info.data(), &isize, true); });
    req = h.Next();
    EXPECT_EQ(ToHex(Tail(req, 22)), "30 41 30 30 30 30 33 41") << c.name;
    h.Inject(ScriptedPeer::UserDataAnswer(req, 0x83, 0x03, 0, 0, 0, c.payload));
    EXPECT_EQ(fi.get(), 0) << c.name;
    EXPECT_EQ(isize, c.delivered) << c.name;
    // Only answers delivered beyond the 36-byte first part have a second part to check.
    if (c.delivered > 36) {
      EXPECT_EQ(info[36], c.firstOfSecondPart) << c.name;
    }
  }
}

TEST(Transfer, PiServicesAndMemoryReset) {
  Harness h;
  struct Case {
    const char* name;
    std::function<int()> call;
    size_t reqSize;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> answer;
    int result;
  } cases[] = {
      {"delete", [&] { return h.c.PLC_BlockDelete(0x3041, 12, true); }, 36,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncPiStart, 0, {}, {}); }, 0},
      {"delete refused", [&] { return h.c.PLC_BlockDelete(0x3041, 12, true); }, 36,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncPiStart, 0xD209, {}, {}); }, 0xD209},
      {"delete answered with data", [&] { return h.c.PLC_BlockDelete(0x3041, 12, true); }, 36,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncPiStart, 0, {}, {0x01}); },
       kS7TooSmall},
      {"copy RAM to ROM", [&] { return h.c.PLC_CopyToRom(true); }, 28,
       [](const std::vector<uint8_t>& r) {
         // A raw ack whose last two bytes carry the error 0x8104, which becomes the result.
         return std::vector<uint8_t>{0x32, 0x02, 0x00, 0x00, r[4], r[5], 0, 0, 0, 0, 0x81, 0x04};
       },
       0x8104},
      {"compress", [&] { return h.c.PLC_Compress(true, true); }, 26,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::AckData(r, kFuncPiStart, 0, {}, {}); }, 0},
      {"memory reset", [&] { return h.c.PLC_ClearAll(true); }, 50,
       [](const std::vector<uint8_t>& r) { return ScriptedPeer::UserDataAnswer(r, 0x81, 0x0C, 0, 0, 0xD0A5, {}); },
       0xD0A5},
  };
  for (const auto& c : cases) {
    auto f = std::async(std::launch::async, c.call);
    auto req = h.Next();
    EXPECT_EQ(req.size(), c.reqSize) << c.name;
    // An answer with another reference is not this job's.
    auto stray = c.answer(req);
    // Except for user-data answers, the same answer is first injected with byte 4 of its reference
    // flipped. The job must skip it and finish on the real answer.
    if (stray[1] != kPduUserData) {
      stray[4] ^= 0xFF;
      h.Inject(stray);
    }
    h.Inject(c.answer(req));
    EXPECT_EQ(f.get(), c.result) << c.name;
  }
}

// --- against the scripted peer on loopback ----------------------------------

namespace {
// The connection is wired to the scripted peer on loopback, with events attached before it
// connects.
struct PeerLink {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  PeerLink() {
    ev.Attach(c);
    c.SetHost("127.0.0.1");
    c.SetRemoteTcpPort(peer.Port());
  }
  bool Up() {
    // ConnectAndWait blocks until the handshake completes, so it runs on another thread while the
    // peer performs it. Both must succeed.
    auto f = std::async(std::launch::async, [&] { return c.ConnectAndWait(); });
    bool ok = peer.Handshake(960);
    return f.get() == 0 && ok;
  }
};
}  // namespace

TEST(TransferLink, PinUploadSendsBothCipherBlocks) {
  PeerLink l;
  ASSERT_TRUE(l.Up());
  const char pin[] = "12345";
  auto f = std::async(std::launch::async, [&] {
    return l.c.PLC_BlockUploadPin(kTypeSFB, 20550, reinterpret_cast<const uint8_t*>(pin), 5, true, true);
  });
  auto req = l.peer.ReadPdu();
  // The first 32 bytes carry the header and the block name. Two 16-byte cipher blocks follow at
  // offsets 32 and 48.
  ASSERT_EQ(req.size(), 64u);
  EXPECT_EQ(ToHex(std::vector<uint8_t>(req.begin() + 6, req.begin() + 32)),
            "00 12 00 24 1D 00 00 00 00 00 00 00 09 5F 30 46 32 30 35 35 30 41 FF 09 00 20");
  // The key: both loopback addresses, our CR's reference, the partner's from
  // the CC (0x0007) and the two key words.
  TISOTCP_ConnRef key{};
  const uint8_t lo[4] = {127, 0, 0, 1};
  std::memcpy(key.bytes, lo, 4);
  // Our own reference is taken from bytes 8..9 of the connection request the peer captured.
  std::memcpy(key.bytes + 4, l.peer.cr.data() + 8, 2);
  PutBE16(key.bytes + 6, kConnRefKeyA);
  std::memcpy(key.bytes + 8, lo, 4);
  PutBE16(key.bytes + 12, 0x0007);
  PutBE16(key.bytes + 14, kConnRefKeyB);
  uint8_t block[16], enc1[16], enc2[16];
  s7pdu::MakePinBlock(reinterpret_cast<const uint8_t*>(pin), 5, block);
  // The 5-digit PIN is padded with 0xA5 to a full 16-byte block.
  EXPECT_EQ(ToHex(block, 16), "31 32 33 34 35 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5 A5");
  ASSERT_TRUE(EncryptPinBlocks(key, block, enc1, enc2));
  EXPECT_EQ(ToHex(req.data() + 32, 16), ToHex(enc1, 16));
  EXPECT_EQ(ToHex(req.data() + 48, 16), ToHex(enc2, 16));
  // The announced length is taken as it is; pieces are only counted.
  ASSERT_TRUE(l.peer.SendPdu(StartAnswer(req, 3, "000005")));
  req = l.peer.ReadPdu();
  ASSERT_EQ(req[10], kFuncUpload);
  ASSERT_TRUE(l.peer.SendPdu(PieceAnswer(req, Seq(5))));
  req = l.peer.ReadPdu();
  ASSERT_EQ(req[10], kFuncEndUpload);
  ASSERT_TRUE(l.peer.SendPdu(EndAnswer(req)));
  EXPECT_EQ(f.get(), 0);
  std::lock_guard<std::mutex> g(l.ev.m);
  ASSERT_EQ(l.ev.pieces.size(), 1u);
  EXPECT_EQ(ToHex(l.ev.pieces[0]), "00 01 02 03 04");
  // The total comes from the start answer's text "000005".
  EXPECT_EQ(l.ev.blockProgress[0].total, 5u);
}

TEST(TransferLink, PinRefusals) {
  struct Case {
    uint16_t error;
  } cases[] = {{kErrPinInvalid}, {kErrPinRequired}, {kErrUploadDisabled}, {kErrBlockMissing}};
  PeerLink l;
  ASSERT_TRUE(l.Up());
  // The same link is reused for all four refusals. Each error word in the ack must come back as
  // the call's result.
  for (const auto& c : cases) {
    auto f = std::async(std::launch::async, [&] {
      return l.c.PLC_BlockUploadPin(kTypeSFB, 20550, reinterpret_cast<const uint8_t*>("x"), 1, true, true);
    });
    auto req = l.peer.ReadPdu();
    ASSERT_EQ(req.size(), 64u);
    ASSERT_TRUE(l.peer.SendPdu({0x32, 0x02, 0x00, 0x00, req[4], req[5], 0, 0, 0, 0, static_cast<uint8_t>(c.error >> 8),
                                static_cast<uint8_t>(c.error)}));
    EXPECT_EQ(f.get(), c.error);
  }
}

TEST(TransferLink, LinkLostMidTransferEndsTheJob) {
  {
    // Synchronous upload: the call returns -5 once the partner closes.
    PeerLink l;
    ASSERT_TRUE(l.Up());
    uint8_t buf[64];
    int size = sizeof buf;
    auto f = std::async(std::launch::async, [&] { return l.c.PLC_BlockUpload(kTypeSFB, 1, buf, &size, true, true); });
    auto req = l.peer.ReadPdu();
    ASSERT_TRUE(l.peer.SendPdu(InfoAnswer(req, 20)));
    req = l.peer.ReadPdu();
    ASSERT_TRUE(l.peer.SendPdu(StartAnswer(req, 1, "20")));
    req = l.peer.ReadPdu();
    // 8 of the 20 bytes leave the upload asking for another piece, which is never answered.
    ASSERT_TRUE(l.peer.SendPdu(PieceAnswer(req, Seq(8))));
    req = l.peer.ReadPdu();
    ASSERT_EQ(req[10], kFuncUpload);
    l.peer.Close();
    EXPECT_EQ(f.get(), kS7LinkEnded);
    // The disconnect is logged with code 0 once the partner closes.
    EXPECT_TRUE(l.ev.WaitLog("disconnected 0"));
  }
  {
    // Asynchronous file write: OnWorkEnd with kind 0 and -5.
    PeerLink l;
    ASSERT_TRUE(l.Up());
    std::vector<uint8_t> data = Seq(2000);
    ASSERT_EQ(l.c.PLC_DownloadFile("big.bin", data.data(), 2000, 1, true, false), 0);
    auto req = l.peer.ReadPdu();
    ASSERT_TRUE(l.peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, 1, 0, 0, {})));
    req = l.peer.ReadPdu();
    // The first data request fills the whole 960-byte PDU, so the partner closes in the middle of
    // the transfer.
    ASSERT_EQ(req.size(), 960u);
    l.peer.Close();
    ASSERT_TRUE(l.ev.WaitEnds(1));
    EXPECT_EQ(l.ev.endIds[0], 0);
    EXPECT_EQ(l.ev.dataEnds[0].result, kS7LinkEnded);
  }
}

TEST(TransferLink, WriteSetUpBeforeTheLinkBeginsAfterConnecting) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  ev.Attach(c);
  c.SetHost("127.0.0.1");
  c.SetRemoteTcpPort(peer.Port());
  const uint8_t data[3] = {7, 8, 9};
  // The write is set up while there is no link yet. Its header goes out only after the handshake.
  ASSERT_EQ(c.PLC_DownloadFile("x.bin", data, 3, 1, false, false), 0);
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  // The header is 22 + 14 bytes: 9 fixed bytes and the 5-character name "x.bin".
  ASSERT_EQ(req.size(), 22u + 14u);
  // OnConnected, then OnWorkBegin, both before the header went out.
  auto log = [&] {
    std::lock_guard<std::mutex> g(ev.m);
    return ev.log;
  }();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "connected");
  EXPECT_EQ(log[1], "begin 28");
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, 1, 0, 0, {})));
  req = peer.ReadPdu();
  // The data piece is FF 09, a two-byte length of 3, then the three bytes.
  EXPECT_EQ(ToHex(Tail(req, 22)), "FF 09 00 03 07 08 09");
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, 0x04, 1, 0, 0, {})));
  ASSERT_TRUE(ev.WaitEnds(1));
  EXPECT_EQ(ev.blockEnds[0].result, 0);
  // `done` counts all 3 data bytes once the second answer arrives.
  EXPECT_EQ(ev.blockEnds[0].done, 3u);
}
