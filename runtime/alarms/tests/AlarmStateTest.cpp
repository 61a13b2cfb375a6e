// The alarm and event state at run time: set-up at connect, the alarm and
// event steps, acknowledgement (by the operator and through the PLC), the
// siren and buzzer, message lines, and the wrapper's look-ups. Projects are
// put together byte by byte here, so the tables' layouts are checked against
// the reader rather than against a second writer.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datamgr/Datamgr.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Trace.h"
#include "runtime/PlcData.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/tests/TraceCapture.h"

namespace kv::alarms {
namespace {

// Windows language identifiers, used as the directory language and as the translation keys of text
// blocks; a language with no translation in a block falls back to the block's first entry.
constexpr uint16_t kEnglish = 1033, kGerman = 1031;
// Status characters written into every table header; GetAlarmStatusChar maps states 0, 1 and 2 to
// these, and the formatted lines show them in the status column.
constexpr char16_t kCame = u'K', kWent = u'G', kAcked = u'Q';
// Written as the header's date and time format bytes; the expected dates and times in MessageLines
// are formatted under these two values.
constexpr uint8_t kDateDdMmYy = 24, kTimeHhMmSs = 0;

// A byte-typed flags variable spanning `size` bytes, used for the whole bit areas the steps read
// at once.
TDMGR_VarRef Area(uint16_t address, uint16_t size) {
  TDMGR_VarRef r;
  r.area = kDmgrAreaFlags;
  r.type = kDmgrByte;
  r.address = address;
  r.size = size;
  return r;
}

// A 2-byte int flags variable, used as a definition's value variable whose reading is stored in
// its records.
TDMGR_VarRef IntVar(uint16_t address) {
  TDMGR_VarRef r;
  r.area = kDmgrAreaFlags;
  r.type = kDmgrInt;
  r.address = address;
  r.size = 2;
  return r;
}

// Four bytes each, so numbers 1 to 32; Connect zeroes all three before loading.
const TDMGR_VarRef kAlarmArea = Area(100, 4), kAckArea = Area(200, 4), kEventArea = Area(300, 4);

// Where a text block or section sits in the project file: an absolute file offset and a 16-bit
// byte size.
struct TextRef {
  uint32_t offset = 0;
  uint16_t size = 0;
};

// Aggregate order lets `{{3, 1}}` mean number 3, group 1, no value variable and no text.
struct Def {
  int number = 0;
  int group = 0;
  TDMGR_VarRef value{};
  TextRef text{};
};

// Little-endian, low byte first, like the reader's GetLE16.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low half first, so the 32-bit value is little-endian as a whole.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
// Copies the variable in the reader's serialized form of TDMGR_VarRef::kSize bytes.
void PutVar(std::vector<uint8_t>& b, const TDMGR_VarRef& v) {
  uint8_t raw[TDMGR_VarRef::kSize];
  v.ToBytes(raw);
  b.insert(b.end(), raw, raw + sizeof raw);
}

// A message table section as the project stores it. `count` overrides the
// number of definitions the header claims.
std::vector<uint8_t> Table(MessageKind kind, int format, const std::vector<Def>& defs, uint16_t capacity = 0,
                           TDMGR_VarRef area = {}, TDMGR_VarRef ack = kAckArea, int count = -1) {
  // Only alarm tables carry the acknowledged character and the acknowledge area, so event headers
  // are shorter by those fields.
  const bool alarm = kind == MessageKind::kAlarm;
  // A default `{}` means the kind's usual area; a real area of size 0, as in the "empty area"
  // case, is kept because its area field is set.
  if (!area.IsVariable() && area.area == 0) area = alarm ? kAlarmArea : kEventArea;
  // Six leading zero bytes come before the status characters.
  std::vector<uint8_t> b(6, 0);
  Put16(b, kCame);
  Put16(b, kWent);
  if (alarm) Put16(b, kAcked);
  b.push_back(kDateDdMmYy);
  b.push_back(kTimeHhMmSs);
  PutVar(b, area);
  if (alarm) PutVar(b, ack);
  // A negative `count` writes the true number; the "count" bad table claims 3 over 2 definitions
  // so the reader runs past the end.
  Put16(b, uint16_t(count >= 0 ? count : int(defs.size())));
  // The archive capacity; 0 gives no write buffer, and GetArchiveCapacity reports it back.
  Put16(b, capacity);
  for (const Def& d : defs) {
    // Format 1 stores number and group as one byte each, so numbers are limited to 255 here;
    // format 2 stores a 16-bit number, the group and a zero pad byte.
    if (format == 1) {
      b.push_back(uint8_t(d.number));
      b.push_back(uint8_t(d.group));
    } else {
      Put16(b, uint16_t(d.number));
      b.push_back(uint8_t(d.group));
      b.push_back(0);
    }
    PutVar(b, d.value);
    Put16(b, d.text.size);
    Put32(b, d.text.offset);
  }
  return b;
}

// Buzzer section: (id, flags, period) entries.
std::vector<uint8_t> Buzzer(const std::vector<std::array<int, 3>>& entries) {
  // Each entry is 12 bytes: id, flags, 16-bit period, then 8 zero bytes; the 16-bit word after the
  // count stays 0.
  std::vector<uint8_t> b;
  Put16(b, uint16_t(entries.size()));
  Put16(b, 0);
  for (const auto& e : entries) {
    b.push_back(uint8_t(e[0]));
    b.push_back(uint8_t(e[1]));
    Put16(b, uint16_t(e[2]));
    b.resize(b.size() + 8, 0);
  }
  return b;
}

std::vector<uint8_t> ProjectInfoSection(bool ackThroughPlc) {
  std::vector<uint8_t> b(kProjectInfoSize, 0);
  // Byte 20 is the acknowledge-through-PLC flag; every other info byte is zero.
  b[20] = ackThroughPlc ? 1 : 0;
  return b;
}

// A project file: header, a directory with room for a few sections, then
// texts and sections in the order they are added.
class ProjectMaker {
 public:
  // The directory has fixed room, so the data always starts at kDataStart however many sections
  // are added.
  static constexpr size_t kDirRoom = 8;
  static constexpr uint32_t kDataStart = uint32_t(kProjectHeaderSize + 4 + 8 * kDirRoom);

