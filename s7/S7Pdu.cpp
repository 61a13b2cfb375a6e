/*
 * Builds and reads S7 PDUs in buffers supplied by the caller. Most builders lay out the parameter
 * and data parts and call PutHeader, which writes the 10-byte header. That header holds the PDU
 * type, the reference in host byte order, and the big-endian parameter and data lengths. Each
 * builder returns the total byte count. The packing helpers decide how many read or write items
 * fit in one PDU, and BuildReadRequest and BuildWriteRequest then emit that many.
 * ReadUserDataResponse, ReadAnnouncedLength and CopyBlockInfo take apart received answers.
 */
#include "s7/S7Pdu.h"

#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7Protocol.h"

namespace kv::s7pdu {
using namespace s7proto;

void PutHeader(uint8_t* out, uint8_t type, uint16_t ref, uint16_t paramLen, uint16_t dataLen) {
  out[0] = kS7ProtocolId;
  out[1] = type;
  out[2] = 0;
  out[3] = 0;
  // The reference is copied raw, not byte-swapped. GetRef reads it back the same way, so a match
  // only needs the partner to echo the two bytes.
  std::memcpy(out + 4, &ref, 2);
  PutBE16(out + 6, paramLen);
  PutBE16(out + 8, dataLen);
}

uint16_t GetRef(const uint8_t* pdu) {
  uint16_t r;
  std::memcpy(&r, pdu + 4, 2);
  return r;
}

// Returns the header size for the PDU type plus the parameter and data lengths. It returns 0, with
// completeHeader false, until kPduHeaderSize bytes have arrived.
size_t AnnouncedLength(const uint8_t* pdu, size_t have, bool* completeHeader) {
  *completeHeader = false;
  if (have < kPduHeaderSize) return 0;
  size_t head = PduHeaderSize(pdu[1]);
  *completeHeader = true;
  return head + GetBE16(pdu + 6) + GetBE16(pdu + 8);
}

size_t BuildSetupRequest(uint8_t* out, uint16_t ref, uint16_t pduSize) {
  PutHeader(out, kPduJob, ref, 8, 0);
  const uint8_t param[8] = {kFuncSetup, 0x00, 0x00, 0x01, 0x00, 0x01,
                            static_cast<uint8_t>(pduSize >> 8), static_cast<uint8_t>(pduSize)};
  std::memcpy(out + 10, param, 8);
  return 18;
}

namespace {
// Rounds up to an even number: 5 gives 6, and 6 stays 6.
int Even(int n) { return (n + 1) & ~1; }
}  // namespace

// Each read answer item takes a 4-byte header plus its data, padded to an even length.
int ReadAnswerCost(const s7_any& item) { return Even(S7DataTypeSize(item.type, item.Count()) + 4); }
int ReadAnswerBudget(int pduSize) { return pduSize - 14; }
int MaxReadItems(int pduSize) { return (pduSize - 12) / 12; }

// Counts how many items from cursor on fit in one PDU. The summed answer costs must stay within
// pduSize - 14, and the count within (pduSize - 12) / 12. For example, with pduSize 240 the budget
// is 226 and at most 19 items fit. Ten 20-byte items cost 24 each, so nine fit (216), and the
// tenth would bring the total to 240. The result is 0 when the item at cursor alone exceeds the
// budget.
int PackReadItems(const s7_any* items, int count, int cursor, int pduSize) {
  int budget = ReadAnswerBudget(pduSize);
  int maxItems = MaxReadItems(pduSize);
  int used = 0, n = 0;
  for (int i = cursor; i < count && n < maxItems; ++i) {
    int cost = ReadAnswerCost(items[i]);
    if (used + cost > budget) break;
    used += cost;
    ++n;
  }
  return n;
}

// Each item spec is 12 bytes: two fixed bytes, then the item's 10 address bytes.
size_t BuildReadRequest(uint8_t* out, uint16_t ref, const s7_any* items, int n) {
  PutHeader(out, kPduJob, ref, static_cast<uint16_t>(2 + 12 * n), 0);
  out[10] = kFuncRead;
  out[11] = static_cast<uint8_t>(n);
  uint8_t* p = out + 12;
  for (int i = 0; i < n; ++i) {
    p[0] = kItemSpec;
    p[1] = kItemSpecLen;
    std::memcpy(p + 2, items[i].Bytes(), 10);
    p += 12;
  }
  return static_cast<size_t>(p - out);
}

// Bit, byte and integer transport sizes give their length in bits, and other sizes give it in
// bytes. For example, 24 bits gives 3 bytes, and any length up to 7 gives 1.
int ReadItemBytes(uint8_t transportSize, uint16_t length) {
  if (transportSize == kTsBit || transportSize == kTsByte || transportSize == kTsInt) {
    // Bit lengths: a BOOL array of 9..15 bits takes two bytes, not one.
    return length > 7 ? (length + 7) / 8 : 1;
  }
  return length;
}

// Chooses the transport size and length field for a write item. Byte and integer transports count
// bits; octet and real transports count bytes. Date and S5Time are sent as Word, Tod as DWord and
// Time as DInt. A Bool always writes one bit.
WriteForm WriteItemForm(uint8_t type, int size) {
  uint16_t bytes = static_cast<uint16_t>(size);
  uint16_t bits = static_cast<uint16_t>(size * 8);
  switch (type) {
    case kTypeBool: return {kTsBit, 1, type};
    case kTypeChar:
    case kTypeDateTime:
    case kTypeString:
    case kTypeCounter:
    case kTypeTimer: return {kTsOctet, bytes, type};
    case kTypeReal: return {kTsReal, bytes, type};
    case kTypeByte:
    case kTypeWord:
    case kTypeDWord: return {kTsByte, bits, type};
    case kTypeDate:
    case kTypeS5Time: return {kTsByte, bits, kTypeWord};
    case kTypeTod: return {kTsByte, bits, kTypeDWord};
    case kTypeInt:
    case kTypeDInt: return {kTsInt, bits, type};
    case kTypeTime: return {kTsInt, bits, kTypeDInt};
    default: return {kTsNull, bytes, type};
  }
}

// A string takes its size from the value data: the byte at valueOffset plus 2, so a byte of 10
// gives 12 bytes. The result is -1 when values is null or the item's bytes would run past
// valuesSize.
int WriteItemSize(const s7_any& item, const uint8_t* values, size_t valuesSize, size_t valueOffset) {
  int size;
  if (item.type == kTypeString) {
    if (values == nullptr || valueOffset >= valuesSize) return -1;
    size = values[valueOffset] + 2;
  } else {
    size = S7DataTypeSize(item.type, item.Count());
  }
  if (values == nullptr || valueOffset > valuesSize || static_cast<size_t>(size) > valuesSize - valueOffset)
    return -1;
  return size;
}

// Each item costs 12 parameter bytes plus its padded data block, and the one-byte count limits a
// batch to 255 items. A bad first item returns -1. A bad later item ends the batch there, so the
// items before it can still be sent. For example, with pduSize 240 the budget is 228; a 4-byte
// item costs 12 + 8 = 20, so 11 items fit (220).
int PackWriteItems(const s7_any* items, int count, int cursor, const uint8_t* values, size_t valuesSize,
                   size_t valueOffset, int pduSize) {
  int budget = pduSize - 12;
  int used = 0, n = 0;
  size_t off = valueOffset;
  for (int i = cursor; i < count && n < 255; ++i) {
    int size = WriteItemSize(items[i], values, valuesSize, off);
    if (size < 0) return n == 0 ? -1 : n;
    int cost = 12 + Even(size + 4);
    if (used + cost > budget) break;
    used += cost;
    off += static_cast<size_t>(size);
    ++n;
  }
  return n;
}

size_t BuildWriteRequest(uint8_t* out, uint16_t ref, const s7_any* items, int n, const uint8_t* values,
                         size_t valuesSize, size_t valueOffset, size_t* valueBytes) {
  // Parameters are laid out first, and the data start at 12 + 12n. The header is written last,
  // once the data length is known.
  out[10] = kFuncWrite;
  out[11] = static_cast<uint8_t>(n);
  uint8_t* param = out + 12;
  uint8_t* data = out + 12 + 12 * n;
  size_t off = valueOffset;
  for (int i = 0; i < n; ++i) {
    int size = WriteItemSize(items[i], values, valuesSize, off);
    if (size < 0) size = 0;  // PackWriteItems has checked every item
    WriteForm f = WriteItemForm(items[i].type, size);
    param[0] = kItemSpec;
    param[1] = kItemSpecLen;
    std::memcpy(param + 2, items[i].Bytes(), 10);
    // Overwrites the type in the copied spec with the form's item type, so that, for example, a
    // Date is written as a Word.
    param[3] = f.itemType;
    param += 12;
    data[0] = kRetOk;
    data[1] = f.transportSize;
    PutBE16(data + 2, f.length);
    std::memcpy(data + 4, values + off, static_cast<size_t>(size));
    data += 4 + size;
    if (size & 1) *data++ = 0;  // fill byte, also after the last item
    off += static_cast<size_t>(size);
  }
  *valueBytes = off - valueOffset;
  size_t dataLen = static_cast<size_t>(data - (out + 12 + 12 * n));
  PutHeader(out, kPduJob, ref, static_cast<uint16_t>(2 + 12 * n), static_cast<uint16_t>(dataLen));
  return static_cast<size_t>(data - out);
}

// The data block of a user-data request: the bytes as an octet string, or
// the "no data" block when there are none. Returns its size.
static size_t PutUserDataBlock(uint8_t* p, const uint8_t* data, size_t len) {
  // A len of 0 gives the 4-byte no-data block instead of an empty octet string.
  if (len == 0) {
    p[0] = kRetObjectMissing;
    p[1] = p[2] = p[3] = 0;
    return 4;
  }
  p[0] = kRetOk;
  p[1] = kTsOctet;
  PutBE16(p + 2, static_cast<uint16_t>(len));
  std::memcpy(p + 4, data, len);
  return 4 + len;
}

size_t BuildUserDataRequest(uint8_t* out, uint16_t ref, uint8_t group, uint8_t sub, const uint8_t* data,
                            size_t len) {
  uint8_t* p = out + 10;
  // The 8-byte parameter carries the request method, the group and the subfunction. The follow-up
  // form below uses 12 bytes and adds the sequence number.
  const uint8_t param[8] = {kUdHead0, kUdHead1, kUdHead2, 0x04, kUdMethodRequest, group, sub, 0x00};
  std::memcpy(p, param, 8);
  p += 8;
  const size_t dataLen = PutUserDataBlock(p, data, len);
  PutHeader(out, kPduUserData, ref, 8, static_cast<uint16_t>(dataLen));
  // 18 is the 10-byte header plus the 8 parameter bytes.
  return 18 + dataLen;
}

size_t BuildUserDataFollowUp(uint8_t* out, uint16_t ref, uint8_t group, uint8_t sub, uint8_t seq,
                             const uint8_t* data, size_t len) {
  uint8_t* p = out + 10;
  const uint8_t param[12] = {kUdHead0, kUdHead1, kUdHead2, 0x08, kUdMethodResponse, group, sub, seq, 0, 0, 0, 0};
  std::memcpy(p, param, 12);
  p += 12;
  const size_t dataLen = PutUserDataBlock(p, data, len);
  PutHeader(out, kPduUserData, ref, 12, static_cast<uint16_t>(dataLen));
  // 22 is the 10-byte header plus the 12 parameter bytes, which is why callers size follow-up data
  // as pduSize - 26.
  return 22 + dataLen;
}

size_t BuildSzlRequest(uint8_t* out, uint16_t ref, uint16_t id, uint16_t index) {
  uint8_t d[4];
  PutBE16(d, id);
  PutBE16(d + 2, index);
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupCpu, kSubReadSzl, d, 4);
}

