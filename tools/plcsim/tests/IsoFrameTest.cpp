/*
 * Checks the ISO-on-TCP framing helpers and the S7 PDU parsing against hand-made byte strings,
 * comparing exact bytes. The cases cover connect request parsing and confirm building, TPDU size
 * agreement, data unit parsing and splitting, and FrameAssembler reassembly across any read
 * boundaries. They also cover user data requests whose header lengths disagree with their
 * parameter block, and the layout of user data answers.
 */
#include "tools/plcsim/IsoFrame.h"

#include <gtest/gtest.h>

#include "tools/plcsim/PlcPdu.h"
#include "tools/plcsim/tests/PlcTestClient.h"

namespace kv::plcsim {
namespace {

using test::Bytes;
using test::Hex;

TEST(IsoFrame, ParsesConnectRequestOfTheClient) {
  // TPKT version 3 with length 0x16, LI 0x11, E0 for a connect request, destination reference 0,
  // source reference 0x1234 and class 0. Then come the parameters C0 (TPDU size code), C1 (calling
  // TSAP) and C2 (called TSAP).
  const Bytes cr = Hex("03 00 00 16 11 E0 00 00 12 34 00 C0 01 0A C1 02 01 00 C2 02 01 02");
  auto r = ParseConnectRequest(cr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->sourceRef, 0x1234);
  EXPECT_EQ(r->tpduCode, 0x0A);
  EXPECT_EQ(r->callingTsap, Hex("01 00"));
  EXPECT_EQ(r->calledTsap, Hex("01 02"));
}

TEST(IsoFrame, ConnectConfirmEchoesReferenceAndTsaps) {
  const Bytes cr = Hex("03 00 00 16 11 E0 00 00 12 34 00 C0 01 0A C1 02 01 00 C2 02 01 02");
  // D0 marks the confirm. The client's 0x1234 becomes the destination reference, 0x4401 is the own
  // reference, and the agreed code 09 replaces the offered 0A.
  auto cc = BuildConnectConfirm(*ParseConnectRequest(cr), 0x4401, 0x09);
  EXPECT_EQ(cc, Hex("03 00 00 16 11 D0 12 34 44 01 00 C0 01 09 C1 02 01 00 C2 02 01 02"));
}

struct BadCrCase {
  const char* name;
  const char* hex;
};

class BadConnectRequest : public ::testing::TestWithParam<BadCrCase> {};

TEST_P(BadConnectRequest, IsRefused) { EXPECT_FALSE(ParseConnectRequest(Hex(GetParam().hex))); }

// Each case breaks one rule: an LI of 0x20 beyond a 14-byte frame, a C1 parameter of length 5 past
// the LI, a TPKT length of 0x20 for 14 bytes, D0 instead of E0, and version 02.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadConnectRequest,
    ::testing::Values(BadCrCase{"li_past_frame", "03 00 00 0E 20 E0 00 00 12 34 00 C0 01 0A"},
                      BadCrCase{"param_past_li", "03 00 00 0E 09 E0 00 00 12 34 00 C1 05 01"},
                      BadCrCase{"tpkt_length_wrong", "03 00 00 20 09 E0 00 00 12 34 00 C0 01 0A"},
                      BadCrCase{"not_a_cr", "03 00 00 0E 09 D0 00 00 12 34 00 C0 01 0A"},
                      BadCrCase{"wrong_version", "02 00 00 0E 09 E0 00 00 12 34 00 C0 01 0A"}),
    [](const auto& tc) { return std::string(tc.param.name); });

struct TpduCase {
  uint8_t offered, own, agreed;
};

TEST(IsoFrame, AgreesTheSmallerTpduSize) {
  // The smaller of the two codes is agreed. Codes below 7 come out as 7 (0x00 and 0x05 give 0x07),
  // and 0x20 against 0x0E gives 0x0D.
  const TpduCase cases[] = {{0x0A, 0x0A, 0x0A}, {0x0B, 0x0A, 0x0A}, {0x09, 0x0A, 0x09},
                            {0x00, 0x0A, 0x07}, {0x0D, 0x0D, 0x0D}, {0x05, 0x0A, 0x07}, {0x20, 0x0E, 0x0D}};
  for (const auto& c : cases) {
    EXPECT_EQ(AgreeTpduCode(c.offered, c.own), c.agreed) << int(c.offered) << " vs " << int(c.own);
  }
}

TEST(IsoFrame, DataUnitPayloadStartsAfterItsLengthIndicator) {
  // LI 2 covers F0 and the 80 byte, whose top bit marks the last unit. The payload starts right
  // after it.
  const Bytes plain = Hex("03 00 00 0A 02 F0 80 AA BB CC");
  auto du = ParseDataUnit(plain);
  ASSERT_TRUE(du);
  EXPECT_TRUE(du->last);
  EXPECT_EQ(Bytes(du->payload.begin(), du->payload.end()), Hex("AA BB CC"));
  // An LI of 3 (one extra header byte) moves the payload on by one.
  const Bytes longer = Hex("03 00 00 0A 03 F0 00 EE BB CC");
  du = ParseDataUnit(longer);
  ASSERT_TRUE(du);
  EXPECT_FALSE(du->last);
  EXPECT_EQ(Bytes(du->payload.begin(), du->payload.end()), Hex("BB CC"));
  // An LI that runs past the frame is refused.
  EXPECT_FALSE(ParseDataUnit(Hex("03 00 00 08 09 F0 80 AA")));
}

TEST(IsoFrame, SplitsPduIntoDataUnitsWithEotOnlyOnTheLast) {
  Bytes out;
  AppendDataFrames(out, Hex("01 02 03 04 05"), 2);
  // With 2 payload bytes per unit, 5 bytes make three frames of 7 header bytes plus data (lengths
  // 9, 9 and 8). Only the last carries 80.
  EXPECT_EQ(out, Hex("03 00 00 09 02 F0 00 01 02 03 00 00 09 02 F0 00 03 04 03 00 00 08 02 F0 80 05"));
  out.clear();
  AppendDataFrames(out, Hex("01 02"), 100);
  EXPECT_EQ(out, Hex("03 00 00 09 02 F0 80 01 02"));
}

TEST(FrameAssembler, HandsOutFramesSplitAndJoinedAnyHow) {
  const Bytes two = Hex("03 00 00 08 02 F0 80 01 03 00 00 09 02 F0 80 02 03");
  FrameAssembler a(1028);
  Bytes frame;
  // Byte by byte: a frame appears exactly when its last byte arrived.
  std::vector<Bytes> seen;
  // One appended byte can complete a frame, and one Append can complete several, so Next is
  // drained in a loop.
  for (uint8_t b : two) {
    a.Append(Bytes{b});
    while (a.Next(frame) == FrameAssembler::Result::Frame) seen.push_back(frame);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], Hex("03 00 00 08 02 F0 80 01"));
  EXPECT_EQ(seen[1], Hex("03 00 00 09 02 F0 80 02 03"));
  // Both in one read.
  a.Append(two);
  EXPECT_EQ(a.Next(frame), FrameAssembler::Result::Frame);
  EXPECT_EQ(a.Next(frame), FrameAssembler::Result::Frame);
  // NeedMore is returned once both frames have been taken and the buffer is empty.
  EXPECT_EQ(a.Next(frame), FrameAssembler::Result::NeedMore);
}

