/*
 * Serves one TCP connection on its own thread: Serve feeds received bytes to a TPKT frame
 * assembler, HandleFrame deals with COTP connect, disconnect and data TPDUs and reassembles DT
 * payloads into whole S7 PDUs, and HandlePdu parses each PDU and dispatches it through tables of
 * job functions, user-data group and subfunction pairs and PI service names. Handlers fill
 * logLine_ and may set pendingMode_, both reset for each PDU; the mode change is requested only
 * after the handler has answered. Replies and server-driven pushes all go through SendRaw under
 * sendGuard_. Answers too large for one PDU keep their rest in segmented_ until follow-ups fetch
 * it.
 */
#include "tools/plcsim/PlcSession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSessionServices.h"

namespace kv::plcsim {

namespace {

// Largest PDU a client may send before the setup has negotiated one.
constexpr size_t kMaxPdu = 960;

}  // namespace

// "0xFFFF" plus its terminator fits the 8-byte buffer; 5 gives "0x0005".
std::string Hex16(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// Control bytes and bytes from 0x7F up become '?', so a name sent by a client cannot break a log
// line.
std::string Printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return s;
}

// Copies group, subfunction and sequence; error 0 and no payload stay, which builds the empty "no
// data" block.
UserDataAnswer AnswerTo(const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  return a;
}

// Searched linearly by the job's first parameter byte; both download request codes share one
// handler.
const PlcSession::JobService PlcSession::kJobServices[] = {
    {kFuncSetup, &PlcSession::OnSetup},
    {kFuncRead, &PlcSession::OnRead},
    {kFuncWrite, &PlcSession::OnWrite},
    {kFuncPiStart, &PlcSession::OnPiService},
    {kFuncPiStop, &PlcSession::OnStop},
    {kFuncStartUpload, &PlcSession::OnStartUpload},
    {kFuncUpload, &PlcSession::OnUploadPiece},
    {kFuncEndUpload, &PlcSession::OnEndUpload},
    {kFuncRequestDownload, &PlcSession::OnRequestDownload},
    {kFuncRequestDownloadRaw, &PlcSession::OnRequestDownload},
};

// Matched on the group and subfunction pair; the same subfunction number can mean different
// services in different groups.
const PlcSession::UserDataService PlcSession::kUserDataServices[] = {
    {kGroupCpu, kSubReadSzl, &PlcSession::OnSzl},
    {kGroupCpu, kSubNotify, &PlcSession::OnSubscribe},
    {kGroupTime, kSubClockRead, &PlcSession::OnClockRead},
    {kGroupTime, kSubClockSet, &PlcSession::OnClockSet},
    {kGroupProgrammer, kSubLedFlash, &PlcSession::OnLedFlash},
    {kGroupSecurity, kSubSetPassword, &PlcSession::OnPasswordSet},
    {kGroupSecurity, kSubClearPassword, &PlcSession::OnPasswordClear},
    {kGroupFile, kSubFileRead, &PlcSession::OnFileRead},
    {kGroupFile, kSubFileList, &PlcSession::OnFileList},
    {kGroupFile, kSubFileInfo, &PlcSession::OnFileInfo},
    {kGroupFile, kSubFileOperation, &PlcSession::OnFileOperation},
    {kGroupFile, kSubFileWrite, &PlcSession::OnFileWrite},
    {kGroupBlock, kSubBlockDir, &PlcSession::OnBlockDir},
    {kGroupBlock, kSubBlockList, &PlcSession::OnBlockList},
    {kGroupBlock, kSubBlockInfo, &PlcSession::OnBlockInfo},
    {kGroupProgrammer, kSubClearAll, &PlcSession::OnMemoryReset},
};

// Matched on the exact service name sent in the PI parameter.
const PlcSession::PiService PlcSession::kPiServices[] = {
    {"P_PROGRAM", &PlcSession::PiStartProgram},
    {"_DELE", &PlcSession::PiDeleteBlock},
    {"_GARB", &PlcSession::PiCompress},
    {"_MODU", &PlcSession::PiCopyToRom},
    {"_INSE", &PlcSession::PiInsertBlock},
};

PlcSession::PlcSession(PlcServer& server, int fd, int id, std::string peer)
    : server_(server),
      fd_(fd),
      id_(id),
      peer_(std::move(peer)),
      assembler_(1024 + kTpktHeaderSize),
      medium_(server.Config().medium) {}

PlcSession::~PlcSession() {
  // The descriptor is closed only here, after the thread has ended, so a Shutdown or Push from
  // another thread never acts on a number already reused.
  Join();
  if (fd_ >= 0) ::close(fd_);
}

void PlcSession::Start() { thread_ = std::thread([this] { Serve(); }); }

// Makes a blocked recv return 0, so Serve leaves its loop and ends the session.
void PlcSession::Shutdown() { ::shutdown(fd_, SHUT_RDWR); }

void PlcSession::Join() {
  if (thread_.joinable()) thread_.join();
}

void PlcSession::Serve() {
  const std::string who = "client " + std::to_string(id_) + " (" + peer_ + ")";
  server_.Log(who + " connected");
  std::vector<uint8_t> buf(4096);
  std::vector<uint8_t> frame;
  bool open = true;
  while (open && !server_.Stopping()) {
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the client closed the link; any other error also ends the session.
    if (n <= 0) break;
    assembler_.Append(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
    // One recv may carry several frames, or only part of one; every complete frame is handled
    // before reading again.
    for (;;) {
      const auto r = assembler_.Next(frame);
      if (r == FrameAssembler::Result::NeedMore) break;
      if (r == FrameAssembler::Result::Bad) {
        server_.Log(who + ": malformed TPKT frame, closing");
        open = false;
        break;
      }
      if (!HandleFrame(frame)) {
        open = false;
        break;
      }
    }
  }
  // Cleared first, so notifiers stop pushing to a link that is going away.
  modeSubscribed_ = false;
  diagnosticSubscribed_ = false;
  if (write_.Active()) server_.Log(who + ": file write broken off, nothing kept");
  write_.Abort();
  ::shutdown(fd_, SHUT_RDWR);
  server_.Log(who + " disconnected");
  // Set last, so the reaper joins only a thread that has done all its work.
  finished_ = true;
}

bool PlcSession::HandleFrame(const std::vector<uint8_t>& frame) {
  const std::string who = "client " + std::to_string(id_);
  switch (FrameTpduType(frame)) {
    case kCotpCR: {
      auto cr = ParseConnectRequest(frame);
      // A second CR on a connected link is treated like a malformed one.
      if (!cr || isoConnected_) {
        server_.Log(who + ": unexpected or malformed CR, closing");
        return false;
      }
      tpduCode_ = AgreeTpduCode(cr->tpduCode, server_.Config().tpduCode);
      // Frames from the client: a TPDU of the agreed size, or a whole PDU of
      // the largest size we may agree to, whichever is larger.
      assembler_.SetMaxFrame(std::max<size_t>(size_t(1) << tpduCode_, server_.Config().maxPduSize + 3) +
                             kTpktHeaderSize);
      // The low byte of the session id picks the reference: id 5 gives 0x4405, and ids 256 apart
      // share it.
      ownRef_ = static_cast<uint16_t>(0x4400 + (id_ & 0xFF));
      peerRef_ = cr->sourceRef;
      auto cc = BuildConnectConfirm(*cr, ownRef_, tpduCode_);
      // A failed send leaves the link unconnected and closes it; in silent mode SendRaw reports
      // success, so the link counts as connected without a CC.
      isoConnected_ = SendRaw(cc);
      if (server_.Logging()) server_.Log(who + ": CR -> CC, TPDU size " + std::to_string(1u << tpduCode_));
      return isoConnected_;
    }
    case kCotpDR:
      server_.Log(who + ": DR");
      return false;
    case kCotpDT: {
      if (!isoConnected_) return false;
      auto du = ParseDataUnit(frame);
      if (!du) {
        server_.Log(who + ": malformed DT, closing");
        return false;
      }
      // Before setup only 960 bytes are allowed; the check covers the PDU gathered so far, so many
      // small TPDUs cannot exceed the limit either.
      const size_t limit = setupDone_ ? pduSize_ : kMaxPdu;
      if (pduBuffer_.size() + du->payload.size() > limit) {
        server_.Log(who + ": PDU larger than negotiated, closing");
        return false;
      }
      pduBuffer_.insert(pduBuffer_.end(), du->payload.begin(), du->payload.end());
      if (!du->last) return true;
      std::vector<uint8_t> pdu;
      // Swapping leaves pduBuffer_ empty for the next PDU.
      pdu.swap(pduBuffer_);
      return HandlePdu(pdu);
    }
    default:
      return true;  // other class 0 TPDUs carry nothing for us
  }
}

bool PlcSession::HandlePdu(std::span<const uint8_t> pdu) {
  const std::string who = "client " + std::to_string(id_);
  ++pduCount_;
  const auto& faults = server_.Config().faults;
  // With closeAfterPdus 3, the fourth PDU closes the link without being answered.
  if (faults.closeAfterPdus != 0 && pduCount_ > faults.closeAfterPdus) {
    server_.Log(who + ": fault injection, closing after " + std::to_string(faults.closeAfterPdus) + " PDUs" +
                (faults.closeWithDr ? " with a DR" : ""));
    if (faults.closeWithDr) SendRaw(BuildDisconnectRequest(peerRef_, ownRef_));
    return false;
  }
  if (pdu.size() < kPduHeaderSize || pdu[0] != kS7ProtocolId) {
    server_.Log(who + ": not an S7 PDU, closing");
    return false;
  }
  auto req = ParseRequestPdu(pdu);
  // Taken from the raw header, so even a PDU that fails to parse is answered with the client's
  // reference.
  const std::array<uint8_t, 2> ref = {pdu[4], pdu[5]};
  logLine_.clear();
  pendingMode_.reset();
  if (!req) {
    logLine_ = "malformed PDU";
    Reply(BuildAck(ref, kErrWrongFrame));
  } else if (!setupDone_ && !(req->type == kPduJob && !req->param.empty() && req->param[0] == kFuncSetup)) {
    server_.Log(who + ": request before setup communication, closing");
    return false;
  } else if (req->type == kPduJob) {
    if (req->param.empty()) {
      logLine_ = "job without function";
      Reply(BuildAck(ref, kErrWrongFrame));
    } else {
      const uint8_t f = req->param[0];
      auto it = std::find_if(std::begin(kJobServices), std::end(kJobServices),
                             [f](const JobService& s) { return s.function == f; });
      if (it == std::end(kJobServices)) {
        logLine_ = "job function " + Hex16(f) + " not served";
        const uint8_t param[] = {f};
        // The answer names the refused function in its one parameter byte.
        Reply(BuildAckData(ref, kErrServiceNotSupported, param, {}));
      } else {
        (this->*(it->handler))(*req);
      }
    }
  } else if (req->type == kPduUserData) {
    auto u = ParseUserData(*req);
    if (!u) {
      logLine_ = "malformed user data";
      Reply(BuildAck(ref, kErrWrongFrame));
    } else {
      auto it = std::find_if(std::begin(kUserDataServices), std::end(kUserDataServices), [&u](const UserDataService& s) {
        return s.group == u->group && s.subfunction == u->subfunction;
      });
      if (it == std::end(kUserDataServices)) {
        logLine_ = "user data group " + std::to_string(u->group) + " subfunction " + Hex16(u->subfunction) + " not served";
        UserDataAnswer a = AnswerTo(*u);
        a.error = kErrServiceNotSupported;
        Reply(BuildUserDataAnswer(ref, a));
      } else {
        (this->*(it->handler))(*req, *u);
      }
    }
  } else if (req->type == kPduAckData) {
    OnAckData(*req);
  } else {
    logLine_ = "PDU type " + std::to_string(req->type) + " ignored";
  }
  if (server_.Logging() && !logLine_.empty()) server_.Log(who + ": " + logLine_);
  // Requested after the answer was sent, so the client gets the answer to its request before the
  // mode notifications it caused.
  if (pendingMode_) server_.RequestMode(*pendingMode_);
  return true;
}

std::optional<uint16_t> PlcSession::InjectedError(const char* service) const {
  const auto& errors = server_.Config().faults.serviceErrors;
  auto it = errors.find(service);
  if (it == errors.end()) return std::nullopt;
  return it->second;
}

uint8_t PlcSession::NextSequence() {
  // Skips 0 when wrapping (255 is followed by 1), since ContinueSegment treats sequence 0 as no
  // follow-up.
  if (++sequence_ == 0) sequence_ = 1;
  return sequence_;
}

void PlcSession::Reply(const std::vector<uint8_t>& pdu) {
  const uint32_t delay = server_.Config().faults.delayMs;
  // Pause ends early when the server stops, so an injected delay does not hold up Stop for its
  // full length.
  if (delay) server_.Pause(delay);
  SendPdu(pdu);
}

// Pushes skip the injected reply delay.
void PlcSession::Push(std::span<const uint8_t> pdu) { SendPdu(pdu); }

bool PlcSession::SendPdu(std::span<const uint8_t> pdu) {
  const auto& faults = server_.Config().faults;
  // A DT TPDU spends 3 of the agreed TPDU size on its own header.
  size_t maxPayload = (size_t(1) << tpduCode_) - 3;
  if (faults.tpduPayloadBytes) maxPayload = std::min(maxPayload, faults.tpduPayloadBytes);
  std::vector<uint8_t> frames;
  AppendDataFrames(frames, pdu, maxPayload);
  return SendRaw(frames);
}

bool PlcSession::SendRaw(std::span<const uint8_t> bytes) {
  const auto& faults = server_.Config().faults;
  // Swallowed whole, so the client sees a live TCP link that never answers.
  if (server_.Silent()) return true;
  std::lock_guard lock(sendGuard_);
  // A segment size of 0 sends all bytes in one piece.
  const size_t chunk = faults.tcpSegmentBytes ? faults.tcpSegmentBytes : bytes.size();
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t n = std::min(chunk, bytes.size() - pos);
    size_t sent = 0;
    while (sent < n) {
      // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the error path below ends the link
      // instead.
      const ssize_t k = ::send(fd_, bytes.data() + pos + sent, n - sent, MSG_NOSIGNAL);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        // A client that stopped reading (send time-out) or went away: end
        // its link rather than let it hold up the threads that notify it.
        ::shutdown(fd_, SHUT_RDWR);
        return false;
      }
      sent += static_cast<size_t>(k);
    }
    pos += n;
    // Separate TCP segments need the previous one to have left.
    if (faults.tcpSegmentBytes && pos < bytes.size()) server_.Pause(faults.tcpSegmentPauseMs);
  }
  return true;
}

