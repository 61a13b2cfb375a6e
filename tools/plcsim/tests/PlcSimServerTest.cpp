// The real kv-plcsim process, driven with hand-built frames.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcProtocol.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"
#include "tools/plcsim/tests/PlcTestClient.h"

namespace kv::plcsim::test {
namespace {

// Short area names keep the case tables readable.
constexpr uint8_t kI = kAreaInputs, kQ = kAreaOutputs, kM = kAreaFlags, kDB = kAreaDB, kC = kAreaCounter,
                  kT = kAreaTimer;

class PlcSimTest : public ::testing::Test {
 protected:
  // Spawns the simulator with the config serialised as JSON text plus extra arguments, and keeps
  // it in plc_ until the fixture is torn down. A failed ASSERT here leaves only this helper.
  void StartPlc(const nlohmann::json& config = BaseConfig(), std::vector<std::string> args = {}) {
    plc_ = std::make_unique<PlcProcess>(config.dump(), std::move(args));
    ASSERT_TRUE(plc_->running());
  }
  std::unique_ptr<PlcProcess> plc_;
};

// One negotiation: the PDU size the client asks for, the server's --pdu value, and the size both
// sides end up with.
struct SetupCase {
  uint16_t asked;
  const char* serverPdu;  // --pdu
  uint16_t agreed;
};

TEST_F(PlcSimTest, SetupAgreesTheSmallerPduSize) {
  // The smaller size wins: 1920 asked against 960 gives 960, and 960 asked against 240 gives 240.
  // Each case starts its own process because --pdu is given at start.
  const SetupCase cases[] = {{960, "960", 960}, {480, "960", 480}, {240, "960", 240}, {1920, "960", 960},
                             {960, "480", 480}, {960, "240", 240}, {480, "240", 240}};
  for (const auto& c : cases) {
    PlcProcess plc(BaseConfig().dump(), {"--pdu", c.serverPdu});
    ASSERT_TRUE(plc.running());
    TestClient client;
    ASSERT_FALSE(client.ConnectIso(plc.port()).empty());
    EXPECT_EQ(client.Setup(c.asked), c.agreed) << c.asked << " asked, server " << c.serverPdu;
  }
}

TEST_F(PlcSimTest, ConnectConfirmCarriesTheAgreedTpduSize) {
  StartPlc(BaseConfig(), {"--tpdu", "512"});
  const struct {
    uint8_t offered, agreed;
  } cases[] = {{0x0A, 0x09}, {0x09, 0x09}, {0x08, 0x08}};
  for (const auto& c : cases) {
    TestClient client;
    Bytes cc = client.ConnectIso(plc_->port(), c.offered);
    ASSERT_EQ(cc.size(), 22u);
    // Byte 5 is the TPDU code, 0xD0 for a connect confirm.
    EXPECT_EQ(cc[5], 0xD0);
    EXPECT_EQ(GetBE16(cc.data() + 6), 0x1234) << "destination reference is ours";
    EXPECT_EQ(Bytes(cc.begin() + 11, cc.begin() + 14), (Bytes{0xC0, 0x01, c.agreed}));
    // Everything after the size parameter must stay the same whatever was offered.
    EXPECT_EQ(Bytes(cc.begin() + 14, cc.end()), Hex("C1 02 01 00 C2 02 01 02"));
  }
}

TEST_F(PlcSimTest, AnswersLargerThanTheTpduSizeArriveAsSeveralDataUnits) {
  StartPlc(BaseConfig(), {"--tpdu", "256"});
  TestClient client;
  // 0x08 asks for 256-byte TPDUs, matching the server's --tpdu 256.
  ASSERT_TRUE(client.Open(plc_->port(), 960, 0x08));
  auto answer = client.Exchange(ReadRequest(client.NextRef(), {DbBytes(kDbLarge, 0, 900)}));
  ASSERT_TRUE(answer);
  // 12 + 2 + 4 + 900 bytes in TPDUs of at most 253 payload bytes.
  EXPECT_EQ(answer->size(), 918u);
  // 918 = 3 × 253 + 159, so the answer needs four data units. Exchange joins them and lastFrames
  // reports how many arrived.
  EXPECT_EQ(client.lastFrames(), 4u);
  auto items = ReadItems(*answer);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data.size(), 900u);
}

TEST_F(PlcSimTest, ReadsEveryAreaInOneRequest) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port()));
  const uint16_t ref = client.NextRef();
  // One read covers inputs, outputs, flags, timers, counters, a DB bit and DB bytes. Answers come
  // back in request order, so the table below is indexed the same way.
  auto answer = client.Exchange(ReadRequest(
      ref, {DbBytes(kDbSmall, 0, 1), AreaBytes(kI, 0, 1), Item{kQ, 0, 4, 1, 2 * 8}, Item{kM, 0, 5, 1, 10 * 8},
            Item{kT, 0, 29, 1, 3}, Item{kC, 0, 28, 1, 5}, Bit(kDB, kDbSmall, 6, 3), Item{kDB, kDbSmall, 8, 1, 2 * 8},
            DbBytes(kDbSmall, 20, 7)}));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 3);
  EXPECT_EQ(Ref(*answer), ref);
  EXPECT_EQ(ErrorWord(*answer), 0);
  auto items = ReadItems(*answer);
  ASSERT_EQ(items.size(), 9u);
  struct Expect {
    uint8_t transport;
    uint16_t length;
    Bytes data;
  } expect[] = {{0x04, 8, Hex("04")},          {0x04, 8, Hex("A5")},          {0x04, 16, Hex("BE EF")},
                {0x05, 16, Hex("FF FE")},      {0x09, 2, Hex("12 34")},       {0x09, 2, Hex("00 99")},
                {0x03, 1, Hex("01")},          {0x07, 4, Hex("40 60 00 00")}, {0x04, 56, Hex("0A 05 68 65 6C 6C 6F")}};
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].code, 0xFF) << i;
    EXPECT_EQ(items[i].transport, expect[i].transport) << i;
    EXPECT_EQ(items[i].length, expect[i].length) << i;
    EXPECT_EQ(items[i].data, expect[i].data) << i;
  }
}

