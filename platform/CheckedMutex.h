#pragma once
// A mutex that, in debug builds, remembers which thread holds it, so that a
// function that must run under it can check so at entry (KV_ASSERT_HELD).
// With NDEBUG it is a plain std::mutex and the checks compile away.
#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace kv {

class CheckedMutex {
 public:
  void lock() {
    m_.lock();
    SetOwner(std::this_thread::get_id());
  }
  bool try_lock() {
    if (!m_.try_lock()) return false;
    SetOwner(std::this_thread::get_id());
    return true;
  }
  void unlock() {
    SetOwner(std::thread::id());
    m_.unlock();
  }
#ifndef NDEBUG
  // Only the holder writes the owner, so the calling thread always sees its
  // own last write: relaxed order is enough for "do I hold it".
  bool HeldByThisThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
#endif

 private:
#ifndef NDEBUG
  void SetOwner(std::thread::id id) { owner_.store(id, std::memory_order_relaxed); }
  std::atomic<std::thread::id> owner_{};
#else
  void SetOwner(std::thread::id) {}
#endif
  std::mutex m_;
};

}  // namespace kv

// Checks, in debug builds, that this thread holds `m` (a CheckedMutex).
#define KV_ASSERT_HELD(m) assert((m).HeldByThisThread())
