// Operator input runs inside the runtime cycle, which allocates nothing once
// a project is loaded: neither dispatch, hit test, object reactions nor
// action lists may.
#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "runtime/tests/AllocationCounter.h"
#include "runtime/tests/QuietPlcData.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

// PLC data that answers from a fixed table and counts writes, allocating nothing.
class FixedPlc final : public test::QuietPlcData {
 public:
  int GetValue(const TDMGR_VarRef& ref, int32_t* value) override {
    *value = values[ref.address % values.size()];
    return 0;
  }
  void BeginWrite() override { ++jobs; }
  void WriteValue(const TDMGR_VarRef& ref, int32_t value) override {
    values[ref.address % values.size()] = value;
    ++writes;
  }
  void WriteString(const TDMGR_VarRef&, const uint8_t*, size_t) override { ++writes; }
  void WriteText(const TDMGR_VarRef&, const char*, size_t) override { ++writes; }
  void WriteBit(const TDMGR_VarRef&, int) override { ++writes; }

  std::array<int32_t, 256> values{};
  int jobs = 0, writes = 0;
};

}  // namespace

TEST(InputAllocation, ClicksAndDragsAllocateNothing) {
  KV_REQUIRE_PFBUILD();
  const Var i1{"M", "INT", 10}, i2{"M", "INT", 12}, r{"M", "REAL", 20};
  Json actions = Json::array(
      {Json{{"action", "write"}, {"var", i1.json()}, {"value", 3}},
       Json{{"action", "increase"}, {"var", i2.json()}, {"step", 1}, {"low", 0}, {"high", 5}, {"limit", "wrap"}},
       Json{{"action", "decrease"}, {"var", r.json()}, {"step", 0.5}, {"low", 0}, {"high", 5}, {"limit", "clamp"}},
       Json{{"action", "toggleBits"}, {"var", i1.json()}, {"value", 1}},
       Json{{"action", "changeScreen"}, {"screen", 1}},
       Json{{"action", "buzzer"}, {"setting", 1}, {"operation", "toggle"}}, Json{{"action", "deleteAlarmArchive"}},
       Json{{"action", 99}, {"hex", "00"}}});
  Json d = MinimalProject();
  d["buzzer"] = Json::array({Json{{"id", 1}, {"on", true}}});
  Json lower = TouchArea(1, {0, 0, 40, 40}, actions, actions);
  lower["overlapsAfter"] = true;
  d["screens"][0]["objects"] =
      Json::array({lower, Button76(2, {20, 20, 60, 60}, actions, actions), Toggle79(3, {70, 0, 100, 30}, i1, 0, 1),
                   Option80(4, {110, 0, 130, 20}, 1, i1, 1, 0, 1), Option80(5, {140, 0, 160, 20}, 1, i2, 1, 0, 0),
                   Slider36(6, {0, 100, 120, 140}, {10, 110, 110, 130}, false, i2, 0, 100, 100),
                   TextButton(7, {170, 0, 210, 30}, false, actions, actions)});
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(d, "noalloc"));
  rig.ctx.archiveFolder = ScratchFolder("input-noalloc");
  FixedPlc plc;
  rig.ctx.plc = &plc;
  // The host records sounds in a vector: give it room first (clearing keeps it).
  for (int i = 0; i < 1000; ++i) rig.host.PlaySound(kSoundNone);
  rig.host.ClearSounds();

  CountAllocations(true);
  for (int round = 0; round < 10; ++round) {
    rig.Click(30, 30);   // the upper of the overlapping objects
    rig.Click(5, 5);     // the lower one
    rig.Click(80, 10);   // toggle
    rig.Click(150, 10);  // option group
    rig.Click(190, 10);  // text button: its pressed look reads its text
    rig.Event(5, 5, kInputPress);
    rig.Event(400, 400, kInputMove);  // left: focus lost
    rig.Event(10, 120, kInputPress);
    for (int x = 10; x <= 110; x += 10) rig.Event(x, 120, kInputMove);
    rig.Event(60, 120, kInputRelease);
    rig.Event(300, 200, kInputPress);  // nothing there
  }
  CountAllocations(false);
  EXPECT_EQ(Allocations(), 0);
  EXPECT_GT(plc.jobs, 100);
  EXPECT_GT(plc.writes, 200);
}
