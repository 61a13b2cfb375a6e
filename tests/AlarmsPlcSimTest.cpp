// Alarms and events over a real data manager and the soft PLC on loopback.
// The test plays the PLC program: it sets and clears alarm bits in the soft
// PLC's memory (or lets the plant simulation do it) and waits until the
// runtime has recorded each change. The resulting alarm.bin is compared
// with the bytes a small writer here computes from the expected records.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "datamgr/Datamgr.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/S7DateTime.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/tests/ScreenRig.h"
#include "tests/support/HostLoop.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using kv::test::Json;
using kv::test::Var;
using namespace std::chrono_literals;
namespace al = kv::alarms;

namespace {

constexpr auto kLimit = 30s;  // generous: the machine may be loaded
constexpr int kAlarmByte = 100, kAckByte = 110, kEventByte = 104, kValueByte = 120, kSecondValueByte = 122;
constexpr uint16_t kCapacity = 100;

Json Bits(int byte, int size) { return {{"area", "M"}, {"type", "BYTE"}, {"byte", byte}, {"size", size}}; }

// Alarms 1 (group 0, value MW120), 2 (group 1), 3 and 4 (group 3), 5 (group
// 2, value MW122); event 1. The screen shows both values, so the screen
// channel reads them.
Json AlarmProject(bool ackThroughPlc) {
  Json d = kv::test::MinimalProject(0x07000000);
  d["project"]["ackThroughPlc"] = ackThroughPlc;
  d["screens"][0]["objects"] = Json::array(
      {kv::test::ColourList("first", Var{"M", "INT", kValueByte}, {10, 10, 60, 40}, {0x0000, 0xFFFF}),
       kv::test::ColourList("second", Var{"M", "INT", kSecondValueByte}, {70, 10, 120, 40}, {0x0000, 0xFFFF})});
  d["alarms"] = {{"format", 2},
                 {"statusChars", Json::array({"K", "G", "Q"})},
                 {"capacity", kCapacity},
                 {"bits", Bits(kAlarmByte, 4)},
                 {"acknowledge", Bits(kAckByte, 4)},
                 {"messages", Json::array({Json{{"number", 1}, {"group", 0}, {"value", Var{"M", "INT", kValueByte}.json()}},
                                           Json{{"number", 2}, {"group", 1}},
                                           Json{{"number", 3}, {"group", 3}},
                                           Json{{"number", 4}, {"group", 3}},
                                           Json{{"number", 5}, {"group", 2},
                                                {"value", Var{"M", "INT", kSecondValueByte}.json()}}})}};
  d["events"] = {{"format", 2},
                 {"statusChars", Json::array({"+", "-"})},
                 {"capacity", 10},
                 {"bits", Bits(kEventByte, 1)},
                 {"messages", Json::array({Json{{"number", 1}}})}};
  return d;
}

// What the writer here knows of a record; the time stamp is the one PLC
// time all records of a test carry.
struct Expected {
  uint8_t state;
  uint16_t number;
  uint32_t value;
};

// An archive file as the format describes it: the 16-byte header, then
// `capacity` slots of 16 bytes used as a ring from offset 16.
std::vector<uint8_t> ArchiveBytes(uint16_t signature, uint16_t capacity, const std::vector<Expected>& records,
                                  const std::array<uint8_t, 8>& stamp) {
  std::vector<uint8_t> f(16 + 16 * size_t(capacity), 0);
  for (size_t i = 0; i < records.size(); ++i) {
    uint8_t* r = f.data() + 16 + 16 * (i % capacity);
    std::copy(stamp.begin(), stamp.end(), r);
    r[8] = records[i].state;
    r[9] = 0;  // format 2 keeps the number in the 16-bit field
    r[10] = uint8_t(records[i].number);
    r[11] = uint8_t(records[i].number >> 8);
    for (int b = 0; b < 4; ++b) r[12 + b] = uint8_t(records[i].value >> (8 * b));
  }
  const uint32_t count = uint32_t(std::min<size_t>(records.size(), capacity));
  const uint32_t next = uint32_t(16 + 16 * (records.size() % capacity));
  f[0] = uint8_t(signature);
  f[1] = uint8_t(signature >> 8);
  f[4] = uint8_t(capacity);
  f[5] = uint8_t(capacity >> 8);
  f[6] = uint8_t(count);
  f[7] = uint8_t(count >> 8);
  for (int b = 0; b < 4; ++b) f[8 + b] = uint8_t(next >> (8 * b));
  return f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class AlarmsPlcSim : public ::testing::Test, protected kv::test::ScreenRig {
 protected:
  // Starts the soft PLC (with `simulation` when given) and the runtime on a
  // fresh project, and waits for RUN and for the one PLC clock read all
  // message time stamps then carry.
  void Start(bool ackThroughPlc, const nlohmann::json& simulation = nullptr) {
    nlohmann::json config = plcsim::test::BaseConfig();
    if (!simulation.is_null()) config["simulation"] = simulation;
    plc_ = std::make_unique<kv::test::InProcessPlc>(config);
    plc_->server().ClockSet(DateTime{2031, 3, 4, 5, 6, 7, 0});
    mgr_ = std::make_unique<TKVDataManager>(clock_);
    data_ = std::make_unique<DataManagerPlcData>(*mgr_);
    loop_ = std::make_unique<kv::test::HostLoop>(ctx, *mgr_, clock_);
    // As the wrapper: every channel has a poll interval, so none starves the
    // others; the alarm bits are polled often to keep the test short.
    mgr_->SetPollInterval(TKVDataManager::kScreenSlot, 20);
    mgr_->SetPollInterval(TKVDataManager::kBackgroundSlot, 2);
    mgr_->SetPollInterval(TKVDataManager::kPopupSlot, 20);
    mgr_->SetClockSync(1000000, false);  // read once, soon after the link is up

    ASSERT_TRUE(Load(AlarmProject(ackThroughPlc), "plcsim-alarms", data_.get()));
    ASSERT_FALSE(ctx.alarmState.empty());
    ASSERT_FALSE(ctx.eventState.empty());
    ctx.timeSync = true;
    folder_ = kv::test::ScratchFolder("plcsim-alarms") + "/";
    std::filesystem::remove(folder_ + "alarm.bin");
    std::filesystem::remove(folder_ + "event.bin");
    ctx.archiveFolder = folder_;

    mgr_->SetAddress("127.0.0.1");
    mgr_->SetPort(plc_->port());
    mgr_->SetConnect(true);
    ASSERT_TRUE(PumpUntil([&] { return ctx.runState == kRunRunning; })) << "no RUN";
    ASSERT_TRUE(PumpUntil([&] {
      mgr_->GetPlcClock(stamp_.data());
      return stamp_[0] == 0x31;
    })) << "the PLC clock was not read";
    stamp_[6] = 0;  // message stamps carry no milliseconds
    EXPECT_EQ(stamp_[1], 0x03);
    EXPECT_EQ(stamp_[2], 0x04);
  }

  void TearDown() override {
    loop_.reset();
    mgr_.reset();  // ends the connection's thread before the soft PLC goes
    plc_.reset();
  }

  void Tick() { loop_->Tick(); }
  bool PumpUntil(const std::function<bool()>& pred) { return loop_->PumpUntil(pred, kLimit); }

  // Records the alarm step appended so far (fewer than the 256 the write
  // buffer counts before its index wraps).
  size_t Appended(al::MessageKind kind = al::MessageKind::kAlarm) {
    const std::span<uint8_t> b = kind == al::MessageKind::kAlarm ? ctx.alarmArchiveBuffer : ctx.eventArchiveBuffer;
    return b.size() >= 2 ? GetLE16(b.data()) : 0;
  }
  bool Written(al::MessageKind kind = al::MessageKind::kAlarm) {
    return al::WaitingRecords(kind == al::MessageKind::kAlarm ? ctx.alarmArchiveBuffer : ctx.eventArchiveBuffer) == 0;
  }

  void SetBit(int byte, int bit, bool on) {
    ASSERT_TRUE(plc_->server().Memory().StoreBit(kDmgrAreaFlags, 0, size_t(byte), uint8_t(bit), on));
  }
  bool PlcBit(int byte, int bit) {
    uint8_t b[1] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaFlags, 0, size_t(byte), b));
    return (b[0] >> bit) & 1;
  }
  void SetAlarm(int number, bool on) { SetBit(kAlarmByte + (number - 1) / 8, (number - 1) % 8, on); }
  // The PLC gets a new value and the screen channel has read it.
  void SetValue(int byte, int16_t v) {
    uint8_t b[2];
    PutBE16(b, uint16_t(v));
    ASSERT_TRUE(plc_->server().Memory().Store(kDmgrAreaFlags, 0, size_t(byte), b));
    ASSERT_TRUE(PumpUntil([&] {
      int32_t seen = 0;
      return data_->GetValue(Var{"M", "INT", byte}.ref(), &seen) == 0 && seen == v;
    }));
  }
  // Sets or clears alarm bits, then waits until the runtime recorded as many
  // records as now expected.
  void Change(std::initializer_list<std::pair<int, bool>> bits, std::initializer_list<Expected> records) {
    for (const auto& [n, on] : bits) SetAlarm(n, on);
    expected_.insert(expected_.end(), records);
    ASSERT_TRUE(PumpUntil([&] { return Appended() >= expected_.size(); }))
        << "appended " << Appended() << " of " << expected_.size();
    // Nothing beyond what was expected arrives with it.
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_EQ(Appended(), expected_.size());
  }
  std::vector<int> Listed(al::MessageKind kind = al::MessageKind::kAlarm) {
    std::vector<int> out;
    al::ActiveEntry e;
    for (size_t i = 0; al::GetActiveEntry(ctx, kind, i, &e); ++i) out.push_back(e.number);
    return out;
  }
  al::ActiveEntry Entry(size_t i) {
    al::ActiveEntry e;
    EXPECT_TRUE(al::GetActiveEntry(ctx, al::MessageKind::kAlarm, i, &e));
    return e;
  }
  // Acknowledges by the operator through the list, then lets the cycle run.
  void AcknowledgeAt(size_t index, std::initializer_list<Expected> records) {
    ASSERT_TRUE(al::AcknowledgeAt(ctx, index));
    expected_.insert(expected_.end(), records);
    ASSERT_EQ(Appended(), expected_.size());
    for (int i = 0; i < 5; ++i) Tick();
    ASSERT_EQ(Appended(), expected_.size());
  }

