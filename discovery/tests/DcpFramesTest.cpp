/*
 * Table-driven GoogleTest cases for the frame code. Requests are compared byte for byte against
 * hex text, answers built with the DcpTestFrames.h helpers are run through the parsers, and the
 * text helpers are checked in both directions. Each table row pairs a case name with its expected
 * outcome, and the name is streamed into every expectation so a failure points to its row. Many
 * answer cases change one byte, the frame size or the 802.3 length of an otherwise good frame, so
 * that each case reaches a single check in IsResponse, DcpServiceData or WalkDcpItems.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DcpFrames.h"
#include "discovery/tests/DcpTestFrames.h"

using namespace kv;
using namespace kv::test;

namespace {

// resize drops the tail when size is smaller than the frame; a larger size would pad with zero
// bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> frame, size_t size) {
  frame.resize(size);
  return frame;
}

// value() throws on text that does not parse, so a typo in a table fails the test instead of
// quietly producing an address.
uint32_t Addr(const char* text) { return ParseDcpAddress(text).value(); }

// Turns the builders' fixed-size arrays into vectors, so cases of different sizes can share one
// table.
template <size_t N>
std::vector<uint8_t> Vec(const std::array<uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

TEST(DcpRequests, BytesOnTheWire) {
  const MacAddress own = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const MacAddress dev = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  // The expected 802.3 lengths 00 0A, 00 0E and 00 1C are the frame sizes 24, 28 and 42 minus 14.
  // The last case shows that a router equal to the address is copied exactly as given.
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    const char* expected;
  } cases[] = {
      {"identify", Vec(BuildDcpIdentifyRequest(own)),
       "FF FF FF FF FF FF 00 11 22 33 44 55 00 0A AA AA 03 08 00 06 01 FD 05 00"},
      {"read IP", Vec(BuildDcpReadIpRequest(own, dev)),
       "02 AA BB CC DD EE 00 11 22 33 44 55 00 0E AA AA 03 08 00 06 01 FD 03 00 07 00 02 03"},
      {"write IP", Vec(BuildDcpWriteIpRequest(own, dev, {Addr("192.168.1.10"), Addr("255.255.255.0"), Addr("192.168.1.1")})),
       "02 AA BB CC DD EE 00 11 22 33 44 55 00 1C AA AA 03 08 00 06 01 FD 04 00 07 00 "
       "10 02 01 00 C0 A8 01 0A FF FF FF 00 C0 A8 01 01"},
      {"write IP without router", Vec(BuildDcpWriteIpRequest(own, dev, {Addr("10.0.0.7"), Addr("255.0.0.0"), Addr("10.0.0.7")})),
       "02 AA BB CC DD EE 00 11 22 33 44 55 00 1C AA AA 03 08 00 06 01 FD 04 00 07 00 "
       "10 02 01 00 0A 00 00 07 FF 00 00 00 0A 00 00 07"},
  };
  // Both sides go through ToHex, so a mismatch is reported as readable byte text.
  for (const Case& c : cases) EXPECT_EQ(ToHex(c.frame), ToHex(Hex(c.expected))) << c.name;
}

// 68 name bytes "A".."Z" repeated, as hex.
std::string LongName(size_t n) {
  // Yields n bytes cycling from A to Z as hex. Each byte is followed by a space, so the result can
  // be joined with more hex.
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X ", 'A' + static_cast<int>(i % 26));
    s += b;
  }
  return s;
}
// The same letters as plain text, for comparing with Name().
std::string LongNameText(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

TEST(DcpIdentifyResponse, ItemWalkAndName) {
  // In the odd-item case, 03 01 FF is followed by one pad byte, because the next item starts at
  // the length rounded up to 4. With length 10 + 5 the service data is 0A 02 41 42 43, so the name
  // is ABC. With 10 + 4 only the first item fits, so no name is found.
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool nameKnown;
    std::string deviceName;
  } cases[] = {
      {"plain name", IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"), true, "PLC1"},
      {"no items", IdentifyAnswer(kDeviceMac, "00"), false, ""},
      {"name of length 2 is ignored", IdentifyAnswer(kDeviceMac, "02 02 00 00"), false, ""},
      {"name after an empty one", IdentifyAnswer(kDeviceMac, "02 02 05 02 41 42 43 00"), true, "ABC"},
      {"odd item before the name", IdentifyAnswer(kDeviceMac, "03 01 FF 00 06 02 41 42 43 44"), true, "ABCD"},
      {"length 3 gives one byte", IdentifyAnswer(kDeviceMac, "03 02 5A 00"), true, "Z"},
      {"length 62 gives 60", IdentifyAnswer(kDeviceMac, "3E 02 " + LongName(60)), true, LongNameText(60)},
      {"length 63 gives 60", IdentifyAnswer(kDeviceMac, "3F 02 " + LongName(61) + "00"), true, LongNameText(60)},
      {"length 70 gives 60", IdentifyAnswer(kDeviceMac, "46 02 " + LongName(68)), true, LongNameText(60)},
      {"length 0 ends the list", IdentifyAnswer(kDeviceMac, "00 02 06 02 41 42 43 44"), false, ""},
      // An item shorter than its own header ends the walk instead of copying
      // 60 bytes that are not there.
      {"length 1 ends the list", IdentifyAnswer(kDeviceMac, "01 02 06 02 41 42 43 44"), false, ""},
      {"name cut at the frame end", IdentifyAnswer(kDeviceMac, "46 02 41 42 43 44 45 46 47 48 49 4A"), true, "ABCDEFGHIJ"},
      {"name cut at the 802.3 length", IdentifyAnswer(kDeviceMac, "0A 02 41 42 43 44 45 46 47 48", 10 + 5), true, "ABC"},
      {"name past the 802.3 length", IdentifyAnswer(kDeviceMac, "04 01 00 00 06 02 41 42 43 44", 10 + 4), false, ""},
      {"lone length byte at the end", IdentifyAnswer(kDeviceMac, "04 01 00 00 06"), false, ""},
      {"first name counts", IdentifyAnswer(kDeviceMac, "04 02 41 42 04 02 43 44"), true, "AB"},
      {"other item types skipped", IdentifyAnswer(kDeviceMac, "08 07 01 02 03 04 05 06 04 02 58 59"), true, "XY"},
  };
  // Every case must still parse, because item problems only decide the name, never whether the
  // frame is an answer.
  for (const Case& c : cases) {
    auto d = ParseDcpIdentifyResponse(c.frame);
    ASSERT_TRUE(d.has_value()) << c.name;
    EXPECT_EQ(d->mac, kDeviceMac) << c.name;
    EXPECT_TRUE(d->Identified()) << c.name;
    EXPECT_FALSE(d->IpKnown()) << c.name;
    EXPECT_EQ(d->NameKnown(), c.nameKnown) << c.name;
    EXPECT_EQ(std::string(d->Name()), c.deviceName) << c.name;
    EXPECT_LE(d->nameLength, kDcpMaxNameLength) << c.name;
  }
}

TEST(DcpIdentifyResponse, FramesThatAreNoAnswer) {
  auto good = IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31");
  // Copies the good frame and replaces one byte, so each case breaks exactly one header check.
  auto with = [&](size_t at, uint8_t v) {
    auto f = good;
    f[at] = v;
    return f;
  };
  // Header only fails because an answer needs 25 bytes. Length 10 fails the minimum of 11. Both
  // 0x0110 and 0x0800 fail because byte 12 is not 0.
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"empty", {}},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 13)},
      {"header only (24 bytes)", std::vector<uint8_t>(good.begin(), good.begin() + 24)},
      {"802.3 length 10", IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31", 10)},
      {"802.3 length high byte set", IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31", 0x0110)},
      {"Ethernet II type", IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31", 0x0800)},
      {"other LLC", with(14, 0x42)},
      {"other SNAP organisation", with(19, 0x07)},
      {"other SNAP protocol", with(21, 0xFE)},
      {"read IP service", with(22, 0x03)},
      {"unknown service", with(22, 0x06)},
      {"request, not response", with(23, 0x00)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseDcpIdentifyResponse(c.frame).has_value()) << c.name;
}

TEST(DcpReadIpResponse, IpBlock) {
  // Twelve bytes: address, netmask and router, which are the last 12 bytes of the 14-byte body of
  // a 16-byte item.
  const std::string block = "C0 A8 00 0A FF FF FF 00 C0 A8 00 01";
  // Items start at 28, after the echoed 07 00 02 03. An item of length 5 steps 6 bytes and one of
  // length 15 steps 16, hence the 00 pad after LongName(13). In the case past the 802.3 length,
  // the end falls at 44, but the IP item starts at 34 and would need 50, so its body is cut and no
  // answer results.
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    bool valid;
  } cases[] = {
      {"plain", ReadIpAnswer(kDeviceMac, block), true},
      {"after another item", Answer(kDeviceMac, 0x03, "07 00 02 03 06 01 00 00 00 00 10 02 00 00 " + block), true},
      {"after an odd item", Answer(kDeviceMac, 0x03, "07 00 02 03 05 03 00 00 00 00 10 02 00 00 " + block), true},
      {"type 2 of other length skipped", Answer(kDeviceMac, 0x03, "07 00 02 03 0F 02 " + LongName(13) + "00 10 02 00 00 " + block), true},
      {"no IP item", Answer(kDeviceMac, 0x03, "07 00 02 03 10 01 00 00 " + block), false},
      {"item length 0", Answer(kDeviceMac, 0x03, "07 00 02 03 00 02 00 00 " + block), false},
      {"item length 1", Answer(kDeviceMac, 0x03, "07 00 02 03 01 02 00 00 " + block), false},
      {"IP block cut by the frame", Answer(kDeviceMac, 0x03, "07 00 02 03 10 02 01 00 C0 A8 00 0A FF FF FF 00 C0 A8", 30), false},
      {"IP block past the 802.3 length", Answer(kDeviceMac, 0x03, "07 00 02 03 06 01 00 00 00 00 10 02 01 00 " + block, 30), false},
      {"802.3 length 29", Answer(kDeviceMac, 0x03, "07 00 02 03 10 02 01 00 " + block, 29), false},
      {"byte 24 not 07", Answer(kDeviceMac, 0x03, "08 00 02 03 10 02 01 00 " + block), false},
      {"write service", Answer(kDeviceMac, 0x04, "07 00 02 03 10 02 01 00 " + block), false},
      {"request", Answer(kDeviceMac, 0x03, "07 00 02 03 10 02 01 00 " + block, -1, 0x00), false},
      {"29 bytes", Cut(ReadIpAnswer(kDeviceMac, block), 29), false},
  };
  for (const Case& c : cases) {
    auto a = ParseDcpReadIpResponse(c.frame);
    // ASSERT ends the test at the first row whose validity is wrong, before the field checks below
    // could read an empty optional.
    ASSERT_EQ(a.has_value(), c.valid) << c.name;
    if (!a) continue;
    EXPECT_EQ(a->source, kDeviceMac) << c.name;
    EXPECT_EQ(DcpAddressText(a->settings.ipAddress), "192.168.0.10") << c.name;
    EXPECT_EQ(DcpAddressText(a->settings.netmask), "255.255.255.0") << c.name;
    EXPECT_EQ(DcpAddressText(a->settings.router), "192.168.0.1") << c.name;
  }
}

TEST(DcpReadIpResponse, AppliedOnlyToIdentifiedMacs) {
  std::vector<DcpDeviceRecord> devices(3);
  devices[0].mac = kDeviceMac;
  devices[1].mac = kOtherMac;
  devices[2].mac = kDeviceMac;  // the same device answered the identify request twice
  for (auto& d : devices) d.flags = kDcpIdentified;
  // The stranger's MAC is in no record, so applying its answer must return false and leave every
  // record unchanged.
  const MacAddress stranger = {0x00, 0x1B, 0x2C, 0x00, 0x00, 0x01};

  EXPECT_FALSE(ApplyDcpReadIpResponse(ReadIpAnswer(stranger, "0A 00 00 01 FF 00 00 00 0A 00 00 FE"), devices));
  for (const auto& d : devices) EXPECT_FALSE(d.IpKnown());

  // The known MAC fills both of its records, 0 and 2, and leaves record 1 alone.
  EXPECT_TRUE(ApplyDcpReadIpResponse(ReadIpAnswer(kDeviceMac, "0A 00 00 02 FF 00 00 00 0A 00 00 FE"), devices));
  EXPECT_TRUE(devices[0].IpKnown());
  EXPECT_FALSE(devices[1].IpKnown());
  EXPECT_TRUE(devices[2].IpKnown());
  EXPECT_EQ(DcpAddressText(devices[2].ipAddress), "10.0.0.2");
  EXPECT_EQ(DcpAddressText(devices[0].router), "10.0.0.254");
  // The IP bits join the identify bit, which gives 0x0F.
  EXPECT_EQ(devices[0].flags, kDcpIdentified | kDcpIpKnown);
}

TEST(DcpWriteIpResponse, Result) {
  auto good = WriteIpAnswer(kDeviceMac, 0);
  // The 27-byte row passes because only the frame itself must reach byte 26, not the full declared
  // length. The 13 row fails the minimum length of 14, and the 14-byte row is shorter than the
  // header.
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
    int result;  // -1: no answer
  } cases[] = {
      {"success", good, 0},
      {"refused", WriteIpAnswer(kDeviceMac, 1), 1},
      {"other code", WriteIpAnswer(kDeviceMac, 0x7F), 0x7F},
      {"other device", WriteIpAnswer(kOtherMac, 0), -1},
      {"802.3 length 13", Answer(kDeviceMac, 0x04, "07 00 00 00", 13), -1},
      {"frame ends before the result", std::vector<uint8_t>(good.begin(), good.begin() + 26), -1},
      {"frame ends after the result", std::vector<uint8_t>(good.begin(), good.begin() + 27), 0},
      {"byte 24 not 07", Answer(kDeviceMac, 0x04, "06 00 00 00"), -1},
      {"identify service", Answer(kDeviceMac, 0x05, "07 00 00 00"), -1},
      {"request", Answer(kDeviceMac, 0x04, "07 00 00 00", -1, 0x00), -1},
      {"14 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 14), -1},
  };
  for (const Case& c : cases) {
    auto r = ParseDcpWriteIpResponse(c.frame, kDeviceMac);
    // Mapping an empty optional to -1 puts it in the same int column as the result bytes.
    EXPECT_EQ(r.has_value() ? int(*r) : -1, c.result) << c.name;
  }
}

TEST(DcpTexts, AddressesAndMacs) {
  EXPECT_EQ(DcpMacText(kDeviceMac), "00-1B-2C-3D-4E-5F");
  MacAddress m{};
  EXPECT_TRUE(ParseDcpMac("00:1b:2c:3d:4e:5f", m));
  EXPECT_EQ(m, kDeviceMac);
  EXPECT_TRUE(ParseDcpMac("00-1B-2C-3D-4E-60", m));
  EXPECT_EQ(m, kOtherMac);
  // These are rejected: too few groups, a trailing separator, a non-hex digit, no separators, and
  // a one-digit group.
  for (const char* bad : {"", "00:1b:2c:3d:4e", "00:1b:2c:3d:4e:5f:", "00:1b:2c:3d:4e:5g", "001b2c3d4e5f", "0:1b:2c:3d:4e:5f"})
    EXPECT_FALSE(ParseDcpMac(bad, m)) << bad;

  // 01234 fails because the digit loop stops after four digits and four is more than three. The
  // trailing space fails the end-of-text check.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"192.168.0.1", true}, {"0.0.0.0", true}, {"255.255.255.255", true}, {"256.0.0.1", false},
               {"1.2.3", false},      {"1.2.3.4.5", false}, {"1..2.3", false},        {"01234.1.1.1", false},
               {"1.2.3.4 ", false},   {"", false},         {"a.b.c.d", false}};
  for (const Case& c : cases) {
    auto v = ParseDcpAddress(c.text);
    EXPECT_EQ(v.has_value(), c.ok) << c.text;
    if (v) {
      // Valid texts must format back exactly, which holds because none of these cases has leading
      // zeros.
      EXPECT_EQ(DcpAddressText(*v), c.text);
    }
  }
  // Network order: the first byte of the text is the first byte in memory.
  const uint32_t v = ParseDcpAddress("192.168.0.1").value();
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&v)[0], 192);
}

}  // namespace
