/*
 * Polls an S7 PLC through one TS7Connection and keeps the values in channels held in fixed slots:
 * screen, background and popup channels, plus keyed (trend) and single-shot channels in the free
 * slots. Cycle runs on the owner thread and starts at most one job per call, in this order: a
 * closed write batch, the first due channel read, a mode poll, a clock read, then a clock set.
 * Connection events arrive through OnConnected, OnDisconnected, OnMode and OnWorkEnd and share
 * job_, pause_, slot_ and batch_ with the owner thread under handOverGuard_. Finished read buffers
 * are parked in slot_ and only copied into channels by HandOver on the owner thread. The bits in
 * pause_ block new jobs while a job runs (kPauseJob) and until a mode report clears kPauseMode.
 */
#include "datamgr/Datamgr.h"

#include <algorithm>
#include <cstring>

#include "platform/Trace.h"
#include "s7/S7Results.h"

namespace kv {

namespace {
// Only these slots are searched by FindKeyed, CreateChannel and SingleShotSlot, in this order, so
// the first empty one is taken.
constexpr int kFirstFreeSlots[] = {2, 3, 5, 6, 7};
constexpr int kKeyedCapacity = 16;
constexpr int kRequestCapacity = 300;
// A mode poll whose answer never comes must not stop the manager for good.
constexpr uint32_t kRefreshAnswerMs = 5000;
// The smallest PDU an S7 CPU offers: lists built before the first link fit any PLC.
constexpr int kFallbackPdu = 240;
}  // namespace

// The connection callbacks forward to member handlers, so those handlers see the same shared state
// as Cycle and must take handOverGuard_.
TKVDataManager::TKVDataManager(const Clock& clock) : clock_(clock), conn_(std::make_unique<TS7Connection>()) {
  conn_->SetLocalTsap("0100");
  conn_->SetRemoteTsap("0202");
  conn_->SetRemoteTcpPort(kIsoTcpPort);
  conn_->OnConnected = [this](TS7Connection*) { OnConnected(); };
  conn_->OnDisconnected = [this](TS7Connection*, TS7ConnEvent ev) { OnDisconnected(ev); };
  conn_->OnWorkEnd = [this](TS7Connection*, int aid, const void* data) { OnWorkEnd(aid, data); };
  channels_[kScreenSlot] = std::make_unique<TDMGR_Channel>(TDMGR_Channel::kScreen, 300);
  channels_[kBackgroundSlot] = std::make_unique<TDMGR_Channel>(TDMGR_Channel::kBackground, 7);
  channels_[kPopupSlot] = std::make_unique<TDMGR_Channel>(TDMGR_Channel::kPopup, 300);
  // Recording the kind of each fixed slot lets OnWorkEnd tell these channels apart from keyed and
  // single-shot ones.
  for (int s : {kScreenSlot, kBackgroundSlot, kPopupSlot}) slot_[static_cast<size_t>(s)].kind = s;
  // The value area is sized before any write, so AppendItem only grows it when the item count or
  // byte count outgrows it.
  batch_.values.assign(static_cast<size_t>(batch_.capacity) * TDMGR_Channel::kValueBytesPerItem, 0);
}

TKVDataManager::~TKVDataManager() {
  {
    // The closures are cleared under the guard before Disconnect, so an event raised while the
    // link goes down finds nothing to call.
    std::lock_guard g(handOverGuard_);
    modeClosure_ = nullptr;
    disconnectClosure_ = nullptr;
    keyedClosure_ = nullptr;
    requestClosure_ = nullptr;
  }
  conn_->Disconnect();
  conn_.reset();  // joins the event thread before the buffers it may use go
}

void TKVDataManager::Trace(const char* line) const {
  if (debug_.load(std::memory_order_relaxed)) TraceLine(line);
}

// --- configuration -------------------------------------------------------------

void TKVDataManager::SetAddress(const std::string& host) {
  // Setting the same host again is a no-op and does not drop a working link.
  if (host == conn_->Host()) return;
  conn_->SetHost(host);
  conn_->Disconnect();
  // A link dropped by our own Disconnect sends no end event for its job, so the manager's job
  // state is cleared here.
  AbandonJob();
  if (GetConnect() && !host.empty()) {
    {
      // The stamp starts the response watchdog from now, so a host that never answers is closed
      // after the timeout.
      std::lock_guard g(handOverGuard_);
      linkPending_ = true;
      StampLocked();
    }
    conn_->Connect();
  }
}

std::string TKVDataManager::GetAddress() const { return conn_->Host(); }
// The port is cast to 16 bits, so values outside 0..65535 wrap.
void TKVDataManager::SetPort(int port) { conn_->SetRemoteTcpPort(static_cast<uint16_t>(port)); }

void TKVDataManager::SetTsap(bool remote, const std::string& tsap) {
  if (remote) {
    conn_->SetRemoteTsap(tsap);
  } else {
    conn_->SetLocalTsap(tsap);
  }
}

void TKVDataManager::SetPollInterval(int slot, uint32_t cycles) {
  if (TDMGR_Channel* ch = Channel(slot)) ch->SetInterval(cycles);
  if (slot >= 0 && slot < kSlots) {
    std::lock_guard g(handOverGuard_);
    slot_[static_cast<size_t>(slot)].interval = cycles;
  }
}

void TKVDataManager::SetClockSync(uint32_t intervalCycles, bool setAllowed) {
  std::lock_guard g(handOverGuard_);
  clockInterval_ = intervalCycles;
  setAllowed_ = setAllowed;
  // Seeding with local time gives GetPlcClock a value before the first clock read completes.
  lastPlcTime_ = LocalNow();
  // Unsigned arithmetic makes the read due next cycle. For example, with cycle_ 100 and interval
  // 50, lastClockRead_ becomes 50, and at cycle 101 the difference 51 is at least 50. With cycle_
  // 10 the subtraction wraps and still gives 51.
  lastClockRead_ = cycle_ - intervalCycles;  // due at the next cycle
}

void TKVDataManager::SetConnect(bool on) {
  {
    std::lock_guard g(handOverGuard_);
    // A repeated call with the same value changes nothing, so a running link is not restarted.
    if (connectWanted_ == on) return;
    connectWanted_ = on;
    linkPending_ = on;
    // Clearing this lets a later genuine disconnect report through the closure again.
    closedBySilence_ = false;
    StampLocked();
  }
  if (!on) {
    conn_->Disconnect();
    AbandonJob();
  } else if (!conn_->Host().empty()) {
    conn_->Connect();
  }
}

bool TKVDataManager::GetConnect() const {
  std::lock_guard g(handOverGuard_);
  return connectWanted_;
}

void TKVDataManager::SetResponseTimeout(uint32_t ms) {
  std::lock_guard g(handOverGuard_);
  responseTimeoutMs_ = ms;
}

uint32_t TKVDataManager::ResponseTimeout() const {
  std::lock_guard g(handOverGuard_);
  return responseTimeoutMs_;
}

void TKVDataManager::StampLocked() {
  // The caller must hold handOverGuard_. The stamp marks the start of the wait that CheckResponse
  // measures.
  KV_ASSERT_HELD(handOverGuard_);
  waitSinceMs_ = clock_.NowMs();
}

// Acts as a watchdog: a timeout of 0, or no wish to connect, disables it. It fires only while
// something is awaited (link, job or mode poll) and the stamp is at least the timeout old. For
// example, with a timeout of 3000, a stamp of 10000 and now 13000, it closes the link.
bool TKVDataManager::CheckResponse() {
  DisconnectClosure closure;
  {
    std::lock_guard g(handOverGuard_);
    if (responseTimeoutMs_ == 0 || !connectWanted_) return false;
    const bool waiting = linkPending_ || job_ != Job::None || refreshPending_;
    if (!waiting || clock_.NowMs() - waitSinceMs_ < responseTimeoutMs_) return false;
    // From here on it is a lost link, as if the PLC had dropped it.
    connectWanted_ = false;
    linkPending_ = false;
    firstNotification_ = false;
    refreshPending_ = false;
    pause_ |= kPauseMode;
    // OnDisconnected, triggered by the Disconnect below, sees this flag and does not call the
    // disconnect closure a second time.
    closedBySilence_ = true;
    closure = disconnectClosure_;
  }
  // Read before Disconnect, so the closure gets true when the link had not come up yet.
  const bool established = conn_->GetConnected();
  Trace("DMGR: No response, the link is closed");
  conn_->Disconnect();
  AbandonJob();
  // The closure was copied under the guard and is called after the guard is released.
  if (closure) closure(!established);
  return true;
}

void TKVDataManager::ResetChannels() {
  for (int s = 0; s < kSlots; ++s) ResetSlot(s);
  // Cleared jobs send no end event, so AbandonJob releases the manager's side of them.
  conn_->ClearJobs();
  AbandonJob();
}

void TKVDataManager::SetModeClosure(ModeClosure c) {
  std::lock_guard g(handOverGuard_);
  modeClosure_ = std::move(c);
}
void TKVDataManager::SetDisconnectClosure(DisconnectClosure c) {
  std::lock_guard g(handOverGuard_);
  disconnectClosure_ = std::move(c);
}
void TKVDataManager::SetKeyedClosure(KeyedClosure c) {
  std::lock_guard g(handOverGuard_);
  keyedClosure_ = std::move(c);
}
void TKVDataManager::SetRequestClosure(RequestClosure c) {
  std::lock_guard g(handOverGuard_);
  requestClosure_ = std::move(c);
}

// Ends the manager's part in a job the connection dropped without an end event
// (our own Disconnect, ClearJobs).
void TKVDataManager::AbandonJob() {
  std::lock_guard g(handOverGuard_);
  // The buffers of a cut-off read are kept alive in retired_ rather than freed; OnWorkEnd drops
  // them at the next end event.
  if (jobBuffers_) retired_.push_back(std::move(jobBuffers_));
  for (SlotState& s : slot_) s.reading = false;
  // A batch that was being written is lost. A batch that is only closed survives and is sent by a
  // later cycle.
  if (job_ == Job::Write || (batch_.flags & kBatchSending) != 0) {
    batch_.items.clear();
    batch_.used = 0;
    batch_.flags = 0;
  }
  job_ = Job::None;
  refreshPending_ = false;
  pause_ &= ~kPauseJob;
  // With the link gone, nothing new starts until a mode report clears kPauseMode.
  if (!conn_->GetConnected()) pause_ |= kPauseMode;
}

// --- channels --------------------------------------------------------------------

int TKVDataManager::PduSize() {
  // The last size reported is kept across disconnects. For example, before any link the result is
  // 240; after a link reporting 480 it is 480, and it stays 480 while the connection reports 0.
  const int pdu = conn_->GetPacketSize();
  if (pdu > 0) lastPdu_ = pdu;
  return lastPdu_ > 0 ? lastPdu_ : kFallbackPdu;
}

// Returns the first free-list slot whose keyed channel has this key, or -1.
int TKVDataManager::FindKeyed(int key) const {
  for (int s : kFirstFreeSlots) {
    const auto& ch = channels_[static_cast<size_t>(s)];
    if (ch && ch->Kind() == TDMGR_Channel::kKeyed && ch->Key() == key) return s;
  }
  return -1;
}

// Returns -1 when all five free-list slots are taken. Only kind, key and interval of the slot
// state are reset; generation and lastRead carry over.
int TKVDataManager::CreateChannel(int kind, int capacity, int key) {
  for (int s : kFirstFreeSlots) {
    if (channels_[static_cast<size_t>(s)]) continue;
    channels_[static_cast<size_t>(s)] = std::make_unique<TDMGR_Channel>(kind, capacity, key);
    std::lock_guard g(handOverGuard_);
    SlotState& st = slot_[static_cast<size_t>(s)];
    st.kind = kind;
    st.key = key;
    st.interval = 0;
    return s;
  }
  return -1;
}

// There is at most one single-shot channel, found by its kind; with create set, one is made when
// none exists.
int TKVDataManager::SingleShotSlot(bool create) {
  for (int s : kFirstFreeSlots) {
    const auto& ch = channels_[static_cast<size_t>(s)];
    if (ch && ch->Kind() == TDMGR_Channel::kSingleShot) return s;
  }
  return create ? CreateChannel(TDMGR_Channel::kSingleShot, kRequestCapacity, 0) : -1;
}

void TKVDataManager::AddScreenVariable(const TDMGR_VarRef& ref) { channels_[kScreenSlot]->Add(ref); }
void TKVDataManager::AddBackgroundVariable(const TDMGR_VarRef& ref) { channels_[kBackgroundSlot]->Add(ref); }

void TKVDataManager::AddPopupVariable(const TDMGR_VarRef& ref) {
  // A variable already on the screen channel is not duplicated, since Lookup asks the screen
  // channel first.
  if (channels_[kScreenSlot]->Find(ref) >= 0) return;
  channels_[kPopupSlot]->Add(ref);
}

void TKVDataManager::AddTrendVariable(int key, const TDMGR_VarRef& ref) {
  int s = FindKeyed(key);
  if (s < 0) s = CreateChannel(TDMGR_Channel::kKeyed, kKeyedCapacity, key);
  // Variables for a key that has no channel are dropped when no slot is free.
  if (s < 0) return;  // every free slot is taken
  channels_[static_cast<size_t>(s)]->Add(ref);
}

// Stopping leaves the slot state alone, so a read already running still finishes.
void TKVDataManager::StartChannel(int slot, bool start) {
  TDMGR_Channel* ch = Channel(slot);
  if (!ch) return;
  if (!start) {
    ch->Stop();
    return;
  }
  // Results the event thread finished for this channel are published before Start.
  HandOver();
  ch->Start(PduSize());
  std::lock_guard g(handOverGuard_);
  // Marking the slot due makes the next cycle read it without waiting for the interval.
  slot_[static_cast<size_t>(slot)].due = true;
}

void TKVDataManager::StartTrendChannel(int key, bool start) {
  const int s = FindKeyed(key);
  if (s < 0) return;
  TDMGR_Channel& ch = *channels_[static_cast<size_t>(s)];
  if (!start) {
    ch.Stop();
    return;
  }
  HandOver();
  ch.Start(PduSize());
  std::lock_guard g(handOverGuard_);
  // Unlike StartChannel, the first read waits a full channel interval counted from this cycle.
  slot_[static_cast<size_t>(s)].lastRead = cycle_;
}

void TKVDataManager::PollBackgroundNow() {
  std::lock_guard g(handOverGuard_);
  slot_[kBackgroundSlot].due = true;
}

void TKVDataManager::ResetChannel(int slot) {
  // Only the screen and popup slots can be reset here; other slots are ignored.
  if (slot == kScreenSlot || slot == kPopupSlot) ResetSlot(slot);
}

void TKVDataManager::ResetSlot(int slot) {
  TDMGR_Channel* ch = Channel(slot);
  if (!ch) return;
  bool reading;
  {
    std::lock_guard g(handOverGuard_);
    SlotState& st = slot_[static_cast<size_t>(slot)];
    reading = st.reading;
    // A read still running finishes into buffers of its own; bumping the
    // generation keeps its bytes out of the emptied channel.
    ++st.generation;
    st.reading = false;
    // Results not yet handed over are discarded with the channel contents.
    st.finished.reset();
    st.deactivate = false;
    st.object = nullptr;
  }
  if (reading) {
    // The cancel only reaches the connection; job_ stays set until the end event or AbandonJob
    // clears it.
    conn_->PLC_FetchCancel();
    Trace("Update is in process");
  }
  ch->Clear();
}

// Finished buffers and deactivate flags are taken out under the guard and applied outside it.
// Publish runs before Stop, so a one-shot channel gets its values before it stops.
void TKVDataManager::HandOverSlow() {
  std::array<std::shared_ptr<TDMGR_ReadBuffers>, kSlots> done;
  std::array<bool, kSlots> stop{};
  {
    std::lock_guard g(handOverGuard_);
    // The flag is cleared inside the guard, so an end event arriving after this block sets it
    // again and is not missed.
    handOverPending_.store(false, std::memory_order_relaxed);
    for (size_t s = 0; s < kSlots; ++s) {
      done[s] = std::move(slot_[s].finished);
      stop[s] = slot_[s].deactivate;
      slot_[s].deactivate = false;
    }
  }
  // The event thread is done with these buffers: the guard above was taken
  // after it let go of them.
  for (size_t s = 0; s < kSlots; ++s) {
    TDMGR_Channel* ch = channels_[s].get();
    if (!ch) continue;
    if (done[s]) ch->Publish(*done[s]);
    if (stop[s]) ch->Stop();
  }
}

// --- look-ups --------------------------------------------------------------------

int TKVDataManager::LookupIn(TDMGR_Channel* ch, const TDMGR_VarRef& ref, bool needActive, bool raw, int32_t* value) {
  // Returns -1 for a missing channel, an inactive one when activity is required, an unknown
  // variable or a channel without bytes. value is only written on success.
  if (!ch || (needActive && !ch->Active())) return -1;
  const int i = ch->Find(ref);
  if (i < 0) return -1;
  size_t avail = 0;
  const uint8_t* p = ch->ValueBytes(i, &avail);
  if (!p) return -1;
  *value = DecodeValue(ref, p, avail, raw);
  return 0;
}

// Asks the screen channel first, then the popup channel; on failure value is 0 and -1 is returned.
int TKVDataManager::Lookup(const TDMGR_VarRef& ref, bool raw, int32_t* value) {
  HandOver();
  *value = 0;
  if (LookupIn(channels_[kScreenSlot].get(), ref, true, raw, value) == 0) return 0;
  if (LookupIn(channels_[kPopupSlot].get(), ref, true, raw, value) == 0) return 0;
  *value = 0;
  return -1;
}

int TKVDataManager::GetValue(const TDMGR_VarRef& ref, int32_t* value) { return Lookup(ref, false, value); }
int TKVDataManager::GetRawValue(const TDMGR_VarRef& ref, int32_t* value) { return Lookup(ref, true, value); }

int TKVDataManager::GetTrendValue(int key, const TDMGR_VarRef& ref, int32_t* value) {
  HandOver();
  *value = 0;
  const int s = FindKeyed(key);
  // A keyed channel is read once and then stands still: its values stay valid.
  if (s < 0 || LookupIn(channels_[static_cast<size_t>(s)].get(), ref, false, false, value) != 0) {
    *value = 0;
    return -1;
  }
  return 0;
}

// Fills buffer as an S7 STRING: max byte, length byte, characters. The first min(bufferSize,
// ref.size) bytes are zeroed even when -1 is returned.
int TKVDataManager::GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize) {
  HandOver();
  if (!buffer || bufferSize == 0) return -1;
  const size_t clear = std::min<size_t>(bufferSize, ref.size);
  std::memset(buffer, 0, clear);
  if (ref.type != kDmgrString || ref.size < 2 || bufferSize < 2) return -1;
  for (TDMGR_Channel* ch : {channels_[kScreenSlot].get(), channels_[kPopupSlot].get()}) {
    if (!ch->Active()) continue;
    const int i = ch->Find(ref);
    if (i < 0) continue;
    size_t avail = 0;
    const uint8_t* p = ch->ValueBytes(i, &avail);
    if (!p || avail < 2) continue;
    size_t max = std::min<size_t>(ref.size - 2u, p[0]);
    // Example: ref.size 12, stored max 10, stored length 4, avail 12, bufferSize 8. clear is 8, so
    // max becomes min(10, 10, 6) = 6, and 4 characters are copied. clear is at least 2 here
    // because both bufferSize and ref.size are.
    max = std::min({max, avail - 2, clear - 2});
    size_t n = 0;
    if (p[1] != 0) {
      // Characters past the actual length are left-overs of older strings.
      const size_t limit = std::min<size_t>(max, p[1]);
      while (n < limit && p[2 + n] != 0) ++n;
    }
    buffer[0] = static_cast<uint8_t>(max);
    buffer[1] = static_cast<uint8_t>(n);
    std::memcpy(buffer + 2, p + 2, n);
    return 0;
  }
  return -1;
}