  std::unique_ptr<kv::test::InProcessPlc> plc_;
  ManualClock clock_;
  std::unique_ptr<TKVDataManager> mgr_;
  std::unique_ptr<DataManagerPlcData> data_;
  std::unique_ptr<kv::test::HostLoop> loop_;
  std::string folder_;
  std::array<uint8_t, 8> stamp_{};
  std::vector<Expected> expected_;
};

constexpr uint8_t kCame = 1, kWent = 2, kAcked = 4, kCameNoAck = 5;

TEST_F(AlarmsPlcSim, BitsFromThePlcFillTheListAndTheArchiveRing) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  // RUN with every bit clear and no read yet: nothing comes or goes.
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(Appended(), 0u);

  // Group 0: state 5 with its value, never unacknowledged, gone when it goes.
  ASSERT_NO_FATAL_FAILURE(SetValue(kValueByte, 4321));
  ASSERT_NO_FATAL_FAILURE(Change({{1, true}}, {{kCameNoAck, 1, 4321}}));
  EXPECT_EQ(Listed(), std::vector<int>{1});
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 0u);
  ASSERT_NO_FATAL_FAILURE(Change({{1, false}}, {{kWent, 1, 0}}));
  EXPECT_TRUE(Listed().empty());

  // Gone before it was acknowledged: listed until the acknowledgement.
  ASSERT_NO_FATAL_FAILURE(Change({{2, true}}, {{kCame, 2, 0}}));
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 1u);
  ASSERT_NO_FATAL_FAILURE(Change({{2, false}}, {{kWent, 2, 0}}));
  EXPECT_EQ(Listed(), std::vector<int>{2});
  EXPECT_TRUE(Entry(0).unacknowledged);
  EXPECT_FALSE(Entry(0).active);
  ASSERT_NO_FATAL_FAILURE(AcknowledgeAt(0, {{kAcked, 2, 0}}));
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 0u);

  // One alarm of group 3 acknowledged: the whole group is.
  ASSERT_NO_FATAL_FAILURE(Change({{3, true}, {4, true}}, {{kCame, 3, 0}, {kCame, 4, 0}}));
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 2u);
  ASSERT_NO_FATAL_FAILURE(AcknowledgeAt(1, {{kAcked, 3, 0}, {kAcked, 4, 0}}));
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 0u);
  EXPECT_EQ(Listed(), (std::vector<int>{3, 4})) << "still active";
  ASSERT_NO_FATAL_FAILURE(Change({{3, false}, {4, false}}, {{kWent, 3, 0}, {kWent, 4, 0}}));
  EXPECT_TRUE(Listed().empty());

  // Gone and come again unacknowledged: one entry, with the second coming's
  // value, counted once.
  ASSERT_NO_FATAL_FAILURE(SetValue(kSecondValueByte, 11));
  ASSERT_NO_FATAL_FAILURE(Change({{5, true}}, {{kCame, 5, 11}}));
  ASSERT_NO_FATAL_FAILURE(Change({{5, false}}, {{kWent, 5, 0}}));
  ASSERT_NO_FATAL_FAILURE(SetValue(kSecondValueByte, 22));
  ASSERT_NO_FATAL_FAILURE(Change({{5, true}}, {{kCame, 5, 22}}));
  EXPECT_EQ(Listed(), std::vector<int>{5});
  EXPECT_EQ(Entry(0).value, 22u);
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 1u);
  ASSERT_NO_FATAL_FAILURE(AcknowledgeAt(0, {{kAcked, 5, 0}}));
  ASSERT_NO_FATAL_FAILURE(Change({{5, false}}, {{kWent, 5, 0}}));
  EXPECT_TRUE(Listed().empty());

  // A reconnect in STOP with alarm 2 active: the stored state is kept, the
  // channels start empty. Until the background channel's first read after
  // RUN its zeros must not pass for the PLC's bits (alarm 2 would go and come).
  ASSERT_NO_FATAL_FAILURE(Change({{2, true}}, {{kCame, 2, 0}}));
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Stop));
  ASSERT_TRUE(PumpUntil([&] { return ctx.runState == kRunStopped; }));
  mgr_->ResetChannels();
  ASSERT_EQ(LoadRuntimeImage(ctx), 0);
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Run));
  ASSERT_TRUE(PumpUntil([&] { return ctx.runState == kRunRunning; }));
  const uint32_t reads = mgr_->ReadsStarted();
  ASSERT_TRUE(PumpUntil([&] { return mgr_->ReadsStarted() >= reads + 6; }));
  EXPECT_EQ(Appended(), expected_.size());
  EXPECT_EQ(Listed(), std::vector<int>{2});
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 1u);
  ASSERT_NO_FATAL_FAILURE(AcknowledgeAt(0, {{kAcked, 2, 0}}));
  ASSERT_NO_FATAL_FAILURE(Change({{2, false}}, {{kWent, 2, 0}}));

  // 150 records into a ring of 100.
  while (expected_.size() < 150) {
    ASSERT_NO_FATAL_FAILURE(Change({{1, true}}, {{kCameNoAck, 1, 4321}}));
    if (expected_.size() == 150) break;
    ASSERT_NO_FATAL_FAILURE(Change({{1, false}}, {{kWent, 1, 0}}));
  }
  ASSERT_EQ(expected_.size(), 150u);
  ASSERT_TRUE(PumpUntil([&] { return Written(); }));

  const std::vector<uint8_t> file = ReadFile(folder_ + "alarm.bin");
  ASSERT_EQ(file.size(), 16u + 16u * kCapacity);
  EXPECT_EQ(GetLE16(file.data() + 6), 100);
  EXPECT_EQ(GetLE32(file.data() + 8), 16u + 50u * 16u);
  const std::vector<uint8_t> want = ArchiveBytes(0x5841, kCapacity, expected_, stamp_);
  for (size_t at = 0; at < file.size(); at += 16) {
    ASSERT_TRUE(std::equal(want.begin() + long(at), want.begin() + long(at + 16), file.begin() + long(at)))
        << "bytes " << at << ".." << at + 15 << " (slot " << (at == 0 ? -1 : long(at - 16) / 16) << ")";
  }
}

