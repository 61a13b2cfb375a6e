#pragma once
// The message archive: the 16-byte record the alarm and event steps append,
// the write buffer that holds records in the retain store until they reach
// the disk, and the ring files alarm.bin / event.bin. The runtime writes the
// files in place; the archive mode reads them with ReadArchive.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv::alarms {

enum class MessageKind : uint8_t { kAlarm, kEvent };
// State codes of archive records.
enum MessageState : uint8_t { kStateCame = 1, kStateWent = 2, kStateAcknowledged = 4, kStateCameNoAck = 5 };
constexpr size_t kRecordSize = 16;        // one archive record, also one file entry
constexpr size_t kFileHeaderSize = 16;
constexpr size_t kWriteBufferRecords = 256;
constexpr size_t kWriteBufferSize = 4 + kWriteBufferRecords * kRecordSize;  // 4,100 bytes
constexpr uint16_t kAlarmWriteBufferId = 32767, kEventWriteBufferId = 32766;  // retain block ids

struct MessageRecord {
  std::array<uint8_t, 8> stamp{};  // S7 DATE_AND_TIME: BCD yy mm dd hh mm ss, 0, day of week (1 = Sunday)
  uint8_t state = 0;               // MessageState
  uint16_t number = 0;             // message number
  uint32_t value = 0;              // value read when it came, else 0

  bool operator==(const MessageRecord&) const = default;
};

// 16 bytes; format 1 puts the number in byte 9 (u16 at 10 = 0), format 2 in the u16 at 10 (byte 9 = 0).
// Any format other than 2 is treated as format 1 (one-byte numbers).
void EncodeRecord(const MessageRecord& r, int format, std::span<uint8_t, kRecordSize> out);
MessageRecord DecodeRecord(std::span<const uint8_t, kRecordSize> in, int format);

// "AL"/"AX" for alarms, "EV"/"EX" for events by table format 1/2; 0 for any other format.
uint16_t ArchiveSignature(MessageKind kind, int format);
// The file name inside the archive folder: "alarm.bin" or "event.bin".
const char* ArchiveFileName(MessageKind kind);

// The archive write buffer (a retain block of kWriteBufferSize bytes: u16 write index, u16 read
// index, 256 records). Append stores at the write index and advances it modulo 256; when it meets
// the read index, the read index advances too (the oldest unwritten record is lost).
// A buffer shorter than kWriteBufferSize is left alone (nothing waits in it); indexes are taken
// modulo 256 so a damaged block never reaches outside the ring.
void ResetWriteBuffer(std::span<uint8_t> buffer);
void AppendToWriteBuffer(std::span<uint8_t> buffer, const MessageRecord& r, int format);
size_t WaitingRecords(std::span<const uint8_t> buffer);

// The archive step for one table: writes the waiting records of `buffer` into the file at
// `path` (created when missing; rebuilt when its size or header does not fit), then the header,
// and advances the buffer's read index. Returns false (records stay waiting) when the file cannot
// be opened; the caller writes the trace line.
// Also false, with the read index unchanged, when resizing or writing the file fails, so the same
// records go out again on the next try. Nothing is done (true) when the capacity is 0, nothing
// waits, or the buffer is too short; an unknown format gives false.
bool WriteArchiveFile(const char* path, MessageKind kind, int format, uint16_t capacity,
                      std::span<uint8_t> buffer);
inline bool WriteArchiveFile(const std::string& path, MessageKind kind, int format, uint16_t capacity,
                             std::span<uint8_t> buffer) {
  return WriteArchiveFile(path.c_str(), kind, format, capacity, buffer);
}

// The 16-byte file header as stored, unchecked.
struct ArchiveHeader {
  uint16_t signature = 0, capacity = 0, count = 0;
  uint32_t next = 0;  // next-write offset
};
ArchiveHeader DecodeArchiveHeader(std::span<const uint8_t, kFileHeaderSize> in);

// Where a reader that takes the file a few records at a time finds them: the
// slot (0 = the record at offset 16) of the record `k` places after the
// newest (going back) or after the oldest (going forward) of the header's
// valid records. The newest sits before the next-write offset; the oldest at
// slot 0, or at the next-write offset once the ring is full. Both orders wrap
// at the count, so every answer is below it; 0 when there are no records.
size_t ArchiveSlot(const ArchiveHeader& h, size_t k, bool newestFirst);

// An archive file read a few records at a time, without allocating (the
// message history shows one page of it every half second). Opened read-only
// and non-blocking, so a special file under the archive's name cannot hold up
// the caller; closed when the reader goes.
class ArchiveFileReader {
 public:
  enum class Result : uint8_t { kOk, kMissing, kOpenFailed, kReadFailed, kPositionFailed };

  ArchiveFileReader() = default;
  ~ArchiveFileReader();
  ArchiveFileReader(const ArchiveFileReader&) = delete;
  ArchiveFileReader& operator=(const ArchiveFileReader&) = delete;

  // kMissing when there is no such file.
  Result Open(const char* path);
  Result ReadHeader(ArchiveHeader* out);
  // The records of `out.size() / 16` slots from slot `first` (0 = the record
  // at offset 16), still encoded. A file that ends before them is a read error.
  Result ReadSlots(size_t first, std::span<uint8_t> out);

 private:
  int fd_ = -1;
};

// A decoded archive file.
struct ArchiveContents {
  uint16_t signature = 0, capacity = 0, count = 0;  // header fields as stored
  uint32_t next = 0;                                // next-write offset as stored
  std::vector<MessageRecord> records;               // the valid records, oldest first
};

// Reads an archive file's bytes. False (and no records) when the file cannot be trusted:
//  - shorter than the 16-byte header, or shorter than 16 + 16 x the header's capacity;
//  - a signature that is neither the alarm nor the event signature of `format`;
//  - a count above the capacity, or a next-write offset outside [16, 16 + 16 x capacity).
// Bytes after the ring are ignored. The header fields are filled whenever the header is there,
// so the caller can still compare the signature with the kind it expects and the capacity with
// the project's (the archive mode rejects a file whose capacity differs).
// Records: before the ring is full (count < capacity) the first `count` slots from 16; once full,
// every slot from the next-write offset, wrapping to 16. An offset that is not on a slot boundary
// is followed the way the writer does: a position with fewer than 16 bytes left before the end
// of the ring continues at 16.
bool ReadArchive(std::span<const uint8_t> file, int format, ArchiveContents* out);

}  // namespace kv::alarms