void PlcSession::OnSetup(const RequestPdu& r) {
  // F0 00, max jobs calling, max jobs called, PDU size
  if (r.param.size() < 8) {
    logLine_ = "setup: short parameter";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  // The client's PDU size sits in bytes 6-7 of the parameter.
  const uint16_t asked = GetBE16(r.param.data() + 6);
  logLine_ = "setup";
  // An injected error echoes the client's first 8 parameter bytes.
  if (ReplyInjectedError(r, "setup", r.param.first(8))) return;
  // The agreed size is never above the configured maximum nor below 64: with maximum 960, 240
  // gives 240, 32 gives 64 and 2000 gives 960.
  pduSize_ = std::clamp<uint16_t>(std::min(asked, server_.Config().maxPduSize), 64, server_.Config().maxPduSize);
  setupDone_ = true;
  // One job at a time per connection: jobs that a client queues are answered in order.
  std::vector<uint8_t> param = {kFuncSetup, 0x00, 0, 1, 0, 1, 0, 0};
  PutBE16(param.data() + 6, pduSize_);
  logLine_ = "setup: PDU size " + std::to_string(asked) + " asked, " + std::to_string(pduSize_) + " agreed";
  Reply(BuildAckData(r.ref, kS7Ok, param, {}));
}

void PlcSession::OnPiService(const RequestPdu& r) {
  // 28, 6 unspecified bytes, FD, argument length, arguments, name length, name
  ByteReader p(r.param);
  // Function byte, 6 unspecified bytes and FD make 8; p.ok() is checked once after all reads.
  p.Skip(8);
  const uint16_t argLen = p.BE16();
  auto args = p.Bytes(argLen);
  const uint8_t nameLen = p.U8();
  auto nameBytes = p.Bytes(nameLen);
  if (!p.ok()) {
    logLine_ = "PI service: malformed parameter";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  const std::string name(nameBytes.begin(), nameBytes.end());
  auto it = std::find_if(std::begin(kPiServices), std::end(kPiServices),
                         [&name](const PiService& s) { return name == s.name; });
  // A name not in the table, or a handler that returns this error, is logged as not served.
  uint16_t err = kErrServiceNotSupported;
  if (it != std::end(kPiServices)) err = (this->*(it->handler))(args);
  if (err == kErrServiceNotSupported) logLine_ = "PI service \"" + Printable(name) + "\" not served";
  std::vector<uint8_t> param = {kFuncPiStart};
  // The CPU says "already in that mode" with a parameter byte after the function.
  if (err == kErrNoResources) param.push_back(0x03);
  Reply(BuildAckData(r.ref, err, param, {}));
}

void PlcSession::ReplySegment(const std::array<uint8_t, 2>& ref) {
  auto& s = segmented_;
  // The payload of a user-data answer follows 10 header, 12 parameter and 4 data-head bytes.
  const size_t room = (pduSize_ - kUdPayload) / s.unit * s.unit;
  const size_t n = std::min(room, s.data.size() - s.pos);
  UserDataAnswer a;
  a.group = s.group;
  a.subfunction = s.subfunction;
  a.sequence = s.sequence;
  a.hasPayload = true;
  a.payload = std::span<const uint8_t>(s.data.data() + s.pos, n);
  s.pos += n;
  a.more = s.pos < s.data.size();
  auto pdu = BuildUserDataAnswer(ref, a);
  // The payload span points into s.data, so the answer is built before the data is cleared.
  if (!a.more) {
    s.active = false;
    s.data.clear();
  }
  Reply(pdu);
}

// Replaces any unfinished segmented answer; a new sequence number ties the follow-ups to this one.
void PlcSession::AnswerInPieces(const RequestPdu& r, const UserDataRequest& u, std::vector<uint8_t> data,
                                size_t unit) {
  segmented_.active = true;
  segmented_.group = u.group;
  segmented_.subfunction = u.subfunction;
  segmented_.sequence = NextSequence();
  segmented_.data = std::move(data);
  segmented_.pos = 0;
  segmented_.unit = unit;
  ReplySegment(r.ref);
}

void PlcSession::ReplyUserData(const RequestPdu& r, const UserDataRequest& u, uint16_t error) {
  UserDataAnswer a = AnswerTo(u);
  a.error = error;
  if (error != 0) logLine_ += ": error " + Hex16(error);
  Reply(BuildUserDataAnswer(r.ref, a));
}

// The payload is used only while the answer is built, so it may point into the caller's temporary
// data.
void PlcSession::ReplyUserData(const RequestPdu& r, const UserDataRequest& u, std::span<const uint8_t> payload) {
  UserDataAnswer a = AnswerTo(u);
  a.hasPayload = true;
  a.payload = payload;
  Reply(BuildUserDataAnswer(r.ref, a));
}

// True when an error was configured for the service and already answered; the caller must then
// send nothing more.
bool PlcSession::ReplyInjectedError(const RequestPdu& r, const UserDataRequest& u, const char* service) {
  auto err = InjectedError(service);
  if (!err) return false;
  logLine_ += ": injected error " + Hex16(*err);
  UserDataAnswer a = AnswerTo(u);
  a.error = *err;
  Reply(BuildUserDataAnswer(r.ref, a));
  return true;
}

bool PlcSession::ReplyInjectedError(const RequestPdu& r, const char* service, std::span<const uint8_t> param) {
  auto err = InjectedError(service);
  if (!err) return false;
  logLine_ += ": injected error " + Hex16(*err);
  Reply(BuildAckData(r.ref, *err, param, {}));
  return true;
}

// False for a fresh request, which the caller handles itself; a follow-up that does not match the
// active group, subfunction and sequence gets an invalid-request error.
bool PlcSession::ContinueSegment(const RequestPdu& r, const UserDataRequest& u, const char* what) {
  if (u.method != kUdMethodResponse || u.sequence == 0) return false;
  logLine_ = std::string(what) + " follow-up, sequence " + std::to_string(u.sequence);
  if (!segmented_.active || segmented_.group != u.group || segmented_.subfunction != u.subfunction ||
      segmented_.sequence != u.sequence) {
    ReplyUserData(r, u, kErrInvalidRequest);
    return true;
  }
  ReplySegment(r.ref);
  return true;
}

}  // namespace kv::plcsim
