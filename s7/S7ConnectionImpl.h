#pragma once
// Inside of TS7Connection, shared by its source files.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CheckedMutex.h"
#include "s7/ISOTcp.h"
#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"

namespace kv {

// Events collected while the lock is held and raised after it is released,
// so that no callback ever runs under the lock.
struct S7Actions {
  enum Kind { kConnected, kWorkBegin, kWorkProgress, kWorkEnd, kMode, kDiag };
  struct Entry {
    Kind kind = kConnected;
    int aid = 0;
    bool operand = false;
    bool block = false;
    TS7DataRecord data;
    TS7OperandRecord op;
    TS7BlockRecord blk;
    int mode = 0;
    const uint8_t* diag = nullptr;
    TS7Connection::ModeHandler modeHandler;
    TS7Connection::DiagHandler diagHandler;
  };
  // Four fit in place, enough for any one packet today; more go to `extra`,
  // so nothing is lost and the usual path never allocates. Each extra entry
  // is its own allocation, so the ones already handed out never move.
  static constexpr int kInPlace = 4;
  std::array<Entry, kInPlace> entries;
  std::vector<std::unique_ptr<Entry>> extra;
  int count = 0;
  bool abortLink = false;      // the partner broke the protocol: end the link
  bool startOrderAfter = false;  // start the pending job once OnConnected has run
  // A synchronous job ended: its caller is woken only after the events that
  // came with the end (the last piece) have run.
  bool signalDone = false;
  Entry& Add(Kind k) {
    Entry* e;
    if (count < kInPlace) {
      e = &entries[static_cast<size_t>(count)];
      *e = Entry{};
    } else {
      e = extra.emplace_back(std::make_unique<Entry>()).get();
    }
    ++count;
    e->kind = k;
    return *e;
  }
  Entry& At(int i) {
    return i < kInPlace ? entries[static_cast<size_t>(i)] : *extra[static_cast<size_t>(i - kInPlace)];
  }
  void Clear() {
    count = 0;
    extra.clear();
  }
};

// Where a job is: set up and waiting for the link, its request on the wire,
// or (synchronous jobs only) finished and waiting for its caller to collect
// the result.
enum class S7JobState : uint8_t { kIdle, kSetUp, kSent, kDoneOk, kDoneError };

// The S7 link on top of the transport: the setup PDU is exchanged while
// negotiating; jobs run only when established.
enum class S7LinkState : uint8_t { kDown, kConnecting, kNegotiating, kEstablished };

struct S7Job {
  int kind = 0;
  S7JobState state = S7JobState::kIdle;
  int result = 0;
  bool sync = false;
  const s7_any* items = nullptr;
  int count = 0;
  const uint8_t* input = nullptr;
  int inputLen = 0;
  uint8_t* output = nullptr;
  int outputSize = 0;  // capacity
  int delivered = 0;   // bytes delivered
  const uint8_t* outPtr = nullptr;  // record data pointer when there is no output buffer
  uint16_t expectedRef = 0;
  uint8_t seq = 0;
  int cursor = 0;       // items or bytes done / responses seen
  int valueOffset = 0;  // value bytes done
  int batch = 0;        // items in the request now outstanding
  int batchBytes = 0;   // value bytes in it
  uint8_t group = 0, sub = 0;
  uint16_t szlId = 0, szlIndex = 0;
  uint8_t mask = 0;
  DateTime* dtOut = nullptr;
  uint8_t bcd[8] = {};
  // Blocks and files.
  int phase = 0;
  bool begun = false;  // OnWorkBegin raised before the first request
  uint16_t typeWord = 0;  // type characters, big-endian
  uint16_t blockNumber = 0;
  char blockName[13] = {};
  uint32_t blockSize = 0;  // total of the transfer now running
  uint32_t done = 0;       // bytes of it received or sent
  uint8_t uploadId = 0;
  uint8_t pinBlock[16] = {};
  const uint8_t* name = nullptr;  // device path of a file write
  size_t nameLen = 0;
  uint16_t attr = 0;
};

struct TS7Connection::Impl {
  using Handler = void (Impl::*)(const uint8_t* pdu, size_t len, S7Actions& a);
  enum Slot { kSlotRequest, kSlotAck, kSlotAckData, kSlotUserData };

