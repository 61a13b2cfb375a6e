#pragma once
// TKVDataManager: turns the runtime's registered variables into merged, polled
// S7 reads, carries batched writes, and follows the PLC's operating mode and
// clock. It owns one TS7Connection and runs from Cycle(), which the runtime's
// timer calls; at most one S7 job of the manager runs at a time.
//
// Threads: Cycle, registrations, look-ups and writes come from one thread (the
// runtime's). The connection's events, and with them the mode, disconnect,
// keyed and single-shot closures, run on the connection's event thread. State
// the two share sits behind handOverGuard_; no closure and no PLC_... call is
// made while it is held.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "datamgr/Dmgr_channel.h"
#include "datamgr/Dmgr_s7data.h"
#include "platform/CheckedMutex.h"
#include "platform/Clock.h"
#include "platform/S7DateTime.h"
#include "s7/S7Connection.h"

namespace kv {

class TKVDataManager {
 public:
  using ModeClosure = std::function<void(int run)>;              // 1 RUN, 0 STOP
  using DisconnectClosure = std::function<void(bool attemptFailed)>;
  using KeyedClosure = std::function<void(int key)>;
  using RequestClosure = std::function<void(void* object)>;

  static constexpr int kSlots = 8;
  static constexpr int kScreenSlot = 0, kBackgroundSlot = 1, kPopupSlot = 4;

  // `clock` must outlive the manager; it times the manager's own waits.
  explicit TKVDataManager(const Clock& clock);
  ~TKVDataManager();
  TKVDataManager(const TKVDataManager&) = delete;
  TKVDataManager& operator=(const TKVDataManager&) = delete;

  TS7Connection& Connection() { return *conn_; }

  // --- configuration -----------------------------------------------------------
  void SetAddress(const std::string& host);
  std::string GetAddress() const;
  void SetPort(int port);
  void SetTsap(bool remote, const std::string& tsap);
  void SetPollInterval(int slot, uint32_t cycles);
  void SetClockSync(uint32_t intervalCycles, bool setAllowed);
  void SetConnect(bool on);
  bool GetConnect() const;
  // How long a request of the manager may stay unanswered before the link
  // counts as dead (0: for ever). From the connect until the PLC's first mode
  // report counts as one request.
  static constexpr uint32_t kDefaultResponseTimeoutMs = 10000;
  void SetResponseTimeout(uint32_t ms);
  uint32_t ResponseTimeout() const;
  // A PLC that keeps its TCP link but stopped answering would leave the
  // values frozen under a RUN status: past the response timeout the link is
  // closed and reported through the disconnect closure as lost (as failed
  // when it never came up). Cycle() calls it first; while connecting, before
  // the cycle runs, the runtime calls it itself. True when it closed the link.
  bool CheckResponse();
  void ResetChannels();
  void SetDebugEnable(bool on) { debug_ = on; }

  void SetModeClosure(ModeClosure c);
  void SetDisconnectClosure(DisconnectClosure c);
  void SetKeyedClosure(KeyedClosure c);
  void SetRequestClosure(RequestClosure c);

  // --- reading -------------------------------------------------------------------
  void AddScreenVariable(const TDMGR_VarRef& ref);
  void AddBackgroundVariable(const TDMGR_VarRef& ref);
  void AddPopupVariable(const TDMGR_VarRef& ref);
  void AddTrendVariable(int key, const TDMGR_VarRef& ref);
  void StartChannel(int slot, bool start);
  void StartTrendChannel(int key, bool start);
  // False when the key found no free slot: its variables are never read.
  bool HasTrendChannel(int key) const { return FindKeyed(key) >= 0; }
  void PollBackgroundNow();
  void ResetChannel(int slot);

  // 0 and the value when found in the screen or popup channel, else -1 and 0.
  int GetValue(const TDMGR_VarRef& ref, int32_t* value);
  int GetRawValue(const TDMGR_VarRef& ref, int32_t* value);
  // Fills `buffer` (ref.size bytes) with the S7 string: maximum, length, text.
  int GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize);
  int GetTrendValue(int key, const TDMGR_VarRef& ref, int32_t* value);
  // Which channel GetValuePointer looks in.
  enum class PointerSource { Screen, Background, Request };
  // The variable's bytes in the value area (valid until its channel is reset),
  // and how many bytes may be read there; null when not available, also until
  // the channel's first read since it was (re)started has come in.
  const uint8_t* GetValuePointer(const TDMGR_VarRef& ref, PointerSource from = PointerSource::Screen,
                                 size_t* avail = nullptr);

  void AddRequestVariable(const TDMGR_VarRef& ref);
  void ResetRequest();
  void StartRequest(void* object, RequestClosure closure);
  void RequestValue(const TDMGR_VarRef& ref, void* object, RequestClosure closure);
  // The single-shot channel's value area; null when there is none.
  const uint8_t* GetRequestData(size_t* size = nullptr);

  // --- writing -------------------------------------------------------------------
  void BeginWrite();
  void WriteValue(const TDMGR_VarRef& ref, int32_t value);
  // `s7string`: maximum-length byte, actual-length byte, characters.
  void WriteString(const TDMGR_VarRef& ref, const uint8_t* s7string, size_t len);
  void WriteText(const TDMGR_VarRef& ref, const char* text, size_t len);
  void WriteBit(const TDMGR_VarRef& ref, int bitOffset);
  void EndWrite();
  bool IsWriteBusy() const;

  // --- clock ---------------------------------------------------------------------
  void GetPlcClock(uint8_t out[8]) const;
  void SetPlcClock(const uint8_t in[8]);

