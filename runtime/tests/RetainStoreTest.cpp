/*
 * Checks how the retain store lays out its blocks. Blocks are packed one after another from byte
 * 84, in the order they are created, and are looked up by id. Creating a block is refused when the
 * bytes or the ten block slots run out, and a refused call leaves the store unchanged.
 */
#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "runtime/RetainStore.h"

using namespace kv;

TEST(RetainStore, BlocksArePackedInCreationOrderAndFoundById) {
  RetainStore s;
  EXPECT_TRUE(s.Find(12).empty());
  std::span<uint8_t> a = s.Create(12, 100);
  std::span<uint8_t> b = s.Create(kRetainEventArchiveBuffer, kRetainArchiveBufferSize);
  ASSERT_EQ(a.size(), 100u);
  ASSERT_EQ(b.size(), 4100u);
  // The second block starts right where the first one ends: 84 + 100 = 184.
  EXPECT_EQ(a.data() - s.bytes().data(), 84);
  EXPECT_EQ(b.data() - s.bytes().data(), 184);
  // Byte 1 reads 2 once two blocks exist.
  EXPECT_EQ(s.bytes()[1], 2);
  EXPECT_EQ(GetLE16(s.bytes().data() + 4 + 8), 0x7FFE);
  a[0] = 42;
  // Find returns a view of the same stored bytes, so a write through the span from Create shows up
  // in it.
  EXPECT_EQ(s.Find(12)[0], 42);
  EXPECT_EQ(s.Find(kRetainEventArchiveBuffer).data(), b.data());
  // The first of two blocks with one id is found.
  std::span<uint8_t> c = s.Create(12, 4);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(s.Find(12).data(), a.data());
  // Clear drops every block, so lookups come back empty and the count is zero.
  s.Clear();
  EXPECT_TRUE(s.Find(12).empty());
  EXPECT_EQ(s.BlockCount(), 0u);
}

TEST(RetainStore, CreationFailsWhenFull) {
  struct Case {
    const char* name;
    std::vector<uint16_t> sizes;
    uint16_t next;
    bool fits;
  } cases[] = {
      {"exactly to the end", {65535}, uint16_t(kRetainStoreSize - 84 - 65535), true},
      {"one byte past the end", {65535}, uint16_t(kRetainStoreSize - 84 - 65535 + 1), false},
      {"ten blocks", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, false},
      {"nine blocks", {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, true},
      {"empty block", {}, 0, true},
  };
  for (const Case& c : cases) {
    RetainStore s;
    int16_t id = 1;
    // Ids 1, 2, … are used in order, and each block before the one under test must be granted its
    // full size.
    for (uint16_t size : c.sizes) ASSERT_EQ(s.Create(id++, size).size(), size) << c.name;
    const size_t before = s.BlockCount();
    // Id 500 is never used by the earlier blocks, so Find(500) shows whether a refused block left
    // any trace.
    const std::span<uint8_t> blk = s.Create(500, c.next);
    if (c.fits) {
      EXPECT_EQ(s.BlockCount(), before + 1) << c.name;
      EXPECT_LE(size_t(blk.data() - s.bytes().data()) + blk.size(), kRetainStoreSize) << c.name;
    } else {
      EXPECT_TRUE(blk.empty()) << c.name;
      EXPECT_EQ(s.BlockCount(), before) << c.name;
      EXPECT_TRUE(s.Find(500).empty()) << c.name;
    }
  }
}
