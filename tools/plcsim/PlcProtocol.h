#pragma once
// Wire constants of the soft PLC: RFC 1006 framing, ISO 8073 class 0 TPDUs and
// the S7 PDU layouts a client speaks to a CPU. Shared by the server and its tests.
#include <cstdint>

namespace kv::plcsim {

// RFC 1006 section 6: TPKT version 3, 4-byte header with a 16-bit length.
constexpr uint8_t kTpktVersion = 3;
constexpr size_t kTpktHeaderSize = 4;

// ISO 8073 TPDU codes (high nibble of the second COTP byte).
constexpr uint8_t kCotpCr = 0xE0;
constexpr uint8_t kCotpCc = 0xD0;
constexpr uint8_t kCotpDr = 0x80;
constexpr uint8_t kCotpDt = 0xF0;
constexpr uint8_t kCotpEot = 0x80;  // last data unit flag of a DT TPDU

// ISO 8073 13.3.4: CR/CC parameter codes.
constexpr uint8_t kParamTpduSize = 0xC0;
constexpr uint8_t kParamCallingTsap = 0xC1;
constexpr uint8_t kParamCalledTsap = 0xC2;
// Class 0 TPDU size codes: 2^7 = 128 .. 2^13 = 8192; 128 applies when a CR names none.
constexpr uint8_t kTpduCodeMin = 7;
constexpr uint8_t kTpduCodeMax = 13;
constexpr uint8_t kTpduCodeDefault = 7;

// S7 PDU
constexpr uint8_t kS7ProtocolId = 0x32;
constexpr uint8_t kPduJob = 1;
constexpr uint8_t kPduAck = 2;
constexpr uint8_t kPduAckData = 3;
constexpr uint8_t kPduUserData = 7;
constexpr size_t kJobHeaderSize = 10;   // job and user data
constexpr size_t kAckHeaderSize = 12;   // ack and ack-data carry an error word

// Job function codes
constexpr uint8_t kFuncSetup = 0xF0;
constexpr uint8_t kFuncRead = 0x04;
constexpr uint8_t kFuncWrite = 0x05;
constexpr uint8_t kFuncPiService = 0x28;
constexpr uint8_t kFuncStop = 0x29;

// User data: function groups (low nibble of the type byte) and subfunctions.
constexpr uint8_t kUdTypeRequest = 0x40;
constexpr uint8_t kUdTypeResponse = 0x80;
constexpr uint8_t kUdTypePush = 0x00;
constexpr uint8_t kUdMethodRequest = 0x11;
constexpr uint8_t kUdMethodResponse = 0x12;
constexpr uint8_t kGroupProgrammer = 0x1;
constexpr uint8_t kGroupCpu = 0x4;
constexpr uint8_t kGroupSecurity = 0x5;
constexpr uint8_t kGroupTime = 0x7;
constexpr uint8_t kSubReadSzl = 0x01;
constexpr uint8_t kSubMessageService = 0x02;
constexpr uint8_t kSubDiagnosticMessage = 0x03;
constexpr uint8_t kSubClockRead = 0x01;
constexpr uint8_t kSubClockSet = 0x02;
constexpr uint8_t kSubLedFlash = 0x16;
constexpr uint8_t kSubPasswordSet = 0x01;
constexpr uint8_t kSubPasswordClear = 0x02;

// Data item return codes of read and write answers.
constexpr uint8_t kItemOk = 0xFF;
constexpr uint8_t kItemNoData = 0x0A;          // also "object does not exist"
constexpr uint8_t kItemHardwareFault = 0x01;
constexpr uint8_t kItemAccessDenied = 0x03;
constexpr uint8_t kItemOutOfRange = 0x05;
constexpr uint8_t kItemTypeNotSupported = 0x06;
constexpr uint8_t kItemSizeMismatch = 0x07;
constexpr uint8_t kItemNotAvailable = 0x0A;

// Transport sizes of data items.
constexpr uint8_t kTsNull = 0x00;
constexpr uint8_t kTsBit = 0x03;
constexpr uint8_t kTsByte = 0x04;      // length in bits
constexpr uint8_t kTsInt = 0x05;       // length in bits
constexpr uint8_t kTsReal = 0x07;      // length in bytes
constexpr uint8_t kTsOctet = 0x09;     // length in bytes

// Error words (class << 8 | code) of ack / ack-data headers and user data.
constexpr uint16_t kErrNone = 0x0000;
constexpr uint16_t kErrNotImplemented = 0x8104;
constexpr uint16_t kErrCannotPerform = 0x8404;
constexpr uint16_t kErrWrongFrame = 0x8500;
constexpr uint16_t kErrJobNotFound = 0xD0A5;
constexpr uint16_t kErrSzlNotAvailable = 0xD401;
constexpr uint16_t kErrInvalidPassword = 0xD602;
constexpr uint16_t kErrNoPasswordToClear = 0xD604;
constexpr uint16_t kErrInvalidTime = 0xDC01;

// Memory area codes of an S7 ANY address.
constexpr uint8_t kAreaInputs = 0x81;
constexpr uint8_t kAreaOutputs = 0x82;
constexpr uint8_t kAreaFlags = 0x83;
constexpr uint8_t kAreaDataBlock = 0x84;
constexpr uint8_t kAreaInstanceDb = 0x85;
constexpr uint8_t kAreaCounters = 0x1C;
constexpr uint8_t kAreaTimers = 0x1D;

// S7 data type codes.
enum class DataType : uint8_t {
  Bool = 1, Byte = 2, Char = 3, Word = 4, Int = 5, DWord = 6, DInt = 7, Real = 8,
  Date = 9, Tod = 10, Time = 11, S5Time = 12, DateAndTime = 14, String = 19,
  Counter = 28, Timer = 29,
};

// CPU operating modes as the mode SZL record codes them.
enum class CpuMode : uint8_t { Stop = 4, Startup = 6, Run = 8 };

}  // namespace kv::plcsim
