/*
 * Builds and parses ISO-on-TCP frames for the simulated PLC. Each frame is a 4-byte TPKT header
 * (version, a zero byte, big-endian total length) followed by a COTP header whose first byte LI
 * counts the rest of that header. Parsers take exactly one whole frame, as FrameAssembler cuts
 * them from the TCP stream. A CR is answered by BuildConnectConfirm with a size from
 * AgreeTpduCode, and data flows in DT frames read by ParseDataUnit and written by
 * AppendDataFrames.
 */
#include "tools/plcsim/IsoFrame.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

namespace {

// The length field must equal the span's size exactly, so a buffer holding more than one frame is
// refused as well.
bool HasTpktHeader(std::span<const uint8_t> frame) {
  return frame.size() >= kMinFrameSize && frame[0] == kTpktVersion && frame[1] == 0 &&
         GetBE16(frame.data() + 2) == frame.size();
}

}  // namespace

uint8_t FrameTpduType(std::span<const uint8_t> frame) {
  // Byte 5 follows the TPKT header and LI. Its high nibble is the TPDU code, so the low nibble is
  // masked off.
  return frame.size() >= 6 ? static_cast<uint8_t>(frame[5] & 0xF0) : 0;
}

std::optional<ConnectRequest> ParseConnectRequest(std::span<const uint8_t> frame) {
  if (!HasTpktHeader(frame) || FrameTpduType(frame) != kCotpCR) return std::nullopt;
  const size_t li = frame[4];
  // LI counts the header bytes after itself; a CR header has at least 6 of them.
  if (li < 6 || 5 + li > frame.size()) return std::nullopt;
  ConnectRequest cr;
  // Bytes 6-7 are the destination reference, 8-9 the client's source reference and 10 the class.
  // Parameters run from byte 11 to the header end at 5 + LI, so LI 6 leaves none.
  cr.sourceRef = GetBE16(frame.data() + 8);
  ByteReader r(frame.data() + 11, 5 + li - 11);
  while (r.remaining() > 0) {
    const uint8_t code = r.U8();
    const uint8_t len = r.U8();
    auto value = r.Bytes(len);
    // A parameter whose length runs past the header makes the whole CR invalid. A repeated
    // parameter keeps its last value.
    if (!r.ok()) return std::nullopt;
    switch (code) {
      case kCotpParamTpduSize:
        // A size parameter of any other length is ignored, leaving tpduCode 0.
        if (len == 1) cr.tpduCode = value[0];
        break;
      case kCotpParamSrcTsap:
        cr.callingTsap.assign(value.begin(), value.end());
        break;
      case kCotpParamDstTsap:
        cr.calledTsap.assign(value.begin(), value.end());
        break;
      default:
        break;  // other parameters are optional in class 0
    }
  }
  return cr;
}

uint8_t AgreeTpduCode(uint8_t offered, uint8_t own) {
  if (offered == 0) offered = kCotpTpduCodeDefault;
  // For example, an offer of 5 against our 10 gives 5, which the clamp then raises to the minimum
  // code.
  const uint8_t code = std::min(offered, own);
  return std::clamp(code, kCotpTpduCodeMin, kCotpTpduCodeMax);
}

