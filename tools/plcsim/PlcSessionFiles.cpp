// The device file services over the data medium folder.
#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSession.h"
#include "tools/plcsim/PlcSessionServices.h"

namespace kv::plcsim {

namespace {
// Quotes the printable form of the path bytes for the log.
std::string PathText(std::span<const uint8_t> p) { return "'" + Printable(std::string(p.begin(), p.end())) + "'"; }
}  // namespace

void PlcSession::FileAnswer(const RequestPdu& r, const UserDataRequest& u, const char* service, const char* what,
                            uint16_t (PlcMedium::*produce)(std::span<const uint8_t>, std::vector<uint8_t>&) const) {
  // Order: continuation first, then the medium check, the injected fault, and finally produce, a
  // member of medium_ that fills data; any nonzero error is answered without payload.
  if (ContinueSegment(r, u, what)) return;
  logLine_ = std::string(what) + " " + PathText(u.payload);
  if (uint16_t err = medium_.Check(service)) return ReplyUserData(r, u, err);
  if (auto err = InjectedError(service)) return ReplyUserData(r, u, *err);
  std::vector<uint8_t> data;
  if (uint16_t err = (medium_.*produce)(u.payload, data)) return ReplyUserData(r, u, err);
  logLine_ += ", " + std::to_string(data.size()) + " bytes";
  // The default unit of 1 lets pieces split the data at any byte.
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
  // The description from FileOperation is logged whatever error comes back.
  logLine_ += " " + Printable(what);
  ReplyUserData(r, u, err);
}

void PlcSession::OnFileWrite(const RequestPdu& r, const UserDataRequest& u) {
  UserDataAnswer a = AnswerTo(u);
  // A response-method request with a nonzero sequence is a piece; its sequence must equal the one
  // handed out in the header answer.
  if (u.method == kUdMethodResponse && u.sequence != 0) {
    // A piece of the file.
    logLine_ = "file write piece, " + std::to_string(u.payload.size()) + " bytes";
    if (!write_.Active() || u.sequence != writeSequence_) return ReplyUserData(r, u, kErrInvalidRequest);
    a.error = medium_.WritePiece(write_, u.payload);
    if (a.error != 0) logLine_ += ": error " + Hex16(a.error);
    // write_ turning inactive without error means WritePiece took the last piece.
    if (!write_.Active() && a.error == 0) logLine_ += ", file complete";
    Reply(BuildUserDataAnswer(r.ref, a));
    return;
  }
  // The header: size, attribute, name length, name.
  logLine_ = "file write";
  // A new header aborts any unfinished write before its checks run, so even a rejected header
  // drops the previous one.
  write_.Abort();
  if (uint16_t err = medium_.Check("file_write")) return ReplyUserData(r, u, err);
  if (auto err = InjectedError("file_write")) return ReplyUserData(r, u, *err);
  // Header fields are little-endian: 4-byte size, 2 skipped attribute bytes, 2-byte name length,
  // name; a short payload makes ok() false.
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

}  // namespace kv::plcsim
