#pragma once
// Test helper: counts the allocations the calling thread makes through the
// global operator new while counting is on (the test binary replaces it).
namespace kv::test {

void CountAllocations(bool on);
long Allocations();

}  // namespace kv::test