  // Example for Pumpe and Pump fault: the table is 4+12 bytes, so German sits at block offset 16
  // with 12 bytes and English at 28 with 22 bytes, for a 50-byte block; offsets count from the
  // block start and each size includes the terminator.
  TextRef Text(const std::vector<std::pair<uint16_t, std::u16string>>& translations) {
    std::vector<uint8_t> block;
    Put16(block, 0);
    Put16(block, uint16_t(translations.size()));
    size_t at = 4 + 6 * translations.size();
    for (const auto& [lcid, text] : translations) {
      Put16(block, lcid);
      Put16(block, uint16_t((text.size() + 1) * 2));
      Put16(block, uint16_t(at));
      at += (text.size() + 1) * 2;
    }
    for (const auto& tr : translations) {
      for (char16_t c : tr.second) Put16(block, c);
      Put16(block, 0);
    }
    return Add(block);
  }
  // Texts and sections share one body, so a text added before a section sits before it in the
  // file.
  void Section(uint16_t id, const std::vector<uint8_t>& bytes) {
    const TextRef at = Add(bytes);
    dir_.push_back({id, at.size, at.offset});
  }
  // Sets the header fields so that LoadFromBytes accepts the file (Connect asserts it returns 0),
  // then writes the directory with English as its language.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(kDataStart, 0);
    PutLE16(out.data(), kProjectSignature);
    out[3] = 'R';
    out[4] = 'V';
    out[5] = 0x0F;
    PutLE16(out.data() + 6, kPixelOrderFP);
    PutLE32(out.data() + 12, kProjectHeaderMagic);
    // The directory length at header offset 30 counts the 4-byte head plus 8 bytes per entry.
    PutLE16(out.data() + 30, uint16_t(4 + 8 * dir_.size()));
    uint8_t* d = out.data() + kProjectHeaderSize;
    PutLE16(d, kEnglish);
    PutLE16(d + 2, uint16_t(dir_.size()));
    for (size_t i = 0; i < dir_.size() && i < kDirRoom; ++i) {
      PutLE16(d + 4 + 8 * i, dir_[i].id);
      PutLE16(d + 6 + 8 * i, dir_[i].size);
      PutLE32(d + 8 + 8 * i, dir_[i].offset);
    }
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  TextRef Add(const std::vector<uint8_t>& bytes) {
    // The offset is absolute in the file: kDataStart plus what the body already holds; the size is
    // cut to 16 bits.
    const TextRef at{uint32_t(kDataStart + body_.size()), uint16_t(bytes.size())};
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return at;
  }
  std::vector<uint8_t> body_;
  std::vector<DirectoryEntry> dir_;
};

// Two distinct PLC clock readings: Connect sets kClockA, and kClockB lets a second coming be told
// apart by its stamp.
constexpr std::array<uint8_t, 8> kClockA = {0x24, 0x05, 0x17, 0x09, 0x30, 0x05, 0x00, 0x06};
constexpr std::array<uint8_t, 8> kClockB = {0x24, 0x05, 0x17, 0x10, 0x00, 0x00, 0x00, 0x06};

class AlarmState : public ::testing::Test {
 protected:
  // Loads the project and sets up the tables as a connect does; the clock
  // reads kClockA and every bit area reads zeros.
  void Connect(const ProjectMaker& maker) {
    // ASSERT_EQ in a helper returns only from Connect; the test goes on with an unloaded context.
    ASSERT_EQ(project.LoadFromBytes(maker.Bytes()), 0);
    // The clock and the zeroed areas are in place before loading, so the first step sees no bits
    // and stamps read kClockA.
    plc.SetPlcClock(kClockA.data());
    plc.SetBytes(kAlarmArea, std::vector<uint8_t>(4, 0));
    plc.SetBytes(kAckArea, std::vector<uint8_t>(4, 0));
    plc.SetBytes(kEventArea, std::vector<uint8_t>(4, 0));
    Reconnect();
  }
  void Reconnect() {
    // Clearing the context drops the list, but the retain store is untouched, so state blocks and
    // write buffers survive into the next load.
    ClearRuntimeState(ctx);
    BindRuntimeContext(ctx, &project, &image, &retain, nullptr, &host, &plc);
    ctx.timeSync = true;
    ASSERT_EQ(LoadRuntimeImage(ctx), 0);
  }
  // Alarm (or event) numbers whose bits are set; all others clear.
  void Raise(const TDMGR_VarRef& area, std::initializer_list<int> numbers) {
    std::vector<uint8_t> bytes(area.size, 0);
    // Bit n-1 of the area: number 12 sets bit 3 of byte 1; numbers past 8 times the area size
    // would index outside `bytes`.
    for (int n : numbers) bytes[size_t(n - 1) / 8] |= uint8_t(1u << ((n - 1) % 8));
    plc.SetBytes(area, bytes);
  }
  void Alarms(std::initializer_list<int> numbers) { Raise(kAlarmArea, numbers); }
  void Events(std::initializer_list<int> numbers) { Raise(kEventArea, numbers); }
  void Cycle() {
    // 10 ms per cycle: 100 cycles make the 1000 ms siren period. The archive step is not run, so
    // records stay in the write buffer for Take.
    ctx.now += 10;
    AlarmStep(ctx);
    EventStep(ctx);
  }
  // Records waiting in the write buffer, oldest first; taken out of it.
  std::vector<MessageRecord> Take(MessageKind kind) {
    // The buffer header holds the write index at byte 0 and the read index at byte 2, both in
    // records, then the record ring from byte 4.
    std::span<uint8_t> b = kind == MessageKind::kAlarm ? ctx.alarmArchiveBuffer : ctx.eventArchiveBuffer;
    std::vector<MessageRecord> out;
    // With capacity 0 the buffer is empty, and nothing is read.
    if (b.size() < kWriteBufferSize) return out;
    const int format = kind == MessageKind::kAlarm ? ctx.loaded.alarmFormat : ctx.loaded.eventFormat;
    size_t r = GetLE16(b.data() + 2);
    const size_t w = GetLE16(b.data());
    for (; r != w; r = (r + 1) % kWriteBufferRecords)
      out.push_back(DecodeRecord(std::span<const uint8_t, kRecordSize>(b.data() + 4 + r * kRecordSize, kRecordSize),
                                 format));
    // Setting read to write marks every record read, so a later Take sees only newer ones.
    PutLE16(b.data() + 2, uint16_t(w));
    return out;
  }
  std::vector<std::pair<int, int>> TakeStates(MessageKind kind = MessageKind::kAlarm) {
    std::vector<std::pair<int, int>> out;
    for (const MessageRecord& r : Take(kind)) out.push_back({r.number, r.state});
    return out;
  }
  std::vector<int> Listed(MessageKind kind = MessageKind::kAlarm) {
    std::vector<int> out;
    ActiveEntry e;
    // GetActiveEntry returns false past the last entry, which ends the walk.
    for (size_t i = 0; GetActiveEntry(ctx, kind, i, &e); ++i) out.push_back(e.number);
    return out;
  }
  std::u16string Line(MessageKind kind, size_t index, uint8_t columns, int* colour = nullptr) {
    std::array<char16_t, 200> buf{};
    // The 200-unit buffer is enough for any line in these tests; n excludes the terminator.
    const size_t n = FormatEntryLine(ctx, kind, index, columns, buf, colour);
    return std::u16string(buf.data(), n);
  }
  bool Traced(const std::string& part) const {
    // Substring match, so tests name just a distinctive part of the trace message.
    for (const auto& l : trace)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  ProjectFile project;
  RuntimeImage image;
  RetainStore retain;
  MemoryHostWindow host;
  PlcValueTable plc;
  RuntimeContext ctx;
  test::TraceCapture traceCapture;
  // Declared after traceCapture, so the reference binds to a constructed member.
  std::vector<std::string>& trace = traceCapture.lines;
};

// Alarm table (format 2 unless said): 1 group 0, 2 group 1, 3 and 4 group 3,
// 5 group 2.
ProjectMaker AlarmProject(int format = 2, bool ackThroughPlc = false, uint16_t capacity = 50) {
  // Capacity 50 gives a write buffer; group 0 alarms need no acknowledgement, while groups 1 to 3
  // are acknowledged group by group.
  ProjectMaker m;
  m.Section(kSectionProjectInfo, ProjectInfoSection(ackThroughPlc));
  m.Section(format == 1 ? kSectionAlarms1 : kSectionAlarms2,
            Table(MessageKind::kAlarm, format, {{1, 0}, {2, 1}, {3, 3}, {4, 3}, {5, 2}}, capacity));
  return m;
}

TEST_F(AlarmState, StateBlocksHaveTheirSizesAndBuffersStartEmpty) {
  ProjectMaker m;
  m.Section(kSectionAlarms1, Table(MessageKind::kAlarm, 1, {{1, 1}, {2, 0}}, 10));
  m.Section(kSectionEvents1, Table(MessageKind::kEvent, 1, {{1}}, 10));
  Connect(m);
  // In format 1 the expected sizes are fixed numbers, unlike the next test, where format 2 sizes
  // are computed from areas and definitions.
  EXPECT_EQ(ctx.alarmState.size(), 1830u);
  EXPECT_EQ(ctx.eventState.size(), 1812u);
  ASSERT_EQ(ctx.alarmArchiveBuffer.size(), kWriteBufferSize);
  ASSERT_EQ(ctx.eventArchiveBuffer.size(), kWriteBufferSize);
  EXPECT_EQ(GetLE16(ctx.alarmArchiveBuffer.data()), 0);
  EXPECT_EQ(GetLE16(ctx.alarmArchiveBuffer.data() + 2), 0);
  // Each block is the retained one itself, found by section id or write-buffer id, which is why it
  // lives on across Reconnect.
  EXPECT_EQ(retain.Find(kSectionAlarms1).data(), ctx.alarmState.data());
  EXPECT_EQ(retain.Find(int16_t(kAlarmWriteBufferId)).data(), ctx.alarmArchiveBuffer.data());
  EXPECT_EQ(retain.Find(int16_t(kEventWriteBufferId)).data(), ctx.eventArchiveBuffer.data());
  // Both alarm areas and the event area are read in the background.
  EXPECT_EQ(plc.Registered(kChannelBackground),
            (std::vector<TDMGR_VarRef>{kAlarmArea, kAckArea, kEventArea}));
}

TEST_F(AlarmState, FormatTwoSizesFollowTheAreasAndDefinitions) {
  ProjectMaker m;
  m.Section(kSectionAlarms2, Table(MessageKind::kAlarm, 2, {{1}, {2}, {3}}, 0, Area(100, 4), Area(200, 6)));
  m.Section(kSectionEvents2, Table(MessageKind::kEvent, 2, {{1}, {2}, {3}}, 0, Area(300, 5)));
  Connect(m);
  // 20 + 4 + 6 + 48 = 78 bytes for alarms and 16 + 5 + 42 = 63 for events: a header, each area's
  // bytes, and 16 or 14 bytes per definition.
  EXPECT_EQ(ctx.alarmState.size(), 20u + 4 + 6 + 3 * 16);
  EXPECT_EQ(ctx.eventState.size(), 16u + 5 + 3 * 14);
  // No capacity, no write buffer.
  EXPECT_TRUE(ctx.alarmArchiveBuffer.empty());
  EXPECT_TRUE(ctx.eventArchiveBuffer.empty());
}

TEST_F(AlarmState, GroupZeroComesWithStateFiveAndLeavesWhenItGoes) {
  Connect(AlarmProject());
  Alarms({1});
  Cycle();
  const std::vector<MessageRecord> came = Take(MessageKind::kAlarm);
  ASSERT_EQ(came.size(), 1u);
  // Group 0 needs no acknowledgement, so it comes as kStateCameNoAck and is not counted as
  // unacknowledged.
  EXPECT_EQ(came[0].state, kStateCameNoAck);
  EXPECT_EQ(came[0].number, 1);
  EXPECT_EQ(came[0].stamp, kClockA);
  EXPECT_EQ(UnacknowledgedCount(ctx), 0u);
  EXPECT_EQ(Listed(), std::vector<int>{1});
  Alarms({});
  Cycle();
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{1, kStateWent}}));
  EXPECT_TRUE(Listed().empty());
}

