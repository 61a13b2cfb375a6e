/*
 * Lays a table of up to ten blocks over a fixed byte array. Byte 1 holds the block count, and
 * 8-byte entries (u16 id, u16 size, u32 offset) start at byte 4. Block data begins at
 * kRetainDataStart. Blocks are packed end to end in creation order and are never removed.
 */
#include "runtime/RetainStore.h"

#include "platform/ByteOrder.h"

namespace kv {

// The count is clamped so that an out-of-range byte cannot make a walk leave the entry table.
size_t RetainStore::BlockCount() const { return bytes_[1] > kRetainMaxBlocks ? kRetainMaxBlocks : bytes_[1]; }

std::span<uint8_t> RetainStore::Find(int16_t id) {
  const size_t k = BlockCount();
  for (size_t i = 0; i < k; ++i) {
    const uint8_t* e = bytes_.data() + 4 + i * 8;
    if (static_cast<int16_t>(GetLE16(e)) != id) continue;
    const size_t size = GetLE16(e + 2);
    const size_t offset = GetLE32(e + 4);
    // The table is written only by Create, but the store is plain memory
    // other code writes into: never hand out a range outside it.
    if (offset < kRetainDataStart || offset > kRetainStoreSize || size > kRetainStoreSize - offset) return {};
    return std::span<uint8_t>(bytes_).subspan(offset, size);
  }
  return {};
}

std::span<uint8_t> RetainStore::Create(int16_t id, uint16_t size) {
  const size_t k = BlockCount();
  if (k >= kRetainMaxBlocks) return {};
  size_t offset = kRetainDataStart;
  if (k > 0) {
    const uint8_t* last = bytes_.data() + 4 + (k - 1) * 8;
    // A new block starts where the last one ends: last at 84 with size 100 gives 184.
    offset = size_t(GetLE32(last + 4)) + GetLE16(last + 2);
  }
  // The check is written without addition, so offset + size cannot overflow.
  if (offset > kRetainStoreSize || size > kRetainStoreSize - offset) return {};
  uint8_t* e = bytes_.data() + 4 + k * 8;
  PutLE16(e, static_cast<uint16_t>(id));
  PutLE16(e + 2, size);
  PutLE32(e + 4, static_cast<uint32_t>(offset));
  bytes_[1] = static_cast<uint8_t>(k + 1);
  return std::span<uint8_t>(bytes_).subspan(offset, size);
}

}  // namespace kv
