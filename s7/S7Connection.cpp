/*
 * Runs one S7 job at a time over an ISO-on-TCP transport. RunJob either waits on the done event or
 * returns at once, while the transport's thread feeds packets through ProcessPacketLocked and
 * Dispatch to the handler in the slot for that PDU type. Handlers run under the lock and only
 * queue user callbacks into an S7Actions list; Fire runs these after the lock is released, and
 * AfterActions restarts the job when a handler asks. The link moves from down to connecting,
 * negotiating and established, and every transport callback first checks that it comes from the
 * current transport.
 */
#include "s7/S7Connection.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Trace.h"
#include "s7/S7ConnectionImpl.h"
#include "s7/S7Pdu.h"

namespace kv {
using namespace s7proto;

TS7Connection::Impl::Impl(TS7Connection* s) : self(s) {}

// Formats into a 256-byte buffer; longer lines are cut to 255 characters.
void TS7Connection::Impl::Trace(const char* fmt, ...) {
  if (!debug || !TraceEnabled()) return;
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n > 0) TraceLine(std::string_view(buf, std::min<size_t>(size_t(n), sizeof buf - 1)));
}

TS7Connection::TS7Connection() : d_(std::make_unique<Impl>(this)) {
  d_->Trace("S7Conn: %08x created", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

// Clears the handlers and the job under the lock so nothing more runs against this object. The
// transport is released only after the lock is given up.
TS7Connection::~TS7Connection() {
  std::shared_ptr<TISOTcp> t;
  {
    std::lock_guard g(d_->lock);
    d_->Trace("S7Conn: %08x destructing ...", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    t = std::move(d_->transport);
    d_->linkState = S7LinkState::kDown;
    d_->modeHandler = nullptr;
    d_->diagHandler = nullptr;
    d_->AbortJobLocked(kS7LinkEnded);
  }
  // Waits for the event thread, which may still be inside one of our handlers.
  t.reset();
  d_->Trace("S7Conn: %08x destructed", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
}

void TS7Connection::SetHost(const std::string& v) {
  std::lock_guard g(d_->lock);
  d_->host = v;
}
void TS7Connection::SetLocalTsap(const std::string& v) {
  std::lock_guard g(d_->lock);
  d_->localTsap = v;
}
void TS7Connection::SetRemoteTsap(const std::string& v) {
  std::lock_guard g(d_->lock);
  d_->remoteTsap = v;
}
void TS7Connection::SetRemoteTcpPort(uint16_t v) {
  std::lock_guard g(d_->lock);
  d_->port = v;
}
std::string TS7Connection::Host() const {
  std::lock_guard g(d_->lock);
  return d_->host;
}
std::string TS7Connection::LocalTsap() const {
  std::lock_guard g(d_->lock);
  return d_->localTsap;
}
std::string TS7Connection::RemoteTsap() const {
  std::lock_guard g(d_->lock);
  return d_->remoteTsap;
}
uint16_t TS7Connection::RemoteTcpPort() const {
  std::lock_guard g(d_->lock);
  return d_->port;
}

bool TS7Connection::GetConnected() const {
  std::lock_guard g(d_->lock);
  return d_->Established();
}
bool TS7Connection::GetIdentified() const {
  std::lock_guard g(d_->lock);
  return d_->identified;
}
int TS7Connection::GetPacketSize() const {
  std::lock_guard g(d_->lock);
  // 0 until the negotiation has finished.
  return d_->Established() ? d_->pduSize : 0;
}
std::string TS7Connection::GetPlcIpAddress() const {
  // Copies the shared pointer so the peer address is read without holding the lock.
  std::shared_ptr<TISOTcp> t;
  {
    std::lock_guard g(d_->lock);
    t = d_->transport;
  }
  return t ? t->GetPeerAddr() : std::string();
}

void TS7Connection::SetDebugEnable(bool on) {
  std::lock_guard g(d_->lock);
  d_->debug = on;
  if (d_->transport) d_->transport->SetDebug(on);
}

// --- link -------------------------------------------------------------------

int TS7Connection::Impl::ConnectStart(std::shared_ptr<TISOTcp>* started, std::shared_ptr<TISOTcp>* old) {
  // Starts only from the down state. Each handler captures the new transport's raw pointer, so
  // callbacks from a replaced transport can be recognised and ignored. The previous transport goes
  // out through old so the caller destroys it outside the lock.
  KV_ASSERT_HELD(lock);
  if (linkState != S7LinkState::kDown) return kS7Refused;
  Trace("S7Conn: Connecting...");
  auto t = std::make_shared<TISOTcp>();
  if (t->State() != kIsoClosed) return kS7Refused;
  TISOTcp* raw = t.get();
  t->SetStatusHandler([this, raw](int st, int) { OnISOStatus(raw, st); });
  t->SetPacketHandler([this, raw](const uint8_t* data, size_t len) { OnISOPacket(raw, data, len); });
  t->SetDebug(debug);
  *old = std::move(transport);
  transport = t;
  *started = t;
  linkState = S7LinkState::kConnecting;
  pduFill = 0;
  reqToggle = 0;
  ClearSlots();
  return 0;
}

int TS7Connection::Impl::ConnectNow() {
  std::shared_ptr<TISOTcp> t, old;
  std::string h, lt, rt;
  uint16_t p;
  {
    std::lock_guard g(lock);
    int r = ConnectStart(&t, &old);
    if (r != 0) return r;
    h = host;
    lt = localTsap;
    rt = remoteTsap;
    p = port;
  }
  old.reset();  // a transport from an earlier attempt; waits for its thread
  return t->Connect(h, lt, rt, p);
}

int TS7Connection::Connect() { return d_->ConnectNow(); }

// linkEnds is read before connecting, so a close of this attempt ends the wait even when it comes
// before the wait starts.
int TS7Connection::ConnectAndWait() {
  uint64_t ends;
  {
    std::lock_guard g(d_->lock);
    if (d_->Established()) return 0;
    ends = d_->linkEnds;
  }
  int r = Connect();
  if (r != 0) return r;
  std::unique_lock g(d_->lock);
  d_->linkCv.wait(g, [&] { return d_->Established() || d_->linkEnds != ends || !d_->transport; });
  return d_->Established() ? 0 : kS7LinkEnded;
}

void TS7Connection::Disconnect() {
  std::shared_ptr<TISOTcp> t;
  {
    std::lock_guard g(d_->lock);
    if (d_->linkState == S7LinkState::kDown || !d_->transport) return;
    d_->Trace("S7Conn: Disconnect...");
    d_->modeHandler = nullptr;
    d_->diagHandler = nullptr;
    t = std::move(d_->transport);
    d_->linkState = S7LinkState::kDown;
    d_->pduSize = 0;
    d_->pduFill = 0;
    d_->ClearSlots();
    // A caller blocked in a synchronous job must not wait for an answer
    // that can no longer come.
    d_->AbortJobLocked(kS7LinkEnded);
    d_->identified = false;
    d_->identBuf.clear();
    for (auto& s : d_->identTexts) s.clear();
  }
  d_->linkCv.notify_all();
  // Outside the lock: the event thread may be waiting for it.
  t->Disconnect();
  t.reset();
}

// A running synchronous job ends as an error and its waiter is woken. An asynchronous job is
// dropped without a work-end event.
void TS7Connection::Impl::AbortJobLocked(int result) {
  KV_ASSERT_HELD(lock);
  if (job.state == S7JobState::kIdle) return;
  if (job.sync && JobRunning()) {
    ClearSlots();
    job.state = S7JobState::kDoneError;
    job.result = result;
    done.Set();
  } else if (!job.sync || JobRunning()) {
    ClearSlots();
    done.Reset();
    ClearJob();
  }
  // A finished synchronous job (done, ok or not) belongs to its waiting caller.
}

void TS7Connection::ClearJobs() {
  std::lock_guard g(d_->lock);
  d_->AbortJobLocked(kS7LinkEnded);
}

// A connected status starts the negotiation only while this transport is current and still
// connecting. On a close, the event reports a lost link if the link was established and a failed
// connect otherwise.
void TS7Connection::Impl::OnISOStatus(TISOTcp* from, int state) {
  if (state == kIsoConnected) {
    std::lock_guard g(lock);
    if (transport.get() != from || linkState != S7LinkState::kConnecting) return;
    NegotiateLocked();
    return;
  }
  if (state != kIsoClosed) return;

  S7Actions a;
  TS7ConnEvent ev;
  {
    std::lock_guard g(lock);
    if (transport.get() != from) return;
    ev = Established() ? kS7LinkLost : kS7ConnectFailed;
    Trace("S7Conn: Disconnected.");
    LinkEndedLocked(a);
  }
  Fire(a);
  {
    std::lock_guard g(lock);
    identified = false;
    identBuf.clear();
    for (auto& s : identTexts) s.clear();
  }
  // OnDisconnected runs without the lock, after the job's own events have fired.
  if (self->OnDisconnected) self->OnDisconnected(self, ev);
  // The transport is dropped last; destroyed here it leaves its thread to end
  // by itself once this handler has returned.
  // Once the transport is taken here, nothing may wait for this thread: the
  // lock is the last thing of ours it touches.
  std::shared_ptr<TISOTcp> t;
  {
    std::lock_guard g(lock);
    if (transport.get() == from) t = std::move(transport);
    // Counted and notified after OnDisconnected, so ConnectAndWait returns only once that callback
    // has run.
    ++linkEnds;
    linkCv.notify_all();
  }
}

// A synchronous job is failed directly and its waiter woken. An asynchronous one is cleared and
// reported through OnWorkEnd with aid 0.
void TS7Connection::Impl::LinkEndedLocked(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  linkState = S7LinkState::kDown;
  pduSize = 0;
  pduFill = 0;
  modeHandler = nullptr;
  diagHandler = nullptr;
  ClearSlots();
  if (JobRunning()) {
    if (job.sync) {
      job.state = S7JobState::kDoneError;
      job.result = kS7LinkEnded;
      done.Set();
    } else {
      ClearJob();
      if (self->OnWorkEnd) {
        S7Actions::Entry& e = a.Add(S7Actions::kWorkEnd);
        e.aid = 0;
        e.data.result = kS7LinkEnded;
      }
    }
  }
}

// Starts from kMaxPduSize and halves it until it fits the transport's TPDU size, but never below
// kMinPduSize. The request is written directly, because SendLocked would mark or end the current
// job.
void TS7Connection::Impl::NegotiateLocked() {
  KV_ASSERT_HELD(lock);
  linkState = S7LinkState::kNegotiating;
  pduSize = kMaxPduSize;
  refCounter = 2;
  int tpdu = transport ? transport->TpduSize() : 1024;
  while (pduSize > tpdu) pduSize /= 2;
  if (pduSize < kMinPduSize) pduSize = kMinPduSize;
  ClearSlots();
  slots[kSlotAckData] = &Impl::OnNegotiate;
  uint8_t* b = GetBuffer(18);
  size_t n = s7pdu::BuildSetupRequest(b, NextRef(), static_cast<uint16_t>(pduSize));
  if (transport) transport->Write(b, n);
}

void TS7Connection::Impl::OnNegotiate(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  if (linkState != S7LinkState::kNegotiating || len < 20 || p[12] != kFuncSetup) return;
  int partner = GetBE16(p + 18);
  // The smaller of the two proposals becomes the PDU size.
  if (partner < pduSize) pduSize = partner;
  Trace("S7Conn: Established.");
  linkState = S7LinkState::kEstablished;
  slots[kSlotAckData] = nullptr;
  a.Add(S7Actions::kConnected);
  // Lets a job set up before the link existed start once OnConnected has run.
  a.startOrderAfter = true;
}

void TS7Connection::Impl::OnISOPacket(TISOTcp* from, const uint8_t* data, size_t len) {
  S7Actions a;
  {
    std::lock_guard g(lock);
    if (transport.get() != from) return;
    Trace("S7Conn: OnISOPacket.");
    ProcessPacketLocked(data, len, a);
  }
  AfterActions(a, from);
}

// Keeps making start passes while the previous pass asks for one, as DeferForBegin does. The link
// is aborted only after all events have fired, outside the lock.
void TS7Connection::Impl::AfterActions(S7Actions& a, TISOTcp* from) {
  Fire(a);
  if (a.startOrderAfter) linkCv.notify_all();  // established, OnConnected has run
  // A job may ask to be started again once its events have run (its
  // OnWorkBegin must come before any answer can arrive).
  bool again = a.startOrderAfter;
  while (again) {
    S7Actions b;
    {
      std::lock_guard g(lock);
      if (Established()) StartOrderLocked(b);
    }
    Fire(b);
    if (b.abortLink) a.abortLink = true;
    again = b.startOrderAfter;
  }
  if (a.abortLink) AbortLink(from);
}

void TS7Connection::Impl::AbortLink(TISOTcp* from) {
  std::shared_ptr<TISOTcp> t;
  S7Actions a;
  {
    std::lock_guard g(lock);
    if (from == nullptr && !transport && testSink) {
      // Without a socket (tests) the link "ends" at once and is ready again.
      int keep = pduSize;
      LinkEndedLocked(a);
      linkState = S7LinkState::kEstablished;
      pduSize = keep;
    } else if (from != nullptr && transport.get() == from) {
      t = transport;
    }
  }
  Fire(a);
  // Shutting the socket down makes the transport report the close, which
  // ends the job and the link the ordinary way.
  if (t) t->Disconnect();
}

void TS7Connection::Impl::ProcessPacketLocked(const uint8_t* data, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // Packets collect in pdu until the announced length is there. Overflowing the buffer, or
  // announcing more than the negotiated size, drops the link.
  if (len > sizeof pdu - pduFill) {
    Trace("S7Conn: PDU larger than the buffer, link ends.");
    pduFill = 0;
    a.abortLink = true;
    return;
  }
  std::memcpy(pdu + pduFill, data, len);
  pduFill += len;
  bool header = false;
  size_t total = s7pdu::AnnouncedLength(pdu, pduFill, &header);
  if (!header) return;
  // Before negotiation has finished, the buffer size is the only limit.
  size_t limit = Established() ? static_cast<size_t>(pduSize) : sizeof pdu;
  if (total > limit) {
    Trace("S7Conn: PDU of %zu bytes above the negotiated size, link ends.", total);
    pduFill = 0;
    a.abortLink = true;
    return;
  }
  if (pduFill < total) return;
  pduFill = 0;
  Dispatch(pdu, total, a);
}

void TS7Connection::Impl::Dispatch(const uint8_t* p, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  Handler h = nullptr;
  // Byte 1 is the PDU type. Each type has one handler slot, set by the running job or by the
  // negotiation.
  switch (p[1]) {
    case kPduJob: h = slots[kSlotRequest]; break;
    case kPduAck: h = slots[kSlotAck]; break;
    case kPduAckData: h = slots[kSlotAckData]; break;
    case kPduUserData: h = slots[kSlotUserData]; break;
    default: return;
  }
  if (h != nullptr) (this->*h)(p, len, a);
  // Every user-data PDU also goes to the notify service, after the job's handler.
  if (p[1] == kPduUserData) OnNotifyService(p, len, a);
}

void TS7Connection::Impl::Fire(S7Actions& a) {
  for (int i = 0; i < a.count; ++i) {
    S7Actions::Entry& e = a.At(i);
    // rec points to whichever record the entry filled: a block record, an operand record or the
    // general data record.
    const void* rec = e.block     ? static_cast<const void*>(&e.blk)
                      : e.operand ? static_cast<const void*>(&e.op)
                                  : static_cast<const void*>(&e.data);
    switch (e.kind) {
      case S7Actions::kConnected:
        if (self->OnConnected) self->OnConnected(self);
        break;
      case S7Actions::kWorkBegin:
        if (self->OnWorkBegin) self->OnWorkBegin(self, e.aid, rec);
        break;
      case S7Actions::kWorkProgress:
        if (self->OnWorkProgress) self->OnWorkProgress(self, e.aid, rec);
        break;
      case S7Actions::kWorkEnd:
        if (self->OnWorkEnd) self->OnWorkEnd(self, e.aid, rec);
        break;
      case S7Actions::kMode:
        if (e.modeHandler) e.modeHandler(self, e.mode);
        break;
      case S7Actions::kDiag:
        if (e.diagHandler) e.diagHandler(self, 1, e.diag);
        break;
    }
  }
  a.Clear();
  // The done event is set last, so a waiting caller returns only after the callbacks have run.
  if (a.signalDone) {
    a.signalDone = false;
    done.Set();
  }
}

// Alternates between the two request buffers, so the previous request's bytes stay intact while
// the next one is built. Only the requested size is zeroed, capped at the buffer size.
uint8_t* TS7Connection::Impl::GetBuffer(size_t size) {
  KV_ASSERT_HELD(lock);
  reqToggle ^= 1;
  uint8_t* b = req[reqToggle];
  std::memset(b, 0, size < sizeof req[0] ? size : sizeof req[0]);
  return b;
}

int TS7Connection::Impl::SendLocked(const uint8_t* buf, size_t len, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  int r;
  if (transport) {
    r = transport->Write(buf, len);
  } else if (testSink) {
    testSink(buf, len);
    r = 0;
  } else {
    r = kS7NotConnected;
  }
  if (r != 0) {
    // The request could not be queued: the job can never be answered.
    EndJob(kS7LinkEnded, a);
    return r;
  }
  job.state = S7JobState::kSent;
  return 0;
}

// A synchronous job keeps its state for the waiting caller, and signalDone makes Fire wake it. An
// asynchronous job is cleared, and then gets one OnWorkEnd whose record depends on the kind;
// notify and mode refresh jobs get none.
void TS7Connection::Impl::EndJob(int result, S7Actions& a) {
  KV_ASSERT_HELD(lock);
  ClearSlots();
  if (job.state == S7JobState::kIdle) return;
  if (job.sync) {
    job.state = result == 0 ? S7JobState::kDoneOk : S7JobState::kDoneError;
    job.result = result;
    a.signalDone = true;
    return;
  }
  S7Job j = job;
  ClearJob();
  if (j.kind == kJobNotify || j.kind == kJobModeRefresh) return;
  if (!self->OnWorkEnd) return;
  S7Actions::Entry& e = a.Add(S7Actions::kWorkEnd);
  // A time set is reported under the time get id.
  e.aid = j.kind == kJobTimeSet ? kJobTimeGet : j.kind;
  int16_t r16 = static_cast<int16_t>(result);
  switch (j.kind) {
    case kJobFetch:
    case kJobWrite:
      e.operand = true;
      e.op.result = r16;
      e.op.nextItem = static_cast<uint16_t>(j.cursor);
      e.op.bytesDone = static_cast<uint32_t>(j.valueOffset);
      break;
    case kJobSsl:
      e.data = {r16, j.output, result == 0 ? static_cast<uint32_t>(j.delivered) : 0u};
      break;
    case kJobTimeGet:
      e.data = {r16, j.dtOut, result == 0 ? 8u : 0u};
      break;
    case kJobUpload:
    case kJobUploadPin:
    case kJobDownloadBlocks:
    case kJobDownload:
    case kJobDownloadFW:
    case kJobDownloadFile:
      e.block = true;
      e.blk = BlockRecordOf(j);
      e.blk.result = result;
      break;
    case kJobBlockDir:
    case kJobBlockList:
      e.data = {r16, j.output, result == 0 ? static_cast<uint32_t>(j.delivered) : 0u};
      break;
    case kJobProtectGet:
    case kJobASynchData:
      e.data = {r16, j.output ? static_cast<const void*>(j.output) : j.outPtr,
                result == 0 ? static_cast<uint32_t>(j.delivered) : 0u};
      break;
    default:
      e.data = {r16, nullptr, 0};
      break;
  }
}

void TS7Connection::Impl::StartOrderLocked(S7Actions& a) {
  KV_ASSERT_HELD(lock);
  // Only a job still in setup is started; a job already sent is left alone.
  if (job.state != S7JobState::kSetUp) return;
  ClearSlots();
  switch (job.kind) {
    case kJobSsl:
    case kJobIdentify:
    case kJobProtectGet:
    case kJobModeRefresh: RequestSSL(a); break;
    case kJobModeStart: SetModeStart(a); break;
    case kJobModeStop: SetModeStop(a); break;
    case kJobTimeGet: TimeGet(a); break;
    case kJobTimeSet: TimeSet(a); break;
    case kJobFetch: FetchOperand(a); break;
    case kJobWrite: WriteOperand(a); break;
    case kJobNotify: SubsNotify(a); break;
    case kJobSynchData: SynchData(a); break;
    case kJobASynchData: ASynchData(a); break;
    case kJobLedFlash: LedFlash(a); break;
    case kJobProtectSet: SetProtect(a); break;
    case kJobUpload: UploadBlock(a); break;
    case kJobUploadPin: UploadBlockPin(a); break;
    case kJobDownloadBlocks:
    case kJobDownload:
    case kJobDownloadFW: DownloadBlock(a); break;
    case kJobBlockDir: GetBlockDir(a); break;
    case kJobBlockList: GetBlockList(a); break;
    case kJobBlockInfo: GetBlockInfo(a); break;
    case kJobBlockDelete:
    case kJobCopyToRom:
    case kJobCompress: PiService(a); break;
    case kJobClearAll: ClearAll(a); break;
    case kJobDownloadFile: DownloadFile(a); break;
    default: EndJob(kS7MissingArgument, a); break;
  }
}

// size is written back only when waiting. Asynchronous results arrive with OnWorkEnd instead.
int TS7Connection::Impl::RunOutputJob(S7Job j, void* buffer, int* size, bool wait, bool keepConnected) {
  j.output = static_cast<uint8_t*>(buffer);
  j.outputSize = buffer != nullptr && size != nullptr ? *size : 0;
  int delivered = 0;
  int r = RunJob(j, wait, keepConnected, &delivered);
  if (wait && size != nullptr) *size = delivered;
  return r;
}

// Returns busy while another job exists. Otherwise the job starts at once on an established link,
// or after ConnectNow once OnNegotiate asks for a start pass.
int TS7Connection::Impl::RunJob(const S7Job& j, bool wait, bool keepConnected, int* delivered) {
  S7Actions a;
  bool connectNeeded = false;
  {
    std::lock_guard g(lock);
    if (JobBusy()) return kS7Busy;
    done.Reset();
    job = j;
    job.state = S7JobState::kSetUp;
    job.result = 0;
    job.sync = wait;
    if (Established()) {
      StartOrderLocked(a);
    } else {
      connectNeeded = true;
    }
  }
  if (connectNeeded) {
    int r = ConnectNow();
    if (r != 0) {
      std::lock_guard g(lock);
      // A job still in setup after a failed connect is discarded. One the link close has already
      // ended is left alone.
      if (job.state == S7JobState::kSetUp) {
        done.Reset();
        ClearJob();
      }
      return r;
    }
  }
  AfterActions(a, nullptr);
  if (!wait) return 0;
  done.Wait();
  int result;
  {
    std::lock_guard g(lock);
    result = job.result;
    if (delivered != nullptr) *delivered = result == 0 ? job.delivered : 0;
    // The job is cleared only when it really finished, so a job aborted and cleared in the
    // meantime is not touched.
    if (job.state == S7JobState::kDoneOk || job.state == S7JobState::kDoneError) {
      done.Reset();
      ClearJob();
    }
  }
  // Disconnects after the job unless keepConnected is set. Asynchronous jobs returned earlier, so
  // this never applies to them.
  if (!keepConnected) self->Disconnect();
  return result;
}

// --- tests ------------------------------------------------------------------

void TS7Connection::AttachTestSink(int pduSize, std::function<void(const uint8_t*, size_t)> sink) {
  // Marks the link established without a socket. Sent requests go to the sink, and
  // InjectPacketForTesting feeds the answers in.
  std::lock_guard g(d_->lock);
  d_->testSink = std::move(sink);
  d_->linkState = S7LinkState::kEstablished;
  d_->pduSize = pduSize;
  d_->refCounter = 3;
  d_->pduFill = 0;
}

void TS7Connection::InjectPacketForTesting(const uint8_t* data, size_t len) {
  S7Actions a;
  {
    std::lock_guard g(d_->lock);
    if (d_->transport) return;
    d_->ProcessPacketLocked(data, len, a);
  }
  d_->AfterActions(a, nullptr);
}

}  // namespace kv