TEST_F(AlarmState, AlarmThatGoesUnacknowledgedStaysUntilAcknowledged) {
  Connect(AlarmProject());
  Alarms({2});
  Cycle();
  Alarms({});
  Cycle();
  // Alarm 2 is group 1: its went record does not drop it from the list while unacknowledged.
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{2, kStateCame}, {2, kStateWent}}));
  EXPECT_EQ(Listed(), std::vector<int>{2});
  EXPECT_EQ(UnacknowledgedCount(ctx), 1u);
  // Index 0 of the active list; acknowledging writes a record at once when the PLC is not
  // involved.
  ASSERT_TRUE(AcknowledgeAt(ctx, 0));
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{2, kStateAcknowledged}}));
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(UnacknowledgedCount(ctx), 0u);
}

TEST_F(AlarmState, AcknowledgingOneOfAGroupAcknowledgesTheGroup) {
  Connect(AlarmProject());
  // 3 and 4 share group 3, and 5 is group 2, so three are unacknowledged.
  Alarms({3, 4, 5});
  Cycle();
  Take(MessageKind::kAlarm);
  EXPECT_EQ(UnacknowledgedCount(ctx), 3u);
  ASSERT_TRUE(AcknowledgeAt(ctx, 1));  // alarm 4, group 3
  // Records come out in number order for the group; alarm 5 in group 2 stays unacknowledged.
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{3, kStateAcknowledged}, {4, kStateAcknowledged}}));
  EXPECT_EQ(UnacknowledgedCount(ctx), 1u);
  // Still active, so still listed.
  EXPECT_EQ(Listed(), (std::vector<int>{3, 4, 5}));
  ActiveEntry e;
  ASSERT_TRUE(GetActiveEntry(ctx, MessageKind::kAlarm, 2, &e));
  EXPECT_TRUE(e.unacknowledged);
}

