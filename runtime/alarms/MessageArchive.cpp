#include "runtime/alarms/MessageArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace kv::alarms {

namespace {

constexpr size_t kWriteIndex = 0, kReadIndex = 2, kFirstRecord = 4;

bool PutAll(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, at);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
    at += w;
  }
  return true;
}

bool GetAll(int fd, uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t r = ::pread(fd, p, n, at);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
    at += r;
  }
  return true;
}

}  // namespace

void EncodeRecord(const MessageRecord& r, int format, std::span<uint8_t, kRecordSize> out) {
  std::memcpy(out.data(), r.stamp.data(), 8);
  out[8] = r.state;
  out[9] = format == 1 ? static_cast<uint8_t>(r.number) : uint8_t{0};
  PutLE16(out.data() + 10, format == 1 ? uint16_t{0} : r.number);
  PutLE32(out.data() + 12, r.value);
}

MessageRecord DecodeRecord(std::span<const uint8_t, kRecordSize> in, int format) {
  MessageRecord r;
  std::memcpy(r.stamp.data(), in.data(), 8);
  r.state = in[8];
  r.number = format == 1 ? in[9] : GetLE16(in.data() + 10);
  r.value = GetLE32(in.data() + 12);
  return r;
}

uint16_t ArchiveSignature(MessageKind kind, int format) {
  if (kind == MessageKind::kAlarm) return format == 1 ? 0x4C41 : 0x5841;
  return format == 1 ? 0x5645 : 0x5845;
}

void ResetWriteBuffer(std::span<uint8_t> buffer) {
  if (buffer.size() < kFirstRecord) return;
  PutLE16(buffer.data() + kWriteIndex, 0);
  PutLE16(buffer.data() + kReadIndex, 0);
}

void AppendToWriteBuffer(std::span<uint8_t> buffer, const MessageRecord& r, int format) {
  if (buffer.size() < kWriteBufferSize) return;
  const size_t w = GetLE16(buffer.data() + kWriteIndex) % kWriteBufferRecords;
  size_t rd = GetLE16(buffer.data() + kReadIndex) % kWriteBufferRecords;
  EncodeRecord(r, format, std::span<uint8_t, kRecordSize>(buffer.data() + kFirstRecord + w * kRecordSize, kRecordSize));
  const size_t next = (w + 1) % kWriteBufferRecords;
  if (next == rd) rd = (rd + 1) % kWriteBufferRecords;
  PutLE16(buffer.data() + kWriteIndex, static_cast<uint16_t>(next));
  PutLE16(buffer.data() + kReadIndex, static_cast<uint16_t>(rd));
}

size_t WaitingRecords(std::span<const uint8_t> buffer) {
  if (buffer.size() < kWriteBufferSize) return 0;
  const size_t w = GetLE16(buffer.data() + kWriteIndex) % kWriteBufferRecords;
  const size_t r = GetLE16(buffer.data() + kReadIndex) % kWriteBufferRecords;
  return (w + kWriteBufferRecords - r) % kWriteBufferRecords;
}

bool WriteArchiveFile(const std::string& path, MessageKind kind, int format, uint16_t capacity,
                      std::span<uint8_t> buffer) {
  if (buffer.size() < kWriteBufferSize || capacity == 0) return true;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const off_t size = off_t(kFileHeaderSize + size_t(capacity) * kRecordSize);
  const uint16_t signature = ArchiveSignature(kind, format);
  struct stat st {};
  uint32_t offset = kFileHeaderSize;
  uint32_t count = 0;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_size == size) {
    uint8_t h[kFileHeaderSize];
    if (GetAll(fd, h, sizeof h, 0)) {
      const uint32_t at = GetLE32(h + 8);
      if (GetLE16(h) == signature && GetLE16(h + 4) == capacity && GetLE16(h + 6) <= capacity &&
          at >= kFileHeaderSize && at < uint32_t(size) && (at - kFileHeaderSize) % kRecordSize == 0) {
        offset = at;
        count = GetLE16(h + 6);
      }
    }
  } else if (ok) {
    ok = ::ftruncate(fd, size) == 0;
  }

  size_t r = GetLE16(buffer.data() + kReadIndex) % kWriteBufferRecords;
  const size_t w = GetLE16(buffer.data() + kWriteIndex) % kWriteBufferRecords;
  while (ok && r != w) {
    size_t n = w > r ? w - r : kWriteBufferRecords - r;
    n = std::min(n, (size_t(size) - offset) / kRecordSize);
    ok = PutAll(fd, buffer.data() + kFirstRecord + r * kRecordSize, n * kRecordSize, off_t(offset));
    if (!ok) break;
    count += uint32_t(n);
    offset += uint32_t(n * kRecordSize);
    r = (r + n) % kWriteBufferRecords;
    if (size_t(size) - offset < kRecordSize) offset = kFileHeaderSize;
  }
  if (ok) {
    uint8_t h[kFileHeaderSize] = {};
    PutLE16(h, signature);
    PutLE16(h + 4, capacity);
    PutLE16(h + 6, static_cast<uint16_t>(std::min<uint32_t>(count, capacity)));
    PutLE32(h + 8, offset);
    ok = PutAll(fd, h, sizeof h, 0);
  }
  ::close(fd);
  if (ok) PutLE16(buffer.data() + kReadIndex, static_cast<uint16_t>(r));
  return ok;
}

}  // namespace kv::alarms
