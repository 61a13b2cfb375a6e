// Damaged screen records and stored data: the object or the rest of the
// screen is skipped, never read outside its record.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kValue{"M", "INT", 10};

Json ThreeRects() {
  return ScreenProject(Json::array({Obj(71, {10, 10, 20, 20}, {F("color", kRed)}),
                                    Obj(71, {30, 10, 40, 20}, {F("color", kGreen)}),
                                    Obj(71, {50, 10, 60, 20}, {F("color", kBlue)})}));
}

}  // namespace

// An object whose size runs past the screen record (or is below the header)
// ends the pass: the objects before it are drawn, the rest skipped.
TEST(ObjectBadInput, ObjectSizeOutsideTheRecordSkipsTheRest) {
  KV_REQUIRE_PFBUILD();
  for (const uint16_t size : {uint16_t(0xFFFF), uint16_t(500), uint16_t(21), uint16_t(0)}) {
    SCOPED_TRACE(size);
    ScreenRig s;
    ASSERT_TRUE(s.Open(ThreeRects(), "obj-bad-size"));
    PutLE16(s.Record(1).data(), size);
    s.Update();
    EXPECT_EQ(s.Px(15, 15), kRed);
    EXPECT_EQ(s.Px(35, 15), 0);
    EXPECT_EQ(s.Px(55, 15), 0);
  }
}

// A screen whose header says it has no objects draws none of the bytes after it.
TEST(ObjectBadInput, ScreenWithoutObjectsDrawsNone) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(ThreeRects(), "obj-no-objects"));
  PutLE16(s.ctx.Screen().data() + 24, 0);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), 0);
  PutLE16(s.ctx.Screen().data() + 24, 1);
  s.Update();
  EXPECT_EQ(s.Px(15, 15), kRed);
}

// Attribute records that start or run outside their object skip the object.
TEST(ObjectBadInput, AttributesOutsideTheObjectSkipIt) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    uint16_t offset;  // 0 = keep
    uint16_t recordSize;
  } const cases[] = {{"offset past the end", 0xFFF0, 0}, {"offset inside the header", 4, 0},
                     {"record runs past", 0, 0x4000}, {"record below its head", 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json d = ThreeRects();
    d["screens"][0]["objects"][1]["attributes"] = Json::array({Condition(152, kValue, 0, 5)});
    ScreenRig s;
    ASSERT_TRUE(s.Open(d, "obj-bad-attr"));
    s.Set(kValue, 1);
    std::span<uint8_t> o = s.Record(1);
    const uint16_t attrAt = GetLE16(o.data() + 20);
    if (c.offset) PutLE16(o.data() + 20, c.offset);
    if (c.recordSize) PutLE16(o.data() + attrAt, c.recordSize);
    s.Update();
    EXPECT_EQ(s.Px(15, 15), kRed);
    EXPECT_EQ(s.Px(35, 15), 0) << "skipped";
    EXPECT_EQ(s.Px(55, 15), kBlue);
  }
}

// A value-range list whose entry sizes do not lead to its end draws nothing.
TEST(ObjectBadInput, ValueRangeListWithoutEndDrawsNothing) {
  KV_REQUIRE_PFBUILD();
  for (const int entrySize : {0, 3, 15, 5000}) {
    SCOPED_TRACE(entrySize);
    Json list = ColourList("l", kValue, {10, 10, 30, 30}, {kRed, kGreen});
    list["fields"][0]["store"]["valueRanges"][1]["entrySize"] = entrySize;
    ScreenRig s;
    ASSERT_TRUE(s.Open(ScreenProject(Json::array({list})), "obj-bad-ranges"));
    s.Set(kValue, 0);
    s.Update();
    EXPECT_EQ(s.Px(15, 15), 0);
  }
}

// Every object type with its record cut short at every length, and with its
// stored offsets pointing anywhere: updates stay inside the record and file.
TEST(ObjectBadInput, TruncatedRecordsOfEveryTypeAreSafe) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  const Json objects = Json::array({
      Obj(33, {0, 0, 20, 20}, {F("zeros", 60)}), Obj(37, {0, 0, 20, 20}, {F("zeros", 50)}),
      Obj(42, {0, 0, 20, 20}, {F("zeros", 30)}), Obj(79, {0, 0, 20, 20}, {F("zeros", 50)}),
      Obj(84, {0, 0, 20, 20}, {F("zeros", 30)}), Obj(85, {0, 0, 20, 20}, {F("zeros", 20)}),
      Obj(95, {0, 0, 20, 20}, {F("zeros", 40)}), Obj(107, {0, 0, 20, 20}, {F("zeros", 30)}),
      Obj(26, {0, 0, 20, 20}, {F("zeros", 20)}), Obj(121, {0, 0, 20, 20}, {F("zeros", 10)}),
      Obj(67, {0, 0, 20, 20}, {F("zeros", 20)}), Obj(72, {0, 0, 20, 20}, {F("zeros", 10)})});
  ASSERT_TRUE(s.Open(ScreenProject(objects), "obj-bad-truncated"));
  const std::vector<uint8_t> original(s.ctx.Screen().begin(), s.ctx.Screen().end());
  const ScreenObjects list = ListScreenObjects(original);
  ASSERT_EQ(list.objects.size(), objects.size());
  uint32_t seed = 1;
  for (const ObjectView& o : list.objects) {
    for (size_t len = kObjectHeaderSize; len <= o.bytes.size(); ++len) {
      // The object alone in the screen, cut to `len` bytes, with every byte of
      // its type-specific part filled from a running pattern.
      std::span<uint8_t> screen = s.ctx.Screen();
      std::copy(original.begin(), original.begin() + kScreenHeaderSize, screen.begin());
      std::copy(o.bytes.begin(), o.bytes.begin() + long(len), screen.begin() + kScreenHeaderSize);
      PutLE16(screen.data(), uint16_t(kScreenHeaderSize + len));
      uint8_t* rec = screen.data() + kScreenHeaderSize;
      PutLE16(rec, uint16_t(len));
      for (size_t i = kObjectHeaderSize; i < len; ++i) {
        seed = seed * 1103515245u + 12345u;
        rec[i] = uint8_t(seed >> 24);
      }
      s.Set(kValue, int32_t(seed));
      RegisterScreenObjects(s.ctx, kChannelScreen);
      s.Update();
      s.Redraw();
    }
  }
  std::copy(original.begin(), original.end(), s.ctx.Screen().begin());
}
