/*
 * Stands in for a PLC: callers seed variables with Set, SetRaw, SetString and SetBytes, and reads
 * answer from those stores. Values live in values_, keyed per variable by KeyOf, and raw bytes
 * live in bytes_, keyed per byte by ByteKeyOf, so one variable can have both a value and a byte
 * image. Every write is turned into a Write and passed to Record, which can also update the stored
 * values and queues it in jobs_. Writes between BeginWrite and EndWrite form one job, and any
 * other write is a job of its own. One-time reads belong to one owner at a time, and
 * SetHoldOnceRequests decides whether they complete at once or wait for CompleteOnceRequest.
 */
#include "runtime/PlcValueTable.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"

namespace kv {

// The data block number counts only in the data block area, and the bit only for booleans. So two
// Word references that differ only in their bit share one entry, while two Bool references at the
// same byte with bits 0 and 3 have separate entries.
PlcValueTable::Key PlcValueTable::KeyOf(const TDMGR_VarRef& ref) {
  // Only booleans are told apart by their bit.
  const uint8_t bit = ref.type == kDmgrBool ? ref.bit : 0;
  return {ref.area, ref.area == kDmgrAreaDataBlock ? ref.db : uint16_t{0}, ref.address, bit, ref.type};
}

void PlcValueTable::Set(const TDMGR_VarRef& ref, int32_t value) { values_[KeyOf(ref)].value = value; }

void PlcValueTable::SetRaw(const TDMGR_VarRef& ref, int32_t raw) {
  Entry& e = values_[KeyOf(ref)];
  e.raw = raw;
  e.hasRaw = true;
}

void PlcValueTable::SetString(const TDMGR_VarRef& ref, const std::string& text) { values_[KeyOf(ref)].text = text; }

// Gives one key per byte, with no type or bit. For example, address 10 with offset 3 is byte 13 of
// that area, so overlapping variables share their bytes.
PlcValueTable::ByteKey PlcValueTable::ByteKeyOf(const TDMGR_VarRef& ref, uint32_t offset) {
  return {ref.area, ref.area == kDmgrAreaDataBlock ? ref.db : uint16_t{0}, uint32_t(ref.address) + offset};
}

void PlcValueTable::SetBytes(const TDMGR_VarRef& ref, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes_[ByteKeyOf(ref, uint32_t(i))] = bytes[i];
}

// Fails without touching `out` when it is longer than the variable, or when any one of its bytes
// was never set. The first loop checks every byte before the second one copies, so a failed call
// leaves `out` unchanged.
int PlcValueTable::GetBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) {
  if (!ref.IsVariable() || out.size() > ref.size) return -1;
  for (size_t i = 0; i < out.size(); ++i)
    if (bytes_.find(ByteKeyOf(ref, uint32_t(i))) == bytes_.end()) return -1;
  for (size_t i = 0; i < out.size(); ++i) out[i] = bytes_[ByteKeyOf(ref, uint32_t(i))];
  return 0;
}

// Another owner is refused while an owner holds the request. References pile up in onceRequests_
// and are never cleared here, but any earlier result is dropped and must arrive again.
bool PlcValueTable::RequestOnce(std::span<const TDMGR_VarRef> refs, uintptr_t owner) {
  if (onceOwner_ != 0 && onceOwner_ != owner) return false;
  onceOwner_ = owner;
  onceRequests_.insert(onceRequests_.end(), refs.begin(), refs.end());
  onceArrived_ = false;
  onceBytes_.clear();
  if (!holdOnce_) CompleteOnceRequest();
  return true;
}

// Owner 0 resets the request whatever its current owner. Any other owner that does not hold the
// request is ignored.
void PlcValueTable::ResetOnceRequest(uintptr_t owner) {
  if (owner != 0 && owner != onceOwner_) return;
  onceOwner_ = 0;
  onceArrived_ = false;
  onceBytes_.clear();
}