TEST_F(AlarmState, AcknowledgementThroughThePlcWaitsForItsBits) {
  Connect(AlarmProject(2, /*ackThroughPlc=*/true));
  // PLC writes are kept as jobs but not applied, so only Raise can set the acknowledge bits.
  plc.SetApplyWrites(false);
  Alarms({3, 4});
  Cycle();
  Take(MessageKind::kAlarm);
  plc.ClearJobs();
  ASSERT_TRUE(AcknowledgeAt(ctx, 0));
  // One job setting the acknowledge bits of both alarms of the group.
  ASSERT_EQ(plc.jobs().size(), 1u);
  ASSERT_EQ(plc.jobs()[0].size(), 2u);
  EXPECT_EQ(plc.jobs()[0][0].kind, PlcValueTable::Write::Bit);
  EXPECT_EQ(plc.jobs()[0][0].ref, kAckArea);
  // Bit indices are number minus 1: 2 for alarm 3 and 3 for alarm 4.
  EXPECT_EQ(plc.jobs()[0][0].value, 2);
  EXPECT_EQ(plc.jobs()[0][1].value, 3);
  // No record yet: acknowledgement waits for the PLC's bits, even across a cycle.
  EXPECT_TRUE(Take(MessageKind::kAlarm).empty());
  Cycle();
  EXPECT_TRUE(Take(MessageKind::kAlarm).empty());
  EXPECT_EQ(UnacknowledgedCount(ctx), 2u);
  // The PLC answers with the acknowledge bit of alarm 3: its group goes.
  Raise(kAckArea, {3});
  Cycle();
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{3, kStateAcknowledged}, {4, kStateAcknowledged}}));
  EXPECT_EQ(UnacknowledgedCount(ctx), 0u);
}

TEST_F(AlarmState, UnacknowledgedAlarmComingAgainKeepsOneEntryWithItsSecondComing) {
  ProjectMaker m;
  // Group 1 with a value variable, so the record carries the variable's reading.
  m.Section(kSectionAlarms2, Table(MessageKind::kAlarm, 2, {{6, 1, IntVar(50)}}, 20));
  Connect(m);
  plc.Set(IntVar(50), 11);
  Alarms({6});
  Cycle();
  Alarms({});
  Cycle();
  plc.Set(IntVar(50), 22);
  plc.SetPlcClock(kClockB.data());
  Alarms({6});
  Cycle();
  ASSERT_EQ(Listed(), std::vector<int>{6});
  ActiveEntry e;
  ASSERT_TRUE(GetActiveEntry(ctx, MessageKind::kAlarm, 0, &e));
  EXPECT_EQ(e.stamp, kClockB);
  EXPECT_EQ(e.value, 22u);
  EXPECT_EQ(UnacknowledgedCount(ctx), 1u);
  const std::vector<MessageRecord> r = Take(MessageKind::kAlarm);
  // Came with 11, went with value 0 though the variable still read 11, then came again with 22.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].value, 11u);
  EXPECT_EQ(r[1].value, 0u);
  EXPECT_EQ(r[2].value, 22u);
}

TEST_F(AlarmState, BitWithoutDefinitionOnlyToggles) {
  Connect(AlarmProject());
  // Bit 9 has no definition in AlarmProject.
  Alarms({9});
  Cycle();
  EXPECT_TRUE(Take(MessageKind::kAlarm).empty());
  EXPECT_TRUE(Listed().empty());
  EXPECT_FALSE(ListChanged(ctx, MessageKind::kAlarm));
  EXPECT_TRUE(host.sounds().empty());
  // The stored copy follows the bit: going again records nothing either, and
  // a defined alarm beside it still comes.
  Alarms({2});
  // Setting only 2 clears bit 9, and its going records nothing.
  Cycle();
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{2, kStateCame}}));
}

TEST_F(AlarmState, ReconnectKeepsTheStateAndDropsStaleEntries) {
  Connect(AlarmProject(1));
  Alarms({1, 2});
  Cycle();
  // The PLC bit of 1 is cleared, but no step runs before the check.
  Alarms({2});  // 2 stays; 1 is still listed because the step ran
  EXPECT_EQ(Listed(), (std::vector<int>{1, 2}));
  // While disconnected the stored bit of alarm 1 (group 0) went.
  ctx.alarmState[0] &= uint8_t(~0x01);
  const uint8_t* block = ctx.alarmState.data();
  Reconnect();
  // The same block pointer shows the state was taken from the retain store, not rebuilt.
  EXPECT_EQ(ctx.alarmState.data(), block);
  // The list is rebuilt from the stored bits, so alarm 1 is gone without a went record.
  EXPECT_EQ(Listed(), std::vector<int>{2});
  EXPECT_EQ(UnacknowledgedCount(ctx), 1u);
  // The records made before stay waiting.
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{1, kStateCameNoAck}, {2, kStateCame}}));
}

struct BadTable {
  // `name` becomes the test name, `trace` the substring the rejection must log.
  const char* name;
  std::vector<uint8_t> section;
  const char* trace;
};

class BadTables : public AlarmState, public ::testing::WithParamInterface<BadTable> {};

