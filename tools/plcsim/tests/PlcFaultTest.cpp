// Faults the soft PLC injects on request, so clients can prove their recovery.
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"
#include "tools/plcsim/tests/PlcTestClient.h"

namespace kv::plcsim::test {
namespace {

// Returns the base configuration with its "faults" object replaced by the parsed text. A malformed
// string makes nlohmann::json::parse throw, so the test fails before any PLC is started.
nlohmann::json WithFaults(const char* faults) {
  auto c = BaseConfig();
  c["faults"] = nlohmann::json::parse(faults);
  return c;
}

TEST(PlcFaults, CloseAfterNPdusDropsTheLinkInsteadOfAnswering) {
  // Open already spends the first PDU, so a limit of 3 leaves room for two reads. The fourth PDU
  // meets a link that is being dropped.
  PlcProcess plc(WithFaults(R"({"close_after_pdus": 3})").dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));  // PDU 1
  EXPECT_TRUE(c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)})));  // 2
  EXPECT_TRUE(c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)})));  // 3
  // The fourth request is only sent, not exchanged, so that ReceivePdu can show on its own that no
  // answer comes back.
  ASSERT_TRUE(c.SendPdu(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)})));
  EXPECT_FALSE(c.ReceivePdu()) << "the fourth PDU is not answered";
  EXPECT_TRUE(c.WaitClosed());
  // The count is per connection: a new link is served again.
  TestClient again;
  ASSERT_TRUE(again.Open(plc.port()));
  EXPECT_TRUE(again.Exchange(ReadRequest(again.NextRef(), {DbBytes(kDbSmall, 0, 1)})));
}

TEST(PlcFaults, CloseCanBeAnnouncedWithADisconnectRequest) {
  // With a limit of 1, only the setup inside Open is served. close_with_dr makes the PLC send a
  // disconnect request frame before closing, and ReceiveFrame takes that frame raw because it is
  // not a data PDU.
  PlcProcess plc(WithFaults(R"({"close_after_pdus": 1, "close_with_dr": true})").dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));
  ASSERT_TRUE(c.SendPdu(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)})));
  auto dr = c.ReceiveFrame();
  ASSERT_TRUE(dr);
  // DR: destination is the client's reference from its CR, reason 0.
  EXPECT_EQ(*dr, Hex("03 00 00 0B 06 80 12 34 44 01 00"));
  EXPECT_TRUE(c.WaitClosed());
}

TEST(PlcFaults, DelayHoldsEveryAnswer) {
  PlcProcess plc(WithFaults(R"({"delay_ms": 300})").dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));
  // t0 is taken before the request, so the elapsed time covers the whole round trip. That time
  // must reach the configured 300 ms, and the data must still be the base contents of kDbSmall.
  const auto t0 = std::chrono::steady_clock::now();
  auto a = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 2)}));
  ASSERT_TRUE(a);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_EQ(ReadItems(*a).at(0).data, Hex("04 D2"));
}

TEST(PlcFaults, FramesSplitOverTcpSegmentsStillCarryTheAnswer) {
  // Every frame leaves the PLC in writes of at most 5 bytes with a 40 ms pause between them. The
  // client has to put the pieces back together.
  PlcProcess plc(WithFaults(R"({"tcp_segment_bytes": 5, "tcp_segment_pause_ms": 40})").dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));
  const auto t0 = std::chrono::steady_clock::now();
  auto a = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 6)}));
  ASSERT_TRUE(a);
  // 7 + 12 + 2 + 4 + 6 = 31 bytes in 7 writes with 6 pauses between them.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(6 * 40));
  EXPECT_EQ(ReadItems(*a).at(0).data, Hex("04 D2 40 60 00 00"));
}

TEST(PlcFaults, AnswersSplitIntoSmallDataUnits) {
  PlcProcess plc(WithFaults(R"({"tpdu_payload_bytes": 4})").dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));
  auto a = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 6)}));
  ASSERT_TRUE(a);
  // The answer PDU is 12 + 2 + 4 + 6 = 24 bytes. With 4 payload bytes per data unit it arrives as
  // 24 / 4 = 6 frames, which lastFrames counts, while Exchange hands back the joined PDU.
  EXPECT_EQ(a->size(), 24u);
  EXPECT_EQ(c.lastFrames(), 6u);
  EXPECT_EQ(ReadItems(*a).at(0).data, Hex("04 D2 40 60 00 00"));
}

