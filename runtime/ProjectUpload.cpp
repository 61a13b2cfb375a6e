/*
 * Runs one project upload from a device as a state machine driven by the owner's calls. Start
 * connects, OnConnected asks for the first block in kBlockNumbers, OnPiece appends the received
 * bytes, and OnEnd either finishes, moves on to the next block number, or asks for the PIN and
 * repeats the request with it. Every ending goes through Finish, which records state, fault and
 * code and disconnects the link. TS7ProjectUploadLink maps the link calls onto a TS7Connection.
 */
#include "runtime/ProjectUpload.h"

#include <iterator>
#include <utility>

#include "s7/S7Results.h"

namespace kv {


TProjectUpload::TProjectUpload(IProjectUploadLink& link, PinQuery askPin) : link_(link), askPin_(std::move(askPin)) {}

bool TProjectUpload::Finished() const {
  return state_ == TProjectUploadState::Done || state_ == TProjectUploadState::Cancelled ||
         state_ == TProjectUploadState::Failed;
}

void TProjectUpload::Start() {
  if (state_ != TProjectUploadState::Idle) return;
  state_ = TProjectUploadState::Connecting;
  const int r = link_.Connect();
  // These two codes mean the connection could not start in its present state. Any other non-zero
  // code is kept as the device or link result, and 0 waits for OnConnected.
  if (r == kS7Refused || r == kS7NotConnected) {
    Finish(TProjectUploadState::Failed, TProjectUploadFault::InvalidState, r);
  } else if (r != 0) {
    Finish(TProjectUploadState::Failed, TProjectUploadFault::Result, r);
  }
}

void TProjectUpload::OnConnected() {
  if (state_ != TProjectUploadState::Connecting) return;
  connected_ = true;
  state_ = TProjectUploadState::Uploading;
  Upload();
}

void TProjectUpload::OnDisconnected(TS7ConnEvent ev) {
  if (Finished()) return;
  // connected_ stays true only if the link had come up and this event is not a failed connect.
  connected_ = connected_ && ev != kS7ConnectFailed;
  Finish(TProjectUploadState::Failed, TProjectUploadFault::Result, kS7LinkEnded);
}

void TProjectUpload::OnPiece(const uint8_t* data, size_t len, uint32_t total) {
  if (state_ != TProjectUploadState::Uploading) return;
  // A null piece adds no bytes but still updates the announced total.
  if (data != nullptr) bytes_.insert(bytes_.end(), data, data + len);
  total_ = total;
}

void TProjectUpload::OnEnd(int result) {
  if (state_ != TProjectUploadState::Uploading) return;
  if (result == 0) {
    Finish(TProjectUploadState::Done);
  } else if (result == kErrBlockMissing && candidate_ + 1 < static_cast<int>(std::size(kBlockNumbers))) {
    ++candidate_;
    Upload();
  } else if (result == kErrPinRequired) {
    AskPin();
  } else {
    Finish(TProjectUploadState::Failed, TProjectUploadFault::Result, result);
  }
}

void TProjectUpload::Upload() {
  // Each request starts from an empty buffer, so bytes from a failed candidate are not kept.
  bytes_.clear();
  total_ = 0;
  if (link_.BlockUpload(kBlockType, BlockNumber()) != 0)
    Finish(TProjectUploadState::Failed, TProjectUploadFault::RequestFailed);
}

void TProjectUpload::AskPin() {
  std::string pin;
  // Without a query function the upload counts as cancelled.
  const bool entered = askPin_ && askPin_(pin);
  // The link may have ended while the user was asked.
  if (Finished()) return;
  if (!entered) {
    Finish(TProjectUploadState::Cancelled);
    return;
  }
  bytes_.clear();
  total_ = 0;
  if (link_.BlockUploadPin(kBlockType, BlockNumber(), pin) != 0)
    Finish(TProjectUploadState::Failed, TProjectUploadFault::RequestFailed);
}

void TProjectUpload::Finish(TProjectUploadState state, TProjectUploadFault fault, int result) {
  state_ = state;
  fault_ = fault;
  result_ = result;
  link_.Disconnect();
}

TS7ProjectUploadLink::TS7ProjectUploadLink(TS7Connection& conn, const std::string& host, uint16_t port)
    : conn_(conn) {
  conn_.SetHost(host);
  conn_.SetLocalTsap("0100");
  conn_.SetRemoteTsap("0102");
  conn_.SetRemoteTcpPort(port);
}

int TS7ProjectUploadLink::Connect() { return conn_.Connect(); }

void TS7ProjectUploadLink::Disconnect() { conn_.Disconnect(); }

int TS7ProjectUploadLink::BlockUpload(uint16_t typeWord, uint16_t number) {
  return conn_.PLC_BlockUpload(typeWord, number, nullptr, nullptr, true, false);
}

int TS7ProjectUploadLink::BlockUploadPin(uint16_t typeWord, uint16_t number, const std::string& pin) {
  return conn_.PLC_BlockUploadPin(typeWord, number, reinterpret_cast<const uint8_t*>(pin.data()),
                                  static_cast<int>(pin.size()), true, false);
}

// aid selects which record layout data points to.
int ProjectUploadEndResult(int aid, const void* data) {
  return (aid == kJobUpload || aid == kJobUploadPin) ? static_cast<const TS7BlockRecord*>(data)->result
                                                     : static_cast<const TS7DataRecord*>(data)->result;
}

}  // namespace kv
