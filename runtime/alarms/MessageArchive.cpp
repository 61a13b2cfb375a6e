/*
 * Implements the message archive. Records are encoded to 16 bytes, queued in a ring inside a
 * retain-store write buffer, and later copied into fixed-size ring files whose 16-byte header
 * holds the signature, capacity, valid count and next-write offset. AppendToWriteBuffer fills the
 * ring from the cycle. WriteArchiveFile drains it to disk and moves the read index only after the
 * header is written. ArchiveSlot with ArchiveFileReader pages through a file without allocating,
 * while ReadArchive decodes a whole file image oldest first; writer and readers share one wrap
 * rule: fewer than 16 bytes before the ring end continues at offset 16.
 */
#include "runtime/alarms/MessageArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/ByteOrder.h"
#include "platform/FileIo.h"

namespace kv::alarms {

namespace {

constexpr uint16_t kSigAL = 0x4C41, kSigAX = 0x5841, kSigEV = 0x5645, kSigEX = 0x5845;

// Write buffer layout: u16 write index, u16 read index, then the record ring.
constexpr size_t kRingStart = 4;

// Taken modulo 256 on every read, so a damaged retain block never addresses past the ring; a
// stored index of 300 is used as 44.
size_t WriteIndex(std::span<const uint8_t> b) { return GetLE16(b.data()) % kWriteBufferRecords; }
size_t ReadIndex(std::span<const uint8_t> b) { return GetLE16(b.data() + 2) % kWriteBufferRecords; }
void SetWriteIndex(std::span<uint8_t> b, size_t i) { PutLE16(b.data(), static_cast<uint16_t>(i)); }
void SetReadIndex(std::span<uint8_t> b, size_t i) { PutLE16(b.data() + 2, static_cast<uint16_t>(i)); }

using ReadResult = ArchiveFileReader::Result;

// The whole range or why not; a file that ends first is a read error.
ReadResult ReadAll(int fd, uint8_t* data, size_t size, off_t at) {
  // Any result other than kOk and kPositionFailed ends as kReadFailed, including a value the
  // switch does not list.
  switch (ReadAllAt(fd, data, size, at)) {
    case FileIoResult::kOk: return ReadResult::kOk;
    case FileIoResult::kPositionFailed: return ReadResult::kPositionFailed;
    case FileIoResult::kFailed: break;
  }
  return ReadResult::kReadFailed;
}

}  // namespace

// Layout: bytes 0-7 stamp, 8 state, 9-11 the number in the format's place, 12-15 the value
// little-endian.
void EncodeRecord(const MessageRecord& r, int format, std::span<uint8_t, kRecordSize> out) {
  std::copy(r.stamp.begin(), r.stamp.end(), out.begin());
  out[8] = r.state;
  if (format == 2) {
    out[9] = 0;
    PutLE16(&out[10], r.number);
  } else {
    // Only the low byte is kept, which holds every format 1 number (1-128).
    out[9] = static_cast<uint8_t>(r.number);
    PutLE16(&out[10], 0);
  }
  PutLE32(&out[12], r.value);
}

MessageRecord DecodeRecord(std::span<const uint8_t, kRecordSize> in, int format) {
  MessageRecord r;
  std::copy(in.begin(), in.begin() + 8, r.stamp.begin());
  r.state = in[8];
  // The format alone decides where the number is read; the other field is ignored.
  r.number = format == 2 ? GetLE16(&in[10]) : in[9];
  r.value = GetLE32(&in[12]);
  return r;
}

uint16_t ArchiveSignature(MessageKind kind, int format) {
  if (format == 1) return kind == MessageKind::kAlarm ? kSigAL : kSigEV;
  if (format == 2) return kind == MessageKind::kAlarm ? kSigAX : kSigEX;
  return 0;
}

const char* ArchiveFileName(MessageKind kind) {
  return kind == MessageKind::kAlarm ? "alarm.bin" : "event.bin";
}

// Only the indexes are zeroed; old record bytes stay, but equal indexes mean nothing waits.
void ResetWriteBuffer(std::span<uint8_t> buffer) {
  if (buffer.size() < kWriteBufferSize) return;
  SetWriteIndex(buffer, 0);
  SetReadIndex(buffer, 0);
}

void AppendToWriteBuffer(std::span<uint8_t> buffer, const MessageRecord& r, int format) {
  if (buffer.size() < kWriteBufferSize) return;
  const size_t write = WriteIndex(buffer);
  size_t read = ReadIndex(buffer);
  EncodeRecord(r, format, buffer.subspan(kRingStart + write * kRecordSize).first<kRecordSize>());
  const size_t next = (write + 1) % kWriteBufferRecords;
  // Write equal to read means empty, so at most 255 records wait; on a full ring the oldest
  // unwritten one is dropped.
  if (next == read) read = (read + 1) % kWriteBufferRecords;
  SetWriteIndex(buffer, next);
  SetReadIndex(buffer, read);
}

size_t WaitingRecords(std::span<const uint8_t> buffer) {
  if (buffer.size() < kWriteBufferSize) return 0;
  // Distance around the ring: read 250, write 3 gives (3 + 256 - 250) % 256 = 9.
  return (WriteIndex(buffer) + kWriteBufferRecords - ReadIndex(buffer)) % kWriteBufferRecords;
}

bool WriteArchiveFile(const char* path, MessageKind kind, int format, uint16_t capacity,
                      std::span<uint8_t> buffer) {
  const uint16_t signature = ArchiveSignature(kind, format);
  if (signature == 0) return false;
  // Checked before opening, so a table without an archive or with nothing waiting never creates
  // the file.
  if (capacity == 0 || WaitingRecords(buffer) == 0) return true;

  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  FdCloser closer(fd);

  // The file is always header plus capacity entries; capacity 100 gives 16 + 1600 = 1616 bytes.
  const off_t size = static_cast<off_t>(kFileHeaderSize + kRecordSize * capacity);
  off_t offset = static_cast<off_t>(kFileHeaderSize);
  uint32_t count = 0;

  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  // A file of the right size keeps its offset and count only when its whole header fits;
  // otherwise, or after resizing a file of another size, writing starts at offset 16 with count 0.
  if (st.st_size == size) {
    uint8_t head[kFileHeaderSize];
    // A header that cannot be read is treated like a damaged one: the ring starts over.
    if (ReadAll(fd, head, sizeof head, 0) == ReadResult::kOk && GetLE16(head) == signature &&
        GetLE16(head + 4) == capacity && GetLE16(head + 6) <= capacity &&
        GetLE32(head + 8) >= kFileHeaderSize && GetLE32(head + 8) < static_cast<uint64_t>(size)) {
      offset = static_cast<off_t>(GetLE32(head + 8));
      count = GetLE16(head + 6);
    }
  } else if (::ftruncate(fd, size) != 0) {
    return false;
  }

  // The read index is stored only once the header is on disk, so a failed write sends the same
  // records again next time, to the offset the old header still names.
  const size_t write = WriteIndex(buffer);
  size_t read = ReadIndex(buffer);
  while (read != write) {
    // A stored offset need not lie on a slot boundary; fewer than 16 bytes left wraps to 16, as
    // ReadArchive does.
    if (size - offset < static_cast<off_t>(kRecordSize)) offset = kFileHeaderSize;
    // Each run is contiguous in both the buffer ring and the file ring; read 250, write 3 with 10
    // free file slots writes 6 records, then 3 from slot 0.
    const size_t run = std::min<size_t>(read < write ? write - read : kWriteBufferRecords - read,
                                        static_cast<size_t>(size - offset) / kRecordSize);
    if (!WriteAllAt(fd, buffer.data() + kRingStart + read * kRecordSize, run * kRecordSize, offset)) {
      return false;
    }
    // May pass the capacity here; it is clamped when stored.
    count += static_cast<uint32_t>(run);
    offset += static_cast<off_t>(run * kRecordSize);
    read = (read + run) % kWriteBufferRecords;
    if (size - offset < static_cast<off_t>(kRecordSize)) offset = kFileHeaderSize;
  }

  uint8_t head[kFileHeaderSize];
  PutLE16(head, signature);
  PutLE16(head + 2, 0);
  PutLE16(head + 4, capacity);
  // Count reaching the capacity is what marks the ring full for every reader.
  PutLE16(head + 6, static_cast<uint16_t>(std::min<uint32_t>(count, capacity)));
  PutLE32(head + 8, static_cast<uint32_t>(offset));
  PutLE32(head + 12, 0);
  if (!WriteAllAt(fd, head, sizeof head, 0)) return false;
  SetReadIndex(buffer, read);
  return true;
}

ArchiveHeader DecodeArchiveHeader(std::span<const uint8_t, kFileHeaderSize> in) {
  ArchiveHeader h;
  h.signature = GetLE16(&in[0]);
  h.capacity = GetLE16(&in[4]);
  h.count = GetLE16(&in[6]);
  h.next = GetLE32(&in[8]);
  return h;
}

// Count 5, capacity 5, next 48 gives next slot 2: newest-first k=0 is slot 1, k=2 is -1 wrapped to
// 4; oldest-first starts at slot 2, k=3 gives 0.
size_t ArchiveSlot(const ArchiveHeader& h, size_t k, bool newestFirst) {
  if (h.count == 0) return 0;
  const int64_t n = h.count;
  // Slot of the next-write offset; an offset below 16 (a damaged header) counts as slot 0.
  const int64_t next = h.next >= kFileHeaderSize ? int64_t(h.next - kFileHeaderSize) / int64_t(kRecordSize) : 0;
  const int64_t steps = int64_t(k % size_t(n));
  int64_t slot = 0;
  if (newestFirst) {
    slot = next - 1 - steps;
  } else {
    // A full ring with next at 16 has its oldest at slot 0, which equals next anyway.
    const int64_t oldest = h.count == h.capacity && h.next > kFileHeaderSize ? next : 0;
    slot = oldest + steps;
  }
  slot %= n;
  // C++ % keeps the dividend's sign, so a negative slot is shifted up by n.
  return size_t(slot < 0 ? slot + n : slot);
}

ArchiveFileReader::~ArchiveFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

ArchiveFileReader::Result ArchiveFileReader::Open(const char* path) {
  // An earlier descriptor is closed first, so one reader can move between files.
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ >= 0) return Result::kOk;
  // errno is read straight after the failed open, before another call can change it.
  return errno == ENOENT ? Result::kMissing : Result::kOpenFailed;
}

