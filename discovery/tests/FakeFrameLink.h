#pragma once
// A link whose frames are scheduled on a hand-driven clock: Receive jumps the
// clock to the next frame's arrival, or by the whole timeout when none comes,
// so the search windows can be checked to the millisecond.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/Clock.h"
#include "platform/RawEthernet.h"

namespace kv::test {

class FakeFrameLink final : public FrameLink {
 public:
  struct Sent {
    uint32_t atMs;
    std::vector<uint8_t> frame;
  };
  // Called for every sent frame; may Schedule answers.
  using Responder = std::function<void(FakeFrameLink& link, const std::vector<uint8_t>& frame)>;

  FakeFrameLink(ManualClock& clock, MacAddress mac) : clock_(clock), mac_(mac) {}

  void Schedule(uint32_t atMs, std::vector<uint8_t> frame) {
    // Kept in arrival order; frames due at the same time keep their order.
    auto at = std::upper_bound(pending_.begin(), pending_.end(), atMs,
                               [](uint32_t t, const Sent& s) { return t < s.atMs; });
    pending_.insert(at, {atMs, std::move(frame)});
  }
  // A frame every `everyMs` from `fromMs` until `untilMs`.
  void ScheduleRepeated(uint32_t fromMs, uint32_t everyMs, uint32_t untilMs, const std::vector<uint8_t>& frame) {
    for (uint32_t t = fromMs; t < untilMs; t += everyMs) Schedule(t, frame);
  }
  void SetResponder(Responder r) { responder_ = std::move(r); }
  void FailSendAfter(int sends) { failSendAfter_ = sends; }
  void FailReceiveAt(uint32_t atMs) { failReceiveAt_ = atMs; }

  const std::vector<Sent>& sent() const { return sent_; }
  uint32_t Now() const { return clock_.NowMs(); }

  MacAddress Mac() const override { return mac_; }

  bool Send(std::span<const uint8_t> frame) override {
    if (failSendAfter_ >= 0 && static_cast<int>(sent_.size()) >= failSendAfter_) {
      error_ = {"send", ENETDOWN, "Network is down"};
      return false;
    }
    sent_.push_back({clock_.NowMs(), {frame.begin(), frame.end()}});
    if (responder_) responder_(*this, sent_.back().frame);
    return true;
  }

  FrameReadResult Receive(std::span<uint8_t> buffer, size_t& length, int timeoutMs) override {
    length = 0;
    const uint32_t deadline = clock_.NowMs() + static_cast<uint32_t>(timeoutMs);
    if (failReceiveAt_ && *failReceiveAt_ <= deadline) {
      clock_.Set(std::max(clock_.NowMs(), *failReceiveAt_));
      error_ = {"recvfrom", ENETDOWN, "Network is down"};
      return FrameReadResult::Error;
    }
    if (pending_.empty() || pending_.front().atMs > deadline) {
      clock_.Set(deadline);
      return FrameReadResult::Timeout;
    }
    Sent next = std::move(pending_.front());
    pending_.pop_front();
    clock_.Set(std::max(clock_.NowMs(), next.atMs));
    length = std::min(buffer.size(), next.frame.size());
    std::memcpy(buffer.data(), next.frame.data(), length);
    return FrameReadResult::Frame;
  }

  SysError LastError() const override { return error_; }

 private:
  ManualClock& clock_;
  MacAddress mac_;
  std::deque<Sent> pending_;
  std::vector<Sent> sent_;
  Responder responder_;
  int failSendAfter_ = -1;
  std::optional<uint32_t> failReceiveAt_;
  SysError error_;
};

}  // namespace kv::test
