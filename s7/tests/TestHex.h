#pragma once
// PDU byte tables of the S7 tests, written as hex text.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "s7/S7Protocol.h"
#include "tests/support/HexBytes.h"

namespace kv::test {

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
