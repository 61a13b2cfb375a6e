// Projects made by kv-pfbuild, loaded by the loader and drawn by the drawing
// engine: compressed bitmaps through the decoder seam, fonts through the
// font store the loader fills.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;
using kv::test::PixelRows;

namespace {

std::vector<uint16_t> Pixels(int w, int h) {
  std::vector<uint16_t> px;
  uint32_t seed = 777;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      px.push_back(uint16_t((x * 2048 + y * 37) ^ (seed >> 20)));
    }
  return px;
}

// A project with one bitmap object; the image bytes of that object.
void BuildBitmap(uint32_t device, const Json& image, int w, int h, const std::string& name, ProjectFile* p,
                 std::span<const uint8_t>* bytes) {
  Json d = kv::test::MinimalProject(device, "FP");
  d["screens"][0]["objects"] =
      Json::array({Json{{"type", 121}, {"id", 1}, {"rect", {0, 0, w, h}}, {"fields", Json::array({Json{{"bitmap", image}}})}}});
  const auto r = kv::test::RunPfBuild(d, name);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ASSERT_EQ(p->LoadFromFile(r.path), 0);
  const DirectoryEntry* st = p->FindEntry(kSectionScreenTable);
  ASSERT_NE(st, nullptr);
  ScreenTable table;
  ASSERT_TRUE(ParseScreenTable(p->View(st->offset, st->size), &table));
  ASSERT_FALSE(table.entries.empty());
  const ScreenObjects objs = ListScreenObjects(p->View(table.entries[0].offset, table.entries[0].size));
  ASSERT_EQ(objs.objects.size(), 1u);
  *bytes = p->Tail(GetLE32(objs.objects[0].bytes.data() + 22));
}

}  // namespace

