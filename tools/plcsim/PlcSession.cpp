#include "tools/plcsim/PlcSession.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/S7DateTime.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSzl.h"

namespace kv::plcsim {

namespace {

// Largest PDU a client may send before the setup has negotiated one.
constexpr size_t kMaxPdu = 960;

std::string Hex16(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

const char* ModeName(CpuMode m) {
  switch (m) {
    case CpuMode::Stop: return "STOP";
    case CpuMode::Startup: return "STARTUP";
    case CpuMode::Run: return "RUN";
  }
  return "?";
}

std::string AreaText(const AnyAddress& a) {
  char b[48];
  switch (a.area) {
    case kAreaInputs: std::snprintf(b, sizeof b, "I%u", a.bitAddress >> 3); break;
    case kAreaOutputs: std::snprintf(b, sizeof b, "Q%u", a.bitAddress >> 3); break;
    case kAreaFlags: std::snprintf(b, sizeof b, "M%u", a.bitAddress >> 3); break;
    case kAreaDB:
    case kAreaDI: std::snprintf(b, sizeof b, "DB%u.%u", a.db, a.bitAddress >> 3); break;
    case kAreaTimer: std::snprintf(b, sizeof b, "T%u", a.bitAddress & 0xFFFF); break;
    case kAreaCounter: std::snprintf(b, sizeof b, "C%u", a.bitAddress & 0xFFFF); break;
    default: std::snprintf(b, sizeof b, "area0x%02X", a.area); break;
  }
  std::string s = b;
  if (a.type == static_cast<uint8_t>(DataType::Bool)) s += "." + std::to_string(a.bitAddress & 7);
  return s + "x" + std::to_string(a.count);
}

// Reads the item addresses of a read or write request. nullopt when
// the parameter block does not hold `count` of them.
std::optional<std::vector<AnyAddress>> ParseItems(std::span<const uint8_t> param) {
  ByteReader r(param);
  r.Skip(1);
  const uint8_t count = r.U8();
  std::vector<AnyAddress> items;
  for (uint8_t i = 0; i < count && r.ok(); ++i) {
    const uint8_t itemKind = r.U8();
    const uint8_t len = r.U8();
    auto body = r.Bytes(len);
    if (!r.ok() || itemKind != kItemSpec) return std::nullopt;
    AnyAddress a;
    if (len >= kItemSpecLen) {
      ByteReader b(body);
      a.syntax = b.U8();
      a.type = b.U8();
      a.count = b.BE16();
      a.db = b.BE16();
      a.area = b.U8();
      a.bitAddress = (uint32_t(b.U8()) << 16) | b.BE16();
    } else {
      a.syntax = 0;  // answered as "type not supported"
    }
    items.push_back(a);
  }
  if (!r.ok() || count == 0) return std::nullopt;
  return items;
}

// Names from the network go into the log with control characters masked.
std::string Printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  }
  return s;
}

uint8_t ModePushCode(CpuMode m) {
  switch (m) {
    case CpuMode::Stop: return 0;
    case CpuMode::Startup: return 1;
    case CpuMode::Run: return 2;
  }
  return 0;
}

}  // namespace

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
  Join();
  if (fd_ >= 0) ::close(fd_);
}

void PlcSession::Start() { thread_ = std::thread([this] { Serve(); }); }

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
    if (n <= 0) break;
    assembler_.Append(std::span<const uint8_t>(buf.data(), static_cast<size_t>(n)));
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
  modeSubscribed_ = false;
  diagnosticSubscribed_ = false;
  if (write_.Active()) server_.Log(who + ": file write broken off, nothing kept");
  write_.Abort();
  ::shutdown(fd_, SHUT_RDWR);
  server_.Log(who + " disconnected");
  finished_ = true;
}

