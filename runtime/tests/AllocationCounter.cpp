#include "runtime/tests/AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocations{0};
}  // namespace

namespace kv::test {

void CountAllocations(bool on) {
  if (on) gAllocations = 0;
  tCounting = on;
}

long Allocations() { return gAllocations.load(); }

}  // namespace kv::test

// Kept in a file of its own so that no caller sees these bodies inlined next
// to its own new and delete.
void* operator new(std::size_t n) {
  if (tCounting) ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
