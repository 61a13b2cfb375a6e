/*
 * Holds the PLC's memory areas as byte vectors and serves the items of the read and write services
 * against them. Read and Write lock the guard once for a whole item list. Each item runs through
 * CheckRange, which maps an ANY address to a byte range and yields the item's return code; ReadOne
 * and WriteOne then copy bytes or single bits. ItemByteSize, TransportSizeOf and
 * TransportCountsBits supply the sizes and length units of answers. Store, Load and StoreBit give
 * locked raw access by area and offset.
 */
#include "tools/plcsim/PlcMemory.h"

#include <algorithm>

#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

// Example: 10 Bool items need (10 + 7) / 8 = 2 bytes, and 3 STRING elements need 186 bytes. Any
// other type gives 0, which CheckRange reports as unsupported.
size_t ItemByteSize(uint8_t type, uint16_t count) {
  const size_t n = count;
  switch (static_cast<DataType>(type)) {
    case DataType::Bool: return (n + 7) / 8;
    case DataType::Byte:
    case DataType::Char: return n;
    case DataType::Word:
    case DataType::Int:
    case DataType::Date:
    case DataType::S5Time:
    case DataType::Counter:
    case DataType::Timer: return 2 * n;
    case DataType::DWord:
    case DataType::DInt:
    case DataType::Real:
    case DataType::Tod:
    case DataType::Time: return 4 * n;
    case DataType::DateAndTime: return 8 * n;
    case DataType::String: return 62 * n;
  }
  return 0;
}

// Types outside the switch answer kTsNull.
uint8_t TransportSizeOf(uint8_t type) {
  switch (static_cast<DataType>(type)) {
    case DataType::Bool: return kTsBit;
    case DataType::Int:
    case DataType::DInt:
    case DataType::Time: return kTsInt;
    case DataType::Real: return kTsReal;
    case DataType::Char:
    case DataType::DateAndTime:
    case DataType::String:
    case DataType::Counter:
    case DataType::Timer: return kTsOctet;
    case DataType::Byte:
    case DataType::Word:
    case DataType::DWord:
    case DataType::Date:
    case DataType::Tod:
    case DataType::S5Time: return kTsByte;
  }
  return kTsNull;
}

// For these transport sizes a length field counts bits; for all others it counts bytes.
bool TransportCountsBits(uint8_t transport) {
  return transport == kTsBit || transport == kTsByte || transport == kTsInt || transport == kTsDInt;
}

// Timers and counters take two bytes each, and every data block starts zero-filled at its
// configured size.
PlcMemory::PlcMemory(const AreaLayout& layout)
    : inputs_(layout.inputs), outputs_(layout.outputs), flags_(layout.flags),
      timers_(layout.timers * 2), counters_(layout.counters * 2) {
  for (const auto& [number, size] : layout.dataBlocks) dataBlocks_[number].resize(size);
}

// The const lookup reuses the writable one and hands back a read-only pointer.
const std::vector<uint8_t>* PlcMemory::Locate(uint8_t area, uint16_t db) const {
  return const_cast<PlcMemory*>(this)->Locate(area, db);
}

std::vector<uint8_t>* PlcMemory::Locate(uint8_t area, uint16_t db) {
  switch (area) {
    case kAreaInputs: return &inputs_;
    case kAreaOutputs: return &outputs_;
    case kAreaFlags: return &flags_;
    case kAreaTimer: return &timers_;
    case kAreaCounter: return &counters_;
    // DB and DI both address the same numbered blocks.
    case kAreaDB:
    case kAreaDI: {
      auto it = dataBlocks_.find(db);
      return it == dataBlocks_.end() ? nullptr : &it->second;
    }
    default: return nullptr;
  }
}

bool PlcMemory::HasDataBlock(uint16_t number) const {
  std::lock_guard lock(memoryGuard_);
  return dataBlocks_.count(number) != 0;
}

size_t PlcMemory::AreaSize(uint8_t area, uint16_t db) const {
  std::lock_guard lock(memoryGuard_);
  const auto* v = Locate(area, db);
  return v ? v->size() : 0;
}

