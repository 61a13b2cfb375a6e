#pragma once
#include <string_view>

namespace kv {

// Whether a record or archive name can be used as a file name on the device
// and on the PC: trimmed of blanks and control characters, not empty, not
// starting or ending with ".", none of the characters 0-31 " * / : < > ? \ |,
// and its part before the first "." not a reserved device name (AUX, CON, NUL,
// PRN, COM1-9, LPT1-9, any case). Text is UTF-8.
bool IsValidFileName(std::string_view name);

// Reads hexadecimal digits from the start of `text` until the first other
// character. Returns true when no digit was read (value is then 0).
bool HexTextToInt(std::string_view text, int& value);

}  // namespace kv
