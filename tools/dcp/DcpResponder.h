#pragma once
// The device side of the node protocol, for tests and demos: answers the
// identify, read-IP and write-IP requests with a configured name and
// addresses, and misbehaves on request.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "discovery/DcpFrames.h"
#include "platform/RawEthernet.h"

namespace kv {

struct DcpResponderConfig {
  std::string name;          // up to 253 bytes; longer than 60 tests the clients' cut
  DcpIpSettings settings;    // network byte order
  int duplicates = 1;        // each answer sent this many times
  uint32_t delayMs = 0;      // wait before answering
  bool refuseSetIp = false;  // answer write requests with result 1 and keep the settings
  bool silent = false;       // read requests, answer nothing
  bool noise = false;        // before each answer: frames of other services, protocols and MACs
  uint32_t noiseEveryMs = 0; // also a broadcast frame of another service this often
};

class DcpResponder {
 public:
  DcpResponder(const MacAddress& mac, DcpResponderConfig config);

  // What to send in answer to one received frame, in order (empty for frames
  // that are no request to this device). Applies accepted IP settings.
  std::vector<std::vector<uint8_t>> Answer(std::span<const uint8_t> frame, std::string* log = nullptr);
  // Frames a client must ignore, sent to `to`, modelled on `answer`.
  std::vector<std::vector<uint8_t>> Noise(const std::vector<uint8_t>& answer) const;
  // A broadcast frame of a service nobody asked for.
  std::vector<uint8_t> NoiseBroadcast() const;

  const DcpIpSettings& settings() const { return config_.settings; }
  const DcpResponderConfig& config() const { return config_; }

 private:
  MacAddress mac_;
  DcpResponderConfig config_;
};

// Serves on `link` until `stop` is set; writes one line per request to `log`.
void RunDcpResponder(FrameLink& link, DcpResponder& responder, const std::atomic<bool>& stop, std::FILE* log);

}  // namespace kv