TEST(FrameAssembler, RefusesLengthsItCannotTrust) {
  // The frames are refused for a length of 6, a length of 0, a length of 0x0405 = 1029 (above the
  // 1028 given to the assembler) and version 04.
  const char* bad[] = {"03 00 00 06 02 F0", "03 00 00 00", "03 00 04 05 02", "04 00 00 08 02 F0 80 01"};
  for (const char* hex : bad) {
    FrameAssembler a(1028);
    a.Append(Hex(hex));
    Bytes frame;
    EXPECT_EQ(a.Next(frame), FrameAssembler::Result::Bad) << hex;
  }
}

TEST(PlcPdu, UserDataFollowUpWithSkewedHeaderLengthsIsSplitByItsParameterBlock) {
  // Header says 8 + 8; the parameter block (byte 13 = 8) is 12 bytes, data 4.
  const Bytes pdu = Hex("32 07 00 00 05 00 00 08 00 08 00 01 12 08 12 44 01 07 00 00 00 00 0A 00 00 00");
  auto r = ParseRequestPdu(pdu);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->param.size(), 12u);
  EXPECT_EQ(r->data.size(), 4u);
  auto u = ParseUserData(*r);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->method, 0x12);
  EXPECT_EQ(u->group, 4);
  EXPECT_EQ(u->sequence, 7);
}

TEST(PlcPdu, RefusesLengthsPastThePdu) {
  // The first PDU claims 14 parameter bytes where 2 follow. The second has a parameter length byte
  // of 0x40 that runs past the PDU.
  EXPECT_FALSE(ParseRequestPdu(Hex("32 01 00 00 00 01 00 0E 00 00 04 01")));
  EXPECT_FALSE(ParseRequestPdu(Hex("32 07 00 00 00 01 00 08 00 00 00 01 12 40 11 44 01 00")));
  // A data block whose length runs past the PDU.
  const Bytes pdu = Hex("32 07 00 00 00 01 00 08 00 08 00 01 12 04 11 44 01 00 FF 09 00 40 00 1C 00 00");
  auto r = ParseRequestPdu(pdu);
  ASSERT_TRUE(r);
  EXPECT_FALSE(ParseUserData(*r));
}

TEST(PlcPdu, BuildsUserDataAnswers) {
  UserDataAnswer a;
  a.group = 4;
  a.subfunction = 1;
  a.sequence = 3;
  a.more = true;
  const uint8_t payload[] = {0xAB, 0xCD};
  a.hasPayload = true;
  a.payload = payload;
  // The parameter block echoes 0x12 and carries 0x84 for group 4, subfunction 1, sequence 3, the
  // more flag 01 and error 0000. The data block is FF 09, length 2 and the payload.
  EXPECT_EQ(BuildUserDataAnswer({0x12, 0x34}, a),
            Hex("32 07 00 00 12 34 00 0C 00 06 00 01 12 08 12 84 01 03 00 01 00 00 FF 09 00 02 AB CD"));
  a.error = 0xD401;
  a.more = false;
  // With an error, the error word D401 goes into the parameter block and the data block shrinks to
  // 0A 00 00 00 without the payload, even though hasPayload is still set.
  EXPECT_EQ(BuildUserDataAnswer({0x12, 0x34}, a),
            Hex("32 07 00 00 12 34 00 0C 00 04 00 01 12 08 12 84 01 03 00 00 D4 01 0A 00 00 00"));
}

}  // namespace
}  // namespace kv::plcsim
