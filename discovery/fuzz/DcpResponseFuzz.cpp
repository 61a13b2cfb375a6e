// Fuzzes the answer parsers with whole frames as they come off the wire. Any
// frame is either no answer or gives a record within its limits; nothing is
// read outside the frame (ASan watches the exactly sized input).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "discovery/DcpFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kv;
  const std::span<const uint8_t> frame(data, size);

  if (auto d = ParseDcpIdentifyResponse(frame)) {
    if (d->nameLength > kDcpMaxNameLength || !d->Identified()) __builtin_trap();
    if (d->nameLength > 0 && size < kDcpHeaderSize + 2 + d->nameLength) __builtin_trap();
    if (std::memcmp(d->mac.data(), data + 6, 6) != 0) __builtin_trap();
    std::vector<DcpDeviceRecord> devices{*d};
    // The same frame answered as a read request must match this record only.
    ApplyDcpReadIpResponse(frame, devices);
  }

  if (auto a = ParseDcpReadIpResponse(frame)) {
    if (size < 44) __builtin_trap();  // the IP block ends at 44 at the earliest
    DcpDeviceRecord r;
    r.flags = kDcpIdentified;
    r.mac = a->source;
    DcpDeviceRecord other = r;
    other.mac[0] ^= 0x01;  // a device that did not send this frame
    std::vector<DcpDeviceRecord> devices{r, other};
    if (!ApplyDcpReadIpResponse(frame, devices) || !devices[0].IpKnown() || devices[1].IpKnown()) __builtin_trap();
  }

  MacAddress source{};
  if (size >= 12) std::memcpy(source.data(), data + 6, 6);
  if (auto result = ParseDcpWriteIpResponse(frame, source)) {
    if (size < 27 || *result != data[26]) __builtin_trap();
  }

  WalkDcpItems(DcpServiceData(frame), 0, [&](uint8_t, uint8_t length, std::span<const uint8_t> body) {
    if (length < 2 || body.size() > length - 2u) __builtin_trap();
    if (body.data() < data || body.data() + body.size() > data + size) __builtin_trap();
    return true;
  });
  return 0;
}
