#pragma once
// Wire constants of S7 on ISO-on-TCP, shared by the client and the soft PLC.
// Framing: RFC 1006 (TPKT) carrying ISO 8073 class 0 TPDUs (COTP).
#include <cstddef>
#include <cstdint>

// The error words of ack / ack-data headers and user data answers are the
// device result codes, and the port is the client's default too: both live in
// the public header.
#include "s7/S7Results.h"

namespace kv::s7proto {

// RFC 1006 section 6: TPKT header, version 3, 16-bit length incl. the header.
constexpr uint8_t kTpktVersion = 0x03;
constexpr size_t kTpktHeaderSize = 4;
// Smallest frame that carries a DT TPDU: TPKT header + LI + type + EOT byte.
constexpr size_t kMinFrameSize = 7;

// ISO 8073 TPDU codes (byte after LI).
constexpr uint8_t kCotpCR = 0xE0;  // connection request
constexpr uint8_t kCotpCC = 0xD0;  // connection confirm
constexpr uint8_t kCotpDT = 0xF0;  // data
constexpr uint8_t kCotpDR = 0x80;  // disconnect request
constexpr uint8_t kCotpEot = 0x80;  // DT: last data unit flag (TPDU number 0)

// ISO 8073 CR/CC parameter codes.
constexpr uint8_t kCotpParamTpduSize = 0xC0;  // value: log2 of the size
constexpr uint8_t kCotpParamSrcTsap = 0xC1;   // calling TSAP
constexpr uint8_t kCotpParamDstTsap = 0xC2;   // called TSAP
constexpr uint8_t kCotpTpdu1024 = 0x0A;
// Class 0 TPDU size codes run from 2^7 = 128 to 2^13 = 8192 bytes; 128 applies
// when a CR names none.
constexpr uint8_t kCotpTpduCodeMin = 7;
constexpr uint8_t kCotpTpduCodeMax = 13;
constexpr uint8_t kCotpTpduCodeDefault = 7;

// Key words mixed into the connection reference record used as the key of the
// PIN-protected upload; both ends must use the same values.
constexpr uint16_t kConnRefKeyA = 0x4B56;
constexpr uint16_t kConnRefKeyB = 0x5337;
// Byte that fills the 16-byte PIN block behind the PIN; the device builds the
// same block to check a PIN-protected upload.
constexpr uint8_t kPinFillByte = 0xA5;
constexpr size_t kPinBlockSize = 16;

// S7 PDU header.
constexpr uint8_t kS7ProtocolId = 0x32;
constexpr uint8_t kPduJob = 0x01;
constexpr uint8_t kPduAck = 0x02;
constexpr uint8_t kPduAckData = 0x03;
constexpr uint8_t kPduUserData = 0x07;
constexpr size_t kPduHeaderSize = 10;       // job and user data
constexpr size_t kPduAckHeaderSize = 12;    // ack and ack-data carry the error word

// Header size of a PDU by its type byte.
constexpr size_t PduHeaderSize(uint8_t type) {
  return (type == kPduAck || type == kPduAckData) ? kPduAckHeaderSize : kPduHeaderSize;
}

// PDU sizes the client offers and accepts.
constexpr int kMaxPduSize = 960;
constexpr int kMinPduSize = 240;

// Job function codes (first parameter byte).
constexpr uint8_t kFuncSetup = 0xF0;
constexpr uint8_t kFuncRead = 0x04;
constexpr uint8_t kFuncWrite = 0x05;
constexpr uint8_t kFuncPiStart = 0x28;
constexpr uint8_t kFuncPiStop = 0x29;

// Variable item specification (read/write parameter).
constexpr uint8_t kItemSpec = 0x12;
constexpr uint8_t kItemSpecLen = 0x0A;
constexpr uint8_t kAnySyntaxId = 0x10;

// Data item return codes.
constexpr uint8_t kRetOk = 0xFF;
constexpr uint8_t kRetHwFault = 0x01;
constexpr uint8_t kRetAccessDenied = 0x03;
constexpr uint8_t kRetAddressOutOfRange = 0x05;
constexpr uint8_t kRetTypeNotSupported = 0x06;
constexpr uint8_t kRetTypeInconsistent = 0x07;
constexpr uint8_t kRetObjectMissing = 0x0A;  // also "no data" in user data

// Data item transport sizes.
constexpr uint8_t kTsNull = 0x00;
constexpr uint8_t kTsBit = 0x03;
constexpr uint8_t kTsByte = 0x04;  // length in bits
constexpr uint8_t kTsInt = 0x05;   // length in bits
constexpr uint8_t kTsReal = 0x07;  // length in bytes
constexpr uint8_t kTsOctet = 0x09; // length in bytes
constexpr uint8_t kTsDInt = 0x06;  // length in bits; the double-integer variant some clients send

// User data parameter.
constexpr uint8_t kUdHead0 = 0x00, kUdHead1 = 0x01, kUdHead2 = 0x12;
constexpr uint8_t kUdMethodRequest = 0x11;
constexpr uint8_t kUdMethodResponse = 0x12;  // also follow-up requests
constexpr uint8_t kUdTypeRequest = 0x40;
constexpr uint8_t kUdTypeResponse = 0x80;
constexpr uint8_t kUdTypePush = 0x00;
constexpr uint8_t kGroupProgrammer = 0x01;
constexpr uint8_t kGroupBlock = 0x03;
constexpr uint8_t kGroupCpu = 0x04;
constexpr uint8_t kGroupSecurity = 0x05;
constexpr uint8_t kGroupTime = 0x07;
constexpr uint8_t kGroupFile = 0x0F;
// Subfunctions of the CPU group.
constexpr uint8_t kSubReadSzl = 0x01;
constexpr uint8_t kSubNotify = 0x02;
constexpr uint8_t kSubModeTransition = 0x03;  // pushed diagnostic event (with group type 0)
// Subfunctions of the time group.
constexpr uint8_t kSubClockRead = 0x01;
constexpr uint8_t kSubClockSet = 0x02;
// Subfunctions of the security group.
constexpr uint8_t kSubSetPassword = 0x01;
constexpr uint8_t kSubClearPassword = 0x02;
// Programmer group: LED flash.
constexpr uint8_t kSubLedFlash = 0x16;

// Offsets inside a user data PDU with the 12-byte parameter block.
constexpr size_t kUdMethod = 14;
constexpr size_t kUdTypeGroup = 15;
constexpr size_t kUdSubfunction = 16;
constexpr size_t kUdSequence = 17;
constexpr size_t kUdLastUnit = 19;   // 0 last, 1 more follows
constexpr size_t kUdErrorCode = 20;
constexpr size_t kUdDataBlock = 22;
constexpr size_t kUdPayload = 26;

// System status list ids.
constexpr uint16_t kSzlModuleId = 0x0011;
constexpr uint16_t kSzlComponentId = 0x001C;
constexpr uint16_t kSzlProtection = 0x0132;
constexpr uint16_t kSzlCpuMode = 0x0424;
constexpr uint16_t kSzlComponentRecord = 0x011C;  // one identification record, chosen by index
constexpr uint16_t kSzlCommStatus = 0x0232;       // index 4: the protection record as well

// Event mask of the notification subscription.
constexpr uint8_t kNotifyMode = 0x01;
constexpr uint8_t kNotifyDiag = 0x06;

// PLC operating modes (TS7_STATE).
constexpr int kModeUnknown = 0;
constexpr int kModeStop = 4;
constexpr int kModeStartup = 6;
constexpr int kModeRun = 8;

// Memory areas (byte 6 of an ANY address).
constexpr uint8_t kAreaSysInfo = 0x03;
constexpr uint8_t kAreaCounter = 0x1C;
constexpr uint8_t kAreaTimer = 0x1D;
constexpr uint8_t kAreaInputs = 0x81;
constexpr uint8_t kAreaOutputs = 0x82;
constexpr uint8_t kAreaFlags = 0x83;
constexpr uint8_t kAreaDB = 0x84;
constexpr uint8_t kAreaDI = 0x85;
constexpr uint8_t kAreaSDB = 0x89;
// Codes the project files use for timers and counters.
constexpr uint8_t kAreaProjectTimer = 0x54;
constexpr uint8_t kAreaProjectCounter = 0x64;

// Data type codes (byte 1 of an ANY address).
constexpr uint8_t kTypeBool = 1;
constexpr uint8_t kTypeByte = 2;
constexpr uint8_t kTypeChar = 3;
constexpr uint8_t kTypeWord = 4;
constexpr uint8_t kTypeInt = 5;
constexpr uint8_t kTypeDWord = 6;
constexpr uint8_t kTypeDInt = 7;
constexpr uint8_t kTypeReal = 8;
constexpr uint8_t kTypeDate = 9;
constexpr uint8_t kTypeTod = 10;
constexpr uint8_t kTypeTime = 11;
constexpr uint8_t kTypeS5Time = 12;
constexpr uint8_t kTypeDateTime = 14;
constexpr uint8_t kTypeString = 19;
constexpr uint8_t kTypeCounter = 28;
constexpr uint8_t kTypeTimer = 29;

// Block transfer job functions (job and ack-data parameter byte 0).
constexpr uint8_t kFuncRequestDownload = 0x1A;
constexpr uint8_t kFuncDownloadBlock = 0x1B;
constexpr uint8_t kFuncDownloadEnded = 0x1C;
constexpr uint8_t kFuncStartUpload = 0x1D;
constexpr uint8_t kFuncUpload = 0x1E;
constexpr uint8_t kFuncEndUpload = 0x1F;
// The same three download functions in the variant that carries raw lengths.
constexpr uint8_t kFuncRequestDownloadRaw = 0xFA;
constexpr uint8_t kFuncDownloadBlockRaw = 0xFB;
constexpr uint8_t kFuncDownloadEndedRaw = 0xFC;

// Subfunctions of the block group.
constexpr uint8_t kSubBlockDir = 0x01;
constexpr uint8_t kSubBlockList = 0x02;
constexpr uint8_t kSubBlockInfo = 0x03;
// Programmer group: memory reset.
constexpr uint8_t kSubClearAll = 0x0C;

// File services: group byte of a request and subfunctions.
constexpr uint8_t kFileGroupRequest = kUdTypeRequest | kGroupFile;  // 0x4F
constexpr uint8_t kSubFileRead = 0x01;
constexpr uint8_t kSubFileList = 0x02;
constexpr uint8_t kSubFileWrite = 0x04;
constexpr uint8_t kSubFileOperation = 0x05;
constexpr uint8_t kSubFileInfo = 0x06;
// File operations (first word of the file-operation request).
constexpr uint16_t kFileOpCreateFolder = 1;
constexpr uint16_t kFileOpDeleteFolder = 2;
constexpr uint16_t kFileOpRename = 3;
constexpr uint16_t kFileOpCopy = 4;
constexpr uint16_t kFileOpDeleteFile = 5;
// Size of the area a file-operation request is built in.
constexpr size_t kFileOpAreaSize = 512;
constexpr size_t kFileOpHeaderSize = 6;
// File information record: offsets of its three 32-bit little-endian fields.
constexpr size_t kFileInfoCreated = 4;
constexpr size_t kFileInfoModified = 8;
constexpr size_t kFileInfoSize = 12;
constexpr size_t kFileInfoRecordSize = 16;

}  // namespace kv::s7proto