  // --- cycle ---------------------------------------------------------------------
  void Cycle();

  // For tests and diagnostics.
  uint32_t CycleCount() const;
  bool Paused() const;
  bool JobRunning() const;
  uint32_t ReadsStarted() const;  // channel reads handed to the connection so far
  TDMGR_Channel* Channel(int slot) { return slot >= 0 && slot < kSlots ? channels_[static_cast<size_t>(slot)].get() : nullptr; }
  int WriteCount() const;

 private:
  enum class Job { None, Read, Write, TimeGet, TimeSet };
  // Reasons the cycle starts nothing; the PLC's STOP and a lost link are kept
  // apart from a running job so that the end of a job does not resume
  // polling in STOP.
  enum : uint32_t { kPauseJob = 1, kPauseMode = 2 };
  enum : uint32_t { kBatchOpen = 1, kBatchClosed = 2, kBatchSending = 4 };

  struct Batch {
    uint32_t flags = 0;  // guarded
    int capacity = 10;
    std::vector<s7_any> items;
    std::vector<uint8_t> values;
    size_t used = 0;
  };

  // Event handlers (event thread).
  void OnConnected();
  void OnDisconnected(TS7ConnEvent ev);
  void OnWorkEnd(int aid, const void* data);
  void OnMode(TS7_STATE mode);

  // Takes finished reads into the value areas (cycle thread). Cheap when
  // nothing has finished since the last call.
  void HandOver() {
    if (handOverPending_.load(std::memory_order_acquire)) HandOverSlow();
  }
  void HandOverSlow();
  void AbandonJob();
  // The one job the connection runs for the cycle (guard held): claimed only
  // when nothing is paused and no job runs; rolled back when the PLC_... call
  // refused it, unless the job ended or was abandoned meanwhile (false then).
  bool TryClaimJobLocked(Job job);
  // The PLC was asked something or answered: the watchdog starts over.
  void StampLocked();
  bool RollBackJobLocked(Job job);
  void ResetSlot(int slot);
  int PduSize();
  int FindKeyed(int key) const;
  int CreateChannel(int kind, int capacity, int key);
  int SingleShotSlot(bool create);
  bool StartRead(int slot);
  void SendBatch();
  bool BatchAccepts(bool* alone);
  bool AppendItem(const s7_any& item, const uint8_t* bytes, size_t len);
  template <typename Fill>
  void Append(Fill fill);
  int Lookup(const TDMGR_VarRef& ref, bool raw, int32_t* value);
  static int LookupIn(TDMGR_Channel* ch, const TDMGR_VarRef& ref, bool needActive, bool raw, int32_t* value);
  void Trace(const char* line) const;
  void AddSplit(TDMGR_Channel& ch, const TDMGR_VarRef& ref);

  const Clock& clock_;
  std::unique_ptr<TS7Connection> conn_;
  std::array<std::unique_ptr<TDMGR_Channel>, kSlots> channels_;
  Batch batch_;
  std::atomic<bool> debug_{false};
  int lastPdu_ = 0;  // cycle thread

  // Guards the state the event thread shares with the cycle thread: the
  // finished reads waiting to be handed over, the job and pause state, cycle
  // stamps, notification and clock state, the batch flags and the closures.
  mutable CheckedMutex handOverGuard_;
  std::atomic<bool> handOverPending_{false};
  struct SlotState {
    int kind = -1;
    int key = 0;
    uint32_t interval = 0;
    bool reading = false;
    bool due = false;  // read at the next chance, whatever the interval
    uint32_t lastRead = 0;
    uint32_t generation = 0;                      // bumped by every reset
    std::shared_ptr<TDMGR_ReadBuffers> finished;  // waiting for the hand-over
    bool deactivate = false;                      // keyed and single-shot: read once
    void* object = nullptr;                       // single-shot: whom the read is for
  };
  std::array<SlotState, kSlots> slot_;
  Job job_ = Job::None;
  int jobSlot_ = -1;
  uint32_t jobGeneration_ = 0;
  std::shared_ptr<TDMGR_ReadBuffers> jobBuffers_;  // the read the connection is filling
  std::vector<std::shared_ptr<TDMGR_ReadBuffers>> retired_;  // reads cut off by a reset
  uint32_t pause_ = kPauseMode;
  bool connectWanted_ = false;
  // The response watchdog: the link is being set up (until the first mode
  // report), when the PLC was last asked or last answered, and whether the
  // watchdog itself closed the link (its disconnect event is then no news).
  bool linkPending_ = false;
  uint32_t waitSinceMs_ = 0;
  uint32_t responseTimeoutMs_ = kDefaultResponseTimeoutMs;
  bool closedBySilence_ = false;
  uint32_t cycle_ = 0;
  uint32_t readsStarted_ = 0;
  bool firstNotification_ = false;
  bool notifyUnsupported_ = false;
  uint32_t lastModeCycle_ = 0;
  bool refreshPending_ = false;
  uint32_t refreshSentMs_ = 0;
  uint32_t clockInterval_ = 0;
  uint32_t lastClockRead_ = 0;
  DateTime lastPlcTime_;
  DateTime clockScratch_;  // written by the connection while a clock read runs
  DateTime timeToSet_;
  bool setAllowed_ = false;
  bool setPending_ = false;
  ModeClosure modeClosure_;
  DisconnectClosure disconnectClosure_;
  KeyedClosure keyedClosure_;
  RequestClosure requestClosure_;
};

}  // namespace kv
