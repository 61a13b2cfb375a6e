// The XY graph (type 111) with a point block the test's PLC table holds: the
// curve's pixels and its breaks, the headers that request no points, the
// re-reading when the header changes, reference lines, axes, the keys'
// scroll and zoom functions, and damaged part tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/ScreenRig.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint16_t kPaper = kBlue, kCurve = kRed, kAxisInk = kWhite, kRefX = kGreen, kRefY = kYellow;
constexpr int kDb = 5;
const Rect kPlot{40, 10, 220, 150};
// Bottom axis: 180 pixels for 0..100; left axis: 140 pixels for 0..100.
const std::vector<int> kBottomAxis{40, 150, 220, 180}, kLeftAxis{10, 10, 40, 150};
// Keys with the functions 0..6, left to right along the top of the object.
std::vector<int> KeyRect(int f) { return {10 + 30 * f, 182, 35 + 30 * f, 198}; }

struct XySetup {
  uint8_t bottomFlags = 0x04;  // drawn
  uint8_t leftFlags = 0x05;    // left, drawn
  int32_t bottomMin = 0, bottomMax = 100;
  bool keys = true;
  int partCount = 4;
};

Json AxisFields(const std::vector<int>& rect, uint8_t flags, int32_t min, int32_t max) {
  return Json::array({F("rect", rect), F("color", kAxisInk), F("color", kAxisInk), F("color", kPaper), F("u8", 0),
                      F("u8", flags), F("u8", 0), F("u8", 5), F("u8", 3), F("u8", 2), F("i32", min), F("i32", max),
                      F("i32", 0), F("i32", 0)});
}

Json Graph(const XySetup& o) {
  Json f = Json::array({F("u8", o.keys ? 1 : 0), F("u8", 0), F("color", kPaper), F("color", kWhite), F("u8", 1),
                        F("u8", 1), F("u16", kDb), F("u16", 0),
                        F("rect", {kPlot.left, kPlot.top, kPlot.right, kPlot.bottom}), F("zeros", 16),
                        F("u16", o.partCount)});
  const char* parts[] = {"axes", "refs", "keys", "copy"};
  for (int p = 0; p < 4; ++p) {
    f.push_back(F("u8", p));
    f.push_back(F("u8", 0));
    f.push_back(F("at16", parts[p]));
  }
  f.push_back(F("label", "axes"));
  f.push_back(F("u8", 0));
  f.push_back(F("u8", 2));
  for (const Json& x : AxisFields(kBottomAxis, o.bottomFlags, o.bottomMin, o.bottomMax)) f.push_back(x);
  for (const Json& x : AxisFields(kLeftAxis, o.leftFlags, 0, 100)) f.push_back(x);
  f.push_back(F("label", "refs"));
  for (const Json& x : Json::array({F("u8", 0), F("u8", 3),
                                    // bottom axis at 50, left axis at 25, bottom axis at its minimum (not drawn)
                                    F("u8", 0), F("u8", 0), F("color", kRefX), F("i32", 50), F("u8", 1), F("u8", 0),
                                    F("color", kRefY), F("i32", 25), F("u8", 0), F("u8", 0), F("color", kMagenta),
                                    F("i32", 0)}))
    f.push_back(x);
  f.push_back(F("label", "keys"));
  for (const Json& x : Json::array({F("zeros", 4), F("rect", {10, 180, 230, 199}), F("color", kCyan), F("u8", 7),
                                    F("u8", 255)}))
    f.push_back(x);
  for (int k = 0; k < 7; ++k)
    for (const Json& x :
         Json::array({F("rect", KeyRect(k)), F("u8", k), F("u8", 0), F("u16", 0), F("u32", 0), F("u32", 0)}))
      f.push_back(x);
  f.push_back(F("label", "copy"));
  f.push_back(F("zeros", 12));
  return InputObj(111, 4, {0, 0, 239, 199}, f);
}

// A point block: "FGRP", version, count, two bytes, the types, the colour,
// then the points (INT x, INT y, big-endian).
std::vector<uint8_t> Block(const std::vector<std::pair<int, int>>& points, uint8_t xType = 5, uint8_t yType = 5,
                           uint16_t colour = kCurve, const char* signature = "FGRP", uint16_t version = 1) {
  std::vector<uint8_t> b(14);
  std::copy(signature, signature + 4, b.begin());
  PutBE16(b.data() + 4, version);
  PutBE16(b.data() + 6, uint16_t(points.size()));
  b[10] = xType;
  b[11] = yType;
  PutBE16(b.data() + 12, colour);
  for (const auto& [x, y] : points) {
    b.push_back(uint8_t(uint16_t(x) >> 8));
    b.push_back(uint8_t(x));
    b.push_back(uint8_t(uint16_t(y) >> 8));
    b.push_back(uint8_t(y));
  }
  return b;
}