// Each row names a service. The name is the key under service_errors in the config, and it picks
// the request built in the test body.
struct ServiceErrorCase {
  const char* service;
  bool stopFirst;  // the service needs the CPU in STOP
};

class PlcServiceError : public ::testing::TestWithParam<ServiceErrorCase> {};

TEST_P(PlcServiceError, ChosenServiceAnswersWithTheChosenError) {
  const auto& p = GetParam();
  auto config = BaseConfig();
  // The error is given as a hex string. It must come back as the word 0xD123 in whichever error
  // field that service's answer uses.
  config["faults"]["service_errors"][p.service] = "0xD123";
  if (p.stopFirst) config["cpu"]["mode"] = "STOP";
  PlcProcess plc(config.dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  // Only ConnectIso is used, not Open, because Open would run the setup that the "setup" case has
  // to send by hand.
  ASSERT_FALSE(c.ConnectIso(plc.port()).empty());
  const std::string s = p.service;
  if (s == "setup") {
    // The setup request is sent raw because Setup itself is the service under fault. Its ack-data
    // answer (byte 1 is 3) carries the error, and the case ends here.
    auto a = c.Exchange(Hex("32 01 00 00 02 00 00 08 00 00 F0 00 00 01 00 01 03 C0"));
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[1], 3);
    EXPECT_EQ(ErrorWord(*a), 0xD123);
    return;
  }
  // Every other case needs an agreed setup first; a result of 0 means none was agreed.
  ASSERT_NE(c.Setup(960), 0);
  Bytes request;
  bool job = true;
  if (s == "read") request = ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)});
  if (s == "write") request = WriteRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)}, {Hex("01")});
  if (s == "stop") request = StopRequest(c.NextRef());
  if (s == "start") request = StartRequest(c.NextRef());
  // The job services are tried first, and job turns false only when none of them matched. A new
  // job service therefore has to be built above this check, or it would be tested as user data.
  if (request.empty()) job = false;
  if (s == "szl") request = SzlRequest(c.NextRef(), 0x0424, 0);
  if (s == "clock_read") request = ClockReadRequest(c.NextRef());
  if (s == "clock_set") request = ClockSetRequest(c.NextRef(), Hex("00 00 31 07 15 10 20 30 45 03"));
  if (s == "led") request = LedFlashRequest(c.NextRef());
  if (s == "subscribe") request = SubscribeRequest(c.NextRef(), 1);
  // An unknown service name leaves the request empty and fails here instead of sending nothing.
  ASSERT_FALSE(request.empty());
  auto a = c.Exchange(request);
  ASSERT_TRUE(a);
  // Job answers carry the error in the header error word. User-data answers carry it in the
  // user-data error field, together with return code 0x0A.
  if (job) {
    EXPECT_EQ((*a)[1], 3);
    EXPECT_EQ(ErrorWord(*a), 0xD123);
  } else {
    auto u = UserData(*a);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->error, 0xD123);
    EXPECT_EQ(u->returnCode, 0x0A);
  }
  // Other services are not affected.
  if (s != "read") {
    auto r = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 2)}));
    ASSERT_TRUE(r);
    EXPECT_EQ(ReadItems(*r).at(0).data, Hex("04 D2"));
  }
}

INSTANTIATE_TEST_SUITE_P(Services, PlcServiceError,
                         ::testing::Values(ServiceErrorCase{"setup", false}, ServiceErrorCase{"read", false},
                                           ServiceErrorCase{"write", false}, ServiceErrorCase{"szl", false},
                                           ServiceErrorCase{"clock_read", false}, ServiceErrorCase{"clock_set", false},
                                           ServiceErrorCase{"led", false}, ServiceErrorCase{"stop", false},
                                           ServiceErrorCase{"start", true}, ServiceErrorCase{"subscribe", false}),
                         [](const auto& tc) { return std::string(tc.param.service); });

TEST(PlcFaults, SubscriptionAnsweredWithFunctionGroup80) {
  PlcProcess plc(WithFaults(R"({"subscription_group_80": true})").dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));
  auto a = c.Exchange(SubscribeRequest(c.NextRef(), 1));
  ASSERT_TRUE(a);
  // Bytes 10, 15 and 16 are checked, so the answer must be at least 17 bytes long before it is
  // indexed.
  ASSERT_GE(a->size(), 17u);
  EXPECT_EQ((*a)[10], 0);
  EXPECT_EQ((*a)[15], 0x80);
  EXPECT_EQ((*a)[16], 0x02);
}

