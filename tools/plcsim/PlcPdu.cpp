/*
 * Parses incoming S7 PDUs and builds the answers and unsolicited pushes the simulator sends.
 * ParseRequestPdu splits a PDU into its header fields and its parameter and data parts.
 * ParseUserData then reads the user-data parameter and item header from that split. The Build
 * functions lay out headers with big-endian lengths at bytes 6 and 8 and copy the request's two
 * reference bytes into them.
 */
#include "tools/plcsim/PlcPdu.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

// Acknowledgement types carry a longer header. Lengths come from bytes 6 and 8, and any bytes
// after the parameter and data are ignored.
std::optional<RequestPdu> ParseRequestPdu(std::span<const uint8_t> pdu) {
  if (pdu.size() < kJobHeaderSize || pdu[0] != kS7ProtocolId) return std::nullopt;
  RequestPdu r;
  r.type = pdu[1];
  r.ref = {pdu[4], pdu[5]};
  const size_t headerSize = (r.type == kPduAck || r.type == kPduAckData) ? kAckHeaderSize : kJobHeaderSize;
  if (pdu.size() < headerSize) return std::nullopt;
  const size_t paramLen = GetBE16(pdu.data() + 6);
  const size_t dataLen = GetBE16(pdu.data() + 8);
  if (headerSize + paramLen + dataLen > pdu.size()) return std::nullopt;
  const auto body = pdu.subspan(headerSize, paramLen + dataLen);
  size_t split = paramLen;
  // For user data starting 00 01 12, the parameter length comes from its own length byte: body[3]
  // = 8 puts the split at 12, whatever the header said.
  if (r.type == kPduUserData && body.size() >= 4 && body[0] == 0x00 && body[1] == 0x01 && body[2] == 0x12) {
    split = 4 + size_t(body[3]);
    if (split > body.size()) return std::nullopt;
  }
  r.param = body.first(split);
  r.data = body.subspan(split);
  return r;
}

std::optional<UserDataRequest> ParseUserData(const RequestPdu& pdu) {
  // 00 01 12, length, method, type|group, subfunction, sequence [, 4 more bytes]
  if (pdu.type != kPduUserData || pdu.param.size() < 8) return std::nullopt;
  UserDataRequest u;
  u.method = pdu.param[4];
  if ((pdu.param[5] & 0xF0) != kUdTypeRequest) return std::nullopt;
  u.group = pdu.param[5] & 0x0F;
  u.subfunction = pdu.param[6];
  u.sequence = pdu.param[7];
  // Data shorter than the 4-byte item header leaves the return code and payload at their defaults.
  // A payload is taken only with an OK return code, and it must fit in the rest of the data.
  if (pdu.data.size() >= 4) {
    u.returnCode = pdu.data[0];
    const size_t len = GetBE16(pdu.data.data() + 2);
    if (u.returnCode == kItemOk) {
      if (len > pdu.data.size() - 4) return std::nullopt;
      u.payload = pdu.data.subspan(4, len);
    }
  }
  return u;
}

std::vector<uint8_t> BuildAckData(const std::array<uint8_t, 2>& ref, uint16_t error, std::span<const uint8_t> param,
                                  std::span<const uint8_t> data) {
  // The header starts zeroed, so every byte not set here stays 0.
  std::vector<uint8_t> p(kAckHeaderSize);
  p[0] = kS7ProtocolId;
  p[1] = kPduAckData;
  p[4] = ref[0];
  p[5] = ref[1];
  PutBE16(p.data() + 6, static_cast<uint16_t>(param.size()));
  PutBE16(p.data() + 8, static_cast<uint16_t>(data.size()));
  PutBE16(p.data() + 10, error);
  p.insert(p.end(), param.begin(), param.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

std::vector<uint8_t> BuildAck(const std::array<uint8_t, 2>& ref, uint16_t error) {
  std::vector<uint8_t> p(kAckHeaderSize);
  p[0] = kS7ProtocolId;
  p[1] = kPduAck;
  p[4] = ref[0];
  p[5] = ref[1];
  PutBE16(p.data() + 10, error);
  return p;
}

std::vector<uint8_t> BuildUserDataAnswer(const std::array<uint8_t, 2>& ref, const UserDataAnswer& a) {
  // The parameter is always 12 bytes; the data length at bytes 8 and 9 is filled in last, once the
  // item is known.
  std::vector<uint8_t> p(kJobHeaderSize + 12);
  p[0] = kS7ProtocolId;
  p[1] = kPduUserData;
  p[4] = ref[0];
  p[5] = ref[1];
  PutBE16(p.data() + 6, 12);
  uint8_t* q = p.data() + kJobHeaderSize;
  q[0] = 0x00;
  q[1] = 0x01;
  q[2] = 0x12;
  q[3] = 0x08;
  q[4] = kUdMethodResponse;
  q[5] = static_cast<uint8_t>(kUdTypeResponse | (a.group & 0x0F));
  q[6] = a.subfunction;
  q[7] = a.sequence;
  q[8] = 0;  // data unit reference
  q[9] = a.more ? 1 : 0;
  PutBE16(q + 10, a.error);
  // A payload is sent only when there is no error; otherwise a 4-byte item header with no data
  // goes out. Example: a 10-byte payload gives a data length of 14.
  if (a.hasPayload && a.error == 0) {
    p.insert(p.end(), {kItemOk, kTsOctet, 0, 0});
    PutBE16(p.data() + p.size() - 2, static_cast<uint16_t>(a.payload.size()));
    p.insert(p.end(), a.payload.begin(), a.payload.end());
  } else {
    p.insert(p.end(), {kItemNoData, 0, 0, 0});
  }
  PutBE16(p.data() + 8, static_cast<uint16_t>(p.size() - kJobHeaderSize - 12));
  return p;
}

std::vector<uint8_t> BuildModePush(uint8_t code) {
  // A mode transition is announced with a parameter head of 01 instead of 00,
  // group 0 and the new mode as subfunction; it carries no data.
  std::vector<uint8_t> p = {kS7ProtocolId, kPduUserData, 0, 0, 0, 0, 0, 8, 0, 0,
                            0x01, 0x01, 0x12, 0x04, 0x00, kUdTypePush, code, 0x00};
  // The header declares 8 parameter bytes and no data, matching the array.
  return p;
}

std::vector<uint8_t> BuildDiagnosticPush(std::span<const uint8_t, 20> entry) {
  static constexpr uint8_t kHead[] = {kS7ProtocolId, kPduUserData, 0, 0, 0, 0, 0, 8, 0, 24,
                                      0x00, 0x01, 0x12, 0x04, kUdMethodRequest,
                                      static_cast<uint8_t>(kUdTypePush | kGroupCpu), kSubDiagnosticMessage, 0x00,
                                      kItemOk, kTsOctet, 0x00, 20};
  // The head declares 8 parameter bytes and 24 data bytes: the 4-byte item header plus the 20-byte
  // entry.
  std::vector<uint8_t> p(sizeof kHead + entry.size());
  std::copy(std::begin(kHead), std::end(kHead), p.begin());
  std::copy(entry.begin(), entry.end(), p.begin() + sizeof kHead);
  return p;
}

}  // namespace kv::plcsim