const uint8_t* TKVDataManager::GetValuePointer(const TDMGR_VarRef& ref, PointerSource from, size_t* avail) {
  HandOver();
  int s = kScreenSlot;
  if (from == PointerSource::Background) s = kBackgroundSlot;
  // With no single-shot channel, SingleShotSlot yields -1.
  if (from == PointerSource::Request) s = SingleShotSlot(false);
  TDMGR_Channel* ch = Channel(s);
  if (avail) *avail = 0;
  // Before its first read the area holds zeros, which would pass for values.
  if (!ch || !ch->HasValues()) return nullptr;
  size_t n = 0;
  const uint8_t* p = ch->ValueBytes(ch->Find(ref), &n);
  if (avail) *avail = p ? n : 0;
  return p;
}

// --- single-shot requests ----------------------------------------------------------

void TKVDataManager::AddSplit(TDMGR_Channel& ch, const TDMGR_VarRef& ref) {
  // Each item may carry the PDU size less 18 bytes. For example, with a PDU of 240 a piece is 222
  // bytes, so a 500-byte ref becomes 222, 222 and 56 bytes at address, address+222 and
  // address+444.
  const int piece = PduSize() - 18;
  if (ref.type == kDmgrString || ref.IsTimerOrCounterArea() || ref.size <= piece) {
    ch.Add(ref);
    return;
  }
  TDMGR_VarRef part = ref;
  uint32_t address = ref.address;
  int left = ref.size;
  // The address field is 16 bits, so parts starting beyond 0xFFFF are not added.
  while (left > 0 && address <= 0xFFFF) {
    part.address = static_cast<uint16_t>(address);
    part.size = static_cast<uint16_t>(std::min(left, piece));
    ch.Add(part);
    address += part.size;
    left -= part.size;
  }
}

