// The trend table and the trend steps over blocks made here byte by byte:
// damaged tables leave trends out without any access outside the block, and
// the actions' refusals leave a trend as it was. The PLC is a value table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/PlcValueTable.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/trends/Trends.h"

using namespace kv;
using namespace kv::trends;

namespace {

// The fields `Table` writes into one trend definition. The defaults give a 14-byte record: 10
// bytes of stamp and interval, then two 2-byte INT values.
struct Spec {
  uint16_t id = 1;
  uint8_t type = 5;  // INT
  uint8_t channels = 2;
  uint8_t recordSize = 14;
  uint16_t capacity = 4;
};

// A 2-byte INT in the flags area at `byte`. `Table` stores one per channel, and the tests use the
// same reference to set PLC values or to name an interval variable.
TDMGR_VarRef IntVar(uint16_t byte) {
  TDMGR_VarRef r;
  r.area = kDmgrAreaFlags;
  r.type = kDmgrInt;
  r.address = byte;
  r.size = 2;
  return r;
}

// A table as the designer lays it out: header, entries, definitions, rings.
// Channel c of trend t reads MW(20 + 4t + 2c).
std::vector<uint8_t> Table(const std::vector<Spec>& specs) {
  // A 12-byte header, then one 8-byte entry per trend. For two default specs: the entries end at
  // 28, each definition takes 36 + 2·28 = 92 bytes so the definitions end at 212, and each ring
  // takes 4·14 = 56 bytes, for a total of 324.
  const size_t head = 12 + 8 * specs.size();
  size_t defs = head;
  for (const Spec& s : specs) defs += 36 + 28 * size_t(s.channels);
  size_t total = defs;
  for (const Spec& s : specs) total += size_t(s.capacity) * s.recordSize;
  std::vector<uint8_t> b(total, 0);
  // Count at byte 4 and total size at byte 8, both 16-bit, so a table built here must stay below
  // 65536 bytes.
  PutLE16(b.data() + 4, uint16_t(specs.size()));
  PutLE16(b.data() + 8, uint16_t(total));
  size_t defAt = head, ringAt = defs;
  for (size_t t = 0; t < specs.size(); ++t) {
    const Spec& s = specs[t];
    // Entry t keeps its definition offset at +2 (16-bit) and its ring offset at +4 (32-bit). Its
    // bytes 0 and 1 stay zero.
    PutLE16(b.data() + 12 + 8 * t + 2, uint16_t(defAt));
    PutLE32(b.data() + 12 + 8 * t + 4, uint32_t(ringAt));
    uint8_t* d = b.data() + defAt;
    // Definition layout: id at 0, type at 2, channel count at 3, record size at 4, ring capacity
    // at 6. The runtime's own fields after these start zeroed.
    PutLE16(d, s.id);
    d[2] = s.type;
    d[3] = s.channels;
    d[4] = s.recordSize;
    PutLE16(d + 6, s.capacity);
    for (size_t c = 0; c < s.channels; ++c) {
      uint8_t* ch = d + 36 + 28 * c;
      // Each 28-byte channel block gets the value 1000 at its start and its variable reference at
      // +12.
      PutLE32(ch, 1000);
      IntVar(uint16_t(20 + 4 * t + 2 * c)).ToBytes(ch + 12);
    }
    defAt += 36 + 28 * size_t(s.channels);
    ringAt += size_t(s.capacity) * s.recordSize;
  }
  return b;
}

// Reads trend t's definition offset back from its entry, so a damage step can reach a definition
// field wherever the table put it.
size_t DefAt(const std::vector<uint8_t>& b, size_t t) { return GetLE16(b.data() + 12 + 8 * t + 2); }

TEST(TrendTable, DamagedTablesLeaveTrendsOut) {
  struct Case {
    const char* name;
    void (*damage)(std::vector<uint8_t>& b);
    // How many of the two trends must still be usable after the damage.
    size_t usable;  // of two trends
  };
  // Bytes 14 and 16 are trend 0's definition and ring offsets. Byte 24 is trend 1's ring offset,
  // so the copy there points both rings at the same bytes.
  const Case cases[] = {
      {"intact", [](std::vector<uint8_t>&) {}, 2},
      {"definition offset past the block", [](std::vector<uint8_t>& b) { PutLE16(b.data() + 14, 0xFFF0); }, 1},
      {"definition inside the entries", [](std::vector<uint8_t>& b) { PutLE16(b.data() + 14, 14); }, 1},
      {"ring offset past the block", [](std::vector<uint8_t>& b) { PutLE32(b.data() + 16, 0xFFFFFFF0u); }, 1},
      {"ring over the header", [](std::vector<uint8_t>& b) { PutLE32(b.data() + 16, 0); }, 1},
      {"ring over its own definition",
       [](std::vector<uint8_t>& b) { PutLE32(b.data() + 16, uint32_t(DefAt(b, 0))); }, 1},
      {"ring over the other trend's ring",
       [](std::vector<uint8_t>& b) { std::copy_n(b.data() + 16, 4, b.data() + 24); }, 1},
      {"ring capacity 0", [](std::vector<uint8_t>& b) { PutLE16(b.data() + DefAt(b, 0) + 6, 0); }, 1},
      {"ring larger than the block", [](std::vector<uint8_t>& b) { PutLE16(b.data() + DefAt(b, 1) + 6, 60000); }, 1},
      {"more channels than the record holds", [](std::vector<uint8_t>& b) { b[DefAt(b, 0) + 3] = 3; }, 1},
      {"channels past the block", [](std::vector<uint8_t>& b) { b[DefAt(b, 1) + 3] = 200; }, 1},
      {"record size below 10", [](std::vector<uint8_t>& b) {
         // With the channel count at 0 no values need room, so only the 9-byte record size stands
         // against the trend.
         b[DefAt(b, 0) + 3] = 0;
         b[DefAt(b, 0) + 4] = 9;
       }, 1},
      {"wider type than the record holds", [](std::vector<uint8_t>& b) { b[DefAt(b, 0) + 2] = 7; }, 1},
      {"same id twice", [](std::vector<uint8_t>& b) { PutLE16(b.data() + DefAt(b, 1), 1); }, 1},
      {"count beyond the entries", [](std::vector<uint8_t>& b) { PutLE16(b.data() + 4, 0xFFFF); }, 0},
      {"header cut", [](std::vector<uint8_t>& b) { b.resize(11); }, 0},
  };
  // Each case damages a fresh two-trend table. No case may read outside the block, whatever it did
  // to it.
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Table({Spec{1}, Spec{2}});
    c.damage(b);
    const TrendTable table(b, b.size());
    std::vector<std::string> why;
    EXPECT_EQ(UsableTrends(table, &why).size(), c.usable) << c.name;
    // A reason is required only when both entries are still counted. With the count or the header
    // broken, no trend is reached at all.
    if (c.usable < 2 && table.count() == 2) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
    for (size_t i = 0; i < table.count(); ++i) {
      const TrendView v = table.At(i);
      // Every view the table calls valid must lie inside the block, even in the damaged cases.
      if (!v.valid()) continue;
      EXPECT_GE(v.definition().data(), b.data()) << c.name;
      EXPECT_LE(v.ring().data() + v.ring().size(), b.data() + b.size()) << c.name;
    }
  }
}