// Checks run in this order: ANY syntax, a timer or counter area with any other type, an unknown
// type, a missing area, a zero count, and then the range end. On success, firstByte and byteCount
// describe the bytes touched.
uint8_t PlcMemory::CheckRange(const AnyAddress& a, size_t* firstByte, size_t* byteCount) const {
  if (a.syntax != kAnySyntaxId) return kRetTypeNotSupported;
  const bool timerOrCounter = a.area == kAreaTimer || a.area == kAreaCounter;
  if (timerOrCounter && a.type != static_cast<uint8_t>(DataType::Timer) &&
      a.type != static_cast<uint8_t>(DataType::Counter)) {
    return kRetTypeNotSupported;
  }
  const size_t size = ItemByteSize(a.type, a.count);
  if (size == 0 && a.count != 0) return kRetTypeNotSupported;
  const auto* area = Locate(a.area, a.db);
  if (!area) return kRetObjectMissing;
  if (a.count == 0) return kRetAddressOutOfRange;
  size_t first = 0;
  size_t last = 0;  // one past the last byte touched
  if (timerOrCounter) {
    // For timers and counters the address holds the element number: timer 3 with count 2 starts at
    // byte 6 and ends before byte 10.
    first = (a.bitAddress & 0xFFFF) * 2u;
    last = first + size;
  } else if (a.type == static_cast<uint8_t>(DataType::Bool)) {
    first = a.bitAddress >> 3;
    // Example: bit address 13 (byte 1, bit 5) with 5 bits covers bits 13 to 17, so first is 1 and
    // last is (17 >> 3) + 1 = 3.
    last = ((a.bitAddress + a.count - 1) >> 3) + 1;
  } else {
    // The low three bits of the address, the bit number, are dropped.
    first = a.bitAddress >> 3;
    last = first + size;
  }
  if (last > area->size()) return kRetAddressOutOfRange;
  *firstByte = first;
  *byteCount = last - first;
  return kRetOk;
}

