// Which object a press reaches: edges, hidden and disabled objects, overlaps,
// levels and the login section.
#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

const Var kVarA{"M", "BYTE", 1};
const Var kVarB{"M", "BYTE", 2};

Json WriteOnPress(const Var& var, int value) {
  return Json::array({Json{{"action", "write"}, {"var", var.json()}, {"value", value}}});
}

// Two touch areas that overlap in (30..50, 30..50): A first, B drawn over it.
Json Overlapping(bool aOverlapsLater, int levelB = 0) {
  Json a = TouchArea(1, {10, 10, 50, 50}, WriteOnPress(kVarA, 1), nullptr);
  if (aOverlapsLater) a["overlapsAfter"] = true;
  Json b = TouchArea(2, {30, 30, 70, 70}, WriteOnPress(kVarB, 2), nullptr);
  b["level"] = levelB;
  Json d = MinimalProject();
  d["screens"][0]["objects"] = Json::array({a, b});
  d["screens"].push_back(Json{{"number", 9}});
  return d;
}

// The variable the single write job wrote, or "none".
std::string Written(ScreenRig& rig) {
  if (rig.plc.jobs().empty()) return "none";
  EXPECT_EQ(rig.plc.jobs().size(), 1u);
  return rig.plc.jobs()[0][0].ref == kVarA.ref() ? "A" : "B";
}

}  // namespace

TEST(HitTest, OverlapAndEdges) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    bool aOverlapsLater;
    int x, y;
    const char* expected;
  } cases[] = {
      {"overlap without bit 15: the first object", false, 40, 40, "A"},
      {"overlap with bit 15: the later object", true, 40, 40, "B"},
      {"bit 15 outside the overlap: still the first", true, 15, 15, "A"},
      {"left-top edge included", false, 10, 10, "A"},
      {"right-bottom edge included", false, 70, 70, "B"},
      {"just outside", false, 71, 40, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(Overlapping(c.aOverlapsLater), "overlap"));
    rig.Event(c.x, c.y, kInputPress);
    EXPECT_EQ(Written(rig), c.expected);
  }
}

TEST(HitTest, HiddenDisabledAndNoInputObjectsAreSkipped) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    uint16_t stateB;
    bool inputB;
    const char* expected;
  } cases[] = {
      {"B hidden", kObjHidden | kObjOverlapsAfter, true, "A"},
      {"B disabled", kObjDisabled, true, "A"},
      {"B takes no input", 0, false, "A"},
      {"B enabled", 0, true, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    Json d = Overlapping(true);
    d["screens"][0]["objects"][1]["input"] = c.inputB;
    ASSERT_TRUE(rig.Open(d, "skip"));
    rig.SetState(1, c.stateB);
    rig.Event(40, 40, kInputPress);
    EXPECT_EQ(Written(rig), c.expected);
  }
}

// With a login section an object above the level is hit even when disabled,
// and the press asks for a login instead of operating it.
TEST(HitTest, AboveTheLevelAsksForLogin) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    bool login;
    uint8_t loginFlags;
    uint8_t level;
    int16_t requested;
    int dialogs;
    const char* expected;
  } cases[] = {
      {"login screen", true, 0, 0, 9, 0, "none"},
      {"login dialog", true, 1, 0, 0, 1, "none"},
      {"level reached", true, 0, 2, 0, 0, "B"},
      {"no login section: disabled B gives way to A", false, 0, 0, 0, 0, "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenRig rig;
    ASSERT_TRUE(rig.Open(Overlapping(true, 2), "level"));
    std::vector<uint8_t> login(28, 0);
    PutLE16(login.data() + 4, 9);
    login[26] = c.loginFlags;
    if (c.login) rig.ctx.login = login;
    rig.ctx.accessLevel = c.level;
    // The screen update marks objects above the level as disabled.
    if (c.level < 2) rig.SetState(1, kObjDisabled);
    rig.Event(40, 40, kInputPress);
    EXPECT_EQ(Written(rig), c.expected);
    EXPECT_EQ(rig.ctx.requestedScreen, c.requested);
    EXPECT_EQ(rig.hooks.loginDialogs, c.dialogs);
  }
}

// Without the disabled mark (before the first update) the level still guards the object.
TEST(HitTest, LevelGuardsWithoutTheDisabledMark) {
  KV_REQUIRE_PFBUILD();
  ScreenRig rig;
  ASSERT_TRUE(rig.Open(Overlapping(false, 2), "level-nomark"));
  rig.Event(60, 60, kInputPress);
  EXPECT_EQ(Written(rig), "none");
  EXPECT_EQ(rig.ctx.focused, 0u);
}
