#pragma once
// The soft PLC's memory: process images, flags, timers, counters and data
// blocks, with the item access of the read and write services. All access goes
// through one guard, so a multi-item request sees and leaves a consistent image.
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

namespace kv::plcsim {

struct AreaLayout {
  size_t inputs = 256;     // bytes
  size_t outputs = 256;    // bytes
  size_t flags = 1024;     // bytes
  size_t timers = 256;     // count; 2 bytes each
  size_t counters = 256;   // count; 2 bytes each
  std::map<uint16_t, size_t> dataBlocks;  // number -> bytes
};

// The 10 bytes of an S7 ANY address as a request carries them.
struct AnyAddress {
  uint8_t syntax = 0x10;
  uint8_t type = 0;
  uint16_t count = 0;
  uint16_t db = 0;
  uint8_t area = 0;
  uint32_t bitAddress = 0;  // 24 bits; the number for timers and counters
};

struct ReadItem {
  uint8_t code = 0;       // item return code
  uint8_t transport = 0;  // transport size of the answer
  uint16_t length = 0;    // as the answer states it (bits or bytes by transport)
  std::vector<uint8_t> data;
};

struct WriteItem {
  AnyAddress address;
  uint8_t transport = 0;
  uint16_t length = 0;
  std::span<const uint8_t> data;
};

// Bytes an item of `type` and `count` occupies; 0 for a type we do not serve.
size_t ItemByteSize(uint8_t type, uint16_t count);
// Transport size an answer uses for `type`, and whether its length counts bits.
uint8_t TransportSizeOf(uint8_t type);
bool TransportCountsBits(uint8_t transport);

class PlcMemory {
 public:
  explicit PlcMemory(const AreaLayout& layout);

  std::vector<ReadItem> Read(std::span<const AnyAddress> items) const;
  std::vector<uint8_t> Write(std::span<const WriteItem> items);

  // Raw byte access for the configuration and the plant simulation; false
  // when the range is not inside an existing area.
  bool Store(uint8_t area, uint16_t db, size_t offset, std::span<const uint8_t> bytes);
  bool Load(uint8_t area, uint16_t db, size_t offset, std::span<uint8_t> bytes) const;
  bool StoreBit(uint8_t area, uint16_t db, size_t byte, uint8_t bit, bool value);

  bool HasDataBlock(uint16_t number) const;
  size_t AreaSize(uint8_t area, uint16_t db) const;  // bytes; 0 when missing

 private:
  // Callers hold memoryGuard_.
  const std::vector<uint8_t>* Locate(uint8_t area, uint16_t db) const;
  std::vector<uint8_t>* Locate(uint8_t area, uint16_t db);
  ReadItem ReadOne(const AnyAddress& a) const;
  uint8_t WriteOne(const WriteItem& w);
  uint8_t CheckRange(const AnyAddress& a, size_t* firstByte, size_t* byteCount) const;

  mutable std::mutex memoryGuard_;
  std::vector<uint8_t> inputs_, outputs_, flags_, timers_, counters_;
  std::map<uint16_t, std::vector<uint8_t>> dataBlocks_;
};

}  // namespace kv::plcsim
