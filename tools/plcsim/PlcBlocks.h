#pragma once
// The soft PLC's block store: blocks given in the configuration, shared by
// every connection, and the checks of a (PIN-protected) block upload.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kv::plcsim {

struct BlockConfig {
  uint16_t typeWord = 0;  // the two type characters, big-endian ("0F" = 0x3046)
  uint16_t number = 0;
  std::vector<uint8_t> bytes;
  std::string pin;            // empty: not protected
  bool uploadEnabled = true;  // false: every upload answers 0xD240
};

// The 16-byte key record of a PIN upload as the device sees its connection:
// the client's address and COTP reference, the device's own address and
// reference, and the two constants shared with the client library.
struct DeviceConnRef {
  uint32_t clientAddr = 0;  // network byte order, as the socket gives it
  uint16_t clientRef = 0;
  uint32_t deviceAddr = 0;
  uint16_t deviceRef = 0;
};
void BuildDeviceConnRef(const DeviceConnRef& r, uint8_t out[16]);

// Checks the two encrypted PIN blocks of an upload request against `pin`:
// both must decrypt (under the record, and under the record without the
// addresses) to the PIN block the client builds from it.
bool PinBlocksMatch(const DeviceConnRef& ref, std::span<const uint8_t> enc, const std::string& pin);

class PlcBlockStore {
 public:
  explicit PlcBlockStore(std::vector<BlockConfig> blocks);

  std::optional<BlockConfig> Find(uint16_t typeWord, uint16_t number) const;
  // Numbers of the blocks of one type, ascending.
  std::vector<uint16_t> Numbers(uint16_t typeWord) const;
  bool Remove(uint16_t typeWord, uint16_t number);
  void Put(BlockConfig block);
  void Clear();  // memory reset

 private:
  mutable std::mutex guard_;
  std::vector<BlockConfig> blocks_;
};

// Block information answer payload: 4 header bytes, the 16-bit length of the
// rest at offset 2, the block record (block length at payload offset 14).
std::vector<uint8_t> BuildBlockInfoPayload(const BlockConfig& b);

}  // namespace kv::plcsim