size_t BuildSzlFollowUp(uint8_t* out, uint16_t ref, uint8_t seq) {
  return BuildUserDataFollowUp(out, ref, kUdTypeRequest | kGroupCpu, kSubReadSzl, seq, nullptr, 0);
}

size_t BuildModeStop(uint8_t* out, uint16_t ref) {
  PutHeader(out, kPduJob, ref, 16, 0);
  // The last parameter byte, 9, is the length of the name that follows. The parameter length is 16
  // = 7 + 9, and the total is 26 = 10 + 16.
  const uint8_t param[7] = {kFuncPiStop, 0, 0, 0, 0, 0, 9};
  std::memcpy(out + 10, param, 7);
  std::memcpy(out + 17, "P_PROGRAM", 9);
  return 26;
}

size_t BuildModeStart(uint8_t* out, uint16_t ref) {
  PutHeader(out, kPduJob, ref, 20, 0);
  // The parameter length is 20 = 11 + 9 name bytes, and the total is 30.
  const uint8_t param[11] = {kFuncPiStart, 0, 0, 0, 0, 0, 0, 0xFD, 0, 0, 9};
  std::memcpy(out + 10, param, 11);
  std::memcpy(out + 21, "P_PROGRAM", 9);
  return 30;
}

size_t BuildSubscribe(uint8_t* out, uint16_t ref, uint8_t mask) {
  uint8_t d[10] = {mask, 0x00, 'r', 'e', 'm', 'o', 't', 'e', 0x00, 0x00};
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupCpu, kSubNotify, d, sizeof d);
}