TEST_P(BadTables, AreSkippedWithATraceLine) {
  ProjectMaker m;
  m.Section(kSectionAlarms2, GetParam().section);
  Connect(m);
  // A rejected table leaves format 0 and no state block, and raised bits are then ignored.
  EXPECT_EQ(ctx.loaded.alarmFormat, 0);
  EXPECT_TRUE(ctx.alarmState.empty());
  EXPECT_TRUE(Traced(GetParam().trace)) << GetParam().name;
  Alarms({1});
  Cycle();
  EXPECT_TRUE(Listed().empty());
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> b, size_t n) {
  // Cuts the section so the reader sees fewer bytes than the header or definitions need.
  b.resize(n);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, BadTables,
    ::testing::Values(
        BadTable{"count", Table(MessageKind::kAlarm, 2, {{1}, {2}}, 0, {}, kAckArea, 3), "runs past the section"},
        BadTable{"cut", Truncated(Table(MessageKind::kAlarm, 2, {{1}}), 45), "runs past the section"},
        BadTable{"header", Truncated(Table(MessageKind::kAlarm, 2, {}), 30), "shorter than its header"},
        BadTable{"empty area", Table(MessageKind::kAlarm, 2, {{1}}, 0, Area(100, 0)), "length 0"},
        BadTable{"empty ack", Table(MessageKind::kAlarm, 2, {{1}}, 0, kAlarmArea, Area(200, 0)), "length 0"},
        BadTable{"huge area", Table(MessageKind::kAlarm, 2, {{1}}, 0, Area(100, kMaxAreaBytes + 1)), "larger"}),
    [](const ::testing::TestParamInfo<BadTable>& p) {
      // gtest test names allow only letters, digits and underscores, so spaces become underscores.
      std::string n = p.param.name;
      for (char& c : n)
        if (c == ' ') c = '_';
      return n;
    });

TEST_F(AlarmState, LargestReadableAreaIsAccepted) {
  ProjectMaker m;
  // Exactly kMaxAreaBytes is the boundary: one byte more is the "huge area" rejection.
  m.Section(kSectionAlarms2, Table(MessageKind::kAlarm, 2, {{1}}, 0, Area(1000, kMaxAreaBytes), kAckArea));
  Connect(m);
  EXPECT_EQ(ctx.loaded.alarmFormat, 2);
  EXPECT_FALSE(ctx.alarmState.empty());
}

TEST_F(AlarmState, BadDefinitionsAreSkippedOneByOne) {
  ProjectMaker m;
  // An offset far beyond the small project file, so the text cannot be read.
  const TextRef outside{0x7FFFFF00u, 40};
  m.Section(kSectionAlarms1,
            Table(MessageKind::kAlarm, 1, {{0, 1}, {129, 1}, {2, 0}, {2, 1}, {3, 1, {}, outside}}, 10));
  Connect(m);
  EXPECT_EQ(ctx.loaded.alarmFormat, 1);
  EXPECT_TRUE(Traced("number 0 outside 1-128"));
  EXPECT_TRUE(Traced("number 129 outside 1-128"));
  EXPECT_TRUE(Traced("number 2 defined before"));
  EXPECT_TRUE(Traced("outside the file"));
  // The first definition of 2 (group 0) counts; 3 works without its text.
  Alarms({2, 3});
  Cycle();
  // 2 comes as CameNoAck because the kept definition of 2 is the first, with group 0.
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{2, kStateCameNoAck}, {3, kStateCame}}));
  // Index 1 is alarm 3; its text is empty, leaving only the number and the separator.
  EXPECT_EQ(Line(MessageKind::kAlarm, 1, kColumnNumber | kColumnText), u"3 ");
}

TEST_F(AlarmState, EventsComeAndGoWithoutAcknowledgement) {
  ProjectMaker m;
  // Buzzer id 4 with flags 0x80 and no period is the one these events sound.
  m.Section(kSectionBuzzer, Buzzer({{4, 0x80, 0}}));
  m.Section(kSectionEvents2, Table(MessageKind::kEvent, 2, {{1, 0, IntVar(60)}, {2}, {12}}, 20));
  Connect(m);
  plc.Set(IntVar(60), 7);
  Events({1, 2});
  Cycle();
  // One sound for the cycle, although two events came.
  EXPECT_EQ(host.sounds(), std::vector<int>{4});
  const std::vector<MessageRecord> came = Take(MessageKind::kEvent);
  ASSERT_EQ(came.size(), 2u);
  EXPECT_EQ(came[0].state, kStateCame);
  EXPECT_EQ(came[0].value, 7u);
  EXPECT_EQ(Listed(MessageKind::kEvent), (std::vector<int>{1, 2}));
  Events({2, 12});
  Cycle();
  // Events record their going straight away; no acknowledgement keeps 1 listed.
  EXPECT_EQ(TakeStates(MessageKind::kEvent), (std::vector<std::pair<int, int>>{{1, kStateWent}, {12, kStateCame}}));
  EXPECT_EQ(Listed(MessageKind::kEvent), (std::vector<int>{2, 12}));
  EXPECT_EQ(host.sounds(), (std::vector<int>{4, 4}));
  Cycle();
  // A cycle with no new arrival plays nothing.
  EXPECT_EQ(host.sounds().size(), 2u);
}

TEST_F(AlarmState, AlarmSoundPlaysOncePerCycleWithArrivals) {
  ProjectMaker m = AlarmProject();
  // Buzzer id 2 sounds for alarm arrivals in these tests.
  m.Section(kSectionBuzzer, Buzzer({{2, 0x80, 0}}));
  Connect(m);
  Alarms({1, 2, 3});
  Cycle();
  EXPECT_EQ(host.sounds(), std::vector<int>{2});
  Cycle();
  Alarms({1});
  Cycle();
  // The later cycles bring no arrival, only alarms going, so the count stays at one.
  EXPECT_EQ(host.sounds(), std::vector<int>{2});
}

TEST_F(AlarmState, SirenRepeatsEveryPeriodWhilePending) {
  ProjectMaker m = AlarmProject();
  // Id 3 with a 1000 ms period acts as the siren; the id 0 entry is the one MutedSiren writes to.
  m.Section(kSectionBuzzer, Buzzer({{0, 0, 0}, {3, 0x80, 1000}}));
  Connect(m);
  // The first Cycle makes now 65010 and the hundredth 66010; as 16-bit times that is 65010 and
  // 474, and (474 - 65010) mod 65536 = 1000, so the period is met across the wrap.
  ctx.now = 65000;  // the period runs across the 16-bit wrap
  Alarms({2});
  Cycle();
  EXPECT_EQ(host.sounds(), std::vector<int>{3});
  for (int i = 0; i < 99; ++i) Cycle();  // up to 990 ms after the start
  EXPECT_EQ(host.sounds().size(), 1u);
  Cycle();  // 1000 ms after the start
  EXPECT_EQ(host.sounds(), (std::vector<int>{3, 3}));
  // Acknowledged: nothing is pending, the siren is left alone.
  ASSERT_TRUE(AcknowledgeAt(ctx, 0));
  for (int i = 0; i < 200; ++i) Cycle();
  EXPECT_EQ(host.sounds().size(), 2u);
}

