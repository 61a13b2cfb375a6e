#pragma once
// AES-128 (FIPS-197) single-block encryption, used to send the PIN of a
// protected block upload. Only encryption is needed: the device compares
// what it computes itself.
#include <cstdint>

#include "s7/ISOTcp.h"

namespace kv {

// Encrypts one 16-byte block under a 128-bit key, no chaining. False when
// the cipher could not be run.
bool Aes128EncryptBlock(const uint8_t key[16], const uint8_t in[16], uint8_t out[16]);

// The two blocks a PIN-protected upload sends: the PIN block under the
// connection reference, and under the same reference with both IPv4 address
// fields cleared.
bool EncryptPinBlocks(const TISOTCP_ConnRef& key, const uint8_t pinBlock[16], uint8_t enc1[16], uint8_t enc2[16]);

}  // namespace kv