size_t BuildClockRead(uint8_t* out, uint16_t ref) {
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupTime, kSubClockRead, nullptr, 0);
}

size_t BuildClockSet(uint8_t* out, uint16_t ref, const uint8_t bcd8[8]) {
  uint8_t d[10] = {0, 0};
  // Two zero bytes come before the 8 clock bytes.
  std::memcpy(d + 2, bcd8, 8);
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupTime, kSubClockSet, d, sizeof d);
}

size_t BuildLedFlash(uint8_t* out, uint16_t ref) {
  static const uint8_t kLedData[24] = {0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                       0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  return BuildUserDataFollowUp(out, ref, kUdTypeRequest | kGroupProgrammer, kSubLedFlash, 0, kLedData,
                               sizeof kLedData);
}

size_t BuildSetPassword(uint8_t* out, uint16_t ref, const uint8_t* password, size_t len) {
  // Only an 8-byte password with a pointer sets protection. Every other call sends the clear
  // request.
  if (len == 8 && password != nullptr)
    return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupSecurity, kSubSetPassword, password, 8);
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupSecurity, kSubClearPassword, nullptr, 0);
}

// Requires at least 22 bytes and a parameter length of at least 12. The data block starts right
// after the parameters, at 10 + plen. The payload length is the announced length cut to what was
// received, and the payload stays null with length 0 when the 4-byte data header itself is
// missing. For example, with plen 12 and len 30, the data block starts at 22, 4 bytes are
// available, and an announced 10 gives payloadLen 4.
bool ReadUserDataResponse(const uint8_t* pdu, size_t len, UserDataView* v) {
  if (len < 22) return false;
  size_t plen = GetBE16(pdu + 6);
  if (plen < 12) return false;
  v->method = pdu[kUdMethod];
  v->typeGroup = pdu[kUdTypeGroup];
  v->sub = pdu[kUdSubfunction];
  v->seq = pdu[kUdSequence];
  v->lastUnit = pdu[kUdLastUnit];
  v->error = GetBE16(pdu + kUdErrorCode);
  v->payload = nullptr;
  v->payloadLen = 0;
  size_t data = 10 + plen;
  if (data + 4 <= len) {
    size_t dl = GetBE16(pdu + data + 2);
    size_t avail = len - (data + 4);
    v->payload = pdu + data + 4;
    v->payloadLen = dl < avail ? dl : avail;
  }
  return true;
}