TEST_F(AlarmState, MutedSirenStopsSounding) {
  ProjectMaker m = AlarmProject();
  m.Section(kSectionBuzzer, Buzzer({{0, 0, 0}, {3, 0x80, 1000}}));
  Connect(m);
  Alarms({2});
  Cycle();
  uint8_t* siren = FindBuzzerSetting(ctx, 3);
  ASSERT_NE(siren, nullptr);
  // Bit 0 of the siren's flags byte is set while it sounds.
  EXPECT_EQ(siren[1] & 0x01, 0x01);
  // Flags byte 0x80 on the id 0 entry; within 150 cycles, past a full period, the siren's bit
  // clears and no second sound plays.
  FindBuzzerSetting(ctx, 0)[1] = 0x80;
  for (int i = 0; i < 150; ++i) Cycle();
  EXPECT_EQ(siren[1] & 0x01, 0);
  EXPECT_EQ(host.sounds(), std::vector<int>{3});
}

TEST_F(AlarmState, ChangedFlagLastsOneCycleAlsoForChangesAfterTheStep) {
  Connect(AlarmProject());
  Alarms({2, 5});
  Cycle();
  // Set in the step that changed the list and cleared by the next step.
  EXPECT_TRUE(ListChanged(ctx, MessageKind::kAlarm));
  Cycle();
  EXPECT_FALSE(ListChanged(ctx, MessageKind::kAlarm));
  // The operator acknowledges after the step, during input.
  ASSERT_TRUE(AcknowledgeAt(ctx, 0));
  Cycle();
  EXPECT_TRUE(ListChanged(ctx, MessageKind::kAlarm));
  Cycle();
  EXPECT_FALSE(ListChanged(ctx, MessageKind::kAlarm));
}

TEST_F(AlarmState, ChangedFlagLastsOneCycleAlsoWhenTheListEmpties) {
  Connect(AlarmProject());
  Alarms({1});
  Cycle();
  Cycle();
  EXPECT_FALSE(ListChanged(ctx, MessageKind::kAlarm));
  Alarms({});
  Cycle();
  EXPECT_TRUE(Listed().empty());
  // An emptied list counts as a change too.
  EXPECT_TRUE(ListChanged(ctx, MessageKind::kAlarm));
  Cycle();
  EXPECT_FALSE(ListChanged(ctx, MessageKind::kAlarm));
  // Cleared by the operator's action after the step.
  Alarms({2});
  Cycle();
  // ClearMessages after the step; the flag shows on the next step.
  ClearMessages(ctx, MessageKind::kAlarm);
  Alarms({});
  Cycle();
  EXPECT_TRUE(ListChanged(ctx, MessageKind::kAlarm));
  Cycle();
  EXPECT_FALSE(ListChanged(ctx, MessageKind::kAlarm));
}

TEST_F(AlarmState, ClearingZeroesTheStateAndTheAlarmsComeAgain) {
  Connect(AlarmProject());
  Alarms({2});
  Cycle();
  Take(MessageKind::kAlarm);
  ManualClock clock;
  ManualRuntimeHost rtHost(clock);
  TKVPictoformRT wrapper(rtHost);
  // The hooks belong to a separate wrapper but act on the context they are passed.
  InputHooks* hooks = wrapper.context().inputHooks;
  ASSERT_NE(hooks, nullptr);
  // Clearing zeroes the stored bits as well, so the still-set bit of 2 comes again next cycle.
  hooks->ClearAlarms(ctx);
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(UnacknowledgedCount(ctx), 0u);
  EXPECT_TRUE(ListChanged(ctx, MessageKind::kAlarm));
  Cycle();
  EXPECT_EQ(TakeStates(), (std::vector<std::pair<int, int>>{{2, kStateCame}}));
}

TEST_F(AlarmState, TheCycleRunsTheStepsAndWritesTheArchive) {
  const std::string folder = ::testing::TempDir() + "kv_alarm_state_archive/";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  Connect(AlarmProject(2, false, 30));
  // Set after Connect; RuntimeCycle takes the folder from the context.
  ctx.archiveFolder = folder;
  Alarms({1, 2});
  RuntimeCycle(ctx);
  EXPECT_EQ(Listed(), (std::vector<int>{1, 2}));
  // RuntimeCycle ran the archive step, which emptied the buffer into the file.
  EXPECT_EQ(WaitingRecords(ctx.alarmArchiveBuffer), 0u);
  // The file is created at full size: header plus 30 record slots.
  EXPECT_EQ(std::filesystem::file_size(folder + "alarm.bin"), kFileHeaderSize + 30 * kRecordSize);
  // A folder that cannot take the file: the records wait for the next cycle.
  ctx.archiveFolder = folder + "missing/";
  // Alarm 2 goes while unacknowledged, making the one record that must wait.
  Alarms({1});
  RuntimeCycle(ctx);
  EXPECT_TRUE(Traced("VISU: Error alarm file open"));
  EXPECT_EQ(WaitingRecords(ctx.alarmArchiveBuffer), 1u);
  std::filesystem::remove_all(folder);
}

TEST_F(AlarmState, EventArchiveFailureHasItsOwnTrace) {
  ProjectMaker m;
  m.Section(kSectionEvents1, Table(MessageKind::kEvent, 1, {{1}}, 10));
  Connect(m);
  ctx.archiveFolder = ::testing::TempDir() + "kv_alarm_state_no_such_folder/";
  Events({1});
  Cycle();
  // Cycle does not archive, so ArchiveStep is called here.
  ArchiveStep(ctx);
  EXPECT_TRUE(Traced("VISU: Error event file open"));
  EXPECT_FALSE(Traced("VISU: Error alarm file open"));
  EXPECT_EQ(WaitingRecords(ctx.eventArchiveBuffer), 1u);
}

// --- message lines ------------------------------------------------------------------

struct RecordLineCase {
  // The expected line is compared whole, spaces included.
  MessageKind kind;
  uint8_t state;
  uint16_t number;
  uint8_t columns;
  std::u16string line;
};

class MessageLines : public AlarmState, public ::testing::WithParamInterface<RecordLineCase> {
 protected:
  void Load() {
    ProjectMaker m;
    // German first, so languages with no translation fall back to Pumpe.
    const TextRef pump = m.Text({{kGerman, u"Pumpe"}, {kEnglish, u"Pump fault"}});
    const TextRef door = m.Text({{kEnglish, u"Door open"}});
    m.Section(kSectionAlarms2,
              Table(MessageKind::kAlarm, 2, {{12, 1, IntVar(70), pump}, {13, 0, {}, door}}, 10));
    m.Section(kSectionEvents2, Table(MessageKind::kEvent, 2, {{3, 0, IntVar(72), door}}, 10));
    Connect(m);
  }
};