TEST_F(PlcSimTest, WritesReachEveryAreaAndReadBack) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port()));
  const struct {
    const char* name;
    Item item;
    Bytes value;
    uint8_t transport;
  } cases[] = {
      {"db bytes", DbBytes(kDbLarge, 998, 2), Hex("12 34"), 0x04},
      {"inputs", AreaBytes(kI, 63, 1), Hex("5A"), 0x04},
      {"outputs", AreaBytes(kQ, 10, 3), Hex("01 02 03"), 0x04},
      {"flags", Item{kM, 0, 7, 1, 100 * 8}, Hex("FF FF FF FE"), 0x05},
      {"real", Item{kM, 0, 8, 1, 200 * 8}, Hex("C1 20 00 00"), 0x07},
      {"timer", Item{kT, 0, 29, 1, 31}, Hex("21 50"), 0x09},
      {"counter", Item{kC, 0, 28, 2, 0}, Hex("00 01 00 02"), 0x09},
      {"bit", Bit(kM, 0, 255, 7), Hex("01"), 0x03},
  };
  // Each row is written with its own transport, must get the single code 0xFF, and is then read
  // back and compared. This shows the transport is accepted for that area.
  for (const auto& c : cases) {
    auto w = client.Exchange(WriteRequest(client.NextRef(), {c.item}, {c.value}, {c.transport}));
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(WriteCodes(*w), Bytes{0xFF}) << c.name;
    auto r = client.Exchange(ReadRequest(client.NextRef(), {c.item}));
    ASSERT_TRUE(r) << c.name;
    auto items = ReadItems(*r);
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0].data, c.value) << c.name;
  }
  // Clearing a bit leaves its neighbours.
  client.Exchange(WriteRequest(client.NextRef(), {AreaBytes(kM, 50, 1)}, {Hex("FF")}));
  auto w = client.Exchange(WriteRequest(client.NextRef(), {Bit(kM, 0, 50, 2)}, {Hex("00")}));
  ASSERT_TRUE(w);
  auto r = client.Exchange(ReadRequest(client.NextRef(), {AreaBytes(kM, 50, 1)}));
  EXPECT_EQ(ReadItems(*r).at(0).data, Hex("FB"));
}

TEST_F(PlcSimTest, ItemReturnCodesNameMissingBlocksAndBadRanges) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port()));
  auto answer = client.Exchange(ReadRequest(
      client.NextRef(), {DbBytes(kDbMissing, 0, 1), DbBytes(kDbSmall, kDbSmallSize - 1, 2), DbBytes(kDbSmall, 0, 3),
                         AreaBytes(kI, kInputsSize, 1), Item{kT, 0, 29, 1, kTimers}, Item{kC, 0, 2, 1, 0},
                         Item{0x99, 0, 2, 1, 0}, AreaBytes(kM, kFlagsSize - 1, 1)}));
  ASSERT_TRUE(answer);
  auto items = ReadItems(*answer);
  ASSERT_EQ(items.size(), 8u);
  // Expected codes in item order: missing DB 0x0A; two bytes from kDbSmall's last byte 0x05; its
  // first three bytes 0xFF; the first input past the area 0x05; the first timer past kTimers 0x05;
  // the counter item 0x06; area 0x99 0x0A; the last flag byte 0xFF.
  const uint8_t codes[] = {0x0A, 0x05, 0xFF, 0x05, 0x05, 0x06, 0x0A, 0xFF};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].code, codes[i]) << i;
  // Refused items carry no data, while the good three-byte item carries the block's first three
  // bytes.
  EXPECT_EQ(items[2].data, Hex("04 D2 40"));
  EXPECT_TRUE(items[0].data.empty());

  auto w = client.Exchange(WriteRequest(client.NextRef(),
                                        {DbBytes(kDbMissing, 0, 1), DbBytes(kDbSmall, kDbSmallSize, 1),
                                         DbBytes(kDbSmall, 50, 2), DbBytes(kDbSmall, 60, 1)},
                                        {Hex("01"), Hex("02"), Hex("03"), Hex("04")}));
  ASSERT_TRUE(w);
  // Write codes: missing DB 0x0A; one byte at kDbSmallSize, just past the end, 0x05; a two-byte
  // item given a single data byte 0x07; a one-byte write at byte 60 0xFF.
  EXPECT_EQ(WriteCodes(*w), Hex("0A 05 07 FF"));
}

