/*
 * Acts as a simulated device on a raw frame link, answering identify, read-IP and write-IP
 * requests. Answer validates a received frame, builds the single reply with Frame and IpBlock, and
 * expands it into optional noise variants followed by the configured number of copies. Write-IP
 * updates the responder's stored settings, which later read-IP answers report. RunDcpResponder
 * loops until `stop` is set: it receives a frame, logs each request that Answer recognized, waits
 * for the configured delay, and sends the replies, with a periodic unsolicited broadcast when
 * noiseEveryMs is set.
 */
#include "tools/dcp/DcpResponder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace kv {

namespace {

constexpr uint8_t kLlcSnap[8] = {0xAA, 0xAA, 0x03, 0x08, 0x00, 0x06, 0x01, 0xFD};
constexpr MacAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A locally administered address that no test device uses.
constexpr MacAddress kForeignMac = {0x02, 0xDC, 0x00, 0x00, 0x00, 0x99};

std::vector<uint8_t> Frame(const MacAddress& to, const MacAddress& from, uint8_t service,
                           const std::vector<uint8_t>& body) {
  std::vector<uint8_t> f(kDcpHeaderSize);
  std::memcpy(f.data(), to.data(), 6);
  std::memcpy(f.data() + 6, from.data(), 6);
  // The length counts the 8 LLC/SNAP bytes plus the service and direction bytes, then the body; a
  // 4-byte body gives 14.
  PutBE16(f.data() + 12, static_cast<uint16_t>(10 + body.size()));
  std::memcpy(f.data() + 14, kLlcSnap, sizeof kLlcSnap);
  f[22] = service;
  // Marks the frame as an answer; requests carry 0x00 here.
  f[23] = 0x01;
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// Copies the bytes as they lie in memory, so an address already in network order goes out
// unchanged.
void PutAddr(std::vector<uint8_t>& b, uint32_t networkOrder) {
  uint8_t a[4];
  std::memcpy(a, &networkOrder, 4);
  b.insert(b.end(), a, a + 4);
}

std::vector<uint8_t> IpBlock(const DcpIpSettings& s) {
  // This four-byte header plus three addresses makes 16 bytes, the same layout that write-IP
  // requests are checked for at offsets 26..41.
  std::vector<uint8_t> b = {0x10, kDcpItemName, 0x01, 0x00};
  PutAddr(b, s.ipAddress);
  PutAddr(b, s.netmask);
  PutAddr(b, s.router);
  return b;
}

}  // namespace

DcpResponder::DcpResponder(const MacAddress& mac, DcpResponderConfig config) : mac_(mac), config_(std::move(config)) {
  // The cap keeps 2 + name length within the one-byte item length written by the identify answer:
  // 2 + 253 = 255.
  if (config_.name.size() > 253) config_.name.resize(253);
}

std::vector<std::vector<uint8_t>> DcpResponder::Answer(std::span<const uint8_t> f, std::string* log) {
  // A request: our LLC/SNAP header, direction 00, inside its 802.3 length.
  if (f.size() < kDcpHeaderSize || f[12] != 0 || f[13] < 10) return {};
  if (std::memcmp(f.data() + 14, kLlcSnap, sizeof kLlcSnap) != 0 || f[23] != 0x00) return {};
  // `end` ignores bytes past the declared length; a 60-byte padded frame declaring 30 gives 44.
  const size_t end = std::min(f.size(), size_t{14} + f[13]);
  MacAddress to, from;
  std::memcpy(to.data(), f.data(), 6);
  std::memcpy(from.data(), f.data() + 6, 6);
  // Broadcast requests reach the switch, but only identify answers them.
  if (to != mac_ && to != kBroadcast) return {};

  std::vector<uint8_t> answer;
  std::string what;
  switch (static_cast<DcpService>(f[22])) {
    case DcpService::Identify: {
      // An item of another type first, so clients walk past it.
      std::vector<uint8_t> body = {0x04, 0x01, 0x00, 0x02};
      body.push_back(static_cast<uint8_t>(2 + config_.name.size()));
      body.push_back(kDcpItemName);
      body.insert(body.end(), config_.name.begin(), config_.name.end());
      // Pads the list to an even size. Name "abc" gives 4 + 2 + 3 = 9 bytes, plus 1 pad byte, plus
      // 2 end bytes, for 12.
      if (body.size() % 2) body.push_back(0);
      body.push_back(0);  // end of the list
      body.push_back(0);
      answer = Frame(from, mac_, f[22], body);
      what = "identify";
      break;
    }
    case DcpService::ReadIp: {
      if (to != mac_) return {};
      std::vector<uint8_t> body = {0x07, 0x00, 0x02, 0x03};
      const auto block = IpBlock(config_.settings);
      body.insert(body.end(), block.begin(), block.end());
      answer = Frame(from, mac_, f[22], body);
      what = "read-ip";
      break;
    }
    case DcpService::WriteIp: {
      // The address block follows the same layout IpBlock writes, so the addresses sit at offsets
      // 30, 34 and 38.
      if (to != mac_ || end < kDcpWriteIpRequestSize || f[26] != 0x10 || f[27] != kDcpItemName) return {};
      DcpIpSettings s;
      std::memcpy(&s.ipAddress, f.data() + 30, 4);
      std::memcpy(&s.netmask, f.data() + 34, 4);
      std::memcpy(&s.router, f.data() + 38, 4);
      const uint8_t result = config_.refuseSetIp ? 1 : 0;
      // A silent responder keeps its settings even while it reports result 0.
      if (result == 0 && !config_.silent) config_.settings = s;
      answer = Frame(from, mac_, f[22], {0x07, 0x00, result, 0x00});
      what = "write-ip " + DcpAddressText(s.ipAddress) + " " + DcpAddressText(s.netmask) + " " +
             DcpAddressText(s.router) + " result " + std::to_string(result);
      break;
    }
    default:
      return {};
  }
  // The log line is set before the silent check, so silent responders still report each request.
  if (log) *log = what + " from " + DcpMacText(from);
  if (config_.silent) return {};
  std::vector<std::vector<uint8_t>> out;
  if (config_.noise) out = Noise(answer);
  // A duplicates value of 0 or less still sends the answer once, after any noise frames.
  for (int i = 0; i < std::max(config_.duplicates, 1); ++i) out.push_back(answer);
  return out;
}

std::vector<std::vector<uint8_t>> DcpResponder::Noise(const std::vector<uint8_t>& answer) const {
  std::vector<std::vector<uint8_t>> out;
  auto otherService = answer;
  // Changes the service byte.
  otherService[22] = 0x06;
  out.push_back(otherService);
  auto otherProtocol = answer;
  // Byte 21 is the last LLC/SNAP byte.
  otherProtocol[21] = 0xFE;
  out.push_back(otherProtocol);
  auto request = answer;
  // Turns the direction byte into the request value.
  request[23] = 0x00;
  out.push_back(request);
  auto etherType = answer;  // the same bytes as an Ethernet II frame (local experimental type)
  etherType[12] = 0x88;
  etherType[13] = 0xB5;
  out.push_back(etherType);
  // A device nobody asked: for a read answer other addresses, for a write
  // answer the opposite result.
  auto stranger = answer;
  std::memcpy(stranger.data() + 6, kForeignMac.data(), 6);
  // In a read answer, the addresses start at offset 32 after the 24-byte frame header, the 4-byte
  // body prefix and the block header, so a frame of at least 44 bytes holds all three.
  if (stranger[22] == static_cast<uint8_t>(DcpService::ReadIp) && stranger.size() >= 44) {
    const uint8_t fake[12] = {10, 99, 99, 99, 255, 0, 0, 0, 10, 99, 99, 1};
    std::memcpy(stranger.data() + 32, fake, sizeof fake);
  }
  // Byte 26 is where the write answer's result byte lies.
  if (stranger[22] == static_cast<uint8_t>(DcpService::WriteIp)) stranger[26] = stranger[26] ? 0 : 1;
  // No stranger is added for identify answers.
  if (stranger[22] != static_cast<uint8_t>(DcpService::Identify)) out.push_back(stranger);
  return out;
}

std::vector<uint8_t> DcpResponder::NoiseBroadcast() const {
  // An unsolicited broadcast with service 0x06, sent from the responder's own address.
  return Frame(kBroadcast, mac_, 0x06, {0x04, 0x01, 0x00, 0x00});
}

void RunDcpResponder(FrameLink& link, DcpResponder& responder, const std::atomic<bool>& stop, std::FILE* log) {
  std::vector<uint8_t> buffer(kDcpMaxFrame);
  const uint32_t every = responder.config().noiseEveryMs;
  uint64_t nextNoise = MonotonicMs() + every;
  while (!stop.load()) {
    // Waiting at most 100 ms keeps `stop` checked promptly.
    int wait = 100;
    if (every) {
      const uint64_t now = MonotonicMs();
      if (now >= nextNoise) {
        link.Send(responder.NoiseBroadcast());
        nextNoise = now + every;
      }
      // Shortens the wait to the time left before the next noise frame; the inner min keeps the
      // unsigned subtraction from wrapping. With 40 ms left, the wait is 40.
      wait = static_cast<int>(std::min<uint64_t>(100, nextNoise - std::min(now, nextNoise)));
    }
    size_t length = 0;
    const FrameReadResult r = link.Receive(buffer, length, wait);
    if (r == FrameReadResult::Error) {
      const SysError e = link.LastError();
      std::fprintf(log, "error %s: %s (%d)\n", e.step.c_str(), e.text.c_str(), e.code);
      std::fflush(log);
      // Sleeps after an error so that a failing link does not spin the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (r != FrameReadResult::Frame) continue;
    std::string line;
    auto answers = responder.Answer(std::span<const uint8_t>(buffer.data(), length), &line);
    // An empty line means Answer rejected the frame, so there is nothing to log or send.
    if (line.empty()) continue;
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
    // The delay applies only when something will be sent, so silent responders never wait.
    if (responder.config().delayMs && !answers.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(responder.config().delayMs));
    for (const auto& a : answers) link.Send(a);
  }
}

}  // namespace kv