void TKVDataManager::AddRequestVariable(const TDMGR_VarRef& ref) {
  const int s = SingleShotSlot(true);
  // Nothing is added when no free slot is left for the single-shot channel.
  if (s >= 0) AddSplit(*channels_[static_cast<size_t>(s)], ref);
}

void TKVDataManager::ResetRequest() {
  const int s = SingleShotSlot(false);
  if (s >= 0) ResetSlot(s);
  std::lock_guard g(handOverGuard_);
  // Without its closure, a request ended after this reset calls nothing.
  requestClosure_ = nullptr;
}

// The object is stored both on the channel and in the slot state. OnWorkEnd passes the slot's copy
// to the closure after the single read.
void TKVDataManager::StartRequest(void* object, RequestClosure closure) {
  const int s = SingleShotSlot(true);
  if (s < 0) return;
  TDMGR_Channel& ch = *channels_[static_cast<size_t>(s)];
  HandOver();
  ch.userObject = object;
  ch.Start(PduSize());
  std::lock_guard g(handOverGuard_);
  requestClosure_ = std::move(closure);
  slot_[static_cast<size_t>(s)].object = object;
  slot_[static_cast<size_t>(s)].due = true;
}

void TKVDataManager::RequestValue(const TDMGR_VarRef& ref, void* object, RequestClosure closure) {
  // Reset comes first, so the earlier variables, values and closure are gone before the new
  // variable is added.
  ResetRequest();
  AddRequestVariable(ref);
  StartRequest(object, std::move(closure));
}