// The plant raises alarms 3 and 4 (group 3) and honours their acknowledge
// bits; the project acknowledges through the PLC. An operator's
// acknowledgement only writes the bits; the alarms are acknowledged once
// the PLC holds them, and the PLC takes them back later. The plant's event
// comes and goes meanwhile.
TEST_F(AlarmsPlcSim, AcknowledgementThroughThePlcWaitsForItsBits) {
  const nlohmann::json sim = nlohmann::json::parse(R"({"tick_ms": 10,
      "alarms": [
        {"address": "M100.2", "period_ms": 3600000, "on_ms": 3600000, "offset_ms": 2000, "times": 1,
         "ack_address": "M110.2", "ack_hold_ms": 300},
        {"address": "M100.3", "period_ms": 3600000, "on_ms": 3600000, "offset_ms": 2000, "times": 1,
         "ack_address": "M110.3", "ack_hold_ms": 300}],
      "events": [{"address": "M104.0", "period_ms": 3600000, "on_ms": 400, "offset_ms": 2000, "times": 1}]})");
  ASSERT_NO_FATAL_FAILURE(Start(true, sim));
  expected_ = {{kCame, 3, 0}, {kCame, 4, 0}};
  ASSERT_TRUE(PumpUntil([&] { return Appended() >= 2 && Listed().size() == 2; }));
  EXPECT_EQ(Listed(), (std::vector<int>{3, 4}));
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 2u);

  ASSERT_TRUE(al::AcknowledgeAt(ctx, 0));
  EXPECT_EQ(al::UnacknowledgedCount(ctx), 2u);
  EXPECT_EQ(Appended(), 2u);
  // Nothing changes while the PLC does not hold the acknowledge bits.
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!PlcBit(kAckByte, 2) && std::chrono::steady_clock::now() < end) {
    EXPECT_EQ(al::UnacknowledgedCount(ctx), 2u);
    EXPECT_EQ(Appended(), 2u);
    Tick();
    std::this_thread::sleep_for(1ms);
  }
  expected_.insert(expected_.end(), {{kAcked, 3, 0}, {kAcked, 4, 0}});
  ASSERT_TRUE(PumpUntil([&] { return al::UnacknowledgedCount(ctx) == 0; }));
  EXPECT_EQ(Appended(), 4u);
  EXPECT_EQ(Listed(), (std::vector<int>{3, 4})) << "acknowledged, still active";
  // The PLC takes its acknowledge bits back; nothing more is recorded.
  ASSERT_TRUE(PumpUntil([&] { return !PlcBit(kAckByte, 2) && !PlcBit(kAckByte, 3); }));
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(Appended(), 4u);
  ASSERT_TRUE(PumpUntil([&] { return Written(); }));
  EXPECT_EQ(ReadFile(folder_ + "alarm.bin"), ArchiveBytes(0x5841, kCapacity, expected_, stamp_));

  // The event came and went.
  ASSERT_TRUE(PumpUntil([&] { return Appended(al::MessageKind::kEvent) >= 2 && Written(al::MessageKind::kEvent); }));
  EXPECT_TRUE(Listed(al::MessageKind::kEvent).empty());
  EXPECT_EQ(ReadFile(folder_ + "event.bin"), ArchiveBytes(0x5845, 10, {{kCame, 1, 0}, {kWent, 1, 0}}, stamp_));
}

}  // namespace
