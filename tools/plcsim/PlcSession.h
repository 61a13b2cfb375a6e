#pragma once
// One client connection of the soft PLC: ISO transport set-up, PDU
// reassembly, the S7 services and the injected faults. Runs on its own thread;
// other threads only push notifications through Push().
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tools/plcsim/IsoFrame.h"
#include "tools/plcsim/PlcBlocks.h"
#include "tools/plcsim/PlcMedium.h"
#include "tools/plcsim/PlcPdu.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

class PlcServer;

class PlcSession {
 public:
  PlcSession(PlcServer& server, int fd, int id, std::string peer);
  ~PlcSession();
  PlcSession(const PlcSession&) = delete;
  PlcSession& operator=(const PlcSession&) = delete;

  void Start();
  // Serves the connection on the calling thread until it closes (Start()
  // runs this on the session's own thread).
  void Serve();
  void Shutdown();  // wakes the thread; the link closes
  void Join();
  bool Finished() const { return finished_; }
  bool ModeSubscribed() const { return modeSubscribed_; }
  bool DiagnosticSubscribed() const { return diagnosticSubscribed_; }
  // Sends a PDU that the PLC starts on its own (a notification).
  void Push(std::span<const uint8_t> pdu);

 private:
  // Framing and dispatch (PlcSession.cpp).
  bool HandleFrame(const std::vector<uint8_t>& frame);
  bool HandlePdu(std::span<const uint8_t> pdu);
  void Reply(const std::vector<uint8_t>& pdu);
  bool SendPdu(std::span<const uint8_t> pdu);
  bool SendRaw(std::span<const uint8_t> bytes);
  std::optional<uint16_t> InjectedError(const char* service) const;
  uint8_t NextSequence();

  // Services. Each answers through Reply() and sets logLine_.
  void OnSetup(const RequestPdu& r);
  // PI services by name; their handlers get the argument bytes after the name lookup.
  void OnPiService(const RequestPdu& r);
  // A follow-up asking for the next piece of a segmented answer; false when
  // `u` is a first request.
  bool ContinueSegment(const RequestPdu& r, const UserDataRequest& u, const char* what);
  void ReplyUserData(const RequestPdu& r, const UserDataRequest& u, uint16_t error);
  void ReplyUserData(const RequestPdu& r, const UserDataRequest& u, std::span<const uint8_t> payload);
  // Answers `u` with the error the configuration injects into `service`, if
  // any, and adds it to logLine_; false when there is none.
  bool ReplyInjectedError(const RequestPdu& r, const UserDataRequest& u, const char* service);
  // The same for a job, acknowledged with `param`.
  bool ReplyInjectedError(const RequestPdu& r, const char* service, std::span<const uint8_t> param);
  // Sends the next piece of a segmented user-data answer.
  void ReplySegment(const std::array<uint8_t, 2>& ref);
  // Begins a segmented answer to `u` with `data` and sends its first piece.
  void AnswerInPieces(const RequestPdu& r, const UserDataRequest& u, std::vector<uint8_t> data, size_t unit = 1);

  // Variables (PlcSessionVariables.cpp).
  void OnRead(const RequestPdu& r);
  void OnWrite(const RequestPdu& r);

  // System status lists and protection (PlcSessionInfo.cpp).
  void OnSzl(const RequestPdu& r, const UserDataRequest& u);
  void OnPasswordSet(const RequestPdu& r, const UserDataRequest& u);
  void OnPasswordClear(const RequestPdu& r, const UserDataRequest& u);

  // Mode, clock and LED (PlcSessionMode.cpp).
  uint16_t PiStartProgram(std::span<const uint8_t> args);
  void OnStop(const RequestPdu& r);
  void OnSubscribe(const RequestPdu& r, const UserDataRequest& u);
  void OnClockRead(const RequestPdu& r, const UserDataRequest& u);
  void OnClockSet(const RequestPdu& r, const UserDataRequest& u);
  void OnLedFlash(const RequestPdu& r, const UserDataRequest& u);