// Fills onceBytes_ from the last requested reference only. It reads ref.size bytes from its
// address on, and each byte that was never set reads as 0.
void PlcValueTable::CompleteOnceRequest() {
  if (onceRequests_.empty()) return;
  const TDMGR_VarRef& ref = onceRequests_.back();
  onceBytes_.assign(ref.size, 0);
  for (size_t i = 0; i < onceBytes_.size(); ++i) {
    const auto it = bytes_.find(ByteKeyOf(ref, uint32_t(i)));
    if (it != bytes_.end()) onceBytes_[i] = it->second;
  }
  onceArrived_ = true;
}

// Needs both an arrived request and a stored value for `ref`. The value is coded big-endian into
// onceVar_, so a Word holding 0x1234 yields the bytes 12 34 with *avail 2.
const uint8_t* PlcValueTable::OnceRequestPointer(const TDMGR_VarRef& ref, size_t* avail) {
  if (avail) *avail = 0;
  const auto it = values_.find(KeyOf(ref));
  if (!onceArrived_ || it == values_.end()) return nullptr;
  const uint32_t v = uint32_t(it->second.value);
  size_t n = 0;
  switch (ref.type) {
    // A true boolean yields its mask, not 1, so it sits at the bit's place in the byte.
    case kDmgrBool: onceVar_[0] = v ? ref.mask : 0; n = 1; break;
    case kDmgrByte: case kDmgrChar: onceVar_[0] = uint8_t(v); n = 1; break;
    case kDmgrWord: case kDmgrInt: case kDmgrDate: PutBE16(onceVar_.data(), uint16_t(v)); n = 2; break;
    case kDmgrDWord: case kDmgrDInt: case kDmgrReal: case kDmgrTod: case kDmgrTime:
      PutBE32(onceVar_.data(), v);
      n = 4;
      break;
    case kDmgrString: {
      // Reports 2 + max bytes whatever the text's length, in the same maximum and length form that
      // GetString writes.
      const size_t max = std::min<size_t>(ref.bit, 254);
      const size_t len = std::min(max, it->second.text.size());
      onceVar_[0] = uint8_t(max);
      onceVar_[1] = uint8_t(len);
      std::memcpy(onceVar_.data() + 2, it->second.text.data(), len);
      n = 2 + max;
      break;
    }
    default: return nullptr;  // timers and counters keep their PLC coding
  }
  if (avail) *avail = n;
  return onceVar_.data();
}

void PlcValueTable::Forget(const TDMGR_VarRef& ref) { values_.erase(KeyOf(ref)); }

int PlcValueTable::GetValue(const TDMGR_VarRef& ref, int32_t* value) {
  *value = 0;
  if (!ref.IsVariable()) return -1;
  auto it = values_.find(KeyOf(ref));
  if (it == values_.end()) return -1;
  *value = it->second.value;
  return 0;
}

int PlcValueTable::GetRawValue(const TDMGR_VarRef& ref, int32_t* value) {
  *value = 0;
  if (!ref.IsVariable()) return -1;
  auto it = values_.find(KeyOf(ref));
  if (it == values_.end()) return -1;
  *value = it->second.hasRaw ? it->second.raw : it->second.value;
  return 0;
}

// The S7 form: maximum length, actual length, characters.
int PlcValueTable::GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize) {
  if (!ref.IsVariable() || bufferSize < 2) return -1;
  auto it = values_.find(KeyOf(ref));
  if (it == values_.end()) return -1;
  // The maximum is capped by the declared length (bit), by the buffer and by 254. For example, bit
  // 20, bufferSize 12 and the text "HELLO" give max 10 and len 5, and the rest of the buffer is
  // left zeroed.
  const size_t max = std::min<size_t>({ref.bit, bufferSize - 2, 254});
  const size_t len = std::min(max, it->second.text.size());
  std::memset(buffer, 0, bufferSize);
  buffer[0] = static_cast<uint8_t>(max);
  buffer[1] = static_cast<uint8_t>(len);
  std::memcpy(buffer + 2, it->second.text.data(), len);
  return 0;
}

void PlcValueTable::BeginWrite() {
  inWrite_ = true;
  open_.clear();
}

