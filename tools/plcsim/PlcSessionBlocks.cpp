// The block store: directory, lists, information, upload (with or without a
// PIN), download and the PI services that delete, activate or compress blocks.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSession.h"
#include "tools/plcsim/PlcSessionServices.h"

namespace kv::plcsim {

namespace {

// Type word, five decimal digits and the target letter of an S7 block name.
struct BlockName {
  uint16_t typeWord = 0;
  uint16_t number = 0;
};
// Reads bytes 0-1 as the type word and bytes 2-6 as five ASCII digits. The eighth byte, the target
// letter, is neither required nor checked. It fails on fewer than 7 bytes, on any non-digit or on
// a value above 65535. For example, digits "00042" give number 42 and "70000" gives nullopt.
std::optional<BlockName> ParseBlockName(std::span<const uint8_t> b) {
  if (b.size() < 7) return std::nullopt;
  BlockName n;
  n.typeWord = GetBE16(b.data());
  uint32_t v = 0;
  for (size_t i = 2; i < 7; ++i) {
    if (b[i] < '0' || b[i] > '9') return std::nullopt;
    v = v * 10 + (b[i] - '0');
  }
  // Five digits can reach 99999, which does not fit the 16-bit number.
  if (v > 0xFFFF) return std::nullopt;
  n.number = static_cast<uint16_t>(v);
  return n;
}

// The argument of the block PI services: 01 00, then the block name.
std::optional<BlockName> ParsePiBlockName(std::span<const uint8_t> args) {
  // Skips the two leading bytes; 9 is those 2 plus the type word and five digits.
  return args.size() >= 9 ? ParseBlockName(args.subspan(2)) : std::nullopt;
}

// Returns the first block matching both type word and number, or end(); callers erase through the
// iterator, so it is only good until the vector changes.
std::vector<BlockConfig>::iterator FindBlock(std::vector<BlockConfig>& blocks, uint16_t typeWord, uint16_t number) {
  return std::find_if(blocks.begin(), blocks.end(),
                      [&](const BlockConfig& b) { return b.typeWord == typeWord && b.number == number; });
}

std::string BlockText(const BlockName& n) {
  // The high byte is printed first, then the low byte, NUL-terminated and passed through Printable
  // for the log.
  char t[3] = {static_cast<char>(n.typeWord >> 8), static_cast<char>(n.typeWord & 0xFF), 0};
  return "block " + Printable(t) + " " + std::to_string(n.number);
}

}  // namespace

// Builds the connection reference that PinBlocksMatch is given: the IPv4 peer and local addresses
// as sin_addr holds them, plus the COTP references of the CR/CC exchange. For a non-IPv4 socket or
// a failed call, that address keeps its default.
DeviceConnRef PlcSession::ConnRefOfLink() const {
  DeviceConnRef ref;
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0 && a.sin_family == AF_INET)
    ref.clientAddr = a.sin_addr.s_addr;
  // getpeername may have shrunk l, so it is reset before getsockname reuses it.
  l = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0 && a.sin_family == AF_INET)
    ref.deviceAddr = a.sin_addr.s_addr;
  ref.clientRef = peerRef_;
  ref.deviceRef = ownRef_;
  return ref;
}

