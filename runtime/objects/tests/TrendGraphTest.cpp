// The trend graph (type 47) over a trend ring the test fills itself: where
// the curve's points lie for values at, between and beyond the limits
// (signed and unsigned), incremental drawing, the clear and 90 % redraw after
// the ring wraps or the points fill the width, the labels and the channel
// selection by touch, and damaged records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/ScreenRig.h"
#include "runtime/trends/Trends.h"

using namespace kv;
using namespace kv::test;
namespace tr = kv::trends;

namespace {

constexpr uint16_t kTrendId = 9;
constexpr uint16_t kPaper = kBlue, kFrame = kWhite, kAxis = kMagenta, kStampInk = kYellow;
constexpr uint16_t kInk0 = kRed, kInk1 = kGreen;
const Rect kPlot{20, 20, 120, 70};
const std::vector<int> kChannelLabel{130, 20, 230, 36}, kUpperLabel{130, 40, 170, 50}, kLowerLabel{130, 60, 170, 70},
    kTimeLabel{20, 80, 220, 96};

// Field offsets of the record.
constexpr size_t kFlagsAt = 32, kSelectedAt = 91, kPointsAt = 98;

struct GraphSetup {
  const char* dataType = "INT";
  int capacity = 11;
  int32_t lower = 0, upper = 100;
  int channels = 1;
  uint16_t flags = 0;
  int labelChannels = 2;
  int pointSlots = 2;  // channels whose last point the record has room for
};

// A label list: one image per channel, the channel's colour.
Json LabelList(const std::string& name, const std::vector<int>& rect, int channels) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  Json fields = Json::array();
  for (int c = 0; c < channels; ++c)
    fields.push_back(StoreSized((name + std::to_string(c)).c_str(), "image", Fill(c == 0 ? kInk0 : kInk1), w, h));
  Json list = Json::array({F("u16", channels), F("size32", name + "0")});
  for (int c = 0; c < channels; ++c) {
    list.push_back(F("u16", c));
    list.push_back(F("offset", name + std::to_string(c)));
  }
  fields.push_back(F("store", Json{{"name", name}, {"fields", list}}));
  return fields;
}

Json Graph(const GraphSetup& o) {
  Json fields = Json::array();
  for (const Json& f : LabelList("up", kUpperLabel, 2)) fields.push_back(f);
  for (const Json& f : LabelList("lo", kLowerLabel, 2)) fields.push_back(f);
  for (const Json& f :
       Json::array({F("color", kPaper), F("color", kFrame), F("u8", 1), F("u8", 1), F("color", kStampInk),
                    F("color", kAxis), F("u16", o.flags), F("rect", kChannelLabel), F("rect", kUpperLabel),
                    F("rect", kLowerLabel), F("rect", kTimeLabel), F("rect", {kPlot.left, kPlot.top, kPlot.right, kPlot.bottom}),
                    F("u16", kTrendId), F("u8", 2), F("u8", 0), F("size16", "up"), F("size16", "lo"),
                    F("offset", "up"), F("offset", "lo"), F("u8", o.labelChannels), F("u8", 0), F("u16", 0),
                    F("u16", 0), F("u16", 0), F("u16", 0), F("zeros", 4 * o.pointSlots)}))
    fields.push_back(f);
  return InputObj(47, 3, {10, 10, 240, 100}, fields);
}

Json Project(const GraphSetup& o) {
  Json d = WithTestFont(ScreenProject(Json::array({Graph(o)}), kRawDevice, kBlack));
  Json channels = Json::array();
  for (int c = 0; c < o.channels; ++c)
    channels.push_back(Json{{"var", Var{"M", o.dataType, 20 + 4 * c}.json()},
                            {"upper", o.upper},
                            {"lower", o.lower},
                            {"color", c == 0 ? "#ff0000" : "#00ff00"},
                            {"text", Json{{"1033", c == 0 ? "Level" : "Flow"}}}});
  d["trends"] = Json::array(
      {Json{{"id", kTrendId}, {"dataType", o.dataType}, {"ringCapacity", o.capacity}, {"channels", channels}}});
  return d;
}