namespace {
// "_" + type characters + five digits + target letter, the S7 file name of a block.
void PutBlockFileName(uint8_t* p, uint8_t t0, uint8_t t1, uint16_t number, char target) {
  char digits[8];
  // The number is printed as five zero-padded digits, so 42 becomes 00042.
  std::snprintf(digits, sizeof digits, "%05u", static_cast<unsigned>(number));
  p[0] = '_';
  p[1] = t0;
  p[2] = t1;
  std::memcpy(p + 3, digits, 5);
  p[8] = static_cast<uint8_t>(target);
}

// The parameter length is n plus one length byte plus the 5-character service name, and the total
// is 16 + n.
size_t BuildPi(uint8_t* out, uint16_t ref, const uint8_t* param, size_t n, const char* service) {
  PutHeader(out, kPduJob, ref, static_cast<uint16_t>(n + 1 + 5), 0);
  std::memcpy(out + 10, param, n);
  out[10 + n] = 5;
  std::memcpy(out + 11 + n, service, 5);
  return 16 + n;
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// Only the five digits and the target letter of the file name are sent, after the type word.
size_t BuildBlockInfoRequest(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number) {
  uint8_t d[8];
  PutBE16(d, typeWord);
  uint8_t name[9];
  PutBlockFileName(name, 0, 0, number, 'A');
  std::memcpy(d + 2, name + 3, 6);
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupBlock, kSubBlockInfo, d, sizeof d);
}

size_t BuildStartUpload(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number) {
  // 18 is the 9 fixed bytes plus the 9-byte file name. The two type characters are the bytes of
  // typeWord.
  PutHeader(out, kPduJob, ref, 18, 0);
  const uint8_t param[9] = {kFuncStartUpload, 0, 0, 0, 0, 0, 0, 0, 9};
  std::memcpy(out + 10, param, 9);
  PutBlockFileName(out + 19, static_cast<uint8_t>(typeWord >> 8), static_cast<uint8_t>(typeWord), number, 'A');
  return 28;
}

size_t BuildUploadStep(uint8_t* out, uint16_t ref, uint8_t func, uint8_t uploadId) {
  PutHeader(out, kPduJob, ref, 8, 0);
  const uint8_t param[8] = {func, 0, 0, 0, 0, 0, 0, uploadId};
  std::memcpy(out + 10, param, 8);
  return 18;
}

// The pin is copied into a block pre-filled with kPinFillByte, and longer input is cut at
// kPinBlockSize.
void MakePinBlock(const uint8_t* pin, size_t len, uint8_t out[16]) {
  std::memset(out, kPinFillByte, kPinBlockSize);
  if (len > kPinBlockSize) len = kPinBlockSize;
  if (pin != nullptr && len > 0) std::memcpy(out, pin, len);
}

size_t BuildStartUploadPin(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number, const uint8_t enc1[16],
                           const uint8_t enc2[16]) {
  // Reuses the plain start-upload request, then rewrites the header for 36 data bytes. Those are a
  // 4-byte octet-string head announcing 32 bytes, followed by the two 16-byte blocks.
  BuildStartUpload(out, ref, typeWord, number);
  PutHeader(out, kPduJob, ref, 18, 36);
  const uint8_t data[4] = {kRetOk, kTsOctet, 0x00, 0x20};
  std::memcpy(out + 28, data, 4);
  std::memcpy(out + 32, enc1, 16);
  std::memcpy(out + 48, enc2, 16);
  return 64;
}

// Parses the length text: its count is at byte 20 and its characters start at byte 21. The text is
// an optional sign followed by decimal digits only. Values above 0x7FFFFFFF and nonzero negatives
// are refused, while -0 is accepted as 0. For example, a count of 6 with the text 001234 gives
// 1234.
bool ReadAnnouncedLength(const uint8_t* pdu, size_t len, uint32_t* value) {
  if (len < 21) return false;
  size_t n = pdu[20];
  if (n == 0 || n > len - 21) return false;
  const uint8_t* t = pdu + 21;
  size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= n) return false;
  uint64_t v = 0;
  for (; i < n; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(t[i] - '0');
    if (v > 0x7FFFFFFFu) return false;
  }
  if (negative && v != 0) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// Copies up to two parts of at most 36 bytes each from a block-info payload. The body length is
// the word at bytes 2..3 minus 2, and the first part starts at byte 6. When byte 4 is kGapMark and
// byte 5 is nonzero, that many bytes after the first part are skipped and removed from the rest.
// For example, a word of 80 gives a body of 78, split as 36 + 42; a gap of 4 moves the second part
// to byte 46 and leaves 38, of which 36 are copied.
size_t CopyBlockInfo(const uint8_t* pl, size_t have, uint8_t* out, size_t room) {
  constexpr size_t kPart = 36;
  constexpr uint8_t kGapMark = 0x22;
  if (pl == nullptr || have < 6) return 0;
  size_t l = GetBE16(pl + 2);
  size_t body = l >= 2 ? l - 2 : 0;
  size_t first = body < kPart ? body : kPart;
  size_t rest = body - first;
  size_t pos = 6;
  size_t n = first;
  if (n > have - pos) n = have - pos;
  if (n > room) n = room;
  if (n) std::memcpy(out, pl + pos, n);
  size_t copied = n;
  pos += first;
  size_t e = pl[5];
  if (pl[4] == kGapMark && e != 0) {
    if (e < rest) {
      pos += e;
      rest -= e;
    } else {
      rest = 0;
    }
  }
  size_t m = rest < kPart ? rest : kPart;
  if (pos >= have) m = 0;
  else if (m > have - pos) m = have - pos;
  if (m > room - copied) m = room - copied;
  if (m) std::memcpy(out + copied, pl + pos, m);
  return copied + m;
}

size_t BuildRequestDownload(uint8_t* out, uint16_t ref, bool raw, const char typeChars[2], uint16_t number,
                            uint32_t totalLen, uint16_t codeLen) {
  // The raw form sends the total and code lengths as binary values. The other form sends them as
  // two six-digit decimal strings, with the total taken modulo 1000000, so 1234567 is sent as
  // 234567.
  const uint8_t param[9] = {raw ? kFuncRequestDownloadRaw : kFuncRequestDownload, 0x00, 0x01, 0, 0, 0, 0, 0, 9};
  std::memcpy(out + 10, param, 9);
  PutBlockFileName(out + 19, static_cast<uint8_t>(typeChars[0]), static_cast<uint8_t>(typeChars[1]), number, 'P');
  uint8_t* p = out + 28;
  if (raw) {
    // The length byte counts what follows it: '1' and the two raw values.
    p[0] = 7;
    p[1] = '1';
    PutBE32(p + 2, totalLen);
    PutBE16(p + 6, codeLen);
    PutHeader(out, kPduJob, ref, 26, 0);
    return 36;
  }
  char digits[16];
  // The length byte counts the '1' plus two six-digit numbers: 13 bytes.
  p[0] = 0x0D;
  p[1] = '1';
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(totalLen % 1000000u));
  std::memcpy(p + 2, digits, 6);
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(codeLen));
  std::memcpy(p + 8, digits, 6);
  // 32 is the 9 fixed bytes, the 9-byte name and 14 length bytes. The raw form has 26, with 8
  // length bytes.
  PutHeader(out, kPduJob, ref, 32, 0);
  return 42;
}

