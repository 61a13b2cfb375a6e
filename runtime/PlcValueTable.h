#pragma once
// PLC data without a PLC: values set by the caller, writes recorded. Used to
// render screens with chosen values and by tests of the runtime.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "runtime/PlcData.h"

namespace kv {

class PlcValueTable final : public PlcData {
 public:
  // A variable is found by area, data block, byte address, bit and type.
  void Set(const TDMGR_VarRef& ref, int32_t value);
  // Raw form for timers and counters (defaults to the value).
  void SetRaw(const TDMGR_VarRef& ref, int32_t raw);
  // Characters of a STRING variable.
  void SetString(const TDMGR_VarRef& ref, const std::string& text);
  // The bytes of an area from its start address on, as GetBytes reads them
  // (bit areas); bit writes into a known byte set that bit, as the PLC would.
  void SetBytes(const TDMGR_VarRef& ref, const std::vector<uint8_t>& bytes);
  void Forget(const TDMGR_VarRef& ref);

  struct Write {
    enum Kind { Value, String, Text, Bit } kind = Value;
    TDMGR_VarRef ref;
    int32_t value = 0;  // the value, or the bit offset
    std::string bytes;  // string and text writes
  };
  // Write jobs: each BeginWrite ... EndWrite is one entry.
  const std::vector<std::vector<Write>>& jobs() const { return jobs_; }
  void ClearJobs() { jobs_.clear(); }
  // Writes also change the stored values, as the PLC would.
  void SetApplyWrites(bool on) { applyWrites_ = on; }
  void SetWriteBusy(bool busy) { writeBusy_ = busy; }

  // Registrations by channel, and whether each channel is polled.
  const std::vector<TDMGR_VarRef>& Registered(int channel) const;
  bool ChannelStarted(int channel) const;

  int GetValue(const TDMGR_VarRef& ref, int32_t* value) override;
  int GetRawValue(const TDMGR_VarRef& ref, int32_t* value) override;
  int GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize) override;
  int GetBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) override;
  void BeginWrite() override;
  void WriteValue(const TDMGR_VarRef& ref, int32_t value) override;
  void WriteString(const TDMGR_VarRef& ref, const uint8_t* s7string, size_t len) override;
  void WriteText(const TDMGR_VarRef& ref, const char* text, size_t len) override;
  void WriteBit(const TDMGR_VarRef& ref, int bitOffset) override;
  void EndWrite() override;
  bool IsWriteBusy() const override { return writeBusy_; }
  void AddVariable(int channel, const TDMGR_VarRef& ref) override;
  void StartChannel(int channel, bool start) override;
  void ResetChannel(int channel) override;
  void PollBackgroundNow() override {}
  void AddTrendVariable(int key, const TDMGR_VarRef& ref) override;
  void StartTrendChannel(int key, bool start) override;
  bool HasTrendChannel(int key) const override;
  void SetTrendSampleHandler(std::function<void(int key)> handler) override { trendHandler_ = std::move(handler); }
  // Plays the data manager after a trend channel's read: calls the handler
  // (on the caller's thread); false when none is installed.
  bool FireTrendSample(int key) {
    if (!trendHandler_) return false;
    trendHandler_(key);
    return true;
  }
  // One-time reads take the bytes set with SetBytes (0 where none is set)
  // at once, or when CompleteOnceRequest() is called while they are held.
  using PlcData::RequestOnce;
  bool RequestOnce(std::span<const TDMGR_VarRef> refs, uintptr_t owner) override;
  bool OnceRequestArrived(uintptr_t owner) override { return owner != 0 && owner == onceOwner_ && onceArrived_; }
  std::span<const uint8_t> OnceRequestBytes() override { return onceBytes_; }
  // A variable of the read in PLC byte order, from its stored value (valid
  // until the next call).
  const uint8_t* OnceRequestPointer(const TDMGR_VarRef& ref, size_t* avail) override;
  void ResetOnceRequest(uintptr_t owner) override;
  void SetHoldOnceRequests(bool hold) { holdOnce_ = hold; }
  void CompleteOnceRequest();
  // Every one-time request so far.
  const std::vector<TDMGR_VarRef>& onceRequests() const { return onceRequests_; }
  void GetPlcClock(uint8_t out[8]) const override;
  void SetPlcClock(const uint8_t in[8]) override;

 private:
  using Key = std::tuple<uint8_t, uint16_t, uint16_t, uint8_t, uint8_t>;
  static Key KeyOf(const TDMGR_VarRef& ref);
  using ByteKey = std::tuple<uint8_t, uint16_t, uint32_t>;  // area, data block, byte address
  static ByteKey ByteKeyOf(const TDMGR_VarRef& ref, uint32_t offset);
  struct Entry {
    int32_t value = 0;
    int32_t raw = 0;
    bool hasRaw = false;
    std::string text;
  };
  void Record(Write w);

  std::map<Key, Entry> values_;
  std::map<ByteKey, uint8_t> bytes_;
  std::vector<std::vector<Write>> jobs_;
  std::vector<TDMGR_VarRef> onceRequests_;
  std::vector<uint8_t> onceBytes_;
  bool onceArrived_ = false, holdOnce_ = false;
  uintptr_t onceOwner_ = 0;
  std::vector<Write> open_;
  std::array<uint8_t, 256> onceVar_{};
  bool inWrite_ = false;
  bool applyWrites_ = true;
  bool writeBusy_ = false;
  std::map<int, std::vector<TDMGR_VarRef>> registered_;
  std::map<int, bool> started_;
  uint8_t clock_[8] = {};
  std::function<void(int key)> trendHandler_;
};

}  // namespace kv