class TrendGraph : public ::testing::Test {
 protected:
  bool Open(const GraphSetup& o) {
    setup_ = o;
    rig_ = std::make_unique<ScreenRig>();
    if (!S().Open(Project(o), "trend-graph")) return false;
    return Trend().valid();
  }
  tr::TrendView Trend() { return tr::FindTrend(S().ctx, kTrendId); }

  // Appends one sample (one value per channel) to the ring as sampling does.
  void Sample(std::vector<int64_t> values) {
    tr::TrendView t = Trend();
    const std::span<uint8_t> slot = t.Slot(t.writeIndex());
    std::fill(slot.begin(), slot.end(), 0);
    slot[0] = 0x24;
    slot[1] = 0x05;
    slot[2] = 0x17;
    const size_t w = tr::ValueWidth(t.dataType());
    for (size_t c = 0; c < values.size(); ++c) {
      uint8_t* p = slot.data() + 10 + c * w;
      if (w == 1) p[0] = uint8_t(values[c]);
      if (w == 2) PutLE16(p, uint16_t(values[c]));
      if (w == 4) PutLE32(p, uint32_t(values[c]));
    }
    t.Put16(tr::kDefWriteIndex, uint16_t((t.writeIndex() + 1) % t.ringCapacity()));
    if (t.validCount() < t.ringCapacity()) t.Put16(tr::kDefValidCount, uint16_t(t.validCount() + 1));
  }

  int X(size_t k) const { return kPlot.left + int(int64_t(kPlot.Width() - 1) * int64_t(k) / (setup_.capacity - 1)); }
  // Pixels of `colour` inside the rectangle.
  int Count(const std::vector<int>& r, uint16_t colour) {
    int n = 0;
    for (int y = r[1]; y < r[3]; ++y)
      for (int x = r[0]; x < r[2]; ++x) n += S().Px(x, y) == colour;
    return n;
  }
  int CountPlot(uint16_t colour) { return Count({kPlot.left, kPlot.top, kPlot.right, kPlot.bottom}, colour); }

  // A fresh rig for every project opened.
  ScreenRig& S() { return *rig_; }
  std::unique_ptr<ScreenRig> rig_;
  GraphSetup setup_;
};

}  // namespace

// Three samples at the lower limit, the middle and the upper limit land on
// the bottom row, the proportional row and the top row, by the data type's
// way of comparing; values beyond the limits stick to the edges.
TEST_F(TrendGraph, PointsLieOnTheRowsOfTheirValues) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    const char* type;
    int32_t lower, upper;
    std::vector<int64_t> values;
    std::vector<int> rows;
  };
  // Plot rows 20..69: row = 69 - 49 * (v - lower) / (upper - lower).
  const Case cases[] = {
      {"INT", 0, 100, {0, 50, 100}, {69, 45, 20}},
      {"INT", -100, 100, {-150, 0, 150}, {69, 45, 20}},
      {"INT", -100, 100, {-100, -50, 99}, {69, 57, 21}},
      {"CHAR", -100, 100, {-128, 0, 127}, {69, 45, 20}},
      {"BYTE", 0, 200, {0, 100, 255}, {69, 45, 20}},
      {"WORD", 0, 60000, {0, 30000, 65535}, {69, 45, 20}},
      {"DINT", -2000000000, 2000000000, {-2147483648LL, 0, 2147483647}, {69, 45, 20}},
      // Unsigned: the upper limit 0xFFFFFFFF is the largest value, not -1.
      {"DWORD", 0, -1, {0, 0x80000000LL, 0xFFFFFFFFLL}, {69, 45, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.lower) + ".." + std::to_string(c.upper));
    GraphSetup o;
    o.dataType = c.type;
    o.lower = c.lower;
    o.upper = c.upper;
    ASSERT_TRUE(Open(o));
    for (const int64_t v : c.values) Sample({v});
    S().Update();
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(S().Px(X(k), c.rows[k]), kInk0) << "point " << k;
    // Nothing is drawn beyond the last point.
    for (int y = kPlot.top; y < kPlot.bottom; ++y) EXPECT_EQ(S().Px(X(2) + 1, y), kPaper) << y;
    EXPECT_EQ(S().Record(0)[kPointsAt], 3);
  }
}

