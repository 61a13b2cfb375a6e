#pragma once
// Values of S7 variables as text, for the command-line client.
#include <cstdint>
#include <string>
#include <vector>

#include "s7/S7Address.h"

namespace kv::cli {

// The value bytes of `item` (as read from the PLC) as text; several elements
// are separated by blanks.
std::string FormatValue(const s7_any& item, const uint8_t* bytes, size_t len);
// Parses `text` into the value bytes of `item` (one element). False with an
// error text when the text does not fit the type.
bool ParseValue(const s7_any& item, const std::string& text, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace kv::cli
