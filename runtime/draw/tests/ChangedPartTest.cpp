// What the host window learns of a cycle's drawing: the changed part as a few
// rectangles, and the shortcuts the fills take, which must leave exactly the
// pixels and the changed part of the plain way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"

using namespace kv;

namespace {

HostScreen Screen(int w, int h) {
  HostScreen s;
  s.SetScreenSize(w, h);
  s.frame().TakeInvalid();
  return s;
}

// Every pixel different, so a pixel left alone or written twice shows.
void Noise(HostScreen& s) {
  uint32_t v = 12345;
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x) {
      v = v * 1103515245u + 12345u;
      s.frame().Row(y)[x] = uint16_t(v >> 16);
    }
  s.frame().TakeInvalid();
}

bool Covered(std::span<const Rect> rects, int x, int y) {
  for (const Rect& r : rects)
    if (r.Contains(x, y)) return true;
  return false;
}

std::string PixelDifference(const HostScreen& a, const HostScreen& b) {
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      if (a.Pixel(x, y) != b.Pixel(x, y)) return std::to_string(x) + "," + std::to_string(y);
  return {};
}

struct ChangedCase {
  const char* name;
  std::vector<Rect> drawn;
  std::vector<Rect> expected;  // the rectangles reported, in any order
};

const ChangedCase kChangedCases[] = {
    {"nothing", {}, {}},
    {"one fill", {{10, 10, 20, 20}}, {{10, 10, 20, 20}}},
    {"text inside its field", {{10, 10, 60, 30}, {12, 12, 20, 28}, {20, 12, 28, 28}}, {{10, 10, 60, 30}}},
    {"two corners stay apart", {{0, 0, 10, 10}, {150, 90, 160, 100}}, {{0, 0, 10, 10}, {150, 90, 160, 100}}},
    {"a frame's four lines make one", {{5, 5, 40, 6}, {5, 5, 6, 30}, {5, 29, 40, 30}, {39, 5, 40, 30}},
     {{5, 5, 40, 30}}},
    {"pieces that touch join", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
    {"a join that reaches a third", {{0, 0, 10, 10}, {30, 0, 40, 10}, {10, 0, 30, 5}}, {{0, 0, 40, 10}}},
    {"clipped to the screen", {{-5, -5, 5, 5}, {155, 95, 170, 110}}, {{0, 0, 5, 5}, {155, 95, 160, 100}}},
    {"off the screen", {{200, 200, 210, 210}}, {}},
};

}  // namespace

TEST(ChangedPart, ReportsFewRectanglesThatHoldEveryChange) {
  for (const ChangedCase& c : kChangedCases) {
    SCOPED_TRACE(c.name);
    HostScreen s = Screen(160, 100);
    for (const Rect& r : c.drawn) s.FillRect(r.left, r.top, r.right, r.bottom, 0xFFFF);
    const std::span<const Rect> got = s.frame().changedRects();
    ASSERT_EQ(got.size(), c.expected.size());
    for (const Rect& e : c.expected) EXPECT_NE(std::find(got.begin(), got.end(), e), got.end());
    // The rectangle around them is what it always was.
    Rect around;
    for (const Rect& e : c.expected) around = around.Union(e);
    EXPECT_EQ(s.frame().TakeInvalid(), around);
    EXPECT_TRUE(s.frame().changedRects().empty());
  }
}

// More separate changes than rectangles kept: one around them all, which then
// takes in every further change of the cycle; the next cycle starts anew.
TEST(ChangedPart, ChangesAllOverBecomeOneRectangle) {
  HostScreen s = Screen(400, 100);
  for (int i = 0; i < FrameBuffer::kMaxChanged; ++i) s.FillRect(i * 20, 10, i * 20 + 5, 15, 0x1111);
  EXPECT_EQ(s.frame().changedRects().size(), size_t(FrameBuffer::kMaxChanged));
  s.FillRect(390, 80, 395, 90, 0x2222);
  ASSERT_EQ(s.frame().changedRects().size(), 1u);
  EXPECT_EQ(s.frame().changedRects()[0], (Rect{0, 10, 395, 90}));
  s.FillRect(0, 95, 2, 100, 0x3333);
  ASSERT_EQ(s.frame().changedRects().size(), 1u);
  EXPECT_EQ(s.frame().changedRects()[0], (Rect{0, 10, 395, 100}));
  s.frame().TakeInvalid();
  s.FillRect(1, 1, 2, 2, 0x4444);
  s.FillRect(300, 50, 301, 51, 0x4444);
  EXPECT_EQ(s.frame().changedRects().size(), 2u);
}

