// System status lists, identification, operating mode, notifications, clock,
// LED, protection and the generic user-data exchanges.
#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7ConnectionImpl.h"
#include "s7/S7Pdu.h"

namespace kv {
using namespace s7proto;

namespace {
constexpr uint8_t kRespCpu = kUdTypeResponse | kGroupCpu;            // 0x84
constexpr uint8_t kRespTime = kUdTypeResponse | kGroupTime;          // 0x87
constexpr uint8_t kRespSecurity = kUdTypeResponse | kGroupSecurity;  // 0x85
constexpr uint8_t kRespProgrammer = kUdTypeResponse | kGroupProgrammer;  // 0x81
// The identification list is small; a partner announcing more is not believed.
constexpr size_t kMaxIdentBytes = 8 + 64 * 1024;
// Record indexes of the identification list, in the same order as the identTexts slots. GetPlcInfo
// maps a caller's index to a slot by searching this table.
constexpr int kIdentIndex[6] = {1, 2, 3, 4, 5, 11};
}  // namespace

// --- system status lists -----------------------------------------------------

int TS7Connection::PLC_SSLGet(uint16_t id, uint16_t index, void* buffer, int* size, bool keepConnected, bool wait) {
  {
    std::lock_guard g(d_->lock);
    if (d_->JobBusy()) return kS7Busy;
  }
  if (buffer == nullptr || size == nullptr) return kS7MissingArgument;
  // A zero or negative capacity cannot hold any part of the answer.
  if (*size <= 0) return kS7TooSmall;
  S7Job j;
  j.kind = kJobSsl;
  j.szlId = id;
  j.szlIndex = index;
  return d_->RunOutputJob(j, buffer, size, wait, keepConnected);
}

// Shared request for every SZL-based job. For identify, protection and mode refresh, the job kind
// picks a fixed list id and index; for any other kind the caller's values are used. The matching
// answer handler is placed in the user-data slot before the request is sent.
void TS7Connection::Impl::RequestSSL(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint16_t id = job.szlId, index = job.szlIndex;
  switch (job.kind) {
    case kJobIdentify: id = kSzlComponentId; index = 0; break;
    case kJobProtectGet: id = kSzlProtection; index = 4; break;
    case kJobModeRefresh: id = kSzlCpuMode; index = 0; break;
    default: break;
  }
  uint8_t* b = GetBuffer(26);
  uint16_t ref = NextRef();
  size_t len = s7pdu::BuildSzlRequest(b, ref, id, index);
  job.expectedRef = ref;
  switch (job.kind) {
    case kJobIdentify:
      // Identify clears its collection buffer, so a repeated identify does not append to old data.
      identBuf.clear();
      identFill = 0;
      slots[kSlotUserData] = &Impl::OnPlcIdent;
      break;
    case kJobProtectGet: slots[kSlotUserData] = &Impl::OnProtect; break;
    case kJobModeRefresh: slots[kSlotUserData] = &Impl::OnModeRefresh; break;
    default: slots[kSlotUserData] = &Impl::OnSSL; break;
  }
  SendLocked(b, len, a);
}

namespace {
// A user-data answer of the CPU group to an SZL request.
bool SzlAnswer(const uint8_t* p, size_t len, s7pdu::UserDataView* v) {
  if (!s7pdu::ReadUserDataResponse(p, len, v)) return false;
  return p[10] == 0 && v->typeGroup == kRespCpu;
}
}  // namespace

// Copies each answer unit into the caller's buffer, starting at job.delivered and dropping
// whatever exceeds outputSize. While lastUnit is nonzero, a follow-up carrying the answer's
// sequence number asks for the next unit.
void TS7Connection::Impl::OnSSL(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobSsl || !SzlAnswer(p, len, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  // For example, with outputSize 100, delivered 80 and a 40-byte payload, 20 bytes are copied.
  // Later units copy nothing, but they are still requested until the last one arrives.
  size_t room = static_cast<size_t>(job.outputSize - job.delivered);
  size_t n = v.payloadLen < room ? v.payloadLen : room;
  if (n) std::memcpy(job.output + job.delivered, v.payload, n);
  job.delivered += static_cast<int>(n);
  if (v.lastUnit != 0) {
    uint8_t* b = GetBuffer(26);
    SendLocked(b, s7pdu::BuildSzlFollowUp(b, NextRef(), v.seq), a);
    return;
  }
  EndJob(0, a);
}

// Reads the CPU mode list synchronously into a 20-byte buffer. The mode is byte 11 of the
// delivered data, so fewer than 12 bytes means no mode could be read.
int TS7Connection::PLC_ModeGet(TS7_STATE* state, bool keepConnected) {
  if (state == nullptr) return kS7MissingArgument;
  uint8_t buf[20] = {};
  int size = sizeof buf;
  int r = PLC_SSLGet(kSzlCpuMode, 0, buf, &size, keepConnected, true);
  if (r != 0) return r;
  if (size < 12) return kS7LinkEnded;  // an answer without a mode record
  *state = buf[11];
  return 0;
}

// --- identification ---------------------------------------------------------

int TS7Connection::PLC_Identify(bool keepConnected, bool force, bool wait) {
  {
    std::lock_guard g(d_->lock);
    // A cached identification is reused unless force is set.
    if (d_->identified && !force) return 0;
  }
  S7Job j;
  j.kind = kJobIdentify;
  return d_->RunJob(j, wait, keepConnected);
}

// The first unit (job.cursor 0) sizes identBuf from the list header: the big-endian record length
// at bytes 4..5 times the record count at bytes 6..7, plus the 8 header bytes, capped at
// kMaxIdentBytes. Later units fill the buffer, and bytes beyond its size are dropped.
void TS7Connection::Impl::OnPlcIdent(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobIdentify || !SzlAnswer(p, len, &v)) return;
  if (v.error != 0) {
    // An error discards the partial data. identTexts and identified keep their previous values.
    identBuf.clear();
    EndJob(v.error, a);
    return;
  }
  if (job.cursor++ == 0) {
    size_t recLen = v.payloadLen >= 8 ? GetBE16(v.payload + 4) : 0;
    size_t recCount = v.payloadLen >= 8 ? GetBE16(v.payload + 6) : 0;
    // For example, 10 records of 34 bytes give 348 bytes. A first payload shorter than 8 bytes
    // gives an 8-byte buffer.
    size_t size = recLen * recCount + 8;
    if (size > kMaxIdentBytes) size = kMaxIdentBytes;
    identBuf.assign(size, 0);
    identFill = 0;
  }
  size_t room = identBuf.size() - identFill;
  size_t n = v.payloadLen < room ? v.payloadLen : room;
  if (n) std::memcpy(identBuf.data() + identFill, v.payload, n);
  identFill += n;
  if (v.lastUnit != 0) {
    uint8_t* b = GetBuffer(26);
    SendLocked(b, s7pdu::BuildSzlFollowUp(b, NextRef(), v.seq), a);
    return;
  }
  OnPlcIdentDone();
  EndJob(0, a);
}

// Decodes each complete record. Its first two bytes are its index, and its text runs up to a NUL
// or the end of the record. Records whose index appears in kIdentIndex fill the matching
// identTexts slot; all other records are skipped. The buffer is then released and identified is
// set, even if no record matched.
void TS7Connection::Impl::OnPlcIdentDone() {
  KV_ASSERT_HELD(lock);
  for (auto& t : identTexts) t.clear();
  if (identFill >= 8) {
    size_t recLen = GetBE16(identBuf.data() + 4);
    size_t recCount = GetBE16(identBuf.data() + 6);
    // A recLen below 2 cannot hold the index, so no record is read.
    if (recLen >= 2) {
      for (size_t i = 0; i < recCount; ++i) {
        size_t off = 8 + i * recLen;
        // A record cut off by the capped or short buffer ends the decoding.
        if (off + recLen > identFill) break;
        const uint8_t* rec = identBuf.data() + off;
        int index = GetBE16(rec);
        for (int k = 0; k < 6; ++k) {
          if (kIdentIndex[k] != index) continue;
          const char* text = reinterpret_cast<const char*>(rec + 2);
          identTexts[k].assign(text, strnlen(text, recLen - 2));
        }
      }
    }
  }
  identBuf.clear();
  identBuf.shrink_to_fit();
  identFill = 0;
  identified = true;
}

// Returns the cached text for a list index. When identification has not happened yet and the link
// is idle, it runs a blocking identify first. It returns an empty string instead of waiting while
// a job or the connection setup is in progress, and for any index that is not in kIdentIndex.
std::string TS7Connection::GetPlcInfo(int index) {
  int k = -1;
  for (int i = 0; i < 6; ++i)
    if (kIdentIndex[i] == index) k = i;
  {
    std::lock_guard g(d_->lock);
    if (d_->identified) return k >= 0 ? d_->identTexts[k] : std::string();
    if (d_->JobBusy() || d_->linkState == S7LinkState::kConnecting || d_->linkState == S7LinkState::kNegotiating)
      return {};
  }
  if (PLC_Identify(true, false, true) != 0) return {};
  // The lock is taken again to read identTexts, which the identify job filled.
  std::lock_guard g(d_->lock);
  return k >= 0 ? d_->identTexts[k] : std::string();
}

// --- protection -------------------------------------------------------------

int TS7Connection::PLC_ProtectGet(void* buffer, int* size, bool keepConnected, bool wait) {
  // buffer may be null. In that case OnProtect stores a pointer to the record in outPtr instead of
  // copying it.
  if (buffer != nullptr && (size == nullptr || *size <= 0)) return kS7TooSmall;
  S7Job j;
  j.kind = kJobProtectGet;
  return d_->RunOutputJob(j, buffer, size, wait, keepConnected);
}

void TS7Connection::Impl::OnProtect(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobProtectGet || !SzlAnswer(p, len, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  // The record length comes from bytes 4..5 of the payload. The copy is the smallest of that
  // length, the bytes actually present after the 8-byte header, and outputSize.
  size_t recLen = v.payloadLen >= 8 ? GetBE16(v.payload + 4) : 0;
  size_t avail = v.payloadLen >= 8 ? v.payloadLen - 8 : 0;
  size_t n = recLen < avail ? recLen : avail;
  const uint8_t* rec = v.payloadLen >= 8 ? v.payload + 8 : nullptr;
  if (job.output != nullptr) {
    if (n > static_cast<size_t>(job.outputSize)) n = static_cast<size_t>(job.outputSize);
    if (n) std::memcpy(job.output, rec, n);
  } else {
    job.outPtr = rec;
  }
  job.delivered = static_cast<int>(n);
  EndJob(0, a);
}

int TS7Connection::PLC_ProtectSet(const uint8_t* password, int len, bool wait) {
  // Only length 8 requires a password pointer. Any other length makes BuildSetPassword send the
  // clear-password request instead.
  if (len == 8 && password == nullptr) return kS7MissingArgument;
  S7Job j;
  j.kind = kJobProtectSet;
  j.input = password;
  j.inputLen = len;
  return d_->RunJob(j, wait, true);
}

void TS7Connection::Impl::SetProtect(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(30);
  size_t n = s7pdu::BuildSetPassword(b, NextRef(), job.input, static_cast<size_t>(job.inputLen));
  slots[kSlotUserData] = &Impl::OnSetProtect;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnSetProtect(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobProtectSet || !s7pdu::ReadUserDataResponse(p, len, &v)) return;
  // Any security-group answer ends the job, and its error code becomes the result.
  if (v.typeGroup != kRespSecurity) return;
  EndJob(v.error, a);
}

// --- operating mode -----------------------------------------------------------

int TS7Connection::PLC_ModeStop(bool keepConnected) {
  S7Job j;
  j.kind = kJobModeStop;
  // Mode changes always run as waiting jobs.
  return d_->RunJob(j, true, keepConnected);
}

int TS7Connection::PLC_ModeStart(bool keepConnected) {
  S7Job j;
  j.kind = kJobModeStart;
  return d_->RunJob(j, true, keepConnected);
}

// Stop and start each install two handlers: the ack-data answer carries the result, and a plain
// ack is handled by OnModeAck. Both handlers compare the reference against expectedRef.
void TS7Connection::Impl::SetModeStop(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(26);
  uint16_t ref = NextRef();
  size_t n = s7pdu::BuildModeStop(b, ref);
  job.expectedRef = ref;
  slots[kSlotAckData] = &Impl::OnModeStop;
  slots[kSlotAck] = &Impl::OnModeAck;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::SetModeStart(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(30);
  uint16_t ref = NextRef();
  size_t n = s7pdu::BuildModeStart(b, ref);
  job.expectedRef = ref;
  slots[kSlotAckData] = &Impl::OnModeRun;
  slots[kSlotAck] = &Impl::OnModeAck;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnModeStop(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || job.kind != kJobModeStop) return;
  // Byte 12 must echo the function code, and the reference must be this request's. The result is
  // the error word at bytes 10..11.
  if (len < 13 || p[12] != kFuncPiStop || s7pdu::GetRef(p) != job.expectedRef) return;
  EndJob(GetBE16(p + 10), a);
}

void TS7Connection::Impl::OnModeRun(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || job.kind != kJobModeStart) return;
  if (len < 13 || p[12] != kFuncPiStart || s7pdu::GetRef(p) != job.expectedRef) return;
  EndJob(GetBE16(p + 10), a);
}

// A PLC that refuses the PI service with a plain ack must not leave the caller
// waiting for an ack-data that never comes.
void TS7Connection::Impl::OnModeAck(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.state != S7JobState::kSent || (job.kind != kJobModeStop && job.kind != kJobModeStart)) return;
  if (len < 12 || s7pdu::GetRef(p) != job.expectedRef) return;
  uint16_t error = GetBE16(p + 10);
  // A plain ack with error word 0 still ends the job, as kS7LinkEnded, because no result was
  // delivered.
  EndJob(error != 0 ? static_cast<int>(error) : static_cast<int>(kS7LinkEnded), a);
}

int TS7Connection::PLC_ModeRefresh() {
  {
    std::lock_guard g(d_->lock);
    if (d_->JobBusy()) return kS7Busy;
    // The refreshed mode is delivered only to modeHandler, so the refresh is refused when no
    // handler is set. It runs without waiting and keeps the connection.
    if (d_->linkState != S7LinkState::kEstablished || !d_->modeHandler) return kS7NotConnected;
  }
  S7Job j;
  j.kind = kJobModeRefresh;
  return d_->RunJob(j, false, true);
}

void TS7Connection::Impl::OnModeRefresh(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobModeRefresh || !SzlAnswer(p, len, &v)) return;
  // The job ends first. A mode entry follows only for an error-free answer to list kSzlCpuMode,
  // index 0, with at least 12 bytes; the mode is taken from payload byte 11.
  EndJob(v.error, a);
  if (v.error == 0 && modeHandler && v.payloadLen >= 12 && GetBE16(v.payload) == kSzlCpuMode &&
      GetBE16(v.payload + 2) == 0) {
    S7Actions::Entry& e = a.Add(S7Actions::kMode);
    e.mode = v.payload[11];
    e.modeHandler = modeHandler;
  }
}

