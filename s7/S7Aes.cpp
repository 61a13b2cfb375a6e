/*
 * Encrypts one 16-byte block with AES-128 in ECB mode through OpenSSL's EVP interface, padding
 * off. It also derives the two PIN blocks a protected upload sends from a copy of the connection
 * reference, and wipes that copy afterwards.
 */
#include "s7/S7Aes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace kv {

bool Aes128EncryptBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx) return false;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return false;
  // One whole block: no padding, so the output is exactly 16 bytes.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int n = 0, tail = 0;
  if (EVP_EncryptUpdate(ctx.get(), out, &n, in, 16) != 1 || n != 16) return false;
  if (EVP_EncryptFinal_ex(ctx.get(), out + n, &tail) != 1 || tail != 0) return false;
  return true;
}

bool EncryptPinBlocks(const TISOTCP_ConnRef& key, const uint8_t pinBlock[16], uint8_t enc1[16], uint8_t enc2[16]) {
  uint8_t k[16];
  std::memcpy(k, key.bytes, 16);
  bool ok = Aes128EncryptBlock(k, pinBlock, enc1);
  // The second key is the reference with bytes 0-3 and 8-11 zeroed. The key copy is cleansed on
  // every path, whatever the result.
  std::memset(k + 0, 0, 4);
  std::memset(k + 8, 0, 4);
  ok = ok && Aes128EncryptBlock(k, pinBlock, enc2);
  OPENSSL_cleanse(k, sizeof k);
  return ok;
}

}  // namespace kv