// A 10-byte record holds only stamp and interval. These type codes still give a valid trend
// because their value width is 0, so the two channels need no room.
TEST(TrendTable, TypesOutsideTwoToSevenStoreNoValues) {
  for (uint8_t type : {0, 1, 8, 9, 255}) {
    std::vector<uint8_t> b = Table({Spec{1, type, 2, 10, 4}});
    const TrendTable table(b, b.size());
    ASSERT_TRUE(table.At(0).valid()) << int(type);
    EXPECT_EQ(ValueWidth(type), 0u);
  }
}

TEST(TrendTable, NamesAreFoundWithinTheirEntries) {
  // Bytes 4 and 5 of the six-byte head hold the entry count, 3.
  std::vector<uint8_t> s = {0, 0, 0, 0, 3, 0};
  auto add = [&](uint16_t id, std::u16string name, int extra = 0) {
    // The entry length covers the 4-byte id and length, the UTF-16 name and its terminator, plus
    // `extra` filler bytes. For "Tank" with 2 extra: 4 + 2·5 + 2 = 16.
    const size_t len = 4 + 2 * (name.size() + 1) + size_t(extra);
    s.push_back(uint8_t(id));
    s.push_back(uint8_t(id >> 8));
    s.push_back(uint8_t(len));
    s.push_back(uint8_t(len >> 8));
    for (char16_t c : name) {
      s.push_back(uint8_t(c));
      s.push_back(uint8_t(c >> 8));
    }
    s.push_back(0);
    s.push_back(0);
    s.insert(s.end(), size_t(extra), 0x41);
  };
  // The two 0x41 filler bytes after Tank's terminator mean the walk must step by each entry's
  // length, not by searching for the terminator.
  add(4, u"Tank", 2);
  add(9, u"Ofen");
  add(11, u"Last");
  EXPECT_EQ(FindTrendName(s, 4), u"Tank");
  EXPECT_EQ(FindTrendName(s, 9), u"Ofen");
  EXPECT_EQ(FindTrendName(s, 10), u"");
  // A name without its terminator ends with its entry; an entry running past
  // the section, or one of length 0, ends the walk.
  std::vector<uint8_t> cut = s;
  // Dropping the last two bytes removes Last's terminator, and Last's length then runs past the
  // section.
  cut.resize(cut.size() - 2);
  EXPECT_EQ(FindTrendName(cut, 11), u"");
  std::vector<uint8_t> zero = s;
  // Bytes 8 and 9 are Tank's length. A zero length stops the walk there, so even Ofen, which
  // follows, is no longer found.
  zero[8] = zero[9] = 0;
  EXPECT_EQ(FindTrendName(zero, 9), u"");
  // A section shorter than its own six-byte head.
  EXPECT_EQ(FindTrendName(std::vector<uint8_t>{0, 0, 0}, 4), u"");
}

