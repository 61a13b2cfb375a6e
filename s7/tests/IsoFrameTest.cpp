/*
 * Tests the ISO-on-TCP layer: turning TSAP text into bytes, building a connection request, and
 * reading the TPDU size and reference from a connection confirm. It also checks TIsoReceiver, a
 * fixed buffer filled through FreeSpace and Commit. The receiver walks complete TPKT frames and
 * reports confirms, data and disconnect requests to a Sink. Partial frames stay buffered until the
 * next read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "s7/ISOTcp.h"
#include "s7/S7Protocol.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using kv::test::Hex;
using kv::test::ToHex;

TEST(IsoFrames, TsapText) {
  struct Case {
    const char* text;
    const char* bytes;
  } cases[] = {
      {"0100", "01 00"}, {"0102", "01 02"}, {"0202", "02 02"}, {"01020", "01 02"}, {"abCD", "AB CD"},
      {"01x2", "01"},    {"", ""},          {"1", ""},
      {"000102030405060708090A0B0C0D0E0F1011", "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    size_t n = ParseTsapText(c.text, out);
    EXPECT_EQ(ToHex(out, n), ToHex(Hex(c.bytes))) << c.text;
  }
}

TEST(IsoFrames, ConnectionRequestByteForByte) {
  uint8_t local[16], remote[16];
  size_t ll = ParseTsapText("0100", local), rl = ParseTsapText("0102", remote);
  uint8_t out[64];
  uint16_t ref;
  // The reference goes into the frame in the order it sits in memory, so copying bytes 34 12 makes
  // them appear unchanged as the source reference.
  const uint8_t refBytes[2] = {0x34, 0x12};
  std::memcpy(&ref, refBytes, 2);
  size_t n = BuildConnectionRequest(out, ref, local, ll, remote, rl);
  // 0x16 is 22 bytes in all and LI 0x11 is 17. The frame holds code E0, destination reference 00
  // 00, source reference 34 12, class 00, then size code 0A and both TSAPs.
  EXPECT_EQ(ToHex(out, n), ToHex(Hex("03 00 00 16 11 E0 00 00 34 12 00 C0 01 0A C1 02 01 00 C2 02 01 02")));
}

TEST(IsoFrames, ConnectionConfirmTpduSizeRule) {
  struct Case {
    const char* frame;
    bool ok;
    int tpdu;
  } cases[] = {
      {"03 00 00 16 11 D0 00 01 44 31 00 C0 01 09 C1 02 01 00 C2 02 01 02", true, 512},
      {"03 00 00 16 11 D0 00 01 44 31 00 C0 01 0B C1 02 01 00 C2 02 01 02", true, 1024},
      {"03 00 00 16 11 D0 00 01 44 31 00 C1 02 01 00 C0 01 08 C2 02 01 02", true, 256},  // after another parameter
      {"03 00 00 0B 06 D0 00 01 44 31 00", true, 1024},                                   // no parameters
      {"03 00 00 0E 09 D0 00 01 44 31 00 C0 05 07", true, 1024},  // parameter running past the frame
      {"03 00 00 0A 05 D0 00 01 44 31", false, 1024},
  };
  for (const auto& c : cases) {
    auto f = Hex(c.frame);
    // tpdu starts at 1024 and stays there when no size parameter is read.
    int tpdu = 1024;
    uint16_t ref = 0;
    EXPECT_EQ(ParseConnectionConfirm(f.data(), f.size(), &tpdu, &ref), c.ok) << c.frame;
    EXPECT_EQ(tpdu, c.tpdu) << c.frame;
    if (c.ok) {
      // The bytes 44 31 at the source reference position give 0x4431.
      EXPECT_EQ(ref, 0x4431);
    }
  }
}

namespace {
// Turns each callback into a line of text. Stopped is always false so the receiver keeps walking
// the buffer.
struct Recorder : TIsoReceiver::Sink {
  std::vector<std::string> events;
  void OnConfirm(const uint8_t* f, size_t n) override { events.push_back("CC " + ToHex(f, n)); }
  void OnData(const uint8_t* p, size_t n) override { events.push_back("DT " + ToHex(p, n)); }
  void OnDisconnectRequest() override { events.push_back("DR"); }
  bool Stopped() const override { return false; }
};

// Copies bytes into the receiver's free space and commits them, the way a socket read would fill
// the buffer.
TIsoReceiver::Result Feed(TIsoReceiver& rx, const std::vector<uint8_t>& bytes, Recorder& rec) {
  size_t space = 0;
  uint8_t* dst = rx.FreeSpace(&space);
  EXPECT_GE(space, bytes.size());
  std::memcpy(dst, bytes.data(), bytes.size());
  return rx.Commit(bytes.size(), rec);
}
}  // namespace

TEST(IsoReceiver, WalksFrames) {
  struct Case {
    const char* name;
    std::vector<const char*> reads;
    TIsoReceiver::Result last;
    std::vector<std::string> events;
  } cases[] = {
      {"one DT", {"03 00 00 09 02 F0 80 AA BB"}, TIsoReceiver::kOk, {"DT AA BB"}},
      {"two DTs in one read", {"03 00 00 08 02 F0 80 01 03 00 00 09 02 F0 80 02 03"}, TIsoReceiver::kOk,
       {"DT 01", "DT 02 03"}},
      {"DT split over two reads", {"03 00 00 0A 02 F0", "80 01 02 03"}, TIsoReceiver::kOk, {"DT 01 02 03"}},
      {"header split", {"03 00", "00 08 02 F0 80 07"}, TIsoReceiver::kOk, {"DT 07"}},
      {"empty DT is not delivered", {"03 00 00 07 02 F0 80"}, TIsoReceiver::kOk, {}},
      {"DT with LI 4", {"03 00 00 0B 04 F0 80 EE EE 11 22"}, TIsoReceiver::kOk, {"DT 11 22"}},
      {"LI past the frame", {"03 00 00 09 05 F0 80 11 22"}, TIsoReceiver::kBadFrame, {}},
      {"LI too short for a DT", {"03 00 00 09 01 F0 80 11 22"}, TIsoReceiver::kBadFrame, {}},
      {"length below 7", {"03 00 00 06 02 F0"}, TIsoReceiver::kBadFrame, {}},
      {"length 0", {"03 00 00 00"}, TIsoReceiver::kBadFrame, {}},
      {"length above the buffer", {"03 00 14 01 02 F0 80"}, TIsoReceiver::kBadFrame, {}},
      {"unknown type ignored", {"03 00 00 08 02 E7 80 01 03 00 00 08 02 F0 80 05"}, TIsoReceiver::kOk, {"DT 05"}},
      {"CC", {"03 00 00 0B 06 D0 00 01 00 02 00"}, TIsoReceiver::kOk, {"CC 03 00 00 0B 06 D0 00 01 00 02 00"}},
      {"DR discards the rest", {"03 00 00 0B 06 80 00 01 00 02 00 03 00 00 08 02 F0 80 01"},
       TIsoReceiver::kDisconnectRequest, {"DR"}},
  };
  for (const auto& c : cases) {
    TIsoReceiver rx;
    Recorder rec;
    TIsoReceiver::Result r = TIsoReceiver::kOk;
    for (const char* chunk : c.reads) r = Feed(rx, Hex(chunk), rec);
    EXPECT_EQ(r, c.last) << c.name;
    EXPECT_EQ(rec.events, c.events) << c.name;
  }
}

TEST(IsoReceiver, MovesAnIncompleteFrameToTheStart) {
  TIsoReceiver rx;
  Recorder rec;
  // Fill the buffer with whole frames of 1000 bytes and a partial one at the end.
  std::vector<uint8_t> frame(1000, 0x5A);
  frame[0] = 3;
  frame[1] = 0;
  frame[2] = 1000 >> 8;
  frame[3] = 1000 & 0xFF;
  frame[4] = 2;
  frame[5] = 0xF0;
  frame[6] = 0x80;
  std::vector<uint8_t> stream;
  // Six copies of a 1000-byte DT frame, 6000 bytes in total.
  for (int i = 0; i < 6; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
  // 5120 bytes: five whole frames and 120 bytes of the sixth.
  std::vector<uint8_t> first(stream.begin(), stream.begin() + TIsoReceiver::kBufferSize);
  std::vector<uint8_t> rest(stream.begin() + TIsoReceiver::kBufferSize, stream.end());
  EXPECT_EQ(Feed(rx, first, rec), TIsoReceiver::kOk);
  EXPECT_EQ(rec.events.size(), 5u);
  // The 120 bytes of the cut frame stay buffered, so their position in the buffer shifts while the
  // frame is completed.
  EXPECT_EQ(rx.Buffered(), 120u);
  EXPECT_EQ(Feed(rx, rest, rec), TIsoReceiver::kOk);
  ASSERT_EQ(rec.events.size(), 6u);
  EXPECT_EQ(rx.Buffered(), 0u);
  // The sixth frame was reassembled from both reads, so its payload must equal the first frame's.
  EXPECT_EQ(rec.events[5], rec.events[0]);
}
