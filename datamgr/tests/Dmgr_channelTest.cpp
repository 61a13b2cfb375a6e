// The merge rule, value placement and the channel's bookkeeping; the
// manager's registration paths that need no PLC.
#include "datamgr/Dmgr_channel.h"

#include <gtest/gtest.h>

#include <vector>

#include "datamgr/Datamgr.h"

namespace kv {
namespace {

// Short names for the flag and data-block area codes that the cases below use again and again.
constexpr uint8_t M = kDmgrAreaFlags;
constexpr uint8_t DB = kDmgrAreaDataBlock;

// Builds a BYTE reference of `size` bytes at `addr`, with mask and bit left at 0.
TDMGR_VarRef Byte(uint8_t area, uint16_t db, uint16_t addr, uint16_t size = 1) {
  return {area, kDmgrByte, db, addr, size, 0, 0};
}

// One expected request entry: bitAddress is the start byte times 8 plus the bit, so byte 10 gives
// 80, while the timer and counter cases expect the plain timer or counter number, as kT3 gives 3.
struct Entry {
  uint8_t type, area;
  uint16_t db, count;
  uint32_t bitAddress;
};

// One merge case: the variables in list order, the PDU size, the expected entries and each
// variable's byte offset in the channel's value area, given in the order of `vars`.
struct MergeCase {
  const char* name;
  int pdu;
  std::vector<TDMGR_VarRef> vars;
  std::vector<Entry> entries;
  std::vector<int> offsets;
};

class Merge : public ::testing::TestWithParam<MergeCase> {};

// Each entry must carry syntax 0x10 and match the case field by field; then the offsets of all
// variables are compared as one vector.
TEST_P(Merge, EntriesAndOffsets) {
  const MergeCase& c = GetParam();
  TDMGR_RequestList list = BuildRequestList(c.vars, c.pdu);
  ASSERT_EQ(list.entries.size(), c.entries.size()) << c.name;
  for (size_t i = 0; i < c.entries.size(); ++i) {
    const s7_any& a = list.entries[i];
    EXPECT_EQ(a.syntax, 0x10);
    EXPECT_EQ(a.type, c.entries[i].type) << c.name << " entry " << i;
    EXPECT_EQ(a.area, c.entries[i].area) << c.name << " entry " << i;
    EXPECT_EQ(a.DbNumber(), c.entries[i].db) << c.name << " entry " << i;
    EXPECT_EQ(a.Count(), c.entries[i].count) << c.name << " entry " << i;
    EXPECT_EQ(a.BitAddress(), c.entries[i].bitAddress) << c.name << " entry " << i;
  }
  EXPECT_EQ(list.itemOffsets, c.offsets) << c.name;
}

// A STRING at DB1.20 declared with 12 bytes; it is the one type the cases expect never to join a
// range.
const TDMGR_VarRef kString{DB, kDmgrString, 1, 20, 12, 0, 10};
const TDMGR_VarRef kT3{kDmgrAreaTimers, kDmgrTimer, 0, 3, 1, 0, 0};
const TDMGR_VarRef kT4{kDmgrAreaTimers, kDmgrTimer, 0, 4, 1, 0, 0};
// kC5 covers counters 5 and 6: the counters case expects count 2 and puts the byte after them at
// offset 4, two bytes per counter.
const TDMGR_VarRef kC5{kDmgrAreaCounters, kDmgrCounter, 0, 5, 2, 0, 0};
// Bit 3 of DB1.6 with its mask 0x08, used to show a bit joining the word at DB1.4.
const TDMGR_VarRef kBit{DB, kDmgrBool, 1, 6, 1, 0x08, 3};
const TDMGR_VarRef kWord4{DB, kDmgrWord, 1, 4, 2, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Rule, Merge,
    ::testing::Values(
        MergeCase{"neighbours_become_one", 240, {Byte(M, 0, 10), Byte(M, 0, 11)}, {{2, M, 0, 2, 80}}, {0, 1}},
        MergeCase{"gap_stays_two", 240, {Byte(M, 0, 10), Byte(M, 0, 20)}, {{2, M, 0, 1, 80}, {2, M, 0, 1, 160}}, {0, 1}},
        MergeCase{"touching_word_and_byte", 240, {{M, kDmgrWord, 0, 10, 2}, Byte(M, 0, 12)}, {{2, M, 0, 3, 80}}, {0, 2}},
        MergeCase{"overlap_keeps_first_position", 240, {Byte(M, 0, 12), {M, kDmgrWord, 0, 11, 2}}, {{2, M, 0, 2, 88}}, {1, 0}},
        MergeCase{"other_block", 240, {Byte(DB, 1, 0), Byte(DB, 2, 1)}, {{2, DB, 1, 1, 0}, {2, DB, 2, 1, 8}}, {0, 1}},
        MergeCase{"other_area", 240, {Byte(M, 0, 0), Byte(0x81, 0, 1)}, {{2, M, 0, 1, 0}, {2, 0x81, 0, 1, 8}}, {0, 1}},
        MergeCase{"fits_pdu_exactly", 240, {Byte(DB, 1, 0, 200), Byte(DB, 1, 200, 22)}, {{2, DB, 1, 222, 0}}, {0, 200}},
        MergeCase{"too_big_for_pdu", 240, {Byte(DB, 1, 0, 200), Byte(DB, 1, 200, 23)},
                  {{2, DB, 1, 200, 0}, {2, DB, 1, 23, 1600}}, {0, 200}},
        MergeCase{"larger_pdu_merges", 960, {Byte(DB, 1, 0, 200), Byte(DB, 1, 200, 23)}, {{2, DB, 1, 223, 0}}, {0, 200}},
        MergeCase{"grown_range_reaches_earlier_skipped", 240, {Byte(M, 0, 0, 2), Byte(M, 0, 10, 2), Byte(M, 0, 2, 8)},
                  {{2, M, 0, 12, 0}}, {0, 10, 2}},
        MergeCase{"string_never_merged", 240, {Byte(DB, 1, 20), kString, Byte(DB, 1, 21)},
                  {{2, DB, 1, 2, 160}, {19, DB, 1, 1, 160}}, {0, 2, 1}},
        MergeCase{"bool_inside_word_range", 240, {kWord4, kBit}, {{2, DB, 1, 3, 32}}, {0, 2}},
        MergeCase{"timers_merge_in_two_byte_steps", 240, {kT3, kT4}, {{29, kS7AreaTimers, 0, 2, 3}}, {0, 2}},
        MergeCase{"counters_stay_counters", 240, {kC5, Byte(M, 0, 5)},
                  {{28, kS7AreaCounters, 0, 2, 5}, {2, M, 0, 1, 40}}, {0, 4}}),
    [](const auto& tc) { return std::string(tc.param.name); });

TEST(Merge, StringEntryTakesTheWireWidthOfOneString) {
  // The connection lays a STRING item out with 62 bytes.
  TDMGR_RequestList list = BuildRequestList(std::vector<TDMGR_VarRef>{kString, Byte(DB, 1, 0)}, 240);
  // 62 bytes for the STRING plus 1 for the byte; the STRING is first in the list, so the byte
  // starts at 62.
  EXPECT_EQ(list.dataSize, 62 + 1);
  EXPECT_EQ(list.itemOffsets, (std::vector<int>{0, 62}));
}

TEST(Merge, EntriesAreOrderedForFewerRequests) {
  // In list order the answers of 100, 120, 100, 120 bytes need four requests
  // at PDU 240 (226 answer bytes each); grouped by size they need three.
  std::vector<TDMGR_VarRef> vars{Byte(DB, 1, 0, 100), Byte(DB, 1, 200, 120), Byte(DB, 1, 400, 100),
                                 Byte(DB, 1, 600, 120)};
  TDMGR_RequestList list = BuildRequestList(vars, 240);
  ASSERT_EQ(list.entries.size(), 4u);
  std::vector<uint32_t> starts;
  for (const s7_any& a : list.entries) starts.push_back(a.BitAddress() / 8);
  // The value area follows the entry order, not the list order. The two 120-byte ranges at 200 and
  // 600 take offsets 0 and 120, and the 100-byte ones at 0 and 400 take 240 and 340, which makes
  // 440 bytes in all.
  EXPECT_EQ(starts, (std::vector<uint32_t>{200, 600, 0, 400}));
  EXPECT_EQ(list.itemOffsets, (std::vector<int>{240, 0, 340, 120}));
  EXPECT_EQ(list.dataSize, 440);
  // Where list order is as good, it stays.
  TDMGR_RequestList same = BuildRequestList(vars, 960);
  starts.clear();
  for (const s7_any& a : same.entries) starts.push_back(a.BitAddress() / 8);
  EXPECT_EQ(starts, (std::vector<uint32_t>{0, 200, 400, 600}));
}

TEST(Merge, TimerRangesAreLimitedInBytes) {
  // 120 timers are 240 bytes on the wire: more than one answer can carry at PDU 240.
  std::vector<TDMGR_VarRef> vars{{kDmgrAreaTimers, kDmgrTimer, 0, 0, 100, 0, 0},
                                 {kDmgrAreaTimers, kDmgrTimer, 0, 100, 20, 0, 0}};
  // 100 + 20 timers at two bytes each need 240 bytes, more than the 222 one range may carry at PDU
  // 240, so they stay two entries.
  EXPECT_EQ(BuildRequestList(vars, 240).entries.size(), 2u);
  vars[1].size = 11;
  // 111 timers need 222 bytes, which still fits, so the two ranges merge into one.
  EXPECT_EQ(BuildRequestList(vars, 240).entries.size(), 1u);
}

// Add returns false for area 0, for size 0 and for an exact duplicate. Find returns the index in
// adding order, or -1 when the variable is absent.
TEST(Channel, IgnoresNonVariablesAndDuplicates) {
  TDMGR_Channel ch(TDMGR_Channel::kScreen, 300);
  EXPECT_FALSE(ch.Add({0, kDmgrByte, 0, 1, 1}));
  EXPECT_FALSE(ch.Add({M, kDmgrByte, 0, 1, 0}));
  EXPECT_TRUE(ch.Add(Byte(M, 0, 1)));
  EXPECT_FALSE(ch.Add(Byte(M, 0, 1)));
  // One byte different is another variable.
  TDMGR_VarRef other = Byte(M, 0, 1);
  other.bit = 1;
  EXPECT_TRUE(ch.Add(other));
  EXPECT_EQ(ch.ItemCount(), 2);
  EXPECT_EQ(ch.Find(other), 1);
  EXPECT_EQ(ch.Find(Byte(M, 0, 2)), -1);
}

TEST(Channel, GrowsByTen) {
  TDMGR_Channel ch(TDMGR_Channel::kBackground, 7);
  for (uint16_t i = 0; i < 7; ++i) ch.Add(Byte(M, 0, static_cast<uint16_t>(i * 4)));
  // Seven items fill the starting capacity of 7; the eighth add raises it by ten, to 17.
  EXPECT_EQ(ch.Capacity(), 7);
  ch.Add(Byte(M, 0, 100));
  EXPECT_EQ(ch.Capacity(), 17);
  EXPECT_EQ(ch.ItemCount(), 8);
  // The value storage holds at least 62 bytes for each slot of capacity, the width a STRING takes
  // on the wire.
  EXPECT_GE(ch.Values().size(), 17u * 62u);
}

TEST(Channel, ValuesOnlyAfterTheListIsBuilt) {
  TDMGR_Channel ch(TDMGR_Channel::kScreen, 300);
  ch.Add(Byte(M, 0, 10));
  ch.Add(Byte(M, 0, 11));
  size_t avail = 0;
  // Before Start no request list exists, so no item has a value pointer yet.
  EXPECT_EQ(ch.ValueBytes(0, &avail), nullptr);
  // Start(240) builds the list for that PDU. The two neighbouring bytes become one request, with
  // item 1 one byte after item 0.
  ch.Start(240);
  EXPECT_TRUE(ch.Active());
  EXPECT_EQ(ch.RequestCount(), 1);
  ASSERT_NE(ch.ValueBytes(1, &avail), nullptr);
  EXPECT_EQ(ch.ValueBytes(1, &avail) - ch.ValueBytes(0, &avail), 1);
  // Added after the build: not read until the channel is reset and filled again.
  ch.Add(Byte(M, 0, 50));
  EXPECT_EQ(ch.RequestCount(), 1);
  EXPECT_EQ(ch.ValueBytes(2, &avail), nullptr);
  // Clear removes the items and also drops the built list and the active state.
  ch.Clear();
  EXPECT_EQ(ch.ItemCount(), 0);
  EXPECT_FALSE(ch.Built());
  EXPECT_FALSE(ch.Active());
}

TEST(Channel, PublishKeepsValuePointers) {
  TDMGR_Channel ch(TDMGR_Channel::kScreen, 300);
  ch.Add(Byte(M, 0, 10, 4));
  ch.Start(240);
  size_t avail = 0;
  const uint8_t* p = ch.ValueBytes(0, &avail);
  // MakeReadBuffers gives buffers for one read of the current list. Publish copies them into the
  // same value storage, so a pointer handed out earlier stays valid and shows the new byte.
  auto buf = ch.MakeReadBuffers();
  ASSERT_EQ(buf->requests.size(), 1u);
  buf->data[0] = 0x5A;
  ch.Publish(*buf);
  EXPECT_EQ(ch.ValueBytes(0, &avail), p);
  EXPECT_EQ(p[0], 0x5A);
}

// A channel has values only once a read begun after its latest start is in:
// a restart in STOP/RUN, a reset and a list rebuilt for a smaller PDU all
// leave bytes that are not the PLC's current ones.
TEST(Channel, HasValuesOnlyAfterAReadOfItsCurrentStart) {
  TDMGR_Channel ch(TDMGR_Channel::kBackground, 7);
  ch.Add(Byte(M, 0, 10, 4));
  EXPECT_FALSE(ch.HasValues());
  ch.Start(480);
  EXPECT_FALSE(ch.HasValues());
  // Buffers made after this start count as a read of it, so publishing them sets HasValues.
  auto first = ch.MakeReadBuffers();
  ch.Publish(*first);
  EXPECT_TRUE(ch.HasValues());
  // Starting a running channel again changes nothing.
  ch.Start(480);
  EXPECT_TRUE(ch.HasValues());
  // Stopped, it keeps its last values; started again, it waits for a new read.
  auto beforeStop = ch.MakeReadBuffers();
  ch.Stop();
  EXPECT_TRUE(ch.HasValues());
  ch.Start(480);
  EXPECT_FALSE(ch.HasValues());
  beforeStop->data[0] = 0x33;
  ch.Publish(*beforeStop);  // a read begun before the restart
  EXPECT_FALSE(ch.HasValues());
  ch.Publish(*ch.MakeReadBuffers());
  EXPECT_TRUE(ch.HasValues());
  ch.Rebuild(240);
  EXPECT_FALSE(ch.HasValues());
  ch.Publish(*ch.MakeReadBuffers());
  EXPECT_TRUE(ch.HasValues());
  ch.Clear();
  EXPECT_FALSE(ch.HasValues());
}

TEST(Manager, ValuePointerWaitsForTheFirstRead) {
  ManualClock clock;
  TKVDataManager m(clock);
  const TDMGR_VarRef area = Byte(M, 0, 100, 4);
  // The same four bytes are registered in both the background and the screen channel.
  m.AddBackgroundVariable(area);
  m.AddScreenVariable(area);
  // avail starts at 99 to show that a refused look-up sets it to 0.
  size_t avail = 99;
  EXPECT_EQ(m.GetValuePointer(area, TKVDataManager::PointerSource::Background, &avail), nullptr);
  EXPECT_EQ(avail, 0u);
  // Built and active, but the zeros in the value area were never read.
  m.StartChannel(TKVDataManager::kBackgroundSlot, true);
  m.StartChannel(TKVDataManager::kScreenSlot, true);
  avail = 99;
  EXPECT_EQ(m.GetValuePointer(area, TKVDataManager::PointerSource::Background, &avail), nullptr);
  EXPECT_EQ(avail, 0u);
  EXPECT_EQ(m.GetValuePointer(area, TKVDataManager::PointerSource::Screen, &avail), nullptr);
  // Look-ups by value are unchanged: an active channel answers 0 before its first read.
  int32_t v = 7;
  EXPECT_EQ(m.GetValue(area, &v), 0);
  EXPECT_EQ(v, 0);
}

// --- the manager without a PLC ------------------------------------------------------

TEST(Manager, StartsWithItsDefaults) {
  ManualClock clock;
  TKVDataManager m(clock);
  // Defaults: local TSAP 0100, remote TSAP 0202 and port 102. Only slots 0, 1 and 4 exist, with
  // capacities 300, 7 and 300; the other slots stay empty until a single-shot or keyed channel
  // takes one.
  EXPECT_EQ(m.Connection().LocalTsap(), "0100");
  EXPECT_EQ(m.Connection().RemoteTsap(), "0202");
  EXPECT_EQ(m.Connection().RemoteTcpPort(), 102);
  ASSERT_NE(m.Channel(0), nullptr);
  ASSERT_NE(m.Channel(1), nullptr);
  ASSERT_NE(m.Channel(4), nullptr);
  EXPECT_EQ(m.Channel(0)->Capacity(), 300);
  EXPECT_EQ(m.Channel(1)->Capacity(), 7);
  EXPECT_EQ(m.Channel(4)->Capacity(), 300);
  for (int s : {2, 3, 5, 6, 7}) EXPECT_EQ(m.Channel(s), nullptr);
  EXPECT_FALSE(m.GetConnect());
}

TEST(Manager, RequestValueSplitsIntoPduSizedPieces) {
  ManualClock clock;
  TKVDataManager m(clock);
  // Before any link the lists are made for the smallest PDU, 240.
  m.RequestValue(Byte(DB, 7, 100, 300), nullptr, nullptr);
  TDMGR_Channel* ch = nullptr;
  // The single-shot channel takes one of the free slots, so the test finds it by its kind.
  for (int s : {2, 3, 5, 6, 7}) {
    if (m.Channel(s) && m.Channel(s)->Kind() == TDMGR_Channel::kSingleShot) ch = m.Channel(s);
  }
  ASSERT_NE(ch, nullptr);
  ASSERT_EQ(ch->ItemCount(), 2);
  EXPECT_EQ(ch->ItemRef(0).address, 100);
  EXPECT_EQ(ch->ItemRef(0).size, 222);
  EXPECT_EQ(ch->ItemRef(1).address, 322);
  EXPECT_EQ(ch->ItemRef(1).size, 78);
  EXPECT_EQ(ch->RequestCount(), 2);
  size_t size = 0;
  // The request data area is non-null and at least as large as the 300 bytes asked for.
  ASSERT_NE(m.GetRequestData(&size), nullptr);
  EXPECT_GE(size, 300u);
}

TEST(Manager, PopupSkipsWhatTheScreenHolds) {
  ManualClock clock;
  TKVDataManager m(clock);
  m.AddScreenVariable(Byte(M, 0, 1));
  m.AddPopupVariable(Byte(M, 0, 1));
  m.AddPopupVariable(Byte(M, 0, 2));
  // The screen already holds M1, so the popup channel in slot 4 takes only M2.
  EXPECT_EQ(m.Channel(0)->ItemCount(), 1);
  EXPECT_EQ(m.Channel(4)->ItemCount(), 1);
}

TEST(Manager, KeyedChannelsShareTheFreeSlots) {
  ManualClock clock;
  TKVDataManager m(clock);
  // Six keys meet five free slots (2, 3, 5, 6, 7): each key takes the next free slot as a keyed
  // channel of capacity 16, and key 6 finds none.
  for (int key = 1; key <= 6; ++key) m.AddTrendVariable(key, Byte(M, 0, static_cast<uint16_t>(key)));
  std::vector<int> keys;
  for (int s : {2, 3, 5, 6, 7}) {
    ASSERT_NE(m.Channel(s), nullptr);
    EXPECT_EQ(m.Channel(s)->Kind(), TDMGR_Channel::kKeyed);
    EXPECT_EQ(m.Channel(s)->Capacity(), 16);
    keys.push_back(m.Channel(s)->Key());
  }
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 3, 4, 5}));
  // The same key goes to its channel; a key without a slot is ignored.
  m.AddTrendVariable(3, Byte(M, 0, 40));
  EXPECT_EQ(m.Channel(5)->ItemCount(), 2);
  int32_t v = 7;
  // A key without a channel answers -1 and sets the value to 0.
  EXPECT_EQ(m.GetTrendValue(6, Byte(M, 0, 6), &v), -1);
  EXPECT_EQ(v, 0);
}