TEST_P(MessageLines, OfArchiveRecords) {
  Load();
  const RecordLineCase& c = GetParam();
  MessageRecord r;
  r.stamp = kClockA;
  r.state = c.state;
  r.number = c.number;
  // Stored as the 32-bit pattern of -5; the line shows it signed.
  r.value = uint32_t(-5);
  std::array<char16_t, 120> buf{};
  const size_t n = FormatRecordLine(ctx, c.kind, r, c.columns, buf);
  EXPECT_EQ(std::u16string(buf.data(), n), c.line);
  // FormatRecordLine terminates the text after the n units it returns.
  EXPECT_EQ(buf[n], u'\0');
}

// Six column bits; these cases show alarms with three status positions (came, went, acknowledged)
// and events with two.
constexpr uint8_t kAll = 0x3F;
INSTANTIATE_TEST_SUITE_P(
    Columns, MessageLines,
    ::testing::Values(
        RecordLineCase{MessageKind::kAlarm, kStateCame, 12, kAll, u"17.05.24 09:30:05 K   12 Pump fault -5"},
        RecordLineCase{MessageKind::kAlarm, kStateCameNoAck, 13, kAll, u"17.05.24 09:30:05 K Q 13 Door open"},
        RecordLineCase{MessageKind::kAlarm, kStateWent, 12, kAll, u"17.05.24 09:30:05  G  12 Pump fault"},
        RecordLineCase{MessageKind::kAlarm, kStateAcknowledged, 12, kColumnStatus, u"  Q"},
        RecordLineCase{MessageKind::kAlarm, kStateCame, 12, kColumnDate, u"17.05.24"},
        RecordLineCase{MessageKind::kAlarm, kStateCame, 12, kColumnTime, u"09:30:05"},
        RecordLineCase{MessageKind::kAlarm, kStateCame, 12, kColumnNumber | kColumnValue, u"12 -5"},
        RecordLineCase{MessageKind::kAlarm, kStateCame, 99, kColumnNumber | kColumnText | kColumnValue, u"99 ???"},
        RecordLineCase{MessageKind::kAlarm, kStateCame, 12, 0, u""},
        RecordLineCase{MessageKind::kEvent, kStateCame, 3, kColumnStatus | kColumnText | kColumnValue,
                       u"K  Door open -5"},
        RecordLineCase{MessageKind::kEvent, kStateWent, 3, kColumnStatus | kColumnNumber, u" G 3"}));

TEST_F(MessageLines, FollowTheCurrentLanguage) {
  Load();
  MessageRecord r;
  r.state = kStateWent;
  r.number = 12;
  std::array<char16_t, 60> buf{};
  ctx.SetLanguage(kGerman);
  // The text column follows the context's current language.
  EXPECT_EQ(std::u16string(buf.data(), FormatRecordLine(ctx, MessageKind::kAlarm, r, kColumnText, buf)), u"Pumpe");
  // A language without a translation takes the first one.
  ctx.SetLanguage(1036);
  EXPECT_EQ(std::u16string(buf.data(), FormatRecordLine(ctx, MessageKind::kAlarm, r, kColumnText, buf)), u"Pumpe");
}

TEST_F(MessageLines, AreCutToTheirDestination) {
  Load();
  MessageRecord r;
  r.state = kStateCame;
  r.number = 12;
  // Room for 7 characters and the terminator.
  std::array<char16_t, 8> buf{};
  const size_t n = FormatRecordLine(ctx, MessageKind::kAlarm, r, kColumnNumber | kColumnText, buf);
  // The text is cut off mid-word: 3 units of number and space, then 4 of text.
  EXPECT_EQ(std::u16string(buf.data(), n), u"12 Pump");
  // The last unit holds the terminator even when the line was cut.
  EXPECT_EQ(buf[7], u'\0');
}

TEST_F(MessageLines, OfActiveEntriesCarryTheirColourState) {
  Load();
  plc.Set(IntVar(70), 42);
  Alarms({12, 13});
  Cycle();
  int colour = 0;
  EXPECT_EQ(Line(MessageKind::kAlarm, 0, kColumnStatus | kColumnNumber | kColumnValue, &colour), u"K   12 42");
  // Colour 1: came and unacknowledged, here with the value 42 from IntVar(70).
  EXPECT_EQ(colour, 1);
  EXPECT_EQ(Line(MessageKind::kAlarm, 1, kColumnStatus | kColumnNumber, &colour), u"K Q 13");
  // Colour 5 for a group 0 alarm that came.
  EXPECT_EQ(colour, 5);
  Alarms({13});
  Cycle();
  // 12 went unacknowledged: both K and G shown, colour 3.
  EXPECT_EQ(Line(MessageKind::kAlarm, 0, kColumnStatus, &colour), u"KG ");
  EXPECT_EQ(colour, 3);
  Alarms({12, 13});
  Cycle();
  ASSERT_TRUE(AcknowledgeAt(ctx, 1));
  EXPECT_EQ(Line(MessageKind::kAlarm, 1, kColumnStatus, &colour), u"K Q");
  EXPECT_EQ(colour, 5);
  Events({3});
  Cycle();
  EXPECT_EQ(Line(MessageKind::kEvent, 0, kColumnStatus | kColumnText, &colour), u"K  Door open");
  EXPECT_EQ(colour, 1);
  // An index past the list gives an empty line and colour 0.
  EXPECT_EQ(Line(MessageKind::kAlarm, 5, kAll, &colour), u"");
  EXPECT_EQ(colour, 0);
}

// --- whole areas from the data manager --------------------------------------------------