TEST_F(PlcSimTest, MultiItemRequestsAreBoundByThePduSize) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port(), 240));
  std::vector<Item> items;
  // With a 240-byte PDU, nineteen 3-byte items still fit into one request and its answer.
  for (uint32_t i = 0; i < 19; ++i) items.push_back(DbBytes(kDbLarge, i * 3, 3));
  auto answer = client.Exchange(ReadRequest(client.NextRef(), items));
  ASSERT_TRUE(answer);
  auto got = ReadItems(*answer);
  ASSERT_EQ(got.size(), 19u);
  for (const auto& g : got) EXPECT_EQ(g.code, 0xFF);
  // Twenty items do not fit a request of 240 bytes.
  items.push_back(DbBytes(kDbLarge, 0, 1));
  Bytes tooMany = ReadRequest(client.NextRef(), items);
  // Cutting the request to 240 bytes keeps the frame within the PDU size but leaves the header
  // promising 20 items. The PLC must answer with 0x8500 and keep the link.
  tooMany.resize(240);  // what fits is still a well-formed frame, but its count lies
  answer = client.Exchange(tooMany);
  ASSERT_TRUE(answer);
  EXPECT_EQ(ErrorWord(*answer), 0x8500);
  // An answer that would not fit the PDU.
  answer = client.Exchange(ReadRequest(client.NextRef(), {DbBytes(kDbLarge, 0, 200), DbBytes(kDbLarge, 0, 30)}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(ErrorWord(*answer), 0x8500);
  // The link still serves.
  answer = client.Exchange(ReadRequest(client.NextRef(), {DbBytes(kDbSmall, 0, 2)}));
  ASSERT_TRUE(answer);
  EXPECT_EQ(ReadItems(*answer).at(0).data, Hex("04 D2"));
}

// Reads a whole SZL, following up while the PLC says more follows.
Bytes ReadSzl(TestClient& client, uint16_t id, uint16_t index, int* answers, uint16_t* error) {
  Bytes all;
  *answers = 0;
  // Returns the joined payload of all segments. It returns empty when an answer is missing, is not
  // user data, or carries an error. *answers counts the segments seen; *error keeps the last error
  // word and is not touched if no answer parses.
  auto a = client.Exchange(SzlRequest(client.NextRef(), id, index));
  for (;;) {
    if (!a) return {};
    auto u = UserData(*a);
    if (!u) return {};
    ++*answers;
    EXPECT_EQ(u->typeGroup, 0x84);
    EXPECT_EQ(u->subfunction, 0x01);
    *error = u->error;
    if (u->error) return {};
    all.insert(all.end(), u->payload.begin(), u->payload.end());
    if (!u->more) return all;
    // A follow-up must name the nonzero sequence number the last segment carried. The loop ends
    // only on the final segment or on a failure.
    EXPECT_NE(u->sequence, 0);
    a = client.Exchange(SzlFollowUp(client.NextRef(), u->sequence));
  }
}

TEST_F(PlcSimTest, LongSzlAnswersAreSegmentedAndFollowedUp) {
  StartPlc();
  const struct {
    uint16_t pdu;
    int answers;
  } cases[] = {{240, 2}, {480, 1}, {960, 1}};
  for (const auto& c : cases) {
    TestClient client;
    ASSERT_TRUE(client.Open(plc_->port(), c.pdu));
    int answers = 0;
    uint16_t error = 0;
    Bytes szl = ReadSzl(client, 0x001C, 0, &answers, &error);
    EXPECT_EQ(answers, c.answers) << c.pdu;
    ASSERT_EQ(szl.size(), 8u + 10 * 34) << c.pdu;
    EXPECT_EQ(Bytes(szl.begin(), szl.begin() + 8), Hex("00 1C 00 00 00 22 00 0A"));
    const struct {
      size_t record;
      uint16_t index;
      const char* text;
    } texts[] = {{0, 1, "Test station"}, {1, 2, "Soft CPU"}, {2, 3, "Line 4"}, {3, 4, "Test copyright"},
                 {4, 5, "S-0042"},       {5, 7, "SIM CPU"},  {9, 11, "Hall 2"}};
    for (const auto& t : texts) {
      // Records are 34 bytes after the 8-byte header. Each starts with its index word, followed by
      // NUL-terminated text that std::string reads up to the first zero.
      const uint8_t* r = szl.data() + 8 + t.record * 34;
      EXPECT_EQ(GetBE16(r), t.index);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(r + 2)), t.text);
    }
  }
}