// The same pixels stored raw and stored compressed end up as the same screen,
// also where the bitmap reaches past the screen edge.
TEST(ProjectDrawing, CompressedBitmapDrawsLikeTheRawOne) {
  KV_REQUIRE_PFBUILD();
  const int w = 23, h = 13;
  const std::vector<uint16_t> px = Pixels(w, h);

  struct Case {
    const char* name;
    int kind;
    int colours;  // distinct colours allowed (palette kinds hold 256)
  } cases[] = {{"rgb", 1, 0}, {"palette", 2, 256}, {"kind0", 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint16_t> pixels = px;
    if (c.colours)
      for (uint16_t& v : pixels) v = uint16_t((v % c.colours) * 251);
    ProjectFile rawP, packedP;
    std::span<const uint8_t> rawImage, packed;
    ASSERT_NO_FATAL_FAILURE(
        BuildBitmap(0x07000000, Json{{"pixels", PixelRows(pixels, w)}}, w, h, std::string("draw-raw-") + c.name, &rawP, &rawImage));
    ASSERT_NO_FATAL_FAILURE(BuildBitmap(0x01010002, Json{{"pixels", PixelRows(pixels, w)}, {"kind", c.kind}}, w, h,
                                        std::string("draw-packed-") + c.name, &packedP, &packed));
    ASSERT_FALSE(rawP.CompressedBitmaps());
    ASSERT_TRUE(packedP.CompressedBitmaps());
    ASSERT_EQ(packed[0], c.kind) << c.name;

    for (const auto& [x, y] : {std::pair{5, 4}, std::pair{-3, -2}, std::pair{30, 25}}) {
      HostScreen plain;
      plain.SetScreenSize(40, 30);
      plain.SetSwapPixelBytes(rawP.SwapPixels());
      TPFRT_Graphic plainGraphic(plain);
      plainGraphic.host().DrawRawBitmap(x, y, ImageOfSize(rawImage, w, h), plain.frame().bounds(), std::nullopt);

      HostScreen screen;
      screen.SetScreenSize(40, 30);
      ProjectBitmapDecoder decoder;
      screen.SetBitmapDecoder(&decoder);
      TPFRT_Graphic graphic(screen);
      (void)screen.frame().TakeInvalid();
      EXPECT_EQ(graphic.host().DrawCompressedBitmap({x, y, x + w, y + h}, packed), 0) << c.name;
      EXPECT_EQ(screen.frame().invalid(), (Rect{x, y, x + w, y + h}.Intersect(screen.frame().bounds())))
          << c.name << " at " << x << "," << y;

      int drawn = 0;
      for (int py = 0; py < 30; ++py)
        for (int px2 = 0; px2 < 40; ++px2) {
          ASSERT_EQ(screen.Pixel(px2, py), plain.Pixel(px2, py)) << c.name << " at " << x << "," << y << ": " << px2 << ","
                                                               << py;
          const bool inside = px2 >= x && px2 < x + w && py >= y && py < y + h;
          if (inside) {
            ++drawn;
            EXPECT_EQ(screen.Pixel(px2, py), pixels[size_t(py - y) * w + size_t(px2 - x)]);
          }
        }
      EXPECT_GT(drawn, 0);
    }
  }
}

// Without a decoder a compressed record draws nothing and says so.
TEST(ProjectDrawing, CompressedBitmapWithoutDecoderIsRefused) {
  HostScreen screen;
  screen.SetScreenSize(8, 8);
  const std::vector<uint8_t> record = {0, 0, 0, 0, 0, 0, 0x34, 0x12};
  EXPECT_EQ(screen.DrawCompressedBitmap({0, 0, 1, 1}, record), -1);
  EXPECT_EQ(screen.Pixel(0, 0), 0);
  ProjectBitmapDecoder decoder;
  screen.SetBitmapDecoder(&decoder);
  EXPECT_EQ(screen.DrawCompressedBitmap({0, 0, 1, 1}, record), 0);
  EXPECT_EQ(screen.Pixel(0, 0), 0x1234);
  // A damaged record: -1, as the decoder reports.
  EXPECT_EQ(screen.DrawCompressedBitmap({0, 0, 2, 2}, record), -1);
}

// The loader fills the graphic engine's font store; text then draws with the
// glyph masks of the project file, pixel for pixel.
TEST(ProjectDrawing, FontOfAProjectDrawsText) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject(0x07000000);
  d["fonts"] = Json::array({Json{{"id", 9}, {"family", "DejaVu Sans"}, {"pixelHeight", 16}, {"ascii", true}}});
  const auto r = kv::test::RunPfBuild(d, "draw-font");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ProjectFile p;
  ASSERT_EQ(p.LoadFromFile(r.path), 0);

  HostScreen screen;
  screen.SetScreenSize(80, 40);
  TPFRT_Graphic graphic(screen);
  graphic.SetProjectData(p.bytes());
  RuntimeImage image;
  RetainStore retain;
  LoadedProject lp;
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp, &graphic.fonts()), 0);
  EXPECT_EQ(lp.fontsAdded, 1u);
  ASSERT_EQ(graphic.FontCount(), 1);
  const std::optional<FontView> font = graphic.FindFont(9);
  ASSERT_TRUE(font);
  EXPECT_FALSE(graphic.FindFont(5));
  const std::optional<Glyph> hGlyph = font->Find(u'H');
  const std::optional<Glyph> iGlyph = font->Find(u'i');
  ASSERT_TRUE(hGlyph && iGlyph);
  EXPECT_EQ(graphic.TextWidth(9, u"Hi"), hGlyph->width + iGlyph->width);

  const uint16_t ink = 0xF800, paper = 0x001F;
  const int left = 3, top = 5;
  graphic.DrawText({left, top, 79, 39}, 9, 0, ink, paper, u"Hi");

  // Every pixel of both glyph boxes follows its mask; the rest stays black.
  int inked = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) {
      uint16_t want = 0;
      int gx = x - left;
      const int gy = y - top;
      for (const Glyph& g : {*hGlyph, *iGlyph}) {
        if (gx >= 0 && gx < g.width && gy >= 0 && gy < g.height) {
          const std::span<const uint8_t> mask = p.View(g.maskOffset, size_t(g.width) * size_t(g.height));
          ASSERT_FALSE(mask.empty());
          want = mask[size_t(gy) * g.width + size_t(gx)] ? ink : paper;
          break;
        }
        gx -= g.width;
      }
      ASSERT_EQ(screen.Pixel(x, y), want) << x << "," << y;
      inked += want == ink;
    }
  EXPECT_GT(inked, 20) << "the letters have ink";

  // Reloading clears the store first: the same font is not there twice.
  ASSERT_EQ(LoadAtConnect(p, image, retain, &lp, &graphic.fonts()), 0);
  EXPECT_EQ(graphic.FontCount(), 1);
}
