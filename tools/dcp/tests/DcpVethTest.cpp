// Device search and IP assignment over real raw Ethernet: two network
// namespaces joined by a veth pair that this test makes, kv-dcp-responder in
// one, the library and kv-dcp in the other. No other interface sees a frame.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "discovery/Dcp.h"
#include "tools/dcp/tests/DcpVethRig.h"

using namespace kv;
using namespace kv::test;

namespace {

// The interface the library calls use, inside the host namespace.
constexpr const char* kHostIf = kVethHostIf;
constexpr const char* kDeviceMacText = kVethDeviceMacText;

using Responder = ResponderProcess;

// Each test builds its own veth pair. An empty string from Make means the pair is ready; any other
// text is the reason the test is skipped rather than failed.
class DcpVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string problem = veth_.Make();
    if (!problem.empty()) GTEST_SKIP() << problem;
  }
  // The responder is released before the fixture, and the veth pair with it, goes away.
  void TearDown() override { responder_.reset(); }

  // Assigning the new object releases any previous responder before Start runs, so each block of a
  // test talks to one responder. A failed start is recorded with its log, but the test goes on.
  Responder& StartResponder(const std::vector<std::string>& options) {
    responder_ = std::make_unique<Responder>();
    EXPECT_TRUE(responder_->Start(KV_DCP_RESPONDER_EXE, veth_.device(), options))
        << "responder did not start: " << responder_->log();
    return *responder_;
  }

  // Runs `fn` on a thread that has entered the host namespace; sockets it
  // opens stay there.
  template <typename Fn>
  void InHostNamespace(Fn&& fn) {
    // A fatal assertion here only returns from this helper. The caller carries on with whatever
    // its lambda left, such as a default result.
    ASSERT_TRUE(InNamespace(veth_.host(), std::forward<Fn>(fn))) << "cannot enter the namespace";
  }

  // Only the library call is timed, not entering the namespace. elapsedMs is optional.
  DcpEnumeration Enumerate(uint64_t* elapsedMs = nullptr) {
    DcpEnumeration r;
    uint64_t t0 = 0, t1 = 0;
    InHostNamespace([&] {
      t0 = NowMs();
      r = DcpEnumerateOnAdapter(kHostIf);
      t1 = NowMs();
    });
    if (elapsedMs) *elapsedMs = t1 - t0;
    return r;
  }

  // Always addresses the device side's MAC. The three address strings are parsed before entering
  // the namespace.
  DcpSetIpResult SetIp(const char* ip, const char* netmask, const char* router, uint64_t* elapsedMs = nullptr) {
    DcpSetIpResult r;
    MacAddress mac{};
    EXPECT_TRUE(ParseDcpMac(kDeviceMacText, mac));
    const DcpIpSettings s{ParseDcpAddress(ip).value(), ParseDcpAddress(netmask).value(),
                          ParseDcpAddress(router).value()};
    uint64_t t0 = 0, t1 = 0;
    InHostNamespace([&] {
      t0 = NowMs();
      r = DcpSetIpOnAdapter(kHostIf, mac, s);
      t1 = NowMs();
    });
    if (elapsedMs) *elapsedMs = t1 - t0;
    return r;
  }

  // Runs the tool inside the host namespace. `prefix` lets a wrapper such as setpriv run between
  // "ip netns exec" and the tool.
  Output Cli(const std::string& args, const std::string& prefix = "") {
    return Capture("ip netns exec " + veth_.host() + " " + prefix + KV_DCP_EXE + " " + args);
  }

  VethPair veth_;
  std::unique_ptr<Responder> responder_;
};

// The responder's identity and addresses, which the tests compare against.
const std::vector<std::string> kPlc = {"--name", "veth-plc", "--ip", "192.168.50.7", "--netmask", "255.255.255.0",
                                       "--router", "192.168.50.1"};
