// The alarm and event archives: decoding against the project, the rows, the
// sort orders, and deleting on the PC and on the device.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "archives/ArchMessages.h"
#include "archives/tests/ArchTestSupport.h"
#include "platform/Text.h"

namespace kv {
namespace {

using alarms::ArchiveSignature;
using alarms::MessageKind;
using alarms::MessageRecord;
using test::ArchFixture;
using test::ArchiveBytes;
using test::ArchProject;
using test::Record;

const uint16_t kAX = ArchiveSignature(MessageKind::kAlarm, 2);  // alarms in format 2
const uint16_t kEV = ArchiveSignature(MessageKind::kEvent, 1);  // events in format 1

// Each test gets a runtime with the "messages" project loaded, built by kv-pfbuild from
// ArchProject() with its default options; archive items are given rt_.get() so decoding can check
// the file against that project.
class ArchMessages : public ArchFixture {
 protected:
  // Skipping here ends each test of the fixture before its body when the pfbuild tool path is
  // empty, since no project could be built; a failed Load stops SetUp through ASSERT_TRUE.
  void SetUp() override {
    ArchFixture::SetUp();
    if (test::PfBuildPath().empty()) GTEST_SKIP() << "kv-pfbuild is not built (KV_TOOLS=OFF)";
    ASSERT_TRUE(Load(ArchProject(), "messages"));  // alarms: format 2, 8 slots; events: format 1, 6 slots
  }
  // Collects entry numbers in Entries() order, which after a load is oldest first, so one vector
  // comparison checks both which records were decoded and the ring order.
  std::vector<uint16_t> Numbers(const TKVArchMessages& a) const {
    std::vector<uint16_t> out;
    for (const auto& e : a.Entries()) out.push_back(e->Number);
    return out;
  }
};

// count and next are written straight into the header; numbers is the order Entries() must report.
struct RingCase {
  const char* name;
  uint16_t count;
  uint32_t next;
  std::vector<uint16_t> numbers;  // oldest first
};

// The start slot depends on whether the ring is full: with count below capacity reading begins at
// the first slot (offset 16) and takes count slots; with count equal to capacity it begins at the
// slot next points to and wraps. For next = 16 + 5 * 16 = 96 that is slot 5, giving 105, 106, 107,
// then 100 to 104.
TEST_F(ArchMessages, RingIsReadOldestFirst) {
  // Slot i holds number 100 + i.
  std::vector<MessageRecord> slots;
  // Eight slots match the project's alarm capacity; a file of any other capacity is refused.
  for (uint16_t i = 0; i < 8; ++i) slots.push_back(Record(100 + i, 1, i));
  const RingCase cases[] = {
      {"empty", 0, 16, {}},
      {"not full: from offset 16 whatever the next-write offset", 3, 16 + 3 * 16, {100, 101, 102}},
      {"not full, next-write offset elsewhere", 2, 16 + 6 * 16, {100, 101}},
      {"full and wrapped: from the next-write offset", 8, 16 + 5 * 16, {105, 106, 107, 100, 101, 102, 103, 104}},
      {"full, next write at the start", 8, 16, {100, 101, 102, 103, 104, 105, 106, 107}},
      {"full, next write at the last slot", 8, 16 + 7 * 16, {107, 100, 101, 102, 103, 104, 105, 106}},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKVArchAlarms a(rt_.get());
    // Arguments: signature, capacity, count, next-write byte offset, slot records, record format.
    const auto bytes = ArchiveBytes(kAX, 8, c.count, c.next, slots, 2);
    EXPECT_EQ(a.LoadFromStream(&bytes, true), kArchOk);
    EXPECT_EQ(Numbers(a), c.numbers);
  }
  // Valid files raise no message box even with showing turned on.
  EXPECT_TRUE(ui_.boxes.empty());
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

// Each case first loads a good file, so the test shows that a refused file also drops the entries
// already held, and that the show flag changes only the box, not the result.
TEST_F(ArchMessages, DamagedOrForeignFilesAreRefused) {
  const std::vector<MessageRecord> two = {Record(1, 1, 0), Record(2, 1, 0)};
  // Capacity 8, two records, next = 48, the third slot; the file is 16 + 8 * 16 = 144 bytes.
  auto good = ArchiveBytes(kAX, 8, 2, 48, two, 2);
  auto shortFile = good;
  shortFile.pop_back();
  // Capacity 9 yields a 160-byte file whose size agrees with its own header, so only the project's
  // capacity of 8 can refuse it.
  auto longerCapacity = ArchiveBytes(kAX, 9, 2, 48, two, 2);
  // Next = 136 lies 8 bytes into slot 7; with count 8 the ring is full, so reading starts from
  // that offset.
  auto offGrid = ArchiveBytes(kAX, 8, 8, 16 + 7 * 16 + 8, two, 2);  // read the way the writer would
  const BadCase cases[] = {
      {"one byte short", shortFile},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
      {"a few bytes", {0x41, 0x58, 0}},
      {"capacity other than the project's, consistent in itself", longerCapacity},
      {"capacity smaller than the project's", ArchiveBytes(kAX, 7, 2, 48, two, 2)},
      {"event signature in the alarm archive", ArchiveBytes(ArchiveSignature(MessageKind::kEvent, 2), 8, 2, 48, two, 2)},
      {"format 1 signature for a format 2 project", ArchiveBytes(ArchiveSignature(MessageKind::kAlarm, 1), 8, 2, 48, two, 2)},
      {"no signature", ArchiveBytes(0, 8, 2, 48, two, 2)},
      {"count above capacity", ArchiveBytes(kAX, 8, 9, 48, two, 2)},
      {"next-write offset inside the header", ArchiveBytes(kAX, 8, 2, 15, two, 2)},
      {"next-write offset at the end of the ring", ArchiveBytes(kAX, 8, 2, 16 + 8 * 16, two, 2)},
      {"next-write offset far outside", ArchiveBytes(kAX, 8, 8, 0xFFFFFFF0u, two, 2)},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TKVArchAlarms a(rt_.get());
    // Quiet load of the good file; only the two entries it leaves are checked.
    a.LoadFromStream(&good, false);
    ASSERT_EQ(a.EntryCount(), 2);
    // Clearing makes the size check below count only the box from the damaged file.
    ui_.boxes.clear();
    EXPECT_EQ(a.LoadFromStream(&c.bytes, true), kArchInvalid);
    EXPECT_EQ(a.EntryCount(), 0);  // the old entries are gone too
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].first, "Invalid file:\r\n");
    EXPECT_EQ(ui_.boxes[0].second, kArchBoxError);
    // Quietly: same result, no box.
    EXPECT_EQ(a.LoadFromStream(&c.bytes, false), kArchInvalid);
    EXPECT_EQ(ui_.boxes.size(), 1u);
  }
  // An offset between slots is followed as the runtime writes; bytes after the ring are ignored.
  TKVArchAlarms a(rt_.get());
  EXPECT_EQ(a.LoadFromStream(&offGrid, true), kArchOk);
  EXPECT_EQ(a.EntryCount(), 8);
  // 100 bytes past the end of the 144-byte ring.
  good.resize(good.size() + 100, 0xEE);
  EXPECT_EQ(a.LoadFromStream(&good, true), kArchOk);
  EXPECT_EQ(a.EntryCount(), 2);
}

// A null or empty stream is accepted as an empty archive even without a project, while real bytes
// need the project: with a null runtime they give kArchNothing rather than kArchInvalid.
TEST_F(ArchMessages, EmptyStreamIsAnEmptyArchiveAndNoProjectNothingToWorkOn) {
  TKVArchAlarms a(rt_.get());
  const std::vector<uint8_t> empty;
  EXPECT_EQ(a.LoadFromStream(nullptr, true), kArchOk);
  EXPECT_EQ(a.LoadFromStream(&empty, true), kArchOk);
  TKVArchAlarms orphan(nullptr);
  const auto bytes = ArchiveBytes(kAX, 8, 1, 32, {Record(1, 1, 0)}, 2);
  EXPECT_EQ(orphan.LoadFromStream(&bytes, true), kArchNothing);
  EXPECT_EQ(orphan.LoadFromStream(&empty, true), kArchOk);
  // Starting with one row shows that FillList clears the list even when it fails.
  std::vector<TKVMsgRow> rows{TKVMsgRow{}};
  EXPECT_FALSE(orphan.FillList(rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_TRUE(ui_.boxes.empty());
}

struct YearCase {
  uint8_t bcd;
  int year;
};

// BCD year bytes 0x00 to 0x93 map to 2000 to 2093 and 0x94 to 0x99 to 1994 to 1999; 0x1A, not a
// valid BCD pair, is expected to come out as 2000. Month, day, hour and minute are Record's fixed
// BCD 05, 17, 08 and 30.
TEST_F(ArchMessages, TwoDigitYearsBelow94AreThisCentury) {
  const YearCase cases[] = {{0x00, 2000}, {0x93, 2093}, {0x94, 1994}, {0x99, 1999}, {0x26, 2026}, {0x1A, 2000}};
  std::vector<MessageRecord> records;
  for (const YearCase& c : cases) records.push_back(Record(1, 1, 0, c.bcd, 0x59));
  // Six records with count 6 and next = 16 + 6 * 16 = 112; the ring is not full, so reading starts
  // at slot 0 and Entries()[i] matches cases[i].
  const auto bytes = ArchiveBytes(kAX, 8, uint16_t(records.size()), 16 + 16 * uint32_t(records.size()), records, 2);
  TKVArchAlarms a(rt_.get());
  ASSERT_EQ(a.LoadFromStream(&bytes, true), kArchOk);
  ASSERT_EQ(a.EntryCount(), int32_t(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const DateTime& t = a.Entries()[i]->TimeStamp;
    EXPECT_EQ(t.year, cases[i].year);
    EXPECT_EQ(t.month, 5);
    EXPECT_EQ(t.day, 17);
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.msec, 0);
  }
}

struct StatusCase {
  uint8_t flags;
  const char16_t* alarmText;
  const char16_t* eventText;
};

// Flag bits 0, 1 and 2 select the project's status characters in order, A, B, C for alarms and +
// and - for events; bits without a character add nothing, so 4 gives an empty event text and 0xF8
// empty texts for both.
TEST_F(ArchMessages, StatusLettersFollowTheFlagBits) {
  const StatusCase cases[] = {
      {0, u"", u""},    {1, u"A", u"+"}, {2, u"B", u"-"},   {4, u"C", u""},
      {5, u"AC", u"+"}, {3, u"AB", u"+-"}, {7, u"ABC", u"+-"}, {0xF8, u"", u""},
  };
  std::vector<MessageRecord> records;
  for (const StatusCase& c : cases) records.push_back(Record(1, c.flags, 1234));
  const uint16_t n = uint16_t(std::size(cases));
  // Count 8 equals capacity, so the ring is full and next = 16 makes slot 0 the oldest, keeping
  // entries in cases order.
  const auto alarmBytes = ArchiveBytes(kAX, 8, n, 16, records, 2);  // full: oldest at 16
  // The event archive has 6 slots, so only the first six cases are checked for events.
  std::vector<MessageRecord> six(records.begin(), records.begin() + 6);
  const auto eventBytes = ArchiveBytes(kEV, 6, 6, 16, six, 1);
  TKVArchAlarms alarmsItem(rt_.get());
  TKVArchEvents eventsItem(rt_.get());
  ASSERT_EQ(alarmsItem.LoadFromStream(&alarmBytes, true), kArchOk);
  ASSERT_EQ(eventsItem.LoadFromStream(&eventBytes, true), kArchOk);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const TKVMsgItem& a = *alarmsItem.Entries()[i];
    EXPECT_EQ(a.StatusText(), cases[i].alarmText);
    EXPECT_EQ(a.StatusFlags, cases[i].flags);
    EXPECT_EQ(a.Value, 1234u);
    EXPECT_EQ(a.StatusChars, (std::array<char16_t, 3>{u'A', u'B', u'C'}));
    if (i < 6) {
      const TKVMsgItem& e = *eventsItem.Entries()[i];
      EXPECT_EQ(e.StatusText(), cases[i].eventText);
      EXPECT_EQ(e.Value, 0u);  // events keep no value
      EXPECT_EQ(e.StatusChars[2], 0);
    }
  }
}

// 300 does not fit in one byte, so only the alarm archive's 16-bit number can carry it intact.
TEST_F(ArchMessages, NumbersComeFromTheProjectsFormat) {
  // Events are format 1: the one-byte number; alarms format 2: the 16-bit number.
  const auto eventBytes = ArchiveBytes(kEV, 6, 1, 32, {Record(2, 1, 0)}, 1);
  const auto alarmBytes = ArchiveBytes(kAX, 8, 1, 32, {Record(300, 1, 0)}, 2);
  TKVArchEvents e(rt_.get());
  TKVArchAlarms a(rt_.get());
  ASSERT_EQ(e.LoadFromStream(&eventBytes, true), kArchOk);
  ASSERT_EQ(a.LoadFromStream(&alarmBytes, true), kArchOk);
  EXPECT_EQ(Numbers(e), std::vector<uint16_t>{2});
  EXPECT_EQ(Numbers(a), std::vector<uint16_t>{300});
}

// Row text is looked up by entry number in the current runtime language; a number the project
// lacks gives an empty text, not a failure.
TEST_F(ArchMessages, RowsCarryTheTextInTheCurrentLanguage) {
  const auto bytes = ArchiveBytes(kAX, 8, 3, 64, {Record(1, 1, 0), Record(12, 5, 0), Record(77, 2, 0)}, 2);
  TKVArchAlarms a(rt_.get());
  ASSERT_EQ(a.LoadFromStream(&bytes, true), kArchOk);
  std::vector<TKVMsgRow> rows;
  rt_->SetLanguage(1033);
  ASSERT_TRUE(a.FillList(rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].entry, a.Entries()[0].get());
  EXPECT_EQ(rows[0].text, u"Pump overload");
  EXPECT_EQ(rows[1].text, u"air pressure low");
  EXPECT_EQ(rows[2].text, u"");  // a number the project does not know
  // Refilling after switching to German yields the German text for the same entries.
  rt_->SetLanguage(1031);
  ASSERT_TRUE(a.FillList(rows));
  EXPECT_EQ(rows[0].text, u"Pumpe überlastet");
  std::u16string text;
  // GetMessageText takes its language as an argument, so 1033 works while the runtime is set to
  // 1031.
  EXPECT_TRUE(a.GetMessageText(a.Entries()[1].get(), 1033, text));
  EXPECT_EQ(text, u"air pressure low");
  // A null entry returns false and also clears the output, which held the English text before.
  EXPECT_FALSE(a.GetMessageText(nullptr, 1033, text));
  EXPECT_EQ(text, u"");
}

struct SortCase {
  int column;
  bool descending;
  std::vector<uint16_t> numbers;  // by entry number
};

// Count 5 with next 96 (slot 5) leaves the ring not full, so entries keep the listed order: 3 with
// flags 2 at 2024 :10, 12 with 1 at 2024 :05, 2 with 4 in 2093, 1 with 5 in 1995, and 2 with 1 at
// 2024 :07.
TEST_F(ArchMessages, RowsSortByEveryColumnBothWays) {
  // Number, state, second: texts are "Pump overload" (1), "Tank 10 level high" (2),
  // "Tank 2 level high" (3), "air pressure low" (12).
  const auto bytes = ArchiveBytes(kAX, 8, 5, 96,
                                  {Record(3, 2, 0, 0x24, 0x10), Record(12, 1, 0, 0x24, 0x05), Record(2, 4, 0, 0x93, 0x00),
                                   Record(1, 5, 0, 0x95, 0x00), Record(2, 1, 0, 0x24, 0x07)},
                                  2);
  TKVArchAlarms a(rt_.get());
  ASSERT_EQ(a.LoadFromStream(&bytes, true), kArchOk);
  rt_->SetLanguage(1033);
  // Descending is not the reverse of ascending: ties keep entry order both ways, so the two flag-1
  // rows give 12 before 2 in each direction. Text order puts "air" before "Pump" and "Tank 2"
  // before "Tank 10", which plain byte comparison would reverse in both pairs.
  const SortCase cases[] = {
      {kMsgColTime, false, {1, 12, 2, 3, 2}},  // 1995, 2024 :05, :07, :10, 2093
      {kMsgColTime, true, {2, 3, 2, 12, 1}},
      {kMsgColId, false, {1, 2, 2, 3, 12}},
      {kMsgColId, true, {12, 3, 2, 2, 1}},
      {kMsgColStatus, false, {12, 2, 3, 2, 1}},  // flags 1, 1, 2, 4, 5; equal keys keep their order
      {kMsgColStatus, true, {1, 2, 3, 12, 2}},
      {kMsgColText, false, {12, 1, 3, 2, 2}},  // air, Pump, Tank 2, Tank 10 (twice)
      {kMsgColText, true, {2, 2, 3, 1, 12}},
  };
  // Rows are refilled for each case because SortMsgRows reorders the vector in place.
  for (const SortCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << (c.descending ? " descending" : ""));
    std::vector<TKVMsgRow> rows;
    ASSERT_TRUE(a.FillList(rows));
    SortMsgRows(rows, c.column, c.descending);
    std::vector<uint16_t> got;
    for (const TKVMsgRow& r : rows) got.push_back(r.entry->Number);
    EXPECT_EQ(got, c.numbers);
  }
}

TEST_F(ArchMessages, OpenFileReadsTheFileAndReportsOneThatCannotBeOpened) {
  const std::string folder = Folder("open");
  const auto bytes = ArchiveBytes(kEV, 6, 2, 48, {Record(1, 1, 9), Record(2, 2, 9)}, 1);
  ASSERT_TRUE(test::WriteBytes(folder + "/event.bin", bytes));
  TKVArchEvents e(rt_.get());
  EXPECT_EQ(e.OpenFile(folder + "/event.bin", true), kArchOk);
  EXPECT_EQ(e.EntryCount(), 2);
  EXPECT_EQ(e.SourceKind, kArchSourcePc);
  EXPECT_EQ(e.Source, folder + "/event.bin");
  EXPECT_EQ(e.Port, 102);

  // An empty path is not an error: the result is kArchOk and the two entries loaded before are
  // gone.
  EXPECT_EQ(e.OpenFile("", true), kArchOk);
  EXPECT_EQ(e.EntryCount(), 0);

  // A missing file gives kArchAccess either way; the box appears only with showing on.
  EXPECT_EQ(e.OpenFile(folder + "/missing.bin", false), kArchAccess);
  EXPECT_TRUE(ui_.boxes.empty());
  EXPECT_EQ(e.OpenFile(folder + "/missing.bin", true), kArchAccess);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first, "Cannot open file \"" + folder + "/missing.bin\".");
  // A folder or a pipe under the file's name is no archive file and never blocks.
  EXPECT_EQ(e.OpenFile(folder, false), kArchAccess);
  // A named pipe with no writer; the call returning at all, with kArchAccess, is what is checked.
  ASSERT_EQ(::mkfifo((folder + "/fifo.bin").c_str(), 0600), 0);
  EXPECT_EQ(e.OpenFile(folder + "/fifo.bin", false), kArchAccess);

