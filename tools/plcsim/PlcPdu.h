#pragma once
// S7 PDU parsing and building of the server side. Requests are untrusted:
// every length is checked before use.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kv::plcsim {

struct RequestPdu {
  uint8_t type = 0;
  std::array<uint8_t, 2> ref{};  // copied back unchanged into the answer
  std::span<const uint8_t> param;
  std::span<const uint8_t> data;
};

// Splits a whole PDU into its parts. The lengths of the header must fit the
// PDU. User data place their data block after the parameter block that byte
// 13 describes; some clients send follow-ups whose header lengths split the
// same total differently.
std::optional<RequestPdu> ParseRequestPdu(std::span<const uint8_t> pdu);

struct UserDataRequest {
  uint8_t method = 0;    // 0x11 request, 0x12 follow-up
  uint8_t group = 0;     // low nibble of the type byte
  uint8_t subfunction = 0;
  uint8_t sequence = 0;
  uint8_t returnCode = 0;   // of the data block; 0 when there is none
  std::span<const uint8_t> payload;  // after the 4-byte data block header
};

std::optional<UserDataRequest> ParseUserData(const RequestPdu& pdu);

std::vector<uint8_t> BuildAckData(const std::array<uint8_t, 2>& ref, uint16_t error,
                                  std::span<const uint8_t> param, std::span<const uint8_t> data);
std::vector<uint8_t> BuildAck(const std::array<uint8_t, 2>& ref, uint16_t error);

struct UserDataAnswer {
  uint8_t group = 0;
  uint8_t subfunction = 0;
  uint8_t sequence = 0;
  bool more = false;          // last-data-unit flag: more follows
  uint16_t error = 0;
  bool hasPayload = false;    // false: the "no data" block 0A 00 00 00
  std::span<const uint8_t> payload;
};
std::vector<uint8_t> BuildUserDataAnswer(const std::array<uint8_t, 2>& ref, const UserDataAnswer& a);

// A mode transition pushed to subscribed clients (reference 0). `code` is the
// transition code: 0 STOP, 1 STARTUP, 2 RUN.
std::vector<uint8_t> BuildModePush(uint8_t code);

// A diagnostic event pushed to subscribed clients (reference 0): group 4,
// subfunction 3, the 20-byte diagnostic entry as data.
std::vector<uint8_t> BuildDiagnosticPush(std::span<const uint8_t, 20> entry);

}  // namespace kv::plcsim
