#pragma once
// Building and reading S7 PDUs as pure functions over byte buffers. The
// connection uses them for every request; tests check them byte for byte.
// Every builder writes into `out`, which must hold kMaxPduSize bytes, and
// returns the PDU length.
#include <cstddef>
#include <cstdint>

#include "s7/S7Address.h"

namespace kv::s7pdu {

// Job (type 1) or user data (type 7) header; the reference goes out as the
// counter's bytes in host order (it is only ever compared for equality).
void PutHeader(uint8_t* out, uint8_t type, uint16_t ref, uint16_t paramLen, uint16_t dataLen);
uint16_t GetRef(const uint8_t* pdu);
// Total length that the header of `pdu` announces (header by type + parameter
// + data); needs at least 10 bytes, and 12 for ack and ack-data.
size_t AnnouncedLength(const uint8_t* pdu, size_t have, bool* complete_header);

size_t BuildSetupRequest(uint8_t* out, uint16_t ref, uint16_t pduSize);

// --- variables ---------------------------------------------------------
// Items of a read request starting at `cursor` whose answers fit the PDU; 0
// when not even one fits.
int PackReadItems(const s7_any* items, int count, int cursor, int pduSize);
// The limits PackReadItems packs by, for callers that plan requests ahead:
// bytes an item's answer takes, the answer bytes one PDU carries, and the
// most items one request holds.
int ReadAnswerCost(const s7_any& item);
int ReadAnswerBudget(int pduSize);
int MaxReadItems(int pduSize);
size_t BuildReadRequest(uint8_t* out, uint16_t ref, const s7_any* items, int n);
// Byte count of a returned data item by its transport size and length field;
// bit lengths are rounded up to whole bytes.
int ReadItemBytes(uint8_t transportSize, uint16_t length);

// Transport size, length field and item type with which a value of `type`
// and `size` bytes goes into a write request.
struct WriteForm {
  uint8_t transportSize;
  uint16_t length;
  uint8_t itemType;
};
WriteForm WriteItemForm(uint8_t type, int size);
// Data size of one write item: the type's size, or for a STRING the value's
// maximum length + 2. -1 when the value does not lie inside the buffer.
int WriteItemSize(const s7_any& item, const uint8_t* values, size_t valuesSize, size_t valueOffset);
// Items of a write request starting at `cursor` (values from `valueOffset`);
// 0 when none fits, -1 when a value lies outside the buffer.
int PackWriteItems(const s7_any* items, int count, int cursor, const uint8_t* values, size_t valuesSize,
                   size_t valueOffset, int pduSize);
// Builds the request for `n` items; `valueBytes` receives the value bytes used.
size_t BuildWriteRequest(uint8_t* out, uint16_t ref, const s7_any* items, int n, const uint8_t* values,
                         size_t valuesSize, size_t valueOffset, size_t* valueBytes);

// --- user data -----------------------------------------------------------
// First request with the 8-byte parameter block: group byte (high nibble 4),
// subfunction, and a data block with `data` (or "no data" when empty).
size_t BuildUserDataRequest(uint8_t* out, uint16_t ref, uint8_t group, uint8_t sub, const uint8_t* data,
                            size_t len);
// Request with the 12-byte parameter block (follow-ups and single exchanges).
size_t BuildUserDataFollowUp(uint8_t* out, uint16_t ref, uint8_t group, uint8_t sub, uint8_t seq,
                             const uint8_t* data, size_t len);
size_t BuildSzlRequest(uint8_t* out, uint16_t ref, uint16_t id, uint16_t index);
size_t BuildSzlFollowUp(uint8_t* out, uint16_t ref, uint8_t seq);
size_t BuildModeStop(uint8_t* out, uint16_t ref);
size_t BuildModeStart(uint8_t* out, uint16_t ref);
size_t BuildSubscribe(uint8_t* out, uint16_t ref, uint8_t mask);
size_t BuildClockRead(uint8_t* out, uint16_t ref);
// `bcd8` is the S7 DATE_AND_TIME of the new time.
size_t BuildClockSet(uint8_t* out, uint16_t ref, const uint8_t bcd8[8]);
size_t BuildLedFlash(uint8_t* out, uint16_t ref);
size_t BuildSetPassword(uint8_t* out, uint16_t ref, const uint8_t* password, size_t len);

// A user data response as the connection reads it (the 12-byte parameter
// block and the data block after it). False when the PDU is too short.
struct UserDataView {
  uint8_t method = 0;
  uint8_t typeGroup = 0;
  uint8_t sub = 0;
  uint8_t seq = 0;
  uint8_t lastUnit = 0;  // 0 last, otherwise more follows
  uint16_t error = 0;
  const uint8_t* payload = nullptr;
  size_t payloadLen = 0;
};
bool ReadUserDataResponse(const uint8_t* pdu, size_t len, UserDataView* v);

// --- blocks and files ------------------------------------------------------
// Block type words are the two type characters read big-endian (0x3046 "0F").
// Block information request (also the first step of an upload).
size_t BuildBlockInfoRequest(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number);
size_t BuildStartUpload(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number);
// Upload (0x1E) or end upload (0x1F) for the upload id of the start answer.
size_t BuildUploadStep(uint8_t* out, uint16_t ref, uint8_t func, uint8_t uploadId);
// The PIN block: the fill byte everywhere, the first min(len, 16) PIN bytes at its start.
void MakePinBlock(const uint8_t* pin, size_t len, uint8_t out[16]);
// Start upload with the two encrypted PIN blocks.
size_t BuildStartUploadPin(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number, const uint8_t enc1[16],
                           const uint8_t enc2[16]);
// Reads the length a start-upload answer announces (count at 20, decimal text
// at 21, optional sign). False when the text is missing, runs past the PDU,
// is not a number or lies outside 0..2^31-1.
bool ReadAnnouncedLength(const uint8_t* pdu, size_t len, uint32_t* value);

// Copies the block information from the payload of its answer into `out`
// (at most `room` bytes): two parts of at most 36 bytes, with an optional gap
// between them. Returns the bytes copied; every length is checked against
// the `have` bytes that really arrived.
size_t CopyBlockInfo(const uint8_t* payload, size_t have, uint8_t* out, size_t room);

// Request download of one block: `raw` sends the lengths as the header's
// 4- and 2-byte values (function 0xFA) instead of six decimal digits (0x1A).
size_t BuildRequestDownload(uint8_t* out, uint16_t ref, bool raw, const char typeChars[2], uint16_t number,
                            uint32_t totalLen, uint16_t codeLen);
// Answer to the PLC's download-data request: `pref` is the PLC's reference.
size_t BuildDownloadDataAnswer(uint8_t* out, uint16_t pref, uint8_t func, bool more, const uint8_t* piece,
                               size_t len);
size_t BuildDownloadEndedAnswer(uint8_t* out, uint16_t pref, uint8_t func);
// PI services.
size_t BuildInsertBlock(uint8_t* out, uint16_t ref, const char typeChars[2], uint16_t number);
size_t BuildDeleteBlock(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number);
size_t BuildCopyRamToRom(uint8_t* out, uint16_t ref);
size_t BuildCompress(uint8_t* out, uint16_t ref);
size_t BuildClearAll(uint8_t* out, uint16_t ref);
size_t BuildBlockDirRequest(uint8_t* out, uint16_t ref);
size_t BuildBlockListRequest(uint8_t* out, uint16_t ref, uint16_t typeWord);
size_t BuildBlockListFollowUp(uint8_t* out, uint16_t ref, uint8_t seq);

// The file-operation request into `out` (kFileOpAreaSize bytes): operation,
// both path lengths and the paths. Returns 6 + n + m, or 0 when it does not
// fit the area.
size_t BuildFileOperation(uint8_t* out, uint16_t op, const uint8_t* path1, size_t n, const uint8_t* path2,
                          size_t m);
// Length of the file-write header for a name of `nameLen` bytes (even).
size_t FileWriteHeaderLength(size_t nameLen);
// First request of a file write: the header (total size, attribute word,
// name, fill byte to an even length) as the data of subfunction 4.
size_t BuildFileWriteStart(uint8_t* out, uint16_t ref, uint32_t total, uint16_t attr, const uint8_t* name,
                           size_t nameLen);

// Block record type letter for two type characters ("0F" -> 0x0F, "BF" -> 0xBF);
// 0 when they are not hexadecimal.
uint8_t BlockTypeLetter(uint16_t typeWord);

// Operating mode from a mode byte of a notification (1 STARTUP, 2 RUN, else STOP).
int ModeFromNotifyByte(uint8_t b);

}  // namespace kv::s7pdu
