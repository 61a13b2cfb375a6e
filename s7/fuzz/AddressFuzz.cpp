// Fuzzes the address text parser and the printer: any text either fails to
// parse or gives a record whose printed form parses again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "s7/S7Address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  kv::s7_any a;
  int bytes = 0;
  if (kv::S7StrToAny(text.c_str(), &a, &bytes) != 0) return 0;
  if (bytes <= 0) __builtin_trap();
  std::string printed = kv::S7AnyToStr(a);
  if (printed.empty()) __builtin_trap();
  kv::s7_any b;
  if (kv::S7StrToAny(printed.c_str(), &b, nullptr) != 0) __builtin_trap();
  if (b.area != a.area || b.DbNumber() != a.DbNumber()) __builtin_trap();
  kv::s7_any c;
  int n = 0;
  kv::S7AnyConvert(&a, &c, bytes / 2 + 1, &n);
  kv::S7AnyDecrement(&c, static_cast<unsigned>(n / 2));
  return 0;
}
