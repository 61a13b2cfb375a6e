/*
 * Splits and builds RGB565 colour words and converts their channels to and from 8 bits.
 */
#pragma once
// RGB565 colour words: red bits 15-11, green 10-5, blue 4-0.
#include <cstdint>

namespace kv::rgb565 {

constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kWhite = 0xFFFF;

constexpr unsigned Red(uint16_t c) { return c >> 11; }           // 0..31
constexpr unsigned Green(uint16_t c) { return (c >> 5) & 0x3F; }  // 0..63
constexpr unsigned Blue(uint16_t c) { return c & 0x1F; }          // 0..31
constexpr uint16_t Pack(unsigned r5, unsigned g6, unsigned b5) {
  return static_cast<uint16_t>((r5 & 0x1F) << 11 | (g6 & 0x3F) << 5 | (b5 & 0x1F));
}
// 8-bit channels by bit replication, so 31 and 63 become 255.
constexpr unsigned Red8(uint16_t c) { return Red(c) << 3 | Red(c) >> 2; }
// Green 32 becomes 128 | 2 = 130.
constexpr unsigned Green8(uint16_t c) { return Green(c) << 2 | Green(c) >> 4; }
constexpr unsigned Blue8(uint16_t c) { return Blue(c) << 3 | Blue(c) >> 2; }
// Keeps the high bits of each channel and drops the rest; e.g. 255, 255, 255 gives 0xFFFF and 7,
// 3, 7 gives 0.
constexpr uint16_t FromRgb8(unsigned r8, unsigned g8, unsigned b8) {
  return Pack(r8 >> 3, g8 >> 2, b8 >> 3);
}

}  // namespace kv::rgb565
