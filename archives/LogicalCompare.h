#pragma once
// Name order as the file lists of the desktop show it: runs of digits compare
// by their value and letters without regard to case, so "Trend 2" comes
// before "Trend 10".
#include <string_view>

namespace kv {

// <0, 0 or >0.
int CompareLogical(std::u16string_view a, std::u16string_view b);
int CompareLogical(std::string_view a, std::string_view b);  // UTF-8
// Plain text order without regard to case.
int CompareNoCase(std::string_view a, std::string_view b);   // UTF-8

}  // namespace kv