size_t BuildDownloadDataAnswer(uint8_t* out, uint16_t pref, uint8_t func, bool more, const uint8_t* piece,
                               size_t len) {
  // An ack-data answer to the partner's request, using its reference pref. Byte 13 tells whether
  // more data follows, and bytes 14..15 hold the piece length.
  PutHeader(out, kPduAckData, pref, 2, static_cast<uint16_t>(4 + len));
  out[10] = 0;
  out[11] = 0;
  out[12] = func;
  out[13] = more ? 1 : 0;
  PutBE16(out + 14, static_cast<uint16_t>(len));
  out[16] = 0x00;
  out[17] = 0xFB;
  if (len) std::memcpy(out + 18, piece, len);
  return 18 + len;
}

size_t BuildDownloadEndedAnswer(uint8_t* out, uint16_t pref, uint8_t func) {
  PutHeader(out, kPduAckData, pref, 1, 0);
  out[10] = 0;
  out[11] = 0;
  out[12] = func;
  return 13;
}

size_t BuildInsertBlock(uint8_t* out, uint16_t ref, const char typeChars[2], uint16_t number) {
  uint8_t param[20] = {kFuncPiStart, 0, 0, 0, 0, 0, 0, 0xFD, 0x00, 0x0A, 0x01, 0x00};
  // The type characters go raw into the parameter, followed by the number digits and the target
  // letter.
  param[12] = static_cast<uint8_t>(typeChars[0]);
  param[13] = static_cast<uint8_t>(typeChars[1]);
  uint8_t name[9];
  PutBlockFileName(name, 0, 0, number, 'P');
  std::memcpy(param + 14, name + 3, 6);
  return BuildPi(out, ref, param, sizeof param, "_INSE");
}

