#pragma once
// Expected section bytes, written out by hand independently of the builder:
// little-endian fields appended in order.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kv::test {

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U8(unsigned v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  Bytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Bytes& Raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  Bytes& Raw(std::initializer_list<uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
  Bytes& Zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  // UTF-16LE with its terminating zero.
  Bytes& Utf16(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    return U16(0);
  }
};

}  // namespace kv::test