const uint8_t* TKVDataManager::GetRequestData(size_t* size) {
  HandOver();
  TDMGR_Channel* ch = Channel(SingleShotSlot(false));
  if (!ch) {
    if (size) *size = 0;
    return nullptr;
  }
  // The whole value area of the single-shot channel is returned, including all split parts in
  // order.
  if (size) *size = ch->Values().size();
  return ch->Values().data();
}

// --- writing ---------------------------------------------------------------------------

void TKVDataManager::BeginWrite() {
  std::lock_guard g(handOverGuard_);
  // While a batch is closed or sending, the call is ignored and the current contents stay.
  if ((batch_.flags & (kBatchClosed | kBatchSending)) != 0) return;  // the batch on its way is not touched
  batch_.flags = kBatchOpen;
  batch_.items.clear();
  batch_.used = 0;
}

// Whether a new item may go into the batch, and whether it must be sent on
// its own (no batch open).
bool TKVDataManager::BatchAccepts(bool* alone) {
  std::lock_guard g(handOverGuard_);
  // Closed or sending batches accept nothing; an open batch accepts items, and with no batch open
  // the item goes out by itself.
  if ((batch_.flags & (kBatchClosed | kBatchSending)) != 0) return false;
  *alone = (batch_.flags & kBatchOpen) == 0;
  return true;
}