// New samples join the curve without clearing what is drawn; the first
// point after a clear is joined to nothing.
TEST_F(TrendGraph, NewSamplesAreAddedWithoutClearing) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Open({}));
  EXPECT_TRUE(S().Update());  // frame and plot, no samples yet
  EXPECT_EQ(CountPlot(kPaper), kPlot.Width() * kPlot.Height());
  Sample({50});
  S().Update();
  EXPECT_EQ(CountPlot(kPaper), kPlot.Width() * kPlot.Height()) << "a single point draws no line";
  Sample({100});
  S().Update();
  EXPECT_EQ(S().Px(X(0), 45), kInk0);
  EXPECT_EQ(S().Px(X(1), 20), kInk0);
  S().host.Screen().FillRect(100, 60, 101, 61, kCyan);  // a mark inside the plot
  Sample({0});
  EXPECT_TRUE(S().Update());
  EXPECT_EQ(S().Px(100, 60), kCyan) << "incremental drawing keeps the plot";
  EXPECT_EQ(S().Px(X(2), 69), kInk0);
  EXPECT_FALSE(S().Update()) << "nothing new, nothing drawn";
  // A changed visibility mask clears the plot and draws again.
  tr::TrendView t = Trend();
  t.setVisibility(0x0001 | 0x0100);
  S().Update();
  EXPECT_EQ(S().Px(100, 60), kPaper);
  EXPECT_EQ(S().Px(X(2), 69), kInk0);
  // No visible channel: an empty plot.
  t.setVisibility(0);
  S().Update();
  EXPECT_EQ(CountPlot(kPaper), kPlot.Width() * kPlot.Height());
}

// Once the ring wraps, the plot is cleared and the newest 90 % are drawn
// from the left edge; once the points reach the width, the same again.
TEST_F(TrendGraph, RedrawsTheNewestNinetyPercentAfterTheRingWraps) {
  KV_REQUIRE_PFBUILD();
  GraphSetup o;
  o.capacity = 10;  // x = 20 + 11 k
  ASSERT_TRUE(Open(o));
  auto row = [](int64_t v) { return 69 - int(49 * v / 100); };
  for (int i = 0; i < 9; ++i) Sample({i * 10});
  S().Update();
  EXPECT_EQ(S().Px(20, row(0)), kInk0);
  EXPECT_EQ(S().Px(108, row(80)), kInk0);
  EXPECT_EQ(S().Record(0)[kPointsAt], 9);

  Sample({90});  // the ring is full: write index 0, below the last one drawn
  S().Update();
  // 10 - 10 * 10 / 100 = 9 samples: 10 .. 90 from x = 20 on.
  EXPECT_EQ(S().Px(20, row(0)), kPaper) << "the oldest sample is gone";
  EXPECT_EQ(S().Px(20, row(10)), kInk0);
  EXPECT_EQ(S().Px(108, row(90)), kInk0);
  EXPECT_EQ(S().Record(0)[kPointsAt], 9);

  Sample({100});  // incremental: the tenth point at the right edge
  S().Update();
  EXPECT_EQ(S().Px(119, row(100)), kInk0);
  EXPECT_EQ(S().Px(20, row(10)), kInk0);
  EXPECT_EQ(S().Record(0)[kPointsAt], 10);

  Sample({0});  // the points fill the width: cleared, the newest 9 again (30 .. 100, 0)
  S().Update();
  EXPECT_EQ(S().Px(20, row(10)), kPaper);
  EXPECT_EQ(S().Px(20, row(30)), kInk0);
  EXPECT_EQ(S().Px(108, row(0)), kInk0);
  EXPECT_EQ(S().Px(119, row(100)), kPaper);
  EXPECT_EQ(S().Record(0)[kPointsAt], 9);

  // A ring started again (fewer valid samples) starts the plot over.
  tr::TrendView t = Trend();
  t.Put16(tr::kDefValidCount, 0);
  t.Put16(tr::kDefWriteIndex, 0);
  S().Update();
  Sample({50});
  Sample({50});
  S().Update();
  EXPECT_EQ(S().Px(20, row(30)), kPaper);
  EXPECT_EQ(S().Px(20, row(50)), kInk0);
  EXPECT_EQ(S().Px(31, row(50)), kInk0);
}