size_t BuildDeleteBlock(uint8_t* out, uint16_t ref, uint16_t typeWord, uint16_t number) {
  uint8_t param[20] = {kFuncPiStart, 0, 0, 0, 0, 0, 0, 0xFD, 0x00, 0x0A, 0x01, 0x00};
  // Here the type word is written big-endian in place of the two characters.
  PutBE16(param + 12, typeWord);
  uint8_t name[9];
  PutBlockFileName(name, 0, 0, number, 'B');
  std::memcpy(param + 14, name + 3, 6);
  return BuildPi(out, ref, param, 20, "_DELE");
}

size_t BuildCopyRamToRom(uint8_t* out, uint16_t ref) {
  const uint8_t param[12] = {kFuncPiStart, 0, 0, 0, 0, 0, 0, 0xFD, 0x00, 0x02, 0x45, 0x50};
  return BuildPi(out, ref, param, sizeof param, "_MODU");
}

size_t BuildCompress(uint8_t* out, uint16_t ref) {
  const uint8_t param[10] = {kFuncPiStart, 0, 0, 0, 0, 0, 0, 0xFD, 0x00, 0x00};
  return BuildPi(out, ref, param, sizeof param, "_GARB");
}

size_t BuildClearAll(uint8_t* out, uint16_t ref) {
  static const uint8_t kData[24] = {0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
  return BuildUserDataFollowUp(out, ref, kUdTypeRequest | kGroupProgrammer, kSubClearAll, 0, kData, sizeof kData);
}

size_t BuildBlockDirRequest(uint8_t* out, uint16_t ref) {
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupBlock, kSubBlockDir, nullptr, 0);
}