// --- notifications ------------------------------------------------------------

int TS7Connection::PLC_ModeNotify(ModeHandler mode) {
  // Keeps the current diag handler and replaces only the mode handler.
  DiagHandler diag;
  {
    std::lock_guard g(d_->lock);
    diag = d_->diagHandler;
  }
  return d_->Notify(std::move(mode), std::move(diag));
}

int TS7Connection::PLC_DiagNotity(DiagHandler diag) {
  // Keeps the current mode handler and replaces only the diag handler.
  ModeHandler mode;
  {
    std::lock_guard g(d_->lock);
    mode = d_->modeHandler;
  }
  return d_->Notify(std::move(mode), std::move(diag));
}

int TS7Connection::PLC_Notity(ModeHandler mode, DiagHandler diag) {
  return d_->Notify(std::move(mode), std::move(diag));
}

// Stores both handlers under the lock. A subscription job starts only when the set of present
// handlers changes, with a mask built from kNotifyMode and kNotifyDiag for the handlers present.
// Replacing one non-empty handler with another just swaps it without contacting the device.
int TS7Connection::Impl::Notify(ModeHandler mode, DiagHandler diag) {
  S7Actions a;
  {
    std::lock_guard g(lock);
    if (linkState != S7LinkState::kEstablished) return kS7Refused;
    if (JobBusy()) return kS7NotConnected;
    bool changed = static_cast<bool>(mode) != static_cast<bool>(modeHandler) ||
                   static_cast<bool>(diag) != static_cast<bool>(diagHandler);
    modeHandler = std::move(mode);
    diagHandler = std::move(diag);
    if (!changed) return 0;
    done.Reset();
    job = S7Job{};
    job.kind = kJobNotify;
    job.state = S7JobState::kSetUp;
    job.mask = static_cast<uint8_t>((modeHandler ? kNotifyMode : 0) | (diagHandler ? kNotifyDiag : 0));
    StartOrderLocked(a);
  }
  // The actions collected by StartOrderLocked are carried out after the lock has been released.
  AfterActions(a, nullptr);
  return 0;
}