// The trend steps over a block of this test, with the PLC as a value table.
class TrendSteps : public ::testing::Test {
 protected:
  // The order matters: the PLC must be linked before `SetUpTrends` registers the channels. Reports
  // are delivered only after `SampleNotification(true)`, as the lost-request test shows.
  void Use(std::vector<Spec> specs) {
    block_ = Table(specs);
    ctx_.plc = &plc_;
    ctx_.now = 5000;
    SetUpTrends(ctx_, block_);
    SampleNotification(ctx_, true);
  }
  TrendView Trend(uint16_t id) { return FindTrend(ctx_, id); }
  // The data manager's report of a finished read, then the cycle's step.
  void Sampled(uint16_t id) {
    // Fails the test if the report was not delivered, for example while notification is off.
    ASSERT_TRUE(plc_.FireTrendSample(id));
    SamplingStep(ctx_);
  }
  StartRequest Counted(uint16_t id, uint16_t count, uint16_t seconds = 1) {
    StartRequest r;
    r.trendId = id;
    r.mode = RunMode::kCounted;
    r.intervalSeconds = seconds;
    r.count = count;
    return r;
  }

  std::vector<uint8_t> block_;
  PlcValueTable plc_;
  RuntimeContext ctx_;
};

TEST_F(TrendSteps, SetUpRegistersEachChannelWithItsTrend) {
  // The second trend, id 8, has one channel at index 1: MW(20 + 4·1 + 0) = MW24. Trend 3's second
  // channel reads MW22.
  Use({Spec{3}, Spec{8, 5, 1, 12, 4}});
  ASSERT_EQ(plc_.Registered(1000 + 3).size(), 2u);
  EXPECT_EQ(plc_.Registered(1000 + 3)[1].address, 22);
  ASSERT_EQ(plc_.Registered(1000 + 8).size(), 1u);
  EXPECT_EQ(plc_.Registered(1000 + 8)[0].address, 24);
  EXPECT_EQ(TrendCount(ctx_), 2u);
}

TEST_F(TrendSteps, RefusedStartsLeaveTheTrendAlone) {
  Use({Spec{1}});
  const TDMGR_VarRef var = IntVar(40);
  struct Case {
    const char* name;
    StartRequest r;
    // The interval variable's value; nullopt means no value is known.
    std::optional<int32_t> varValue;  // the interval variable's value; nullopt = unknown
  };
  StartRequest fromVar = Counted(1, 5);
  fromVar.intervalVariable = var;
  const Case cases[] = {
      {"interval 0", Counted(1, 5, 0), std::nullopt},
      {"counted run of 0 samples", Counted(1, 0), std::nullopt},
      {"no such trend", Counted(2, 5), std::nullopt},
      {"variable interval 0", fromVar, 0},
      {"variable interval 70000", fromVar, 70000},
      {"variable interval -1", fromVar, -1},
      {"variable without a value", fromVar, std::nullopt},
  };
  // Each refusal must leave every byte of the block unchanged.
  const std::vector<uint8_t> before = block_;
  for (const Case& c : cases) {
    plc_.Forget(var);
    if (c.varValue) plc_.Set(var, *c.varValue);
    EXPECT_FALSE(StartTrend(ctx_, c.r)) << c.name;
    EXPECT_EQ(block_, before) << c.name;
  }
  // 65535 seconds is the largest accepted interval: 65535 · 1000 = 65535000 ms.
  plc_.Set(var, 65535);
  ASSERT_TRUE(StartTrend(ctx_, fromVar));
  EXPECT_EQ(Trend(1).intervalMs(), 65535000u);
  EXPECT_EQ(Trend(1).state(), SamplingState::kRequested);
  EXPECT_TRUE(plc_.ChannelStarted(1000 + 1));
}

