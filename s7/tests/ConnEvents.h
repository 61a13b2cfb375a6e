/*
 * Collects a TS7Connection's callbacks into lists under one mutex and wakes waiters on each event.
 * Tests can then block for up to ten seconds and inspect copies afterwards. Events before Attach
 * are missed. Each work end is filed by job id into the block, operand or data list, using
 * IsBlockForm to pick the record type to copy.
 */
#pragma once
// Records the events of a TS7Connection so tests can wait for them.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "s7/S7Connection.h"

namespace kv::test {

// Jobs whose work events carry a TS7BlockRecord.
inline bool IsBlockForm(int id) {
  // This must name every job whose records are TS7BlockRecord; a missing id would read a block
  // record as a data record.
  return id == kJobUpload || id == kJobUploadPin || id == kJobDownloadBlocks || id == kJobDownload ||
         id == kJobDownloadFW || id == kJobDownloadFile;
}

struct ConnEvents {
  std::mutex m;
  std::condition_variable cv;
  // Holds "connected", "disconnected N", "begin id" and "end id" entries; WaitLog and Has match
  // exact strings.
  std::vector<std::string> log;
  std::vector<TS7OperandRecord> operandEnds;
  std::vector<TS7DataRecord> dataEnds;
  std::vector<int> endIds;
  // Copies of the data bytes from progress events of non-block jobs.
  std::vector<std::vector<uint8_t>> progress;
  std::vector<int> modes;
  std::vector<TS7BlockRecord> blockBegins, blockProgress, blockEnds;
  std::vector<std::vector<uint8_t>> pieces;  // block upload pieces

  void Attach(TS7Connection& c) {
    c.OnConnected = [this](TS7Connection*) { Add("connected"); };
    c.OnDisconnected = [this](TS7Connection*, TS7ConnEvent e) { Add("disconnected " + std::to_string(int(e))); };
    c.OnWorkEnd = [this](TS7Connection*, int id, const void* rec) {
      std::lock_guard<std::mutex> g(m);
      endIds.push_back(id);
      // The record is copied because its pointer is only read during the callback.
      if (IsBlockForm(id))
        blockEnds.push_back(*static_cast<const TS7BlockRecord*>(rec));
      else if (id == kJobFetch || id == kJobWrite)
        operandEnds.push_back(*static_cast<const TS7OperandRecord*>(rec));
      else
        dataEnds.push_back(*static_cast<const TS7DataRecord*>(rec));
      log.push_back("end " + std::to_string(id));
      cv.notify_all();
    };
    c.OnWorkBegin = [this](TS7Connection*, int id, const void* rec) {
      std::lock_guard<std::mutex> g(m);
      if (IsBlockForm(id)) blockBegins.push_back(*static_cast<const TS7BlockRecord*>(rec));
      log.push_back("begin " + std::to_string(id));
      cv.notify_all();
    };
    c.OnWorkProgress = [this](TS7Connection*, int id, const void* rec) {
      std::lock_guard<std::mutex> g(m);
      if (IsBlockForm(id)) {
        auto* b = static_cast<const TS7BlockRecord*>(rec);
        blockProgress.push_back(*b);
        auto* p = static_cast<const uint8_t*>(b->piece);
        pieces.emplace_back(p, p + b->pieceLen);
        // The piece pointer is cleared because the stored record outlives the callback. Its bytes
        // are kept in pieces at the same index.
        blockProgress.back().piece = nullptr;
        cv.notify_all();
        return;
      }
      auto* r = static_cast<const TS7DataRecord*>(rec);
      auto* p = static_cast<const uint8_t*>(r->data);
      progress.emplace_back(p, p + r->count);
      cv.notify_all();
    };
  }
  TS7Connection::ModeHandler ModeRecorder() {
    return [this](TS7Connection*, TS7_STATE s) {
      std::lock_guard<std::mutex> g(m);
      modes.push_back(s);
      cv.notify_all();
    };
  }
  void Add(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    log.push_back(s);
    cv.notify_all();
  }
  bool WaitLog(const std::string& s) {
    std::unique_lock<std::mutex> g(m);
    // The predicate is checked under the lock first, so an entry added before the wait is still
    // found. The call returns false after ten seconds.
    return cv.wait_for(g, std::chrono::seconds(10), [&] {
      for (auto& l : log)
        if (l == s) return true;
      return false;
    });
  }
  bool WaitEnds(size_t n) {
    std::unique_lock<std::mutex> g(m);
    // endIds is cumulative since Attach, so waiting for a second job's end means WaitEnds(2).
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return endIds.size() >= n; });
  }
  bool WaitModes(size_t n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, std::chrono::seconds(10), [&] { return modes.size() >= n; });
  }
  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> g(m);
    return log;
  }
  bool Has(const std::string& s) {
    std::lock_guard<std::mutex> g(m);
    for (auto& l : log)
      if (l == s) return true;
    return false;
  }
};

}  // namespace kv::test