void TS7Connection::Impl::SubsNotify(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(32);
  size_t n = s7pdu::BuildSubscribe(b, NextRef(), job.mask);
  slots[kSlotUserData] = &Impl::OnNotifyRes;
  SendLocked(b, n, a);
}

// The reported mode is kModeUnknown for an answer whose type/group is the bare kUdTypeResponse. It
// is kModeStop for a CPU-group answer with an error, and otherwise it is decoded from the byte at
// kUdPayload. The job always ends with 0, and the mode goes to modeHandler when one is set.
void TS7Connection::Impl::OnNotifyRes(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobNotify || !s7pdu::ReadUserDataResponse(p, len, &v)) return;
  if (p[10] != 0 || (v.typeGroup != kRespCpu && v.typeGroup != kUdTypeResponse)) return;
  int mode;
  if (v.typeGroup == kUdTypeResponse) {
    mode = kModeUnknown;
  } else if (v.error != 0) {
    mode = kModeStop;
  } else {
    mode = s7pdu::ModeFromNotifyByte(len > kUdPayload ? p[kUdPayload] : 0);
  }
  EndJob(0, a);
  if (modeHandler) {
    S7Actions::Entry& e = a.Add(S7Actions::kMode);
    e.mode = mode;
    e.modeHandler = modeHandler;
  }
}

