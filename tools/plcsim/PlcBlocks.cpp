/*
 * Keeps the simulated PLC's blocks behind a mutex, builds their block-info replies and checks a
 * PIN sent as two AES-128 blocks. BuildDeviceConnRef builds the key from the connection's
 * addresses and references. PinBlocksMatch decrypts both blocks and compares each with the PIN
 * block made from the configured PIN.
 */
#include "tools/plcsim/PlcBlocks.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "s7/S7Pdu.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

namespace {

bool Aes128DecryptBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  // Decrypts exactly one 16-byte block with padding off. Any failing OpenSSL step, or output other
  // than 16 bytes, returns false, and the context is freed on every path after it is created.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return false;
  int n = 0, m = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 && EVP_DecryptUpdate(ctx, out, &n, in, 16) == 1 &&
            EVP_DecryptFinal_ex(ctx, out + n, &m) == 1 && n + m == 16;
  EVP_CIPHER_CTX_free(ctx);
  return ok;
}

}  // namespace

void BuildDeviceConnRef(const DeviceConnRef& r, uint8_t out[16]) {
  // The addresses are copied in their in-memory byte order and the references written big-endian,
  // with fixed words at offsets 6 and 14.
  std::memcpy(out + 0, &r.clientAddr, 4);
  PutBE16(out + 4, r.clientRef);
  PutBE16(out + 6, kConnRefKeyA);
  std::memcpy(out + 8, &r.deviceAddr, 4);
  PutBE16(out + 12, r.deviceRef);
  PutBE16(out + 14, kConnRefKeyB);
}

bool PinBlocksMatch(const DeviceConnRef& ref, std::span<const uint8_t> enc, const std::string& pin) {
  // Exactly two blocks are expected; any other length fails before any decryption.
  if (enc.size() != 2 * kPinBlockSize) return false;
  uint8_t key[16], expected[16], plain1[16], plain2[16];
  BuildDeviceConnRef(ref, key);
  // A PIN longer than kPinBlockSize is cut to that length.
  s7pdu::MakePinBlock(reinterpret_cast<const uint8_t*>(pin.data()), std::min<size_t>(pin.size(), kPinBlockSize),
                      expected);
  bool ok = Aes128DecryptBlock(key, enc.data(), plain1);
  // The second block is decrypted with key bytes 0-3 and 8-11 zeroed, so it depends only on the
  // references and the fixed words.
  std::memset(key + 0, 0, 4);
  std::memset(key + 8, 0, 4);
  // The second decryption runs even when the first failed, so both blocks are always processed.
  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  ok = Aes128DecryptBlock(key, enc.data() + 16, plain2) && ok;
  ok = ok && CRYPTO_memcmp(plain1, expected, 16) == 0 && CRYPTO_memcmp(plain2, expected, 16) == 0;
  // The key, the expected block and both decrypted blocks are wiped before returning.
  OPENSSL_cleanse(key, sizeof key);
  OPENSSL_cleanse(expected, sizeof expected);
  OPENSSL_cleanse(plain1, sizeof plain1);
  OPENSSL_cleanse(plain2, sizeof plain2);
  return ok;
}

PlcBlockStore::PlcBlockStore(std::vector<BlockConfig> blocks) : blocks_(std::move(blocks)) {}

// Returns a copy, so the caller holds no reference into blocks_ once the lock is released.
std::optional<BlockConfig> PlcBlockStore::Find(uint16_t typeWord, uint16_t number) const {
  std::lock_guard<std::mutex> g(guard_);
  for (const auto& b : blocks_)
    if (b.typeWord == typeWord && b.number == number) return b;
  return std::nullopt;
}

std::vector<uint16_t> PlcBlockStore::Numbers(uint16_t typeWord) const {
  std::lock_guard<std::mutex> g(guard_);
  std::vector<uint16_t> n;
  for (const auto& b : blocks_)
    if (b.typeWord == typeWord) n.push_back(b.number);
  // The numbers come back in ascending order whatever the insertion order.
  std::sort(n.begin(), n.end());
  return n;
}

bool PlcBlockStore::Remove(uint16_t typeWord, uint16_t number) {
  std::lock_guard<std::mutex> g(guard_);
  auto it = std::find_if(blocks_.begin(), blocks_.end(),
                         [&](const BlockConfig& b) { return b.typeWord == typeWord && b.number == number; });
  // Only the first matching block is removed.
  if (it == blocks_.end()) return false;
  blocks_.erase(it);
  return true;
}

void PlcBlockStore::Put(BlockConfig block) {
  std::lock_guard<std::mutex> g(guard_);
  // An existing type and number is replaced in place, keeping its position; otherwise the block is
  // appended.
  for (auto& b : blocks_) {
    if (b.typeWord == block.typeWord && b.number == block.number) {
      b = std::move(block);
      return;
    }
  }
  blocks_.push_back(std::move(block));
}

void PlcBlockStore::Clear() {
  std::lock_guard<std::mutex> g(guard_);
  blocks_.clear();
}

std::vector<uint8_t> BuildBlockInfoPayload(const BlockConfig& b) {
  // Header (4), 2 bytes before the record, a 36-byte record and a 36-byte
  // trailer of texts.
  std::vector<uint8_t> p(4 + 2 + 36 + 36, 0);
  p[0] = 0x01;
  PutBE16(p.data() + 2, static_cast<uint16_t>(p.size() - 4));
  uint8_t* r = p.data() + 6;
  r[0] = 0x70;  // block mark
  r[1] = 0x70;
  r[2] = 0x01;                             // flags
  r[3] = 0x05;                             // language
  // Only the low byte of typeWord is stored.
  r[4] = static_cast<uint8_t>(b.typeWord);  // block type character
  PutBE16(r + 6, b.number);
  PutBE32(r + 8, static_cast<uint32_t>(b.bytes.size()));
  std::memcpy(p.data() + 42, "KVSIM   ", 8);  // author
  return p;
}

}  // namespace kv::plcsim