void PlcSession::OnStartUpload(const RequestPdu& r) {
  // 1D, 7 bytes, name length 9, '_', type word, five digits, 'A'; the PIN
  // variant adds FF 09 00 20 and the two encrypted PIN blocks as data.
  const std::vector<uint8_t> fail = {kFuncStartUpload};
  // Any previous upload is dropped first, so a failed start leaves none active and later piece
  // requests are refused.
  upload_ = Upload{};
  logLine_ = "start upload";
  // Eighteen bytes reach through '_' at 9, the name at 10-16 and 'A' at 17; param[8] is the name
  // length.
  if (r.param.size() < 18 || r.param[8] < 9) return Reply(BuildAckData(r.ref, kErrInvalidParameter, fail, {}));
  auto name = ParseBlockName(r.param.subspan(10, 7));
  if (!name) return Reply(BuildAckData(r.ref, kErrInvalidParameter, fail, {}));
  logLine_ += " " + BlockText(*name);
  auto block = server_.Blocks().Find(name->typeWord, name->number);
  uint16_t err = 0;
  // PIN data is recognised by at least 4 data bytes; it is only checked when the block has a PIN,
  // otherwise the upload goes ahead and is merely logged as "with PIN".
  const bool pinSent = r.data.size() >= 4;
  if (!block) {
    err = kErrBlockMissing;
  } else if (!block->uploadEnabled) {
    err = kErrUploadDisabled;
  } else if (!block->pin.empty()) {
    if (!pinSent) {
      err = kErrPinRequired;
    } else {
      // Data bytes 2-3 give the length of the PIN blocks starting at byte 4; n is compared with
      // the bytes present before subspan, so a too-large length yields kErrPinInvalid.
      const size_t n = GetBE16(r.data.data() + 2);
      const bool ok = n <= r.data.size() - 4 && PinBlocksMatch(ConnRefOfLink(), r.data.subspan(4, n), block->pin);
      err = ok ? 0 : kErrPinInvalid;
    }
  }
  if (pinSent) logLine_ += " with PIN";
  if (err != 0) {
    logLine_ += ": error " + Hex16(err);
    return Reply(BuildAckData(r.ref, err, fail, {}));
  }
  upload_.active = true;
  // The id comes from the session sequence counter and must be echoed at param[7] of every piece
  // request.
  upload_.id = NextSequence();
  upload_.data = std::move(block->bytes);
  char digits[16];
  const bool lie = server_.Config().faults.uploadLengthMismatch;
  // Seven zero-padded decimal digits; with uploadLengthMismatch a 120-byte block is announced as
  // "0000121". Only the first 7 of the 16-byte buffer are copied.
  std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(upload_.data.size() + (lie ? 1 : 0)));
  std::vector<uint8_t> param = {kFuncStartUpload, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, upload_.id, 7};
  param.insert(param.end(), digits, digits + 7);
  logLine_ += ", " + std::to_string(upload_.data.size()) + " bytes";
  Reply(BuildAckData(r.ref, 0, param, {}));
}

void PlcSession::OnUploadPiece(const RequestPdu& r) {
  if (!upload_.active || r.param.size() < 8 || r.param[7] != upload_.id) {
    logLine_ = "upload without a started upload";
    const uint8_t fail[] = {kFuncUpload};
    return Reply(BuildAckData(r.ref, kErrInvalidRequest, fail, {}));
  }
  // Each piece carries at most pduSize_ - 18 bytes, 222 with the default 240; a 500-byte block
  // goes out as 222, 222 and 56. The data starts with the 2-byte length, then 00 FB.
  const size_t n = std::min<size_t>(pduSize_ - 18, upload_.data.size() - upload_.pos);
  std::vector<uint8_t> data(4 + n);
  PutBE16(data.data(), static_cast<uint16_t>(n));
  data[2] = 0x00;
  data[3] = 0xFB;
  std::memcpy(data.data() + 4, upload_.data.data() + upload_.pos, n);
  upload_.pos += n;
  // The second byte is 1 while bytes remain and 0 after the last piece; a request after the end
  // gets an empty piece marked 0.
  const uint8_t param[] = {kFuncUpload, static_cast<uint8_t>(upload_.pos < upload_.data.size() ? 1 : 0)};
  logLine_ = "upload piece, " + std::to_string(n) + " bytes";
  Reply(BuildAckData(r.ref, 0, param, data));
}

void PlcSession::OnEndUpload(const RequestPdu& r) {
  logLine_ = "end upload";
  // Clears the upload whatever its state and always acknowledges without error.
  upload_ = Upload{};
  const uint8_t param[] = {kFuncEndUpload};
  Reply(BuildAckData(r.ref, 0, param, {}));
}

void PlcSession::OnBlockDir(const RequestPdu& r, const UserDataRequest& u) {
  logLine_ = "block directory";
  std::vector<uint8_t> dir;
  // OB, DB, SDB, FC, SFC, FB, SFB: count per type.
  for (uint8_t t : {0x38, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}) {
    // Each entry is 0x30, the type byte and the count in big-endian, the count cut to 16 bits;
    // seven types give 28 bytes.
    const size_t n = server_.Blocks().Numbers(static_cast<uint16_t>(0x3000 | t)).size();
    dir.push_back(0x30);
    dir.push_back(t);
    dir.push_back(static_cast<uint8_t>(n >> 8));
    dir.push_back(static_cast<uint8_t>(n));
  }
  ReplyUserData(r, u, dir);
}

void PlcSession::OnBlockList(const RequestPdu& r, const UserDataRequest& u) {
  // A follow-up for the next piece is served from the saved segmented answer before the payload is
  // looked at.
  if (ContinueSegment(r, u, "block list")) return;
  if (u.payload.size() < 2) {
    logLine_ = "block list without a type";
    return ReplyUserData(r, u, kErrInvalidParameter);
  }
  const uint16_t type = GetBE16(u.payload.data());
  std::vector<uint8_t> list;
  for (uint16_t n : server_.Blocks().Numbers(type)) {
    list.push_back(static_cast<uint8_t>(n >> 8));
    list.push_back(static_cast<uint8_t>(n));
    list.push_back(0x22);  // flags
    list.push_back(0x05);  // language
  }
  logLine_ = "block list " + Hex16(type) + ", " + std::to_string(list.size() / 4) + " blocks";
  // Entries are 4 bytes, and a unit of 4 keeps any piece from splitting an entry.
  AnswerInPieces(r, u, std::move(list), 4);
}

