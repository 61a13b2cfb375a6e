#pragma once
// The retain store: state that survives a PLC STOP/RUN cycle (trend buffers,
// login record, buzzer settings, alarm and event states, archive write
// buffers). Cleared only when a project is loaded.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kv {

constexpr size_t kRetainStoreSize = 102400;
constexpr size_t kRetainMaxBlocks = 10;
constexpr size_t kRetainDataStart = 84;  // 4 header bytes + 10 entries of 8 bytes
constexpr int16_t kRetainAlarmArchiveBuffer = 0x7FFF;
constexpr int16_t kRetainEventArchiveBuffer = 0x7FFE;
constexpr uint16_t kRetainArchiveBufferSize = 4100;

class RetainStore {
 public:
  RetainStore() { Clear(); }
  void Clear() { bytes_.fill(0); }

  // The first block with `id`, empty when there is none.
  std::span<uint8_t> Find(int16_t id);
  // Places a new block right after the last one; empty (and nothing changes)
  // when ten blocks exist or the block would end past the store.
  std::span<uint8_t> Create(int16_t id, uint16_t size);

  size_t BlockCount() const;
  std::span<const uint8_t> bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kRetainStoreSize> bytes_;
};

}  // namespace kv
