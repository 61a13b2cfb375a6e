// Variable read and write: items packed into PDU-sized requests.
#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7ConnectionImpl.h"
#include "s7/S7Pdu.h"

namespace kv {
using namespace s7proto;

// Reads and writes start only on an established link, with items and values.
int TS7Connection::Impl::CheckOperandJob(const s7_any* items, const void* buffer, int count, int size) {
  // The order of the checks decides which error wins: busy, then missing pointers, then sizes,
  // then link state. For example, a null buffer on a dropped link returns kS7MissingArgument, not
  // kS7NotConnected.
  std::lock_guard g(lock);
  if (JobBusy()) return kS7Busy;
  if (items == nullptr || buffer == nullptr) return kS7MissingArgument;
  if (count <= 0 || size <= 0) return kS7TooSmall;
  if (linkState != S7LinkState::kEstablished) return kS7NotConnected;
  return kS7Ok;
}

int TS7Connection::PLC_Fetch(const s7_any* items, int count, void* buffer, int size, bool wait) {
  // A nonzero check result is returned as it is, and no job is set up. The job keeps the caller's
  // items and buffer pointers, so both must outlive it.
  if (int r = d_->CheckOperandJob(items, buffer, count, size)) return r;
  S7Job j;
  j.kind = kJobFetch;
  j.items = items;
  j.count = count;
  // Values land one after another, each taking S7DataTypeSize bytes for its item.
  j.output = static_cast<uint8_t*>(buffer);
  j.outputSize = size;
  return d_->RunJob(j, wait, true);
}

int TS7Connection::PLC_Write(const s7_any* items, int count, const void* buffer, int size, bool wait) {
  if (int r = d_->CheckOperandJob(items, buffer, count, size)) return r;
  S7Job j;
  j.kind = kJobWrite;
  j.items = items;
  j.count = count;
  j.input = static_cast<const uint8_t*>(buffer);
  j.inputLen = size;
  return d_->RunJob(j, wait, true);
}

int TS7Connection::PLC_FetchCancel() {
  std::lock_guard g(d_->lock);
  if (d_->job.kind == kJobFetch && d_->job.state != S7JobState::kIdle) return kS7Refused;
  // Both answer slots are cleared before the abort, so neither still points at a read or write
  // handler.
  d_->slots[Impl::kSlotAckData] = nullptr;
  d_->slots[Impl::kSlotAck] = nullptr;
  d_->AbortJobLocked(kS7LinkEnded);
  return 0;
}

void TS7Connection::Impl::FetchOperand(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // This counts how many items from the cursor fit in pduSize. Zero or less means even the next
  // item cannot fit, so the job ends with kS7TooSmall instead of sending nothing forever.
  int n = s7pdu::PackReadItems(job.items, job.count, job.cursor, pduSize);
  if (n <= 0) {
    EndJob(kS7TooSmall, a);
    return;
  }
  // The request takes 12 header bytes plus 12 per item; 3 items need 48 bytes.
  uint8_t* b = GetBuffer(static_cast<size_t>(12 + 12 * n));
  uint16_t ref = NextRef();
  size_t len = s7pdu::BuildReadRequest(b, ref, job.items + job.cursor, n);
  // The remembered reference and batch size let OnFetchRes ignore other answers and cap the item
  // count.
  job.expectedRef = ref;
  job.batch = n;
  slots[kSlotAckData] = &Impl::OnFetchRes;
  slots[kSlotAck] = &Impl::OnOperandErr;
  SendLocked(b, len, a);
}

void TS7Connection::Impl::OnFetchRes(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || job.kind != kJobFetch) return;
  // Answers that are too short, carry another reference or another function are ignored, and the
  // job keeps waiting.
  if (len < 14 || s7pdu::GetRef(p) != job.expectedRef || p[12] != kFuncRead) return;
  uint16_t error = GetBE16(p + 10);
  int items = p[13];
  if (items > job.batch) items = job.batch;  // data for items never asked for is not ours
  if (error != 0) {
    EndJob(error, a);
    return;
  }
  if (items == 0) {  // an answer without items would repeat the request forever
    EndJob(kS7LinkEnded, a);
    return;
  }
  size_t pos = 14;
  for (int i = 0; i < items; ++i) {
    if (pos + 4 > len) {
      EndJob(kS7LinkEnded, a);
      return;
    }
    uint8_t rc = p[pos];
    int bytes = s7pdu::ReadItemBytes(p[pos + 1], GetBE16(p + pos + 2));
    const s7_any& item = job.items[job.cursor];
    // The item size comes from the request, not the answer. The output advances by it even for a
    // failed item, so later values keep their places.
    int itemSize = S7DataTypeSize(item.type, item.Count());
    if (job.valueOffset + itemSize > job.outputSize) {
      EndJob(kS7TooSmall, a);
      return;
    }
    if (rc == kRetOk) {
      if (pos + 4 + static_cast<size_t>(bytes) > len) {  // the item runs past the answer
        EndJob(kS7LinkEnded, a);
        return;
      }
      // At most the item's size is copied; a shorter answer leaves the rest of that slot
      // untouched.
      int n = bytes < itemSize ? bytes : itemSize;
      std::memcpy(job.output + job.valueOffset, p + pos + 4, static_cast<size_t>(n));
    }
    job.valueOffset += itemSize;
    job.cursor += 1;
    // Items are padded to even length: 3 data bytes give 4+3=7, and (7+1)&~1 = 8.
    pos += static_cast<size_t>((4 + bytes + 1) & ~1);
  }
  // If items remain, the job goes back to kSetUp and the next batch is sent from the cursor.
  if (job.cursor < job.count) {
    job.state = S7JobState::kSetUp;
    FetchOperand(a);
  } else {
    EndJob(0, a);
  }
}

