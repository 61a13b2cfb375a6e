/*
 * Checks the alarm and event message archive against byte images built by hand: the 16-byte record
 * in its two formats, the two-character file signatures, the write-buffer ring that collects
 * records, and the archive file that WriteArchiveFile fills from it. Records enter the buffer
 * through AppendToWriteBuffer and wait there until WriteArchiveFile moves them into a fixed-size
 * ring of slots behind a 16-byte file header. They are read back through ReadArchive, ArchiveSlot
 * or ArchiveFileReader. Expected bytes come from the local Bytes builder, not from the encoder
 * under test, so any change to the layout shows up as a mismatch. File cases each get their own
 * temporary folder and start from a freshly reset buffer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/alarms/MessageArchive.h"

using namespace kv::alarms;
namespace fs = std::filesystem;

namespace {

// Builds expected bytes by hand, independent of the code under test.
class Bytes {
 public:
  // Appends one byte; the cast keeps only the low eight bits of larger values.
  Bytes& u8(unsigned v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  // Little-endian, low byte first, so u16(0x1234) gives 0x34 then 0x12.
  Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  // Low half first, so u32(0xDEADBEEF) gives EF BE AD DE.
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Copies the characters up to the terminating zero, which is not copied.
  Bytes& chars(const char* s) {
    while (*s) u8(static_cast<unsigned char>(*s++));
    return *this;
  }
  Bytes& zeros(size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& v) {
    b_.insert(b_.end(), v.begin(), v.end());
    return *this;
  }
  const std::vector<uint8_t>& get() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// Lays out the 16-byte file header: two signature characters, a zero u16, then capacity, count,
// the u32 byte offset of the next slot to write, and a zero u32. For example, Header("AL", 10, 3,
// 64) is a ring of ten slots holding three records, with the next write at 16 + 3 × 16.
std::vector<uint8_t> Header(const char* sig, unsigned capacity, unsigned count, uint32_t next) {
  return Bytes().chars(sig).u16(0).u16(capacity).u16(count).u32(next).u32(0).get();
}

// A record that differs in every field from its neighbours.
MessageRecord Rec(unsigned i) {
  MessageRecord r;
  // The sixth byte holds (i / 10) % 6 in its high nibble and i % 10 in its low one, so it repeats
  // only every 60 records; the last byte runs 1 to 7.
  r.stamp = {0x24, 0x05, static_cast<uint8_t>(0x10 + i % 10), 0x12, 0x34,
             static_cast<uint8_t>(((i / 10) % 6) << 4 | (i % 10)), 0, static_cast<uint8_t>(1 + i % 7)};
  static const uint8_t kStates[] = {kStateCame, kStateWent, kStateAcknowledged, kStateCameNoAck};
  // The state cycles with period four, and the number runs 1 to 128, which still fits the one-byte
  // number field of format 1.
  r.state = kStates[i % 4];
  r.number = static_cast<uint16_t>(1 + i % 128);
  // The value is distinct for every i, so a mismatch shows which record landed in a slot.
  r.value = i * 1000u + 7u;
  return r;
}

// Encodes a record without EncodeRecord: eight stamp bytes and the state come first. Format 2 then
// puts a zero byte and the u16 number, while any other format puts the number byte and a zero u16.
// The u32 value ends the 16 bytes.
std::vector<uint8_t> RecBytes(const MessageRecord& r, int format) {
  Bytes b;
  for (uint8_t s : r.stamp) b.u8(s);
  b.u8(r.state);
  if (format == 2) {
    b.u8(0).u16(r.number);
  } else {
    b.u8(r.number).u16(0);
  }
  return b.u32(r.value).get();
}

// A file that cannot be opened yields no characters and gives an empty vector.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  // Truncation makes the file hold exactly these bytes, whatever it held before.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// at + n must not exceed v.size(), since the iterators are not checked.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t at, size_t n) {
  return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(at),
                              v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Gives each file case a folder of its own and a reset write buffer; Append fills the buffer from
// Rec.
class ArchiveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id plus the case name keeps parallel runs and different cases apart.
    dir_ = fs::temp_directory_path() /
           ("kv-msgarch-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier aborted run left under the same name.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    buffer_.assign(kWriteBufferSize, 0xEE);  // a retain block is never trusted to be clean
    // Reset must turn the 0xEE block into an empty ring, so every case starts with nothing
    // waiting.
    ResetWriteBuffer(buffer_);
  }
  void TearDown() override {
    std::error_code ec;
    // Restores owner rights on the folder before removing it; the error_code overloads keep
    // teardown from throwing if either step fails.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }
  void Append(unsigned from, unsigned to, int format = 1) {
    // Appends Rec(from) up to Rec(to - 1) in the given format.
    for (unsigned i = from; i < to; ++i) AppendToWriteBuffer(buffer_, Rec(i), format);
  }
  fs::path dir_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

TEST(MessageRecord, EncodesBothFormatsByteForByte) {
  struct Case {
    MessageRecord r;
    int format;
    std::vector<uint8_t> bytes;
  };
  const std::array<uint8_t, 8> stamp = {0x99, 0x12, 0x31, 0x23, 0x59, 0x58, 0, 7};
  // The cases cover the largest one-byte number in format 1, a two-byte number in format 2, and
  // zero stamps with the smallest and largest numbers.
  const Case cases[] = {
      {{stamp, kStateCame, 128, 0xDEADBEEF}, 1,
       Bytes().u8(0x99).u8(0x12).u8(0x31).u8(0x23).u8(0x59).u8(0x58).u8(0).u8(7)
           .u8(1).u8(128).u16(0).u32(0xDEADBEEF).get()},
      {{stamp, kStateCameNoAck, 0x1234, 42}, 2,
       Bytes().u8(0x99).u8(0x12).u8(0x31).u8(0x23).u8(0x59).u8(0x58).u8(0).u8(7)
           .u8(5).u8(0).u16(0x1234).u32(42).get()},
      {{{}, kStateAcknowledged, 1, 0}, 1, Bytes().zeros(8).u8(4).u8(1).u16(0).u32(0).get()},
      {{{}, kStateWent, 65535, 0}, 2, Bytes().zeros(8).u8(2).u8(0).u16(0xFFFF).u32(0).get()},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, kRecordSize> out;
    // Prefilled with 0xAA, so any byte the encoder leaves unwritten breaks the comparison.
    out.fill(0xAA);
    EncodeRecord(c.r, c.format, out);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.bytes) << "format " << c.format;
    std::array<uint8_t, kRecordSize> in;
    std::copy(c.bytes.begin(), c.bytes.end(), in.begin());
    // Decoding the expected bytes must return the record, so each case checks both directions.
    EXPECT_EQ(DecodeRecord(in, c.format), c.r) << "format " << c.format;
  }
}

TEST(MessageRecord, DecodeTakesTheNumberOnlyFromItsFormatsField) {
  // Byte 9 and the u16 at 10 both set: each format reads only its own.
  std::array<uint8_t, kRecordSize> in{};
  // Byte 8 is the state; the number is the byte at 9 in format 1 and the little-endian u16 at 10
  // in format 2.
  in[8] = kStateWent;
  in[9] = 0x21;
  in[10] = 0x34;
  in[11] = 0x12;
  EXPECT_EQ(DecodeRecord(in, 1).number, 0x21);
  EXPECT_EQ(DecodeRecord(in, 2).number, 0x1234);
}

TEST(MessageArchive, Signatures) {
  struct Case {
    MessageKind kind;
    int format;
    const char* text;
  };
  const Case cases[] = {{MessageKind::kAlarm, 1, "AL"}, {MessageKind::kAlarm, 2, "AX"},
                        {MessageKind::kEvent, 1, "EV"}, {MessageKind::kEvent, 2, "EX"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = Bytes().chars(c.text).get();
    // A signature is the two characters read as a little-endian u16, first character low: "AL"
    // gives 0x41 | 0x4C << 8 = 0x4C41.
    EXPECT_EQ(ArchiveSignature(c.kind, c.format), b[0] | b[1] << 8) << c.text;
  }
  EXPECT_EQ(ArchiveSignature(MessageKind::kAlarm, 1), 0x4C41);
  EXPECT_EQ(ArchiveSignature(MessageKind::kEvent, 2), 0x5845);
  // Formats other than 1 and 2 give signature 0.
  EXPECT_EQ(ArchiveSignature(MessageKind::kAlarm, 0), 0);
  EXPECT_EQ(ArchiveSignature(MessageKind::kEvent, 3), 0);
}

TEST(WriteBuffer, AppendStoresAtTheWriteIndexAndAdvancesIt) {
  // Filled with 0xEE, so it is the reset that zeroes the indexes.
  std::vector<uint8_t> buffer(kWriteBufferSize, 0xEE);
  ResetWriteBuffer(buffer);
  // The block starts with a u16 write index and a u16 read index; records follow from offset 4 in
  // 16-byte slots.
  EXPECT_EQ(Slice(buffer, 0, 4), Bytes().u16(0).u16(0).get());
  EXPECT_EQ(WaitingRecords(buffer), 0u);
  AppendToWriteBuffer(buffer, Rec(0), 1);
  // Each append encodes in its own format, so one block can hold both.
  AppendToWriteBuffer(buffer, Rec(1), 2);
  EXPECT_EQ(WaitingRecords(buffer), 2u);
  EXPECT_EQ(Slice(buffer, 0, 4), Bytes().u16(2).u16(0).get());
  EXPECT_EQ(Slice(buffer, 4, 16), RecBytes(Rec(0), 1));
  EXPECT_EQ(Slice(buffer, 20, 16), RecBytes(Rec(1), 2));
}

TEST(WriteBuffer, OverflowDropsTheOldestAndKeeps255) {
  std::vector<uint8_t> buffer(kWriteBufferSize, 0);
  ResetWriteBuffer(buffer);
  // 255 appends fill all slots but one: write index 255, read index 0.
  for (unsigned i = 0; i < 255; ++i) AppendToWriteBuffer(buffer, Rec(i), 1);
  EXPECT_EQ(WaitingRecords(buffer), 255u);
  EXPECT_EQ(Slice(buffer, 0, 4), Bytes().u16(255).u16(0).get());
  AppendToWriteBuffer(buffer, Rec(255), 1);  // meets the read index: record 0 is lost
  EXPECT_EQ(WaitingRecords(buffer), 255u);
  // The write index wraps from 256 to 0 and the read index steps past the lost record, so the
  // 256-slot ring never holds more than 255 waiting.
  EXPECT_EQ(Slice(buffer, 0, 4), Bytes().u16(0).u16(1).get());
  for (unsigned i = 256; i < 300; ++i) AppendToWriteBuffer(buffer, Rec(i), 1);
  EXPECT_EQ(WaitingRecords(buffer), 255u);
  // After 300 appends the write index is 300 % 256 = 44 and the read index is 300 - 255 = 45, so
  // records 45 to 299 wait.
  EXPECT_EQ(Slice(buffer, 0, 4), Bytes().u16(300 % 256).u16(45).get());
}

TEST(WriteBuffer, ShortOrDamagedBlocksStayInside) {
  // One byte short of kWriteBufferSize: reset and append must leave every byte unchanged and
  // report nothing waiting.
  std::vector<uint8_t> shortBlock(kWriteBufferSize - 1, 0x55);
  const std::vector<uint8_t> before = shortBlock;
  ResetWriteBuffer(shortBlock);
  AppendToWriteBuffer(shortBlock, Rec(0), 1);
  EXPECT_EQ(shortBlock, before);
  EXPECT_EQ(WaitingRecords(shortBlock), 0u);

  // Indexes beyond the ring are taken modulo 256.
  std::vector<uint8_t> damaged(kWriteBufferSize, 0);
  damaged[0] = 0xFF;
  damaged[1] = 0xFF;  // write index 65535 -> 255
  // Write index 255 with read index 0 counts as 255 waiting.
  EXPECT_EQ(WaitingRecords(damaged), 255u);
  AppendToWriteBuffer(damaged, Rec(3), 1);
  // The wrapped index addresses the last slot, 4 + 255 × 16.
  EXPECT_EQ(Slice(damaged, 4 + 255 * 16, 16), RecBytes(Rec(3), 1));
}

TEST_F(ArchiveFileTest, NewFileGetsHeaderAndRecords) {
  const fs::path path = dir_ / "alarm.bin";
  Append(0, 3);
  // Alarm kind, format 1, ten slots.
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  // A successful write empties the buffer.
  EXPECT_EQ(WaitingRecords(buffer_), 0u);
  const std::vector<uint8_t> file = ReadFile(path);
  // The whole ring is sized at once: 16 header bytes plus ten zeroed slots.
  ASSERT_EQ(file.size(), 16u + 10 * 16);
  // Next is 64 = 16 + 3 × 16; the seven unused slots stay zero.
  const std::vector<uint8_t> expected = Bytes()
                                            .raw(Header("AL", 10, 3, 64))
                                            .raw(RecBytes(Rec(0), 1))
                                            .raw(RecBytes(Rec(1), 1))
                                            .raw(RecBytes(Rec(2), 1))
                                            .zeros(7 * 16)
                                            .get();
  EXPECT_EQ(file, expected);
}

TEST_F(ArchiveFileTest, FormatTwoEventsUseTheirSignatureAndWideNumbers) {
  const fs::path path = dir_ / "event.bin";
  MessageRecord r = Rec(0);
  // 700 needs the u16 number field of format 2.
  r.number = 700;
  AppendToWriteBuffer(buffer_, r, 2);
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kEvent, 2, 4, buffer_));
  const std::vector<uint8_t> file = ReadFile(path);
  // Four slots give 16 + 4 × 16 bytes, and next is 32 after the single record.
  EXPECT_EQ(file, Bytes().raw(Header("EX", 4, 1, 32)).raw(RecBytes(r, 2)).zeros(3 * 16).get());
  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(file, 2, &c));
  ASSERT_EQ(c.records.size(), 1u);
  EXPECT_EQ(c.records[0], r);
}

TEST_F(ArchiveFileTest, GoodFileIsContinued) {
  const fs::path path = dir_ / "alarm.bin";
  Append(0, 3);
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  Append(3, 5);
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  const std::vector<uint8_t> file = ReadFile(path);
  // The second write keeps the existing header and slots and continues at offset 64, so count
  // becomes 5 and next becomes 16 + 5 × 16 = 96.
  EXPECT_EQ(Slice(file, 0, 16), Header("AL", 10, 5, 96));
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(Slice(file, 16 + 16 * i, 16), RecBytes(Rec(i), 1)) << i;
}

TEST_F(ArchiveFileTest, NothingWaitingOrNoArchiveLeavesTheDiskAlone) {
  const fs::path path = dir_ / "alarm.bin";
  // Nothing waiting counts as success and creates no file.
  EXPECT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_FALSE(fs::exists(path));
  Append(0, 2);
  // Capacity 0 also returns true without creating a file, and the records stay waiting.
  EXPECT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 0, buffer_));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(WaitingRecords(buffer_), 2u);
}

TEST_F(ArchiveFileTest, FileThatDoesNotFitIsRebuilt) {
  // An alarm file of format 1, capacity 10 (176 bytes) is wanted; each of these starts over at 16.
  const std::vector<uint8_t> filler(160, 0x77);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Each case breaks one check the writer makes: length 16 + 10 × 16, alarm format-1 signature,
  // capacity 10, count not above capacity, and next from 16 up to but excluding 176.
  const Case cases[] = {
      {"shorter", Bytes().raw(Header("AL", 10, 4, 80)).zeros(100).get()},
      {"longer", Bytes().raw(Header("AL", 10, 4, 80)).raw(filler).zeros(16).get()},
      {"empty", {}},
      {"event signature", Bytes().raw(Header("EV", 10, 4, 80)).raw(filler).get()},
      {"other format", Bytes().raw(Header("AX", 10, 4, 80)).raw(filler).get()},
      {"other capacity", Bytes().raw(Header("AL", 9, 4, 80)).raw(filler).get()},
      {"count above capacity", Bytes().raw(Header("AL", 10, 11, 80)).raw(filler).get()},
      {"offset inside header", Bytes().raw(Header("AL", 10, 4, 15)).raw(filler).get()},
      {"offset at the end", Bytes().raw(Header("AL", 10, 4, 176)).raw(filler).get()},
      {"offset far out", Bytes().raw(Header("AL", 10, 4, 0xFFFFFFF0u)).raw(filler).get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "alarm.bin";
    WriteFile(path, c.bytes);
    // Each pass starts from an empty buffer and two records, since the previous write emptied it.
    ResetWriteBuffer(buffer_);
    Append(0, 2);
    ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_EQ(file.size(), 176u);
    // Starting over gives count 2 and next 16 + 2 × 16 = 48, whatever the old header said.
    EXPECT_EQ(Slice(file, 0, 16), Header("AL", 10, 2, 48));
    EXPECT_EQ(Slice(file, 16, 16), RecBytes(Rec(0), 1));
    EXPECT_EQ(Slice(file, 32, 16), RecBytes(Rec(1), 1));
    ArchiveContents contents;
    ASSERT_TRUE(ReadArchive(file, 1, &contents));
    EXPECT_EQ(contents.records, (std::vector<MessageRecord>{Rec(0), Rec(1)}));
  }
}

TEST_F(ArchiveFileTest, HeaderAtTheLimitsIsContinued) {
  struct Case {
    const char* name;
    unsigned count;
    uint32_t next;
    unsigned newCount;
    uint32_t newNext;
  };
  // Each case starts from a valid 176-byte file, and the count stops at the capacity once the ring
  // is full. With next 150, 26 bytes are left, so the first record goes to 150. Only 10 bytes
  // remain after 166, so the second record wraps to 16, which leaves next at 32 and count at 2.
  const Case cases[] = {
      {"full ring at the last slot", 10, 160, 10, 32},  // 160 + 2 x 16 wraps once
      {"count equals capacity", 10, 16, 10, 48},
      {"offset off the slot grid", 3, 170, 5, 48},  // 6 bytes left: wraps before writing
      {"offset off the grid, one slot left", 0, 150, 2, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "alarm.bin";
    // The header plus 160 zero bytes is exactly 16 + 10 × 16, so only the header values are under
    // test.
    WriteFile(path, Bytes().raw(Header("AL", 10, c.count, c.next)).zeros(160).get());
    ResetWriteBuffer(buffer_);
    Append(0, 2);
    ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_EQ(file.size(), 176u);
    EXPECT_EQ(Slice(file, 0, 16), Header("AL", 10, c.newCount, c.newNext));
  }
}

TEST_F(ArchiveFileTest, HundredSlotsHundredFiftyRecords) {
  const fs::path path = dir_ / "alarm.bin";
  // In three steps, so the ring also wraps between two calls.
  for (unsigned step = 0; step < 3; ++step) {
    // Step 0 fills slots 0–49. Step 1 fills slots 50–99 and reaches the end of the ring. Step 2
    // wraps and overwrites slots 0–49 with records 100–149.
    Append(step * 50, step * 50 + 50);
    ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 100, buffer_));
  }
  const std::vector<uint8_t> file = ReadFile(path);
  ASSERT_EQ(file.size(), 16u + 100 * 16);
  // The ring is full, so count stays at 100 and next points at slot 50, which holds the oldest
  // record.
  EXPECT_EQ(Slice(file, 0, 16), Header("AL", 100, 100, 16 + 50 * 16));
  EXPECT_EQ(Slice(file, 16, 16), RecBytes(Rec(100), 1));
  EXPECT_EQ(Slice(file, 16 + 50 * 16, 16), RecBytes(Rec(50), 1));

  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(file, 1, &c));
  EXPECT_EQ(c.capacity, 100);
  EXPECT_EQ(c.count, 100);
  EXPECT_EQ(c.next, 16u + 50 * 16);
  ASSERT_EQ(c.records.size(), 100u);
  // A full ring is read oldest first from the next offset, so Rec(50) to Rec(149) come out in
  // order.
  for (unsigned i = 0; i < 100; ++i) EXPECT_EQ(c.records[i], Rec(50 + i)) << i;
}

TEST_F(ArchiveFileTest, HundredFiftyRecordsInOneStep) {
  const fs::path path = dir_ / "event.bin";
  Append(0, 150);
  // 150 records into 100 slots wrap within one call and end with the same header as the three-step
  // run.
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kEvent, 1, 100, buffer_));
  const std::vector<uint8_t> file = ReadFile(path);
  EXPECT_EQ(Slice(file, 0, 16), Header("EV", 100, 100, 16 + 50 * 16));
  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(file, 1, &c));
  ASSERT_EQ(c.records.size(), 100u);
  for (unsigned i = 0; i < 100; ++i) EXPECT_EQ(c.records[i], Rec(50 + i)) << i;
}

TEST_F(ArchiveFileTest, OverflowedBufferWritesTheNewest255) {
  // The ring of the write buffer wraps, so the records go out in two runs.
  const fs::path path = dir_ / "alarm.bin";
  // 300 appends leave the newest 255, records 45 to 299, and the buffer's read index sits above
  // its write index.
  Append(0, 300, 2);
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 2, 400, buffer_));
  const std::vector<uint8_t> file = ReadFile(path);
  // 400 slots take all 255 records without wrapping, so next is 16 + 255 × 16.
  EXPECT_EQ(Slice(file, 0, 16), Header("AX", 400, 255, 16 + 255 * 16));
  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(file, 2, &c));
  ASSERT_EQ(c.records.size(), 255u);
  for (unsigned i = 0; i < 255; ++i) EXPECT_EQ(c.records[i], Rec(45 + i)) << i;
}

TEST_F(ArchiveFileTest, UnwritableFolderKeepsRecordsWaitingUntilItWorks) {
  // A folder path that runs through a plain file fails even for root.
  const fs::path blocker = dir_ / "archive";
  WriteFile(blocker, {1, 2, 3});
  const fs::path path = blocker / "alarm.bin";
  Append(0, 4);
  // A failed write returns false and keeps all four records waiting.
  EXPECT_FALSE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_EQ(WaitingRecords(buffer_), 4u);
  // Appends made after a failure add to the waiting records.
  Append(4, 5);
  EXPECT_FALSE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_EQ(WaitingRecords(buffer_), 5u);

  fs::remove(blocker);
  fs::create_directory(blocker);
  // Once the folder exists, the retried write takes all five records in order.
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_EQ(WaitingRecords(buffer_), 0u);
  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(ReadFile(path), 1, &c));
  EXPECT_EQ(c.records, (std::vector<MessageRecord>{Rec(0), Rec(1), Rec(2), Rec(3), Rec(4)}));
}

TEST_F(ArchiveFileTest, ReadOnlyFolderKeepsRecordsWaiting) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a read-only folder is still writable";
  const fs::path folder = dir_ / "ro";
  fs::create_directory(folder);
  // Read and search rights without write, so no file can be created inside.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  Append(0, 2);
  EXPECT_FALSE(WriteArchiveFile(folder / "alarm.bin", MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_EQ(WaitingRecords(buffer_), 2u);
  // With write rights restored, the same waiting records go out.
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(WriteArchiveFile(folder / "alarm.bin", MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_EQ(WaitingRecords(buffer_), 0u);
}

TEST_F(ArchiveFileTest, ReadOnlyFileKeepsRecordsWaiting) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: a read-only file is still writable";
  const fs::path path = dir_ / "alarm.bin";
  // An empty file with only read rights for the owner, so the write cannot succeed and the records
  // must stay.
  WriteFile(path, {});
  fs::permissions(path, fs::perms::owner_read);
  Append(0, 2);
  EXPECT_FALSE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 10, buffer_));
  EXPECT_EQ(WaitingRecords(buffer_), 2u);
}

TEST(ReadArchive, RingNotYetFullStartsAt16) {
  Bytes b;
  b.raw(Header("AL", 4, 2, 48)).raw(RecBytes(Rec(7), 1)).raw(RecBytes(Rec(8), 1));
  b.raw(RecBytes(Rec(9), 1)).raw(RecBytes(Rec(10), 1));  // stale slots beyond the count
  ArchiveContents c;
  // Count 2 is below capacity 4, so reading starts at offset 16 and stops at the count.
  ASSERT_TRUE(ReadArchive(b.get(), 1, &c));
  EXPECT_EQ(c.signature, 0x4C41);
  EXPECT_EQ(c.records, (std::vector<MessageRecord>{Rec(7), Rec(8)}));
}

TEST(ReadArchive, FullRingStartsAtTheNextOffsetAndWraps) {
  Bytes b;
  // A full ring of three with next 32, which is slot 1: reading starts there with the oldest and
  // wraps to slot 0, giving 3, 4, 5.
  b.raw(Header("EX", 3, 3, 32));
  for (unsigned i : {5u, 3u, 4u}) b.raw(RecBytes(Rec(i), 2));
  b.zeros(20);  // bytes after the ring are ignored
  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(b.get(), 2, &c));
  EXPECT_EQ(c.records, (std::vector<MessageRecord>{Rec(3), Rec(4), Rec(5)}));
}

TEST(ReadArchive, OffsetOffTheSlotGridStaysInside) {
  // A full ring of two with the next offset 8 bytes into the last slot: the reader takes
  // that position as the writer would, then wraps to 16 instead of running off the end.
  Bytes b;
  // Reading starts at 24 and takes bytes 24 to 40. Only 8 bytes remain before the ring end at 48,
  // so the reader wraps to 16 and takes Rec(1) as the second record.
  b.raw(Header("AL", 2, 2, 24)).raw(RecBytes(Rec(1), 1)).raw(RecBytes(Rec(2), 1));
  ArchiveContents c;
  ASSERT_TRUE(ReadArchive(b.get(), 1, &c));
  ASSERT_EQ(c.records.size(), 2u);
  EXPECT_EQ(c.records[1], Rec(1));
}

TEST(ReadArchive, RejectsWhatCannotBeTrusted) {
  struct Case {
    const char* name;
    int format;
    std::vector<uint8_t> bytes;
  };
  const std::vector<uint8_t> slots(64, 0x31);
  // Each case fails one rule. The rules are: at least 16 header bytes; at least 16 + capacity × 16
  // bytes in all; a signature of the requested format; format 1 or 2; count not above capacity;
  // next from 16 up to but excluding the ring end; and a capacity above zero.
  const Case cases[] = {
      {"empty", 1, {}},
      {"header cut short", 1, Slice(Header("AL", 0, 0, 16), 0, 15)},
      {"records cut short", 1, Bytes().raw(Header("AL", 4, 1, 32)).zeros(63).get()},
      {"signature of the other format", 1, Bytes().raw(Header("AX", 4, 1, 32)).raw(slots).get()},
      {"unknown signature", 2, Bytes().raw(Header("ZZ", 4, 1, 32)).raw(slots).get()},
      {"unknown format", 3, Bytes().raw(Header("AL", 4, 1, 32)).raw(slots).get()},
      {"count above capacity", 1, Bytes().raw(Header("EV", 4, 5, 32)).raw(slots).get()},
      {"offset inside header", 1, Bytes().raw(Header("EV", 4, 1, 8)).raw(slots).get()},
      {"offset at the ring end", 1, Bytes().raw(Header("EV", 4, 4, 80)).raw(slots).get()},
      {"offset past a longer file", 1,
       Bytes().raw(Header("EV", 4, 4, 90)).raw(slots).zeros(32).get()},
      {"no slots at all", 1, Bytes().raw(Header("AL", 0, 0, 16)).raw(slots).get()},
      {"huge capacity", 2, Bytes().raw(Header("AX", 0xFFFF, 0, 16)).raw(slots).get()},
  };
  for (const Case& c : cases) {
    ArchiveContents contents;
    // Filled beforehand to show that a rejected read leaves records empty.
    contents.records.resize(3);
    EXPECT_FALSE(ReadArchive(c.bytes, c.format, &contents)) << c.name;
    EXPECT_TRUE(contents.records.empty()) << c.name;
  }
}

TEST(ReadArchive, AcceptsBothKindsOfItsFormat) {
  for (const char* sig : {"AL", "EV"}) {
    ArchiveContents c;
    // A one-slot ring with count 0 is valid and yields no records; format 1 accepts either kind.
    EXPECT_TRUE(ReadArchive(Bytes().raw(Header(sig, 1, 0, 16)).zeros(16).get(), 1, &c)) << sig;
    EXPECT_TRUE(c.records.empty());
  }
}

TEST(ArchiveHeader, DecodesTheStoredFields) {
  // Capacity 300 and count 299 need both bytes of their u16 fields.
  const std::vector<uint8_t> b = Header("EX", 300, 299, 16 + 16 * 299);
  const ArchiveHeader h = DecodeArchiveHeader(std::span<const uint8_t, kFileHeaderSize>(b.data(), kFileHeaderSize));
  EXPECT_EQ(h.signature, 0x5845);
  EXPECT_EQ(h.capacity, 300);
  EXPECT_EQ(h.count, 299);
  EXPECT_EQ(h.next, 16u + 16u * 299u);
}

// Slots in reading order, as a reader taking one record at a time finds them.
TEST(ArchiveSlot, FollowsTheRingInBothOrders) {
  // ArchiveSlot(h, k, newestFirst) gives the slot of the k-th record. In a full ring of four with
  // next 48 (slot 2), oldest first runs 2, 3, 0, 1, and newest first goes backwards from slot 1.
  // When the ring is not full, oldest first starts at slot 0 and newest first at count - 1. Any k
  // at or past the count wraps around.
  struct Case {
    const char* name;
    uint16_t capacity, count;
    uint32_t next;
    bool newestFirst;
    std::vector<size_t> slots;  // for k = 0, 1, ...
  } const cases[] = {
      {"not full, newest first", 5, 3, 64, true, {2, 1, 0, 2}},
      {"not full, oldest first", 5, 3, 64, false, {0, 1, 2, 0}},
      {"full, newest first", 4, 4, 48, true, {1, 0, 3, 2, 1}},
      {"full, oldest first", 4, 4, 48, false, {2, 3, 0, 1, 2}},
      {"full, next at 16", 3, 3, 16, true, {2, 1, 0}},
      {"full, next at 16, oldest first", 3, 3, 16, false, {0, 1, 2}},
      {"one record", 8, 1, 32, true, {0, 0}},
      // Damaged headers still answer below the count.
      {"next past the count", 4, 2, 16 + 16 * 9, true, {0, 1, 0}},
      {"next inside the header", 4, 4, 4, true, {3, 2}},
      {"count above capacity, oldest first", 2, 5, 48, false, {0, 1, 2, 3, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArchiveHeader h{0x4C41, c.capacity, c.count, c.next};
    std::vector<size_t> got;
    for (size_t k = 0; k < c.slots.size(); ++k) got.push_back(ArchiveSlot(h, k, c.newestFirst));
    EXPECT_EQ(got, c.slots);
  }
  // With no records the answer is slot 0.
  EXPECT_EQ(ArchiveSlot(ArchiveHeader{0x4C41, 4, 0, 16}, 3, true), 0u) << "no records";
}

// The reader gives the header and runs of slots as the writer left them.
TEST_F(ArchiveFileTest, ReaderTakesHeaderAndSlots) {
  const fs::path path = dir_ / "alarm.bin";
  // Five records into eight slots, so slots 0 to 4 hold Rec(0) to Rec(4).
  Append(0, 5);
  ASSERT_TRUE(WriteArchiveFile(path, MessageKind::kAlarm, 1, 8, buffer_));
  ArchiveFileReader reader;
  ASSERT_EQ(reader.Open(path.c_str()), ArchiveFileReader::Result::kOk);
  ArchiveHeader h;
  ASSERT_EQ(reader.ReadHeader(&h), ArchiveFileReader::Result::kOk);
  EXPECT_EQ(h.count, 5);
  EXPECT_EQ(h.capacity, 8);
  std::vector<uint8_t> slots(3 * kRecordSize);
  // ReadSlots fills the whole span with consecutive slots from the given index; from slot 2 it
  // reads slots 2, 3 and 4.
  ASSERT_EQ(reader.ReadSlots(2, slots), ArchiveFileReader::Result::kOk);
  EXPECT_EQ(slots, Bytes().raw(RecBytes(Rec(2), 1)).raw(RecBytes(Rec(3), 1)).raw(RecBytes(Rec(4), 1)).get());
  // Slot 7 is the last of eight, and one slot from there ends exactly at the file end.
  EXPECT_EQ(reader.ReadSlots(7, std::span(slots).first(kRecordSize)), ArchiveFileReader::Result::kOk)
      << "the last slot";
  // Three slots from slot 7 would run past the 144-byte file.
  EXPECT_EQ(reader.ReadSlots(7, slots), ArchiveFileReader::Result::kReadFailed) << "past the end";
}

TEST_F(ArchiveFileTest, ReaderTellsWhyItCannotRead) {
  using R = ArchiveFileReader::Result;
  const fs::path missing = dir_ / "alarm.bin", shortFile = dir_ / "short.bin", folder = dir_ / "folder.bin",
                 pipe = dir_ / "pipe.bin", loop = dir_ / "loop.bin";
  // Two bytes, shorter than a header.
  std::ofstream(shortFile, std::ios::binary) << "AL";
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A link pointing to itself, so opening it fails on the loop rather than as missing.
  fs::create_symlink(loop, loop);
  // Open reports kMissing only for a path that does not exist, and ReadHeader after any failed
  // Open reports kOpenFailed. The folder and the short file open but cannot supply 16 header
  // bytes. The pipe opens but cannot be positioned.
  struct Case {
    const fs::path& path;
    R open, header;
  } const cases[] = {
      {missing, R::kMissing, R::kOpenFailed},
      {loop, R::kOpenFailed, R::kOpenFailed},
      {shortFile, R::kOk, R::kReadFailed},
      {folder, R::kOk, R::kReadFailed},
      {pipe, R::kOk, R::kPositionFailed},  // opened without waiting for a writer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename());
    ArchiveFileReader reader;
    EXPECT_EQ(reader.Open(c.path.c_str()), c.open);
    ArchiveHeader h;
    EXPECT_EQ(reader.ReadHeader(&h), c.header);
  }
}
