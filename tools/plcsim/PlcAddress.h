#pragma once
// The address texts of the configuration: "DB1.DBW4", "DB2.DBX0.3", "MW10",
// "M3.1", "IB0" (or "EB0"), "QD4" (or "AD4"), "T5", "C7" (or "Z7").
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::plcsim {

struct TextAddress {
  uint8_t area = 0;      // area code of an S7 ANY address
  uint16_t db = 0;       // data block number, 0 outside DBs
  uint32_t byte = 0;     // byte offset; timer or counter number for T and C
  uint8_t bit = 0;       // 0..7 for bit addresses
  char width = 'X';      // 'X' bit, 'B' byte, 'W' word, 'D' double word; 'T'/'C' timer/counter
};

std::optional<TextAddress> ParseTextAddress(std::string_view text);

}  // namespace kv::plcsim