void PlcSession::OnBlockInfo(const RequestPdu& r, const UserDataRequest& u) {
  // The payload must start with the type word and five digits; bytes after them are ignored.
  auto name = ParseBlockName(u.payload);
  if (!name) {
    logLine_ = "block information: malformed name";
    return ReplyUserData(r, u, kErrInvalidParameter);
  }
  logLine_ = "block information " + BlockText(*name);
  auto block = server_.Blocks().Find(name->typeWord, name->number);
  if (!block) return ReplyUserData(r, u, kErrBlockMissing);
  ReplyUserData(r, u, BuildBlockInfoPayload(*block));
}

void PlcSession::OnMemoryReset(const RequestPdu& r, const UserDataRequest& u) {
  logLine_ = "memory reset: block store cleared";
  // Clears the block store shared through the server; blocks waiting in this session's passive_
  // list are kept.
  server_.Blocks().Clear();
  ReplyUserData(r, u, 0);
}

uint16_t PlcSession::PiDeleteBlock(std::span<const uint8_t> args) {
  // 01 00, type word, five digits, 'B'
  auto name = ParsePiBlockName(args);
  if (!name) {
    logLine_ = "delete block: malformed name";
    return kErrInvalidParameter;
  }
  logLine_ = "delete " + BlockText(*name);
  // Remove reports false when no such block exists, which becomes kErrBlockMissing.
  if (!server_.Blocks().Remove(name->typeWord, name->number)) {
    logLine_ += ": missing";
    return kErrBlockMissing;
  }
  return kS7Ok;
}

// Only logs and reports success; the block store is not touched.
uint16_t PlcSession::PiCompress(std::span<const uint8_t>) {
  logLine_ = "compress memory";
  return kS7Ok;
}

uint16_t PlcSession::PiCopyToRom(std::span<const uint8_t>) {
  logLine_ = "copy RAM to ROM";
  return kS7Ok;
}

// --- block download ---------------------------------------------------------------

namespace {
// The largest block the soft PLC takes.
constexpr uint32_t kMaxDownload = 16u << 20;
}  // namespace

void PlcSession::OnRequestDownload(const RequestPdu& r) {
  // func, 7 bytes, 9, '_', type word, five digits, 'P', length byte, '1', lengths
  const uint8_t func = r.param[0];
  const std::vector<uint8_t> param = {func};
  download_ = Download{};
  logLine_ = "request download";
  // param[19] must be '1'; the name sits at 10-16 and the length field starts at 20.
  auto name = r.param.size() >= 20 && r.param[19] == '1' ? ParseBlockName(r.param.subspan(10, 7)) : std::nullopt;
  uint32_t total = 0;
  bool ok = name.has_value();
  // Raw variant: the total is a 32-bit big-endian word at 20-23. Otherwise it is six ASCII digits
  // at 20-25, e.g. "001234" gives 1234.
  if (ok && func == kFuncRequestDownloadRaw) {
    ok = r.param.size() >= 24;
    if (ok) total = GetBE32(r.param.data() + 20);
  } else if (ok) {
    ok = r.param.size() >= 26;
    for (size_t i = 20; ok && i < 26; ++i) {
      ok = r.param[i] >= '0' && r.param[i] <= '9';
      total = total * 10 + (r.param[i] - '0');
    }
  }
  // A total of zero or above 16 MiB is rejected and leaves no download active.
  if (!ok || total == 0 || total > kMaxDownload) {
    logLine_ += ": malformed";
    return Reply(BuildAckData(r.ref, kErrInvalidParameter, param, {}));
  }
  logLine_ += " " + BlockText(*name) + ", " + std::to_string(total) + " bytes";
  download_.active = true;
  download_.raw = func == kFuncRequestDownloadRaw;
  download_.block.typeWord = name->typeWord;
  download_.block.number = name->number;
  download_.total = total;
  // The acknowledgement goes first, then the PLC's own job asking for the first piece; OnAckData
  // drives the rest.
  Reply(BuildAckData(r.ref, 0, param, {}));
  SendDownloadRequest(download_.raw ? kFuncDownloadBlockRaw : kFuncDownloadBlock, 0);
}

