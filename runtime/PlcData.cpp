/*
 * Forwards PlcData to the data manager, adds size checks to byte reads, and keeps ownership and a
 * generation count for the single one-time read. GetBytes and GetScreenBytes differ only in the
 * manager's pointer source. RequestOnce, OnceRequestArrived and ResetOnceRequest share onceOwner_
 * and the OnceRead counters. Each request or reset bumps the generation, and the completion
 * closure stores the generation its request started with, so a read counts as arrived only when
 * the newest request has finished.
 */
#include "runtime/PlcData.h"

#include <cstring>
#include <utility>

#include "datamgr/Datamgr.h"

namespace kv {

int DataManagerPlcData::GetValue(const TDMGR_VarRef& ref, int32_t* value) { return dm_.GetValue(ref, value); }

int DataManagerPlcData::GetRawValue(const TDMGR_VarRef& ref, int32_t* value) { return dm_.GetRawValue(ref, value); }

int DataManagerPlcData::GetString(const TDMGR_VarRef& ref, uint8_t* buffer, size_t bufferSize) {
  return dm_.GetString(ref, buffer, bufferSize);
}

int DataManagerPlcData::GetBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) {
  // Rejects references that are not variables and requests longer than the variable's declared
  // size. The manager must then also have that many bytes available.
  if (!ref.IsVariable() || out.size() > ref.size) return -1;
  size_t avail = 0;
  const uint8_t* p = dm_.GetValuePointer(ref, TKVDataManager::PointerSource::Background, &avail);
  if (!p || avail < out.size()) return -1;
  std::memcpy(out.data(), p, out.size());
  return 0;
}

int DataManagerPlcData::GetScreenBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) {
  if (!ref.IsVariable() || out.size() > ref.size) return -1;
  size_t avail = 0;
  const uint8_t* p = dm_.GetValuePointer(ref, TKVDataManager::PointerSource::Screen, &avail);
  if (!p || avail < out.size()) return -1;
  std::memcpy(out.data(), p, out.size());
  return 0;
}

bool DataManagerPlcData::RequestOnce(std::span<const TDMGR_VarRef> refs, uintptr_t owner) {
  // The slot is free when onceOwner_ is 0. The same owner may start again, and its new read
  // replaces the earlier one.
  if (onceOwner_ != 0 && onceOwner_ != owner) return false;
  onceOwner_ = owner;
  // The new value is captured, so the completion of any earlier request stores an older number.
  const uint32_t generation = once_->generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  dm_.ResetRequest();
  for (const TDMGR_VarRef& ref : refs) dm_.AddRequestVariable(ref);
  // The closure runs on the connection's thread and holds its own shared_ptr, so the counters
  // outlive this object. Its release store pairs with the acquire load in OnceRequestArrived.
  dm_.StartRequest(nullptr, [once = once_, generation](void*) {
    once->arrived.store(generation, std::memory_order_release);
  });
  return true;
}

bool DataManagerPlcData::OnceRequestArrived(uintptr_t owner) {
  // Owner 0 never arrives. For example, a request runs with generation 3, a reset bumps it to 4,
  // and the late completion then stores 3; since 3 is not 4, nothing has arrived.
  return owner != 0 && owner == onceOwner_ &&
         once_->arrived.load(std::memory_order_acquire) == once_->generation.load(std::memory_order_acquire);
}

std::span<const uint8_t> DataManagerPlcData::OnceRequestBytes() {
  size_t size = 0;
  const uint8_t* p = dm_.GetRequestData(&size);
  return p ? std::span<const uint8_t>(p, size) : std::span<const uint8_t>();
}

void DataManagerPlcData::ResetOnceRequest(uintptr_t owner) {
  // Only owner 0 or the current owner can end the read; resets from other owners are ignored.
  // Bumping the generation makes a completion still pending count for nothing.
  if (owner != 0 && owner != onceOwner_) return;
  onceOwner_ = 0;
  once_->generation.fetch_add(1, std::memory_order_acq_rel);
  dm_.ResetRequest();
}

void DataManagerPlcData::BeginWrite() { dm_.BeginWrite(); }

void DataManagerPlcData::WriteValue(const TDMGR_VarRef& ref, int32_t value) { dm_.WriteValue(ref, value); }

void DataManagerPlcData::WriteString(const TDMGR_VarRef& ref, const uint8_t* s7string, size_t len) {
  dm_.WriteString(ref, s7string, len);
}

void DataManagerPlcData::WriteText(const TDMGR_VarRef& ref, const char* text, size_t len) {
  dm_.WriteText(ref, text, len);
}

void DataManagerPlcData::WriteBit(const TDMGR_VarRef& ref, int bitOffset) { dm_.WriteBit(ref, bitOffset); }

void DataManagerPlcData::EndWrite() { dm_.EndWrite(); }

const uint8_t* DataManagerPlcData::OnceRequestPointer(const TDMGR_VarRef& ref, size_t* avail) {
  return dm_.GetValuePointer(ref, TKVDataManager::PointerSource::Request, avail);
}

bool DataManagerPlcData::IsWriteBusy() const { return dm_.IsWriteBusy(); }

void DataManagerPlcData::AddVariable(int channel, const TDMGR_VarRef& ref) {
  switch (channel) {
    case kChannelScreen: dm_.AddScreenVariable(ref); break;
    case kChannelBackground: dm_.AddBackgroundVariable(ref); break;
    case kChannelPopup: dm_.AddPopupVariable(ref); break;
    // References for any other channel number are dropped without notice.
    default: break;  // the runtime has no other cyclic channel
  }
}

void DataManagerPlcData::StartChannel(int channel, bool start) { dm_.StartChannel(channel, start); }

void DataManagerPlcData::ResetChannel(int channel) { dm_.ResetChannel(channel); }

void DataManagerPlcData::PollBackgroundNow() { dm_.PollBackgroundNow(); }

void DataManagerPlcData::AddTrendVariable(int key, const TDMGR_VarRef& ref) { dm_.AddTrendVariable(key, ref); }

void DataManagerPlcData::StartTrendChannel(int key, bool start) { dm_.StartTrendChannel(key, start); }
bool DataManagerPlcData::HasTrendChannel(int key) const { return dm_.HasTrendChannel(key); }

int DataManagerPlcData::GetTrendValue(int key, const TDMGR_VarRef& ref, int32_t* value) {
  return dm_.GetTrendValue(key, ref, value);
}

void DataManagerPlcData::SetTrendSampleHandler(std::function<void(int key)> handler) {
  // The handler becomes the manager's keyed closure; passing an empty one removes it.
  dm_.SetKeyedClosure(std::move(handler));
}

void DataManagerPlcData::GetPlcClock(uint8_t out[8]) const { dm_.GetPlcClock(out); }

void DataManagerPlcData::SetPlcClock(const uint8_t in[8]) { dm_.SetPlcClock(in); }

}  // namespace kv