// Handles pushed messages, which carry reference 0. When p[10] is 1, a mode is taken from byte 16.
// When p[10] is 0 with a CPU push and the mode-transition subfunction, the 20-byte record at
// offset 22 goes to diagHandler. That record requires a length word of 20 at bytes 20..21 and at
// least 42 bytes in total.
void TS7Connection::Impl::OnNotifyService(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (len < 17 || s7pdu::GetRef(p) != 0) return;
  if (p[10] == 1) {
    if (!modeHandler) return;
    S7Actions::Entry& e = a.Add(S7Actions::kMode);
    e.mode = s7pdu::ModeFromNotifyByte(p[16]);
    e.modeHandler = modeHandler;
  } else if (p[10] == 0 && p[15] == (kUdTypePush | kGroupCpu) && p[16] == kSubModeTransition) {
    if (!diagHandler || len < 42 || GetBE16(p + 20) != 20) return;
    S7Actions::Entry& e = a.Add(S7Actions::kDiag);
    e.diag = p + 22;
    e.diagHandler = diagHandler;
  }
}

// --- clock ----------------------------------------------------------------------

int TS7Connection::PLC_TimeGet(DateTime* dt, bool keepConnected, bool wait) {
  if (dt == nullptr) return kS7MissingArgument;
  S7Job j;
  j.kind = kJobTimeGet;
  j.dtOut = dt;
  return d_->RunJob(j, wait, keepConnected);
}