// Whatever is drawn, every changed pixel lies in a reported rectangle.
TEST(ChangedPart, EveryChangedPixelIsReported) {
  HostScreen before = Screen(120, 80);
  Noise(before);
  HostScreen s = before;
  TPFRT_Graphic g(s);
  uint32_t v = 99;
  auto next = [&v](int m) {
    v = v * 1103515245u + 12345u;
    return int((v >> 8) % uint32_t(m));
  };
  for (int i = 0; i < 60; ++i) {
    const int x = next(130) - 5, y = next(90) - 5, w = next(30), h = next(20);
    switch (i % 4) {
      case 0: s.FillRect(x, y, x + w, y + h, uint16_t(next(65536))); break;
      case 1: g.DrawFrame({x, y, x + w, y + h}, i % 3, 0x0000, i % 2 == 0, 0xFFFF); break;
      case 2: s.GradientV(x, y, x + w, y + h, 0x001F, 0xF800); break;
      default: s.Line(x, y, x + w, y + h, 0x07E0); break;
    }
  }
  const std::span<const Rect> rects = s.frame().changedRects();
  for (int y = 0; y < s.Height(); ++y)
    for (int x = 0; x < s.Width(); ++x)
      if (s.Pixel(x, y) != before.Pixel(x, y)) {
        ASSERT_TRUE(Covered(rects, x, y)) << x << "," << y;
      }
}

// A filled frame writes the fill only inside its rings: the pixels must be
// those of filling the whole rectangle and drawing the rings over it.
TEST(ChangedPart, FilledFrameEqualsFillThenRings) {
  for (int style = 0; style <= 2; ++style)
    for (const uint16_t fill : {uint16_t(0xFFFF), uint16_t(0x1234)})
      for (int w = 1; w <= 7; ++w)
        for (int h = 1; h <= 7; ++h) {
          SCOPED_TRACE("style " + std::to_string(style) + " fill " + std::to_string(fill) + " " + std::to_string(w) +
                       "x" + std::to_string(h));
          HostScreen plain = Screen(12, 12);
          Noise(plain);
          HostScreen fast = plain;
          TPFRT_Graphic gPlain(plain), gFast(fast);
          const Rect r{2, 3, 2 + w, 3 + h};
          plain.FillRect(r.left, r.top, r.right, r.bottom, fill);
          gPlain.DrawFrame(r, style, 0x1234, false, 0);
          gFast.DrawFrame(r, style, 0x1234, true, fill);
          ASSERT_EQ(PixelDifference(plain, fast), "");
          EXPECT_EQ(fast.frame().TakeInvalid(), r);
        }
}

// Glyph masks go straight into the frame buffer; the pixels, the changed
// part and the pixel window's position afterwards are those of writing the
// mask through the pixel window one run at a time.
TEST(ChangedPart, StraightMaskEqualsPixelWindowWrites) {
  const int kW = 7, kH = 5;
  std::vector<uint8_t> mask(kW * kH);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = uint8_t((i * 7) % 3 == 0 ? 0 : i);
  const Rect boxes[] = {{3, 2, 3 + kW, 2 + kH}, {-2, -1, -2 + kW, -1 + kH}, {9, 6, 9 + kW, 6 + kH}, {20, 20, 27, 25}};
  for (const Rect& box : boxes) {
    SCOPED_TRACE(std::to_string(box.left) + "," + std::to_string(box.top));
    HostScreen byRuns = Screen(12, 9);
    Noise(byRuns);
    HostScreen straight = byRuns;
    byRuns.HostPrimitives::WriteMask(box, mask.data(), kW, 0xF800, 0x001F);
    straight.WriteMask(box, mask.data(), kW, 0xF800, 0x001F);
    ASSERT_EQ(PixelDifference(byRuns, straight), "");
    EXPECT_EQ(straight.frame().invalid(), byRuns.frame().invalid());
    // Both go on at the window's first pixel.
    byRuns.WritePixel(0x07E0);
    straight.WritePixel(0x07E0);
    EXPECT_EQ(PixelDifference(byRuns, straight), "");
  }
}