TEST_F(PlcSimTest, StatusListsForModeAndProtection) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port(), 240));
  int answers = 0;
  uint16_t error = 0;
  Bytes mode = ReadSzl(client, 0x0424, 0, &answers, &error);
  // All lists here are read at PDU 240. The mode list is an 8-byte header plus one 20-byte record.
  ASSERT_EQ(mode.size(), 28u);
  EXPECT_EQ(Bytes(mode.begin(), mode.begin() + 8), Hex("04 24 00 00 00 14 00 01"));
  EXPECT_EQ(mode[11], 0x08) << "RUN";
  Bytes prot = ReadSzl(client, 0x0132, 4, &answers, &error);
  ASSERT_EQ(prot.size(), 48u);
  EXPECT_EQ(Bytes(prot.begin(), prot.begin() + 18), Hex("01 32 00 04 00 28 00 01 00 04 00 02 00 00 00 02 00 01"));
  Bytes order = ReadSzl(client, 0x0011, 0, &answers, &error);
  ASSERT_EQ(order.size(), 8u + 2 * 28);
  EXPECT_EQ(std::string(order.begin() + 10, order.begin() + 22), "KV-TEST-0001");
  EXPECT_EQ(Bytes(order.end() - 4, order.end()), Hex("56 02 05 01"));
  // Unknown lists and a follow-up nobody asked for.
  EXPECT_TRUE(ReadSzl(client, 0x0F00, 0, &answers, &error).empty());
  EXPECT_EQ(error, 0xD401);
  auto a = client.Exchange(SzlFollowUp(client.NextRef(), 0x77));
  ASSERT_TRUE(a);
  EXPECT_EQ(UserData(*a)->error, 0xD0A5);
}

TEST_F(PlcSimTest, ClockIsReadAndSet) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port()));
  // Set as the client library does: no century byte, BCD, ms / 10, day of week.
  auto set = client.Exchange(ClockSetRequest(client.NextRef(), Hex("00 00 31 07 15 10 20 30 45 03")));
  ASSERT_TRUE(set);
  auto u = UserData(*set);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->typeGroup, 0x87);
  EXPECT_EQ(u->subfunction, 0x02);
  EXPECT_EQ(u->error, 0);
  auto get = client.Exchange(ClockReadRequest(client.NextRef()));
  ASSERT_TRUE(get);
  u = UserData(*get);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->typeGroup, 0x87);
  ASSERT_EQ(u->payload.size(), 10u);
  // 2031-07-15 10:20, a Tuesday (day 3); the seconds have moved on a little.
  EXPECT_EQ(Bytes(u->payload.begin(), u->payload.begin() + 7), Hex("00 20 31 07 15 10 20"));
  // The seconds are BCD: 0x30 is the value just set, and 0x59 is the highest a valid reading can
  // show.
  EXPECT_GE(u->payload[7], 0x30);
  EXPECT_LE(u->payload[7], 0x59);
  EXPECT_EQ(u->payload[9] & 0x0F, 3);
  // A century byte is honoured; a bad date is refused.
  set = client.Exchange(ClockSetRequest(client.NextRef(), Hex("00 19 95 01 02 03 04 05 00 00")));
  EXPECT_EQ(UserData(*set)->error, 0);
  get = client.Exchange(ClockReadRequest(client.NextRef()));
  ASSERT_TRUE(get && UserData(*get));
  const Bytes payload = UserData(*get)->payload;
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 3), Hex("00 19 95"));
  // Month byte 0x13 is not a month, so the set is refused with 0xDC01.
  set = client.Exchange(ClockSetRequest(client.NextRef(), Hex("00 00 31 13 15 10 20 30 00 00")));
  EXPECT_EQ(UserData(*set)->error, 0xDC01);
}

TEST_F(PlcSimTest, LedFlashIsAnswered) {
  StartPlc();
  TestClient client;
  ASSERT_TRUE(client.Open(plc_->port()));
  auto a = client.Exchange(LedFlashRequest(client.NextRef()));
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[15], 0x81);
  EXPECT_EQ((*a)[16], 0x16);
  EXPECT_EQ(UserData(*a)->error, 0);
  // The process is stopped before StdErr is read, so the log is complete when it is searched.
  plc_->Stop(SIGTERM);
  EXPECT_NE(plc_->StdErr().find("LED flash"), std::string::npos);
}

// Waits for a pushed mode transition; returns its mode code.
int NextPush(TestClient& c) {
  auto p = c.ReceivePdu();
  // Returns -1 when nothing arrives or the PDU is shorter than 17 bytes. A push is a user-data PDU
  // (type 7) with reference 0, and byte 16 holds its mode code.
  if (!p || p->size() < 17) return -1;
  EXPECT_EQ((*p)[1], 7);
  EXPECT_EQ(Ref(*p), 0) << "pushes carry reference 0";
  EXPECT_EQ((*p)[10], 1);
  return (*p)[16];
}