bool TKVDataManager::AppendItem(const s7_any& item, const uint8_t* bytes, size_t len) {
  // Grows by 10 items (62 value bytes each) until the item fits.
  while (static_cast<int>(batch_.items.size()) >= batch_.capacity || batch_.used + len > batch_.values.size()) {
    // Growth stops once capacity exceeds 0xFFFF. Append ignores the false result, so such an item
    // is not written.
    if (batch_.capacity > 0xFFFF) return false;
    // For example, a capacity of 20 with 20 items becomes 30.
    batch_.capacity += 10;
    batch_.values.resize(static_cast<size_t>(batch_.capacity) * TDMGR_Channel::kValueBytesPerItem, 0);
  }
  batch_.items.push_back(item);
  std::memcpy(batch_.values.data() + batch_.used, bytes, len);
  batch_.used += len;
  return true;
}

template <typename Fill>
void TKVDataManager::Append(Fill fill) {
  bool alone = false;
  if (!BatchAccepts(&alone)) return;  // a closed or sending batch drops further writes
  // A write made outside BeginWrite and EndWrite opens a batch, adds its item and sends it
  // immediately.
  if (alone) BeginWrite();
  // 257 bytes hold the largest STRING item: two header bytes and 255 characters.
  uint8_t bytes[2 + 255];
  s7_any item;
  const int n = fill(&item, bytes, sizeof bytes);
  // fill returns the number of value bytes, or 0 or less to skip the item.
  if (n > 0) AppendItem(item, bytes, static_cast<size_t>(n));
  if (alone) EndWrite();
}

void TKVDataManager::WriteValue(const TDMGR_VarRef& ref, int32_t value) {
  // Refs that are not variables are ignored.
  if (!ref.IsVariable()) return;
  Append([&](s7_any* item, uint8_t* out, size_t room) { return EncodeWriteItem(ref, value, item, out, room); });
}

namespace {
// The STRING item of `ref`: its declared maximum (within one length byte),
// the length byte and the characters, zero-filled to maximum + 2 bytes.
int StringItem(const TDMGR_VarRef& ref, uint8_t maxByte, const uint8_t* chars, size_t count, s7_any* item,
               uint8_t* out, size_t room) {
  if (ref.type != kDmgrString || ref.size < 3) return -1;
  // Example: ref.size 22 gives declared 20. With maxByte 0xFF, max is 20, and 25 characters are
  // cut to n 20; 22 bytes are written, with the characters after n zero.
  const size_t declared = std::min<size_t>(ref.size - 2u, 254);
  const size_t max = std::min<size_t>(maxByte, declared);
  const size_t n = std::min(count, max);
  if (max + 2 > room) return -1;
  *item = RefAddress(ref, kDmgrString, 1);
  std::memset(out, 0, max + 2);
  out[0] = static_cast<uint8_t>(max);
  out[1] = static_cast<uint8_t>(n);
  if (n) std::memcpy(out + 2, chars, n);
  return static_cast<int>(max + 2);
}
}  // namespace