  // An empty file is an empty archive.
  ASSERT_TRUE(test::WriteBytes(folder + "/empty.bin", {}));
  EXPECT_EQ(e.OpenFile(folder + "/empty.bin", true), kArchOk);
}

// ReadIn asks the scripted device for the archive at the given address and port and decodes what
// it returns.
TEST_F(ArchMessages, ReadInDecodesWhatTheDeviceSent) {
  TKVArchAlarms a(rt_.get());
  // The fields are the transfer error, whether a file was received, and its bytes, in the order
  // ScriptedDevice builds them.
  device_.alarmRead = {0, true, ArchiveBytes(kAX, 8, 1, 32, {Record(2, 1, 5)}, 2)};
  EXPECT_EQ(a.ReadIn("192.168.1.20", 102, true), kArchOk);
  EXPECT_EQ(device_.calls, std::vector<std::string>{"read alarm.bin 192.168.1.20:102"});
  EXPECT_EQ(Numbers(a), std::vector<uint16_t>{2});
  EXPECT_EQ(a.SourceKind, kArchSourceDevice);
  EXPECT_EQ(a.Source, "192.168.1.20");

  // Missing on the device: no file, no error, an empty archive.
  device_.alarmRead = {0, false, {}};
  // With showing off, ReadIn passes closeWhenMissing as true, which the call log marks with "
  // quiet".
  EXPECT_EQ(a.ReadIn("192.168.1.20", 102, false), kArchOk);
  EXPECT_EQ(a.EntryCount(), 0);
  EXPECT_EQ(device_.calls.back(), "read alarm.bin 192.168.1.20:102 quiet");

  // A nonzero transfer error is reported as kArchAccess.
  device_.alarmRead = {-4, false, {}};
  EXPECT_EQ(a.ReadIn("192.168.1.20", 102, true), kArchAccess);

  // A damaged file from the device is refused like one from disk.
  device_.alarmRead = {0, true, ArchiveBytes(kAX, 5, 1, 32, {Record(2, 1, 5)}, 2)};
  // Capacity 5 differs from the project's 8. Unlike LoadFromStream, ReadIn still returns kArchOk
  // for the refused file; the entries are dropped and the invalid-file box is shown.
  EXPECT_EQ(a.ReadIn("192.168.1.20", 102, true), kArchOk);
  EXPECT_EQ(a.EntryCount(), 0);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first, "Invalid file:\r\n");

  const size_t calls = device_.calls.size();
  // An empty address returns kArchOk without calling the device.
  EXPECT_EQ(a.ReadIn("", 102, true), kArchOk);
  EXPECT_EQ(device_.calls.size(), calls);
}

