#pragma once
// Turns PLC values into the texts shown by display objects, message lines,
// recipe values and keypads. Everything writes into a caller buffer so the
// runtime cycle never allocates.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

// S7 data type codes that the formatter knows.
namespace s7type {
constexpr uint8_t kBool = 1, kByte = 2, kChar = 3, kWord = 4, kInt = 5, kDWord = 6, kDInt = 7,
                  kReal = 8, kDate = 9, kTod = 10, kTime = 11, kS5Time = 12, kCounter = 28,
                  kTimer = 29;
}  // namespace s7type

// Format word bits (the low ten bits carry the text layout flags, not read here).
namespace fmtword {
constexpr uint16_t kRepresentationShift = 12;  // bits 12-13
constexpr uint16_t kRepresentationMask = 0x3000;
constexpr uint16_t kLeadingZeros = 0x0800;     // bit 11
constexpr uint16_t kPlusSign = 0x0400;         // bit 10
constexpr uint16_t kByType = 0, kInteger = 1, kHex = 2, kBinary = 3;
}  // namespace fmtword

// Smallest destination the callers must offer.
constexpr size_t kFormatTextMin = 60;

// True for the data types that have a text (1-12, 28, 29).
bool IsDisplayableType(uint8_t dataType);

// value: the 32-bit exchange value of the variable (REAL as its bit pattern).
// width: total characters of the field; decimals: implied decimal places for
// integers, printed precision for REAL. Writes a zero-terminated text
// (truncated to the destination) and returns its length; non-displayable
// types give an empty text.
size_t FormatValue(uint8_t dataType, uint32_t value, uint16_t formatWord, int width, int decimals,
                   std::span<char> dest);

// Text of a fixed-point value in the numeric keypad: "%d", or "[-]int.frac"
// with exactly `decimals` fraction digits.
size_t FormatFixedPoint(int32_t value, int decimals, std::span<char> dest);

}  // namespace kv
