#pragma once
// The node protocol's frames: raw IEEE 802.3 frames with an LLC/SNAP header
// (AA AA 03, organisation 08 00 06, protocol 01 FD), built and checked as pure
// functions. All multi-byte numbers on the wire are big-endian; addresses are
// kept in network byte order, as in_addr.s_addr holds them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/RawEthernet.h"

namespace kv {

enum class DcpService : uint8_t { ReadIp = 0x03, WriteIp = 0x04, Identify = 0x05 };

constexpr size_t kDcpHeaderSize = 24;           // MACs, 802.3 length, LLC/SNAP, service, direction
constexpr size_t kDcpIdentifyRequestSize = 24;
constexpr size_t kDcpReadIpRequestSize = 28;
constexpr size_t kDcpWriteIpRequestSize = 42;
constexpr size_t kDcpMaxFrame = 1500;           // the read buffer of one frame
constexpr size_t kDcpMaxNameLength = 60;
constexpr uint8_t kDcpItemName = 0x02;          // item type of the name and of the IP block

// Flag bits of a device record.
enum DcpDeviceFlag : uint8_t {
  kDcpIdentified = 0x01,
  kDcpIpKnown = 0x0E,    // bits 1-3: address, netmask, router
  kDcpNameKnown = 0x10,
};

// One discovered device. Addresses in network byte order.
struct DcpDeviceRecord {
  uint8_t flags = 0;
  MacAddress mac{};
  uint32_t ipAddress = 0;
  uint32_t netmask = 0;
  uint32_t router = 0;
  uint32_t nameLength = 0;  // 0 to 60
  std::array<uint8_t, kDcpMaxNameLength> name{};

  bool Identified() const { return flags & kDcpIdentified; }
  bool IpKnown() const { return (flags & kDcpIpKnown) == kDcpIpKnown; }
  bool NameKnown() const { return flags & kDcpNameKnown; }
  // The name bytes as sent (8-bit text, Windows-1252).
  std::string_view Name() const {
    return {reinterpret_cast<const char*>(name.data()), nameLength};
  }
};

struct DcpIpSettings {
  uint32_t ipAddress = 0;  // network byte order
  uint32_t netmask = 0;
  uint32_t router = 0;
};

// Requests. The source MAC is the adapter's own.
std::array<uint8_t, kDcpIdentifyRequestSize> BuildDcpIdentifyRequest(const MacAddress& source);
std::array<uint8_t, kDcpReadIpRequestSize> BuildDcpReadIpRequest(const MacAddress& source,
                                                                 const MacAddress& device);
std::array<uint8_t, kDcpWriteIpRequestSize> BuildDcpWriteIpRequest(const MacAddress& source,
                                                                   const MacAddress& device,
                                                                   const DcpIpSettings& settings);

// Responses. Every check reads only inside both the frame and its 802.3
// length; anything that does not fit is no answer.

// A new record (identified; name when the answer has one) with the source MAC.
std::optional<DcpDeviceRecord> ParseDcpIdentifyResponse(std::span<const uint8_t> frame);

struct DcpReadIpAnswer {
  MacAddress source{};
  DcpIpSettings settings;
};
// The answer's source and its IP block; nullopt when the frame is no read
// response or carries no complete IP block.
std::optional<DcpReadIpAnswer> ParseDcpReadIpResponse(std::span<const uint8_t> frame);
// Stores a read response in every record of its source MAC. False (nothing
// changed) when the frame is no valid answer or its MAC was not identified.
bool ApplyDcpReadIpResponse(std::span<const uint8_t> frame, std::vector<DcpDeviceRecord>& devices);

// The result byte (0 success) of a write response from `device`; nullopt for
// any other frame.
std::optional<uint8_t> ParseDcpWriteIpResponse(std::span<const uint8_t> frame, const MacAddress& device);

// The frame's service data region, [24, end) where end is the smaller of the
// frame size and 14 + its 802.3 length; empty when the header does not fit.
std::span<const uint8_t> DcpServiceData(std::span<const uint8_t> frame);

// Walks the items of `data` from `offset`: each starts with its whole length
// and its type; the next one starts at the length rounded up to even. Stops at
// a length byte 0, at an item too short for its own header, or at the end.
// `visit(type, declaredLength, body)` gets the body bytes that are present
// (cut at the end of `data`) and returns false to stop.
template <typename Visit>
void WalkDcpItems(std::span<const uint8_t> data, size_t offset, Visit&& visit) {
  while (offset + 2 <= data.size()) {
    const uint8_t length = data[offset];
    const uint8_t type = data[offset + 1];
    if (length < 2) return;  // 0 ends the list; 1 cannot hold its own header
    const size_t bodyStart = offset + 2;
    const size_t bodyEnd = std::min(offset + length, data.size());
    if (!visit(type, length, data.subspan(bodyStart, bodyEnd - bodyStart))) return;
    offset += (static_cast<size_t>(length) + 1) & ~size_t{1};
  }
}

// Text helpers for lists and tools.
std::string DcpMacText(const MacAddress& mac);        // "00-1B-2C-3D-4E-5F"
bool ParseDcpMac(std::string_view text, MacAddress& mac);  // ':' or '-' separated
std::string DcpAddressText(uint32_t networkOrder);    // "192.168.0.1"
// Dotted IPv4 text to network order; nullopt when it does not parse.
std::optional<uint32_t> ParseDcpAddress(std::string_view text);

}  // namespace kv
