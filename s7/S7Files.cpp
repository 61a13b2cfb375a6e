// Files on the device's data medium: folder and file operations through the
// segmented exchange, and the file write.
#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7ConnectionImpl.h"
#include "s7/S7Pdu.h"

namespace kv {
using namespace s7proto;

namespace {
constexpr uint8_t kRespFile = kUdTypeResponse | kGroupFile;  // 0x8F
}  // namespace

int TS7Connection::PLC_CreateFolder(const char* path, int len, bool keepConnected, bool wait) {
  return d_->FileOperation(kFileOpCreateFolder, path, len, keepConnected, wait);
}
int TS7Connection::PLC_DeleteFolder(const char* path, int len, bool keepConnected, bool wait) {
  return d_->FileOperation(kFileOpDeleteFolder, path, len, keepConnected, wait);
}
int TS7Connection::PLC_DeleteFile(const char* path, int len, bool keepConnected, bool wait) {
  return d_->FileOperation(kFileOpDeleteFile, path, len, keepConnected, wait);
}

// Builds the operation record into the shared fileOp area under the lock, then sends it as a
// synch-data user-data job. A len of 0 or less means path is NUL-terminated.
int TS7Connection::Impl::FileOperation(uint16_t op, const char* path, int len, bool keepConnected, bool wait) {
  if (path == nullptr) return kS7MissingArgument;
  size_t n = len > 0 ? static_cast<size_t>(len) : std::strlen(path);
  if (n == 0) return kS7MissingArgument;
  S7Job j;
  {
    std::lock_guard g(lock);
    // The area belongs to the running job until it ends.
    if (JobBusy()) return kS7Busy;
    // BuildFileOperation returns 0 when the path does not fit the area, and that is reported as a
    // name that is too long.
    size_t total = s7pdu::BuildFileOperation(fileOp, op, reinterpret_cast<const uint8_t*>(path), n, nullptr, 0);
    if (total == 0) return kS7NameTooLong;
    j.inputLen = static_cast<int>(total);
  }
  j.kind = kJobSynchData;
  j.group = kFileGroupRequest;
  j.sub = kSubFileOperation;
  j.input = fileOp;
  return RunJob(j, wait, keepConnected);
}

// --- file write ---------------------------------------------------------------

int TS7Connection::PLC_DownloadFile(const char* path, const void* data, int size, uint16_t attr, bool keepConnected,
                                    bool wait) {
  if (size < 0) return kS7TooSmall;
  if (path == nullptr || path[0] == '\0' || (data == nullptr && size > 0)) return kS7MissingArgument;
  size_t n = std::strlen(path);
  {
    std::lock_guard g(d_->lock);
    int pdu = d_->Established() ? d_->pduSize : kMaxPduSize;
    // The start request must fit in one PDU: the header length plus 22 bytes of framing. Before
    // the link is established, the largest PDU size is assumed, and DownloadFile checks again
    // against the negotiated size.
    if (s7pdu::FileWriteHeaderLength(n) > static_cast<size_t>(pdu - 22)) return kS7NameTooLong;
  }
  S7Job j;
  j.kind = kJobDownloadFile;
  j.input = static_cast<const uint8_t*>(data);
  j.inputLen = size;
  j.name = reinterpret_cast<const uint8_t*>(path);
  j.nameLen = n;
  j.attr = attr;
  j.blockSize = static_cast<uint32_t>(size);
  // The record's name field shows the end of the path.
  const char* base = std::strrchr(path, '\\');
  base = base != nullptr ? base + 1 : path;
  std::strncpy(j.blockName, base, sizeof j.blockName - 1);
  return d_->RunJob(j, wait, keepConnected);
}

// Sends the start request with the total size, the attributes and the full path. OnDownloadFile
// then answers each acknowledgement with the next piece of data.
void TS7Connection::Impl::DownloadFile(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // The PDU may have come out smaller than when the call was checked.
  if (s7pdu::FileWriteHeaderLength(job.nameLen) > static_cast<size_t>(pduSize - 22)) {
    EndJob(kS7NameTooLong, a);
    return;
  }
  // done and cursor restart at zero, so progress counts from the first piece.
  job.done = 0;
  job.cursor = 0;
  if (DeferForBegin(a)) return;
  uint8_t* b = GetBuffer(sizeof req[0]);
  size_t n = s7pdu::BuildFileWriteStart(b, NextRef(), job.blockSize, job.attr, job.name, job.nameLen);
  slots[kSlotUserData] = &Impl::OnDownloadFile;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnDownloadFile(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobDownloadFile || !s7pdu::ReadUserDataResponse(p, len, &v)) return;
  if (p[10] != 0 || v.typeGroup != kRespFile || v.sub != kSubFileWrite) return;
  // Each file-write answer asks for the next piece. Once cursor reaches inputLen, the next answer
  // ends the job with the device's error code, which is 0 on success.
  if (v.error != 0 || job.cursor >= job.inputLen) {
    EndJob(v.error, a);
    return;
  }
  // The answer's sequence number is sent back with the next piece so the device can tie the piece
  // to this transfer.
  job.seq = v.seq;
  int piece = job.inputLen - job.cursor;
  // Pieces are capped at pduSize - 26, the room left after the follow-up framing. For example, a
  // 480-byte PDU carries 454 data bytes per piece.
  if (piece > pduSize - 26) piece = pduSize - 26;
  const uint8_t* from = job.input + job.cursor;
  job.cursor += piece;
  job.done = static_cast<uint32_t>(job.cursor);
  AddBlockEvent(S7Actions::kWorkProgress, a);
  uint8_t* b = GetBuffer(sizeof req[0]);
  size_t n = s7pdu::BuildUserDataFollowUp(b, NextRef(), kFileGroupRequest, kSubFileWrite, job.seq, from,
                                          static_cast<size_t>(piece));
  SendLocked(b, n, a);
}

}  // namespace kv