TEST_F(PlcSimTest, ModeChangesArePushedToEverySubscribedClient) {
  StartPlc();
  TestClient a, b, quiet;
  ASSERT_TRUE(a.Open(plc_->port()));
  ASSERT_TRUE(b.Open(plc_->port()));
  ASSERT_TRUE(quiet.Open(plc_->port()));
  // a and b subscribe with mask 0x01, and quiet does not. Each subscribe answer reports the
  // current mode, 2 for RUN.
  for (TestClient* c : {&a, &b}) {
    auto s = c->Exchange(SubscribeRequest(c->NextRef(), 0x01));
    ASSERT_TRUE(s);
    auto u = UserData(*s);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->typeGroup, 0x84);
    EXPECT_EQ(u->subfunction, 0x02);
    EXPECT_EQ(u->payload.at(0), 2) << "RUN";
  }
  const uint16_t ref = a.NextRef();
  auto stop = a.Exchange(StopRequest(ref));
  ASSERT_TRUE(stop);
  EXPECT_EQ(Ref(*stop), ref);
  EXPECT_EQ(ErrorWord(*stop), 0);
  // The answer's parameter is just the function byte echoed back.
  EXPECT_EQ(Bytes(stop->begin() + 12, stop->end()), Hex("29"));
  EXPECT_EQ(NextPush(a), 0);
  EXPECT_EQ(NextPush(b), 0);
  // Once a's next answer is back every push has left; the quiet client got none.
  int answers = 0;
  uint16_t error = 0;
  // This SZL read also works as a barrier: its answer follows every push sent before it. Byte 11
  // is 0x04 for STOP, a different coding from the push codes 0, 1 and 2.
  EXPECT_EQ(ReadSzl(a, 0x0424, 0, &answers, &error).at(11), 0x04) << "STOP";
  auto r = quiet.Exchange(ReadRequest(quiet.NextRef(), {DbBytes(kDbSmall, 0, 1)}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[1], 3) << "first PDU is the read answer, not a push";

  stop = b.Exchange(StopRequest(b.NextRef()));
  ASSERT_TRUE(stop);
  // A second STOP is refused with 0x8404, and its parameter carries an extra byte after the
  // function code.
  EXPECT_EQ(ErrorWord(*stop), 0x8404);
  EXPECT_EQ(Bytes(stop->begin() + 12, stop->end()), Hex("29 07")) << "already STOP";

  auto start = b.Exchange(StartRequest(b.NextRef()));
  ASSERT_TRUE(start);
  EXPECT_EQ(ErrorWord(*start), 0);
  EXPECT_EQ(Bytes(start->begin() + 12, start->end()), Hex("28"));
  // Each subscriber must see STARTUP and then RUN, in that order.
  for (TestClient* c : {&a, &b}) {
    EXPECT_EQ(NextPush(*c), 1) << "STARTUP";
    EXPECT_EQ(NextPush(*c), 2) << "RUN";
  }
  // b unsubscribes; a further STOP reaches only a.
  auto s = b.Exchange(SubscribeRequest(b.NextRef(), 0x00));
  ASSERT_TRUE(s);
  ASSERT_TRUE(a.Exchange(StopRequest(a.NextRef())));
  EXPECT_EQ(NextPush(a), 0);
  ReadSzl(a, 0x0424, 0, &answers, &error);
  r = b.Exchange(ReadRequest(b.NextRef(), {DbBytes(kDbSmall, 0, 1)}));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[1], 3);
}

TEST_F(PlcSimTest, StartupTakesItsConfiguredTimeBeforeRun) {
  auto config = BaseConfig();
  config["cpu"]["mode"] = "STOP";
  config["cpu"]["startup_ms"] = 300;
  // The CPU starts in STOP with startup_ms 300. The time from before the start request to the RUN
  // push must be at least 300 ms.
  StartPlc(config);
  TestClient a;
  ASSERT_TRUE(a.Open(plc_->port()));
  ASSERT_TRUE(a.Exchange(SubscribeRequest(a.NextRef(), 0x01)));
  const auto t0 = std::chrono::steady_clock::now();
  auto start = a.Exchange(StartRequest(a.NextRef()));
  ASSERT_TRUE(start);
  EXPECT_EQ(ErrorWord(*start), 0);
  EXPECT_EQ(NextPush(a), 1);
  EXPECT_EQ(NextPush(a), 2);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
}

TEST_F(PlcSimTest, PlantSimulationMovesValuesOnlyInRun) {
  auto config = BaseConfig();
  config["simulation"] = nlohmann::json::parse(R"({"tick_ms": 20,
    "variables": [{"address": "DB2.DBW0", "type": "INT", "kind": "counter", "min": 0, "max": 30000, "period_ms": 20},
                  {"address": "DB2.DBD2", "type": "REAL", "kind": "sine", "amplitude": 10, "offset": 50, "period_ms": 2000}],
    "alarms": [{"address": "M20.0", "period_ms": 200, "on_ms": 100}]})");
  // The counter steps every 20 ms between 0 and 30000. The sine stays within 50 ± 10. The alarm is
  // on for 100 ms of every 200.
  StartPlc(config);
  TestClient c;
  ASSERT_TRUE(c.Open(plc_->port()));
  auto read = [&c] {
    // The first six bytes of kDbLarge: a big-endian counter word followed by the big-endian REAL.
    // A failed read returns empty.
    auto r = c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbLarge, 0, 6)}));
    return r ? ReadItems(*r).at(0).data : Bytes{};
  };
  auto readAlarm = [&c] {
    auto r = c.Exchange(ReadRequest(c.NextRef(), {Bit(kM, 0, 20, 0)}));
    // A failed read returns 0xFF, which the loop below counts as on.
    return r ? ReadItems(*r).at(0).data.at(0) : 0xFF;
  };
  const Bytes first = read();
  // The counter moves; wait for it rather than for a fixed time.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  Bytes later = first;
  while (GetBE16(later.data()) == GetBE16(first.data()) && std::chrono::steady_clock::now() < end) later = read();
  EXPECT_NE(GetBE16(later.data()), GetBE16(first.data()));
  // The alarm bit is seen both on and off.
  bool seenOn = false, seenOff = false;
  while (!(seenOn && seenOff) && std::chrono::steady_clock::now() < end) {
    (readAlarm() ? seenOn : seenOff) = true;
  }
  EXPECT_TRUE(seenOn && seenOff);
  // The sine stays within offset +- amplitude.
  uint32_t bits = GetBE32(later.data() + 2);
  float f = 0;
  // GetBE32 turns the big-endian REAL into host-order bits, and memcpy reinterprets those bits as
  // a float.
  std::memcpy(&f, &bits, 4);
  EXPECT_GE(f, 40.0f);
  EXPECT_LE(f, 60.0f);
  // In STOP the plant stands still.
  ASSERT_TRUE(c.Exchange(StopRequest(c.NextRef())));
  const Bytes stopped = read();
  // 200 ms is ten counter periods, so a running plant would have moved the counter.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(read(), stopped);
}

