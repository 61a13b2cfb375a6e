/*
 * Drives the DCP search, the single address write and the process-wide DCP_ entry points against a
 * FakeFrameLink whose ManualClock jumps straight to each scheduled frame or to the end of a
 * receive timeout, so every window boundary is checked to the exact millisecond. Each search test
 * schedules answers, may install a responder that answers the frames the search sends, runs the
 * call and then inspects the result, the sent frames with their send times and the final clock.
 * The DcpDriverOps fixture installs a fake driver whose probe and open calls stand in for the
 * platform, and its TearDown resets the driver, error reporter and adapter so process-wide state
 * does not carry into the next test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/Dcp.h"
#include "discovery/tests/DcpTestFrames.h"
#include "discovery/tests/FakeFrameLink.h"
#include "resources/StringTable.h"

using namespace kv;
using namespace kv::test;

namespace {

// Built by the same Answer helper as real answers, differing only in the service byte; tests use
// it as traffic that keeps the link busy without adding a device.
const std::vector<uint8_t> kNoise = Answer(kDeviceMac, 0x06, "00 00 00 00");  // a service we do not know

// Answers every read request from `mac` 5 ms later with `block`.
FakeFrameLink::Responder ReadIpResponder(std::vector<std::pair<MacAddress, std::string>> devices) {
  // The device list is captured by value, so the returned responder does not depend on the
  // caller's list staying alive.
  return [devices](FakeFrameLink& link, const std::vector<uint8_t>& frame) {
    // Byte 22 is the service byte in the layout Answer builds (two MACs, the 802.3 length, eight
    // fixed header bytes), and 0x03 marks a read; frames shorter than 23 bytes have no such byte
    // and are skipped before indexing.
    if (frame.size() < 23 || frame[22] != 0x03) return;
    // Only the destination MAC in bytes 0 to 5 is compared, so a request for an unlisted MAC gets
    // no answer; each match schedules one answer 5 ms after the request was sent.
    for (const auto& [mac, block] : devices)
      if (std::equal(mac.begin(), mac.end(), frame.begin())) link.Schedule(link.Now() + 5, ReadIpAnswer(mac, block));
  };
}

// Everything a test checks after one search: the enumeration, a copy of every frame the link sent
// with its send time, and the clock when DcpEnumerate returned.
struct SearchRun {
  DcpEnumeration result;
  std::vector<FakeFrameLink::Sent> sent;
  uint32_t endMs = 0;
};

class DcpSearch : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeFrameLink link{clock, kHostMac};

  // Empty progress and default timing give the library's standard windows; the sent list is copied
  // after the search so it holds the requests of both phases.
  SearchRun Run(const DcpProgressFn& progress = {}, const DcpTiming& timing = {}) {
    SearchRun r;
    r.result = DcpEnumerate(link, clock, progress, timing);
    r.sent = link.sent();
    r.endMs = clock.NowMs();
    return r;
  }
};

// Each device answers the identify request once and then its own read request; the second device's
// router equals its own address, which DcpAddressText shows from the last four bytes of the block.
TEST_F(DcpSearch, TwoDevicesInTwoPhases) {
  link.Schedule(10, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  link.Schedule(20, IdentifyAnswer(kOtherMac, "06 02 50 4C 43 32"));
  link.SetResponder(ReadIpResponder({{kDeviceMac, "C0 A8 00 0A FF FF FF 00 C0 A8 00 01"},
                                     {kOtherMac, "C0 A8 00 0B FF FF FF 00 C0 A8 00 0B"}}));
  SearchRun r = Run();
  ASSERT_EQ(r.result.outcome, DcpOutcome::Done);
  ASSERT_EQ(r.result.devices.size(), 2u);
  EXPECT_EQ(r.result.devices[0].Name(), "PLC1");
  EXPECT_EQ(r.result.devices[1].Name(), "PLC2");
  EXPECT_EQ(DcpAddressText(r.result.devices[0].ipAddress), "192.168.0.10");
  EXPECT_EQ(DcpAddressText(r.result.devices[1].router), "192.168.0.11");
  // Identified, address known and name known are all set once both phases have answered for a
  // device.
  for (const auto& d : r.result.devices) EXPECT_EQ(d.flags, kDcpIdentified | kDcpIpKnown | kDcpNameKnown);

  // Identify at 0; 500 ms silence after the last answer (20) ends the first
  // phase; the read requests go out in list order; silence after the last
  // read answer (525) ends the second.
  ASSERT_EQ(r.sent.size(), 3u);
  EXPECT_EQ(r.sent[0].atMs, 0u);
  // Broadcast destination, the host MAC as source, an 802.3 length of 10 (eight fixed header bytes
  // plus service and direction), then service 0x05 and direction 0x00 for a request.
  EXPECT_EQ(ToHex(r.sent[0].frame), ToHex(Hex("FF FF FF FF FF FF 02 00 00 00 00 01 00 0A AA AA 03 08 00 06 01 FD 05 00")));
  EXPECT_EQ(r.sent[1].atMs, 520u);
  EXPECT_EQ(r.sent[2].atMs, 520u);
  EXPECT_TRUE(std::equal(kDeviceMac.begin(), kDeviceMac.end(), r.sent[1].frame.begin()));
  EXPECT_TRUE(std::equal(kOtherMac.begin(), kOtherMac.end(), r.sent[2].frame.begin()));
  EXPECT_EQ(r.endMs, 1025u);
}

// With no answer at all, the first 500 ms of silence ends the search: one identify frame sent, no
// read phase, clock at exactly 500.
TEST_F(DcpSearch, SilenceEndsAnEmptySearchAfter500ms) {
  SearchRun r = Run();
  EXPECT_EQ(r.result.outcome, DcpOutcome::Done);
  EXPECT_TRUE(r.result.devices.empty());
  EXPECT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(r.endMs, 500u);
}

TEST_F(DcpSearch, AnswerAfterTheSilenceIsMissed) {
  // The receive deadline is 500, so the frame due at 501 is never delivered and the search ends on
  // the timeout.
  link.Schedule(501, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  SearchRun r = Run();
  EXPECT_TRUE(r.result.devices.empty());
  EXPECT_EQ(r.endMs, 500u);
}

// Answers are not merged by MAC: each identify answer makes an entry, and each entry gets its own
// read request.
TEST_F(DcpSearch, TwoAnswersFromOneMacGiveTwoEntries) {
  link.Schedule(10, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  link.Schedule(11, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  link.SetResponder(ReadIpResponder({{kDeviceMac, "0A 00 00 05 FF 00 00 00 0A 00 00 01"}}));
  SearchRun r = Run();
  ASSERT_EQ(r.result.devices.size(), 2u);
  for (const auto& d : r.result.devices) {
    EXPECT_EQ(d.mac, kDeviceMac);
    EXPECT_TRUE(d.IpKnown());
    EXPECT_EQ(DcpAddressText(d.ipAddress), "10.0.0.5");
  }
  EXPECT_EQ(r.sent.size(), 3u);  // one read request per entry
}

TEST_F(DcpSearch, ReadAnswerFromAStrangerIsIgnored) {
  link.Schedule(10, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  // The stranger answers the read request in place of the device.
  link.SetResponder([](FakeFrameLink& l, const std::vector<uint8_t>& f) {
    // This responder ignores the request's destination and always answers from kOtherMac 5 ms
    // later.
    if (f[22] == 0x03) l.Schedule(l.Now() + 5, ReadIpAnswer(kOtherMac, "0A 00 00 05 FF 00 00 00 0A 00 00 01"));
  });
  // Phase one ends at 510 (answer at 10 plus 500 ms); the read goes out then, the stranger's frame
  // arrives at 515, and 500 ms of silence after it ends the search.
  SearchRun r = Run();
  ASSERT_EQ(r.result.devices.size(), 1u);
  EXPECT_FALSE(r.result.devices[0].IpKnown());
  // The rejected read answer leaves the entry's address at zero.
  EXPECT_EQ(r.result.devices[0].ipAddress, 0u);
  // The ignored frame did not restart the window; it was just not silence.
  EXPECT_EQ(r.endMs, 510u + 5 + 500);
}

// Frames that are no answer keep the link from being silent, so the 3000 ms
// window since the last accepted answer ends each phase.
TEST_F(DcpSearch, WindowEndsAPhaseWhenFramesKeepComing) {
  link.Schedule(100, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  // Noise every 300 ms from 0 keeps every gap below 500 ms, so silence never ends a phase here.
  link.ScheduleRepeated(0, 300, 20000, kNoise);
  link.SetResponder(ReadIpResponder({{kDeviceMac, "0A 00 00 05 FF 00 00 00 0A 00 00 01"}}));
  SearchRun r = Run();
  ASSERT_EQ(r.result.devices.size(), 1u);
  EXPECT_TRUE(r.result.devices[0].IpKnown());
  ASSERT_EQ(r.sent.size(), 2u);
  // The window after the answer at 100 ends phase one at 3100; the read answer at 3105 starts the
  // next 3000 ms window, which ends at 6105.
  EXPECT_EQ(r.sent[1].atMs, 3100u);
  EXPECT_EQ(r.endMs, 3100u + 5 + 3000);
}

TEST_F(DcpSearch, FramesOfOtherKindsAreIgnored) {
  auto identify = IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31");
  auto request = identify;
  // Direction byte 0x00 makes this frame a request instead of an answer.
  request[23] = 0x00;
  auto otherSnap = identify;
  // Changes the last of the eight fixed header bytes.
  otherSnap[21] = 0x00;
  std::vector<uint8_t> ipv4(identify.begin(), identify.end());
  // 0x0800 in the length field is the IPv4 EtherType, so the frame is no longer 802.3 carrying
  // this header.
  ipv4[12] = 0x08;
  ipv4[13] = 0x00;
  link.Schedule(10, request);
  link.Schedule(20, otherSnap);
  link.Schedule(30, ipv4);
  link.Schedule(40, kNoise);
  // A write answer is not an identify answer, even when it comes from a known device.
  link.Schedule(50, WriteIpAnswer(kDeviceMac, 0));
  // Only the two MAC addresses, cut off before the length field.
  link.Schedule(60, std::vector<uint8_t>(identify.begin(), identify.begin() + 12));
  SearchRun r = Run();
  EXPECT_TRUE(r.result.devices.empty());
  // The last frame arrives at 60 and 500 ms of silence follows it, so ignored frames still count
  // as traffic.
  EXPECT_EQ(r.endMs, 560u);
}

// A device that never stops answering cannot hold the search for ever nor
// fill memory.
TEST_F(DcpSearch, EndlessAnswersAreBounded) {
  // An identical answer every 100 ms from 10 to 200000 ms, far more than either limit allows.
  link.ScheduleRepeated(10, 100, 200000, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  DcpTiming t;
  // The list fills at the 50th answer, 10 + 49 × 100 = 4910 ms; later answers add nothing.
  t.maxDevices = 50;
  SearchRun r = Run({}, t);
  EXPECT_EQ(r.result.outcome, DcpOutcome::Done);
  EXPECT_EQ(r.result.devices.size(), 50u);
  // Full list after the 50th answer (4910 ms); the window runs out 3000 ms later.
  EXPECT_EQ(r.sent[1].atMs, 4910u + 3000);

  // A fresh clock and link, since the fixture's have been used up, check the default limits.
  ManualClock clock2;
  FakeFrameLink link2(clock2, kHostMac);
  link2.ScheduleRepeated(10, 100, 200000, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  DcpEnumeration r2 = DcpEnumerate(link2, clock2);
  EXPECT_EQ(r2.outcome, DcpOutcome::Done);
  EXPECT_EQ(r2.devices.size(), 300u);  // one every 100 ms for the 30 s phase limit
  // Both phases together finish within twice the 30 s phase limit.
  EXPECT_LE(clock2.NowMs(), 2u * 30000u);
}

// Noise every 100 ms from 20 keeps 500 ms of silence from ending the phase before 1000 ms;
// returning false from the callback cancels.
TEST_F(DcpSearch, ProgressReportsAndCancels) {
  link.Schedule(10, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  link.ScheduleRepeated(20, 100, 20000, kNoise);
  std::vector<DcpProgress> seen;
  SearchRun r = Run([&](const DcpProgress& p) {
    seen.push_back(p);
    return p.elapsedMs < 1000;
  });
  EXPECT_EQ(r.result.outcome, DcpOutcome::Cancelled);
  ASSERT_FALSE(seen.empty());
  // The first report comes before the answer at 10 has been counted.
  EXPECT_EQ(seen.front().devices, 0u);
  EXPECT_EQ(seen.back().devices, 1u);
  // Still Identify because the 3000 ms window after the answer at 10 would run to 3010; the 1200
  // ms bound lets the last report fall up to 200 ms past the cancel point.
  EXPECT_EQ(seen.back().phase, DcpPhase::Identify);
  EXPECT_GE(seen.back().elapsedMs, 1000u);
  EXPECT_LT(seen.back().elapsedMs, 1200u);
}

TEST_F(DcpSearch, LinkFailures) {
  // Zero successful sends are allowed, so the identify request itself fails with the step the fake
  // sets.
  link.FailSendAfter(0);
  SearchRun r = Run();
  EXPECT_EQ(r.result.outcome, DcpOutcome::Failed);
  EXPECT_EQ(r.result.error.step, "send");

  ManualClock clock2;
  FakeFrameLink link2(clock2, kHostMac);
  link2.Schedule(10, IdentifyAnswer(kDeviceMac, "06 02 50 4C 43 31"));
  // The first receive whose deadline reaches 100 ms fails; the fake moves the clock there and
  // reports ENETDOWN at recvfrom.
  link2.FailReceiveAt(100);
  DcpEnumeration r2 = DcpEnumerate(link2, clock2);
  EXPECT_EQ(r2.outcome, DcpOutcome::Failed);
  EXPECT_EQ(r2.error.step, "recvfrom");
  EXPECT_EQ(r2.error.code, ENETDOWN);
}

class DcpSetIpTest : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeFrameLink link{clock, kHostMac};
  const DcpIpSettings settings{ParseDcpAddress("192.168.1.10").value(), ParseDcpAddress("255.255.255.0").value(),
                               ParseDcpAddress("192.168.1.1").value()};
};

TEST_F(DcpSetIpTest, Outcomes) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> answers;
    DcpSetIpOutcome outcome;
    uint8_t deviceResult;
    uint32_t endMs;
  } cases[] = {
      {"confirmed", {{30, WriteIpAnswer(kDeviceMac, 0)}}, DcpSetIpOutcome::Confirmed, 0, 30},
      {"refused", {{30, WriteIpAnswer(kDeviceMac, 1)}}, DcpSetIpOutcome::Refused, 1, 30},
      {"no answer", {}, DcpSetIpOutcome::NoAnswer, 0, 500},
      {"another device confirms", {{30, WriteIpAnswer(kOtherMac, 0)}}, DcpSetIpOutcome::NoAnswer, 0, 530},
      {"noise first", {{30, kNoise}, {60, WriteIpAnswer(kOtherMac, 0)}, {400, WriteIpAnswer(kDeviceMac, 0)}},
       DcpSetIpOutcome::Confirmed, 0, 400},
      {"first valid answer counts", {{30, WriteIpAnswer(kDeviceMac, 1)}, {40, WriteIpAnswer(kDeviceMac, 0)}},
       DcpSetIpOutcome::Refused, 1, 30},
  };
  // Each case gets a fresh clock and link, so its answers are timed from 0; a confirm from another
  // MAC is ignored and silence ends it at 530, in "noise first" every gap is under 500 ms so the
  // device's answer at 400 still counts, and the first answer from the device decides, so the one
  // at 40 is never read.
  for (const Case& c : cases) {
    ManualClock cl;
    FakeFrameLink l(cl, kHostMac);
    for (const auto& [at, frame] : c.answers) l.Schedule(at, frame);
    DcpSetIpResult r = DcpSetIp(l, cl, kDeviceMac, settings);
    EXPECT_EQ(r.outcome, c.outcome) << c.name;
    EXPECT_EQ(r.deviceResult, c.deviceResult) << c.name;
    EXPECT_EQ(cl.NowMs(), c.endMs) << c.name;
    ASSERT_EQ(l.sent().size(), 1u) << c.name;
    // The one sent frame must match the library's own request builder byte for byte.
    auto expected = BuildDcpWriteIpRequest(kHostMac, kDeviceMac, settings);
    EXPECT_EQ(ToHex(l.sent()[0].frame), ToHex({expected.begin(), expected.end()})) << c.name;
  }
}

// Noise every 200 ms never leaves 500 ms of silence, so the 3000 ms limit after the request ends
// the wait.
TEST_F(DcpSetIpTest, EndsAfter3000msOfForeignFrames) {
  link.ScheduleRepeated(10, 200, 20000, kNoise);
  DcpSetIpResult r = DcpSetIp(link, clock, kDeviceMac, settings);
  EXPECT_EQ(r.outcome, DcpSetIpOutcome::NoAnswer);
  EXPECT_EQ(clock.NowMs(), 3000u);
}

TEST_F(DcpSetIpTest, RefusesZeroAddressOrNetmask) {
  // A zero address or a zero netmask fails before anything is sent.
  for (DcpIpSettings s : {DcpIpSettings{0, settings.netmask, 0}, DcpIpSettings{settings.ipAddress, 0, 0}}) {
    DcpSetIpResult r = DcpSetIp(link, clock, kDeviceMac, s);
    EXPECT_EQ(r.outcome, DcpSetIpOutcome::Failed);
  }
  EXPECT_TRUE(link.sent().empty());
}

// --- the process-wide operations, on a fake driver ---------------------------

class DcpDriverOps : public ::testing::Test {
 protected:
  // Resets the driver before anything else, because the installed driver holds a reference to the
  // test's Setup.
  void TearDown() override {
    DCP_SetDriver({});
    DCP_SetErrorReporter({});
    DCP_AdapterClose();
  }
  // The fake links are real-time here; answers are scheduled at time 0 on
  // their own manual clocks, so they arrive at once.
  struct Setup {
    ManualClock clock;
    std::vector<std::pair<MacAddress, std::string>> devices;
    uint8_t writeResult = 0;
    std::vector<std::string> opened;
  };
  // Setup is captured by reference, so it must outlive every use of the installed driver.
  void InstallDriver(Setup& s, bool permitted = true) {
    DcpDriver d;
    // When not permitted the probe fails the way a denied raw socket does, with EPERM at
    // socket(AF_PACKET).
    d.probe = [permitted](SysError* e) {
      if (permitted) return true;
      *e = {"socket(AF_PACKET)", EPERM, "Operation not permitted"};
      return false;
    };
    // Records every name asked for; only eth-test opens, and any other name fails with ENODEV at
    // SIOCGIFINDEX.
    d.open = [&s](std::string_view name, SysError* e) -> std::unique_ptr<FrameLink> {
      s.opened.emplace_back(name);
      if (name != "eth-test") {
        *e = {"SIOCGIFINDEX", ENODEV, "No such device"};
        return nullptr;
      }
      auto link = std::make_unique<FakeFrameLink>(s.clock, kHostMac);
      auto* raw = link.get();
      // Dispatches on the service byte: identify gets one answer per listed device 1 ms later,
      // read goes to ReadIpResponder, and write is answered with writeResult.
      raw->SetResponder([&s](FakeFrameLink& l, const std::vector<uint8_t>& f) {
        if (f[22] == 0x05)
          for (const auto& [mac, block] : s.devices) l.Schedule(l.Now() + 1, IdentifyAnswer(mac, "06 02 50 4C 43 31"));
        if (f[22] == 0x03) ReadIpResponder(s.devices)(l, f);
        // The request's destination MAC becomes the answer's source, so the write answer comes
        // from the addressed device.
        if (f[22] == 0x04) l.Schedule(l.Now() + 1, WriteIpAnswer(MacAddress{f[0], f[1], f[2], f[3], f[4], f[5]}, s.writeResult));
      });
      return link;
    };
    DCP_SetDriver(d);
  }
};

// The callback gets the context pointer first and the owner pointer second; the search closes the
// adapter when done, and a null callback fails.
TEST_F(DcpDriverOps, EnumerateCallsBackPerDevice) {
  Setup s;
  s.devices = {{kDeviceMac, "0A 00 00 05 FF 00 00 00 0A 00 00 01"}, {kOtherMac, "0A 00 00 06 FF 00 00 00 0A 00 00 01"}};
  InstallDriver(s);
  struct Seen {
    std::vector<DcpDeviceRecord> devices;
    void* owner = nullptr;
  } seen;
  int owner = 0;
  auto cb = [](void* context, void* o, const DcpDeviceRecord& d) {
    auto* sv = static_cast<Seen*>(context);
    sv->devices.push_back(d);
    sv->owner = o;
  };
  EXPECT_EQ(DCP_DriverState(false), DcpDriverStatus::Running);
  ASSERT_TRUE(DCP_EnumerateDevices(&owner, "eth-test", cb, &seen));
  ASSERT_EQ(seen.devices.size(), 2u);
  EXPECT_EQ(seen.owner, &owner);
  EXPECT_EQ(DcpAddressText(seen.devices[1].ipAddress), "10.0.0.6");
  MacAddress mac{};
  EXPECT_FALSE(DCP_GetMacAddress(mac)) << "the adapter is closed after the search";
  EXPECT_FALSE(DCP_EnumerateDevices(&owner, "eth-test", nullptr, &seen));
}

// writeResult 0 confirms and 1 refuses; the invalid-argument calls are counted against opened to
// show they fail before any interface is opened.
TEST_F(DcpDriverOps, SetIpConfig) {
  Setup s;
  InstallDriver(s);
  const uint32_t ip = ParseDcpAddress("10.0.0.9").value(), nm = ParseDcpAddress("255.0.0.0").value();
  EXPECT_TRUE(DCP_SetIpConfig(&kDeviceMac, ip, nm, "eth-test", ip));
  s.writeResult = 1;
  EXPECT_FALSE(DCP_SetIpConfig(&kDeviceMac, ip, nm, "eth-test", ip));
  const size_t opens = s.opened.size();
  EXPECT_FALSE(DCP_SetIpConfig(nullptr, ip, nm, "eth-test", ip));
  EXPECT_FALSE(DCP_SetIpConfig(&kDeviceMac, 0, nm, "eth-test", ip));
  EXPECT_FALSE(DCP_SetIpConfig(&kDeviceMac, ip, 0, "eth-test", ip));
  EXPECT_EQ(s.opened.size(), opens) << "invalid arguments open nothing";
}

// With the probe denied, a quiet state query reports nothing, a start returns the errno, and the
// search reports exactly one error without opening the interface.
TEST_F(DcpDriverOps, ErrorsAreReportedWithStepAndAdvice) {
  Setup s;
  std::vector<SysError> reported;
  DCP_SetErrorReporter([&](const SysError& e) { reported.push_back(e); });

  InstallDriver(s, false);
  EXPECT_EQ(DCP_DriverState(false), DcpDriverStatus::NotInstalled);
  EXPECT_TRUE(reported.empty()) << "state queries without reporting stay quiet";
  EXPECT_EQ(DCP_DriverStart(false), EPERM);
  int owner = 0;
  auto cb = [](void*, void*, const DcpDeviceRecord&) {};
  EXPECT_FALSE(DCP_EnumerateDevices(&owner, "eth-test", cb, nullptr));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].step, "socket(AF_PACKET)");
  EXPECT_TRUE(s.opened.empty());
  const std::string m = DcpErrorMessage(reported[0], "/usr/bin/kestralview");
  // The error text with its code, a blank line, the failing step, then for EPERM advice naming the
  // program path passed in.
  EXPECT_EQ(m,
            "Operation not permitted (1)\r\n\r\nFunction: socket(AF_PACKET)\r\n\r\n"
            "The program may not send and receive raw Ethernet frames. Run it as root or give it the "
            "capability CAP_NET_RAW, for example: setcap cap_net_raw+ep /usr/bin/kestralview");

  reported.clear();
  InstallDriver(s, true);
  EXPECT_FALSE(DCP_EnumerateDevices(&owner, "eth-missing", cb, nullptr));
  ASSERT_EQ(reported.size(), 1u);
  // ENODEV gets no advice paragraph, so the message stops after the step.
  EXPECT_EQ(DcpErrorMessage(reported[0], "kv"), "No such device (19)\r\n\r\nFunction: SIOCGIFINDEX");
  // The last error stays readable after the failed call.
  EXPECT_EQ(DCP_LastError().step, "SIOCGIFINDEX");
  // An empty interface name does not open.
  EXPECT_FALSE(DCP_AdapterOpen("", true));

  // The translated look-up replaces the English table text.
  auto german = [](int id) -> const char* { return id == IDS_DCP_ERROR_FUNCTION ? "Funktion: %s" : nullptr; };
  EXPECT_EQ(DcpErrorMessage(reported[0], "kv", german), "No such device (19)\r\n\r\nFunktion: SIOCGIFINDEX");
}

// Drives the adapter calls by hand: open, read the host MAC, send an identify request and read the
// single answer.
TEST_F(DcpDriverOps, AdapterOperations) {
  Setup s;
  s.devices = {{kDeviceMac, "0A 00 00 05 FF 00 00 00 0A 00 00 01"}};
  InstallDriver(s);
  ASSERT_TRUE(DCP_AdapterOpen("eth-test", false));
  MacAddress mac{};
  ASSERT_TRUE(DCP_GetMacAddress(mac));
  EXPECT_EQ(mac, kHostMac);
  auto identify = BuildDcpIdentifyRequest(mac);
  ASSERT_TRUE(DCP_Write(identify));
  std::vector<uint8_t> buffer(kDcpMaxFrame);
  size_t length = 0;
  ASSERT_TRUE(DCP_Read(buffer, length, 500));
  auto d = ParseDcpIdentifyResponse(std::span<const uint8_t>(buffer.data(), length));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->mac, kDeviceMac);
  // Only one device answers, so the second read times out and leaves the length at zero.
  EXPECT_FALSE(DCP_Read(buffer, length, 500));
  EXPECT_EQ(length, 0u);
  // After close, writing and the MAC lookup both fail.
  DCP_AdapterClose();
  EXPECT_FALSE(DCP_Write(identify));
  EXPECT_FALSE(DCP_GetMacAddress(mac));
}

}  // namespace