// SIGUSR1 closes every link at once; the PLC goes on listening.
TEST(PlcFaults, DropSignalClosesEveryLinkAndNewOnesAreServed) {
  PlcProcess plc(BaseConfig().dump());
  ASSERT_TRUE(plc.running());
  TestClient a, b;
  ASSERT_TRUE(a.Open(plc.port()));
  ASSERT_TRUE(b.Open(plc.port()));
  // Signal only reports that the signal was sent. The closes are then awaited on each client, and
  // a third client proves the PLC still accepts links.
  ASSERT_TRUE(plc.Signal(SIGUSR1));
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(b.WaitClosed());
  TestClient again;
  ASSERT_TRUE(again.Open(plc.port()));
  auto r = again.Exchange(ReadRequest(again.NextRef(), {DbBytes(kDbSmall, 0, 2)}));
  ASSERT_TRUE(r);
  EXPECT_EQ(ReadItems(*r).at(0).data, Hex("04 D2"));
}

// SIGUSR2 makes the PLC swallow requests with the link left open, and the
// next SIGUSR2 makes it answer again.
TEST(PlcFaults, SilenceSignalWithholdsAnswersButKeepsTheLink) {
  PlcProcess plc(BaseConfig().dump());
  ASSERT_TRUE(plc.running());
  TestClient c;
  ASSERT_TRUE(c.Open(plc.port()));
  ASSERT_TRUE(plc.Signal(SIGUSR2));
  // The signal is taken on the PLC's own time: wait until a request goes
  // unanswered. The wait is long enough that a busy machine's slow answer is
  // not taken for silence (the second signal would then end a silence that
  // never began, or the two signals would merge into one).
  bool silent = false;
  // With 1500 ms per unanswered exchange, the 15 s deadline allows about ten attempts before the
  // test gives up.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!silent && std::chrono::steady_clock::now() < deadline) {
    // The second argument is the answer timeout in ms. A false result means nothing came back
    // within 1500 ms.
    silent = !c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 2)}), 1500);
    if (!silent) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(silent) << "the PLC went on answering";
  EXPECT_FALSE(c.WaitClosed(300)) << "a silent PLC keeps the link";
  ASSERT_TRUE(plc.Signal(SIGUSR2));
  std::optional<Bytes> r;
  // The second signal is also taken on the PLC's own time. Up to 20 reads with a 250 ms timeout
  // each give it about five seconds to answer again.
  for (int i = 0; i < 20 && !r; ++i) r = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 2)}), 250);
  ASSERT_TRUE(r) << "no answer after silence ended";
  EXPECT_EQ(ReadItems(*r).at(0).data, Hex("04 D2"));
}

// Stopped with a client still linked (its socket lingers in TIME_WAIT) and
// started again on the same port, the PLC listens at once.
TEST(PlcFaults, RestartOnTheSamePortListensAtOnce) {
  // port lives outside the block so that the second process can ask for the same port after the
  // first one and its client are gone.
  uint16_t port = 0;
  {
    PlcProcess first(BaseConfig().dump());
    ASSERT_TRUE(first.running());
    port = first.port();
    TestClient c;
    ASSERT_TRUE(c.Open(port));
    ASSERT_TRUE(c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 1)})));
    // Stop returns the wait status. WIFEXITED shows that the process ended through a normal exit
    // and was not killed by the signal.
    const int status = first.Stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_TRUE(c.WaitClosed());
  }
  PlcProcess second(BaseConfig().dump(), {"--port", std::to_string(port)});
  ASSERT_TRUE(second.running());
  // --port pins the second process to the first one's port, and this check proves that it listens
  // on exactly that port.
  EXPECT_EQ(second.port(), port);
  TestClient c;
  ASSERT_TRUE(c.Open(port));
  auto r = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbSmall, 0, 2)}));
  ASSERT_TRUE(r);
  EXPECT_EQ(ReadItems(*r).at(0).data, Hex("04 D2"));
}

}  // namespace
}  // namespace kv::plcsim::test