// Extra options go after the base ones. The command-line test relies on a later "--name" replacing
// the one in kPlc.
std::vector<std::string> Plc(std::vector<std::string> more) {
  std::vector<std::string> v = kPlc;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST_F(DcpVeth, SearchFindsTheDeviceAndAssignsIp) {
  Responder& r = StartResponder(kPlc);
  uint64_t ms = 0;
  DcpEnumeration e = Enumerate(&ms);
  ASSERT_EQ(e.outcome, DcpOutcome::Done) << e.error.step << ": " << e.error.text;
  ASSERT_EQ(e.devices.size(), 1u);
  const DcpDeviceRecord& d = e.devices[0];
  // 02-6B-76-00-00-02 is the device side. The responder logs requests from 02-6B-76-00-00-01, the
  // host side.
  EXPECT_EQ(DcpMacText(d.mac), "02-6B-76-00-00-02");
  EXPECT_EQ(d.Name(), "veth-plc");
  ASSERT_TRUE(d.IpKnown());
  EXPECT_EQ(DcpAddressText(d.ipAddress), "192.168.50.7");
  EXPECT_EQ(DcpAddressText(d.netmask), "255.255.255.0");
  EXPECT_EQ(DcpAddressText(d.router), "192.168.50.1");
  // Two phases, each ended by 500 ms of silence after the answers.
  EXPECT_GE(ms, 950u);
  EXPECT_LT(ms, 4000u) << "well below two 3000 ms windows";
  // Each WaitFor waits up to 1000 ms for the line in the responder's log, showing both request
  // kinds arrived from the host side.
  EXPECT_TRUE(r.WaitFor("identify from 02-6B-76-00-00-01", 1000)) << r.log();
  EXPECT_TRUE(r.WaitFor("read-ip from 02-6B-76-00-00-01", 1000)) << r.log();

  // The same `ms` variable is reused to time the assignment.
  DcpSetIpResult s = SetIp("10.20.30.40", "255.255.0.0", "10.20.0.1", &ms);
  EXPECT_EQ(s.outcome, DcpSetIpOutcome::Confirmed);
  EXPECT_LT(ms, 2500u) << "the first answer ends the wait";
  EXPECT_TRUE(r.WaitFor("write-ip 10.20.30.40 255.255.0.0 10.20.0.1 result 0", 1000)) << r.log();

  // A new search shows the responder now reports the new address and router.
  e = Enumerate();
  ASSERT_EQ(e.devices.size(), 1u);
  EXPECT_EQ(DcpAddressText(e.devices[0].ipAddress), "10.20.30.40");
  EXPECT_EQ(DcpAddressText(e.devices[0].router), "10.20.0.1");
}

TEST_F(DcpVeth, RefusedAndUnansweredAssignments) {
  {
    // A refusal leaves the device at its original address. The device's result code 1 is passed
    // back.
    StartResponder(Plc({"--refuse-set-ip"}));
    DcpSetIpResult s = SetIp("10.20.30.40", "255.255.0.0", "10.20.30.40");
    EXPECT_EQ(s.outcome, DcpSetIpOutcome::Refused);
    EXPECT_EQ(s.deviceResult, 1);
    DcpEnumeration e = Enumerate();
    ASSERT_EQ(e.devices.size(), 1u);
    EXPECT_EQ(DcpAddressText(e.devices[0].ipAddress), "192.168.50.7");
  }
  {
    // With no answers at all, the search still ends Done, with no devices.
    StartResponder(Plc({"--silent"}));
    uint64_t ms = 0;
    DcpSetIpResult s = SetIp("10.20.30.40", "255.255.0.0", "10.20.30.40", &ms);
    // 500 ms of silence end each wait, not the 3000 ms window (the upper
    // bounds leave room for a busy machine and still tell the two apart).
    EXPECT_EQ(s.outcome, DcpSetIpOutcome::NoAnswer);
    EXPECT_GE(ms, 450u);
    EXPECT_LT(ms, 2900u);
    DcpEnumeration e = Enumerate(&ms);
    EXPECT_EQ(e.outcome, DcpOutcome::Done);
    EXPECT_TRUE(e.devices.empty());
    EXPECT_GE(ms, 450u);
    EXPECT_LT(ms, 2900u);
  }
}

TEST_F(DcpVeth, DuplicatesNoiseAndDelays) {
  {
    // The responder answers twice and a stranger also answers. Entries are not merged by MAC.
    StartResponder(Plc({"--duplicate", "2", "--noise"}));
    DcpEnumeration e = Enumerate();
    ASSERT_EQ(e.devices.size(), 2u) << "two answers from one MAC give two entries";
    for (const DcpDeviceRecord& d : e.devices) {
      EXPECT_EQ(d.Name(), "veth-plc");
      EXPECT_EQ(DcpAddressText(d.ipAddress), "192.168.50.7") << "the stranger's read answer must be ignored";
    }
  }
  {
    // Before the refusal a stranger sends a success; only the device counts.
    StartResponder(Plc({"--noise", "--refuse-set-ip"}));
    EXPECT_EQ(SetIp("10.20.30.40", "255.255.0.0", "10.20.30.40").outcome, DcpSetIpOutcome::Refused);
  }
  {
    // An answer within the silence is heard...
    StartResponder(Plc({"--delay", "200"}));
    uint64_t ms = 0;
    DcpEnumeration e = Enumerate(&ms);
    ASSERT_EQ(e.devices.size(), 1u);
    EXPECT_TRUE(e.devices[0].IpKnown());
    // Each phase waits 200 ms for the answer and then 500 ms of silence: 2 × 700 = 1400, minus 50
    // ms slack.
    EXPECT_GE(ms, 1350u);
  }
  {
    // ...one after it is not.
    StartResponder(Plc({"--delay", "1500"}));
    uint64_t ms = 0;
    DcpEnumeration e = Enumerate(&ms);
    EXPECT_TRUE(e.devices.empty());
    EXPECT_LT(ms, 2900u) << "the silence, not the window, ended the search";
  }
}

// Frames that are no answers keep the line busy, so each phase runs its 3000 ms
// window instead of ending after 500 ms of silence.
TEST_F(DcpVeth, ForeignFramesStretchEachPhaseToItsWindow) {
  StartResponder(Plc({"--noise-every", "150"}));
  uint64_t ms = 0;
  DcpEnumeration e = Enumerate(&ms);
  ASSERT_EQ(e.devices.size(), 1u);
  EXPECT_TRUE(e.devices[0].IpKnown());
  // Two full 3000 ms windows, minus 100 ms slack. The upper bound still rules out a hang.
  EXPECT_GE(ms, 5900u);
  EXPECT_LT(ms, 9000u);
}

TEST_F(DcpVeth, CommandLineTool) {
  // A 70-character name. The listing below shows only its first 60 characters.
  Responder& r = StartResponder(Plc({"--name", std::string(70, 'L')}));

  Output o = Cli("list dcp0 --json");
  ASSERT_EQ(o.exitCode, 0) << o.out;
  nlohmann::json j = nlohmann::json::parse(o.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["name"], std::string(60, 'L'));
  EXPECT_EQ(j[0]["mac"], "02-6B-76-00-00-02");
  EXPECT_EQ(j[0]["ip"], "192.168.50.7");
  EXPECT_EQ(j[0]["netmask"], "255.255.255.0");
  EXPECT_EQ(j[0]["router"], "192.168.50.1");

  o = Cli("list dcp0");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("02-6B-76-00-00-02 192.168.50.7"), std::string::npos) << o.out;

  // The MAC in colon, lower-case form. Without a router, the IP itself is sent as the router, as
  // the log line and the listing after it show.
  o = Cli("set-ip dcp0 02:6b:76:00:00:02 172.16.0.5 255.255.255.0");
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_TRUE(r.WaitFor("write-ip 172.16.0.5 255.255.255.0 172.16.0.5 result 0", 1000)) << r.log();
  o = Cli("list dcp0 --json");
  EXPECT_EQ(nlohmann::json::parse(o.out)[0]["router"], "172.16.0.5");

  o = Cli("set-ip dcp0 02:6b:76:00:00:09 172.16.0.6 255.255.255.0");
  // Exit code 1 means no device answered for that MAC.
  EXPECT_EQ(o.exitCode, 1) << "nobody has that MAC";

  o = Cli("interfaces");
  EXPECT_EQ(o.exitCode, 0);
  // "lo " with a trailing space keeps the search from matching "lo" inside other text.
  const size_t veth = o.out.find("dcp0"), lo = o.out.find("lo ");
  ASSERT_NE(veth, std::string::npos) << o.out;
  EXPECT_TRUE(lo == std::string::npos || lo > veth) << "loopback comes last:\n" << o.out;
  EXPECT_NE(o.out.find("02-6B-76-00-00-01 ethernet up"), std::string::npos) << o.out;

  struct Case {
    const char* args;
    int exitCode;
  } cases[] = {
      {"", 2},
      {"list", 2},
      {"list dcp0 --xml", 2},
      {"set-ip dcp0 02:6b:76:00:00:02 172.16.0.5", 2},
      {"set-ip dcp0 02:6b:76:00:00 172.16.0.5 255.255.255.0", 2},
      {"set-ip dcp0 02:6b:76:00:00:02 0.0.0.0 255.255.255.0", 2},
      {"set-ip dcp0 02:6b:76:00:00:02 172.16.0.300 255.255.255.0", 2},
      {"frobnicate", 2},
      {"list no-such-if", 2},
      {"list lo", 2},  // not Ethernet
      {"--help", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cli(c.args).exitCode, c.exitCode) << c.args;

  // Without CAP_NET_RAW (dropped before exec) the tool says so and exits 3.
  if (Shell("setpriv --help") == 0) {
    const std::string drop = "setpriv --inh-caps=-net_raw --bounding-set=-net_raw ";
    EXPECT_EQ(Cli("list dcp0", drop).exitCode, 3);
    EXPECT_EQ(Cli("set-ip dcp0 02:6b:76:00:00:02 172.16.0.5 255.255.255.0", drop).exitCode, 3);
    // The same listing again, captured so its message can be searched for the setcap hint and the
    // failing call.
    Output err = Capture("ip netns exec " + veth_.host() + " " + drop + KV_DCP_EXE + " list dcp0", true);
    EXPECT_NE(err.out.find("setcap cap_net_raw+ep"), std::string::npos) << err.out;
    EXPECT_NE(err.out.find("Function: socket(AF_PACKET)"), std::string::npos) << err.out;
  }
}

}  // namespace