const Var kBlockVar{"DB", "BYTE", 0, 0, kDb};

class XyGraph : public ::testing::Test {
 protected:
  bool Open(const XySetup& o = {}) {
    rig_ = std::make_unique<ScreenRig>();
    return S().Open(WithTestFont(ScreenProject(Json::array({Graph(o)}), kRawDevice, kBlack)), "xy-graph");
  }
  ScreenRig& S() { return *rig_; }
  void SetBlock(const std::vector<uint8_t>& b) { S().plc.SetBytes(kBlockVar.ref(), b); }
  int X(double v) const { return std::clamp(kPlot.left + int(v * 1.8), kPlot.left, kPlot.right - 1); }
  int Y(double v) const { return std::clamp(kPlot.bottom - 1 - int(v * 1.4), kPlot.top, kPlot.bottom - 1); }
  int CountPlot(uint16_t colour) {
    int n = 0;
    for (int y = kPlot.top; y < kPlot.bottom; ++y)
      for (int x = kPlot.left; x < kPlot.right; ++x) n += S().Px(x, y) == colour;
    return n;
  }
  // Shown from and to of the bottom axis.
  std::pair<int32_t, int32_t> Shown() {
    const std::span<uint8_t> r = S().Record(0);
    const size_t axes = GetLE16(r.data() + 60 + 2);
    return {int32_t(GetLE32(r.data() + axes + 2 + 28)), int32_t(GetLE32(r.data() + axes + 2 + 32))};
  }
  void SetShown(int32_t from, int32_t to) {
    const std::span<uint8_t> r = S().Record(0);
    const size_t axes = GetLE16(r.data() + 60 + 2);
    PutLE32(r.data() + axes + 2 + 28, uint32_t(from));
    PutLE32(r.data() + axes + 2 + 32, uint32_t(to));
  }

  std::unique_ptr<ScreenRig> rig_;
};

}  // namespace

// The header is polled with the screen; the points are read once and drawn
// joined, a point outside the horizontal range breaking the line and a y
// beyond the vertical range sticking to the edge.
TEST_F(XyGraph, DrawsTheCurveOfThePointBlock) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Open());
  ASSERT_EQ(S().plc.Registered(kChannelScreen).size(), 1u);
  const TDMGR_VarRef header = S().plc.Registered(kChannelScreen)[0];
  EXPECT_EQ(header.area, kDmgrAreaDataBlock);
  EXPECT_EQ(header.db, kDb);
  EXPECT_EQ(header.size, 14);

  SetBlock(Block({{10, 10}, {20, 50}, {30, 120}, {120, 50}, {40, 20}, {50, 30}}));
  S().Update();  // first drawing; the header is read and the points requested
  ASSERT_EQ(S().plc.onceRequests().size(), 1u);
  EXPECT_EQ(S().plc.onceRequests()[0].address, 14);
  EXPECT_EQ(S().plc.onceRequests()[0].size, 6 * 4);
  S().Update();  // the points have arrived
  EXPECT_EQ(S().Px(X(10), Y(10)), kCurve);
  EXPECT_EQ(S().Px(X(20), Y(50)), kCurve);
  EXPECT_EQ(S().Px(X(30), kPlot.top), kCurve) << "y above the range at the top";
  EXPECT_EQ(S().Px(X(40), Y(20)), kCurve);
  EXPECT_EQ(S().Px(X(50), Y(30)), kCurve);
  EXPECT_NE(S().Px((X(30) + X(40)) / 2, (kPlot.top + Y(20)) / 2), kCurve) << "the point outside breaks the line";
  EXPECT_NE(S().Px(X(50) + 1, Y(30)), kCurve);
  // Nothing changed: no further request.
  S().Update();
  S().Update();
  EXPECT_EQ(S().plc.onceRequests().size(), 1u);

  // A changed header clears the plot and reads the points again.
  SetBlock(Block({{60, 60}, {70, 70}}));
  S().Update();
  ASSERT_EQ(S().plc.onceRequests().size(), 2u);
  EXPECT_EQ(S().Px(X(10), Y(10)), kPaper);
  S().Update();
  EXPECT_EQ(S().Px(X(60), Y(60)), kCurve);
  EXPECT_EQ(S().Px(X(70), Y(70)), kCurve);
}

