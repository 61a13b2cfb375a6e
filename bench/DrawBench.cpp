// Drawing costs on an 800 x 480 screen: the primitives a full redraw uses and
// a screen of 200 numeric fields whose values all change.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/draw/tests/DrawFixtures.h"
#include "runtime/format/ValueFormat.h"

using namespace kv;

namespace {

constexpr int kW = 800, kH = 480;

// Each benchmark builds its own 800 by 480 host screen and graphic, with one 16-pixel-high font
// built in memory from test glyphs for space, plus, minus, point and the ten digits.
struct Scene {
  Scene() {
    screen.SetScreenSize(kW, kH);
    file.resize(16);
    std::vector<test::TestGlyph> glyphs{test::Blank(u' ', 4, 16), test::Block(u'+', 8, 16),
                                        test::Block(u'-', 8, 16), test::Block(u'.', 4, 16)};
    for (char16_t c = u'0'; c <= u'9'; ++c) {
      test::TestGlyph g{c, {}};
      // Every digit gets the same pattern, solid on rows 0, 3, 6 and so on, so the text cost
      // depends on glyph count and width, not on glyph shape.
      for (int y = 0; y < 16; ++y) g.rows.push_back(y % 3 ? "#..##..#" : "########");
      glyphs.push_back(g);
    }
    record = test::BuildFontRecord(file, 16, 16, glyphs);
    // The font record is built into file, and file is handed to the graphic before AddFont
    // receives the record.
    graphic.SetProjectData(file);
    graphic.AddFont(record);
  }
  HostScreen screen;
  TPFRT_Graphic graphic{screen};
  std::vector<uint8_t> file, record;
};

void BM_FillScreen(benchmark::State& state) {
  Scene s;
  uint16_t c = 0;
  for (auto _ : state) {
    // The colour changes on each pass, and reading one pixel back keeps the fill from being
    // optimised away.
    s.screen.FillRect(0, 0, kW, kH, c++);
    benchmark::DoNotOptimize(s.screen.Pixel(1, 1));
  }
}
BENCHMARK(BM_FillScreen);

void BM_GradientScreen(benchmark::State& state) {
  Scene s;
  for (auto _ : state) {
    s.screen.GradientH(0, 0, kW, kH, 0xF800, 0x001F);
    benchmark::DoNotOptimize(s.screen.Pixel(1, 1));
  }
}
BENCHMARK(BM_GradientScreen);

// 200 fields of 10 x 20 grid cells, each a sunken frame with a value
// formatted and drawn centred with fill, as value displays redraw.
void BM_TwoHundredValueFields(benchmark::State& state) {
  Scene s;
  uint32_t v = 0;
  char text[64];
  for (auto _ : state) {
    for (int i = 0; i < 200; ++i) {
      // Ten columns of 80 pixels and twenty rows of 24 pixels fill the 800 by 480 screen exactly.
      const int x = (i % 10) * 80, y = (i / 10) * 24;
      // Adding i * 7919 gives each field its own value, and the ++v below changes all 200 values
      // on every pass.
      FormatValue(s7type::kDInt, v + i * 7919u, 0, 8, 2, text);
      s.graphic.DrawFrame({x, y, x + 78, y + 22}, 1, 0, false, 0);
      s.graphic.DrawTextAnsi({x + 2, y + 2, x + 76, y + 20}, 16, 0x111, 0, 0xFFFF, text);
    }
    ++v;
    benchmark::DoNotOptimize(s.screen.frame().TakeInvalid());
  }
}
BENCHMARK(BM_TwoHundredValueFields);

void BM_MultiLineText(benchmark::State& state) {
  Scene s;
  const std::u16string text = u"12 345 6789 0 12.5 -3 99999 1 22 333 4444 55555 666666 7777777";
  for (auto _ : state) {
    s.graphic.DrawText({10, 10, 210, 300}, 16, 0x311, 0, 0xFFFF, text);
    benchmark::DoNotOptimize(s.screen.Pixel(11, 11));
  }
}
BENCHMARK(BM_MultiLineText);

// The pointer object's needle: a long thin anti-aliased polygon.
void BM_NeedlePolygon(benchmark::State& state) {
  Scene s;
  // Corners are in 1/256 pixel units, so 560 * 256 + 77 is about 560.3 pixels and the long edge
  // ends off the pixel grid.
  const std::vector<Point88> needle{
      {400 * 256, 240 * 256}, {404 * 256, 236 * 256}, {560 * 256 + 77, 100 * 256 + 13},
      {396 * 256, 244 * 256}};
  for (auto _ : state) {
    s.graphic.FillPolygon(needle, 0xF800);
    benchmark::DoNotOptimize(s.screen.Pixel(400, 240));
  }
}
BENCHMARK(BM_NeedlePolygon);

}  // namespace

BENCHMARK_MAIN();
