#pragma once
// Prints the BCD time stamps of alarms, events and trend samples.
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

// Number of date format codes (0-29): the tens digit picks the separator
// ("/", "-", "."), the units digit the order of the fields.
constexpr int kDateFormatCount = 30;

// stamp: an 8-byte S7 DATE_AND_TIME; its BCD bytes year, month, day, hour,
// minute, second are printed. dateFormat 0-29 or -1 for none; timeFormat 0
// (hh:mm:ss), 1 (hh:mm) or -1 for none. Codes outside those ranges print
// nothing for their part; date and time are separated by one space. Returns
// the text length (zero-terminated, truncated to the destination).
size_t FormatTimeStamp(const uint8_t stamp[8], int dateFormat, int timeFormat,
                       std::span<char> dest);

}  // namespace kv
