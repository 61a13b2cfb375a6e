#pragma once
// 8-bit texts (device paths, names, PIN codes) are Windows-1252 on the wire and
// in the project files; the program works in UTF-8 (std::string) and UTF-16.
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

std::u16string Cp1252ToUtf16(std::string_view text);
char16_t Cp1252ToUtf16(uint8_t byte);
// Characters without a Windows-1252 code become `replacement`.
std::string Utf16ToCp1252(std::u16string_view text, char replacement = '?');
std::string Cp1252ToUtf8(std::string_view text);
std::string Utf8ToCp1252(std::string_view text, char replacement = '?');

// Malformed UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
bool IsValidUtf8(std::string_view text);

}  // namespace kv
