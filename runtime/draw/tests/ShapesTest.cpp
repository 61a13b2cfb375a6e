/*
 * Tests TPFRT_Graphic's composite drawing on a HostScreen: bevelled frames, pictures aligned in a
 * rectangle, one-colour masks and polygon fills with blended edges. The fixture draws through g
 * onto its screen and reads it back with Rows, each colour in kNames shown as its letter. Use
 * resizes the screen, which also clears it, before each case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/draw/Rgb565.h"
#include "runtime/draw/tests/DrawFixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr uint16_t F = 0x0F0F, C = 0x3333;
// Colours missing from this table read as '?', so an unexpected colour shows up in the picture.
const std::map<uint16_t, char> kNames{{0, '.'},    {F, 'f'},    {C, '#'},    {0xA535, 'm'},
                                      {0x8431, 'd'}, {0xDEFC, 'l'}, {0xFFFF, 'w'}, {1, '1'},
                                      {2, '2'},    {3, '3'},    {4, '4'}};

struct Shapes : ::testing::Test {
  void Use(int w, int h) { screen.SetScreenSize(w, h); }
  std::string Picture() { return Join(Rows(screen, kNames)); }
  // Declared before g so it is constructed before g is built on it.
  HostScreen screen;
  TPFRT_Graphic g{screen};
};

// Same layout as the pictures HostScreen parses: width and height little-endian at offsets 0 and
// 2, four zero bytes, then each pixel low byte first.
std::vector<uint8_t> PictureData(int w, int h, std::initializer_list<uint16_t> px) {
  std::vector<uint8_t> b(8);
  PutLE16(b.data(), static_cast<uint16_t>(w));
  PutLE16(b.data() + 2, static_cast<uint16_t>(h));
  for (uint16_t p : px) {
    b.push_back(static_cast<uint8_t>(p));
    b.push_back(static_cast<uint8_t>(p >> 8));
  }
  return b;
}

}  // namespace

TEST_F(Shapes, FrameStyles) {
  struct {
    const char* name;
    int style;
    bool fill;
    const char* picture;
  } cases[] = {
      {"plain border", 0, false, "######\n#....#\n#....#\n#....#\n######\n"},
      {"plain border, filled", 0, true, "######\n#ffff#\n#ffff#\n#ffff#\n######\n"},
      {"sunken", 1, false, "mmmmmw\nmdddlw\nmd..lw\nmllllw\nwwwwww\n"},
      {"sunken, filled", 1, true, "mmmmmw\nmdddlw\nmdfflw\nmllllw\nwwwwww\n"},
      {"raised", 2, false, "llllld\nlwwwmd\nlw..md\nlmmmmd\ndddddd\n"},
      {"raised, filled", 2, true, "llllld\nlwwwmd\nlwffmd\nlmmmmd\ndddddd\n"},
      {"unknown style draws nothing", 3, true, "......\n......\n......\n......\n......\n"},
      {"negative style draws nothing", -1, true, "......\n......\n......\n......\n......\n"},
  };
  for (const auto& c : cases) {
    Use(6, 5);
    // Style 0 is a one-pixel border in the border colour, styles 1 and 2 are two-pixel bevels in
    // fixed colours, and the fill colour reaches only the inside and only when fill is set.
    g.DrawFrame({0, 0, 6, 5}, c.style, C, c.fill, F);
    EXPECT_EQ(Picture(), c.picture) << c.name;
  }
  // A border in the fill colour is the filled rectangle.
  Use(3, 3);
  // Corners (2,2) and (-1,-1) give columns and rows -1 to 2, so only a 2 x 2 part shows at the top
  // left.
  g.DrawFrame({2, 2, -1, -1}, 0, F, true, F);
  EXPECT_EQ(Picture(), "ff.\nff.\n...\n");
  // Frames reaching past the screen are clipped.
  Use(3, 3);
  // The left and top border lie off screen; the right border in column 1 and the bottom in row 1
  // show, and the unfilled inside keeps 0.
  g.DrawFrame({-1, -1, 2, 2}, 0, C, false, F);
  EXPECT_EQ(Picture(), ".#.\n##.\n...\n");
}

TEST_F(Shapes, BitmapWithAlignment) {
  const auto pic = PictureData(2, 1, {1, 2});
  struct {
    const char* name;
    uint16_t flags;
    const char* picture;
  } cases[] = {
      {"left top", 0x00, "12....\n......\n......\n"},
      {"centred", 0x11, "......\n..12..\n......\n"},
      {"right bottom", 0x22, "......\n......\n....12\n"},
      {"filled", 0x121, "ffffff\nffffff\nff12ff\n"},
  };
  for (const auto& c : cases) {
    Use(6, 3);
    // The low hex digit of flags picks left, centre or right, the next digit top, middle or
    // bottom, and 0x100 fills the rest of the rectangle with F; in the 6 x 3 rectangle the 2 x 1
    // picture centres at (2,1).
    g.DrawAlignedBitmap({0, 0, 6, 3}, c.flags, pic, F);
    EXPECT_EQ(Picture(), c.picture) << c.name;
  }
  // Wider or taller than the rectangle: from its corner, clipped.
  Use(6, 3);
  // A 4 x 2 picture in a 2 x 1 rectangle ignores the right-bottom flags and starts at the corner
  // (1,1), showing only its first two pixels.
  g.DrawAlignedBitmap({1, 1, 3, 2}, 0x22, PictureData(4, 2, {1, 2, 3, 4, 4, 3, 2, 1}), F);
  EXPECT_EQ(Picture(), "......\n.12...\n......\n");
  // No picture: only the fill.
  Use(3, 1);
  // Five bytes hold no 8-byte header, so no picture is drawn.
  g.DrawAlignedBitmap({0, 0, 2, 1}, 0x100, std::vector<uint8_t>(5), F);
  EXPECT_EQ(Picture(), "ff.\n");
}

TEST_F(Shapes, MaskKeepsTheScreenUnderZeroBytes) {
  Use(4, 3);
  screen.FillRect(0, 0, 4, 3, F);
  const uint8_t header[8] = {3, 0, 2, 0, 0, 0, 0, 0};
  const std::vector<uint8_t> mask{1, 0, 1, 0, 5, 0};
  // Mask rows 1 0 1 and 0 5 0 placed at (1,1): each nonzero byte paints C, and zero bytes leave
  // the F below.
  g.DrawMask(1, 1, header, mask, C);
  EXPECT_EQ(Picture(), "ffff\nf#f#\nff#f\n");
  // Partly off the screen.
  Use(2, 2);
  // At (-1,-1) only the byte in column 1 of row 1 lands on screen, at (0,0).
  g.DrawMask(-1, -1, header, mask, C);
  EXPECT_EQ(Picture(), "#.\n..\n");
  // A mask shorter than its header says draws nothing.
  Use(2, 2);
  // Five mask bytes fall short of the 3 x 2 the header asks for, and a 7-byte header is short of
  // 8.
  g.DrawMask(0, 0, header, std::vector<uint8_t>(5, 1), C);
  g.DrawMask(0, 0, std::span(header, 7), mask, C);
  EXPECT_EQ(Picture(), "..\n..\n");
}

namespace {

// Scales to 8.8 fixed point: 256 units per pixel.
std::vector<Point88> Px(std::initializer_list<std::pair<double, double>> pts) {
  std::vector<Point88> v;
  for (auto [x, y] : pts) v.push_back({int32_t(x * 256), int32_t(y * 256)});
  return v;
}

}  // namespace

TEST_F(Shapes, PolygonInteriorIsSolid) {
  // The same square in both windings fills pixels 1 to 4 in each direction; the edge at 5 is
  // exclusive.
  for (auto pts : {Px({{1, 1}, {5, 1}, {5, 5}, {1, 5}}), Px({{1, 1}, {1, 5}, {5, 5}, {5, 1}})}) {
    Use(7, 6);
    g.FillPolygon(pts, rgb565::kWhite);
    EXPECT_EQ(Picture(), ".......\n.wwww..\n.wwww..\n.wwww..\n.wwww..\n.......\n");
  }
}

TEST_F(Shapes, PolygonEdgesAreBlended) {
  // Half a pixel in from the left and half out on the right.
  Use(7, 3);
  g.FillPolygon(Px({{1.5, 1}, {5.5, 1}, {5.5, 2}, {1.5, 2}}), rgb565::kWhite);
  // Pixel 1 is half covered, so white blends half into black.
  EXPECT_EQ(screen.Pixel(1, 1), 0x8410);
  EXPECT_EQ(screen.Pixel(2, 1), 0xFFFF);
  EXPECT_EQ(screen.Pixel(4, 1), 0xFFFF);
  EXPECT_EQ(screen.Pixel(5, 1), 0x8410);
  EXPECT_EQ(screen.Pixel(6, 1), 0);
  EXPECT_EQ(screen.Pixel(3, 0), 0);
  EXPECT_EQ(screen.Pixel(3, 2), 0);

  // A right triangle: pixels on its diagonal are half covered.
  Use(8, 8);
  // Pixels with x + y == 7 straddle the hypotenuse from (8,0) to (0,8) and are half covered; those
  // beyond it stay empty.
  g.FillPolygon(Px({{0, 0}, {8, 0}, {0, 8}}), rgb565::kWhite);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const uint16_t expected = x + y < 7 ? 0xFFFF : x + y == 7 ? 0x8410 : 0;
      EXPECT_EQ(screen.Pixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(Shapes, PolygonLimits) {
  Use(4, 4);
  g.FillPolygon(Px({{0, 0}, {4, 4}}), rgb565::kWhite);  // not a polygon
  g.FillPolygon(Px({{-9, -9}, {-5, -9}, {-5, -5}}), rgb565::kWhite);  // off screen
  g.FillPolygon(Px({{5, 0}, {9, 0}, {9, 4}}), rgb565::kWhite);
  // One point more than kMaxPolygonPoints is refused, although its first three points make a
  // visible triangle.
  std::vector<Point88> many(TPFRT_Graphic::kMaxPolygonPoints + 1, Point88{0, 0});
  many[1] = {4 * 256, 0};
  many[2] = {4 * 256, 4 * 256};
  g.FillPolygon(many, rgb565::kWhite);
  EXPECT_EQ(Picture(), "....\n....\n....\n....\n");
  // Far-away corners are clipped to the screen.
  const int32_t far = 1 << 30;
  const std::vector<Point88> huge{{-far, -far}, {far, -far}, {far, far}, {-far, far}};
  g.FillPolygon(huge, rgb565::kWhite);
  EXPECT_EQ(Picture(), "wwww\nwwww\nwwww\nwwww\n");
}