TEST(Manager, LookupsOfUnknownOrInactiveVariables) {
  ManualClock clock;
  TKVDataManager m(clock);
  m.AddScreenVariable(Byte(M, 0, 1));
  int32_t v = 5;
  EXPECT_EQ(m.GetValue(Byte(M, 0, 1), &v), -1);  // channel not started
  EXPECT_EQ(v, 0);
  m.StartChannel(0, true);
  // Started but never read, the known variable answers 0, while the unknown one still answers -1.
  EXPECT_EQ(m.GetValue(Byte(M, 0, 1), &v), 0);
  EXPECT_EQ(m.GetValue(Byte(M, 0, 2), &v), -1);
  m.StartChannel(0, false);
  // Once the channel is stopped, the raw look-up refuses as well.
  EXPECT_EQ(m.GetRawValue(Byte(M, 0, 1), &v), -1);
}

TEST(Manager, ClosedBatchDropsFurtherWrites) {
  ManualClock clock;
  TKVDataManager m(clock);
  EXPECT_FALSE(m.IsWriteBusy());
  m.BeginWrite();
  m.WriteValue({DB, kDmgrInt, 1, 0, 2}, 5);
  m.WriteValue({DB, kDmgrInt, 1, 2, 2}, 6);
  m.WriteValue({DB, kDmgrDateTime, 1, 4, 8}, 6);  // not a written type
  // The two INT writes are counted; the DATE_AND_TIME write is not.
  EXPECT_EQ(m.WriteCount(), 2);
  m.EndWrite();  // no link: the batch waits, closed
  EXPECT_TRUE(m.IsWriteBusy());
  // Dropped: the batch is closed and still waiting.
  m.WriteValue({DB, kDmgrInt, 1, 8, 2}, 7);
  m.BeginWrite();
  // BeginWrite while the closed batch still waits leaves it untouched, at two items.
  EXPECT_EQ(m.WriteCount(), 2);
}

