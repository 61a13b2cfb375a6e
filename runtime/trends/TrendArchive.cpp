/*
 * Reads and writes trend archive files. Header fields sit little-endian at fixed offsets;
 * CheckArchiveHeader tests a decoded header against the file size, and RecordOffset maps the k-th
 * oldest record to its file offset. ReadArchive combines these to return views into a buffer that
 * holds the whole file, and DecodeSample turns one such record into its stamp, interval and
 * channel values. AppendToArchive is the write side: it opens or creates the file, keeps the
 * existing ring position when the header fits the target, copies a run of slots from the runtime's
 * in-memory ring, and writes the header last.
 */
#include "runtime/trends/TrendArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "runtime/trends/TrendTable.h"

namespace kv::trends {

// Bytes 6 and 7 are not decoded; EncodeArchiveHeader always writes them as zero.
ArchiveHeader DecodeArchiveHeader(std::span<const uint8_t, kArchiveHeaderBytes> in) {
  ArchiveHeader h;
  h.signature = GetLE16(&in[0]);
  h.trendId = GetLE16(&in[2]);
  h.channels = in[4];
  h.recordSize = in[5];
  h.intervalSeconds = GetLE32(&in[8]);
  h.capacity = GetLE16(&in[12]);
  h.count = GetLE16(&in[14]);
  h.next = GetLE32(&in[16]);
  return h;
}

void EncodeArchiveHeader(const ArchiveHeader& h, std::span<uint8_t, kArchiveHeaderBytes> out) {
  PutLE16(&out[0], h.signature);
  PutLE16(&out[2], h.trendId);
  out[4] = h.channels;
  out[5] = h.recordSize;
  PutLE16(&out[6], 0);
  PutLE32(&out[8], h.intervalSeconds);
  PutLE16(&out[12], h.capacity);
  PutLE16(&out[14], h.count);
  PutLE32(&out[16], h.next);
}

// The product is taken in 64 bits: capacity 100 with 26-byte records gives 128 + 2600 = 2728
// bytes.
uint64_t ArchiveFileSize(const ArchiveHeader& h) { return kArchiveDataStart + uint64_t(h.capacity) * h.recordSize; }

bool ArchiveFileName(uint16_t trendId, std::span<char> out) {
  if (out.empty()) return false;
  // snprintf returns the length it needed, so n >= out.size() means the name was cut:
  // "trend_65535.bin" has 15 characters and needs 16 bytes, so a 15-byte buffer fails and is left
  // holding an empty string.
  const int n = std::snprintf(out.data(), out.size(), "trend_%u.bin", unsigned(trendId));
  if (n <= 0 || size_t(n) >= out.size()) {
    out[0] = '\0';
    return false;
  }
  return true;
}

std::string ArchiveFileName(uint16_t trendId) { return "trend_" + std::to_string(trendId) + ".bin"; }

const char* HeaderCheckText(HeaderCheck c) {
  switch (c) {
    case HeaderCheck::kOk: return "ok";
    case HeaderCheck::kTooShort: return "shorter than the header";
    case HeaderCheck::kBadSignature: return "not a trend archive";
    case HeaderCheck::kBadRecordSize: return "record size below 10 bytes";
    case HeaderCheck::kCountAboveCapacity: return "more records than the capacity";
    case HeaderCheck::kFileTooShort: return "file ends before its records";
    case HeaderCheck::kBadOffset: return "next-write offset outside the records";
  }
  return "?";
}

// The tests run in this order and the first one that fails is returned, so a 10-byte file reports
// kTooShort even when its signature is wrong as well.
HeaderCheck CheckArchiveHeader(const ArchiveHeader& h, uint64_t fileSize) {
  if (fileSize < kArchiveHeaderBytes) return HeaderCheck::kTooShort;
  if (h.signature != kArchiveSignature) return HeaderCheck::kBadSignature;
  if (h.recordSize < kSampleHeaderSize) return HeaderCheck::kBadRecordSize;
  if (h.count > h.capacity) return HeaderCheck::kCountAboveCapacity;
  const uint64_t end = ArchiveFileSize(h);
  if (fileSize < end) return HeaderCheck::kFileTooShort;
  if (h.next < kArchiveDataStart || h.next >= end) return HeaderCheck::kBadOffset;
  return HeaderCheck::kOk;
}

// Worked example with capacity 4 and 10-byte records, so the end is 168: a full ring with next 148
// gives first = 2, so k = 0..3 map to 148, 158, 128, 138; a ring holding 3 records maps k to 128 +
// 10k.
uint64_t RecordOffset(const ArchiveHeader& h, size_t k) {
  const uint64_t rs = h.recordSize;
  // Guards the division and modulo below for headers that never passed the check.
  if (h.capacity == 0 || rs == 0) return kArchiveDataStart;
  if (h.count < h.capacity) return kArchiveDataStart + (k % h.capacity) * rs;
  const uint64_t end = ArchiveFileSize(h);
  // The clamp keeps end - next from wrapping when next was not checked.
  const uint64_t next = std::clamp<uint64_t>(h.next, kArchiveDataStart, end);
  // Records that fit from the next-write offset to the end, then the ring from 128.
  const uint64_t first = (end - next) / rs;
  if (k < first) return next + k * rs;
  return kArchiveDataStart + ((k - first) % h.capacity) * rs;
}

bool ReadArchive(std::span<const uint8_t> file, ArchiveContents* out) {
  *out = ArchiveContents{};
  if (file.size() < kArchiveHeaderBytes) return false;
  out->header = DecodeArchiveHeader(file.first<kArchiveHeaderBytes>());
  out->check = CheckArchiveHeader(out->header, file.size());
  if (out->check != HeaderCheck::kOk) return false;
  const ArchiveHeader& h = out->header;
  // The records are spans into `file`, so that buffer must outlive out->records.
  out->records.reserve(h.count);
  for (size_t k = 0; k < h.count; ++k) {
    const uint64_t at = RecordOffset(h, k);
    // The check bounds every offset by the ring's end; this keeps it so.
    if (at > file.size() || file.size() - at < h.recordSize) {
      out->records.clear();
      out->check = HeaderCheck::kFileTooShort;
      return false;
    }
    out->records.push_back(file.subspan(size_t(at), h.recordSize));
  }
  return true;
}

bool DecodeSample(std::span<const uint8_t> record, uint8_t dataType, size_t channels, Sample* out) {
  // An unknown data type has width 0: the record then only needs its 10 header bytes, and every
  // channel value stays 0.
  const size_t width = ValueWidth(dataType);
  if (record.size() < MinRecordSize(dataType, channels)) return false;
  // The first kStampSize bytes are copied unchanged, then comes the little-endian interval;
  // channel values start at kSampleHeaderSize, width bytes each.
  std::copy_n(record.begin(), kStampSize, out->stamp.begin());
  out->intervalSeconds = GetLE16(record.data() + kStampSize);
  out->values.assign(channels, 0);
  for (size_t c = 0; c < channels && width != 0; ++c)
    out->values[c] = DecodeValue(record.data() + kSampleHeaderSize + c * width, dataType);
  return true;
}

WriteResult AppendToArchive(const char* path, const ArchiveTarget& target, std::span<const uint8_t> ring,
                            size_t ringCapacity, size_t from, size_t to) {
  const size_t rs = target.recordSize;
  // Bad arguments fail before the file is opened or created; from and to must both be slots of the
  // ring.
  if (target.capacity == 0 || rs < kSampleHeaderSize || ringCapacity == 0 || ring.size() < ringCapacity * rs ||
      from >= ringCapacity || to >= ringCapacity)
    return WriteResult::kWriteFailed;
  const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return WriteResult::kOpenFailed;
  // FdCloser closes the descriptor on every return below.
  FdCloser closer(fd);

  ArchiveHeader want;
  want.signature = kArchiveSignature;
  want.trendId = target.trendId;
  want.channels = target.channels;
  want.recordSize = target.recordSize;
  want.intervalSeconds = target.intervalSeconds;
  want.capacity = target.capacity;
  const off_t size = static_cast<off_t>(ArchiveFileSize(want));
  off_t offset = static_cast<off_t>(kArchiveDataStart);
  uint32_t count = 0;

  struct stat st {};
  if (::fstat(fd, &st) != 0) return WriteResult::kWriteFailed;
  // Only a file of exactly the ring size may continue. The interval is not compared, so a changed
  // interval keeps the records and the new value goes into the header.
  if (st.st_size == size) {
    std::array<uint8_t, kArchiveHeaderBytes> head;
    // A header that cannot be read counts as damaged: the ring starts over.
    if (ReadAllAt(fd, head.data(), head.size(), 0) == FileIoResult::kOk) {
      const ArchiveHeader h = DecodeArchiveHeader(head);
      if (h.signature == want.signature && h.trendId == want.trendId && h.channels == want.channels &&
          h.recordSize == want.recordSize && h.capacity == want.capacity && h.count <= h.capacity &&
          h.next >= kArchiveDataStart && h.next < static_cast<uint64_t>(size)) {
        offset = static_cast<off_t>(h.next);
        count = h.count;
      }
    }
  } else {
    // Another size: emptied to the new one, so no byte of an older ring survives.
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, size) != 0) return WriteResult::kWriteFailed;
  }

  // Example with ringCapacity 8, from 6 and to 2: the first pass writes slots 6 and 7 (upTo 8) and
  // wraps `at` to 0, the second writes slots 0 and 1. Each pass is also cut at the end of the
  // file: with capacity 3, 10-byte records (size 158) and offset 148, one record fits and offset
  // wraps to 128.
  size_t at = from;
  while (at != to) {
    // A kept next-write offset with less than one record before the end restarts at 128, as
    // RecordOffset reads it.
    if (size - offset < static_cast<off_t>(rs)) offset = kArchiveDataStart;
    const size_t upTo = at < to ? to : ringCapacity;
    const size_t run = std::min(upTo - at, static_cast<size_t>(size - offset) / rs);
    if (!WriteAllAt(fd, ring.data() + at * rs, run * rs, offset)) return WriteResult::kWriteFailed;
    count += static_cast<uint32_t>(run);
    offset += static_cast<off_t>(run * rs);
    at = (at + run) % ringCapacity;
    if (size - offset < static_cast<off_t>(rs)) offset = kArchiveDataStart;
  }

  // count may pass the capacity once old records are overwritten; the header holds at most the
  // capacity.
  want.count = static_cast<uint16_t>(std::min<uint32_t>(count, want.capacity));
  want.next = static_cast<uint32_t>(offset);
  std::array<uint8_t, kArchiveHeaderBytes> head;
  EncodeArchiveHeader(want, head);
  // The header is written only after every record write succeeded, so a failed record write
  // returns before the header changes.
  if (!WriteAllAt(fd, head.data(), head.size(), 0)) return WriteResult::kWriteFailed;
  return WriteResult::kOk;
}

}  // namespace kv::trends
