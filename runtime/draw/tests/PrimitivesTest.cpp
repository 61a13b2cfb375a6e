/*
 * Tests HostScreen's drawing primitives on tiny screens by reading pixels back as characters
 * through a colour-to-letter table. The primitives take left, top, right and bottom with right and
 * bottom exclusive and corners in any order, clip to the screen, and widen the frame's invalid
 * rectangle to just the pixels they change; TakeInvalid returns that rectangle and starts it
 * afresh, so tests drain it before the drawing they check. Later tests cover the pixel window
 * cursor, raw and packed pictures with byte order and colour key, and compressed bitmaps handed to
 * a decoder set with SetBitmapDecoder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "runtime/draw/HostScreen.h"
#include "runtime/draw/Rgb565.h"
#include "runtime/draw/tests/DrawFixtures.h"

using namespace kv;
using kv::test::Join;
using kv::test::Rows;

namespace {

constexpr uint16_t kInk = 0x1234;
// Colours missing from this table read as '?', so a stray colour shows up in the picture.
const std::map<uint16_t, char> kNames{{0, '.'}, {kInk, '#'}};

// Resizing marks the whole screen changed, so the invalid rectangle is taken here to leave it
// empty for the test.
HostScreen Screen(int w, int h) {
  HostScreen s;
  s.SetScreenSize(w, h);
  s.frame().TakeInvalid();
  return s;
}

std::string Picture(const HostScreen& s) { return Join(Rows(s, kNames)); }

}  // namespace

TEST(HostScreen, DefaultSizeAndResize) {
  HostScreen s;
  EXPECT_EQ(s.Width(), 320);
  EXPECT_EQ(s.Height(), 240);
  // Ink drawn before the resize must not survive it: the new 4 x 3 buffer reads 0 at (0,0).
  s.FillRect(0, 0, 5, 5, kInk);
  s.SetScreenSize(4, 3);
  EXPECT_EQ(s.Width(), 4);
  EXPECT_EQ(s.frame().pixels().size(), 12u);
  EXPECT_EQ(s.Pixel(0, 0), 0);
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{0, 0, 4, 3}));
  s.FillRect(0, 0, 4, 3, kInk);
  s.frame().TakeInvalid();
  s.Clear();
  EXPECT_EQ(Picture(s), "....\n....\n....\n");
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{0, 0, 4, 3}));
}

TEST(HostScreen, FillSwappedCornersFillsTheSameArea) {
  // The same rectangle, columns 1 to 4 and rows 1 to 3 exclusive, given once from each pair of
  // opposite corners.
  const Rect corners[] = {{1, 1, 4, 3}, {4, 3, 1, 1}, {4, 1, 1, 3}, {1, 3, 4, 1}};
  for (const Rect& c : corners) {
    HostScreen s = Screen(6, 4);
    s.FillRect(c.left, c.top, c.right, c.bottom, kInk);
    EXPECT_EQ(Picture(s), "......\n.###..\n.###..\n......\n") << c.left << "," << c.top;
    EXPECT_EQ(s.frame().TakeInvalid(), (Rect{1, 1, 4, 3}));
  }
}

TEST(HostScreen, FillClipsAtEveryScreenEdge) {
  struct {
    const char* name;
    Rect r;
    const char* picture;
    Rect invalid;
  } cases[] = {
      {"left", {-3, 1, 2, 2}, "....\n##..\n....\n", {0, 1, 2, 2}},
      {"top", {1, -5, 3, 1}, ".##.\n....\n....\n", {1, 0, 3, 1}},
      {"right", {2, 1, 99, 2}, "....\n..##\n....\n", {2, 1, 4, 2}},
      {"bottom", {0, 2, 1, 50}, "....\n....\n#...\n", {0, 2, 1, 3}},
      {"all", {-9, -9, 99, 99}, "####\n####\n####\n", {0, 0, 4, 3}},
      {"outside", {5, 0, 9, 3}, "....\n....\n....\n", {}},
      {"empty", {1, 1, 1, 3}, "....\n....\n....\n", {}},
  };
  // "outside" starts at column 5 of a 4-wide screen and "empty" has equal left and right, so both
  // leave the picture blank and the invalid rectangle empty.
  for (const auto& c : cases) {
    HostScreen s = Screen(4, 3);
    s.FillRect(c.r.left, c.r.top, c.r.right, c.r.bottom, kInk);
    EXPECT_EQ(Picture(s), c.picture) << c.name;
    EXPECT_EQ(s.frame().TakeInvalid(), c.invalid) << c.name;
  }
}

TEST(HostScreen, GradientColours) {
  // One column: the start colour (no division by zero).
  HostScreen s = Screen(4, 2);
  // Columns 1 to 2 exclusive are a single column, so there is no second step to divide by.
  s.GradientH(1, 0, 2, 2, 0xF800, 0x001F);
  EXPECT_EQ(s.Pixel(1, 0), 0xF800);
  EXPECT_EQ(s.Pixel(1, 1), 0xF800);
  EXPECT_EQ(s.Pixel(0, 0), 0);
  EXPECT_EQ(s.Pixel(2, 0), 0);
  // Two columns: exactly start and end.
  s.GradientH(2, 0, 4, 1, 0xF800, 0x001F);
  EXPECT_EQ(s.Pixel(2, 0), 0xF800);
  EXPECT_EQ(s.Pixel(3, 0), 0x001F);
  // Three: the middle takes each channel's half, truncated.
  s.GradientH(0, 1, 3, 2, rgb565::kWhite, 0);
  // White's channels are 31, 63 and 31; half of each, truncated, gives 15, 31 and 15 in the middle
  // column, and the last column takes the end colour, black.
  EXPECT_EQ(s.Pixel(1, 1), rgb565::Pack(15, 31, 15));
  EXPECT_EQ(s.Pixel(2, 1), 0);
  // Vertical with n = 1 and n = 2.
  HostScreen v = Screen(2, 4);
  v.GradientV(0, 0, 1, 1, 0x07E0, 0xFFFF);
  EXPECT_EQ(v.Pixel(0, 0), 0x07E0);
  // In two rows and two columns both pixels of row 2 take the start colour and row 3 takes the
  // end, so the vertical gradient steps per row only.
  v.GradientV(0, 2, 2, 4, 0x07E0, 0x001F);
  EXPECT_EQ(v.Pixel(0, 2), 0x07E0);
  EXPECT_EQ(v.Pixel(1, 2), 0x07E0);
  EXPECT_EQ(v.Pixel(1, 3), 0x001F);
  EXPECT_EQ(v.Pixel(0, 1), 0);
}

TEST(HostScreen, GradientRampAndClipping) {
  HostScreen s = Screen(40, 1);
  // 32 columns from red 0 to red 31 step by exactly one per column, so column k has red k.
  s.GradientH(0, 0, 32, 1, 0, rgb565::Pack(31, 0, 0));
  for (int k = 0; k < 32; ++k) EXPECT_EQ(rgb565::Red(s.Pixel(k, 0)), unsigned(k)) << k;
  // A gradient that starts off screen keeps the colours of its whole run.
  HostScreen c = Screen(4, 1);
  // The run covers columns -2 to 30, 32 in all, as in the ramp above; screen column 0 is its third
  // column and gets red 2 rather than the start colour.
  c.GradientH(-2, 0, 30, 1, 0, rgb565::Pack(31, 0, 0));
  EXPECT_EQ(rgb565::Red(c.Pixel(0, 0)), 2u);
  EXPECT_EQ(c.frame().TakeInvalid(), (Rect{0, 0, 4, 1}));
  // Reversed corners keep the start colour on the left.
  HostScreen r = Screen(2, 1);
  // Corners (2,1) and (0,0) give columns 0 to 2 of row 0.
  r.GradientH(2, 1, 0, 0, 0xF800, 0x001F);
  EXPECT_EQ(r.Pixel(0, 0), 0xF800);
  EXPECT_EQ(r.Pixel(1, 0), 0x001F);
  // Empty spans draw nothing.
  HostScreen e = Screen(3, 3);
  e.GradientH(1, 1, 1, 3, kInk, kInk);
  e.GradientV(0, 2, 3, 2, kInk, kInk);
  EXPECT_EQ(Picture(e), "...\n...\n...\n");
  EXPECT_TRUE(e.frame().TakeInvalid().Empty());
}

TEST(HostScreen, DdaLine) {
  struct {
    const char* name;
    int x1, y1, x2, y2;
    const char* picture;
  } cases[] = {
      {"(0,0)-(3,1) sets four pixels", 0, 0, 3, 1, "##..\n..##\n....\n"},
      {"the same backwards", 3, 1, 0, 0, "##..\n..##\n....\n"},
      {"one point", 2, 2, 2, 2, "....\n....\n..#.\n"},
      {"vertical", 1, 0, 1, 2, ".#..\n.#..\n.#..\n"},
      {"steep", 0, 0, 1, 2, "#...\n.#..\n.#..\n"},
      {"off screen pixels skipped", -2, 1, 9, 1, "....\n####\n....\n"},
      {"all outside", -5, -5, -1, -1, "....\n....\n....\n"},
  };
  // Forward, steps is 3 and y is round(i / 3) for i = 0 to 3: 0, 0, 1, 1. Backwards, -1/3 and -2/3
  // round up to 0 and -1, giving the same four pixels.
  for (const auto& c : cases) {
    HostScreen s = Screen(4, 3);
    s.Line(c.x1, c.y1, c.x2, c.y2, kInk);
    EXPECT_EQ(Picture(s), c.picture) << c.name;
  }
  HostScreen s = Screen(4, 3);
  // Counts ink over the whole buffer so that no stray pixel escapes the check; the invalid box
  // spans exactly the two rows touched.
  s.Line(0, 0, 3, 1, kInk);
  int set = 0;
  for (uint16_t p : s.frame().pixels()) set += p == kInk;
  EXPECT_EQ(set, 4);
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{0, 0, 4, 2}));
}

// Every line between points of a grid around a small screen sets exactly the
// pixels x1 + round(dx i / steps), y1 + round(dy i / steps) (halves upward)
// that lie on the screen, and invalidates just the box around them.
TEST(HostScreen, LinePixelsFollowTheRoundingRule) {
  // The start points run three past each edge so that lines start, end or lie wholly off screen;
  // the end points step by 2 to keep the loop small.
  constexpr int kW = 9, kH = 6;
  auto roundHalfUp = [](int64_t num, int64_t den) {
    // Adding 0.5 and taking the floor rounds halves upward also for negative quotients: -3/2 gives
    // -1, where rounding away from zero would give -2.
    const double q = double(num) / double(den) + 0.5;
    return int64_t(std::floor(q));
  };
  for (int x1 = -3; x1 <= kW + 2; ++x1)
    for (int y1 = -3; y1 <= kH + 2; ++y1)
      for (int x2 = -3; x2 <= kW + 2; x2 += 2)
        for (int y2 = -3; y2 <= kH + 2; y2 += 2) {
          HostScreen s = Screen(kW, kH);
          s.Line(x1, y1, x2, y2, kInk);
          const int64_t dx = x2 - x1, dy = y2 - y1, steps = std::max(std::abs(dx), std::abs(dy));
          std::vector<uint16_t> want(size_t(kW * kH), 0);
          // Starts empty and each visible pixel is united in, so a line wholly off screen expects
          // an empty rectangle.
          Rect box;
          for (int64_t i = 0; i <= steps; ++i) {
            // When both ends coincide steps is zero and the only point is the start itself.
            const int64_t x = steps ? x1 + roundHalfUp(dx * i, steps) : x1;
            const int64_t y = steps ? y1 + roundHalfUp(dy * i, steps) : y1;
            if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
            want[size_t(y * kW + x)] = kInk;
            box = box.Union({int(x), int(y), int(x) + 1, int(y) + 1});
          }
          const std::vector<uint16_t> got(s.frame().pixels().begin(), s.frame().pixels().end());
          ASSERT_EQ(got, want) << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
          ASSERT_EQ(s.frame().TakeInvalid(), box) << "(" << x1 << "," << y1 << ")-(" << x2 << "," << y2 << ")";
        }
}

TEST(HostScreen, ClippedBresenhamLine) {
  struct {
    const char* name;
    int x1, y1, x2, y2;
    Rect clip;
    const char* picture;
  } cases[] = {
      {"(0,0)-(3,1)", 0, 0, 3, 1, {0, 0, 5, 4}, "##...\n..##.\n.....\n.....\n"},
      {"diagonal clipped", 0, 0, 4, 4, {1, 1, 3, 3}, ".....\n.#...\n..#..\n.....\n"},
      {"clip past the screen", -3, 2, 8, 2, {-10, -10, 20, 20}, ".....\n.....\n#####\n.....\n"},
      {"clip with swapped corners", 0, 3, 4, 3, {3, 4, 1, 0}, ".....\n.....\n.....\n.##..\n"},
      {"empty clip", 0, 0, 4, 0, {2, 0, 2, 4}, ".....\n.....\n.....\n.....\n"},
      {"corrupt length is not walked", 0, 0, 1 << 20, 0, {0, 0, 5, 4},
       ".....\n.....\n.....\n.....\n"},
  };
  // The clip is normalised like any rectangle, so {3,4,1,0} clips to columns 1 to 3, and the line
  // on row 3 keeps just pixels 1 and 2. A length of 1 << 20 draws nothing, not even the pixels
  // inside the clip.
  for (const auto& c : cases) {
    HostScreen s = Screen(5, 4);
    s.ClippedLine(c.x1, c.y1, c.x2, c.y2, c.clip, kInk);
    EXPECT_EQ(Picture(s), c.picture) << c.name;
  }
}

TEST(HostScreen, AlphaPixel) {
  HostScreen s = Screen(3, 1);
  // White at alpha 128 over black gives red 16, green 32, blue 16, which packs to 0x8410.
  s.AlphaPixel(0, 0, 128, rgb565::kWhite);
  EXPECT_EQ(s.Pixel(0, 0), 0x8410);
  s.FillRect(1, 0, 3, 1, 0x001F);
  s.AlphaPixel(1, 0, 64, 0xF800);
  // Red at alpha 64 over blue gives red 8, green 0 and blue 23, packed as 0x4017.
  EXPECT_EQ(s.Pixel(1, 0), 0x4017);
  // Alpha 0 keeps the screen and alpha 255 replaces it.
  s.AlphaPixel(2, 0, 0, 0xF800);
  EXPECT_EQ(s.Pixel(2, 0), 0x001F);
  s.AlphaPixel(2, 0, 255, 0xF800);
  EXPECT_EQ(s.Pixel(2, 0), 0xF800);
  s.AlphaPixel(1, 0, 255, rgb565::kWhite);
  // One part in 255 of white's channels rounds to zero, so the result is pure black.
  s.AlphaPixel(1, 0, 254, 0);  // almost all black over white
  EXPECT_EQ(s.Pixel(1, 0), 0);
  s.frame().TakeInvalid();
  // Points one past the right, left and bottom edges change nothing and mark nothing.
  s.AlphaPixel(3, 0, 255, kInk);
  s.AlphaPixel(-1, 0, 255, kInk);
  s.AlphaPixel(0, 1, 255, kInk);
  EXPECT_TRUE(s.frame().TakeInvalid().Empty());
}

TEST(HostScreen, PixelWindowWrapsInsideItsRectangle) {
  HostScreen s = Screen(4, 3);
  // A 2 x 2 window at (1,1): writes fill it row by row, and the fifth and sixth wrap round to
  // overwrite its first row.
  s.SetPixelWindow({1, 1, 3, 3});
  for (uint16_t c : {1, 2, 3, 4, 5, 6}) s.WritePixel(c);
  EXPECT_EQ(Join(Rows(s, {{0, '.'}, {5, 'e'}, {6, 'f'}, {3, 'c'}, {4, 'd'}})),
            "....\n.ef.\n.cd.\n");
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{1, 1, 3, 3}));
  // Setting the window again puts the cursor back at its top-left corner, and reads wrap after
  // four pixels just as writes do.
  s.SetPixelWindow({1, 1, 3, 3});
  EXPECT_EQ(s.ReadPixel(), 5);
  EXPECT_EQ(s.ReadPixel(), 6);
  EXPECT_EQ(s.ReadPixel(), 3);
  EXPECT_EQ(s.ReadPixel(), 4);
  EXPECT_EQ(s.ReadPixel(), 5);
  EXPECT_TRUE(s.frame().TakeInvalid().Empty());  // reading changes nothing
  // Partly off screen: the cursor still walks the hidden pixels.
  s.SetPixelWindow({3, 0, 5, 1});
  // Columns 3 and 4 are in the window but only column 3 is on screen: 7 lands there, 8 goes to the
  // hidden column, and 9 wraps back over 7.
  s.WritePixel(7);
  s.WritePixel(8);
  s.WritePixel(9);
  EXPECT_EQ(s.Pixel(3, 0), 9);
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{3, 0, 4, 1}));
  // An empty window takes nothing.
  s.SetPixelWindow({2, 2, 2, 3});
  // The window has zero width, so the write is dropped and the read yields 0.
  s.WritePixel(kInk);
  EXPECT_EQ(s.ReadPixel(), 0);
}

namespace {

// Raw pixel rows as the project stores them; swap = high byte first.
std::vector<uint8_t> Pixels(std::initializer_list<uint16_t> px, bool highFirst) {
  std::vector<uint8_t> b;
  for (uint16_t p : px) {
    b.push_back(static_cast<uint8_t>(highFirst ? p >> 8 : p));
    b.push_back(static_cast<uint8_t>(highFirst ? p : p >> 8));
  }
  return b;
}

// Picture header: width and height as little-endian 16-bit values, then four zero bytes before the
// pixel rows.
std::vector<uint8_t> PictureBytes(int w, int h, std::vector<uint8_t> rows) {
  std::vector<uint8_t> b{static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                         static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 0, 0, 0, 0};
  for (uint8_t v : rows) b.push_back(v);
  return b;
}

}  // namespace

TEST(HostScreen, RawBitmapByteOrder) {
  for (bool highFirst : {false, true}) {
    HostScreen s = Screen(3, 2);
    // Telling the screen the data's byte order makes both layouts decode to the same colours.
    s.SetSwapPixelBytes(highFirst);
    const auto data = Pixels({0x1234, 0xABCD, 0x00FF, 0xFF00}, highFirst);
    s.DrawRawBitmap(1, 0, ImageOfSize(data, 2, 2), {0, 0, 3, 2}, std::nullopt);
    EXPECT_EQ(s.Pixel(1, 0), 0x1234) << highFirst;
    EXPECT_EQ(s.Pixel(2, 0), 0xABCD) << highFirst;
    EXPECT_EQ(s.Pixel(1, 1), 0x00FF) << highFirst;
    EXPECT_EQ(s.Pixel(2, 1), 0xFF00) << highFirst;
    EXPECT_EQ(s.Pixel(0, 0), 0);
    EXPECT_EQ(s.frame().TakeInvalid(), (Rect{1, 0, 3, 2}));
  }
}

TEST(HostScreen, RawBitmapKeyClipAndShortData) {
  const uint16_t K = 0xF81F;
  // Rows are 1, K, 2 and K, 3, 4; passing K as the key leaves the ink under both K pixels.
  const auto data = Pixels({1, K, 2, K, 3, 4}, false);
  HostScreen s = Screen(4, 3);
  s.FillRect(0, 0, 4, 3, kInk);
  s.DrawRawBitmap(0, 0, ImageOfSize(data, 3, 2), {0, 0, 4, 3}, K);
  EXPECT_EQ(Join(Rows(s, {{kInk, '#'}, {1, '1'}, {2, '2'}, {3, '3'}, {4, '4'}})),
            "1#2#\n#34#\n####\n");
  // Clipped to the rectangle and the screen, from any side.
  HostScreen c = Screen(3, 3);
  // Drawn at column -1 and clipped to columns 0 and 1, so the bitmap's first column falls away;
  // with no key, K is drawn like any other colour.
  c.DrawRawBitmap(-1, 1, ImageOfSize(data, 3, 2), {0, 0, 2, 3}, std::nullopt);
  EXPECT_EQ(Join(Rows(c, {{0, '.'}, {K, 'K'}, {2, '2'}, {3, '3'}, {4, '4'}})),
            "...\nK2.\n34.\n");
  // Three rows promised, two and a half present: only whole rows are drawn.
  auto shortData = Pixels({5, 5, 5, 6, 6, 6, 7}, false);
  HostScreen d = Screen(3, 3);
  // Seven pixels hold two rows of three and one extra; the partial third row is not drawn.
  d.DrawRawBitmap(0, 0, ImageOfSize(shortData, 3, 3), {0, 0, 3, 3}, std::nullopt);
  EXPECT_EQ(Join(Rows(d, {{0, '.'}, {5, '5'}, {6, '6'}})), "555\n666\n...\n");
}

TEST(HostScreen, PictureRowsArePackedAtTwoBytesPerPixel) {
  // A 3 x 2 picture: the second row starts 6 bytes after the first.
  const auto pic = PictureBytes(3, 2, Pixels({1, 2, 3, 4, 5, 6}, false));
  const auto bmp = ParsePicture(pic);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->columns, 3);
  EXPECT_EQ(bmp->rows, 2);
  // Bytes per row: 3 pixels at 2 bytes each.
  EXPECT_EQ(bmp->rowStep, 6);
  HostScreen s = Screen(4, 2);
  // A 2-wide rectangle shows only the first two pixels of each row, so values 3 and 6 never
  // appear.
  s.DrawRawBitmap(0, 0, *bmp, {0, 0, 2, 2}, std::nullopt);  // rectangle narrower than the picture
  EXPECT_EQ(Join(Rows(s, {{0, '.'}, {1, '1'}, {2, '2'}, {4, '4'}, {5, '5'}})), "12..\n45..\n");
  // Seven bytes cannot hold the 8-byte header.
  EXPECT_FALSE(ParsePicture(std::vector<uint8_t>(7)));
  const auto truncated = PictureBytes(2, 5, Pixels({1, 2, 3, 4}, false));
  // The header claims 5 rows of 2 pixels but only 4 pixels follow, so rows is cut to the 2
  // present.
  EXPECT_EQ(ParsePicture(truncated)->rows, 2);
}

namespace {

// Stands in for the bitmap decoder: paints each pixel with the record's
// first byte plus its position, and leaves pixels alone where the record's
// second byte says "transparent".
class PatternDecoder : public CompressedBitmapDecoder {
 public:
  // Returns -1 for a record under two bytes; otherwise writes pixel (x, y) at dest[y * rowLength +
  // x], so lastRowLength shows whether dest was the frame itself or a separate buffer.
  int Draw(std::span<const uint8_t> record, uint16_t* dest, int width, int rowLength,
           int height) override {
    ++calls;
    lastRowLength = rowLength;
    if (record.size() < 2) return -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!record[1]) dest[y * rowLength + x] = static_cast<uint16_t>(record[0] + y * 10 + x);
    return 0;
  }
  int calls = 0;
  int lastRowLength = 0;
};

}  // namespace

TEST(HostScreen, CompressedBitmapGoesThroughTheDecoder) {
  const std::vector<uint8_t> rec{100, 0};
  HostScreen s = Screen(5, 4);
  // Without a decoder nothing is drawn and -1 is returned.
  EXPECT_EQ(s.DrawCompressedBitmap({1, 1, 3, 3}, rec), -1);  // no decoder
  EXPECT_EQ(s.Pixel(1, 1), 0);

  PatternDecoder dec;
  s.SetBitmapDecoder(&dec);
  EXPECT_EQ(s.DrawCompressedBitmap({1, 1, 3, 3}, rec), 0);
  // 5 is the screen width: a rectangle wholly on screen is decoded in place.
  EXPECT_EQ(dec.lastRowLength, 5);  // straight into the frame buffer
  EXPECT_EQ(s.Pixel(1, 1), 100);
  // Pixel (2,2) is x 1, y 1 of the rectangle: 100 + 10 + 1 = 111.
  EXPECT_EQ(s.Pixel(2, 2), 111);
  // Column 3 is the rectangle's exclusive right edge.
  EXPECT_EQ(s.Pixel(3, 1), 0);
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{1, 1, 3, 3}));

  // Past the bottom-right corner: only the visible part lands.
  EXPECT_EQ(s.DrawCompressedBitmap({4, 3, 7, 6}, rec), 0);
  // Only (4,3) of {4,3,7,6} is on screen, and it is the first decoded pixel, value 100.
  EXPECT_EQ(s.Pixel(4, 3), 100);
  EXPECT_EQ(s.frame().TakeInvalid(), (Rect{4, 3, 5, 4}));
  // Past the top-left corner.
  EXPECT_EQ(s.DrawCompressedBitmap({-2, -1, 1, 1}, rec), 0);
  // Screen (0,0) is x 2, y 1 of a rectangle starting at (-2,-1), so 100 + 10 + 2.
  EXPECT_EQ(s.Pixel(0, 0), 100 + 10 + 2);

  // A transparent record keeps what the screen showed, also off the edge.
  s.FillRect(0, 0, 5, 4, kInk);
  // This decoder writes no pixel, and (4,3) of a rectangle reaching past the edge still shows the
  // ink.
  EXPECT_EQ(s.DrawCompressedBitmap({3, 2, 8, 6}, std::vector<uint8_t>{1, 1}), 0);
  EXPECT_EQ(s.Pixel(4, 3), kInk);
  // Larger than the whole screen cannot be staged.
  EXPECT_EQ(s.DrawCompressedBitmap({-10, -10, 20, 20}, rec), -1);
  EXPECT_EQ(s.DrawCompressedBitmap({2, 2, 2, 4}, rec), 0);  // empty: nothing to do
}