  explicit Impl(TS7Connection* s);

  TS7Connection* self;
  // Guards everything below; the functions that need it assert it at entry.
  mutable CheckedMutex lock;
  std::condition_variable_any linkCv;  // link state changes, for ConnectAndWait
  uint64_t linkEnds = 0;

  std::string host;
  std::string localTsap = "0100";
  std::string remoteTsap = "0102";
  uint16_t port = kIsoTcpPort;
  bool debug = false;

  std::shared_ptr<TISOTcp> transport;
  S7LinkState linkState = S7LinkState::kDown;
  int pduSize = 0;
  uint16_t refCounter = 0;

  uint8_t pdu[s7proto::kMaxPduSize];
  size_t pduFill = 0;
  uint8_t req[2][s7proto::kMaxPduSize];
  int reqToggle = 0;

  ManualResetEvent done;
  Handler slots[4] = {};
  S7Job job;

  ModeHandler modeHandler;
  DiagHandler diagHandler;

  bool identified = false;
  std::string identTexts[6];
  std::vector<uint8_t> identBuf;
  size_t identFill = 0;

  std::function<void(const uint8_t*, size_t)> testSink;
  // Where PLC_CreateFolder and its kin build their file-operation request.
  uint8_t fileOp[s7proto::kFileOpAreaSize] = {};