std::vector<uint8_t> BuildConnectConfirm(const ConnectRequest& cr, uint16_t ownRef, uint8_t tpduCode) {
  std::vector<uint8_t> f;
  f.reserve(14 + 4 + cr.callingTsap.size() + cr.calledTsap.size());
  // The two TPKT length bytes and LI are placeholders, filled once the TSAPs are known. Without
  // TSAPs the frame is 14 bytes, with LI 9 and TPKT length 14.
  for (uint8_t b : {kTpktVersion, uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), kCotpCC}) f.push_back(b);
  // The client's source reference becomes our destination reference.
  f.push_back(static_cast<uint8_t>(cr.sourceRef >> 8));
  f.push_back(static_cast<uint8_t>(cr.sourceRef));
  f.push_back(static_cast<uint8_t>(ownRef >> 8));
  f.push_back(static_cast<uint8_t>(ownRef));
  f.push_back(0);  // class 0, no options
  f.push_back(kCotpParamTpduSize);
  f.push_back(1);
  f.push_back(tpduCode);
  auto addTsap = [&f](uint8_t code, const std::vector<uint8_t>& tsap) {
    // An empty TSAP is left out rather than sent with length 0.
    if (tsap.empty()) return;
    f.push_back(code);
    f.push_back(static_cast<uint8_t>(tsap.size()));
    f.insert(f.end(), tsap.begin(), tsap.end());
  };
  addTsap(kCotpParamSrcTsap, cr.callingTsap);
  addTsap(kCotpParamDstTsap, cr.calledTsap);
  f[4] = static_cast<uint8_t>(f.size() - 5);
  PutBE16(f.data() + 2, static_cast<uint16_t>(f.size()));
  return f;
}

std::optional<DataUnit> ParseDataUnit(std::span<const uint8_t> frame) {
  if (!HasTpktHeader(frame) || FrameTpduType(frame) != kCotpDT) return std::nullopt;
  const size_t li = frame[4];
  // A DT header is LI, type and the TPDU number / EOT byte: LI at least 2.
  if (li < 2 || 5 + li > frame.size()) return std::nullopt;
  DataUnit du;
  du.last = (frame[6] & kCotpEot) != 0;
  // The payload points into the caller's frame and stays valid only while that buffer lives. With
  // LI 2 the payload starts at byte 7.
  du.payload = frame.subspan(5 + li);
  return du;
}

void AppendDataFrames(std::vector<uint8_t>& out, std::span<const uint8_t> pdu, size_t maxPayload) {
  // A zero limit would never advance pos, so it becomes one byte per frame.
  if (maxPayload == 0) maxPayload = 1;
  size_t pos = 0;
  // The do-while lets an empty PDU still yield one 7-byte EOT frame. For example, 10 bytes with
  // limit 4 give frames of 4, 4 and 2 bytes, and only the last has EOT.
  do {
    const size_t n = std::min(maxPayload, pdu.size() - pos);
    const bool last = pos + n == pdu.size();
    const size_t frameLen = 7 + n;
    const size_t at = out.size();
    out.resize(at + frameLen);
    uint8_t* f = out.data() + at;
    f[0] = kTpktVersion;
    f[1] = 0;
    PutBE16(f + 2, static_cast<uint16_t>(frameLen));
    f[4] = 2;
    f[5] = kCotpDT;
    f[6] = last ? kCotpEot : 0;
    std::copy_n(pdu.data() + pos, n, f + 7);
    pos += n;
  } while (pos < pdu.size());
}

std::vector<uint8_t> BuildDisconnectRequest(uint16_t dstRef, uint16_t srcRef) {
  std::vector<uint8_t> f = {kTpktVersion, 0, 0, 11, 6, kCotpDR, 0, 0, 0, 0, 0};
  PutBE16(f.data() + 6, dstRef);
  PutBE16(f.data() + 8, srcRef);
  return f;
}

void FrameAssembler::Append(std::span<const uint8_t> bytes) {
  // Consumed bytes are dropped before appending only when nothing unread remains, so no unread
  // data has to move.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

FrameAssembler::Result FrameAssembler::Next(std::vector<uint8_t>& frame) {
  const size_t avail = buffer_.size() - start_;
  if (avail < kTpktHeaderSize) return Result::NeedMore;
  const uint8_t* p = buffer_.data() + start_;
  if (p[0] != kTpktVersion) return Result::Bad;
  const size_t len = GetBE16(p + 2);
  // The length is judged before waiting for the body, so an oversized claim fails at once instead
  // of being buffered. Bad leaves start_ untouched, so later calls keep returning Bad.
  if (len < kMinFrameSize || len > maxFrame_) return Result::Bad;
  if (avail < len) return Result::NeedMore;
  frame.assign(p, p + len);
  start_ += len;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 65536) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return Result::Frame;
}

}  // namespace kv::plcsim
