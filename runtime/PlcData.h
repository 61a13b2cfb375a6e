#pragma once
// What the runtime reads from and writes to the PLC. The live implementation
// forwards to the data manager; rendering without a PLC and tests use a
// table of fixed values. All calls come from the GUI thread and never wait.
#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <functional>
#include <span>

#include "datamgr/Dmgr_s7data.h"

namespace kv {

class TKVDataManager;

// Channel slots as the runtime names them.
enum PlcChannel : int { kChannelScreen = 0, kChannelBackground = 1, kChannelPopup = 4 };

class PlcData {
 public:
  virtual ~PlcData() = default;

  // 0 and the value (32-bit exchange form) when known, else non-zero.
  virtual int GetValue(const TDMGR_VarRef& ref, int32_t* value) = 0;
  // Timers and counters unconverted (integer, hex and binary display).
  virtual int GetRawValue(const TDMGR_VarRef& ref, int32_t* value) = 0;
  // The S7 string (maximum, length, characters) into `buffer`.
  virtual int GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize) = 0;
  // The bytes of an area registered with the background channel (alarm,
  // acknowledge and event bits) as last read: 0 when `out` (at most the
  // area's size) was filled, non-zero while the area has no bytes yet.
  virtual int GetBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) = 0;

  // Writes between BeginWrite and EndWrite go to the PLC as one job.
  virtual void BeginWrite() = 0;
  virtual void WriteValue(const TDMGR_VarRef& ref, int32_t value) = 0;
  virtual void WriteString(const TDMGR_VarRef& ref, const uint8_t* s7string, size_t len) = 0;
  virtual void WriteText(const TDMGR_VarRef& ref, const char* text, size_t len) = 0;
  virtual void WriteBit(const TDMGR_VarRef& ref, int bitOffset) = 0;
  virtual void EndWrite() = 0;
  virtual bool IsWriteBusy() const = 0;

  // `channel` is one of PlcChannel.
  virtual void AddVariable(int channel, const TDMGR_VarRef& ref) = 0;
  virtual void StartChannel(int channel, bool start) = 0;
  virtual void ResetChannel(int channel) = 0;
  virtual void PollBackgroundNow() = 0;
  virtual void AddTrendVariable(int key, const TDMGR_VarRef& ref) = 0;
  // Starting reads the trend's channel once, at the next chance.
  virtual void StartTrendChannel(int key, bool start) = 0;
  // Whether the trend `key` got a channel of its own: the data manager has a
  // few slots only, and a trend without one would never be sampled.
  virtual bool HasTrendChannel(int /*key*/) const { return true; }
  // A value of the trend channel `key` as its last read left it.
  virtual int GetTrendValue(int /*key*/, const TDMGR_VarRef& ref, int32_t* value) { return GetValue(ref, value); }
  // Called with the key after each read of a trend channel, on the
  // connection's thread; an empty handler removes it. The handler only
  // queues: the runtime takes the samples in its own cycle.
  virtual void SetTrendSampleHandler(std::function<void(int key)> /*handler*/) {}

  // The bytes of a variable polled with the screen channel, as last read:
  // 0 when `out` (at most the variable's size) was filled, non-zero while
  // they have not come in.
  virtual int GetScreenBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) { return GetBytes(ref, out); }
  // A one-time read of `refs` for `owner` (variables or a block read once,
  // not polled: an XY graph's points, a recipe record's values). There is
  // one such read at a time: false while another owner's read has not been
  // let go. Its bytes stay until the owner lets go.
  virtual bool RequestOnce(std::span<const TDMGR_VarRef> /*refs*/, uintptr_t /*owner*/) { return false; }
  bool RequestOnce(const TDMGR_VarRef& ref, uintptr_t owner) { return RequestOnce({&ref, 1}, owner); }
  virtual bool OnceRequestArrived(uintptr_t /*owner*/) { return false; }
  // The bytes of the read (of a single block: the block).
  virtual std::span<const uint8_t> OnceRequestBytes() { return {}; }
  // One variable's bytes in the read (`*avail` readable there); null when
  // it is not part of it.
  virtual const uint8_t* OnceRequestPointer(const TDMGR_VarRef& /*ref*/, size_t* avail) {
    if (avail) *avail = 0;
    return nullptr;
  }
  // The owner lets go of its read; owner 0 ends any (at a screen change).
  virtual void ResetOnceRequest(uintptr_t /*owner*/) {}
  virtual void GetPlcClock(uint8_t out[8]) const = 0;
  virtual void SetPlcClock(const uint8_t in[8]) = 0;
};

// The live form over a data manager that outlives it.
class DataManagerPlcData final : public PlcData {
 public:
  explicit DataManagerPlcData(TKVDataManager& dm) : dm_(dm) {}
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
  bool IsWriteBusy() const override;
  void AddVariable(int channel, const TDMGR_VarRef& ref) override;
  void StartChannel(int channel, bool start) override;
  void ResetChannel(int channel) override;
  void PollBackgroundNow() override;
  void AddTrendVariable(int key, const TDMGR_VarRef& ref) override;
  void StartTrendChannel(int key, bool start) override;
  bool HasTrendChannel(int key) const override;
  int GetTrendValue(int key, const TDMGR_VarRef& ref, int32_t* value) override;
  void SetTrendSampleHandler(std::function<void(int key)> handler) override;
  int GetScreenBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) override;
  // The manager reports the end of the read on the connection's thread; a
  // generation number hands it over to the cycle, so the end of a read that
  // was let go meanwhile counts for nothing.
  using PlcData::RequestOnce;
  bool RequestOnce(std::span<const TDMGR_VarRef> refs, uintptr_t owner) override;
  bool OnceRequestArrived(uintptr_t owner) override;
  std::span<const uint8_t> OnceRequestBytes() override;
  const uint8_t* OnceRequestPointer(const TDMGR_VarRef& ref, size_t* avail) override;
  void ResetOnceRequest(uintptr_t owner) override;
  void GetPlcClock(uint8_t out[8]) const override;
  void SetPlcClock(const uint8_t in[8]) override;

 private:
  TKVDataManager& dm_;
  struct OnceRead {
    std::atomic<uint32_t> generation{0}, arrived{0};
  };
  // Shared with the manager's closure, which may run after this is gone.
  std::shared_ptr<OnceRead> once_ = std::make_shared<OnceRead>();
  uintptr_t onceOwner_ = 0;
};

}  // namespace kv
