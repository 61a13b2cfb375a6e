#pragma once
// S7 variable addresses (the 10-byte ANY address), data type sizes, the
// address text syntax and the block type names.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

// The address part of an S7 ANY pointer, exactly as it goes on the wire:
// syntax id 0x10, data type, element count (BE), DB number (BE), area,
// bit address (BE, 3 bytes: byte address * 8 + bit).
struct s7_any {
  uint8_t syntax = 0x10;
  uint8_t type = 0;
  uint8_t count[2] = {0, 0};
  uint8_t db[2] = {0, 0};
  uint8_t area = 0;
  uint8_t address[3] = {0, 0, 0};

  uint16_t Count() const { return static_cast<uint16_t>((count[0] << 8) | count[1]); }
  void SetCount(uint16_t n) {
    count[0] = static_cast<uint8_t>(n >> 8);
    count[1] = static_cast<uint8_t>(n);
  }
  uint16_t DbNumber() const { return static_cast<uint16_t>((db[0] << 8) | db[1]); }
  void SetDbNumber(uint16_t n) {
    db[0] = static_cast<uint8_t>(n >> 8);
    db[1] = static_cast<uint8_t>(n);
  }
  // 24-bit bit address (bytes 7-9).
  uint32_t BitAddress() const { return (uint32_t(address[0]) << 16) | (uint32_t(address[1]) << 8) | address[2]; }
  void SetBitAddress(uint32_t a) {
    address[0] = static_cast<uint8_t>(a >> 16);
    address[1] = static_cast<uint8_t>(a >> 8);
    address[2] = static_cast<uint8_t>(a);
  }
  // Timer or counter number (bytes 8-9).
  uint16_t Number() const { return static_cast<uint16_t>((address[1] << 8) | address[2]); }
  const uint8_t* Bytes() const { return &syntax; }

  // Convenience constructors for callers that know the parts.
  static s7_any Make(uint8_t area, uint16_t dbNumber, uint8_t type, uint16_t count, uint32_t byteAddress,
                     uint8_t bit = 0);
};
static_assert(sizeof(s7_any) == 10, "s7_any must be the 10 wire bytes");

// Bytes that `count` elements of `type` occupy (a count of 0 counts as 1).
int S7DataTypeSize(int type, int count);

// Block types: code <-> the two type characters as a 16-bit value whose memory
// order is the characters' order ("0A" for a DB). 0 for unknown values.
uint16_t BlockTypeAscii(int code);
int BlockTypeHex(uint16_t ascii);
// "DB12" for code 10 and number 12; empty for an unknown code.
std::string BlockName(int code, int number);
// The same from the type characters read as a big-endian value (0x3041 is
// "0A"); "UNK<number>" for an unknown type.
std::string BlockNameAsc(uint16_t typeWordBE, int number);
// "DB" for the type characters read big-endian (0x3041); empty for an
// unknown type. And back from the name ("DB", upper case); 0 when unknown.
std::string BlockTypeNameAsc(uint16_t typeWordBE);
uint16_t BlockTypeAscOfName(std::string_view name);

// Parses an address text ("MW10", "DB5.DBX2.0 REAL 4", "T5"). Returns 0 and
// fills `rec` (and `size` with the byte size when given), -1 on a syntax error.
int S7StrToAny(const char* text, s7_any* rec, int* size = nullptr);
// The address as text; empty for an invalid record.
std::string S7AnyToStr(const s7_any& rec);

// Result codes of the two range helpers below.
constexpr int kS7AnyBadArgument = 0x8022;
constexpr int kS7AnyBadType = 0x8024;
// Copies `src` to `dst` and lowers the element count so the data fit into
// `byteBudget` bytes; the new count goes to `newCount` when given.
int S7AnyConvert(const s7_any* src, s7_any* dst, int byteBudget, int* newCount);
// Removes the first `n` elements (at most the count) from the front of the range.
int S7AnyDecrement(s7_any* rec, unsigned n);

}  // namespace kv