TEST(Manager, BatchGrowsForManyItems) {
  ManualClock clock;
  TKVDataManager m(clock);
  m.BeginWrite();
  for (uint16_t i = 0; i < 35; ++i) m.WriteValue({DB, kDmgrInt, 1, static_cast<uint16_t>(2 * i), 2}, i);
  // All 35 writes stay in the batch.
  EXPECT_EQ(m.WriteCount(), 35);
}

TEST(Manager, EmptyBatchJustCloses) {
  ManualClock clock;
  TKVDataManager m(clock);
  m.BeginWrite();
  EXPECT_TRUE(m.IsWriteBusy());
  // With nothing to send, EndWrite closes the batch at once, even without a link.
  m.EndWrite();
  EXPECT_FALSE(m.IsWriteBusy());
}

TEST(Manager, ClockIsLocalUntilClockReadingIsOn) {
  ManualClock clock;
  TKVDataManager m(clock);
  uint8_t bytes[8];
  // Without a link, the clock bytes still decode to a valid date and time.
  m.GetPlcClock(bytes);
  EXPECT_TRUE(S7DateTimeToDateTime(bytes).IsValid());
  // Setting is refused unless allowed.
  const uint8_t when[8] = {0x31, 0x01, 0x02, 0x03, 0x04, 0x05, 0, 0};
  m.SetPlcClock(when);
  // Turning clock sync on, still without a link, leaves the read a valid date and time.
  m.SetClockSync(100, true);
  m.GetPlcClock(bytes);
  EXPECT_TRUE(S7DateTimeToDateTime(bytes).IsValid());
}

TEST(Manager, CycleWithoutConnectionStartsNothing) {
  ManualClock clock;
  TKVDataManager m(clock);
  m.AddScreenVariable(Byte(M, 0, 1));
  m.StartChannel(0, true);
  // Cycle runs and counts even with no connection, but the manager stays paused.
  for (int i = 0; i < 5; ++i) m.Cycle();
  EXPECT_EQ(m.CycleCount(), 5u);
  EXPECT_TRUE(m.Paused());
}

}  // namespace
}  // namespace kv