// The labels show the selected channel: its limit images, its text in its
// colour and the axis line; a touch on the channel text moves on to the next
// visible channel; without a visible channel the labels are blank.
TEST_F(TrendGraph, LabelsFollowTheSelectedChannel) {
  KV_REQUIRE_PFBUILD();
  GraphSetup o;
  o.channels = 2;
  o.flags = 0x000F;
  ASSERT_TRUE(Open(o));
  Sample({10, 90});
  Sample({20, 80});
  S().Update();
  const int upperArea = (kUpperLabel[2] - kUpperLabel[0]) * (kUpperLabel[3] - kUpperLabel[1]);
  EXPECT_EQ(Count(kUpperLabel, kInk0), upperArea);
  EXPECT_EQ(Count(kLowerLabel, kInk0), upperArea);
  EXPECT_GT(Count(kChannelLabel, kInk0), 0);
  EXPECT_EQ(Count(kChannelLabel, kInk1), 0);
  EXPECT_EQ(S().Px(kPlot.left - 1, kPlot.bottom), kAxis);
  EXPECT_EQ(S().Px(kPlot.right, kPlot.bottom), kAxis);
  EXPECT_GT(Count({20, 80, 120, 96}, kStampInk), 0) << "first time stamp";
  EXPECT_GT(Count({120, 80, 220, 96}, kStampInk), 0) << "newest time stamp";

  // A press outside the label does nothing; a click on it selects channel 1.
  S().Click(60, 40);
  S().Update();
  EXPECT_EQ(S().Record(0)[kSelectedAt], 0);
  S().Click(kChannelLabel[0] + 5, kChannelLabel[1] + 5);
  EXPECT_EQ(S().Record(0)[kSelectedAt], 1);
  EXPECT_EQ(S().ctx.focused, 0u);
  S().Update();
  EXPECT_EQ(Count(kUpperLabel, kInk1), upperArea);
  EXPECT_GT(Count(kChannelLabel, kInk1), 0);
  EXPECT_EQ(Count(kChannelLabel, kInk0), 0);
  // Channel 1 hidden: the next click wraps to channel 0, and so does the mask change.
  Trend().setVisibility(0x0001);
  S().Update();
  EXPECT_EQ(S().Record(0)[kSelectedAt], 0);
  S().Click(kChannelLabel[0] + 5, kChannelLabel[1] + 5);
  EXPECT_EQ(S().Record(0)[kSelectedAt], 0);

  Trend().setVisibility(0);
  S().Update();
  EXPECT_EQ(S().Record(0)[kSelectedAt], 2) << "none selected";
  EXPECT_EQ(Count(kUpperLabel, kPaper), upperArea);
  EXPECT_EQ(Count(kChannelLabel, kPaper), (kChannelLabel[2] - kChannelLabel[0]) * (kChannelLabel[3] - kChannelLabel[1]));
}

// Damaged records: a record cut short draws nothing, a label channel count
// beyond the trend's channels and a record without room for the channels'
// last points never reach outside the record or the trend.
TEST_F(TrendGraph, DamagedRecordsStayInside) {
  KV_REQUIRE_PFBUILD();
  {
    GraphSetup o;
    o.channels = 2;
    o.labelChannels = 200;
    o.pointSlots = 1;  // room for channel 0's last point only
    o.flags = 0x000F;
    ASSERT_TRUE(Open(o));
    Sample({50, 50});
    Sample({100, 100});
    S().Update();
    EXPECT_GT(CountPlot(kInk0), 0);
    EXPECT_EQ(CountPlot(kInk1), 0);
    Trend().setVisibility(0x0002);
    S().Update();
    EXPECT_EQ(CountPlot(kInk0), 0);
    S().Click(kChannelLabel[0] + 5, kChannelLabel[1] + 5);
    S().Update();
    EXPECT_EQ(S().Record(0)[kSelectedAt], 1);
  }
  {
    ScreenRig s;
    Json d = Project({});
    Json& fields = d["screens"][0]["objects"][0]["fields"];
    fields = Json::array({F("color", kPaper), F("color", kFrame), F("u8", 1), F("u8", 1), F("zeros", 40)});
    ASSERT_TRUE(s.Open(d, "trend-graph-short"));
    s.Update();
    EXPECT_EQ(s.Px(15, 15), 0) << "a record too short to hold the fields draws nothing";
  }
}
