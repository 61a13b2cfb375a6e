#pragma once
// One read channel of the data manager: the variables registered in it, the
// merged S7 request list built from them, and the value area they are read
// into.
//
// Threads: everything here belongs to the thread that drives the manager's
// cycle. The only part the connection's event thread touches is the read in
// flight (TDMGR_ReadBuffers), which the manager hands over under its guard.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "s7/S7Address.h"

namespace kv {

// The merged request list of a set of variables and where each variable's
// bytes lie in the value area.
struct TDMGR_RequestList {
  std::vector<s7_any> entries;
  std::vector<int> itemOffsets;  // per variable: offset into the value area
  int dataSize = 0;              // bytes the read fills, entry after entry
};

// Merges neighbouring variables of one area and block into byte ranges of at
// most `pduSize` - 18 bytes (STRINGs stay alone) and turns the ranges into S7
// items. Variables must be valid (area and size not 0).
TDMGR_RequestList BuildRequestList(std::span<const TDMGR_VarRef> vars, int pduSize);

// What one read hands to the connection: its own copy of the request list
// and the area the answer is copied into. It stays alive until the read has
// ended, even when the channel is reset in between.
struct TDMGR_ReadBuffers {
  std::vector<s7_any> requests;
  std::vector<uint8_t> data;
  uint32_t start = 0;  // the channel's start the read belongs to
};

class TDMGR_Channel {
 public:
  enum Kind : int { kScreen = 0, kBackground = 1, kKeyed = 2, kSingleShot = 3, kPopup = 4 };
  enum Flags : uint32_t { kItemsAdded = 1, kListBuilt = 2, kActive = 4, kReading = 8, kHasValues = 16 };
  static constexpr int kValueBytesPerItem = 62;

  TDMGR_Channel(int kind, int capacity, int key = 0);

  int Kind() const { return kind_; }
  int Key() const { return key_; }
  int Capacity() const { return capacity_; }
  int ItemCount() const { return static_cast<int>(items_.size()); }
  const TDMGR_VarRef& ItemRef(int i) const { return items_[static_cast<size_t>(i)].ref; }
  int RequestCount() const { return static_cast<int>(requests_.size()); }
  const std::vector<s7_any>& Requests() const { return requests_; }
  bool Built() const { return (flags_ & kListBuilt) != 0; }
  bool Active() const { return (flags_ & kActive) != 0; }
  // A read begun since the channel was last started has been taken in: until
  // then the value area holds zeros or the PLC's bytes of an earlier run.
  bool HasValues() const { return (flags_ & kHasValues) != 0; }
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t cycles) { interval_ = cycles; }

  // Adds a variable; false when it is no variable or already present. The
  // capacity grows by 10 when full; the old values are dropped then.
  bool Add(const TDMGR_VarRef& ref);
  // Builds the request list when it is not built yet, and activates. A
  // channel that was not active waits for a new read before it has values.
  void Start(int pduSize);
  void Stop() { flags_ &= ~kActive; }
  // Forgets every variable, the request list and the values.
  void Clear();
  // PDU size the list was built for (0 before the first build).
  int BuiltPduSize() const { return builtPdu_; }
  // Rebuilds a built list for a smaller PDU (a reconnect to another PLC).
  void Rebuild(int pduSize);

  // Index of the variable, -1 when not registered.
  int Find(const TDMGR_VarRef& ref) const;
  // The variable's bytes in the value area and how many bytes follow them
  // there; null before the list is built.
  const uint8_t* ValueBytes(int index, size_t* avail) const;
  const std::vector<uint8_t>& Values() const { return values_; }

  // The buffers for the next read: the request list and a copy of the current
  // values (items the PLC refuses keep their old bytes).
  std::shared_ptr<TDMGR_ReadBuffers> MakeReadBuffers() const;
  // Takes the bytes of a finished read into the value area; the channel has
  // values once a read of its current start is in.
  void Publish(const TDMGR_ReadBuffers& done);

  void* userObject = nullptr;  // single-shot channel: whom the read is for

 private:
  struct RefKey {
    uint64_t high;
    uint16_t low;
    bool operator==(const RefKey&) const = default;
  };
  struct KeyHash {
    size_t operator()(const RefKey& k) const noexcept { return std::hash<uint64_t>()(k.high * 31u + k.low); }
  };
  struct Item {
    TDMGR_VarRef ref;
    int offset = -1;  // into the value area; -1 until the list is built
  };

  int kind_;
  int key_;
  int capacity_;
  uint32_t flags_ = 0;
  uint32_t interval_ = 0;
  int builtPdu_ = 0;
  uint32_t starts_ = 0;  // bumped each time an inactive channel is started
  std::vector<Item> items_;
  std::unordered_map<RefKey, int, KeyHash> index_;
  std::vector<s7_any> requests_;
  std::vector<uint8_t> values_;
};

}  // namespace kv
