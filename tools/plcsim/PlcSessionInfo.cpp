// The system status lists and the access protection they report.
#include <algorithm>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSession.h"
#include "tools/plcsim/PlcSessionServices.h"
#include "tools/plcsim/PlcSzl.h"

namespace kv::plcsim {

void PlcSession::OnSzl(const RequestPdu& r, const UserDataRequest& u) {
  // A follow-up for the next piece is handled before the payload is checked.
  if (ContinueSegment(r, u, "SZL")) return;
  UserDataAnswer a = AnswerTo(u);
  // The id and index are two big-endian words; a shorter payload is answered as not available
  // rather than as a parameter error.
  if (u.payload.size() < 4) {
    logLine_ = "SZL read without id and index";
    a.error = kErrSzlNotAvailable;
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  const uint16_t id = GetBE16(u.payload.data());
  const uint16_t index = GetBE16(u.payload.data() + 2);
  logLine_ = "SZL " + Hex16(id) + " index " + Hex16(index);
  if (ReplyInjectedError(r, u, "szl")) return;
  // The context points into the server configuration and a single mode-state snapshot, used only
  // during the BuildSzl call.
  SzlContext ctx;
  ctx.identity = &server_.Config().identity;
  ctx.protection = &server_.Config().protection;
  const auto ms = server_.ModeState();
  ctx.mode = ms.mode;
  ctx.previousMode = ms.previous;
  ctx.lastModeChange = ms.changed;
  // The password state is per session, so each session sees only its own acceptance.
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

void PlcSession::OnPasswordSet(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a = AnswerTo(u);
  const std::string& configured = server_.Config().protection.password;
  // The password field is 8 bytes; a shorter password is filled with blanks.
  std::string expected = configured;
  // A configured "abc" is compared as "abc" followed by five blanks; the payload must be exactly 8
  // bytes.
  expected.resize(8, ' ');
  // Checks run in this order: injected fault, no password configured, comparison; a failed attempt
  // leaves an earlier acceptance standing.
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
  UserDataAnswer a = AnswerTo(u);
  // Clearing when none was entered answers with an error, and the flag ends false either way.
  if (!passwordAccepted_) a.error = kErrNoPasswordToClear;
  passwordAccepted_ = false;
  logLine_ = a.error ? "password clear: none entered" : "password cleared";
  Reply(BuildUserDataAnswer(r.ref, a));
}

}  // namespace kv::plcsim
