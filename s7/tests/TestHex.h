#pragma once
// Hex text <-> bytes for the byte tables of the tests ("32 01 00 00").
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "s7/S7Protocol.h"

namespace kv::test {

inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int hi = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }

// Hex of the PDU `f` builds into a buffer of the largest PDU size.
inline std::string Build(const std::function<size_t(uint8_t*)>& f) {
  uint8_t buf[s7proto::kMaxPduSize] = {};
  size_t n = f(buf);
  return ToHex(buf, n);
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace kv::test
