// The trend legend (type 89): its language image drawn once, image A over it
// while any of its channels is visible, else image B; a touch toggles its
// channels in the trend's visibility mask. Built from the builder's readable form.
#include <gtest/gtest.h>

#include "runtime/tests/ScreenRig.h"
#include "runtime/trends/Trends.h"

using namespace kv;
using namespace kv::test;
namespace tr = kv::trends;

namespace {

constexpr uint16_t kTrendId = 6;
constexpr uint16_t kPaper = kBlue, kShown = kGreen, kHidden = kRed;

Json Project(uint16_t legendTrend, uint16_t channels) {
  Json legend{{"rect", {20, 20, 80, 40}},
              {"input", true},
              {"trendLegend",
               {{"trend", legendTrend},
                {"channels", channels},
                {"imageRect", {22, 22, 38, 38}},
                {"shown", Fill(kShown)},
                {"hidden", Fill(kHidden)},
                {"images", Fill(kPaper)}}}};
  Json d = ScreenProject(Json::array({legend}));
  Json chans = Json::array();
  for (int c = 0; c < 3; ++c)
    chans.push_back(Json{{"var", Var{"M", "INT", 10 + 2 * c}.json()}, {"upper", 100}, {"lower", 0}});
  d["trends"] = Json::array(
      {Json{{"id", kTrendId}, {"dataType", "INT"}, {"ringCapacity", 4}, {"visibility", 0x5}, {"channels", chans}}});
  return d;
}

// The colour of the image rectangle, and whether the rest of the object shows the language image.
uint16_t Marker(ScreenRig& s) { return s.Px(30, 30); }
bool Paper(ScreenRig& s) { return s.Px(60, 30) == kPaper && s.Px(21, 21) == kPaper && s.Px(79, 39) == kPaper; }

}  // namespace

TEST(TrendLegend, ShowsWhetherItsChannelsAreVisibleAndToggles) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* name;
    uint16_t channels;  // the legend's mask; the trend shows channels 0 and 2
    uint16_t first;     // image at first
    uint16_t maskAfterClick;
    uint16_t afterClick;
  };
  const Case cases[] = {
      {"a visible channel", 0x4, kShown, 0x1, kHidden},
      {"a hidden channel", 0x2, kHidden, 0x7, kShown},
      {"one visible of two", 0x3, kShown, 0x6, kShown},
  };
  for (const Case& c : cases) {
    ScreenRig s;
    ASSERT_TRUE(s.Open(Project(kTrendId, c.channels), "trend-legend")) << c.name;
    s.Update();
    EXPECT_TRUE(Paper(s)) << c.name;
    EXPECT_EQ(Marker(s), c.first) << c.name;
    s.Click(60, 30);
    EXPECT_EQ(tr::FindTrend(s.ctx, kTrendId).visibility(), c.maskAfterClick) << c.name;
    s.Update();
    EXPECT_EQ(Marker(s), c.afterClick) << c.name;
    // A second touch puts the mask back.
    s.Click(30, 30);
    EXPECT_EQ(tr::FindTrend(s.ctx, kTrendId).visibility(), 0x5) << c.name;
    s.Update();
    EXPECT_EQ(Marker(s), c.first) << c.name;
    EXPECT_TRUE(Paper(s)) << c.name;
  }
}

// Masks changed elsewhere (a channel action) show on the next cycle; a
// release outside the legend changes nothing.
TEST(TrendLegend, FollowsTheMaskAndIgnoresReleasesOutside) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(Project(kTrendId, 0x1), "trend-legend-mask"));
  s.Update();
  EXPECT_EQ(Marker(s), kShown);
  tr::SetVisibilityMask(s.ctx, kTrendId, 0x4);
  s.Update();
  EXPECT_EQ(Marker(s), kHidden);
  s.Press(30, 30);
  s.Release(150, 150);
  EXPECT_EQ(tr::FindTrend(s.ctx, kTrendId).visibility(), 0x4);
  // Nothing changed, nothing drawn.
  EXPECT_FALSE(s.Update());
}

// A legend of a trend the project does not have shows image B and a touch does nothing.
TEST(TrendLegend, UnknownTrendShowsTheHiddenImage) {
  KV_REQUIRE_PFBUILD();
  ScreenRig s;
  ASSERT_TRUE(s.Open(Project(99, 0x1), "trend-legend-unknown"));
  s.Update();
  EXPECT_TRUE(Paper(s));
  EXPECT_EQ(Marker(s), kHidden);
  s.Click(30, 30);
  EXPECT_EQ(tr::FindTrend(s.ctx, kTrendId).visibility(), 0x5);
}