// Headers that name nothing to draw request no points.
TEST_F(XyGraph, HeadersWithoutPointsRequestNothing) {
  KV_REQUIRE_PFBUILD();
  const std::vector<std::pair<int, int>> pts{{10, 10}, {20, 20}};
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
  };
  const Case cases[] = {
      {"the background as curve colour", Block(pts, 5, 5, kPaper)},
      {"no points", Block({})},
      {"x type 9", Block(pts, 9, 5)},
      {"y type 1", Block(pts, 5, 1)},
      {"another signature", Block(pts, 5, 5, kCurve, "FGRQ")},
      {"version 2", Block(pts, 5, 5, kCurve, "FGRP", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Open());
    SetBlock(c.block);
    for (int i = 0; i < 3; ++i) S().Update();
    EXPECT_TRUE(S().plc.onceRequests().empty());
    EXPECT_EQ(CountPlot(kCurve), 0);
  }
}

// Values of every type: sizes, sign and alignment of the y value.
TEST_F(XyGraph, ValuesAreReadByTheirTypes) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    uint8_t xType, yType;
    std::vector<uint8_t> point;  // one point's bytes
    int x, y;                    // expected values (y clamped to 0..100)
  };
  const Case cases[] = {
      {2, 2, {50, 20}, 50, 20},                                 // BYTE, BYTE
      {3, 5, {20, 0, 0xFF, 0xFF}, 20, 0},                       // CHAR, INT -1 at offset 2
      {4, 3, {0, 70, 40, 0}, 70, 40},                           // WORD, CHAR
      {7, 6, {0, 0, 0, 30, 0, 0, 0, 90}, 30, 90},               // DINT, DWORD
      {8, 8, {0x42, 0x1A, 0x66, 0x66, 0x42, 0x2B, 0x33, 0x33}, 38, 42},  // REAL 38.6, 42.8 truncated
      {2, 8, {10, 0, 0x7F, 0x80, 0, 0}, 10, 0},                 // +infinity y: the range minimum - 1, clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.xType) * 10 + c.yType);
    ASSERT_TRUE(Open());
    std::vector<uint8_t> b = Block({}, c.xType, c.yType);
    PutBE16(b.data() + 6, 2);  // the same point twice: a line of one pixel
    for (int i = 0; i < 2; ++i) b.insert(b.end(), c.point.begin(), c.point.end());
    SetBlock(b);
    S().Update();
    S().Update();
    ASSERT_EQ(S().plc.onceRequests().size(), 1u);
    EXPECT_EQ(S().plc.onceRequests()[0].size, 2 * c.point.size()) << "two points";
    EXPECT_EQ(S().Px(X(c.x), Y(c.y)), kCurve);
    EXPECT_EQ(CountPlot(kCurve), 1);
  }
}

// Reference lines at their values, none at the shown range's ends; the axes
// draw their line on the side facing the plot and a tick at each label.
TEST_F(XyGraph, ReferenceLinesAndAxes) {
  KV_REQUIRE_PFBUILD();
  ASSERT_TRUE(Open());
  S().Update();
  for (int y = kPlot.top; y < kPlot.bottom; ++y) ASSERT_EQ(S().Px(X(50), y), y == Y(25) ? kRefY : kRefX) << y;
  for (int x = kPlot.left; x < kPlot.right; ++x)
    ASSERT_EQ(S().Px(x, Y(25)), kRefY) << x;  // drawn after the vertical one
  EXPECT_EQ(CountPlot(kMagenta), 0);
  // Bottom axis: its top edge; left axis: its right edge.
  for (int x = kBottomAxis[0]; x < kBottomAxis[2]; ++x) ASSERT_EQ(S().Px(x, kBottomAxis[1]), kAxisInk) << x;
  for (int y = kLeftAxis[1]; y < kLeftAxis[3]; ++y) ASSERT_EQ(S().Px(kLeftAxis[2] - 1, y), kAxisInk) << y;
  // Major ticks of 5 pixels below the bottom axis line at 0 and 100 at least.
  for (const int x : {kBottomAxis[0], kBottomAxis[2] - 1})
    for (int y = kBottomAxis[1]; y < kBottomAxis[1] + 5; ++y) EXPECT_EQ(S().Px(x, y), kAxisInk) << x << " " << y;
  int ticks = 0;
  for (int x = kBottomAxis[0]; x < kBottomAxis[2]; ++x) ticks += S().Px(x, kBottomAxis[1] + 4) == kAxisInk;
  EXPECT_GE(ticks, 3);
  EXPECT_LE(ticks, 42);
}