void TKVDataManager::WriteString(const TDMGR_VarRef& ref, const uint8_t* s7string, size_t len) {
  if (!s7string || len < 2) return;
  const size_t have = len - 2;
  // The count is limited by the length byte, the max byte and the bytes present. For example, len
  // 6 with max 10 and length 8 gives count 4.
  const size_t count = std::min<size_t>({s7string[1], s7string[0], have});
  Append([&](s7_any* item, uint8_t* out, size_t room) {
    return StringItem(ref, s7string[0], s7string + 2, count, item, out, room);
  });
}

void TKVDataManager::WriteText(const TDMGR_VarRef& ref, const char* text, size_t len) {
  // A null text is accepted only with len 0 and writes an empty string.
  if (!text && len != 0) return;
  // The PLC keeps its declared maximum; only the length and characters change.
  Append([&](s7_any* item, uint8_t* out, size_t room) {
    return StringItem(ref, 0xFF, reinterpret_cast<const uint8_t*>(text), len, item, out, room);
  });
}

void TKVDataManager::WriteBit(const TDMGR_VarRef& ref, int bitOffset) {
  if (!ref.IsVariable() || ref.IsTimerOrCounterArea()) return;
  // This is the absolute bit number. For example, address 10, bit 3 and offset 6 give 89, which is
  // byte 11, bit 1.
  const int64_t bit = int64_t(ref.address) * 8 + (ref.bit & 7) + bitOffset;
  // Only bit numbers from 0 to 0x7FFFF are written; others are dropped.
  if (bit < 0 || bit > 0x7FFFF) return;
  Append([&](s7_any* item, uint8_t* out, size_t room) {
    if (room < 1) return -1;
    *item = RefAddress(ref, kDmgrBool, 1);
    item->SetBitAddress(static_cast<uint32_t>(bit));
    // The written value is always 1, so this only sets bits.
    out[0] = 1;
    return 1;
  });
}

void TKVDataManager::EndWrite() { SendBatch(); }

void TKVDataManager::SendBatch() {
  {
    std::lock_guard g(handOverGuard_);
    if ((batch_.flags & kBatchSending) != 0) return;
    // An empty batch is simply closed down, and nothing is sent.
    if (batch_.items.empty()) {
      batch_.flags = 0;
      batch_.used = 0;
      return;
    }
    batch_.flags = kBatchClosed;
    // The batch stays closed, and step 1 of Cycle sends it once no job runs and nothing pauses.
    if (pause_ != 0 || job_ != Job::None) return;  // a later cycle sends it
    // While sending, BeginWrite and BatchAccepts refuse changes, so the buffers passed to
    // PLC_Write outside the guard stay fixed. A write does not set kPauseJob; Cycle returns early
    // while the batch is sending.
    batch_.flags = kBatchSending;
    job_ = Job::Write;
    StampLocked();
    slot_[kScreenSlot].due = true;  // show the written values soon
  }
  const int r = conn_->PLC_Write(batch_.items.data(), static_cast<int>(batch_.items.size()), batch_.values.data(),
                                 static_cast<int>(batch_.used));
  if (r != 0) {
    std::lock_guard g(handOverGuard_);
    // The check leaves the state alone when AbandonJob has already ended this write. Otherwise the
    // batch returns to closed, so the next cycle retries it.
    if (job_ == Job::Write) {
      job_ = Job::None;
      batch_.flags = kBatchClosed;
    }
  }
}

bool TKVDataManager::IsWriteBusy() const {
  std::lock_guard g(handOverGuard_);
  // True while a batch is open, closed or sending.
  return batch_.flags != 0;
}

int TKVDataManager::WriteCount() const {
  std::lock_guard g(handOverGuard_);
  return static_cast<int>(batch_.items.size());
}

// --- clock ------------------------------------------------------------------------------

void TKVDataManager::GetPlcClock(uint8_t out[8]) const {
  DateTime t;
  {
    std::lock_guard g(handOverGuard_);
    // With clock sync configured, this is the last time read from the PLC; otherwise it is local
    // time.
    t = clockInterval_ != 0 ? lastPlcTime_ : LocalNow();
  }
  DateTimeToS7DateTime(t, out);
}

void TKVDataManager::SetPlcClock(const uint8_t in[8]) {
  std::lock_guard g(handOverGuard_);
  // Ignored unless SetClockSync allowed setting; step 5 of Cycle sends the time.
  if (!setAllowed_) return;
  timeToSet_ = S7DateTimeToDateTime(in);
  setPending_ = true;
}

// --- cycle --------------------------------------------------------------------------------

bool TKVDataManager::TryClaimJobLocked(Job job) {
  KV_ASSERT_HELD(handOverGuard_);
  // Only one job runs at a time. kPauseJob blocks every other start until OnWorkEnd or a rollback
  // clears it.
  if (pause_ != 0 || job_ != Job::None) return false;
  job_ = job;
  pause_ |= kPauseJob;
  StampLocked();
  return true;
}

bool TKVDataManager::RollBackJobLocked(Job job) {
  KV_ASSERT_HELD(handOverGuard_);
  // Only rolls back a job that is still ours; an end event or abandon may already have replaced
  // it.
  if (job_ != job) return false;
  job_ = Job::None;
  pause_ &= ~kPauseJob;
  return true;
}