  // --- core (S7Connection.cpp) ---
  void Trace(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  int ConnectStart(std::shared_ptr<TISOTcp>* started, std::shared_ptr<TISOTcp>* old);
  int ConnectNow();
  void OnISOStatus(TISOTcp* from, int state);
  void OnISOPacket(TISOTcp* from, const uint8_t* data, size_t len);
  void ProcessPacketLocked(const uint8_t* data, size_t len, S7Actions& a);
  void Dispatch(const uint8_t* p, size_t len, S7Actions& a);
  void NegotiateLocked();
  void OnNegotiate(const uint8_t* p, size_t len, S7Actions& a);
  void LinkEndedLocked(S7Actions& a);
  void Fire(S7Actions& a);
  void AfterActions(S7Actions& a, TISOTcp* from);
  void AbortLink(TISOTcp* from);

  uint8_t* GetBuffer(size_t size);
  uint16_t NextRef() {
    KV_ASSERT_HELD(lock);
    return refCounter++;
  }
  int SendLocked(const uint8_t* buf, size_t len, S7Actions& a);
  void ClearSlots() {
    KV_ASSERT_HELD(lock);
    slots[0] = slots[1] = slots[2] = slots[3] = nullptr;
  }
  void ClearJob() {
    KV_ASSERT_HELD(lock);
    job = S7Job{};
  }
  bool JobBusy() const {
    KV_ASSERT_HELD(lock);
    return job.state != S7JobState::kIdle;
  }
  bool JobRunning() const { return job.state == S7JobState::kSetUp || job.state == S7JobState::kSent; }
  bool Established() const { return linkState == S7LinkState::kEstablished; }
  // Ends the running job: a waiting caller is woken, otherwise OnWorkEnd is queued.
  void EndJob(int result, S7Actions& a);
  void AbortJobLocked(int result);
  // The common pattern of every PLC_... entry once the job record is filled.
  int RunJob(const S7Job& j, bool wait, bool keepConnected, int* delivered = nullptr);
  // RunJob for a job that delivers into the caller's buffer: `size` gives its
  // capacity and, after a waited job, receives the bytes delivered.
  int RunOutputJob(S7Job j, void* buffer, int* size, bool wait, bool keepConnected);
  void StartOrderLocked(S7Actions& a);

  // --- variables (S7Variables.cpp) ---
  int CheckOperandJob(const s7_any* items, const void* buffer, int count, int size);  // takes the lock
  void FetchOperand(S7Actions& a);
  void OnFetchRes(const uint8_t* p, size_t len, S7Actions& a);
  void WriteOperand(S7Actions& a);
  void OnWriteRes(const uint8_t* p, size_t len, S7Actions& a);
  void OnOperandErr(const uint8_t* p, size_t len, S7Actions& a);

  // --- information services (S7Info.cpp) ---
  void RequestSSL(S7Actions& a);
  void OnSSL(const uint8_t* p, size_t len, S7Actions& a);
  void OnPlcIdent(const uint8_t* p, size_t len, S7Actions& a);
  void OnPlcIdentDone();
  void OnProtect(const uint8_t* p, size_t len, S7Actions& a);
  void OnModeRefresh(const uint8_t* p, size_t len, S7Actions& a);
  void SetModeStop(S7Actions& a);
  void SetModeStart(S7Actions& a);
  void OnModeRun(const uint8_t* p, size_t len, S7Actions& a);
  void OnModeStop(const uint8_t* p, size_t len, S7Actions& a);
  void OnModeAck(const uint8_t* p, size_t len, S7Actions& a);
  void SubsNotify(S7Actions& a);
  void OnNotifyRes(const uint8_t* p, size_t len, S7Actions& a);
  void OnNotifyService(const uint8_t* p, size_t len, S7Actions& a);
  void TimeGet(S7Actions& a);
  void TimeSet(S7Actions& a);
  void OnTime(const uint8_t* p, size_t len, S7Actions& a);
  void LedFlash(S7Actions& a);
  void OnLedFlash(const uint8_t* p, size_t len, S7Actions& a);
  void SetProtect(S7Actions& a);
  void OnSetProtect(const uint8_t* p, size_t len, S7Actions& a);
  void SynchData(S7Actions& a);
  void OnSynchData(const uint8_t* p, size_t len, S7Actions& a);
  void ASynchData(S7Actions& a);
  void OnASynchData(const uint8_t* p, size_t len, S7Actions& a);
  int Notify(ModeHandler mode, DiagHandler diag);

  // --- blocks (S7Blocks.cpp) ---
  static TS7BlockRecord BlockRecordOf(const S7Job& j);
  // From the caller's thread the first request waits until OnWorkBegin has
  // run; true when the request method must return now.
  bool DeferForBegin(S7Actions& a);
  void AddBlockEvent(S7Actions::Kind kind, S7Actions& a, const uint8_t* piece = nullptr, size_t pieceLen = 0);
  void UploadBlock(S7Actions& a);
  void UploadBlockPin(S7Actions& a);
  void UploadStep(S7Actions& a);
  void OnReadBlockInfo(const uint8_t* p, size_t len, S7Actions& a);
  void OnUpload(const uint8_t* p, size_t len, S7Actions& a);
  void OnUploadErr(const uint8_t* p, size_t len, S7Actions& a);
  int StartDownload(int kind, const void* buffer, int len, bool keepConnected, bool wait);
  void DownloadBlock(S7Actions& a);
  void NextDownloadBlock(S7Actions& a);
  void OnDownloadReq(const uint8_t* p, size_t len, S7Actions& a);
  void OnDownloadRes(const uint8_t* p, size_t len, S7Actions& a);
  void OnDownloadErr(const uint8_t* p, size_t len, S7Actions& a);
  void GetBlockDir(S7Actions& a);
  void OnBlockDir(const uint8_t* p, size_t len, S7Actions& a);
  void GetBlockList(S7Actions& a);
  void OnBlockList(const uint8_t* p, size_t len, S7Actions& a);
  void GetBlockInfo(S7Actions& a);
  void OnBlockInfo(const uint8_t* p, size_t len, S7Actions& a);
  void PiService(S7Actions& a);
  void OnPiRes(const uint8_t* p, size_t len, S7Actions& a);
  void OnPiAck(const uint8_t* p, size_t len, S7Actions& a);
  void ClearAll(S7Actions& a);
  void OnClearAll(const uint8_t* p, size_t len, S7Actions& a);

  // --- files (S7Files.cpp) ---
  int FileOperation(uint16_t op, const char* path, int len, bool keepConnected, bool wait);
  void DownloadFile(S7Actions& a);
  void OnDownloadFile(const uint8_t* p, size_t len, S7Actions& a);
};

}  // namespace kv
