// Reading and writing variables: the item list of a request against the memory areas.
#include <cstdio>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSession.h"
#include "tools/plcsim/PlcSessionServices.h"

namespace kv::plcsim {

namespace {

// Formats an address for the log. bitAddress is a bit offset, so >> 3 gives the byte and & 7 the
// bit, while timers and counters take their number from the low 16 bits. DB and DI read alike. For
// example, DB 1, byte type, bitAddress 0x20 and count 4 give "DB1.4x4", and a Bool at bitAddress
// 0x19 in the flags with count 1 gives "M3.1x1".
std::string AreaText(const AnyAddress& a) {
  char b[48];
  switch (a.area) {
    case kAreaInputs: std::snprintf(b, sizeof b, "I%u", a.bitAddress >> 3); break;
    case kAreaOutputs: std::snprintf(b, sizeof b, "Q%u", a.bitAddress >> 3); break;
    case kAreaFlags: std::snprintf(b, sizeof b, "M%u", a.bitAddress >> 3); break;
    case kAreaDB:
    case kAreaDI: std::snprintf(b, sizeof b, "DB%u.%u", a.db, a.bitAddress >> 3); break;
    case kAreaTimer: std::snprintf(b, sizeof b, "T%u", a.bitAddress & 0xFFFF); break;
    case kAreaCounter: std::snprintf(b, sizeof b, "C%u", a.bitAddress & 0xFFFF); break;
    default: std::snprintf(b, sizeof b, "area0x%02X", a.area); break;
  }
  std::string s = b;
  if (a.type == static_cast<uint8_t>(DataType::Bool)) s += "." + std::to_string(a.bitAddress & 7);
  return s + "x" + std::to_string(a.count);
}

// An item and its return code for the log: "DB1.0x4=FF".
std::string ItemText(const AnyAddress& a, uint8_t code) {
  char c[8];
  std::snprintf(c, sizeof c, "%02X", code);
  return AreaText(a) + "=" + c;
}

// Reads the item addresses of a read or write request. nullopt when
// the parameter block does not hold `count` of them.
std::optional<std::vector<AnyAddress>> ParseItems(std::span<const uint8_t> param) {
  // The first parameter byte is skipped and the second is the item count. Each item is a kind
  // byte, a length byte and that many body bytes. An item whose body is too short is still kept,
  // with syntax 0, so the result stays index-aligned with the request and the memory layer can
  // answer it item by item.
  ByteReader r(param);
  r.Skip(1);
  const uint8_t count = r.U8();
  std::vector<AnyAddress> items;
  for (uint8_t i = 0; i < count && r.ok(); ++i) {
    const uint8_t itemKind = r.U8();
    const uint8_t len = r.U8();
    auto body = r.Bytes(len);
    if (!r.ok() || itemKind != kItemSpec) return std::nullopt;
    AnyAddress a;
    if (len >= kItemSpecLen) {
      ByteReader b(body);
      a.syntax = b.U8();
      a.type = b.U8();
      a.count = b.BE16();
      a.db = b.BE16();
      a.area = b.U8();
      // The bit address is 24 bits: one high byte, then a big-endian word. For example, 00 00 20
      // gives 0x20, which is byte 4, bit 0.
      a.bitAddress = (uint32_t(b.U8()) << 16) | b.BE16();
    } else {
      a.syntax = 0;  // answered as "type not supported"
    }
    items.push_back(a);
  }
  // The loop can end early when the reader runs out, so the reader is checked again here. A count
  // of 0 is refused like a truncated block.
  if (!r.ok() || count == 0) return std::nullopt;
  return items;
}

}  // namespace

void PlcSession::OnRead(const RequestPdu& r) {
  auto items = ParseItems(r.param);
  // Each item takes 12 bytes in the request and 12 bytes are left for headers. With a 240-byte
  // PDU, (240 - 12) / 12 = 19 items at most.
  if (!items || items->size() > (pduSize_ - 12u) / 12u) {
    logLine_ = "read: malformed or too many items";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  logLine_ = "read";
  const uint8_t failParam[] = {kFuncRead, 0};
  // A true result ends the request here, before memory is read.
  if (ReplyInjectedError(r, "read", failParam)) return;
  auto results = server_.Memory().Read(*items);
  std::vector<uint8_t> data;
  std::string codes;
  // Every item gets a 4-byte header: return code, transport, big-endian length. Its data follows
  // only when the code is kRetOk. A failed item keeps a zero transport and length because resize
  // zero-fills.
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& it = results[i];
    const size_t at = data.size();
    data.resize(at + 4);
    data[at] = it.code;
    if (it.code == kRetOk) {
      data[at + 1] = it.transport;
      PutBE16(data.data() + at + 2, it.length);
      data.insert(data.end(), it.data.begin(), it.data.end());
      // Items are aligned to even offsets; the last one needs no fill byte.
      if ((it.data.size() & 1) && i + 1 < results.size()) data.push_back(0);
    }
    codes += (i ? "," : "") + ItemText((*items)[i], it.code);
  }
  // The answer is the ack header, 2 parameter bytes and the item data. If it would not fit, only
  // an error with an empty item list is sent.
  if (kPduAckHeaderSize + 2 + data.size() > pduSize_) {
    logLine_ = "read: answer would exceed the PDU size";
    const uint8_t param[] = {kFuncRead, 0};
    Reply(BuildAckData(r.ref, kErrWrongFrame, param, {}));
    return;
  }
  logLine_ = "read " + std::to_string(results.size()) + " items: " + codes;
  const uint8_t param[] = {kFuncRead, static_cast<uint8_t>(results.size())};
  Reply(BuildAckData(r.ref, kS7Ok, param, data));
}

// The data block is walked in step with the parsed item list. A data entry that is missing or
// short turns the whole write into an error before any memory is touched.
void PlcSession::OnWrite(const RequestPdu& r) {
  auto items = ParseItems(r.param);
  if (!items) {
    logLine_ = "write: malformed items";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  std::vector<WriteItem> writes;
  ByteReader d(r.data);
  for (size_t i = 0; i < items->size(); ++i) {
    WriteItem w;
    w.address = (*items)[i];
    d.Skip(1);  // reserved return code byte
    w.transport = d.U8();
    w.length = d.BE16();
    // For bit-counting transports the length is in bits and is rounded up to whole bytes: 12 bits
    // give (12 + 7) / 8 = 2 bytes. Otherwise it is already a byte count.
    const size_t bytes = TransportCountsBits(w.transport) ? (size_t(w.length) + 7) / 8 : w.length;
    w.data = d.Bytes(bytes);
    // An odd-sized entry is followed by one fill byte unless it is the last. This matches the
    // alignment OnRead produces.
    if ((bytes & 1) && i + 1 < items->size()) d.Skip(1);
    // The reader is checked only after every read of the entry, so a truncated entry is never
    // pushed.
    if (!d.ok()) break;
    writes.push_back(w);
  }
  if (!d.ok()) {
    logLine_ = "write: data items do not match the item list";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  logLine_ = "write";
  const uint8_t failParam[] = {kFuncWrite, 0};
  if (ReplyInjectedError(r, "write", failParam)) return;
  auto codes = server_.Memory().Write(writes);
  std::string text;
  for (size_t i = 0; i < codes.size(); ++i) {
    text += (i ? "," : "") + ItemText(writes[i].address, codes[i]);
  }
  logLine_ = "write " + std::to_string(codes.size()) + " items: " + text;
  const uint8_t param[] = {kFuncWrite, static_cast<uint8_t>(codes.size())};
  // The data block of the answer is one return code byte per written item.
  Reply(BuildAckData(r.ref, kS7Ok, param, codes));
}

}  // namespace kv::plcsim
