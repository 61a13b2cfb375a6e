// Trends over a real data manager and the soft PLC on loopback, with a
// project made by kv-pfbuild and a clock the test moves. The test plays the
// PLC program: before each sample it stores the values the sample must
// carry, moves the clock one interval on and waits until the runtime stored
// the sample. Ring and archive file are compared with bytes a small writer
// here computes from the values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "datamgr/Datamgr.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/tests/ScreenRig.h"
#include "runtime/tests/TraceCapture.h"
#include "runtime/trends/Trends.h"
#include "tests/support/HostLoop.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using kv::test::Json;
using kv::test::Var;
using namespace std::chrono_literals;
namespace tr = kv::trends;

namespace {

constexpr auto kLimit = 30s;  // generous: the machine may be loaded
constexpr uint16_t kTrend = 4;
constexpr int kFirstByte = 20, kSecondByte = 22, kIntervalByte = 40;
constexpr uint8_t kRecordSize = 14;  // stamp, interval, two INT values

// Trend 4: two INT channels MW20 and MW22. The screen holds a touch area
// for each action of `buttons` (left to right, 20 pixels wide) and shows
// MD40, so the screen channel reads the interval variable.
Json Project(uint16_t ringCapacity, const Json& buttons) {
  Json d = kv::test::MinimalProject(0x07000000);
  Json objects = Json::array();
  for (size_t i = 0; i < buttons.size(); ++i) {
    const int l = int(i) * 20;
    objects.push_back(kv::test::TouchArea(int(i) + 1, {l, 0, l + 19, 19}, nullptr, Json::array({buttons[i]})));
  }
  objects.push_back(kv::test::ColourList("interval", Var{"M", "DINT", kIntervalByte}, {0, 200, 20, 220},
                                         {0x0000, 0xFFFF}));
  d["screens"][0]["objects"] = objects;
  d["trends"] = Json::array({Json{{"id", kTrend},
                                  {"dataType", "INT"},
                                  {"ringCapacity", ringCapacity},
                                  {"name", "Mixer"},
                                  {"channels", Json::array({Json{{"var", Var{"M", "INT", kFirstByte}.json()},
                                                                 {"upper", 1000},
                                                                 {"lower", -1000}},
                                                            Json{{"var", Var{"M", "INT", kSecondByte}.json()},
                                                                 {"upper", 1000},
                                                                 {"lower", -1000}}})}}});
  return d;
}

Json StartAction(const char* mode, int count, int seconds) {
  return Json{{"action", "startTrend"}, {"trend", kTrend}, {"mode", mode}, {"interval", seconds}, {"count", count}};
}

// One sample as the format describes it.
std::vector<uint8_t> SampleBytes(const std::array<uint8_t, 8>& stamp, uint16_t seconds, int16_t a, int16_t b) {
  std::vector<uint8_t> r(stamp.begin(), stamp.end());
  for (uint16_t v : {seconds, uint16_t(a), uint16_t(b)}) {
    r.push_back(uint8_t(v));
    r.push_back(uint8_t(v >> 8));
  }
  return r;
}

// The archive file after `samples` were appended to a fresh one of `capacity` records.
std::vector<uint8_t> ArchiveBytes(uint16_t capacity, uint32_t seconds, const std::vector<std::vector<uint8_t>>& samples) {
  std::vector<uint8_t> f(128 + size_t(capacity) * kRecordSize, 0);
  for (size_t k = 0; k < samples.size(); ++k)
    std::copy(samples[k].begin(), samples[k].end(), f.begin() + 128 + (k % capacity) * kRecordSize);
  const uint16_t count = uint16_t(std::min<size_t>(samples.size(), capacity));
  const uint32_t next = uint32_t(128 + (samples.size() % capacity) * kRecordSize);
  f[0] = 'T';
  f[1] = 'R';
  f[2] = uint8_t(kTrend);
  f[3] = 0;
  f[4] = 2;
  f[5] = kRecordSize;
  for (int b = 0; b < 4; ++b) f[8 + b] = uint8_t(seconds >> (8 * b));
  f[12] = uint8_t(capacity);
  f[13] = uint8_t(capacity >> 8);
  f[14] = uint8_t(count);
  f[15] = uint8_t(count >> 8);
  for (int b = 0; b < 4; ++b) f[16 + b] = uint8_t(next >> (8 * b));
  return f;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class TrendsPlcSim : public ::testing::Test, protected kv::test::ScreenRig {
 protected:
  // The soft PLC, the data manager and the runtime on a fresh project; waits
  // for RUN, the start screen and the one PLC clock read every stamp carries.
  void Start(uint16_t ringCapacity, const Json& buttons, const std::vector<uint8_t>& existingArchive = {}) {
    KV_REQUIRE_PFBUILD();
    plc_ = std::make_unique<kv::test::InProcessPlc>(plcsim::test::BaseConfig());
    plc_->server().ClockSet(DateTime{2032, 7, 8, 9, 10, 11, 0});
    mgr_ = std::make_unique<TKVDataManager>(clock_);
    data_ = std::make_unique<DataManagerPlcData>(*mgr_);
    loop_ = std::make_unique<kv::test::HostLoop>(ctx, *mgr_, clock_);
    for (int slot : {TKVDataManager::kScreenSlot, TKVDataManager::kBackgroundSlot, TKVDataManager::kPopupSlot})
      mgr_->SetPollInterval(slot, 20);
    mgr_->SetClockSync(1000000, false);  // read once, soon after the link is up

    ASSERT_TRUE(Load(Project(ringCapacity, buttons), "plcsim-trends", data_.get()));
    ASSERT_EQ(tr::TrendCount(ctx), 1u);
    ctx.timeSync = true;
    folder_ = kv::test::ScratchFolder("plcsim-trends") + "/";
    path_ = folder_ + "trend_4.bin";
    std::filesystem::remove(path_);
    if (!existingArchive.empty()) {
      ASSERT_TRUE(kv::test::WriteBytes(path_, existingArchive));
    }
    ctx.archiveFolder = folder_;

    mgr_->SetAddress("127.0.0.1");
    mgr_->SetPort(plc_->port());
    mgr_->SetConnect(true);
    ASSERT_TRUE(PumpUntil([&] { return ctx.runState == kRunRunning && ctx.screenSize != 0; })) << "no RUN";
    ASSERT_TRUE(PumpUntil([&] {
      mgr_->GetPlcClock(stamp_.data());
      return stamp_[0] == 0x32;
    })) << "the PLC clock was not read";
    stamp_[6] = 0;
  }

  void TearDown() override {
    loop_.reset();
    mgr_.reset();  // ends the connection's thread before the soft PLC goes
    plc_.reset();
  }

  bool PumpUntil(const std::function<bool()>& pred) { return loop_->PumpUntil(pred, kLimit); }
  tr::TrendView Trend() { return tr::FindTrend(ctx, kTrend); }

  void SetPlc(int byte, int32_t v, int size) {
    uint8_t b[4];
    PutBE32(b, uint32_t(v));
    ASSERT_TRUE(plc_->server().Memory().Store(kDmgrAreaFlags, 0, size_t(byte), std::span(b + 4 - size, size_t(size))));
  }
  // The operator touches button i.
  void Press(int i) {
    Click(i * 20 + 5, 5);
    loop_->Tick();
  }

  // The PLC's values for the next sample; the first sample is asked for at
  // the start itself, the later ones one interval after the one before.
  void Values(int16_t a) {
    SetPlc(kFirstByte, a, 2);
    SetPlc(kSecondByte, -a, 2);
  }
  // Waits until the sample asked for now is stored, then (unless it was the
  // last) moves the clock one interval on with the PLC holding the values of
  // the next one.
  void TakeSample(int16_t next, uint32_t intervalMs, bool more = true) {
    ASSERT_TRUE(PumpUntil([&] { return Trend().state() != tr::SamplingState::kRequested; }))
        << "sample not stored";
    samples_.push_back(last_);
    if (!more) return;
    Values(next);
    last_ = SampleBytes(stamp_, uint16_t(intervalMs / 1000), next, int16_t(-next));
    ctx.now += intervalMs;
  }
  void FirstValues(int16_t a, uint32_t intervalMs) {
    Values(a);
    last_ = SampleBytes(stamp_, uint16_t(intervalMs / 1000), a, int16_t(-a));
  }
  // Lets the archive step catch up.
  bool Archived() {
    return PumpUntil([&] { return Trend().archivedIndex() == Trend().writeIndex(); });
  }

  std::unique_ptr<kv::test::InProcessPlc> plc_;
  ManualClock clock_;
  std::unique_ptr<TKVDataManager> mgr_;
  std::unique_ptr<DataManagerPlcData> data_;
  std::unique_ptr<kv::test::HostLoop> loop_;
  std::string folder_, path_;
  std::array<uint8_t, 8> stamp_{};
  std::vector<std::vector<uint8_t>> samples_;
  std::vector<uint8_t> last_;
};

TEST_F(TrendsPlcSim, CountedRunOfFiveStopsAfterTheFifthAndArchivesFive) {
  ASSERT_NO_FATAL_FAILURE(Start(10, Json::array({StartAction("countedArchive", 5, 2)})));
  FirstValues(100, 2000);
  Press(0);
  ASSERT_EQ(Trend().runMode(), tr::RunMode::kCountedArchive);
  for (int16_t k = 1; k <= 5; ++k) ASSERT_NO_FATAL_FAILURE(TakeSample(int16_t(100 + k), 2000));
  EXPECT_EQ(Trend().state(), tr::SamplingState::kStopped);
  EXPECT_EQ(Trend().toTake(), 0);
  EXPECT_EQ(Trend().validCount(), 5);
  ASSERT_TRUE(Archived());
  // No sixth sample however long it runs.
  for (int i = 0; i < 30; ++i) {
    ctx.now += 2000;
    loop_->Tick();
  }
  EXPECT_EQ(Trend().validCount(), 5);
  EXPECT_EQ(Trend().archiveState(), tr::ArchiveState::kIdle);
  for (size_t k = 0; k < 5; ++k) {
    const std::span<uint8_t> slot = Trend().Slot(k);
    EXPECT_EQ(std::vector<uint8_t>(slot.begin(), slot.end()), samples_[k]) << "ring slot " << k;
  }
  EXPECT_EQ(ReadFile(path_), ArchiveBytes(5, 2, samples_));
  // The archive mode's reader sees the same five, oldest first.
  const std::vector<uint8_t> file = ReadFile(path_);
  tr::ArchiveContents contents;
  ASSERT_TRUE(tr::ReadArchive(file, &contents));
  ASSERT_EQ(contents.records.size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(contents.records[4].begin(), contents.records[4].end()), samples_[4]);
}

TEST_F(TrendsPlcSim, ContinuousRunKeepsTheNewestInRingAndArchive) {
  ASSERT_NO_FATAL_FAILURE(Start(100, Json::array({StartAction("continuousArchive", 30, 1),
                                                    Json{{"action", "stopTrend"}, {"trend", kTrend}}})));
  FirstValues(0, 1000);
  Press(0);
  for (int16_t k = 1; k <= 130; ++k) ASSERT_NO_FATAL_FAILURE(TakeSample(k, 1000, k < 130));
  ASSERT_TRUE(Archived());
  Press(1);
  EXPECT_EQ(Trend().state(), tr::SamplingState::kStopped);
  ASSERT_TRUE(PumpUntil([&] { return Trend().archiveState() == tr::ArchiveState::kIdle; }));

  const tr::TrendView v = Trend();
  EXPECT_EQ(v.validCount(), 100);
  EXPECT_EQ(v.writeIndex(), 30);
  // Oldest first from the write index: samples 30 .. 129.
  for (size_t k = 0; k < 100; ++k) {
    const std::span<uint8_t> slot = v.Slot((30 + k) % 100);
    ASSERT_EQ(std::vector<uint8_t>(slot.begin(), slot.end()), samples_[30 + k]) << "ring position " << k;
  }
  EXPECT_EQ(ReadFile(path_), ArchiveBytes(30, 1, samples_));
  tr::ArchiveContents contents;
  const std::vector<uint8_t> file = ReadFile(path_);
  ASSERT_TRUE(tr::ReadArchive(file, &contents));
  ASSERT_EQ(contents.records.size(), 30u);
  EXPECT_EQ(std::vector<uint8_t>(contents.records[0].begin(), contents.records[0].end()), samples_[100]);
  EXPECT_EQ(std::vector<uint8_t>(contents.records[29].begin(), contents.records[29].end()), samples_[129]);
}

TEST_F(TrendsPlcSim, AnArchiveOfAnotherRecordSizeIsResizedAndRestarted) {
  // A file this trend once wrote with a third channel: 16-byte records, 7 of them.
  std::vector<uint8_t> old(128 + 16 * 7, 0x5A);
  const uint8_t head[20] = {'T', 'R', kTrend, 0, 3, 16, 0, 0, 2, 0, 0, 0, 7, 0, 4, 0, 192, 0, 0, 0};
  std::copy(std::begin(head), std::end(head), old.begin());
  ASSERT_NO_FATAL_FAILURE(Start(10, Json::array({StartAction("countedArchive", 3, 2)}), old));
  FirstValues(-7, 2000);
  Press(0);
  for (int16_t k = 1; k <= 3; ++k) ASSERT_NO_FATAL_FAILURE(TakeSample(int16_t(-7 - k), 2000));
  ASSERT_TRUE(Archived());
  EXPECT_EQ(ReadFile(path_), ArchiveBytes(3, 2, samples_));
}

TEST_F(TrendsPlcSim, StartingARunningTrendAndBadIntervalsDoNothing) {
  const Json fromVariable{{"action", "startTrend"},
                          {"trend", kTrend},
                          {"mode", "continuous"},
                          {"intervalVar", Var{"M", "DINT", kIntervalByte}.json()},
                          {"count", 10}};
  ASSERT_NO_FATAL_FAILURE(Start(10, Json::array({fromVariable, StartAction("counted", 3, 9)})));
  // The interval variable outside 1 - 65,535 seconds: no start.
  for (int32_t seconds : {0, 70000}) {
    SetPlc(kIntervalByte, seconds, 4);
    ASSERT_TRUE(PumpUntil([&] {
      int32_t v = 0;
      return data_->GetValue(Var{"M", "DINT", kIntervalByte}.ref(), &v) == 0 && v == seconds;
    }));
    Press(0);
    EXPECT_EQ(Trend().state(), tr::SamplingState::kNever) << seconds;
    EXPECT_EQ(Trend().intervalMs(), 0u) << seconds;
  }
  SetPlc(kIntervalByte, 3, 4);
  ASSERT_TRUE(PumpUntil([&] {
    int32_t v = 0;
    return data_->GetValue(Var{"M", "DINT", kIntervalByte}.ref(), &v) == 0 && v == 3;
  }));
  FirstValues(1, 3000);
  Press(0);
  ASSERT_EQ(Trend().intervalMs(), 3000u);
  ASSERT_NO_FATAL_FAILURE(TakeSample(2, 3000));
  ASSERT_NO_FATAL_FAILURE(TakeSample(3, 3000));
  // Running (waiting or asking): the counted start changes nothing.
  const std::vector<uint8_t> before(Trend().definition().begin(), Trend().definition().end());
  Press(1);
  const std::vector<uint8_t> after(Trend().definition().begin(), Trend().definition().end());
  EXPECT_EQ(after[19], before[19]);  // run mode
  EXPECT_EQ(GetLE32(after.data() + 20), 3000u);
  EXPECT_EQ(GetLE16(after.data() + 14), GetLE16(before.data() + 14));
  EXPECT_EQ(Trend().runMode(), tr::RunMode::kContinuous);
  EXPECT_GE(Trend().validCount(), 2);
}

// The data manager has five free channel slots. Six trends with variables:
// the sixth gets none, says so at set-up, and every start of it is refused
// with a trace line while the trend stays as it was. A trend without
// variables needs no channel and starts anyway.
TEST(TrendChannelSlots, ATrendWithoutAChannelSlotDoesNotStart) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject(0x07000000);
  Json trends = Json::array();
  for (int id = 1; id <= 6; ++id)
    trends.push_back(Json{{"id", id},
                          {"dataType", "INT"},
                          {"ringCapacity", 10},
                          {"channels", Json::array({Json{{"var", Var{"M", "INT", 2 * id}.json()},
                                                         {"upper", 100},
                                                         {"lower", 0}}})}});
  trends.push_back(Json{{"id", 7}, {"dataType", "INT"}, {"ringCapacity", 10}, {"channels", Json::array()}});
  d["trends"] = trends;

  ManualClock clock;
  TKVDataManager mgr(clock);
  DataManagerPlcData data(mgr);
  kv::test::ScreenRig rig;
  kv::test::TraceCapture trace;
  ASSERT_TRUE(rig.Load(d, "trend-slots", &data));
  ASSERT_EQ(tr::TrendCount(rig.ctx), 7u);
  EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(),
                      "VISU: Trend 6 gets no sampling channel, all channel slots are taken"),
            trace.lines.end());
  for (int id = 1; id <= 5; ++id) EXPECT_TRUE(data.HasTrendChannel(id)) << id;
  EXPECT_FALSE(data.HasTrendChannel(6));

  struct Case {
    uint16_t id;
    bool starts;
  };
  for (const Case c : {Case{1, true}, Case{5, true}, Case{6, false}, Case{7, true}}) {
    trace.lines.clear();
    tr::StartRequest s;
    s.trendId = c.id;
    s.mode = tr::RunMode::kContinuous;
    s.intervalSeconds = 1;
    s.count = 10;
    EXPECT_EQ(tr::StartTrend(rig.ctx, s), c.starts) << c.id;
    const tr::TrendView v = tr::FindTrend(rig.ctx, c.id);
    if (c.starts) {
      EXPECT_NE(v.state(), tr::SamplingState::kNever) << c.id;
      continue;
    }
    EXPECT_EQ(v.state(), tr::SamplingState::kNever);
    EXPECT_EQ(v.intervalMs(), 0u);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"VISU: Trend 6 has no sampling channel, not started"});
    // A stopped counted run kept in the retain store cannot be continued either.
    tr::TrendView kept = tr::FindTrend(rig.ctx, c.id);
    kept.setState(tr::SamplingState::kStopped);
    kept.Put16(tr::kDefToTake, 4);
    trace.lines.clear();
    EXPECT_FALSE(tr::ContinueTrend(rig.ctx, c.id, 1, std::nullopt));
    EXPECT_EQ(tr::FindTrend(rig.ctx, c.id).state(), tr::SamplingState::kStopped);
    EXPECT_EQ(trace.lines, std::vector<std::string>{"VISU: Trend 6 has no sampling channel, not started"});
  }
}

}  // namespace

