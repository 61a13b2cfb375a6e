// Operating mode (start, stop, mode notifications), the clock and the LED test.
#include <cstdio>

#include "platform/ByteOrder.h"
#include "platform/S7DateTime.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSession.h"
#include "tools/plcsim/PlcSessionServices.h"

namespace kv::plcsim {

namespace {

// "clock set: 2024-05-01 12:00:00" for the log.
std::string ClockText(const char* what, const DateTime& t) {
  // Output beyond 39 characters is cut off by snprintf.
  char text[40];
  std::snprintf(text, sizeof text, "%s: %04d-%02d-%02d %02d:%02d:%02d", what, t.year, t.month, t.day, t.hour,
                t.minute, t.second);
  return text;
}

}  // namespace

// The arguments are ignored; a start from STOP only records Run in pendingMode_ instead of
// changing the server mode here.
uint16_t PlcSession::PiStartProgram(std::span<const uint8_t>) {
  if (auto err = InjectedError("start")) {
    logLine_ = "start: injected error " + Hex16(*err);
    return *err;
  }
  const CpuMode m = server_.Mode();
  // Any mode other than STOP is refused with kErrNoResources.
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
  // Skips the function byte and five more; ok() turns false if the length byte or the name runs
  // past the parameter.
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
    // Adds one byte after the function byte in the acknowledgement.
    param.push_back(0x07);  // already in STOP
    logLine_ = "stop: already STOP";
  } else {
    logLine_ = "stop";
    pendingMode_ = CpuMode::Stop;
  }
  Reply(BuildAckData(r.ref, err, param, {}));
}

void PlcSession::OnSubscribe(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a = AnswerTo(u);
  if (u.payload.empty()) {
    logLine_ = "subscription without event mask";
    a.error = kErrWrongFrame;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  const uint8_t mask = u.payload[0];
  logLine_ = "subscribe";
  if (ReplyInjectedError(r, u, "subscribe")) return;
  // Bit 0 asks for mode transitions, bits 1 and 2 for diagnostic events.
  modeSubscribed_ = (mask & kNotifyMode) != 0;
  diagnosticSubscribed_ = (mask & kNotifyDiag) != 0;
  // The answer reports the current mode through ModePushCode followed by a zero byte; the array
  // only needs to live until Reply returns.
  const uint8_t payload[] = {ModePushCode(server_.Mode()), 0x00};
  a.hasPayload = true;
  a.payload = payload;
  // With the subscriptionGroup80 fault the answer's group is set to 0, which the log reports as
  // group 0x80.
  if (server_.Config().faults.subscriptionGroup80) a.group = 0;
  logLine_ = "subscribe, event mask " + Hex16(mask) + (a.group == 0 ? " (answered with group 0x80)" : "");
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnClockRead(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a = AnswerTo(u);
  logLine_ = "clock read";
  if (ReplyInjectedError(r, u, "clock_read")) return;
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
  // Milliseconds 345 become ToBcd(34) in byte 8 and 5 in the high nibble of byte 9, with the day
  // of the week in the low nibble.
  a.hasPayload = true;
  a.payload = p;
  logLine_ = ClockText("clock read", t);
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnClockSet(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a = AnswerTo(u);
  logLine_ = "clock set";
  if (ReplyInjectedError(r, u, "clock_set")) return;
  DateTime t;
  if (u.payload.size() >= 10) {
    const auto* p = u.payload.data();
    const int yy = FromBcd(p[2]);
    // A century byte of 19 or 20 is taken as sent; otherwise years below 94 are 20xx.
    if (p[1] == 0x19 || p[1] == 0x20) t.year = FromBcd(p[1]) * 100 + yy;
    else t.year = S7Year(p[2]);
    t.month = FromBcd(p[3]);
    t.day = FromBcd(p[4]);
    t.hour = FromBcd(p[5]);
    t.minute = FromBcd(p[6]);
    t.second = FromBcd(p[7]);
    // Byte 8 holds the hundreds and tens of the milliseconds as BCD; the high nibble of byte 9
    // holds the units.
    t.msec = FromBcd(p[8]) * 10 + (p[9] >> 4) % 10;
  }
  // A payload under 10 bytes skips parsing and is rejected together with an invalid date.
  if (u.payload.size() < 10 || !t.IsValid()) {
    logLine_ = "clock set: invalid date and time";
    a.error = kErrInvalidTime;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  // Sets the clock kept by the server, not one held in this session.
  server_.ClockSet(t);
  logLine_ = ClockText("clock set", t);
  Reply(BuildUserDataAnswer(r.ref, a));
}

void PlcSession::OnLedFlash(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a = AnswerTo(u);
  if (auto err = InjectedError("led")) {
    logLine_ = "LED flash: injected error " + Hex16(*err);
    a.error = *err;
  } else {
    // The LED flash goes through the server; the session keeps no LED state.
    server_.FlashLed();
    logLine_ = "LED flash";
  }
  Reply(BuildUserDataAnswer(r.ref, a));
}

}  // namespace kv::plcsim
