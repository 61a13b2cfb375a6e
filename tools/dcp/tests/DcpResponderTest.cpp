/*
 * Tests DcpResponder without a network, on byte frames alone. Each test builds requests with the
 * test frame builders, passes them to Answer, and parses what comes back with the client's own
 * parsers, so both sides must agree on the wire format. The tests cover plain answers, the fault
 * options (duplicates, refusal, silence), noise frames, name lengths, and frames that must get no
 * answer. Every case uses a fresh responder, because an accepted write changes the responder's
 * settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/DcpFrames.h"
#include "discovery/tests/DcpTestFrames.h"
#include "tools/dcp/DcpResponder.h"

using namespace kv;
using namespace kv::test;

namespace {

DcpResponderConfig Config(std::string name = "veth-plc") {
  DcpResponderConfig c;
  c.name = std::move(name);
  c.settings = {ParseDcpAddress("192.168.50.7").value(), ParseDcpAddress("255.255.255.0").value(),
                ParseDcpAddress("192.168.50.1").value()};
  return c;
}

// Turns the fixed-size arrays the builders return into vectors, so tests can edit single bytes,
// resize frames, or keep them in one case list.
template <size_t N>
std::vector<uint8_t> Vec(const std::array<uint8_t, N>& a) {
  return {a.begin(), a.end()};
}

TEST(DcpResponder, AnswersParseWithTheClientsParsers) {
  DcpResponder r(kDeviceMac, Config());
  auto identify = r.Answer(BuildDcpIdentifyRequest(kHostMac));
  ASSERT_EQ(identify.size(), 1u);
  auto d = ParseDcpIdentifyResponse(identify[0]);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->mac, kDeviceMac);
  EXPECT_EQ(d->Name(), "veth-plc");
  // The first six bytes of an Ethernet frame are the destination MAC, so this checks that the
  // answer is addressed to the asker.
  EXPECT_TRUE(std::equal(kHostMac.begin(), kHostMac.end(), identify[0].begin())) << "answered to the asker";

  auto read = r.Answer(BuildDcpReadIpRequest(kHostMac, kDeviceMac));
  ASSERT_EQ(read.size(), 1u);
  auto a = ParseDcpReadIpResponse(read[0]);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(DcpAddressText(a->settings.ipAddress), "192.168.50.7");
  EXPECT_EQ(DcpAddressText(a->settings.router), "192.168.50.1");

  const DcpIpSettings s{ParseDcpAddress("10.1.2.3").value(), ParseDcpAddress("255.255.0.0").value(),
                        ParseDcpAddress("10.1.0.1").value()};
  std::string log;
  auto write = r.Answer(BuildDcpWriteIpRequest(kHostMac, kDeviceMac, s), &log);
  ASSERT_EQ(write.size(), 1u);
  EXPECT_EQ(ParseDcpWriteIpResponse(write[0], kDeviceMac), std::optional<uint8_t>(0));
  EXPECT_EQ(log, "write-ip 10.1.2.3 255.255.0.0 10.1.0.1 result 0 from 02-00-00-00-00-01");
  // An accepted write changes settings() at once, with no restart.
  EXPECT_EQ(DcpAddressText(r.settings().ipAddress), "10.1.2.3");
}

TEST(DcpResponder, Faults) {
  const DcpIpSettings s{ParseDcpAddress("10.1.2.3").value(), ParseDcpAddress("255.255.0.0").value(), 0};
  struct Case {
    const char* name;
    DcpResponderConfig config;
    size_t identifyFrames;
    std::optional<uint8_t> writeResult;
  };
  auto with = [](auto change) {
    DcpResponderConfig c = Config();
    change(c);
    return c;
  };
  // writeResult std::nullopt means that no frame at all answered the write.
  Case cases[] = {
      {"plain", Config(), 1, 0},
      {"duplicates", with([](auto& c) { c.duplicates = 3; }), 3, 0},
      {"refuses", with([](auto& c) { c.refuseSetIp = true; }), 1, 1},
      {"silent", with([](auto& c) { c.silent = true; }), 0, std::nullopt},
  };
  for (Case& c : cases) {
    DcpResponder r(kDeviceMac, c.config);
    auto identify = r.Answer(BuildDcpIdentifyRequest(kHostMac));
    EXPECT_EQ(identify.size(), c.identifyFrames) << c.name;
    for (const auto& f : identify) EXPECT_TRUE(ParseDcpIdentifyResponse(f).has_value()) << c.name;
    auto write = r.Answer(BuildDcpWriteIpRequest(kHostMac, kDeviceMac, s));
    std::optional<uint8_t> result;
    // The answer is taken from the last frame; with duplicates, the last copy is the one parsed.
    if (!write.empty()) result = ParseDcpWriteIpResponse(write.back(), kDeviceMac);
    EXPECT_EQ(result, c.writeResult) << c.name;
    // The IP address changes exactly when the write result is 0; a refusal or silence leaves the
    // configured address in place.
    EXPECT_EQ(r.settings().ipAddress == s.ipAddress, c.writeResult == std::optional<uint8_t>(0)) << c.name;
  }
}

TEST(DcpResponder, NoiseIsIgnoredByTheClient) {
  DcpResponderConfig c = Config();
  c.noise = true;
  // With refusal on, the write answer carries result 1, which tells the real answer apart from the
  // noise frames before it.
  c.refuseSetIp = true;
  DcpResponder r(kDeviceMac, c);
  auto read = r.Answer(BuildDcpReadIpRequest(kHostMac, kDeviceMac));
  ASSERT_GT(read.size(), 1u);
  // A record already marked as identified for kDeviceMac, for ApplyDcpReadIpResponse to fill in.
  std::vector<DcpDeviceRecord> devices(1);
  devices[0].flags = kDcpIdentified;
  devices[0].mac = kDeviceMac;
  // Every frame except the last is noise and must be rejected by both client parsers.
  for (size_t i = 0; i + 1 < read.size(); ++i) {
    EXPECT_FALSE(ParseDcpIdentifyResponse(read[i]).has_value()) << i;
    EXPECT_FALSE(ApplyDcpReadIpResponse(read[i], devices)) << i;
  }
  EXPECT_TRUE(ApplyDcpReadIpResponse(read.back(), devices));
  EXPECT_EQ(DcpAddressText(devices[0].ipAddress), "192.168.50.7");

  auto write = r.Answer(BuildDcpWriteIpRequest(kHostMac, kDeviceMac, {1, 1, 1}));
  ASSERT_GT(write.size(), 1u);
  for (size_t i = 0; i + 1 < write.size(); ++i) EXPECT_FALSE(ParseDcpWriteIpResponse(write[i], kDeviceMac)) << i;
  EXPECT_EQ(ParseDcpWriteIpResponse(write.back(), kDeviceMac), std::optional<uint8_t>(1));
  EXPECT_FALSE(ParseDcpIdentifyResponse(r.NoiseBroadcast()).has_value());
}

TEST(DcpResponder, LongAndEmptyNames) {
  struct Case {
    std::string configured;
    std::string seen;
    bool known;
  } cases[] = {
      {"", "", false},  // a name item of length 2
      {std::string(68, 'N'), std::string(60, 'N'), true},
      {std::string(60, 'M'), std::string(60, 'M'), true},
      {"odd", "odd", true},
  };
  for (const Case& c : cases) {
    DcpResponder r(kDeviceMac, Config(c.configured));
    auto identify = r.Answer(BuildDcpIdentifyRequest(kHostMac));
    ASSERT_EQ(identify.size(), 1u);
    auto d = ParseDcpIdentifyResponse(identify[0]);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Name(), c.seen);
    EXPECT_EQ(d->NameKnown(), c.known);
  }
}

TEST(DcpResponder, IgnoresWhatIsNotARequestToIt) {
  DcpResponder r(kDeviceMac, Config());
  auto identify = Vec(BuildDcpIdentifyRequest(kHostMac));
  auto answer = identify;
  answer[23] = 0x01;
  auto otherSnap = identify;
  otherSnap[20] = 0x02;
  auto shortWrite = Vec(BuildDcpWriteIpRequest(kHostMac, kDeviceMac, {1, 1, 1}));
  // Cut to 40 bytes, shorter than a full write request.
  shortWrite.resize(40);
  struct Case {
    const char* name;
    std::vector<uint8_t> frame;
  } cases[] = {
      {"read request for another device", Vec(BuildDcpReadIpRequest(kHostMac, kOtherMac))},
      {"write request for another device", Vec(BuildDcpWriteIpRequest(kHostMac, kOtherMac, {1, 1, 1}))},
      {"an answer", answer},
      {"another protocol", otherSnap},
      {"write request cut short", shortWrite},
      {"header cut short", std::vector<uint8_t>(identify.begin(), identify.begin() + 20)},
      {"empty", {}},
  };
  // Each frame must yield an empty answer list, including the empty frame and the one cut to 20
  // bytes.
  for (const Case& c : cases) EXPECT_TRUE(r.Answer(c.frame).empty()) << c.name;
}

}  // namespace