namespace {

// The archive mode's look-ups: a wrapper that holds the project and never connects.
TEST(TrendLookups, DefinitionsNamesAndChannelTexts) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject(0x07000000);
  const Json channel{{"var", Var{"M", "INT", 20}.json()}, {"upper", 500}, {"lower", -5}, {"decimals", 2},
                     {"color", "#00ff00"}, {"text", {{"1033", "Level"}, {"1031", "Stand"}}}};
  d["trends"] = Json::array(
      {Json{{"id", 3}, {"dataType", "DINT"}, {"ringCapacity", 5}, {"name", "Tank"}, {"channels", Json::array({channel})}},
       Json{{"id", 8}, {"dataType", "WORD"}, {"ringCapacity", 0}, {"channels", Json::array()}},  // unusable
       Json{{"id", 11}, {"dataType", "BYTE"}, {"ringCapacity", 2}, {"channels", Json::array()}}});
  const auto built = kv::test::RunPfBuild(d, "trend-lookups");
  ASSERT_EQ(built.exitCode, 0) << built.stderrText;
  ManualClock clock;
  ManualRuntimeHost host(clock);
  TKVPictoformRT rt(host);
  ASSERT_TRUE(rt.LoadProject(built.path));

  EXPECT_EQ(rt.GetArchiveCapacity(2), 2);  // the usable ones
  const auto first = rt.GetTrendDefinition(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->id, 3);
  EXPECT_EQ(first->dataType, 7);
  EXPECT_EQ(first->recordSize, 14);
  ASSERT_EQ(first->channels.size(), 1u);
  EXPECT_EQ(first->channels[0].upper, 500);
  EXPECT_EQ(first->channels[0].lower, -5);
  EXPECT_EQ(first->channels[0].decimals, 2);
  EXPECT_EQ(first->channels[0].colour, 0x07E0);
  EXPECT_EQ(rt.GetTrendDefinition(1)->id, 11);
  EXPECT_FALSE(rt.GetTrendDefinition(2).has_value());
  EXPECT_FALSE(rt.GetTrendDefinition(-1).has_value());
  EXPECT_EQ(rt.FindTrendDefinition(11)->ringCapacity, 2);
  EXPECT_FALSE(rt.FindTrendDefinition(8).has_value());
  EXPECT_EQ(rt.GetTrendName(3), u"Tank");
  EXPECT_EQ(rt.GetTrendName(11), u"");
  EXPECT_EQ(rt.GetTrendChannelText(first->channels[0], 1031), u"Stand");
  EXPECT_EQ(rt.GetTrendChannelText(first->channels[0], 1036), u"Level");  // the first translation
  EXPECT_EQ(rt.GetTrendChannelText(tr::TrendChannel{}, 1033), u"");
  std::vector<uint16_t> langs;
  rt.EnumTextLanguages([](uint16_t l, void* p) { static_cast<std::vector<uint16_t>*>(p)->push_back(l); }, &langs);
  EXPECT_EQ(langs, (std::vector<uint16_t>{1033, 1033, 1031}));
}

}  // namespace
