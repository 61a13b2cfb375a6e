#pragma once
// The message archive: records, the write buffer in the retain store and the
// alarm.bin / event.bin ring files.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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
};
// 16 bytes; format 1 puts the number in byte 9 (u16 at 10 = 0), format 2 in the u16 at 10 (byte 9 = 0).
void EncodeRecord(const MessageRecord& r, int format, std::span<uint8_t, kRecordSize> out);
MessageRecord DecodeRecord(std::span<const uint8_t, kRecordSize> in, int format);
// "AL"/"AX" for alarms, "EV"/"EX" for events by table format 1/2.
uint16_t ArchiveSignature(MessageKind kind, int format);

// The archive write buffer (a retain block of kWriteBufferSize bytes: u16 write index, u16 read
// index, 256 records). Append stores at the write index and advances it modulo 256; when it meets
// the read index, the read index advances too (the oldest unwritten record is lost).
void ResetWriteBuffer(std::span<uint8_t> buffer);
void AppendToWriteBuffer(std::span<uint8_t> buffer, const MessageRecord& r, int format);
size_t WaitingRecords(std::span<const uint8_t> buffer);

// The archive step for one table: writes the waiting records of `buffer` into the file at
// `path` (created when missing; rebuilt when its size or header does not fit), then the header,
// and advances the buffer's read index. Returns false (records stay waiting) when the file cannot
// be opened; the caller writes the trace line.
bool WriteArchiveFile(const std::string& path, MessageKind kind, int format, uint16_t capacity,
                      std::span<uint8_t> buffer);
}  // namespace kv::alarms