ArchiveFileReader::Result ArchiveFileReader::ReadHeader(ArchiveHeader* out) {
  std::array<uint8_t, kFileHeaderSize> head;
  if (fd_ < 0) return Result::kOpenFailed;
  const Result r = ReadAll(fd_, head.data(), head.size(), 0);
  if (r == Result::kOk) *out = DecodeArchiveHeader(head);
  return r;
}

ArchiveFileReader::Result ArchiveFileReader::ReadSlots(size_t first, std::span<uint8_t> out) {
  if (fd_ < 0) return Result::kOpenFailed;
  // Rejects a slot whose offset 16 + 16 x first would overflow a signed 64-bit value.
  if (first > (uint64_t(INT64_MAX) - kFileHeaderSize) / kRecordSize) return Result::kPositionFailed;
  // Only whole records are read: a 40-byte span reads 32 bytes.
  return ReadAll(fd_, out.data(), out.size() / kRecordSize * kRecordSize,
                 static_cast<off_t>(kFileHeaderSize + first * kRecordSize));
}

bool ReadArchive(std::span<const uint8_t> file, int format, ArchiveContents* out) {
  *out = ArchiveContents{};
  if (file.size() < kFileHeaderSize) return false;
  const ArchiveHeader head = DecodeArchiveHeader(file.first<kFileHeaderSize>());
  out->signature = head.signature;
  out->capacity = head.capacity;
  out->count = head.count;
  out->next = head.next;

  if (format != 1 && format != 2) return false;
  if (out->signature != ArchiveSignature(MessageKind::kAlarm, format) &&
      out->signature != ArchiveSignature(MessageKind::kEvent, format)) {
    return false;
  }
  // Capacity 10 gives end 176, so next must lie in [16, 176).
  const size_t end = kFileHeaderSize + kRecordSize * out->capacity;
  if (file.size() < end || out->count > out->capacity || out->next < kFileHeaderSize ||
      out->next >= end) {
    return false;
  }

  // Before the ring is full the oldest record sits at 16; once full, at the next-write offset.
  size_t at = out->count == out->capacity ? out->next : kFileHeaderSize;
  out->records.reserve(out->count);
  for (size_t i = 0; i < out->count; ++i) {
    if (end - at < kRecordSize) at = kFileHeaderSize;
    out->records.push_back(DecodeRecord(file.subspan(at).first<kRecordSize>(), format));
    at += kRecordSize;
  }
  return true;
}

}  // namespace kv::alarms
