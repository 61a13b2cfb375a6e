#pragma once
// The trend archive file "trend_<id>.bin": a 128-byte head (the first 20
// bytes used) and `capacity` records of the trend's record size used as a
// ring. The runtime appends to it in place; the archive mode and the archive
// trend graph read it through the same functions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kv::trends {

constexpr uint16_t kArchiveSignature = 0x5254;  // the bytes "TR"
constexpr size_t kArchiveHeaderBytes = 20;      // the used part of the head
constexpr size_t kArchiveDataStart = 128;       // the first record

struct ArchiveHeader {
  uint16_t signature = 0;
  uint16_t trendId = 0;
  uint8_t channels = 0;
  uint8_t recordSize = 0;
  uint32_t intervalSeconds = 0;
  uint16_t capacity = 0;
  uint16_t count = 0;  // valid records
  uint32_t next = 0;   // offset of the next record to write

  bool operator==(const ArchiveHeader&) const = default;
};

ArchiveHeader DecodeArchiveHeader(std::span<const uint8_t, kArchiveHeaderBytes> in);
void EncodeArchiveHeader(const ArchiveHeader& h, std::span<uint8_t, kArchiveHeaderBytes> out);

// The file size the header promises: 128 + capacity x record size.
uint64_t ArchiveFileSize(const ArchiveHeader& h);

// "trend_<id>.bin" into `out` (zero-terminated; false when it does not fit).
bool ArchiveFileName(uint16_t trendId, std::span<char> out);
std::string ArchiveFileName(uint16_t trendId);

// What a file's header must show for its records to be read.
enum class HeaderCheck : uint8_t {
  kOk,
  kTooShort,         // not even the 20 header bytes
  kBadSignature,
  kBadRecordSize,    // below the 10 bytes of time stamp and interval
  kCountAboveCapacity,
  kFileTooShort,     // ends before 128 + capacity x record size
  kBadOffset,        // next-write offset outside [128, end of the ring)
};
const char* HeaderCheckText(HeaderCheck c);

// Checks the header against the bytes of the whole file (`fileSize` of them).
// Bytes after the ring are ignored.
HeaderCheck CheckArchiveHeader(const ArchiveHeader& h, uint64_t fileSize);

// File offset of the k-th valid record, oldest first (k < h.count), of a
// header that passed the check. Before the ring is full the records start
// at 128; once full the oldest is at the next-write offset. Like the writer,
// a position with less than one record left before the end of the ring
// continues at 128.
uint64_t RecordOffset(const ArchiveHeader& h, size_t k);

// A whole file read at once: the header, and the valid records oldest first
// as views into `file`. False (no records) when the header check fails;
// `header` is filled whenever the 20 bytes are there, so a caller can say
// why or compare the trend id.
struct ArchiveContents {
  ArchiveHeader header;
  HeaderCheck check = HeaderCheck::kTooShort;
  std::vector<std::span<const uint8_t>> records;
};
bool ReadArchive(std::span<const uint8_t> file, ArchiveContents* out);

// One record decoded with the definition's data type and channel count.
struct Sample {
  std::array<uint8_t, 8> stamp{};  // S7 DATE_AND_TIME
  uint16_t intervalSeconds = 0;
  std::vector<int64_t> values;  // signed or unsigned by the data type
};
// False when the record is shorter than the channels need.
bool DecodeSample(std::span<const uint8_t> record, uint8_t dataType, size_t channels, Sample* out);

// --- the runtime's archive step for one trend ------------------------------------
// What the writer knows of the trend: the header fields the file must carry.
struct ArchiveTarget {
  uint16_t trendId = 0;
  uint8_t channels = 0;
  uint8_t recordSize = 0;
  uint32_t intervalSeconds = 0;
  uint16_t capacity = 0;  // archive capacity in records, > 0
};

enum class WriteResult : uint8_t { kOk, kOpenFailed, kWriteFailed };

// Appends the ring's samples from slot `from` up to (not including) slot `to`
// (wrapping at the ring's end; from == to: none) to the file at `path`,
// which is opened for reading and writing or created. A file of another size
// than 128 + capacity x record size is set to that size and started at 128;
// one of that size continues at its next-write offset with its count when its
// header fits the target (signature, trend id, channels, record size,
// capacity, a count within the capacity and an offset inside the ring),
// else starts at 128 with count 0. The header goes last. `ring` holds
// ringCapacity records of the target's record size.
WriteResult AppendToArchive(const char* path, const ArchiveTarget& target, std::span<const uint8_t> ring,
                            size_t ringCapacity, size_t from, size_t to);

}  // namespace kv::trends
