// Block services: upload (with and without PIN), download, directory, list,
// information, and the PI services delete, compress, copy RAM to ROM and the
// memory reset.
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7Aes.h"
#include "s7/S7ConnectionImpl.h"
#include "s7/S7Pdu.h"

namespace kv {
using namespace s7proto;

namespace {
// The type/group byte that block and programmer user-data answers carry. BlockAnswer compares
// against the first, OnClearAll against the second.
constexpr uint8_t kRespBlock = kUdTypeResponse | kGroupBlock;            // 0x83
constexpr uint8_t kRespProgrammer = kUdTypeResponse | kGroupProgrammer;  // 0x81
// Offset of the block size in the answer to a block information request.
constexpr size_t kInfoBlockSize = 40;
// Smallest block: the standard block header.
constexpr uint32_t kBlockHeaderSize = 36;
// While more than this remains in a download buffer another block follows.
constexpr int kMinBlockRest = 71;

// Both upload kinds share OnUpload and OnUploadErr once the start request has gone out, so both
// handlers accept either kind.
bool IsUpload(int kind) { return kind == kJobUpload || kind == kJobUploadPin; }
// The three download kinds share the request, data and end handlers. The function codes differ by
// kind and are chosen inside each handler.
bool IsDownload(int kind) { return kind == kJobDownloadBlocks || kind == kJobDownload || kind == kJobDownloadFW; }

// snprintf cuts a longer name to the fixed field and always terminates it.
void SetBlockName(S7Job& j) {
  std::string n = BlockNameAsc(j.typeWord, j.blockNumber);
  std::snprintf(j.blockName, sizeof j.blockName, "%s", n.c_str());
}

// True only for a complete user-data response that has zero at byte 10, the block group answer
// type and the expected subfunction. Callers silently ignore any other PDU.
bool BlockAnswer(const uint8_t* p, size_t len, uint8_t sub, s7pdu::UserDataView* v) {
  if (!s7pdu::ReadUserDataResponse(p, len, v)) return false;
  return p[10] == 0 && v->typeGroup == kRespBlock && v->sub == sub;
}
}  // namespace

// Copies the job's block fields for a work event. The caller fills in the piece pointer and the
// result.
TS7BlockRecord TS7Connection::Impl::BlockRecordOf(const S7Job& j) {
  TS7BlockRecord r;
  r.number = j.blockNumber;
  r.typeLetter = s7pdu::BlockTypeLetter(j.typeWord);
  std::memcpy(r.name, j.blockName, sizeof r.name);
  r.total = j.blockSize;
  r.done = j.done;
  return r;
}

// No entry is queued when the matching user callback is unset. The piece pointer refers into the
// packet now being handled.
void TS7Connection::Impl::AddBlockEvent(S7Actions::Kind kind, S7Actions& a, const uint8_t* piece, size_t pieceLen) {
  KV_ASSERT_HELD(lock);
  if ((kind == S7Actions::kWorkBegin && !self->OnWorkBegin) ||
      (kind == S7Actions::kWorkProgress && !self->OnWorkProgress))
    return;
  S7Actions::Entry& e = a.Add(kind);
  e.aid = job.kind;
  e.block = true;
  e.blk = BlockRecordOf(job);
  e.blk.piece = piece;
  e.blk.pieceLen = static_cast<uint32_t>(pieceLen);
}

// On the first start pass of a job it marks the job begun, queues OnWorkBegin and asks
// AfterActions for another pass, then returns true so the caller sends nothing yet. On that second
// pass begun is set, so it returns false and the request goes out after the callback has run.
bool TS7Connection::Impl::DeferForBegin(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSetUp || job.begun) return false;
  job.begun = true;
  AddBlockEvent(S7Actions::kWorkBegin, a);
  a.startOrderAfter = true;
  return true;
}

// --- upload -------------------------------------------------------------------