TEST_F(PlcSimTest, AlarmsWithADiagnosticEventArePushedToDiagnosticSubscribers) {
  auto config = BaseConfig();
  config["simulation"] = nlohmann::json::parse(R"({"tick_ms": 20,
    "alarms": [{"address": "M30.0", "period_ms": 400, "on_ms": 200, "offset_ms": 100, "diagnostic_event": "0xA123"}]})");
  // The alarm cycles every 400 ms, is on for 200, is offset by 100 and carries event 0xA123. diag
  // subscribes with mask 0x07, modeOnly with 0x01 only.
  StartPlc(config);
  TestClient diag, modeOnly;
  ASSERT_TRUE(diag.Open(plc_->port()));
  ASSERT_TRUE(modeOnly.Open(plc_->port()));
  ASSERT_TRUE(diag.Exchange(SubscribeRequest(diag.NextRef(), 0x07)));
  ASSERT_TRUE(modeOnly.Exchange(SubscribeRequest(modeOnly.NextRef(), 0x01)));
  // The next pushes are the alarm's edges, coming and going in turn.
  int previous = -1;
  for (int i = 0; i < 3; ++i) {
    auto p = diag.ReceivePdu();
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), 42u);
    EXPECT_EQ(Ref(*p), 0);
    EXPECT_EQ((*p)[10], 0);
    EXPECT_EQ((*p)[15], 0x04);
    EXPECT_EQ((*p)[16], 0x03);
    EXPECT_EQ(GetBE16(p->data() + 20), 20);
    // The event word must echo the configured 0xA123. The double word at offset 30 flips between
    // consecutive pushes as the alarm comes and goes.
    EXPECT_EQ(GetBE16(p->data() + 22), 0xA123);
    const int coming = static_cast<int>(GetBE32(p->data() + 30));
    if (previous >= 0) {
      EXPECT_NE(coming, previous);
    }
    previous = coming;
  }
  // The connection that asked only for mode changes got none of them.
  auto r = modeOnly.Exchange(ReadRequest(modeOnly.NextRef(), {DbBytes(kDbSmall, 0, 1)}));
  ASSERT_TRUE(r);
  // If an alarm push had reached modeOnly, it would arrive ahead of this read's answer (type 3).
  EXPECT_EQ((*r)[1], 3);
}