// A read or write answered by a plain ack PDU ends with -5, whatever its reference.
void TS7Connection::Impl::OnOperandErr(const uint8_t*, size_t, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || (job.kind != kJobFetch && job.kind != kJobWrite)) return;
  EndJob(kS7LinkEnded, a);
}

void TS7Connection::Impl::WriteOperand(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // This counts the items from the cursor that fit, with their values taken from input starting at
  // valueOffset.
  int n = s7pdu::PackWriteItems(job.items, job.count, job.cursor, job.input, static_cast<size_t>(job.inputLen),
                                static_cast<size_t>(job.valueOffset), pduSize);
  if (n <= 0) {
    EndJob(kS7TooSmall, a);
    return;
  }
  uint8_t* b = GetBuffer(sizeof req[0]);
  uint16_t ref = NextRef();
  size_t used = 0;
  size_t len = s7pdu::BuildWriteRequest(b, ref, job.items + job.cursor, n, job.input,
                                        static_cast<size_t>(job.inputLen), static_cast<size_t>(job.valueOffset), &used);
  job.expectedRef = ref;
  job.batch = n;
  // These are the value bytes this batch used. OnWriteRes adds them to valueOffset so the next
  // batch reads on from there.
  job.batchBytes = static_cast<int>(used);
  slots[kSlotAckData] = &Impl::OnWriteRes;
  slots[kSlotAck] = &Impl::OnOperandErr;
  SendLocked(b, len, a);
}

void TS7Connection::Impl::OnWriteRes(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || job.kind != kJobWrite) return;
  // Only the header error word is checked; per-item results in the answer are not inspected.
  if (len < 13 || s7pdu::GetRef(p) != job.expectedRef || p[12] != kFuncWrite) return;
  uint16_t error = GetBE16(p + 10);
  if (error != 0) {
    EndJob(error, a);
    return;
  }
  job.cursor += job.batch;
  job.valueOffset += job.batchBytes;
  if (job.cursor < job.count) {
    job.state = S7JobState::kSetUp;
    WriteOperand(a);
  } else {
    EndJob(0, a);
  }
}

}  // namespace kv