int TS7Connection::PLC_BlockUpload(uint16_t typeWord, uint16_t number, void* buffer, int* size, bool keepConnected,
                                   bool wait) {
  // A null buffer is allowed: the upload runs and OnUpload skips the copy. With a buffer, the size
  // must be given and positive.
  if (buffer != nullptr && size == nullptr) return kS7MissingArgument;
  if (buffer != nullptr && *size <= 0) return kS7TooSmall;
  S7Job j;
  j.kind = kJobUpload;
  j.typeWord = typeWord;
  j.blockNumber = number;
  SetBlockName(j);
  return d_->RunOutputJob(j, buffer, size, wait, keepConnected);
}

int TS7Connection::PLC_BlockUploadPin(uint16_t typeWord, uint16_t number, const uint8_t* pin, int pinLen,
                                      bool keepConnected, bool wait) {
  if (pinLen < 0) return kS7TooSmall;
  if (pinLen > 0 && pin == nullptr) return kS7MissingArgument;
  S7Job j;
  j.kind = kJobUploadPin;
  j.typeWord = typeWord;
  j.blockNumber = number;
  SetBlockName(j);
  // Packs the PIN into the 16-byte block. RunJob copies the job, so the memset below clears only
  // this local copy; UploadBlockPin wipes the running job's copy.
  s7pdu::MakePinBlock(pin, static_cast<size_t>(pinLen), j.pinBlock);
  int r = d_->RunJob(j, wait, keepConnected);
  std::memset(j.pinBlock, 0, sizeof j.pinBlock);
  return r;
}

// A plain upload has two phases. Phase 0 asks for the block information to learn the size
// (answered in OnReadBlockInfo). Phase 1 sends start-upload, whose data answers go to OnUpload and
// bare acks to OnUploadErr. ClearSlots comes first so the phase 0 handler cannot fire again.
void TS7Connection::Impl::UploadBlock(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  ClearSlots();
  uint8_t* b = GetBuffer(30);
  uint16_t ref = NextRef();
  job.expectedRef = ref;
  size_t n;
  if (job.phase == 0) {
    n = s7pdu::BuildBlockInfoRequest(b, ref, job.typeWord, job.blockNumber);
    slots[kSlotUserData] = &Impl::OnReadBlockInfo;
  } else {
    n = s7pdu::BuildStartUpload(b, ref, job.typeWord, job.blockNumber);
    slots[kSlotAckData] = &Impl::OnUpload;
    slots[kSlotAck] = &Impl::OnUploadErr;
  }
  SendLocked(b, n, a);
}

// Skips the information request: for a PIN upload the block size comes only from the length
// announced in the start answer. The key is the current transport's connection reference.
void TS7Connection::Impl::UploadBlockPin(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  TISOTCP_ConnRef key{};
  if (transport) transport->ConnReference(&key);
  uint8_t enc1[16], enc2[16];
  bool ok = EncryptPinBlocks(key, job.pinBlock, enc1, enc2);
  // The plain PIN block and the key are cleared right after encryption, whether it succeeded or
  // not.
  std::memset(job.pinBlock, 0, sizeof job.pinBlock);
  std::memset(key.bytes, 0, sizeof key.bytes);
  if (!ok) {
    EndJob(kS7Refused, a);
    return;
  }
  ClearSlots();
  uint8_t* b = GetBuffer(64);
  uint16_t ref = NextRef();
  job.expectedRef = ref;
  // Jumps straight to phase 1 so that OnUpload accepts the start answer.
  job.phase = 1;
  size_t n = s7pdu::BuildStartUploadPin(b, ref, job.typeWord, job.blockNumber, enc1, enc2);
  slots[kSlotAckData] = &Impl::OnUpload;
  slots[kSlotAck] = &Impl::OnUploadErr;
  SendLocked(b, n, a);
}

// Asks for the next piece while bytes are missing. Once done equals blockSize it sends end-upload
// instead. Each request repeats the upload id taken from the start answer, and the OnUpload slots
// stay set.
void TS7Connection::Impl::UploadStep(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(18);
  uint16_t ref = NextRef();
  job.expectedRef = ref;
  uint8_t func = job.done < job.blockSize ? kFuncUpload : kFuncEndUpload;
  SendLocked(b, s7pdu::BuildUploadStep(b, ref, func, job.uploadId), a);
}