bool TKVDataManager::StartRead(int slot) {
  TDMGR_Channel& ch = *channels_[static_cast<size_t>(slot)];
  const int pdu = PduSize();
  // A list built for a larger PDU is rebuilt, so no request exceeds what this PLC negotiated.
  if (ch.BuiltPduSize() > pdu) ch.Rebuild(pdu);  // a PLC with a smaller PDU than the list was made for
  // An empty list returns false, so Cycle goes on to the next slot.
  if (ch.RequestCount() == 0) return false;
  std::shared_ptr<TDMGR_ReadBuffers> buf = ch.MakeReadBuffers();
  {
    std::lock_guard g(handOverGuard_);
    if (!TryClaimJobLocked(Job::Read)) return false;
    SlotState& st = slot_[static_cast<size_t>(slot)];
    jobSlot_ = slot;
    // The generation recorded here lets OnWorkEnd drop the results if ResetSlot emptied the slot
    // meanwhile.
    jobGeneration_ = st.generation;
    jobBuffers_ = buf;
    st.reading = true;
    st.due = false;
  }
  const int r = conn_->PLC_Fetch(buf->requests.data(), static_cast<int>(buf->requests.size()), buf->data.data(),
                                 static_cast<int>(buf->data.size()));
  std::lock_guard g(handOverGuard_);
  if (r == 0) {
    ++readsStarted_;
    return true;
  }
  // Only our own read is rolled back; another one may have replaced it.
  if (jobBuffers_ == buf && RollBackJobLocked(Job::Read)) {
    jobBuffers_.reset();
    slot_[static_cast<size_t>(slot)].reading = false;
  }
  return false;
}

void TKVDataManager::Cycle() {
  HandOver();
  if (CheckResponse()) return;
  uint32_t cycle;
  {
    std::lock_guard g(handOverGuard_);
    cycle = ++cycle_;
    // A mode poll unanswered for 5000 ms releases kPauseJob, so later jobs can start.
    if (refreshPending_ && clock_.NowMs() - refreshSentMs_ > kRefreshAnswerMs) {
      refreshPending_ = false;
      pause_ &= ~kPauseJob;
    }
    if (!connectWanted_ || pause_ != 0) return;
    // Nothing else starts while a write is on the link.
    if ((batch_.flags & kBatchSending) != 0) return;
  }
  // 1. Writes go first.
  bool sendBatch;
  {
    std::lock_guard g(handOverGuard_);
    sendBatch = (batch_.flags & kBatchClosed) != 0;
  }
  if (sendBatch) {
    SendBatch();
    return;
  }
  // 2. The first channel due, in slot order.
  for (int s = 0; s < kSlots; ++s) {
    TDMGR_Channel* ch = channels_[static_cast<size_t>(s)].get();
    if (!ch || !ch->Active()) continue;
    {
      std::lock_guard g(handOverGuard_);
      const SlotState& st = slot_[static_cast<size_t>(s)];
      // Unless due, a slot waits for its interval in cycles. For example, with interval 7 and
      // lastRead 100, it reads at cycle 107.
      if (st.reading || (!st.due && cycle - st.lastRead < ch->Interval())) continue;
    }
    if (StartRead(s)) return;
  }
  // 3. A PLC without mode notifications is asked for its mode now and then.
  bool poll = false;
  {
    std::lock_guard g(handOverGuard_);
    // More than 20 cycles must pass since the last mode report. For example, with the last report
    // at cycle 100, the poll goes out at cycle 121.
    if (notifyUnsupported_ && firstNotification_ && !refreshPending_ && cycle - lastModeCycle_ > 20) {
      poll = true;
      refreshPending_ = true;
      refreshSentMs_ = clock_.NowMs();
      pause_ |= kPauseJob;
      StampLocked();
    }
  }
  if (poll) {
    if (conn_->PLC_ModeRefresh() == 0) {
      Trace("DMGR: Notification is sending");
      return;
    }
    // A failed send clears the pending state, so a later cycle polls again and this one goes on to
    // the clock steps.
    std::lock_guard g(handOverGuard_);
    if (refreshPending_) {
      refreshPending_ = false;
      pause_ &= ~kPauseJob;
    }
  }
  // 4. Clock read.
  bool readClock = false;
  {
    std::lock_guard g(handOverGuard_);
    if (clockInterval_ != 0 && cycle - lastClockRead_ >= clockInterval_ && TryClaimJobLocked(Job::TimeGet)) {
      readClock = true;
      lastClockRead_ = cycle;
    }
  }
  if (readClock) {
    if (conn_->PLC_TimeGet(&clockScratch_, true, false) == 0) return;
    std::lock_guard g(handOverGuard_);
    // Making the read due again retries it next cycle.
    if (RollBackJobLocked(Job::TimeGet)) lastClockRead_ = cycle - clockInterval_;  // retry next cycle
  }
  // 5. Clock set.
  bool setClock = false;
  DateTime t;
  {
    std::lock_guard g(handOverGuard_);
    if (setPending_ && TryClaimJobLocked(Job::TimeSet)) {
      setClock = true;
      t = timeToSet_;
    }
  }
  // A failed send keeps setPending_, so the set is retried on a later cycle.
  if (setClock && conn_->PLC_TimeSet(&t, true, false) != 0) {
    std::lock_guard g(handOverGuard_);
    RollBackJobLocked(Job::TimeSet);
  }
}

uint32_t TKVDataManager::CycleCount() const {
  std::lock_guard g(handOverGuard_);
  return cycle_;
}

uint32_t TKVDataManager::ReadsStarted() const {
  std::lock_guard g(handOverGuard_);
  return readsStarted_;
}

bool TKVDataManager::JobRunning() const {
  std::lock_guard g(handOverGuard_);
  return job_ != Job::None;
}

bool TKVDataManager::Paused() const {
  std::lock_guard g(handOverGuard_);
  return pause_ != 0;
}

// --- connection events (event thread) ----------------------------------------------------

