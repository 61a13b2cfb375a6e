/*
 * Checks the byte swap and big/little-endian get/put helpers, and that ByteReader fails instead of
 * reading past its span.
 */
#include <gtest/gtest.h>

#include "platform/ByteOrder.h"

using namespace kv;

TEST(ByteOrder, Swaps) {
  EXPECT_EQ(SwapWord(0x1234), 0x3412);
  EXPECT_EQ(SwapDWord(0x12345678u), 0x78563412u);
  uint8_t b[4];
  PutBE32(b, 0xA1B2C3D4u);
  EXPECT_EQ(GetLE32(b), 0xD4C3B2A1u);
  PutLE16(b, 0xBEEF);
  EXPECT_EQ(GetBE16(b), 0xEFBE);
}

TEST(ByteOrder, ReaderNeverLeavesItsSpan) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.BE16(), 0x0102);
  EXPECT_EQ(r.LE16(), 0x0403);
  EXPECT_TRUE(r.ok());
  // BE32 needs four bytes but only one is left, so it returns 0 and the reader stays failed for
  // every later read.
  EXPECT_EQ(r.BE32(), 0u);  // only one byte left
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.U8(), 0);  // stays failed
  ByteReader s(data, sizeof data);
  // A skip of the largest size_t must fail rather than wrap the position.
  s.Skip(size_t(-1));
  EXPECT_FALSE(s.ok());
  ByteReader t(data, sizeof data);
  EXPECT_TRUE(t.Bytes(5).size() == 5 && t.ok() && t.remaining() == 0);
  EXPECT_TRUE(t.Bytes(1).empty());
  EXPECT_FALSE(t.ok());
}