  // Files on the data medium (PlcSessionFiles.cpp).
  void OnFileRead(const RequestPdu& r, const UserDataRequest& u);
  void OnFileList(const RequestPdu& r, const UserDataRequest& u);
  void OnFileInfo(const RequestPdu& r, const UserDataRequest& u);
  void OnFileOperation(const RequestPdu& r, const UserDataRequest& u);
  void OnFileWrite(const RequestPdu& r, const UserDataRequest& u);
  // Read, listing and information share this: check, produce, answer in pieces.
  void FileAnswer(const RequestPdu& r, const UserDataRequest& u, const char* service, const char* what,
                  uint16_t (PlcMedium::*produce)(std::span<const uint8_t>, std::vector<uint8_t>&) const);

  // Block store (PlcSessionBlocks.cpp).
  void OnStartUpload(const RequestPdu& r);
  void OnUploadPiece(const RequestPdu& r);
  void OnEndUpload(const RequestPdu& r);
  void OnBlockDir(const RequestPdu& r, const UserDataRequest& u);
  void OnBlockList(const RequestPdu& r, const UserDataRequest& u);
  void OnBlockInfo(const RequestPdu& r, const UserDataRequest& u);
  void OnMemoryReset(const RequestPdu& r, const UserDataRequest& u);
  uint16_t PiDeleteBlock(std::span<const uint8_t> args);
  uint16_t PiCompress(std::span<const uint8_t> args);
  uint16_t PiCopyToRom(std::span<const uint8_t> args);
  DeviceConnRef ConnRefOfLink() const;
  void OnRequestDownload(const RequestPdu& r);
  void OnAckData(const RequestPdu& r);
  void SendDownloadRequest(uint8_t function, uint16_t error);
  uint16_t PiInsertBlock(std::span<const uint8_t> args);

  using JobHandler = void (PlcSession::*)(const RequestPdu&);
  struct JobService {
    uint8_t function;
    JobHandler handler;
  };
  using UserDataHandler = void (PlcSession::*)(const RequestPdu&, const UserDataRequest&);
  struct UserDataService {
    uint8_t group;
    uint8_t subfunction;
    UserDataHandler handler;
  };
  using PiHandler = uint16_t (PlcSession::*)(std::span<const uint8_t>);
  struct PiService {
    const char* name;
    PiHandler handler;
  };
  static const JobService kJobServices[];
  static const UserDataService kUserDataServices[];
  static const PiService kPiServices[];

  PlcServer& server_;
  int fd_;
  int id_;
  std::string peer_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> modeSubscribed_{false};
  std::atomic<bool> diagnosticSubscribed_{false};
  std::mutex sendGuard_;  // one frame sequence at a time on the socket

  // Owned by the session thread.
  bool isoConnected_ = false;
  bool setupDone_ = false;
  uint16_t pduSize_ = 240;
  uint8_t tpduCode_ = kCotpTpduCodeDefault;
  uint16_t ownRef_ = 0;   // COTP references of the CR/CC exchange
  uint16_t peerRef_ = 0;
  FrameAssembler assembler_;
  std::vector<uint8_t> pduBuffer_;
  uint32_t pduCount_ = 0;
  std::string logLine_;
  std::optional<CpuMode> pendingMode_;
  bool passwordAccepted_ = false;
  uint8_t sequence_ = 0;
  struct Segmented {
    bool active = false;
    uint8_t group = 0, subfunction = 0, sequence = 0;
    std::vector<uint8_t> data;
    size_t pos = 0;
    size_t unit = 1;  // pieces are whole multiples of this (list entries)
  } segmented_;
  PlcMedium medium_;
  MediumWrite write_;
  uint8_t writeSequence_ = 0;
  struct Upload {
    bool active = false;
    uint8_t id = 0;
    std::vector<uint8_t> data;
    size_t pos = 0;
  } upload_;
  // A block download: the client asked to load a block; we ask for its pieces.
  struct Download {
    bool active = false;
    bool raw = false;
    BlockConfig block;
    uint32_t total = 0;
    uint16_t ref = 0;
  } download_;
  std::vector<BlockConfig> passive_;  // loaded, waiting for "_INSE"
};

}  // namespace kv::plcsim
