#pragma once
// Hand-written answer frames for the discovery tests: hex text in, bytes out.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/RawEthernet.h"
#include "tests/support/HexBytes.h"

namespace kv::test {

constexpr MacAddress kHostMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
constexpr MacAddress kDeviceMac = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
constexpr MacAddress kOtherMac = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x60};

// An answer from `source` to the host: header with `service` and direction
// 01, then `body` (hex). The 802.3 length counts the bytes after it unless
// `length` is given.
inline std::vector<uint8_t> Answer(const MacAddress& source, uint8_t service, const std::string& body,
                                   int length = -1, uint8_t direction = 0x01) {
  const std::vector<uint8_t> b = Hex(body);
  const int len = length >= 0 ? length : static_cast<int>(10 + b.size());
  std::vector<uint8_t> f;
  f.reserve(24 + b.size());
  for (uint8_t v : kHostMac) f.push_back(v);
  for (uint8_t v : source) f.push_back(v);
  f.push_back(static_cast<uint8_t>(len >> 8));
  f.push_back(static_cast<uint8_t>(len));
  for (uint8_t v : {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x06, 0x01, 0xFD}) f.push_back(v);
  f.push_back(service);
  f.push_back(direction);
  for (uint8_t v : b) f.push_back(v);
  return f;
}

inline std::vector<uint8_t> IdentifyAnswer(const MacAddress& source, const std::string& body, int length = -1) {
  return Answer(source, 0x05, body, length);
}
// A read answer with the IP block (address, netmask, router as hex).
inline std::vector<uint8_t> ReadIpAnswer(const MacAddress& source, const std::string& ipBlock) {
  return Answer(source, 0x03, "07 00 02 03 10 02 01 00 " + ipBlock);
}
inline std::vector<uint8_t> WriteIpAnswer(const MacAddress& source, uint8_t result) {
  char body[20];
  std::snprintf(body, sizeof body, "07 00 %02X 00", result);
  return Answer(source, 0x04, body);
}

}  // namespace kv::test