void TKVDataManager::OnConnected() {
  {
    std::lock_guard g(handOverGuard_);
    firstNotification_ = false;
    notifyUnsupported_ = false;
    lastClockRead_ = cycle_ - clockInterval_;
    StampLocked();
  }
  // The first callback after subscribing is the subscription answer, which OnMode handles
  // separately.
  conn_->PLC_ModeNotify([this](TS7Connection*, TS7_STATE mode) { OnMode(mode); });
}

void TKVDataManager::OnDisconnected(TS7ConnEvent ev) {
  DisconnectClosure closure;
  {
    std::lock_guard g(handOverGuard_);
    // The manager no longer wants the link after a drop, so a reconnect needs SetConnect or
    // SetAddress.
    pause_ |= kPauseMode;  // until the next RUN report
    connectWanted_ = false;
    linkPending_ = false;
    firstNotification_ = false;
    if (refreshPending_) {
      refreshPending_ = false;
      pause_ &= ~kPauseJob;
    }
    // The watchdog closed this link and has reported it already.
    if (!closedBySilence_) closure = disconnectClosure_;
  }
  // The closure gets false only when the event is kS7LinkLost.
  if (closure) closure(ev != kS7LinkLost);
}

void TKVDataManager::OnMode(TS7_STATE mode) {
  bool refresh = false;
  bool unsupported = false;
  int run = -1;
  ModeClosure closure;
  {
    std::lock_guard g(handOverGuard_);
    StampLocked();
    // The subscription answer reports mode 0 when the PLC has no notifications, which switches the
    // manager to polling. In both cases a mode refresh asks for the real mode.
    if (!firstNotification_) {
      // The answer to the subscription: ask for the real mode next.
      firstNotification_ = true;
      if (mode == 0) notifyUnsupported_ = true;
      unsupported = notifyUnsupported_;
      refresh = true;
    } else {
      lastModeCycle_ = cycle_;
      // Any real mode report counts as an answer to the link, so the watchdog no longer waits for
      // it.
      linkPending_ = false;
      if (refreshPending_) {
        refreshPending_ = false;
        pause_ &= ~kPauseJob;
      }
      // Mode 8 lifts the mode pause and gives the closure 1. Other modes give 0 and pause the
      // cycle unless the mode is being polled.
      if (mode == 8) {
        pause_ &= ~kPauseMode;
        run = 1;
      } else {
        // Without notifications the mode is polled, so the cycle must keep running.
        if (notifyUnsupported_) {
          pause_ &= ~kPauseMode;
        } else {
          pause_ |= kPauseMode;
        }
        run = 0;
      }
      closure = modeClosure_;
    }
  }
  if (refresh) {
    if (unsupported) Trace("DMGR: Notification is not supported");
    if (conn_->PLC_ModeRefresh() != 0 && unsupported) {
      std::lock_guard g(handOverGuard_);
      // Cycle returns early while any pause bit is set, so step 3 can only poll once this bit is
      // gone.
      pause_ &= ~kPauseMode;  // the polling in the cycle takes over
    }
    return;
  }
  Trace("DMGR: Notification is received");
  if (closure) closure(run);
}

void TKVDataManager::OnWorkEnd(int /*aid*/, const void* data) {
  // Every record kind starts with the 16-bit result.
  int16_t result = kS7LinkEnded;
  // Without a record, result keeps kS7LinkEnded.
  if (data) std::memcpy(&result, data, sizeof result);
  KeyedClosure keyed;
  RequestClosure request;
  int key = 0;
  void* object = nullptr;
  {
    std::lock_guard g(handOverGuard_);
    StampLocked();
    retired_.clear();  // reads cut off earlier have ended before this one did
    switch (job_) {
      case Job::Read: {
        SlotState& st = slot_[static_cast<size_t>(jobSlot_)];
        // A slot reset since the read began has a new generation, so its results are dropped.
        if (st.generation == jobGeneration_) {
          st.reading = false;
          // lastRead advances even on failure, so a failed read is retried after the interval, and
          // the channel keeps its old values.
          st.lastRead = cycle_;
          if (result == 0) {
            st.finished = std::move(jobBuffers_);
            handOverPending_.store(true, std::memory_order_release);
          }
          // Keyed and single-shot channels are stopped after one read, whether or not it
          // succeeded, and their closures are still called.
          if (st.kind == TDMGR_Channel::kKeyed) {
            st.deactivate = true;
            handOverPending_.store(true, std::memory_order_release);
            keyed = keyedClosure_;
            key = st.key;
          } else if (st.kind == TDMGR_Channel::kSingleShot) {
            st.deactivate = true;
            handOverPending_.store(true, std::memory_order_release);
            request = requestClosure_;
            object = st.object;
          }
        }
        jobBuffers_.reset();
        break;
      }
      case Job::Write:
        // The batch is emptied whatever the result, so a failed write is not retried.
        batch_.items.clear();
        batch_.used = 0;
        batch_.flags = 0;
        break;
      case Job::TimeGet:
        if (result == 0) lastPlcTime_ = clockScratch_;
        break;
      case Job::TimeSet:
        // setPending_ is cleared even when the set failed, and the clock read that follows reads
        // back the PLC time.
        setPending_ = false;
        lastClockRead_ = cycle_ - clockInterval_;  // read back what was set
        break;
      case Job::None:
        // Without a job there is nothing to end, and pause_ is left as it is.
        return;
    }
    job_ = Job::None;
    pause_ &= ~kPauseJob;
  }
  // Closures are called after the job is released and the guard is let go, so a closure can start
  // a new request.
  if (keyed) keyed(key);
  if (request) request(object);
}

}  // namespace kv