TEST_F(ArchMessages, DeletingOnThePcAsksFirst) {
  const std::string folder = Folder("delete");
  const std::string path = folder + "/alarm.bin";
  ASSERT_TRUE(test::WriteBytes(path, ArchiveBytes(kAX, 8, 1, 32, {Record(1, 1, 0)}, 2)));
  TKVArchAlarms a(rt_.get());
  ASSERT_EQ(a.OpenFile(path, true), kArchOk);
  ASSERT_TRUE(a.CanAction(kArchActionDelete));

  // The scripted UI answers the confirmation with whatever ui_.answer holds.
  ui_.answer = kArchAnswerNo;
  EXPECT_EQ(a.DoAction(kArchActionDelete), kArchRefused);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].first,
            "The deleted message archive cannot be restored back.\r\n\r\n"
            "Do you really want to delete the message archive?");
  EXPECT_EQ(ui_.boxes[0].second, kArchBoxQuestionYesNo);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(a.EntryCount(), 1);

  ui_.answer = kArchAnswerYes;
  EXPECT_EQ(a.DoAction(kArchActionDelete), kArchOk);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(a.EntryCount(), 0);
  EXPECT_FALSE(a.CanDelete());
  EXPECT_EQ(a.DoDelete(), kArchRefused);  // nothing left
  // A PC source never reaches the device.
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(ArchMessages, DeletingOnTheDeviceGoesThroughTheTransfer) {
  // Answering yes up front lets any confirmation pass, so the result depends only on
  // device_.deleteOk.
  ui_.answer = kArchAnswerYes;
  TKVArchEvents e(rt_.get());
  device_.eventRead = {0, true, ArchiveBytes(kEV, 6, 1, 32, {Record(1, 1, 0)}, 1)};
  ASSERT_EQ(e.ReadIn("10.1.1.1", 1102, true), kArchOk);

  device_.deleteOk = false;
  // When the device delete fails the entries are kept.
  EXPECT_EQ(e.DoDelete(), kArchRefused);
  EXPECT_EQ(e.EntryCount(), 1);
  device_.deleteOk = true;
  EXPECT_EQ(e.DoDelete(), kArchOk);
  EXPECT_EQ(e.EntryCount(), 0);
  // Address and port come from the earlier ReadIn.
  EXPECT_EQ(device_.calls.back(), "delete event.bin 10.1.1.1:1102");

  // Decoded from a stream alone, there is nowhere to delete it.
  const auto bytes = ArchiveBytes(kEV, 6, 1, 32, {Record(1, 1, 0)}, 1);
  TKVArchEvents loose(rt_.get());
  ASSERT_EQ(loose.LoadFromStream(&bytes, true), kArchOk);
  EXPECT_EQ(loose.DoDelete(), kArchRefused);
}

TEST_F(ArchMessages, ExportNeedsEntriesAndTheDialog) {
  TKVArchAlarms a(rt_.get());
  // With no entries export is not offered and DoExport returns kArchInvalid.
  EXPECT_FALSE(a.CanExport());
  EXPECT_EQ(a.DoExport(), kArchInvalid);
  const auto bytes = ArchiveBytes(kAX, 8, 1, 32, {Record(1, 1, 0)}, 2);
  ASSERT_EQ(a.LoadFromStream(&bytes, true), kArchOk);
  EXPECT_TRUE(a.CanAction(kArchActionExport));
  // A static lets the lambda record the item without capturing anything.
  static TKVArchMessages* shown = nullptr;
  TKVArchMessages::SetExportDialog([](TKVArchMessages& m) {
    shown = &m;
    return 0;
  });
  // With a dialog set, DoAction hands it this archive item.
  EXPECT_EQ(a.DoAction(kArchActionExport), kArchOk);
  EXPECT_EQ(shown, &a);
  // The dialog is set on the class, not the item, so it is cleared before later tests.
  TKVArchMessages::SetExportDialog(nullptr);
}

}  // namespace
}  // namespace kv