// The keys scroll and zoom the bottom axis: range 0..100 shown 20..40.
TEST_F(XyGraph, KeysScrollAndZoomTheHorizontalAxis) {
  KV_REQUIRE_PFBUILD();
  struct Case {
    int function;
    int32_t from, to;          // shown before
    int32_t wantFrom, wantTo;  // and after
  };
  const Case cases[] = {
      {1, 20, 40, 10, 30}, {0, 20, 40, 0, 20},  {3, 20, 40, 80, 100}, {4, 20, 40, 20, 35},
      {5, 20, 40, 20, 45}, {4, 20, 21, 20, 21}, {2, 20, 40, 30, 50},  {2, 70, 100, 70, 100},
      {1, 0, 20, 0, 20},   {5, 90, 100, 87, 100}, {1, 5, 6, 4, 5},    {5, 0, 100, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.function) + ": " + std::to_string(c.from) + ".." + std::to_string(c.to));
    ASSERT_TRUE(Open());
    SetBlock(Block({{10, 10}, {20, 20}}));
    S().Update();
    S().Update();
    const size_t reads = S().plc.onceRequests().size();
    SetShown(c.from, c.to);
    const std::vector<int> k = KeyRect(c.function);
    S().Click(k[0] + 2, k[1] + 2);
    EXPECT_EQ(Shown(), std::make_pair(c.wantFrom, c.wantTo));
    S().Update();
    const bool changed = c.wantFrom != c.from || c.wantTo != c.to;
    EXPECT_EQ(S().plc.onceRequests().size(), reads + (changed ? 1 : 0)) << "the points are read again";
  }
  // Function 6 reads the points again without touching the range.
  ASSERT_TRUE(Open());
  SetBlock(Block({{10, 10}, {20, 20}}));
  S().Update();
  S().Update();
  const std::vector<int> k = KeyRect(6);
  S().Click(k[0] + 2, k[1] + 2);
  S().Update();
  EXPECT_EQ(S().plc.onceRequests().size(), 2u);
  EXPECT_EQ(Shown(), std::make_pair(0, 100));
}

// A part table that points outside the record, or counts more parts than it
// holds, and a graph without keys never read outside the record.
TEST_F(XyGraph, DamagedPartTablesStayInside) {
  KV_REQUIRE_PFBUILD();
  XySetup o;
  o.partCount = 60000;
  ASSERT_TRUE(Open(o));
  SetBlock(Block({{10, 10}, {20, 20}}));
  S().Update();
  S().Update();
  EXPECT_GT(CountPlot(kCurve), 0);
  // Every part offset beyond the record, then the axes' count past its end.
  const std::span<uint8_t> r = S().Record(0);
  const size_t axes = GetLE16(r.data() + 62);
  r[axes + 1] = 255;
  S().SetState(0, 0);
  S().Update();
  for (size_t p = 0; p < 4; ++p) PutLE16(r.data() + 60 + 4 * p + 2, 0xFFF0);
  S().SetState(0, 0);
  S().Update();
  S().Update();
  S().Click(KeyRect(0)[0] + 2, KeyRect(0)[1] + 2);
  XySetup none;
  none.keys = false;
  ASSERT_TRUE(Open(none));
  S().Update();
  S().Click(KeyRect(3)[0] + 2, KeyRect(3)[1] + 2);
  EXPECT_EQ(Shown(), std::make_pair(0, 100));
}

// Two graphs share the one-time read: the second asks once the first has
// taken its points, and neither draws the other's.
TEST_F(XyGraph, TwoGraphsTakeTurnsForTheirPoints) {
  KV_REQUIRE_PFBUILD();
  rig_ = std::make_unique<ScreenRig>();
  ASSERT_TRUE(
      S().Open(WithTestFont(ScreenProject(Json::array({Graph({}), Graph({})}), kRawDevice, kBlack)), "xy-graph-two"));
  S().plc.SetHoldOnceRequests(true);
  SetBlock(Block({{10, 10}, {20, 20}}));
  S().Update();
  ASSERT_EQ(S().plc.onceRequests().size(), 1u) << "the second graph waits";
  S().Update();
  EXPECT_EQ(S().plc.onceRequests().size(), 1u);
  S().plc.CompleteOnceRequest();
  S().Update();  // the first draws and lets go; the second asks
  EXPECT_EQ(S().plc.onceRequests().size(), 2u);
  S().plc.CompleteOnceRequest();
  S().Update();
  S().Update();
  EXPECT_EQ(S().plc.onceRequests().size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(S().Record(i)[23] & 0x68, 0x00) << "graph " << i << " has its points";
  EXPECT_EQ(S().Px(X(20), Y(20)), kCurve);
}