TEST_F(TrendSteps, CountedRunTakesItsSamplesOnTime) {
  // A ring of 3 for a counted run of 4. The first sample is asked for at the start itself.
  Use({Spec{1, 5, 2, 14, 3}});
  plc_.Set(IntVar(20), -2);
  plc_.Set(IntVar(22), 300);
  ASSERT_TRUE(StartTrend(ctx_, Counted(1, 4, 2)));
  Sampled(1);
  EXPECT_EQ(Trend(1).state(), SamplingState::kWaiting);
  // Not due before its interval.
  ctx_.now += 1999;
  SamplingStep(ctx_);
  EXPECT_EQ(Trend(1).state(), SamplingState::kWaiting);
  ctx_.now += 1;
  SamplingStep(ctx_);
  EXPECT_EQ(Trend(1).state(), SamplingState::kRequested);
  // Three more samples bring the run to 4. The fourth overwrites slot 0, so the ring holds 3 and
  // the write index is 4 mod 3 = 1.
  for (int i = 0; i < 3; ++i) {
    Sampled(1);
    ctx_.now += 2000;
    SamplingStep(ctx_);
  }
  const TrendView v = Trend(1);
  EXPECT_EQ(v.state(), SamplingState::kStopped);
  EXPECT_EQ(v.toTake(), 0);
  EXPECT_EQ(v.validCount(), 3);  // the ring holds three
  EXPECT_EQ(v.writeIndex(), 1);
  const std::span<uint8_t> r = v.Slot(0);
  // The slot layout: the interval in seconds at 8, then the two values at 10 and 12.
  EXPECT_EQ(GetLE16(r.data() + 8), 2);         // interval in seconds
  EXPECT_EQ(int16_t(GetLE16(r.data() + 10)), -2);
  EXPECT_EQ(GetLE16(r.data() + 12), 300);
  // A late report after the run ended stores nothing.
  const std::vector<uint8_t> before = block_;
  Sampled(1);
  EXPECT_EQ(block_, before);
}

TEST_F(TrendSteps, ReportsOfUnknownOrStoppedTrendsAreIgnored) {
  Use({Spec{1}});
  const std::vector<uint8_t> before = block_;
  Sampled(77);
  // Ring indexes below 0 or far past the ring must be ignored as well.
  StoreSample(ctx_, -1);
  StoreSample(ctx_, 1 << 20);
  EXPECT_EQ(block_, before);
  StartRequest r = Counted(1, 9);
  r.mode = RunMode::kContinuous;
  ASSERT_TRUE(StartTrend(ctx_, r));
  // Starting a running trend does nothing.
  const std::vector<uint8_t> running = block_;
  // A start of a running trend is refused even with another mode, interval and count.
  EXPECT_FALSE(StartTrend(ctx_, Counted(1, 2, 7)));
  EXPECT_EQ(block_, running);
  StopTrend(ctx_, 1);
  EXPECT_FALSE(plc_.ChannelStarted(1000 + 1));
  const std::vector<uint8_t> stopped = block_;
  Sampled(1);
  EXPECT_EQ(block_, stopped);
  EXPECT_EQ(Trend(1).state(), SamplingState::kStopped);
}

TEST_F(TrendSteps, ATrendWithoutValuesStillRecordsItsTimes) {
  // Type 9 stores no values, so a 10-byte record holds only stamp and interval.
  Use({Spec{1, 9, 2, 10, 2}});  // a type code that stores no values
  ASSERT_TRUE(StartTrend(ctx_, Counted(1, 1)));
  Sampled(1);
  EXPECT_EQ(Trend(1).validCount(), 1);
  EXPECT_EQ(Trend(1).state(), SamplingState::kStopped);
}