TEST(AreaBytes, ComeFromTheBackgroundChannelOnlyOnceItWasRead) {
  ManualClock clock;
  // The real data manager behind DataManagerPlcData, not the test table used by the fixture.
  TKVDataManager dm(clock);
  DataManagerPlcData plc(dm);
  std::array<uint8_t, 4> out;
  out.fill(0xEE);
  // Only the alarm area is registered for the background channel.
  dm.AddBackgroundVariable(kAlarmArea);
  // Registered but never started: no bytes yet.
  EXPECT_NE(plc.GetBytes(kAlarmArea, out), 0);
  // Started but never read: its zeros would make every stored alarm go.
  dm.StartChannel(kChannelBackground, true);
  EXPECT_NE(plc.GetBytes(kAlarmArea, out), 0);
  // A failing read leaves the output untouched.
  EXPECT_EQ(out, (std::array<uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  // Areas that are not in the background channel, and more than the area.
  EXPECT_NE(plc.GetBytes(kAckArea, out), 0);
  std::array<uint8_t, 5> tooMany{};
  // Asking for 5 bytes of a 4-byte area fails rather than reading past it.
  EXPECT_NE(plc.GetBytes(kAlarmArea, tooMany), 0);
}

// Find reads only numbers while it searches: the definition it returns must
// still be the first with the number, whole, in either table format.
TEST(MessageTableFind, FirstDefinitionWithTheNumberInBothFormats) {
  for (int format : {1, 2}) {
    SCOPED_TRACE(format);
    // Numbers 0, 7, 5, 7: 7 occurs twice, and only the first, group 2 with a value variable at
    // address 11 and text at 20, must come back.
    const std::vector<uint8_t> bytes =
        Table(MessageKind::kAlarm, format,
              {{0, 1, {}, {10, 1}}, {7, 2, Area(11, 2), {20, 2}}, {5, 3, {}, {30, 3}}, {7, 4, {}, {40, 4}}}, 10);
    MessageTable table;
    ASSERT_TRUE(table.Parse(bytes, MessageKind::kAlarm, format));
    MessageDefinition d;
    ASSERT_TRUE(table.Find(7, &d));
    EXPECT_EQ(d.number, 7);
    EXPECT_EQ(d.group, 2);
    EXPECT_EQ(d.value.address, Area(11, 2).address);
    EXPECT_EQ(d.textOffset, 20u);
    EXPECT_EQ(d.textSize, 2);
    ASSERT_TRUE(table.Find(5, &d));
    EXPECT_EQ(d.textOffset, 30u);
    // Even with a definition numbered 0 in the table.
    EXPECT_FALSE(table.Find(0, &d)) << "number 0 is never a message";
    EXPECT_FALSE(table.Find(6, &d));
    // Numbers past the table's highest are rejected.
    EXPECT_FALSE(table.Find(table.MaxNumber() + 1, &d));
  }
}

// --- the wrapper's look-ups --------------------------------------------------------------

TEST(MessageLookups, AnswerFromTheProjectFile) {
  ProjectMaker m;
  const TextRef pump = m.Text({{kGerman, u"Pumpe"}, {kEnglish, u"Pump fault"}});
  const TextRef empty = m.Text({{kEnglish, u""}});
  // Capacity 250 for alarms and 40 for events, read back below by index 0 and 1.
  m.Section(kSectionAlarms2, Table(MessageKind::kAlarm, 2, {{12, 1, {}, pump}, {13, 1, {}, empty}}, 250));
  m.Section(kSectionEvents1, Table(MessageKind::kEvent, 1, {{3, 0, {}, pump}}, 40));
  const std::string path = ::testing::TempDir() + "kv_alarm_lookups.pfbin";
  {
    const std::vector<uint8_t> bytes = m.Bytes();
    // The temporary stream closes at the end of the block, before LoadProject opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ManualClock clock;
  ManualRuntimeHost host(clock);
  TKVPictoformRT rt(host);
  // Before a project loads, look-ups return 0, a space or false.
  EXPECT_EQ(rt.GetAlarmFormat(), 0);
  EXPECT_EQ(rt.GetArchiveCapacity(0), 0);
  EXPECT_EQ(rt.GetAlarmStatusChar(0), u' ');
  EXPECT_FALSE(rt.IsAlarmArchiveSignature(0x5841));
  ASSERT_TRUE(rt.LoadProject(path));

  EXPECT_EQ(rt.GetArchiveCapacity(0), 250);
  EXPECT_EQ(rt.GetArchiveCapacity(1), 40);
  EXPECT_EQ(rt.GetAlarmFormat(), 2);
  EXPECT_EQ(rt.GetEventFormat(), 1);
  EXPECT_TRUE(rt.IsAlarmArchiveSignature(0x5841));
  EXPECT_FALSE(rt.IsAlarmArchiveSignature(0x4C41));
  EXPECT_TRUE(rt.IsEventArchiveSignature(0x5645));
  EXPECT_FALSE(rt.IsEventArchiveSignature(0x5845));
  EXPECT_EQ(rt.GetAlarmStatusChar(0), kCame);
  EXPECT_EQ(rt.GetAlarmStatusChar(1), kWent);
  EXPECT_EQ(rt.GetAlarmStatusChar(2), kAcked);
  // State 3 has no character; events have none for state 2, as they take no acknowledgement.
  EXPECT_EQ(rt.GetAlarmStatusChar(3), u' ');
  EXPECT_EQ(rt.GetEventStatusChar(1), kWent);
  EXPECT_EQ(rt.GetEventStatusChar(2), u' ');
  EXPECT_EQ(rt.GetAlarmText(12, kEnglish), u"Pump fault");
  // No French translation, so the first, German, is returned.
  EXPECT_EQ(rt.GetAlarmText(12, 1036), u"Pumpe");
  EXPECT_EQ(rt.GetAlarmText(13, kEnglish), u"");
  // An empty text and an undefined number both give an empty string.
  EXPECT_EQ(rt.GetAlarmText(14, kEnglish), u"");
  EXPECT_EQ(rt.GetEventText(3, kGerman), u"Pumpe");
  std::vector<uint16_t> langs;
  rt.EnumTextLanguages([](uint16_t lcid, void* d) { static_cast<std::vector<uint16_t>*>(d)->push_back(lcid); },
                       &langs);
  // The directory language first, then every definition's translations in table order, duplicates
  // kept: pump (German, English), the empty text (English), then the event's pump again.
  EXPECT_EQ(langs, (std::vector<uint16_t>{kEnglish, kGerman, kEnglish, kEnglish, kGerman, kEnglish}));
  std::filesystem::remove(path);
}

// One rule for the archive files' paths, whether the folder ends in '/' or
// not; a folder that changes makes them again.
TEST(ArchivePath, FolderAndNameWithOneSeparator) {
  struct Case {
    const char* folder;
    const char* alarm;
    const char* event;
  } const cases[] = {
      {"/data/archive/", "/data/archive/alarm.bin", "/data/archive/event.bin"},
      {"/data/archive", "/data/archive/alarm.bin", "/data/archive/event.bin"},
      {"", "", ""},
  };
  RuntimeContext ctx;
  for (const Case& c : cases) {
    // The returned pointer is compared right after each change of folder.
    ctx.archiveFolder = c.folder;
    EXPECT_STREQ(ArchivePath(ctx, MessageKind::kAlarm), c.alarm) << c.folder;
    EXPECT_STREQ(ArchivePath(ctx, MessageKind::kEvent), c.event) << c.folder;
  }
  // 5000 characters plus the file name exceed the path limit, so ArchivePath gives an empty
  // string.
  ctx.archiveFolder = std::string(5000, 'x');
  EXPECT_STREQ(ArchivePath(ctx, MessageKind::kAlarm), "") << "too long for a path";
}

}  // namespace
}  // namespace kv::alarms
