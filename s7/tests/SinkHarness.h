#pragma once
// A connection without a socket: requests are captured byte for byte and
// answers injected as the PLC would send them.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ConnEvents.h"
#include "s7/tests/ScriptedPeer.h"

namespace kv::test {

class Harness {
 public:
  explicit Harness(int pdu = 960) {
    ev.Attach(c);
    c.AttachTestSink(pdu, [this](const uint8_t* p, size_t n) {
      std::lock_guard<std::mutex> g(m_);
      reqs_.emplace_back(p, p + n);
      cv_.notify_all();
    });
  }
  // The next captured request; empty when none came within `timeoutMs`.
  std::vector<uint8_t> Next(int timeoutMs = 10000) {
    std::unique_lock<std::mutex> g(m_);
    if (!cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !reqs_.empty(); })) return {};
    auto r = reqs_.front();
    reqs_.pop_front();
    return r;
  }
  size_t Pending() {
    std::lock_guard<std::mutex> g(m_);
    return reqs_.size();
  }
  void Inject(const std::vector<uint8_t>& pdu) { c.InjectPacketForTesting(pdu.data(), pdu.size()); }
  // Answers a read request with one byte per BYTE item, the item's index.
  void AnswerRead(const std::vector<uint8_t>& req, int firstIndex) {
    int n = req[11];
    std::vector<uint8_t> data;
    for (int i = 0; i < n; ++i) {
      std::vector<uint8_t> item = {0xFF, 0x04, 0x00, 0x08, static_cast<uint8_t>(firstIndex + i)};
      if (i + 1 < n) item.push_back(0);
      data.insert(data.end(), item.begin(), item.end());
    }
    Inject(ScriptedPeer::AckData(req, s7proto::kFuncRead, 0, {static_cast<uint8_t>(n)}, data));
  }

  TS7Connection c;
  ConnEvents ev;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::vector<uint8_t>> reqs_;
};

}  // namespace kv::test