void TS7Connection::Impl::OnReadBlockInfo(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobUpload || job.phase != 0) return;
  if (!BlockAnswer(p, len, kSubBlockInfo, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  // Without the size nothing can be checked against it.
  if (len < kInfoBlockSize + 4) {
    EndJob(kS7BlockSizeMismatch, a);
    return;
  }
  // The block size is a big-endian 32-bit value at byte 40 of the PDU. With an output buffer it
  // must fit into outputSize, and this is checked before any data is requested.
  job.blockSize = GetBE32(p + kInfoBlockSize);
  job.done = 0;
  if (job.output != nullptr && job.blockSize > static_cast<uint32_t>(job.outputSize)) {
    EndJob(kS7TooSmall, a);
    return;
  }
  job.phase = 1;
  // Re-enters UploadBlock, now in phase 1, to send the start request.
  UploadBlock(a);
}

void TS7Connection::Impl::OnUpload(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // Answers that carry another reference belong to an earlier request and are dropped.
  if (job.state != S7JobState::kSent || !IsUpload(job.kind) || len < 13 || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  if (error != 0) {
    EndJob(error, a);
    return;
  }
  // Byte 12 is the function code of the answer. It selects the phase of the upload that the answer
  // belongs to.
  switch (p[12]) {
    case kFuncStartUpload: {
      if (job.phase != 1) return;
      uint32_t announced = 0;
      if (len < 20 || !s7pdu::ReadAnnouncedLength(p, len, &announced)) {
        EndJob(kS7BlockSizeMismatch, a);
        return;
      }
      // A plain upload must be announced with the size read in phase 0. A PIN upload takes the
      // announced size as is.
      if (job.kind == kJobUpload && announced != job.blockSize) {
        EndJob(kS7BlockSizeMismatch, a);
        return;
      }
      job.blockSize = announced;
      // Byte 19 holds the upload id that every following step request must repeat.
      job.uploadId = p[19];
      job.phase = 2;
      AddBlockEvent(S7Actions::kWorkBegin, a);
      UploadStep(a);
      return;
    }
    case kFuncUpload: {
      if (job.phase != 2) return;
      // A piece must lie inside the PDU and inside the announced block; an
      // empty piece while bytes are missing would never end.
      size_t n = len >= 18 ? GetBE16(p + 14) : 0;
      // Example: blockSize 500 and done 480 give missing 20. A piece of 30 or of 0 ends the job
      // with a size mismatch; a piece of 20 is copied to output + 480, and the next step sends
      // end-upload.
      size_t missing = job.blockSize - job.done;
      if (len < 18 || n > len - 18 || n > missing || (n == 0 && missing > 0)) {
        EndJob(kS7BlockSizeMismatch, a);
        return;
      }
      if (job.output != nullptr && n > 0) std::memcpy(job.output + job.done, p + 18, n);
      job.done += static_cast<uint32_t>(n);
      // delivered follows done so that RunOutputJob reports the bytes received so far.
      job.delivered = static_cast<int>(job.done);
      AddBlockEvent(S7Actions::kWorkProgress, a, p + 18, n);
      UploadStep(a);
      return;
    }
    case kFuncEndUpload:
      if (job.phase != 2) return;
      // Ending before the announced size would report a cut block as whole.
      EndJob(job.done == job.blockSize ? kS7Ok : kS7BlockSizeMismatch, a);
      return;
    default:
      return;
  }
}

// A bare ack means a start or step request was refused. An error code of zero still ends the job,
// as link ended.
void TS7Connection::Impl::OnUploadErr(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || !IsUpload(job.kind) || len < 12 || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  EndJob(error != 0 ? static_cast<int>(error) : static_cast<int>(kS7LinkEnded), a);
}

// --- download -----------------------------------------------------------------------

int TS7Connection::PLC_DownloadBlocks(const void* buffer, int len, bool keepConnected, bool wait) {
  return d_->StartDownload(kJobDownloadBlocks, buffer, len, keepConnected, wait);
}
int TS7Connection::PLC_Download(const void* buffer, int len, bool keepConnected, bool wait) {
  return d_->StartDownload(kJobDownload, buffer, len, keepConnected, wait);
}
int TS7Connection::PLC_DownloadFW(const void* buffer, int len, bool keepConnected, bool wait) {
  return d_->StartDownload(kJobDownloadFW, buffer, len, keepConnected, wait);
}

// The input is referenced, not copied, so it must stay valid until the job ends. Every kind needs
// at least one block header's worth of bytes.
int TS7Connection::Impl::StartDownload(int kind, const void* buffer, int len, bool keepConnected, bool wait) {
  if (buffer == nullptr || len < static_cast<int>(kBlockHeaderSize)) return kS7TooSmall;
  S7Job j;
  j.kind = kind;
  j.input = static_cast<const uint8_t*>(buffer);
  j.inputLen = len;
  return RunJob(j, wait, keepConnected);
}

// Parses the block at job.cursor and sends the request-download for it. A firmware download sends
// the whole input as one transfer, with the type characters 'B','F' and number 1.
void TS7Connection::Impl::DownloadBlock(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  ClearSlots();
  const uint8_t* blk = job.input + job.cursor;
  size_t remain = static_cast<size_t>(job.inputLen - job.cursor);
  uint32_t total;
  uint16_t codeLen;
  char typeChars[3];
  if (job.kind == kJobDownloadFW) {
    total = static_cast<uint32_t>(job.inputLen);
    codeLen = 0;
    typeChars[0] = 'B';
    typeChars[1] = 'F';
    job.blockNumber = 1;
  } else {
    if (remain < kBlockHeaderSize) {
      EndJob(kS7TooSmall, a);
      return;
    }
    // Header fields: total length at byte 8, code length at byte 34, block number at byte 6 (all
    // big-endian), and the type byte at 5 written as two hex digits, so 0x0A becomes "0A".
    total = GetBE32(blk + 8);
    codeLen = GetBE16(blk + 34);
    std::snprintf(typeChars, sizeof typeChars, "%02X", blk[5]);
    job.blockNumber = GetBE16(blk + 6);
    // A length below the header would never advance; six digits carry at
    // most 999999.
    if (total < kBlockHeaderSize || total > remain || (job.kind == kJobDownloadBlocks && total > 999999u)) {
      EndJob(kS7TooSmall, a);
      return;
    }
  }
  // Packs the two type characters high-first, the order in which BlockNameAsc and OnDownloadReq
  // read them back.
  job.typeWord = static_cast<uint16_t>(static_cast<uint8_t>(typeChars[0]) << 8 | static_cast<uint8_t>(typeChars[1]));
  SetBlockName(job);
  job.blockSize = total;
  job.done = 0;
  job.phase = 0;
  // The first block of the job returns here and is sent on the next start pass, after OnWorkBegin
  // has run.
  if (DeferForBegin(a)) return;
  // Later blocks of a multi-block buffer (the job is already sent) get their own begin event.
  if (job.state != S7JobState::kSetUp) AddBlockEvent(S7Actions::kWorkBegin, a);
  uint8_t* b = GetBuffer(42);
  uint16_t ref = NextRef();
  job.expectedRef = ref;
  size_t n = s7pdu::BuildRequestDownload(b, ref, job.kind != kJobDownloadBlocks, typeChars, job.blockNumber, total,
                                         codeLen);
  // After the request, the PLC drives the transfer. Its own job PDUs reach OnDownloadReq, and data
  // acks reach OnDownloadRes.
  slots[kSlotRequest] = &Impl::OnDownloadReq;
  slots[kSlotAckData] = &Impl::OnDownloadRes;
  slots[kSlotAck] = &Impl::OnDownloadErr;
  SendLocked(b, n, a);
}

// Steps past the block just sent. Example: with inputLen 300, a 200-byte block leaves 100 > 71, so
// the next block is parsed. A 250-byte block leaves 50, so the job ends ok and the trailing bytes
// are not sent.
void TS7Connection::Impl::NextDownloadBlock(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  job.cursor += static_cast<int>(job.blockSize);
  if (job.inputLen - job.cursor > kMinBlockRest) {
    DownloadBlock(a);
    return;
  }
  EndJob(kS7Ok, a);
}

// The answers reuse the PLC's own reference (pref), not expectedRef, so no reference check is made
// here.
void TS7Connection::Impl::OnDownloadReq(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || !IsDownload(job.kind) || job.phase != 0 || len < 11) return;
  bool plain = job.kind == kJobDownloadBlocks;
  uint8_t fData = plain ? kFuncDownloadBlock : kFuncDownloadBlockRaw;
  uint8_t fEnd = plain ? kFuncDownloadEnded : kFuncDownloadEndedRaw;
  uint16_t pref = s7pdu::GetRef(p);
  if (p[10] == fData) {
    // Progress fires on each data request after the first and reports the piece sent before it.
    if (job.done > 0) AddBlockEvent(S7Actions::kWorkProgress, a);
    size_t n = job.blockSize - job.done;
    // Each piece fills a PDU minus the 18-byte header. With pduSize 240 a 500-byte block goes as
    // 222, 222 and 56 bytes, and "more" is set on the first two.
    size_t maxPiece = static_cast<size_t>(pduSize) - 18;
    if (n > maxPiece) n = maxPiece;
    bool more = job.done + n < job.blockSize;
    uint8_t* b = GetBuffer(18 + n);
    size_t len2 = s7pdu::BuildDownloadDataAnswer(b, pref, fData, more, job.input + job.cursor + job.done, n);
    job.done += static_cast<uint32_t>(n);
    SendLocked(b, len2, a);
    return;
  }
  if (p[10] != fEnd) return;
  // The end request of plain and firmware downloads carries an error code at byte 12. For
  // kJobDownload that field is not read.
  int error = (job.kind != kJobDownload && len >= 14) ? GetBE16(p + 12) : 0;
  uint8_t* b = GetBuffer(13);
  // If the end answer cannot be sent, SendLocked has already ended the job.
  if (SendLocked(b, s7pdu::BuildDownloadEndedAnswer(b, pref, fEnd), a) != 0) return;
  if (error != 0) {
    EndJob(error, a);
    return;
  }
  if (job.kind == kJobDownloadFW) {
    EndJob(kS7Ok, a);
    return;
  }
  const uint8_t* blk = job.input + job.cursor;
  // Blocks with bit 0 of byte 3 set, or a plain download of type byte 11, are inserted with a PI
  // start before the next block. Others move on at once.
  bool activate = (blk[3] & 0x01) != 0 || (job.kind == kJobDownloadBlocks && blk[5] == 11);
  if (!activate) {
    NextDownloadBlock(a);
    return;
  }
  char typeChars[2] = {static_cast<char>(job.typeWord >> 8), static_cast<char>(job.typeWord & 0xFF)};
  uint8_t* ins = GetBuffer(36);
  uint16_t ref = NextRef();
  job.expectedRef = ref;
  // Phase 1 makes OnDownloadRes take the PI start answer as the insert result.
  job.phase = 1;
  SendLocked(ins, s7pdu::BuildInsertBlock(ins, ref, typeChars, job.blockNumber), a);
}

void TS7Connection::Impl::OnDownloadRes(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || !IsDownload(job.kind) || len < 13 || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  uint8_t fRequest = job.kind == kJobDownloadBlocks ? kFuncRequestDownload : kFuncRequestDownloadRaw;
  if (job.phase == 0 && p[12] == fRequest) {
    // The PLC accepted: it now asks for the data with requests of its own.
    if (error != 0) EndJob(error, a);
    return;
  }
  if (job.phase == 1 && p[12] == kFuncPiStart) {
    if (error != 0) {
      EndJob(error, a);
      return;
    }
    NextDownloadBlock(a);
  }
}

void TS7Connection::Impl::OnDownloadErr(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // Same as OnUploadErr: a bare ack to a download request ends the job, as link ended when the
  // error code is zero.
  if (job.state != S7JobState::kSent || !IsDownload(job.kind) || len < 12 || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  EndJob(error != 0 ? static_cast<int>(error) : static_cast<int>(kS7LinkEnded), a);
}

// --- directory, list, information ------------------------------------------------------

int TS7Connection::PLC_BlockDirGet(void* buffer, int* size, bool keepConnected, bool wait) {
  if (buffer == nullptr || size == nullptr) return kS7MissingArgument;
  if (*size <= 0) return kS7TooSmall;
  S7Job j;
  j.kind = kJobBlockDir;
  return d_->RunOutputJob(j, buffer, size, wait, keepConnected);
}

void TS7Connection::Impl::GetBlockDir(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(22);
  size_t n = s7pdu::BuildBlockDirRequest(b, NextRef());
  slots[kSlotUserData] = &Impl::OnBlockDir;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnBlockDir(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobBlockDir || !BlockAnswer(p, len, kSubBlockDir, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  // The directory is cut to the output size; any payload beyond it is dropped without an error.
  size_t n = v.payloadLen < static_cast<size_t>(job.outputSize) ? v.payloadLen : static_cast<size_t>(job.outputSize);
  if (n) std::memcpy(job.output, v.payload, n);
  job.delivered = static_cast<int>(n);
  EndJob(kS7Ok, a);
}

int TS7Connection::PLC_BlockListGet(uint16_t typeWord, void* buffer, int* size, bool keepConnected, bool wait) {
  if (buffer == nullptr || size == nullptr) return kS7MissingArgument;
  // At least one 4-byte list entry must fit.
  if (*size < 4) return kS7TooSmall;
  S7Job j;
  j.kind = kJobBlockList;
  j.typeWord = typeWord;
  return d_->RunOutputJob(j, buffer, size, wait, keepConnected);
}

void TS7Connection::Impl::GetBlockList(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(24);
  size_t n = s7pdu::BuildBlockListRequest(b, NextRef(), job.typeWord);
  slots[kSlotUserData] = &Impl::OnBlockList;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnBlockList(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobBlockList || !BlockAnswer(p, len, kSubBlockList, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  // Only whole 4-byte entries are copied. Example: outputSize 10 and delivered 0 give room 2, so a
  // 12-byte payload copies 8 bytes.
  size_t room = static_cast<size_t>(job.outputSize - job.delivered) / 4;
  size_t entries = v.payloadLen / 4 < room ? v.payloadLen / 4 : room;
  if (entries) std::memcpy(job.output + job.delivered, v.payload, entries * 4);
  job.delivered += static_cast<int>(entries * 4);
  // Asks for the next unit with the answer's sequence number while the PLC marks more units and
  // another entry fits. Otherwise the list ends ok, possibly short.
  if (v.lastUnit != 0 && job.outputSize - job.delivered >= 4) {
    uint8_t* b = GetBuffer(26);
    SendLocked(b, s7pdu::BuildBlockListFollowUp(b, NextRef(), v.seq), a);
    return;
  }
  EndJob(kS7Ok, a);
}

int TS7Connection::PLC_BlockInfoGet(uint16_t typeWord, uint16_t number, void* buffer, int* size, bool keepConnected) {
  if (buffer == nullptr || size == nullptr) return kS7MissingArgument;
  if (*size <= 0) return kS7TooSmall;
  S7Job j;
  j.kind = kJobBlockInfo;
  j.typeWord = typeWord;
  j.blockNumber = number;
  // Block information always runs synchronously, whatever the caller wants.
  return d_->RunOutputJob(j, buffer, size, true, keepConnected);
}

void TS7Connection::Impl::GetBlockInfo(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(30);
  size_t n = s7pdu::BuildBlockInfoRequest(b, NextRef(), job.typeWord, job.blockNumber);
  slots[kSlotUserData] = &Impl::OnBlockInfo;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnBlockInfo(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobBlockInfo || !BlockAnswer(p, len, kSubBlockInfo, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  size_t out = s7pdu::CopyBlockInfo(v.payload, v.payloadLen, job.output, static_cast<size_t>(job.outputSize));
  job.delivered = static_cast<int>(out);
  EndJob(kS7Ok, a);
}

// --- PI services ---------------------------------------------------------------------------

int TS7Connection::PLC_BlockDelete(uint16_t typeWord, uint16_t number, bool keepConnected) {
  S7Job j;
  j.kind = kJobBlockDelete;
  j.typeWord = typeWord;
  j.blockNumber = number;
  return d_->RunJob(j, true, keepConnected);
}

int TS7Connection::PLC_Compress(bool keepConnected, bool wait) {
  S7Job j;
  j.kind = kJobCompress;
  return d_->RunJob(j, wait, keepConnected);
}

int TS7Connection::PLC_CopyToRom(bool keepConnected) {
  S7Job j;
  j.kind = kJobCopyToRom;
  return d_->RunJob(j, true, keepConnected);
}

int TS7Connection::PLC_ClearAll(bool keepConnected) {
  S7Job j;
  j.kind = kJobClearAll;
  return d_->RunJob(j, true, keepConnected);
}

// Delete, copy-to-ROM and compress share one request and answer pattern. Compress falls to the
// default case.
void TS7Connection::Impl::PiService(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(36);
  uint16_t ref = NextRef();
  job.expectedRef = ref;
  size_t n;
  switch (job.kind) {
    case kJobBlockDelete: n = s7pdu::BuildDeleteBlock(b, ref, job.typeWord, job.blockNumber); break;
    case kJobCopyToRom: n = s7pdu::BuildCopyRamToRom(b, ref); break;
    default: n = s7pdu::BuildCompress(b, ref); break;
  }
  slots[kSlotAckData] = &Impl::OnPiRes;
  slots[kSlotAck] = &Impl::OnPiAck;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnPiRes(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || (job.kind != kJobBlockDelete && job.kind != kJobCopyToRom && job.kind != kJobCompress)) return;
  if (len < 13 || p[12] != kFuncPiStart || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  // Compress ends with the error code as it is. Delete and copy-to-ROM end ok only when the 16-bit
  // field at byte 8 is also zero.
  if (error != 0 || job.kind == kJobCompress) {
    EndJob(error, a);
    return;
  }
  EndJob(GetBE16(p + 8) != 0 ? static_cast<int>(kS7TooSmall) : static_cast<int>(kS7Ok), a);
}

void TS7Connection::Impl::OnPiAck(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || (job.kind != kJobBlockDelete && job.kind != kJobCopyToRom && job.kind != kJobCompress)) return;
  if (len < 12 || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  // For compress, an ack with error 0 means success.
  if (job.kind == kJobCompress) {
    EndJob(error, a);
    return;
  }
  // An ack without an error to a job that expects data is still a refusal.
  EndJob(error != 0 ? static_cast<int>(error) : static_cast<int>(kS7LinkEnded), a);
}

void TS7Connection::Impl::ClearAll(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(50);
  size_t n = s7pdu::BuildClearAll(b, NextRef());
  slots[kSlotUserData] = &Impl::OnClearAll;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnClearAll(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobClearAll || !s7pdu::ReadUserDataResponse(p, len, &v)) return;
  // The answer comes in the programmer group, not the block group, so BlockAnswer does not fit
  // here. Its error field is the result, and zero ends ok.
  if (v.typeGroup != kRespProgrammer || v.sub != kSubClearAll) return;
  EndJob(v.error, a);
}

}  // namespace kv