TEST_F(PlcSimTest, ServesSeveralClientsAtOnce) {
  StartPlc();
  constexpr int kClients = 4;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int k = 0; k < kClients; ++k) {
    // Each thread has its own connection and its own 2-byte slot at 100 + 10 × k, so the slots
    // never overlap. The value (k, i) changes every round. good counts only rounds where both
    // answers succeeded and the read matched, so 4 × 50 = 200 are expected.
    threads.emplace_back([this, k, &good] {
      TestClient c;
      if (!c.Open(plc_->port(), 480)) return;
      for (int i = 0; i < kRounds; ++i) {
        const Bytes value = {static_cast<uint8_t>(k), static_cast<uint8_t>(i)};
        const Item item = DbBytes(kDbLarge, 100 + 10 * k, 2);
        auto w = c.Exchange(WriteRequest(c.NextRef(), {item}, {value}));
        auto r = c.Exchange(ReadRequest(c.NextRef(), {item}));
        if (w && r && WriteCodes(*w) == Bytes{0xFF} && ReadItems(*r).at(0).data == value) ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, kClients * kRounds);
}

TEST_F(PlcSimTest, ConnectionsAboveTheLimitAreClosed) {
  auto config = BaseConfig();
  config["cpu"]["max_connections"] = 2;
  StartPlc(config);
  TestClient a, b, c;
  ASSERT_TRUE(a.Open(plc_->port()));
  ASSERT_TRUE(b.Open(plc_->port()));
  // With max_connections at 2, the third link gets no connect confirm, so ConnectIso returns
  // empty.
  EXPECT_TRUE(c.ConnectIso(plc_->port()).empty()) << "the third link gets no CC";
  // A place freed by a closed link is taken again.
  a.Close();
  // The server sees a's close on its own time, so c retries every 50 ms until kWaitMs runs out.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  bool reopened = false;
  while (!reopened && std::chrono::steady_clock::now() < end) {
    reopened = c.Open(plc_->port());
    if (!reopened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(reopened);
}

TEST_F(PlcSimTest, RequestLinesAreLogged) {
  StartPlc();
  TestClient c;
  ASSERT_TRUE(c.Open(plc_->port()));
  // The read of two bytes at byte 4 of kDbMissing must appear in the log with its item code 0A.
  // Stopping the process first completes stderr.
  c.Exchange(ReadRequest(c.NextRef(), {DbBytes(kDbMissing, 4, 2)}));
  c.Exchange(SzlRequest(c.NextRef(), 0x0424, 0));
  plc_->Stop(SIGTERM);
  const std::string log = plc_->StdErr();
  EXPECT_NE(log.find("setup: PDU size 960 asked, 960 agreed"), std::string::npos) << log;
  EXPECT_NE(log.find("read 1 items: DB9.4x2=0A"), std::string::npos) << log;
  EXPECT_NE(log.find("SZL 0x0424 index 0x0000"), std::string::npos) << log;
}

TEST_F(PlcSimTest, PasswordUnlocksTheConnection) {
  auto config = BaseConfig();
  config["protection"]["password"] = "secret";
  StartPlc(config);
  TestClient c;
  ASSERT_TRUE(c.Open(plc_->port()));
  // Builds a set request (sub 1, 8 password bytes) or a clear request (sub 2, no data), patches in
  // the next reference at offset 4 and the subfunction at offset 16, and returns the user-data
  // error word. It returns 0xFFFF when no user-data answer arrives.
  auto request = [&c](uint8_t sub, const Bytes& pw) {
    // Set carries the 8 password bytes; clear carries no data.
    Bytes pdu = pw.empty() ? Hex("32 07 00 00 00 00 00 08 00 04 00 01 12 04 11 45 00 00 0A 00 00 00")
                           : Hex("32 07 00 00 00 00 00 08 00 0C 00 01 12 04 11 45 00 00 FF 09 00 08");
    PutBE16(pdu.data() + 4, c.NextRef());
    pdu[16] = sub;
    pdu.insert(pdu.end(), pw.begin(), pw.end());
    auto a = c.Exchange(pdu);
    return a && UserData(*a) ? UserData(*a)->error : 0xFFFF;
  };
  int answers = 0;
  uint16_t error = 0;
  // The word at offset 14 of the protection list is the valid level: 3 before the password and 1
  // after it.
  EXPECT_EQ(GetBE16(ReadSzl(c, 0x0132, 4, &answers, &error).data() + 14), 3) << "valid level before";
  // Passwords are padded with spaces to eight bytes, and a wrong one is refused with 0xD602.
  EXPECT_EQ(request(1, Bytes{'w', 'r', 'o', 'n', 'g', ' ', ' ', ' '}), 0xD602);
  EXPECT_EQ(request(1, Bytes{'s', 'e', 'c', 'r', 'e', 't', ' ', ' '}), 0);
  EXPECT_EQ(GetBE16(ReadSzl(c, 0x0132, 4, &answers, &error).data() + 14), 1) << "valid level after";
  EXPECT_EQ(request(2, {}), 0);
  // After the first clear, a second one is refused with 0xD604.
  EXPECT_EQ(request(2, {}), 0xD604);
}

TEST_F(PlcSimTest, StopsCleanlyOnSignals) {
  // For SIGTERM and for SIGINT, a fresh process with a subscribed client must exit with status 0
  // and close the link. Stop returns -1 when the process did not end.
  for (int sig : {SIGTERM, SIGINT}) {
    PlcProcess plc(BaseConfig().dump());
    ASSERT_TRUE(plc.running());
    TestClient c;
    ASSERT_TRUE(c.Open(plc.port()));
    ASSERT_TRUE(c.Exchange(SubscribeRequest(c.NextRef(), 1)));
    const int status = plc.Stop(sig);
    ASSERT_NE(status, -1) << "did not stop";
    EXPECT_TRUE(WIFEXITED(status)) << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    EXPECT_TRUE(c.WaitClosed());
  }
}

TEST_F(PlcSimTest, BrokenFramesCloseOnlyTheirOwnLink) {
  StartPlc();
  const struct {
    const char* name;
    Bytes afterCc;
    bool withSetup;
  } cases[] = {
      {"tpkt length below 7", Hex("03 00 00 05 02"), true},
      {"tpkt length above the limit", Hex("03 00 FF FF 02 F0 80"), true},
      {"request before setup", Hex("03 00 00 13 02 F0 80 32 01 00 00 00 01 00 02 00 00 04 00"), false},
      {"not S7", Hex("03 00 00 0B 02 F0 80 72 01 00 00"), true},
      {"DT LI past frame", Hex("03 00 00 08 09 F0 80 32"), true},
      {"disconnect request", Hex("03 00 00 0B 06 80 00 00 00 00 00"), true},
  };
  // Each broken frame goes out on a fresh link right after the connect confirm, after a setup
  // unless withSetup is false. Only that link must close, and the PLC goes on to serve the next
  // case.
  for (const auto& c : cases) {
    TestClient bad;
    ASSERT_FALSE(bad.ConnectIso(plc_->port()).empty()) << c.name;
    if (c.withSetup) {
      ASSERT_NE(bad.Setup(240), 0) << c.name;
    }
    ASSERT_TRUE(bad.SendFrame(c.afterCc)) << c.name;
    EXPECT_TRUE(bad.WaitClosed()) << c.name;
  }
  // A PDU above the negotiated size.
  TestClient big;
  ASSERT_TRUE(big.Open(plc_->port(), 240));
  // 300 bytes of write data exceed the 240-byte PDU agreed on this link, so the link is closed
  // instead of answered.
  Bytes pdu = WriteRequest(big.NextRef(), {DbBytes(kDbLarge, 0, 300)}, {Bytes(300, 1)});
  ASSERT_TRUE(big.SendPdu(pdu));
  EXPECT_TRUE(big.WaitClosed());
  // Malformed but well-framed requests are answered, and the link lives on.
  TestClient ok;
  ASSERT_TRUE(ok.Open(plc_->port()));
  // These requests are answered with an error word and do not end the link; the first comes back
  // as PDU type 2. The final read proves the link still serves.
  auto a = ok.Exchange(Hex("32 01 00 00 00 05 00 0E 00 00 04 01"));
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)[1], 2);
  EXPECT_EQ(ErrorWord(*a), 0x8500);
  a = ok.Exchange(Hex("32 01 00 00 00 06 00 01 00 00 1C"));
  ASSERT_TRUE(a);
  EXPECT_EQ(ErrorWord(*a), 0x8104) << "function not served";
  a = ok.Exchange(ReadRequest(ok.NextRef(), {DbBytes(kDbSmall, 0, 2)}));
  ASSERT_TRUE(a);
  EXPECT_EQ(ReadItems(*a).at(0).data, Hex("04 D2"));
}

// A folder that already holds archive files becomes the data medium.
TEST(PlcSimCommandLine, MediumFolderFromTheCommandLine) {
  namespace fs = std::filesystem;
  std::string dir = (fs::temp_directory_path() / "kv-plcsim-medium-XXXXXX").string();
  // mkdtemp replaces the XXXXXX suffix in place, so dir holds the real path afterwards. Writing
  // through data() on a std::string is allowed from C++17.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  const std::string alarms = "alarm archive bytes";
  // The archive is written before the process starts, so the medium already holds it when the PLC
  // opens the folder.
  std::ofstream(fs::path(dir) / "alarm.bin", std::ios::binary) << alarms;
  {
    // The configuration names no medium; the option gives it one.
    PlcProcess plc(BaseConfig().dump(), {"--medium", dir});
    ASSERT_TRUE(plc.running());
    TestClient c;
    ASSERT_TRUE(c.Open(plc.port()));
    auto a = c.Exchange(FileReadRequest(c.NextRef(), "alarm.bin"));
    ASSERT_TRUE(a);
    auto u = UserData(*a);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->error, 0);
    EXPECT_EQ(std::string(u->payload.begin(), u->payload.end()), alarms);
    a = c.Exchange(FileReadRequest(c.NextRef(), "event.bin"));
    ASSERT_TRUE(a);
    u = UserData(*a);
    ASSERT_TRUE(u);
    // A name that is not in the folder gets 0xF002 in the user-data error.
    EXPECT_EQ(u->error, 0xF002);
  }
  // Once the folder is removed, --medium pointing at it exits with 2 and names the option.
  // --medium with no value also exits with 2.
  fs::remove_all(dir);
  std::string out, err;
  EXPECT_EQ(RunPlcsim({"--medium", dir}, &out, &err), 2);
  EXPECT_NE(err.find("--medium"), std::string::npos);
  EXPECT_EQ(RunPlcsim({"--medium"}, &out, &err), 2);
}

TEST(PlcSimCommandLine, HelpAndBadArguments) {
  std::string out, err;
  // --help exits with 0 and prints its usage on stdout, not stderr.
  EXPECT_EQ(RunPlcsim({"--help"}, &out, &err), 0);
  EXPECT_NE(out.find("--port N"), std::string::npos);
  EXPECT_NE(out.find("listening on"), std::string::npos);
  EXPECT_NE(out.find("--medium DIR"), std::string::npos);
  EXPECT_EQ(RunPlcsim({"--pdu", "500"}, &out, &err), 2);
  EXPECT_NE(err.find("--pdu"), std::string::npos);
  EXPECT_EQ(RunPlcsim({"--bogus"}, &out, &err), 2);
  // A config path that cannot be read counts as an argument error, status 2.
  EXPECT_EQ(RunPlcsim({"--config", "/nonexistent/plc.json"}, &out, &err), 2);
  EXPECT_NE(err.find("cannot be read"), std::string::npos);
  // These arguments are well formed, yet the run ends with 1, not the 2 given for refused
  // arguments.
  EXPECT_EQ(RunPlcsim({"--address", "203.0.113.1", "--port", "0"}, &out, &err), 1);
}

}  // namespace
}  // namespace kv::plcsim::test
