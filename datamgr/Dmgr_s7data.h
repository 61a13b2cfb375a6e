#pragma once
// The variable reference of the project binary and the value conversions
// between PLC bytes and the integers the runtime works with.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "s7/S7Address.h"

namespace kv {

// Data type codes of the references (the S7 codes).
enum : uint8_t {
  kDmgrBool = 1,
  kDmgrByte = 2,
  kDmgrChar = 3,
  kDmgrWord = 4,
  kDmgrInt = 5,
  kDmgrDWord = 6,
  kDmgrDInt = 7,
  kDmgrReal = 8,
  kDmgrDate = 9,
  kDmgrTod = 10,
  kDmgrTime = 11,
  kDmgrS5Time = 12,
  kDmgrDateTime = 14,
  kDmgrString = 19,
  kDmgrCounter = 28,
  kDmgrTimer = 29,
};

// Area codes: the project binary names S7 timers and counters 0x54 and 0x64,
// the wire uses 0x1D and 0x1C.
enum : uint8_t {
  kDmgrAreaInputs = 0x81,
  kDmgrAreaOutputs = 0x82,
  kDmgrAreaFlags = 0x83,
  kDmgrAreaDataBlock = 0x84,
  kDmgrAreaTimers = 0x54,
  kDmgrAreaCounters = 0x64,
  kS7AreaTimers = 0x1D,
  kS7AreaCounters = 0x1C,
};

// A PLC variable as the project binary stores it (10 bytes, little-endian).
struct TDMGR_VarRef {
  uint8_t area = 0;
  uint8_t type = 0;
  uint16_t db = 0;
  uint16_t address = 0;  // byte address; timer or counter number
  uint16_t size = 0;     // bytes; STRING declared length + 2; timers/counters: how many
  uint8_t mask = 0;      // BOOL bit mask
  uint8_t bit = 0;       // BOOL bit number; STRING maximum length

  static constexpr size_t kSize = 10;
  // nullopt when fewer than 10 bytes are given.
  static std::optional<TDMGR_VarRef> FromBytes(std::span<const uint8_t> bytes);
  void ToBytes(uint8_t out[kSize]) const;

  bool IsVariable() const { return area != 0 && size != 0; }
  bool IsTimerOrCounterArea() const { return area == kDmgrAreaTimers || area == kDmgrAreaCounters; }
  // Bytes the variable takes in a value area (2 per timer or counter).
  int DataSize() const { return IsTimerOrCounterArea() ? 2 * size : size; }
  // One 64-bit key holding all 10 bytes but the bit number, plus that byte: a
  // cheap exact key for look-up tables.
  uint64_t KeyHigh() const {
    return (uint64_t(area) << 56) | (uint64_t(type) << 48) | (uint64_t(db) << 32) | (uint64_t(address) << 16) | size;
  }
  uint16_t KeyLow() const { return static_cast<uint16_t>((mask << 8) | bit); }

  bool operator==(const TDMGR_VarRef&) const = default;
};

// Milliseconds to a 16-bit timer word with the time base in bits 12-13; the
// count in BCD (S5TIME) or binary (S7 timer area).
uint16_t MsToTimeWord(int64_t ms, bool bcd);
// Timer word to milliseconds: count in BCD or binary (low 10 bits) times base.
int32_t TimeWordToMs(uint16_t word, bool bcd);
// 0..999 as three BCD digits; values outside are clamped.
uint16_t ToBcd3(int64_t value);
// Three BCD digits; a digit pair above 0x99 counts as 99.
int32_t FromBcd3(uint16_t word);

// The value of `ref` from its bytes in a value area (`avail` bytes there).
// `raw` keeps timers and counters in their S7 BCD form and INT unsigned.
int32_t DecodeValue(const TDMGR_VarRef& ref, const uint8_t* data, size_t avail, bool raw);

// A write item for `ref` with `value`: the item address and the value bytes.
// Returns the number of value bytes written to `out` (at most `room`), or -1
// when the type is not written or the bytes do not fit.
int EncodeWriteItem(const TDMGR_VarRef& ref, int32_t value, s7_any* item, uint8_t* out, size_t room);

// The reference's address as an S7 item of type BYTE/`type` and `count`.
s7_any RefAddress(const TDMGR_VarRef& ref, uint8_t type, uint16_t count);

}  // namespace kv