size_t BuildBlockListRequest(uint8_t* out, uint16_t ref, uint16_t typeWord) {
  uint8_t d[2];
  PutBE16(d, typeWord);
  return BuildUserDataRequest(out, ref, kUdTypeRequest | kGroupBlock, kSubBlockList, d, 2);
}

size_t BuildBlockListFollowUp(uint8_t* out, uint16_t ref, uint8_t seq) {
  return BuildUserDataFollowUp(out, ref, kUdTypeRequest | kGroupBlock, kSubBlockList, seq, nullptr, 0);
}

// Writes the op, the two little-endian path lengths and the paths into the file-operation area. It
// returns 0 when the paths exceed kFileOpAreaSize minus the header, or when a nonzero length has
// no pointer. The second bound is written as a subtraction so that n + m cannot overflow.
size_t BuildFileOperation(uint8_t* out, uint16_t op, const uint8_t* path1, size_t n, const uint8_t* path2,
                          size_t m) {
  if (n > kFileOpAreaSize - kFileOpHeaderSize || m > kFileOpAreaSize - kFileOpHeaderSize - n) return 0;
  if ((n > 0 && path1 == nullptr) || (m > 0 && path2 == nullptr)) return 0;
  PutLE16(out, op);
  PutLE16(out + 2, static_cast<uint16_t>(n));
  PutLE16(out + 4, static_cast<uint16_t>(m));
  if (n) std::memcpy(out + 6, path1, n);
  if (m) std::memcpy(out + 6 + n, path2, m);
  return kFileOpHeaderSize + n + m;
}

// The header holds the 4-byte size, 2 attribute bytes, the 2-byte name length and the name,
// rounded up to an even length. A 5-byte name gives (5 + 9) & ~1 = 14, which is 8 + 5 + 1 fill
// byte; a 6-byte name also gives 14, with no fill byte.
size_t FileWriteHeaderLength(size_t nameLen) { return (nameLen + 9) & ~static_cast<size_t>(1); }

size_t BuildFileWriteStart(uint8_t* out, uint16_t ref, uint32_t total, uint16_t attr, const uint8_t* name,
                           size_t nameLen) {
  size_t hlen = FileWriteHeaderLength(nameLen);
  uint8_t* p = out + 22;
  PutLE32(p, total);
  PutLE16(p + 4, attr);
  PutLE16(p + 6, static_cast<uint16_t>(nameLen));
  if (nameLen) std::memcpy(p + 8, name, nameLen);
  if (hlen > nameLen + 8) p[8 + nameLen] = 0;  // fill byte to an even length
  const uint8_t param[8] = {kUdHead0, kUdHead1, kUdHead2, 0x04, kUdMethodRequest, kFileGroupRequest, kSubFileWrite,
                            0x00};
  std::memcpy(out + 10, param, 8);
  out[18] = kRetOk;
  out[19] = kTsOctet;
  PutBE16(out + 20, static_cast<uint16_t>(hlen));
  PutHeader(out, kPduUserData, ref, 8, static_cast<uint16_t>(hlen + 4));
  return 22 + hlen;
}

// Reads the two bytes of typeWord as hex characters and returns their value, or 0 when either one
// is not a hex digit. For example, the bytes '4' and '1' give 0x41.
uint8_t BlockTypeLetter(uint16_t typeWord) {
  int hi = HexDigit(static_cast<uint8_t>(typeWord >> 8));
  int lo = HexDigit(static_cast<uint8_t>(typeWord));
  if (hi < 0 || lo < 0) return 0;
  return static_cast<uint8_t>(hi << 4 | lo);
}

// Only 1 and 2 map to startup and run. Every other byte, including 0, reads as stop.
int ModeFromNotifyByte(uint8_t b) {
  switch (b) {
    case 1: return kModeStartup;
    case 2: return kModeRun;
    default: return kModeStop;
  }
}

}  // namespace kv::s7pdu
