#pragma once
// ISO-on-TCP framing of the server side: TPKT frames (RFC 1006) carrying ISO
// 8073 class 0 TPDUs. Pure functions over byte spans, so they are tested
// without sockets.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kv::plcsim {

struct ConnectRequest {
  uint16_t sourceRef = 0;
  uint8_t tpduCode = 0;  // 0 when the CR offers no TPDU size
  std::vector<uint8_t> callingTsap;
  std::vector<uint8_t> calledTsap;
};

// Parses a whole TPKT frame holding a CR; nullopt when it is not a valid CR.
std::optional<ConnectRequest> ParseConnectRequest(std::span<const uint8_t> frame);

// The CC for `cr`: our reference, the agreed TPDU size code and both TSAPs echoed.
std::vector<uint8_t> BuildConnectConfirm(const ConnectRequest& cr, uint16_t ownRef, uint8_t tpduCode);

// The agreed TPDU size code: the smaller of the client's offer (128 bytes when
// it names none) and ours; codes outside 7..13 are clamped.
uint8_t AgreeTpduCode(uint8_t offered, uint8_t own);

struct DataUnit {
  std::span<const uint8_t> payload;
  bool last = true;
};

// Returns the COTP PDU type code of a whole frame (0 when too short).
uint8_t FrameTpduType(std::span<const uint8_t> frame);

// Parses a whole TPKT frame holding a DT TPDU; nullopt when it is malformed
// (an LI that runs past the frame, a wrong header).
std::optional<DataUnit> ParseDataUnit(std::span<const uint8_t> frame);

// Appends `pdu` as DT TPDUs carrying at most `maxPayload` bytes each; only
// the last has the EOT flag.
void AppendDataFrames(std::vector<uint8_t>& out, std::span<const uint8_t> pdu, size_t maxPayload);

// A DR TPDU with reason 0 (normal disconnect).
std::vector<uint8_t> BuildDisconnectRequest(uint16_t dstRef, uint16_t srcRef);

// Collects TCP bytes and hands out whole TPKT frames.
class FrameAssembler {
 public:
  explicit FrameAssembler(size_t maxFrame) : maxFrame_(maxFrame) {}
  void SetMaxFrame(size_t maxFrame) { maxFrame_ = maxFrame; }
  void Append(std::span<const uint8_t> bytes);
  enum class Result { Frame, NeedMore, Bad };
  // Bad: a frame with a wrong version or a length below 7 or above the limit;
  // the link cannot be resynchronised after that.
  Result Next(std::vector<uint8_t>& frame);

 private:
  size_t maxFrame_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

}  // namespace kv::plcsim