bool PlcSession::HandleFrame(const std::vector<uint8_t>& frame) {
  const std::string who = "client " + std::to_string(id_);
  switch (FrameTpduType(frame)) {
    case kCotpCR: {
      auto cr = ParseConnectRequest(frame);
      if (!cr || isoConnected_) {
        server_.Log(who + ": unexpected or malformed CR, closing");
        return false;
      }
      tpduCode_ = AgreeTpduCode(cr->tpduCode, server_.Config().tpduCode);
      // Frames from the client: a TPDU of the agreed size, or a whole PDU of
      // the largest size we may agree to, whichever is larger.
      assembler_.SetMaxFrame(std::max<size_t>(size_t(1) << tpduCode_, server_.Config().maxPduSize + 3) +
                             kTpktHeaderSize);
      ownRef_ = static_cast<uint16_t>(0x4400 + (id_ & 0xFF));
      peerRef_ = cr->sourceRef;
      auto cc = BuildConnectConfirm(*cr, ownRef_, tpduCode_);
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
      const size_t limit = setupDone_ ? pduSize_ : kMaxPdu;
      if (pduBuffer_.size() + du->payload.size() > limit) {
        server_.Log(who + ": PDU larger than negotiated, closing");
        return false;
      }
      pduBuffer_.insert(pduBuffer_.end(), du->payload.begin(), du->payload.end());
      if (!du->last) return true;
      std::vector<uint8_t> pdu;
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
        UserDataAnswer a;
        a.group = u->group;
        a.subfunction = u->subfunction;
        a.sequence = u->sequence;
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
  if (++sequence_ == 0) sequence_ = 1;
  return sequence_;
}

void PlcSession::Reply(const std::vector<uint8_t>& pdu) {
  const uint32_t delay = server_.Config().faults.delayMs;
  if (delay) server_.Pause(delay);
  SendPdu(pdu);
}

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
  std::lock_guard lock(sendGuard_);
  const size_t chunk = faults.tcpSegmentBytes ? faults.tcpSegmentBytes : bytes.size();
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t n = std::min(chunk, bytes.size() - pos);
    size_t sent = 0;
    while (sent < n) {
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
  const uint16_t asked = GetBE16(r.param.data() + 6);
  if (auto err = InjectedError("setup")) {
    logLine_ = "setup: injected error " + Hex16(*err);
    Reply(BuildAckData(r.ref, *err, r.param.first(8), {}));
    return;
  }
  pduSize_ = std::clamp<uint16_t>(std::min(asked, server_.Config().maxPduSize), 64, server_.Config().maxPduSize);
  setupDone_ = true;
  // One job at a time per connection: jobs that a client queues are answered in order.
  std::vector<uint8_t> param = {kFuncSetup, 0x00, 0, 1, 0, 1, 0, 0};
  PutBE16(param.data() + 6, pduSize_);
  logLine_ = "setup: PDU size " + std::to_string(asked) + " asked, " + std::to_string(pduSize_) + " agreed";
  Reply(BuildAckData(r.ref, kS7Ok, param, {}));
}

void PlcSession::OnRead(const RequestPdu& r) {
  auto items = ParseItems(r.param);
  if (!items || items->size() > (pduSize_ - 12u) / 12u) {
    logLine_ = "read: malformed or too many items";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  if (auto err = InjectedError("read")) {
    logLine_ = "read: injected error " + Hex16(*err);
    const uint8_t param[] = {kFuncRead, 0};
    Reply(BuildAckData(r.ref, *err, param, {}));
    return;
  }
  auto results = server_.Memory().Read(*items);
  std::vector<uint8_t> data;
  std::string codes;
  for (size_t i = 0; i < results.size(); ++i) {
    const auto& it = results[i];
    const size_t at = data.size();
    data.resize(at + 4);
    data[at] = it.code;
    if (it.code == kRetOk) {
      data[at + 1] = it.transport;
      PutBE16(data.data() + at + 2, it.length);
      data.insert(data.end(), it.data.begin(), it.data.end());
      // Items are aligned to even offsets; the last one needs no fill byte.
      if ((it.data.size() & 1) && i + 1 < results.size()) data.push_back(0);
    }
    char c[8];
    std::snprintf(c, sizeof c, "%02X", it.code);
    codes += (i ? "," : "") + AreaText((*items)[i]) + "=" + c;
  }
  if (kPduAckHeaderSize + 2 + data.size() > pduSize_) {
    logLine_ = "read: answer would exceed the PDU size";
    const uint8_t param[] = {kFuncRead, 0};
    Reply(BuildAckData(r.ref, kErrWrongFrame, param, {}));
    return;
  }
  logLine_ = "read " + std::to_string(results.size()) + " items: " + codes;
  const uint8_t param[] = {kFuncRead, static_cast<uint8_t>(results.size())};
  Reply(BuildAckData(r.ref, kS7Ok, param, data));
}

void PlcSession::OnWrite(const RequestPdu& r) {
  auto items = ParseItems(r.param);
  if (!items) {
    logLine_ = "write: malformed items";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  std::vector<WriteItem> writes;
  ByteReader d(r.data);
  for (size_t i = 0; i < items->size(); ++i) {
    WriteItem w;
    w.address = (*items)[i];
    d.Skip(1);  // reserved return code byte
    w.transport = d.U8();
    w.length = d.BE16();
    const size_t bytes = TransportCountsBits(w.transport) ? (size_t(w.length) + 7) / 8 : w.length;
    w.data = d.Bytes(bytes);
    if ((bytes & 1) && i + 1 < items->size()) d.Skip(1);
    if (!d.ok()) break;
    writes.push_back(w);
  }
  if (!d.ok()) {
    logLine_ = "write: data items do not match the item list";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  if (auto err = InjectedError("write")) {
    logLine_ = "write: injected error " + Hex16(*err);
    const uint8_t param[] = {kFuncWrite, 0};
    Reply(BuildAckData(r.ref, *err, param, {}));
    return;
  }
  auto codes = server_.Memory().Write(writes);
  std::string text;
  for (size_t i = 0; i < codes.size(); ++i) {
    char c[8];
    std::snprintf(c, sizeof c, "%02X", codes[i]);
    text += (i ? "," : "") + AreaText(writes[i].address) + "=" + c;
  }
  logLine_ = "write " + std::to_string(codes.size()) + " items: " + text;
  const uint8_t param[] = {kFuncWrite, static_cast<uint8_t>(codes.size())};
  Reply(BuildAckData(r.ref, kS7Ok, param, codes));
}

void PlcSession::OnPiService(const RequestPdu& r) {
  // 28, 6 unspecified bytes, FD, argument length, arguments, name length, name
  ByteReader p(r.param);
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
  uint16_t err = kErrServiceNotSupported;
  if (it != std::end(kPiServices)) err = (this->*(it->handler))(args);
  if (err == kErrServiceNotSupported) logLine_ = "PI service \"" + Printable(name) + "\" not served";
  std::vector<uint8_t> param = {kFuncPiStart};
  // The CPU says "already in that mode" with a parameter byte after the function.
  if (err == kErrNoResources) param.push_back(0x03);
  Reply(BuildAckData(r.ref, err, param, {}));
}

uint16_t PlcSession::PiStartProgram(std::span<const uint8_t>) {
  if (auto err = InjectedError("start")) {
    logLine_ = "start: injected error " + Hex16(*err);
    return *err;
  }
  const CpuMode m = server_.Mode();
  if (m != CpuMode::Stop) {
    logLine_ = std::string("start: already ") + ModeName(m);
    return kErrNoResources;
  }
  logLine_ = "start (warm restart)";
  pendingMode_ = CpuMode::Run;
  return kS7Ok;
}

void PlcSession::OnStop(const RequestPdu& r) {
  // 29, 5 unspecified bytes, name length, name
  ByteReader p(r.param);
  p.Skip(6);
  const uint8_t nameLen = p.U8();
  auto nameBytes = p.Bytes(nameLen);
  if (!p.ok()) {
    logLine_ = "stop: malformed parameter";
    Reply(BuildAck(r.ref, kErrWrongFrame));
    return;
  }
  std::vector<uint8_t> param = {kFuncPiStop};
  uint16_t err = kS7Ok;
  if (auto injected = InjectedError("stop")) {
    err = *injected;
    logLine_ = "stop: injected error " + Hex16(err);
  } else if (std::string(nameBytes.begin(), nameBytes.end()) != "P_PROGRAM") {
    err = kErrServiceNotSupported;
    logLine_ = "stop: unknown program name";
  } else if (server_.Mode() == CpuMode::Stop) {
    err = kErrNoResources;
    param.push_back(0x07);  // already in STOP
    logLine_ = "stop: already STOP";
  } else {
    logLine_ = "stop";
    pendingMode_ = CpuMode::Stop;
  }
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
  if (!a.more) {
    s.active = false;
    s.data.clear();
  }
  Reply(pdu);
}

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

void PlcSession::OnSzl(const RequestPdu& r, const UserDataRequest& u) {
  if (ContinueSegment(r, u, "SZL")) return;
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  if (u.payload.size() < 4) {
    logLine_ = "SZL read without id and index";
    a.error = kErrSzlNotAvailable;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  const uint16_t id = GetBE16(u.payload.data());
  const uint16_t index = GetBE16(u.payload.data() + 2);
  logLine_ = "SZL " + Hex16(id) + " index " + Hex16(index);
  if (auto err = InjectedError("szl")) {
    logLine_ += ": injected error " + Hex16(*err);
    a.error = *err;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  SzlContext ctx;
  ctx.identity = &server_.Config().identity;
  ctx.protection = &server_.Config().protection;
  const auto ms = server_.ModeState();
  ctx.mode = ms.mode;
  ctx.previousMode = ms.previous;
  ctx.lastModeChange = ms.changed;
  ctx.passwordAccepted = passwordAccepted_;
  auto list = BuildSzl(id, index, ctx);
  if (!list) {
    logLine_ += ": not available";
    a.error = kErrSzlNotAvailable;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  logLine_ += ", " + std::to_string(list->size()) + " bytes";
  AnswerInPieces(r, u, std::move(*list));
}

void PlcSession::OnSubscribe(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  if (u.payload.empty()) {
    logLine_ = "subscription without event mask";
    a.error = kErrWrongFrame;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  const uint8_t mask = u.payload[0];
  if (auto err = InjectedError("subscribe")) {
    logLine_ = "subscribe: injected error " + Hex16(*err);
    a.error = *err;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  // Bit 0 asks for mode transitions, bits 1 and 2 for diagnostic events.
  modeSubscribed_ = (mask & kNotifyMode) != 0;
  diagnosticSubscribed_ = (mask & kNotifyDiag) != 0;
  const uint8_t payload[] = {ModePushCode(server_.Mode()), 0x00};
  a.hasPayload = true;
  a.payload = payload;
  if (server_.Config().faults.subscriptionGroup80) a.group = 0;
  logLine_ = "subscribe, event mask " + Hex16(mask) + (a.group == 0 ? " (answered with group 0x80)" : "");
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnClockRead(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  if (auto err = InjectedError("clock_read")) {
    logLine_ = "clock read: injected error " + Hex16(*err);
    a.error = *err;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  const DateTime t = server_.ClockNow();
  // reserved, century, year, month, day, hour, minute, second (BCD),
  // milliseconds as three BCD digits followed by the day of the week.
  uint8_t p[10] = {0,
                   ToBcd(t.year / 100),
                   ToBcd(t.year % 100),
                   ToBcd(t.month),
                   ToBcd(t.day),
                   ToBcd(t.hour),
                   ToBcd(t.minute),
                   ToBcd(t.second),
                   ToBcd(t.msec / 10),
                   static_cast<uint8_t>(((t.msec % 10) << 4) | t.DayOfWeek())};
  a.hasPayload = true;
  a.payload = p;
  char text[40];
  std::snprintf(text, sizeof text, "clock read: %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  logLine_ = text;
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnClockSet(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  if (auto err = InjectedError("clock_set")) {
    logLine_ = "clock set: injected error " + Hex16(*err);
    a.error = *err;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  DateTime t;
  if (u.payload.size() >= 10) {
    const auto* p = u.payload.data();
    const int yy = FromBcd(p[2]);
    // A century byte of 19 or 20 is taken as sent; otherwise years below 94 are 20xx.
    if (p[1] == 0x19 || p[1] == 0x20) t.year = FromBcd(p[1]) * 100 + yy;
    else t.year = yy < 94 ? 2000 + yy : 1900 + yy;
    t.month = FromBcd(p[3]);
    t.day = FromBcd(p[4]);
    t.hour = FromBcd(p[5]);
    t.minute = FromBcd(p[6]);
    t.second = FromBcd(p[7]);
    t.msec = FromBcd(p[8]) * 10 + (p[9] >> 4) % 10;
  }
  if (u.payload.size() < 10 || !t.IsValid()) {
    logLine_ = "clock set: invalid date and time";
    a.error = kErrInvalidTime;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  server_.ClockSet(t);
  char text[40];
  std::snprintf(text, sizeof text, "clock set: %04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  logLine_ = text;
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnLedFlash(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  if (auto err = InjectedError("led")) {
    logLine_ = "LED flash: injected error " + Hex16(*err);
    a.error = *err;
  } else {
    server_.FlashLed();
    logLine_ = "LED flash";
  }
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnPasswordSet(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  const std::string& configured = server_.Config().protection.password;
  // The password field is 8 bytes; a shorter password is filled with blanks.
  std::string expected = configured;
  expected.resize(8, ' ');
  if (auto err = InjectedError("password")) {
    a.error = *err;
    logLine_ = "password: injected error " + Hex16(*err);
  } else if (configured.empty()) {
    a.error = kErrInvalidPassword;
    logLine_ = "password: none configured";
  } else if (u.payload.size() != 8 || !std::equal(u.payload.begin(), u.payload.end(), expected.begin())) {
    a.error = kErrInvalidPassword;
    logLine_ = "password: wrong";
  } else {
    passwordAccepted_ = true;
    logLine_ = "password: accepted";
  }
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnPasswordClear(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  if (!passwordAccepted_) a.error = kErrNoPasswordToClear;
  passwordAccepted_ = false;
  logLine_ = a.error ? "password clear: none entered" : "password cleared";
  Reply(BuildUserDataAnswer(r.ref, a));
}

// --- data medium ------------------------------------------------------------

namespace {
std::string PathText(std::span<const uint8_t> p) { return "'" + Printable(std::string(p.begin(), p.end())) + "'"; }
}  // namespace

void PlcSession::ReplyUserData(const RequestPdu& r, const UserDataRequest& u, uint16_t error) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  a.error = error;
  if (error != 0) logLine_ += ": error " + Hex16(error);
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::ReplyUserData(const RequestPdu& r, const UserDataRequest& u, std::span<const uint8_t> payload) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  a.sequence = u.sequence;
  a.hasPayload = true;
  a.payload = payload;
  Reply(BuildUserDataAnswer(r.ref, a));
}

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

void PlcSession::FileAnswer(const RequestPdu& r, const UserDataRequest& u, const char* service, const char* what,
                            uint16_t (PlcMedium::*produce)(std::span<const uint8_t>, std::vector<uint8_t>&) const) {
  if (ContinueSegment(r, u, what)) return;
  logLine_ = std::string(what) + " " + PathText(u.payload);
  if (uint16_t err = medium_.Check(service)) return ReplyUserData(r, u, err);
  std::vector<uint8_t> data;
  if (uint16_t err = (medium_.*produce)(u.payload, data)) return ReplyUserData(r, u, err);
  logLine_ += ", " + std::to_string(data.size()) + " bytes";
  AnswerInPieces(r, u, std::move(data));
}

void PlcSession::OnFileRead(const RequestPdu& r, const UserDataRequest& u) {
  FileAnswer(r, u, "file_read", "file read", &PlcMedium::ReadFile);
}

void PlcSession::OnFileList(const RequestPdu& r, const UserDataRequest& u) {
  FileAnswer(r, u, "file_list", "folder listing", &PlcMedium::ListFolder);
}

void PlcSession::OnFileInfo(const RequestPdu& r, const UserDataRequest& u) {
  FileAnswer(r, u, "file_info", "file information", &PlcMedium::FileInfo);
}

void PlcSession::OnFileOperation(const RequestPdu& r, const UserDataRequest& u) {
  logLine_ = "file operation";
  if (uint16_t err = medium_.Check("file_operation")) return ReplyUserData(r, u, err);
  std::string what;
  const uint16_t err = medium_.FileOperation(u.payload, &what);
  logLine_ += " " + Printable(what);
  ReplyUserData(r, u, err);
}

void PlcSession::OnFileWrite(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a;
  a.group = u.group;
  a.subfunction = u.subfunction;
  if (u.method == kUdMethodResponse && u.sequence != 0) {
    // A piece of the file.
    logLine_ = "file write piece, " + std::to_string(u.payload.size()) + " bytes";
    if (!write_.Active() || u.sequence != writeSequence_) return ReplyUserData(r, u, kErrInvalidRequest);
    a.sequence = u.sequence;
    a.error = medium_.WritePiece(write_, u.payload);
    if (a.error != 0) logLine_ += ": error " + Hex16(a.error);
    if (!write_.Active() && a.error == 0) logLine_ += ", file complete";
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  // The header: size, attribute, name length, name.
  logLine_ = "file write";
  write_.Abort();
  if (uint16_t err = medium_.Check("file_write")) return ReplyUserData(r, u, err);
  ByteReader h(u.payload);
  const uint32_t size = h.LE32();
  h.Skip(2);
  const uint16_t nameLen = h.LE16();
  auto name = h.Bytes(nameLen);
  if (!h.ok()) return ReplyUserData(r, u, kErrInvalidParameter);
  logLine_ += " " + PathText(name) + ", " + std::to_string(size) + " bytes";
  a.sequence = NextSequence();
  writeSequence_ = a.sequence;
  a.error = medium_.BeginWrite(name, size, write_);
  if (a.error != 0) logLine_ += ": error " + Hex16(a.error);
  Reply(BuildUserDataAnswer(r.ref, a));
}

// --- block store --------------------------------------------------------------

namespace {

// Type word, five decimal digits and the target letter of an S7 block name.
struct BlockName {
  uint16_t typeWord = 0;
  uint16_t number = 0;
};
std::optional<BlockName> ParseBlockName(std::span<const uint8_t> b) {
  if (b.size() < 7) return std::nullopt;
  BlockName n;
  n.typeWord = GetBE16(b.data());
  uint32_t v = 0;
  for (size_t i = 2; i < 7; ++i) {
    if (b[i] < '0' || b[i] > '9') return std::nullopt;
    v = v * 10 + (b[i] - '0');
  }
  if (v > 0xFFFF) return std::nullopt;
  n.number = static_cast<uint16_t>(v);
  return n;
}

std::string BlockText(const BlockName& n) {
  char t[3] = {static_cast<char>(n.typeWord >> 8), static_cast<char>(n.typeWord & 0xFF), 0};
  return "block " + Printable(t) + " " + std::to_string(n.number);
}

}  // namespace

DeviceConnRef PlcSession::ConnRefOfLink() const {
  DeviceConnRef ref;
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0 && a.sin_family == AF_INET)
    ref.clientAddr = a.sin_addr.s_addr;
  l = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0 && a.sin_family == AF_INET)
    ref.deviceAddr = a.sin_addr.s_addr;
  ref.clientRef = peerRef_;
  ref.deviceRef = ownRef_;
  return ref;
}

void PlcSession::OnStartUpload(const RequestPdu& r) {
  // 1D, 7 bytes, name length 9, '_', type word, five digits, 'A'; the PIN
  // variant adds FF 09 00 20 and the two encrypted PIN blocks as data.
  const std::vector<uint8_t> fail = {kFuncStartUpload};
  upload_ = Upload{};
  logLine_ = "start upload";
  if (r.param.size() < 18 || r.param[8] < 9) return Reply(BuildAckData(r.ref, kErrInvalidParameter, fail, {}));
  auto name = ParseBlockName(r.param.subspan(10, 7));
  if (!name) return Reply(BuildAckData(r.ref, kErrInvalidParameter, fail, {}));
  logLine_ += " " + BlockText(*name);
  auto block = server_.Blocks().Find(name->typeWord, name->number);
  uint16_t err = 0;
  const bool pinSent = r.data.size() >= 4;
  if (!block) {
    err = kErrBlockMissing;
  } else if (!block->uploadEnabled) {
    err = kErrUploadDisabled;
  } else if (!block->pin.empty()) {
    if (!pinSent) {
      err = kErrPinRequired;
    } else {
      const size_t n = GetBE16(r.data.data() + 2);
      const bool ok = n <= r.data.size() - 4 && PinBlocksMatch(ConnRefOfLink(), r.data.subspan(4, n), block->pin);
      err = ok ? 0 : kErrPinInvalid;
    }
  }
  if (pinSent) logLine_ += " with PIN";
  if (err != 0) {
    logLine_ += ": error " + Hex16(err);
    return Reply(BuildAckData(r.ref, err, fail, {}));
  }
  upload_.active = true;
  upload_.id = NextSequence();
  upload_.data = std::move(block->bytes);
  char digits[16];
  const bool lie = server_.Config().faults.uploadLengthMismatch;
  std::snprintf(digits, sizeof digits, "%07u", static_cast<unsigned>(upload_.data.size() + (lie ? 1 : 0)));
  std::vector<uint8_t> param = {kFuncStartUpload, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, upload_.id, 7};
  param.insert(param.end(), digits, digits + 7);
  logLine_ += ", " + std::to_string(upload_.data.size()) + " bytes";
  Reply(BuildAckData(r.ref, 0, param, {}));
}

void PlcSession::OnUploadPiece(const RequestPdu& r) {
  if (!upload_.active || r.param.size() < 8 || r.param[7] != upload_.id) {
    logLine_ = "upload without a started upload";
    const uint8_t fail[] = {kFuncUpload};
    return Reply(BuildAckData(r.ref, kErrInvalidRequest, fail, {}));
  }
  const size_t n = std::min<size_t>(pduSize_ - 18, upload_.data.size() - upload_.pos);
  std::vector<uint8_t> data(4 + n);
  PutBE16(data.data(), static_cast<uint16_t>(n));
  data[2] = 0x00;
  data[3] = 0xFB;
  std::memcpy(data.data() + 4, upload_.data.data() + upload_.pos, n);
  upload_.pos += n;
  const uint8_t param[] = {kFuncUpload, static_cast<uint8_t>(upload_.pos < upload_.data.size() ? 1 : 0)};
  logLine_ = "upload piece, " + std::to_string(n) + " bytes";
  Reply(BuildAckData(r.ref, 0, param, data));
}

void PlcSession::OnEndUpload(const RequestPdu& r) {
  logLine_ = "end upload";
  upload_ = Upload{};
  const uint8_t param[] = {kFuncEndUpload};
  Reply(BuildAckData(r.ref, 0, param, {}));
}

void PlcSession::OnBlockDir(const RequestPdu& r, const UserDataRequest& u) {
  logLine_ = "block directory";
  std::vector<uint8_t> dir;
  // OB, DB, SDB, FC, SFC, FB, SFB: count per type.
  for (uint8_t t : {0x38, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46}) {
    const size_t n = server_.Blocks().Numbers(static_cast<uint16_t>(0x3000 | t)).size();
    dir.push_back(0x30);
    dir.push_back(t);
    dir.push_back(static_cast<uint8_t>(n >> 8));
    dir.push_back(static_cast<uint8_t>(n));
  }
  ReplyUserData(r, u, dir);
}

void PlcSession::OnBlockList(const RequestPdu& r, const UserDataRequest& u) {
  if (ContinueSegment(r, u, "block list")) return;
  if (u.payload.size() < 2) {
    logLine_ = "block list without a type";
    return ReplyUserData(r, u, kErrInvalidParameter);
  }
  const uint16_t type = GetBE16(u.payload.data());
  std::vector<uint8_t> list;
  for (uint16_t n : server_.Blocks().Numbers(type)) {
    list.push_back(static_cast<uint8_t>(n >> 8));
    list.push_back(static_cast<uint8_t>(n));
    list.push_back(0x22);  // flags
    list.push_back(0x05);  // language
  }
  logLine_ = "block list " + Hex16(type) + ", " + std::to_string(list.size() / 4) + " blocks";
  AnswerInPieces(r, u, std::move(list), 4);
}

void PlcSession::OnBlockInfo(const RequestPdu& r, const UserDataRequest& u) {
  auto name = ParseBlockName(u.payload);
  if (!name) {
    logLine_ = "block information: malformed name";
    return ReplyUserData(r, u, kErrInvalidParameter);
  }
  logLine_ = "block information " + BlockText(*name);
  auto block = server_.Blocks().Find(name->typeWord, name->number);
  if (!block) return ReplyUserData(r, u, kErrBlockMissing);
  ReplyUserData(r, u, BuildBlockInfoPayload(*block));
}

void PlcSession::OnMemoryReset(const RequestPdu& r, const UserDataRequest& u) {
  logLine_ = "memory reset: block store cleared";
  server_.Blocks().Clear();
  ReplyUserData(r, u, 0);
}

uint16_t PlcSession::PiDeleteBlock(std::span<const uint8_t> args) {
  // 01 00, type word, five digits, 'B'
  auto name = args.size() >= 9 ? ParseBlockName(args.subspan(2)) : std::nullopt;
  if (!name) {
    logLine_ = "delete block: malformed name";
    return kErrInvalidParameter;
  }
  logLine_ = "delete " + BlockText(*name);
  if (!server_.Blocks().Remove(name->typeWord, name->number)) {
    logLine_ += ": missing";
    return kErrBlockMissing;
  }
  return kS7Ok;
}

uint16_t PlcSession::PiCompress(std::span<const uint8_t>) {
  logLine_ = "compress memory";
  return kS7Ok;
}

uint16_t PlcSession::PiCopyToRom(std::span<const uint8_t>) {
  logLine_ = "copy RAM to ROM";
  return kS7Ok;
}

// --- block download ---------------------------------------------------------------

namespace {
// The largest block the soft PLC takes.
constexpr uint32_t kMaxDownload = 16u << 20;
}  // namespace

void PlcSession::OnRequestDownload(const RequestPdu& r) {
  // func, 7 bytes, 9, '_', type word, five digits, 'P', length byte, '1', lengths
  const uint8_t func = r.param[0];
  const std::vector<uint8_t> param = {func};
  download_ = Download{};
  logLine_ = "request download";
  auto name = r.param.size() >= 20 && r.param[19] == '1' ? ParseBlockName(r.param.subspan(10, 7)) : std::nullopt;
  uint32_t total = 0;
  bool ok = name.has_value();
  if (ok && func == kFuncRequestDownloadRaw) {
    ok = r.param.size() >= 24;
    if (ok) total = GetBE32(r.param.data() + 20);
  } else if (ok) {
    ok = r.param.size() >= 26;
    for (size_t i = 20; ok && i < 26; ++i) {
      ok = r.param[i] >= '0' && r.param[i] <= '9';
      total = total * 10 + (r.param[i] - '0');
    }
  }
  if (!ok || total == 0 || total > kMaxDownload) {
    logLine_ += ": malformed";
    return Reply(BuildAckData(r.ref, kErrInvalidParameter, param, {}));
  }
  logLine_ += " " + BlockText(*name) + ", " + std::to_string(total) + " bytes";
  download_.active = true;
  download_.raw = func == kFuncRequestDownloadRaw;
  download_.block.typeWord = name->typeWord;
  download_.block.number = name->number;
  download_.total = total;
  Reply(BuildAckData(r.ref, 0, param, {}));
  SendDownloadRequest(download_.raw ? kFuncDownloadBlockRaw : kFuncDownloadBlock, 0);
}

void PlcSession::SendDownloadRequest(uint8_t function, uint16_t error) {
  // Our own job PDU: function, error word (download ended), 6 bytes, the block name.
  std::vector<uint8_t> p(kPduHeaderSize, 0);
  p[0] = kS7ProtocolId;
  p[1] = kPduJob;
  download_.ref = static_cast<uint16_t>(download_.ref + 1);
  PutBE16(p.data() + 4, static_cast<uint16_t>(0x8000 | download_.ref));
  std::vector<uint8_t> param = {function, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 9, '_'};
  PutBE16(param.data() + 2, error);
  char name[8];
  std::snprintf(name, sizeof name, "%05u", static_cast<unsigned>(download_.block.number));
  param.push_back(static_cast<uint8_t>(download_.block.typeWord >> 8));
  param.push_back(static_cast<uint8_t>(download_.block.typeWord));
  param.insert(param.end(), name, name + 5);
  param.push_back('P');
  PutBE16(p.data() + 6, static_cast<uint16_t>(param.size()));
  p.insert(p.end(), param.begin(), param.end());
  Reply(p);
}

void PlcSession::OnAckData(const RequestPdu& r) {
  if (!download_.active || r.param.empty()) {
    logLine_ = "ack-data without a download";
    return;
  }
  const uint8_t func = r.param[0];
  const uint8_t fData = download_.raw ? kFuncDownloadBlockRaw : kFuncDownloadBlock;
  const uint8_t fEnd = download_.raw ? kFuncDownloadEndedRaw : kFuncDownloadEnded;
  if (func == fEnd) {
    logLine_ = "download ended";
    download_ = Download{};
    return;
  }
  if (func != fData) {
    logLine_ = "ack-data of an unexpected function";
    return;
  }
  auto& bytes = download_.block.bytes;
  const size_t n = r.data.size() >= 4 ? GetBE16(r.data.data()) : 0;
  const bool more = r.param.size() >= 2 && r.param[1] != 0;
  if (r.data.size() < 4 || n > r.data.size() - 4 || n > download_.total - bytes.size()) {
    logLine_ = "download piece: lengths do not add up";
    return SendDownloadRequest(fEnd, kErrInvalidParameter);
  }
  bytes.insert(bytes.end(), r.data.begin() + 4, r.data.begin() + 4 + static_cast<long>(n));
  logLine_ = "download piece, " + std::to_string(n) + " bytes";
  if (more && n > 0 && bytes.size() < download_.total) return SendDownloadRequest(fData, 0);
  if (bytes.size() != download_.total) {
    logLine_ += ": block incomplete";
    return SendDownloadRequest(fEnd, kErrInvalidParameter);
  }
  // Loaded but passive until "_INSE" activates it.
  auto it = std::find_if(passive_.begin(), passive_.end(), [this](const BlockConfig& b) {
    return b.typeWord == download_.block.typeWord && b.number == download_.block.number;
  });
  if (it != passive_.end()) passive_.erase(it);
  passive_.push_back(download_.block);
  logLine_ += ", block loaded";
  SendDownloadRequest(fEnd, 0);
}

uint16_t PlcSession::PiInsertBlock(std::span<const uint8_t> args) {
  // 01 00, type characters, five digits, 'P'
  auto name = args.size() >= 9 ? ParseBlockName(args.subspan(2)) : std::nullopt;
  if (!name) {
    logLine_ = "activate block: malformed name";
    return kErrInvalidParameter;
  }
  logLine_ = "activate " + BlockText(*name);
  auto it = std::find_if(passive_.begin(), passive_.end(), [&name](const BlockConfig& b) {
    return b.typeWord == name->typeWord && b.number == name->number;
  });
  if (it == passive_.end()) {
    logLine_ += ": not loaded";
    return kErrBlockMissing;
  }
  server_.Blocks().Put(std::move(*it));
  passive_.erase(it);
  return kS7Ok;
}

}  // namespace kv::plcsim