// With applyWrites_ on, the write changes the stored state before it is queued, so a read that
// follows sees it. Reads of a variable that has no entry yet succeed from then on, because
// operator[] creates one.
void PlcValueTable::Record(Write w) {
  if (applyWrites_ && w.ref.IsVariable()) {
    Entry& e = values_[KeyOf(w.ref)];
    switch (w.kind) {
      case Write::Value: e.value = w.value; e.hasRaw = false; break;
      case Write::String:
      case Write::Text: e.text = w.bytes; break;
      case Write::Bit: {
        // The bit offset is added to the reference, and the value of that bit is set to 1. The
        // byte image changes only when that byte was already set with SetBytes.
        const TDMGR_VarRef bit = AddBitOffset(w.ref, w.value);
        values_[KeyOf(bit)].value = 1;
        if (auto b = bytes_.find(ByteKeyOf(bit, 0)); b != bytes_.end()) b->second |= bit.mask;
        break;
      }
    }
  }
  // Inside BeginWrite/EndWrite the write joins the open batch; otherwise it becomes a job of its
  // own.
  if (inWrite_) {
    open_.push_back(std::move(w));
  } else {
    jobs_.push_back({std::move(w)});
  }
}

void PlcValueTable::WriteValue(const TDMGR_VarRef& ref, int32_t value) {
  Write w;
  w.kind = Write::Value;
  w.ref = ref;
  w.value = value;
  Record(std::move(w));
}

void PlcValueTable::WriteString(const TDMGR_VarRef& ref, const uint8_t* s7string, size_t len) {
  Write w;
  w.kind = Write::String;
  w.ref = ref;
  // Keep the characters only: the first two bytes are maximum and length.
  if (len >= 2) w.bytes.assign(reinterpret_cast<const char*>(s7string) + 2, std::min<size_t>(s7string[1], len - 2));
  Record(std::move(w));
}

void PlcValueTable::WriteText(const TDMGR_VarRef& ref, const char* text, size_t len) {
  Write w;
  w.kind = Write::Text;
  w.ref = ref;
  w.bytes.assign(text, len);
  Record(std::move(w));
}

void PlcValueTable::WriteBit(const TDMGR_VarRef& ref, int bitOffset) {
  Write w;
  w.kind = Write::Bit;
  w.ref = ref;
  w.value = bitOffset;
  Record(std::move(w));
}

// An empty batch adds no job, and EndWrite without BeginWrite does nothing.
void PlcValueTable::EndWrite() {
  if (!inWrite_) return;
  inWrite_ = false;
  if (!open_.empty()) jobs_.push_back(std::move(open_));
  open_.clear();
}

const std::vector<TDMGR_VarRef>& PlcValueTable::Registered(int channel) const {
  // A static empty list lets the call return a reference even for a channel that was never
  // registered.
  static const std::vector<TDMGR_VarRef> kNone;
  auto it = registered_.find(channel);
  return it == registered_.end() ? kNone : it->second;
}

bool PlcValueTable::ChannelStarted(int channel) const {
  auto it = started_.find(channel);
  return it != started_.end() && it->second;
}

void PlcValueTable::AddVariable(int channel, const TDMGR_VarRef& ref) { registered_[channel].push_back(ref); }
void PlcValueTable::StartChannel(int channel, bool start) { started_[channel] = start; }
void PlcValueTable::ResetChannel(int channel) {
  registered_.erase(channel);
  started_[channel] = false;
}
// Trend channels share the channel maps, offset by 1000, so trend key 5 is stored as channel 1005.
void PlcValueTable::AddTrendVariable(int key, const TDMGR_VarRef& ref) { registered_[1000 + key].push_back(ref); }
void PlcValueTable::StartTrendChannel(int key, bool start) { started_[1000 + key] = start; }
bool PlcValueTable::HasTrendChannel(int key) const { return registered_.count(1000 + key) != 0; }
void PlcValueTable::GetPlcClock(uint8_t out[8]) const { std::memcpy(out, clock_, 8); }
void PlcValueTable::SetPlcClock(const uint8_t in[8]) { std::memcpy(clock_, in, 8); }

}  // namespace kv
