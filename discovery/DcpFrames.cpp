/*
 * Builds the three request frames as fixed-size arrays, checks incoming answers, and formats and
 * parses MAC and dotted IPv4 text. Every builder goes through Header, which writes the MACs, the
 * 802.3 length and the LLC/SNAP bytes and marks the frame as a request. Every parser first passes
 * IsResponse, then reads items only through DcpServiceData and WalkDcpItems, so its reads stay
 * inside both the frame and its declared length. Addresses are moved as raw bytes with memcpy, so
 * values stay in network order from end to end.
 */
#include "discovery/DcpFrames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"

namespace kv {

namespace {

constexpr uint8_t kLlcSnap[8] = {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x06, 0x01, 0xFD};
constexpr uint8_t kRequest = 0x00;
constexpr uint8_t kResponse = 0x01;

// The length field counts every byte after byte 13. For the identify request N is 24, which gives
// 10 (00 0A); the read request gives 14 and the write request gives 28. Bytes after 23 stay zero
// until the caller fills them.
template <size_t N>
std::array<uint8_t, N> Header(const MacAddress& destination, const MacAddress& source, DcpService service) {
  std::array<uint8_t, N> f{};
  std::memcpy(f.data(), destination.data(), 6);
  std::memcpy(f.data() + 6, source.data(), 6);
  PutBE16(f.data() + 12, static_cast<uint16_t>(N - 14));  // 802.3 length: the bytes after the field
  std::memcpy(f.data() + 14, kLlcSnap, sizeof kLlcSnap);
  f[22] = static_cast<uint8_t>(service);
  f[23] = kRequest;
  return f;
}

// The checks every response shares: the frame holds `minFrame` bytes, its
// 802.3 length has high byte 0 and a low byte of at least `minLength`, and it
// carries our LLC/SNAP header with `service` as a response (bytes 14-23).
bool IsResponse(std::span<const uint8_t> f, size_t minFrame, uint8_t minLength, DcpService service) {
  if (f.size() < std::max<size_t>(minFrame, kDcpHeaderSize)) return false;
  // Requiring byte 12 to be 0 rejects any length above 255 and any Ethernet II frame, whose type
  // field is at least 0x0600.
  if (f[12] != 0 || f[13] < minLength) return false;
  return std::memcmp(f.data() + 14, kLlcSnap, sizeof kLlcSnap) == 0 &&
         f[22] == static_cast<uint8_t>(service) && f[23] == kResponse;
}

MacAddress SourceOf(std::span<const uint8_t> f) {
  MacAddress m;
  std::memcpy(m.data(), f.data() + 6, 6);
  return m;
}

// Copies the four bytes unchanged, so the result keeps the byte order of the wire and is not
// converted to host order.
uint32_t NetworkOrder(std::span<const uint8_t> p) {
  uint32_t v;
  std::memcpy(&v, p.data(), 4);
  return v;
}

}  // namespace

std::array<uint8_t, kDcpIdentifyRequestSize> BuildDcpIdentifyRequest(const MacAddress& source) {
  constexpr MacAddress broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return Header<kDcpIdentifyRequestSize>(broadcast, source, DcpService::Identify);
}

std::array<uint8_t, kDcpReadIpRequestSize> BuildDcpReadIpRequest(const MacAddress& source,
                                                                 const MacAddress& device) {
  auto f = Header<kDcpReadIpRequestSize>(device, source, DcpService::ReadIp);
  // These four bytes go to 24-27, and a read response echoes them back, which is why its parser
  // starts walking items at offset 4.
  const uint8_t body[] = {0x07, 0x00, 0x02, 0x03};
  std::memcpy(f.data() + 24, body, sizeof body);
  return f;
}

std::array<uint8_t, kDcpWriteIpRequestSize> BuildDcpWriteIpRequest(const MacAddress& source,
                                                                   const MacAddress& device,
                                                                   const DcpIpSettings& s) {
  auto f = Header<kDcpWriteIpRequestSize>(device, source, DcpService::WriteIp);
  const uint8_t body[] = {0x07, 0x00, 0x10, kDcpItemName, 0x01, 0x00};
  std::memcpy(f.data() + 24, body, sizeof body);
  // The settings are already in network order, so their bytes go straight into 30-41 and the frame
  // ends exactly at 42.
  std::memcpy(f.data() + 30, &s.ipAddress, 4);
  std::memcpy(f.data() + 34, &s.netmask, 4);
  std::memcpy(f.data() + 38, &s.router, 4);
  return f;
}

std::span<const uint8_t> DcpServiceData(std::span<const uint8_t> frame) {
  if (frame.size() < kDcpHeaderSize) return {};
  // Example: a 60-byte frame whose 802.3 length is 15 ends at 29, which gives five bytes of
  // service data. A length of 10 or less leaves nothing.
  const size_t end = std::min(frame.size(), size_t{14} + GetBE16(frame.data() + 12));
  if (end <= kDcpHeaderSize) return {};
  return frame.subspan(kDcpHeaderSize, end - kDcpHeaderSize);
}

std::optional<DcpDeviceRecord> ParseDcpIdentifyResponse(std::span<const uint8_t> frame) {
  // Frame size 25 and length 11 both require at least one byte after the 24-byte header.
  if (!IsResponse(frame, 25, 11, DcpService::Identify)) return std::nullopt;
  DcpDeviceRecord d;
  d.flags = kDcpIdentified;
  d.mac = SourceOf(frame);
  WalkDcpItems(DcpServiceData(frame), 0, [&](uint8_t type, uint8_t length, std::span<const uint8_t> body) {
    // A name item of length 2 is empty and does not count; a longer one than
    // fits the record gives its first 60 bytes. Never more than the frame has.
    if (type != kDcpItemName || length == 2) return true;
    // A declared length of 3 gives one byte and 62 gives 60, and anything above 62 is capped at
    // 60. The copy is then cut to the bytes actually present, so a length-70 item with ten bytes
    // left yields ten.
    size_t n = (length >= 3 && length <= 62) ? size_t{length} - 2 : kDcpMaxNameLength;
    n = std::min(n, body.size());
    std::memcpy(d.name.data(), body.data(), n);
    d.nameLength = static_cast<uint32_t>(n);
    d.flags |= kDcpNameKnown;
    // Stopping the walk here means the first non-empty name is the one kept.
    return false;
  });
  return d;
}

std::optional<DcpReadIpAnswer> ParseDcpReadIpResponse(std::span<const uint8_t> frame) {
  // The 802.3 length must be at least 30, so the service data reaches byte 44, where a 16-byte
  // item starting at 28 ends.
  if (!IsResponse(frame, 30, 30, DcpService::ReadIp) || frame[24] != 0x07) return std::nullopt;
  std::optional<DcpReadIpAnswer> answer;
  // Items start at 28: the four bytes from 24 echo the request.
  WalkDcpItems(DcpServiceData(frame), 4, [&](uint8_t type, uint8_t length, std::span<const uint8_t> body) {
    // Only a type-2 item of exactly 16 bytes counts as the IP block; the walk steps over every
    // other item.
    if (type != kDcpItemName || length != 16) return true;
    if (body.size() >= 14) {  // two reserved bytes, then address, netmask, router
      DcpReadIpAnswer a;
      a.source = SourceOf(frame);
      a.settings.ipAddress = NetworkOrder(body.subspan(2, 4));
      a.settings.netmask = NetworkOrder(body.subspan(6, 4));
      a.settings.router = NetworkOrder(body.subspan(10, 4));
      answer = a;
    }
    // The first matching item decides the result: if its body was cut short, no answer is
    // returned.
    return false;
  });
  return answer;
}

bool ApplyDcpReadIpResponse(std::span<const uint8_t> frame, std::vector<DcpDeviceRecord>& devices) {
  const auto answer = ParseDcpReadIpResponse(frame);
  if (!answer) return false;
  bool applied = false;
  // A device that answered the identify request twice has two records; both
  // describe the same device, so both get its settings.
  for (DcpDeviceRecord& d : devices) {
    // Records with other MACs are left untouched, so an answer from a device that is not in the
    // list changes nothing and the function returns false.
    if (d.mac != answer->source) continue;
    d.ipAddress = answer->settings.ipAddress;
    d.netmask = answer->settings.netmask;
    d.router = answer->settings.router;
    d.flags |= kDcpIpKnown;
    applied = true;
  }
  return applied;
}

std::optional<uint8_t> ParseDcpWriteIpResponse(std::span<const uint8_t> frame, const MacAddress& device) {
  // The result sits at byte 26, so the frame must reach it.
  if (!IsResponse(frame, 27, 14, DcpService::WriteIp) || frame[24] != 0x07) return std::nullopt;
  // Answers from any other MAC are ignored, so a write response from a different device is never
  // taken as this device's answer.
  if (SourceOf(frame) != device) return std::nullopt;
  return frame[26];
}

std::string DcpMacText(const MacAddress& m) {
  // Twenty bytes hold the 17 characters (six pairs and five dashes) plus the terminator.
  char b[20];
  std::snprintf(b, sizeof b, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

bool ParseDcpMac(std::string_view text, MacAddress& mac) {
  MacAddress out{};
  size_t pos = 0;
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0) {
      // Each separator may be ':' or '-' independently, so the two kinds may be mixed within one
      // text.
      if (pos >= text.size() || (text[pos] != ':' && text[pos] != '-')) return false;
      ++pos;
    }
    int value = 0;
    // Each group needs exactly two hex digits; with a one-digit group, the separator check fails
    // on the next character.
    for (int k = 0; k < 2; ++k, ++pos) {
      if (pos >= text.size()) return false;
      const char c = text[pos];
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else return false;
      value = value * 16 + v;
    }
    out[i] = static_cast<uint8_t>(value);
  }
  // Trailing characters fail the parse, and mac is written only on success.
  if (pos != text.size()) return false;
  mac = out;
  return true;
}

std::string DcpAddressText(uint32_t networkOrder) {
  uint8_t b[4];
  std::memcpy(b, &networkOrder, 4);
  char s[16];
  // Bytes print in memory order, which for network order is the dotted order; 16 bytes fit the
  // longest text, 255.255.255.255.
  std::snprintf(s, sizeof s, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return s;
}

std::optional<uint32_t> ParseDcpAddress(std::string_view text) {
  uint8_t b[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    int value = 0, digits = 0;
    // Reading stops after four digits, so an over-long group is caught below as digits > 3 and
    // value never grows without bound.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + (text[pos] - '0');
      ++pos;
      ++digits;
    }
    // Up to three digits pass, leading zeros included, so 001 reads as 1; a group of 256 or an
    // empty group fails.
    if (digits == 0 || digits > 3 || value > 255) return std::nullopt;
    b[i] = static_cast<uint8_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  uint32_t v;
  // The bytes were stored in text order, so copying them out yields network order.
  std::memcpy(&v, b, 4);
  return v;
}

}  // namespace kv