int TS7Connection::PLC_TimeSet(const DateTime* dt, bool keepConnected, bool wait) {
  S7Job j;
  j.kind = kJobTimeSet;
  // A null dt sets the PLC clock to LocalNow().
  DateTimeToS7DateTime(dt != nullptr ? *dt : LocalNow(), j.bcd);
  return d_->RunJob(j, wait, keepConnected);
}

void TS7Connection::Impl::TimeGet(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(22);
  size_t n = s7pdu::BuildClockRead(b, NextRef());
  slots[kSlotUserData] = &Impl::OnTime;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::TimeSet(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(32);
  size_t n = s7pdu::BuildClockSet(b, NextRef(), job.bcd);
  slots[kSlotUserData] = &Impl::OnTime;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnTime(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || (job.kind != kJobTimeGet && job.kind != kJobTimeSet)) return;
  if (!s7pdu::ReadUserDataResponse(p, len, &v) || v.typeGroup != kRespTime) return;
  // A clock set ends on any time-group answer. A clock get ends early only on an error.
  if (v.error != 0 || job.kind == kJobTimeSet) {
    EndJob(v.error, a);
    return;
  }
  if (len < 34) {  // no date in the answer
    EndJob(kS7LinkEnded, a);
    return;
  }
  uint8_t bcd[8] = {};
  // Six clock bytes are copied from offset 28, and the last two of the eight stay zero.
  std::memcpy(bcd, p + 28, 6);
  *job.dtOut = S7DateTimeToDateTime(bcd);
  EndJob(0, a);
}

// --- LED ----------------------------------------------------------------------------

int TS7Connection::PLC_LedFlash(bool keepConnected, bool wait) {
  S7Job j;
  j.kind = kJobLedFlash;
  return d_->RunJob(j, wait, keepConnected);
}

void TS7Connection::Impl::LedFlash(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  uint8_t* b = GetBuffer(50);
  size_t n = s7pdu::BuildLedFlash(b, NextRef());
  slots[kSlotUserData] = &Impl::OnLedFlash;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnLedFlash(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobLedFlash || !s7pdu::ReadUserDataResponse(p, len, &v)) return;
  // The answer must be in the programmer group and carry the LED subfunction.
  if (v.typeGroup != kRespProgrammer || v.sub != kSubLedFlash) return;
  EndJob(v.error, a);
}

// --- user-data exchanges ----------------------------------------------------------------

int TS7Connection::PLC_SynchData(uint8_t group, uint8_t sub, const void* data, int len, bool keepConnected,
                                 bool wait) {
  if (len < 0) return kS7TooSmall;
  if (len > 0 && data == nullptr) return kS7MissingArgument;
  S7Job j;
  j.kind = kJobSynchData;
  j.group = group;
  j.sub = sub;
  j.input = static_cast<const uint8_t*>(data);
  j.inputLen = len;
  return d_->RunJob(j, wait, keepConnected);
}

namespace {
// The response type/group is the request group with its top two bits flipped. For example, 0x4F ^
// 0xC0 = 0x8F.
bool ExchangeAnswer(const uint8_t* p, size_t len, const S7Job& job, s7pdu::UserDataView* v) {
  if (!s7pdu::ReadUserDataResponse(p, len, v)) return false;
  return p[10] == 0 && v->sub == job.sub && v->typeGroup == static_cast<uint8_t>(job.group ^ 0xC0);
}
}  // namespace

// The first piece goes out as a request with up to pduSize - 22 bytes, and OnSynchData sends the
// rest as follow-ups.
void TS7Connection::Impl::SynchData(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  int piece = job.inputLen - job.cursor;
  if (piece > pduSize - 22) piece = pduSize - 22;
  // The clamp to zero covers a cursor already at inputLen. Such a piece is sent as the no-data
  // block.
  if (piece < 0) piece = 0;
  uint8_t* b = GetBuffer(sizeof req[0]);
  size_t n = s7pdu::BuildUserDataRequest(b, NextRef(), job.group, job.sub, job.input + job.cursor,
                                         static_cast<size_t>(piece));
  job.cursor += piece;
  slots[kSlotUserData] = &Impl::OnSynchData;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnSynchData(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobSynchData || !ExchangeAnswer(p, len, job, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  job.seq = v.seq;
  // Each answer payload is reported as a progress entry that points into the received PDU.
  if (v.payloadLen != 0 && (self->OnWorkProgress)) {
    S7Actions::Entry& e = a.Add(S7Actions::kWorkProgress);
    e.aid = kJobSynchData;
    e.data = {0, v.payload, static_cast<uint32_t>(v.payloadLen)};
  }
  // While the device announces more units, the next piece (up to pduSize - 26 bytes, or the
  // no-data block) is sent with the answer's sequence number. The job ends on the last unit.
  if (v.lastUnit != 0) {
    int piece = job.inputLen - job.cursor;
    if (piece > pduSize - 26) piece = pduSize - 26;
    if (piece < 0) piece = 0;
    uint8_t* b = GetBuffer(sizeof req[0]);
    size_t n = s7pdu::BuildUserDataFollowUp(b, NextRef(), job.group, job.sub, job.seq, job.input + job.cursor,
                                            static_cast<size_t>(piece));
    job.cursor += piece;
    SendLocked(b, n, a);
    return;
  }
  EndJob(0, a);
}

int TS7Connection::PLC_ASynchData(uint8_t group, uint8_t sub, const void* data, int len, void* answer,
                                  int* answerSize, bool keepConnected, bool wait) {
  if (len < 0) return kS7TooSmall;
  if (len > 0 && data == nullptr) return kS7MissingArgument;
  if (answer != nullptr && (answerSize == nullptr || *answerSize < 0)) return kS7MissingArgument;
  // The whole input must fit into a single follow-up. Here it is checked against the largest PDU;
  // ASynchData checks it again against the negotiated size.
  if (len > kMaxPduSize - 26) return kS7TooSmall;
  S7Job j;
  j.kind = kJobASynchData;
  j.group = group;
  j.sub = sub;
  j.input = static_cast<const uint8_t*>(data);
  j.inputLen = len;
  return d_->RunOutputJob(j, answer, answerSize, wait, keepConnected);
}

void TS7Connection::Impl::ASynchData(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (job.inputLen > pduSize - 26) {  // must fit into one PDU
    EndJob(kS7TooSmall, a);
    return;
  }
  uint8_t* b = GetBuffer(sizeof req[0]);
  // Sent as a single follow-up with sequence 0.
  size_t n = s7pdu::BuildUserDataFollowUp(b, NextRef(), job.group, job.sub, 0, job.input,
                                          static_cast<size_t>(job.inputLen));
  slots[kSlotUserData] = &Impl::OnASynchData;
  SendLocked(b, n, a);
}

void TS7Connection::Impl::OnASynchData(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  s7pdu::UserDataView v;
  if (job.state != S7JobState::kSent || job.kind != kJobASynchData || !ExchangeAnswer(p, len, job, &v)) return;
  if (v.error != 0) {
    EndJob(v.error, a);
    return;
  }
  // Without an answer buffer, outPtr points at the payload inside the received PDU instead of
  // copying it.
  size_t n = v.payloadLen;
  if (job.output != nullptr) {
    if (n > static_cast<size_t>(job.outputSize)) n = static_cast<size_t>(job.outputSize);
    if (n) std::memcpy(job.output, v.payload, n);
  } else {
    job.outPtr = v.payload;
  }
  job.delivered = static_cast<int>(n);
  EndJob(0, a);
}

}  // namespace kv
