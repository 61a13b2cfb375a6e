#pragma once
// PLC data for tests in which every operation does nothing and allocates
// nothing; a test overrides what it looks at (reads, writes, the clock).
#include <algorithm>
#include <cstdint>

#include "runtime/PlcData.h"

namespace kv::test {

class QuietPlcData : public PlcData {
 public:
  int GetValue(const TDMGR_VarRef&, int32_t* value) override { return *value = 0, -1; }
  int GetRawValue(const TDMGR_VarRef& ref, int32_t* value) override { return GetValue(ref, value); }
  int GetString(const TDMGR_VarRef&, uint8_t*, size_t) override { return -1; }
  int GetBytes(const TDMGR_VarRef&, std::span<uint8_t>) override { return -1; }
  void BeginWrite() override {}
  void WriteValue(const TDMGR_VarRef&, int32_t) override {}
  void WriteString(const TDMGR_VarRef&, const uint8_t*, size_t) override {}
  void WriteText(const TDMGR_VarRef&, const char*, size_t) override {}
  void WriteBit(const TDMGR_VarRef&, int) override {}
  void EndWrite() override {}
  bool IsWriteBusy() const override { return false; }
  void AddVariable(int, const TDMGR_VarRef&) override {}
  void StartChannel(int, bool) override {}
  void ResetChannel(int) override {}
  void PollBackgroundNow() override {}
  void AddTrendVariable(int, const TDMGR_VarRef&) override {}
  void StartTrendChannel(int, bool) override {}
  void GetPlcClock(uint8_t out[8]) const override { std::fill(out, out + 8, uint8_t{0}); }
  void SetPlcClock(const uint8_t[8]) override {}
};

}  // namespace kv::test