ReadItem PlcMemory::ReadOne(const AnyAddress& a) const {
  ReadItem r;
  size_t first = 0, count = 0;
  r.code = CheckRange(a, &first, &count);
  if (r.code != kRetOk) return r;
  // CheckRange succeeded, so the area exists.
  const auto& area = *Locate(a.area, a.db);
  r.transport = TransportSizeOf(a.type);
  if (a.type == static_cast<uint8_t>(DataType::Bool)) {
    // Bits are packed from bit 0 of the first answer byte, whatever the start bit in memory.
    r.data.assign((a.count + 7u) / 8u, 0);
    for (uint32_t i = 0; i < a.count; ++i) {
      const uint32_t bit = a.bitAddress + i;
      if ((area[bit >> 3] >> (bit & 7)) & 1) r.data[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    r.length = a.count;
  } else {
    r.data.assign(area.begin() + static_cast<std::ptrdiff_t>(first),
                  area.begin() + static_cast<std::ptrdiff_t>(first + count));
    // Example: two Words give 4 bytes with kTsByte, whose length counts bits, so the answer states
    // 32.
    r.length = static_cast<uint16_t>(TransportCountsBits(r.transport) ? count * 8 : count);
  }
  return r;
}

uint8_t PlcMemory::WriteOne(const WriteItem& w) {
  // Only a single STRING element written with a byte-counted transport takes this route.
  if (w.address.type == static_cast<uint8_t>(DataType::String) && w.address.count == 1 &&
      !TransportCountsBits(w.transport)) {
    // Clients write a string as its maximum length + 2 bytes, which is less
    // than the 62 bytes a STRING element reads as; take what fits the element.
    if (w.length < 2 || w.length > ItemByteSize(w.address.type, 1) || w.data.size() != w.length)
      return kRetTypeInconsistent;
    // Rewritten as a Byte item of exactly the sent length, so the recursion takes the plain byte
    // path. A STRING[20] sent as 22 bytes fills 22 bytes and leaves the rest of the 62-byte
    // element as it was.
    AnyAddress bytes = w.address;
    bytes.type = static_cast<uint8_t>(DataType::Byte);
    bytes.count = w.length;
    WriteItem asBytes = w;
    asBytes.address = bytes;
    return WriteOne(asBytes);
  }
  size_t first = 0, count = 0;
  const uint8_t code = CheckRange(w.address, &first, &count);
  if (code != kRetOk) return code;
  auto& area = *Locate(w.address.area, w.address.db);
  const bool isBool = w.address.type == static_cast<uint8_t>(DataType::Bool);
  // The data item's own length must say exactly what the address covers.
  if (isBool) {
    // kTsBit and the other bit-counting transports give the bit count directly, while a
    // byte-counted length is multiplied by 8. Three bits sent as kTsBit with length 3 need count 3
    // and one data byte.
    const size_t bits = w.transport == kTsBit ? w.length : size_t(w.length) * (TransportCountsBits(w.transport) ? 1 : 8);
    if (bits != w.address.count || w.data.size() != (bits + 7) / 8) return kRetTypeInconsistent;
    for (uint32_t i = 0; i < w.address.count; ++i) {
      const uint32_t bit = w.address.bitAddress + i;
      const bool v = (w.data[i / 8] >> (i % 8)) & 1;
      auto& b = area[bit >> 3];
      // Each bit is set or cleared on its own, so neighbouring bits in the same byte keep their
      // values.
      b = static_cast<uint8_t>(v ? b | (1u << (bit & 7)) : b & ~(1u << (bit & 7)));
    }
    return kRetOk;
  }
  // Example: a DWord sent with kTsByte and length 32 gives 4 bytes, which must match both the
  // range and the data size.
  const size_t bytes = TransportCountsBits(w.transport) ? (size_t(w.length) + 7) / 8 : w.length;
  if (bytes != count || w.data.size() != count) return kRetTypeInconsistent;
  std::copy(w.data.begin(), w.data.end(), area.begin() + static_cast<std::ptrdiff_t>(first));
  return kRetOk;
}

// Items are answered in request order; a failing item gets its code and does not stop the rest.
std::vector<ReadItem> PlcMemory::Read(std::span<const AnyAddress> items) const {
  std::lock_guard lock(memoryGuard_);
  std::vector<ReadItem> out;
  out.reserve(items.size());
  for (const auto& a : items) out.push_back(ReadOne(a));
  return out;
}

// Each code sits at its item's index, and earlier items stay written when a later one fails.
std::vector<uint8_t> PlcMemory::Write(std::span<const WriteItem> items) {
  std::lock_guard lock(memoryGuard_);
  std::vector<uint8_t> codes;
  codes.reserve(items.size());
  for (const auto& w : items) codes.push_back(WriteOne(w));
  return codes;
}

bool PlcMemory::Store(uint8_t area, uint16_t db, size_t offset, std::span<const uint8_t> bytes) {
  std::lock_guard lock(memoryGuard_);
  auto* v = Locate(area, db);
  // Comparing against size - offset after the offset test keeps offset + size from overflowing.
  if (!v || offset > v->size() || bytes.size() > v->size() - offset) return false;
  std::copy(bytes.begin(), bytes.end(), v->begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

bool PlcMemory::Load(uint8_t area, uint16_t db, size_t offset, std::span<uint8_t> bytes) const {
  std::lock_guard lock(memoryGuard_);
  const auto* v = Locate(area, db);
  if (!v || offset > v->size() || bytes.size() > v->size() - offset) return false;
  std::copy_n(v->begin() + static_cast<std::ptrdiff_t>(offset), bytes.size(), bytes.begin());
  return true;
}

bool PlcMemory::StoreBit(uint8_t area, uint16_t db, size_t byte, uint8_t bit, bool value) {
  std::lock_guard lock(memoryGuard_);
  auto* v = Locate(area, db);
  // Bit numbers above 7 are refused.
  if (!v || byte >= v->size() || bit > 7) return false;
  auto& b = (*v)[byte];
  b = static_cast<uint8_t>(value ? b | (1u << bit) : b & ~(1u << bit));
  return true;
}

}  // namespace kv::plcsim