TEST_F(TrendSteps, ContinueTakesTheRestOfACountedRun) {
  Use({Spec{1}});
  // Continue needs a counted run that was started and still has samples left to take.
  EXPECT_FALSE(ContinueTrend(ctx_, 1, 1, std::nullopt));  // never started
  ASSERT_TRUE(StartTrend(ctx_, Counted(1, 3)));
  Sampled(1);
  StopTrend(ctx_, 1);
  // The run of 3 took one sample before the stop. Continue takes the remaining 2 at the new
  // 4-second interval.
  ASSERT_TRUE(ContinueTrend(ctx_, 1, 4, std::nullopt));
  EXPECT_EQ(Trend(1).intervalMs(), 4000u);
  Sampled(1);
  ctx_.now += 4000;
  SamplingStep(ctx_);
  Sampled(1);
  EXPECT_EQ(Trend(1).state(), SamplingState::kStopped);
  EXPECT_EQ(Trend(1).validCount(), 3);
  EXPECT_FALSE(ContinueTrend(ctx_, 1, 4, std::nullopt));  // nothing left to take
}

TEST_F(TrendSteps, ARequestLostInAStopIsAskedAgainAfterRun) {
  Use({Spec{1}});
  StartRequest r = Counted(1, 3);
  r.mode = RunMode::kContinuous;
  ASSERT_TRUE(StartTrend(ctx_, r));
  // While notification is off the report is lost. Turning it back on sets the trend to waiting, so
  // one interval later it is requested again.
  SampleNotification(ctx_, false);
  EXPECT_FALSE(plc_.FireTrendSample(1));
  SampleNotification(ctx_, true);
  EXPECT_EQ(Trend(1).state(), SamplingState::kWaiting);
  ctx_.now += 1000;
  SamplingStep(ctx_);
  EXPECT_EQ(Trend(1).state(), SamplingState::kRequested);
}

TEST_F(TrendSteps, ActionsFromTheirBytes) {
  Use({Spec{1}, Spec{2}});
  // 10: id, mode, flags, seconds, count, variable.
  std::vector<uint8_t> start = {2, 0, 3, 0, 5, 0, 9, 0};
  start.resize(18, 0);
  EXPECT_TRUE(RunTrendAction(ctx_, kActStartTrend, start));
  EXPECT_EQ(Trend(2).runMode(), RunMode::kContinuousArchive);
  EXPECT_EQ(Trend(2).archiveCapacity(), 9);
  EXPECT_EQ(Trend(2).archiveState(), ArchiveState::kPending);
  EXPECT_EQ(Trend(2).intervalMs(), 5000u);
  // Trend 2, channel mask 0x0002.
  EXPECT_TRUE(RunTrendAction(ctx_, kActTrendChannels, std::vector<uint8_t>{2, 0, 0x02, 0}));
  EXPECT_EQ(Trend(2).visibility(), 2);
  EXPECT_TRUE(RunTrendAction(ctx_, kActStopTrend, std::vector<uint8_t>{2, 0}));
  EXPECT_EQ(Trend(2).state(), SamplingState::kStopped);
  // A run mode above 3, or data cut short, does nothing.
  start[0] = 1;
  start[2] = 4;
  const std::vector<uint8_t> before = block_;
  // These calls still return true: the action is a trend action, so it is handled, yet it changes
  // no byte.
  EXPECT_TRUE(RunTrendAction(ctx_, kActStartTrend, start));
  EXPECT_TRUE(RunTrendAction(ctx_, kActStartTrend, std::span(start).first(7)));
  EXPECT_TRUE(RunTrendAction(ctx_, kActTrendChannels, std::vector<uint8_t>{1, 0, 5}));
  EXPECT_EQ(block_, before);
  // Clear alarms is not a trend action, so it returns false.
  EXPECT_FALSE(RunTrendAction(ctx_, kActClearAlarms, start));
}

TEST_F(TrendSteps, DeleteArchiveRemovesOnlyTheTrendsFile) {
  Use({Spec{1}});
  const auto dir = std::filesystem::temp_directory_path() / ("kv-trend-delete-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ctx_.archiveFolder = dir.string();
  for (const char* name : {"trend_1.bin", "trend_2.bin"}) std::fclose(std::fopen((dir / name).c_str(), "w"));
  // The archive path is the archive folder joined with trend_<id>.bin.
  EXPECT_STREQ(ArchivePath(ctx_, 1), (dir / "trend_1.bin").c_str());
  RunTrendAction(ctx_, kActDeleteTrendArchive, std::vector<uint8_t>{1, 0});
  // Trend 2 is not in this table, so its file must survive the delete.
  RunTrendAction(ctx_, kActDeleteTrendArchive, std::vector<uint8_t>{2, 0});  // no such trend
  EXPECT_FALSE(std::filesystem::exists(dir / "trend_1.bin"));
  EXPECT_TRUE(std::filesystem::exists(dir / "trend_2.bin"));
  std::filesystem::remove_all(dir);
}

}  // namespace