// Builds a job PDU of our own: protocol id, job type, reference at header bytes 4-5 and parameter
// length at 6-7. Because OnRequestDownload resets download_, the first request carries reference
// 0x8001, the next 0x8002.
void PlcSession::SendDownloadRequest(uint8_t function, uint16_t error) {
  // Our own job PDU: function, error word (download ended), 6 bytes, the block name.
  std::vector<uint8_t> p(kPduHeaderSize, 0);
  p[0] = kS7ProtocolId;
  p[1] = kPduJob;
  download_.ref = static_cast<uint16_t>(download_.ref + 1);
  PutBE16(p.data() + 4, static_cast<uint16_t>(0x8000 | download_.ref));
  std::vector<uint8_t> param = {function, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 9, '_'};
  // The error word sits at parameter bytes 2-3 and is nonzero only in an ended request that
  // reports failure.
  PutBE16(param.data() + 2, error);
  char name[8];
  // Zero-padded to five digits, 42 becoming "00042"; the 8-byte buffer holds them and the NUL.
  std::snprintf(name, sizeof name, "%05u", static_cast<unsigned>(download_.block.number));
  param.push_back(static_cast<uint8_t>(download_.block.typeWord >> 8));
  param.push_back(static_cast<uint8_t>(download_.block.typeWord));
  param.insert(param.end(), name, name + 5);
  param.push_back('P');
  PutBE16(p.data() + 6, static_cast<uint16_t>(param.size()));
  p.insert(p.end(), param.begin(), param.end());
  Reply(p);
}

void PlcSession::OnAckData(const RequestPdu& r) {
  // Without an active download the ack-data is only logged; no reply is sent.
  if (!download_.active || r.param.empty()) {
    logLine_ = "ack-data without a download";
    return;
  }
  const uint8_t func = r.param[0];
  const uint8_t fData = download_.raw ? kFuncDownloadBlockRaw : kFuncDownloadBlock;
  const uint8_t fEnd = download_.raw ? kFuncDownloadEndedRaw : kFuncDownloadEnded;
  // The client's answer to our ended request closes the download and resets its state.
  if (func == fEnd) {
    logLine_ = "download ended";
    download_ = Download{};
    return;
  }
  if (func != fData) {
    logLine_ = "ack-data of an unexpected function";
    return;
  }
  auto& bytes = download_.block.bytes;
  // Piece data is a 2-byte length and two more bytes, then n bytes; n is checked against both the
  // bytes received and the bytes still due, so the block never grows past total.
  const size_t n = r.data.size() >= 4 ? GetBE16(r.data.data()) : 0;
  const bool more = r.param.size() >= 2 && r.param[1] != 0;
  if (r.data.size() < 4 || n > r.data.size() - 4 || n > download_.total - bytes.size()) {
    logLine_ = "download piece: lengths do not add up";
    return SendDownloadRequest(fEnd, kErrInvalidParameter);
  }
  bytes.insert(bytes.end(), r.data.begin() + 4, r.data.begin() + 4 + static_cast<long>(n));
  logLine_ = "download piece, " + std::to_string(n) + " bytes";
  // Another piece is requested only while the client flags more, the piece was not empty and the
  // total is not reached; an empty piece falls through to the completeness check.
  if (more && n > 0 && bytes.size() < download_.total) return SendDownloadRequest(fData, 0);
  // With total 1000 and the client stopping at 900, the download ends with kErrInvalidParameter
  // and nothing is added to passive_.
  if (bytes.size() != download_.total) {
    logLine_ += ": block incomplete";
    return SendDownloadRequest(fEnd, kErrInvalidParameter);
  }
  // Loaded but passive until "_INSE" activates it.
  auto it = FindBlock(passive_, download_.block.typeWord, download_.block.number);
  if (it != passive_.end()) passive_.erase(it);
  passive_.push_back(download_.block);
  logLine_ += ", block loaded";
  SendDownloadRequest(fEnd, 0);
}

uint16_t PlcSession::PiInsertBlock(std::span<const uint8_t> args) {
  // 01 00, type characters, five digits, 'P'
  auto name = ParsePiBlockName(args);
  if (!name) {
    logLine_ = "activate block: malformed name";
    return kErrInvalidParameter;
  }
  logLine_ = "activate " + BlockText(*name);
  // Only blocks loaded by this session's own downloads can be activated, since passive_ belongs to
  // the session.
  auto it = FindBlock(passive_, name->typeWord, name->number);
  if (it == passive_.end()) {
    logLine_ += ": not loaded";
    return kErrBlockMissing;
  }
  // Moves the block into the shared store; the iterator is still erased from passive_ afterwards.
  server_.Blocks().Put(std::move(*it));
  passive_.erase(it);
  return kS7Ok;
}

}  // namespace kv::plcsim
