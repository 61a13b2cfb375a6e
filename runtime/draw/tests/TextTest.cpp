/*
 * Tests text drawing and measuring through TPFRT_Graphic with one small font, id kFont, whose
 * masks live in the project data. Draw clears the screen and draws into a rectangle with flags
 * whose low hex digit aligns horizontally and next digit vertically, where 0x100 fills the rest of
 * the rectangle with the background colour and 0x200 allows several lines. MeasureText gives the
 * size of text wrapped to a width, a width of 0 meaning no wrapping.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/draw/tests/DrawFixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

constexpr int16_t kFont = 1;
constexpr uint16_t T = 0x1111, B = 0x2222;
const std::map<uint16_t, char> kNames{{0, '.'}, {T, '#'}, {B, 'b'}};
constexpr char16_t kIdeo = 0x4E16;

// Line height 3. Blank 1 wide, 'a' 2, 'b' 3, 'i' 1 with a gap in its middle
// row, 0xE9 1, an ideograph 2.
struct TextFixture : ::testing::Test {
  void SetUp() override {
    // Eight leading bytes make the glyph masks start at offset 8 rather than 0.
    file.resize(8);
    record = BuildFontRecord(file, kFont, 3,
                             {Blank(u' ', 1, 3), Block(u'a', 2, 3), Block(u'b', 3, 3),
                              {u'i', {"#", ".", "#"}}, Block(0xE9, 1, 3), Block(kIdeo, 2, 3)});
    Use(10, 5);
  }
  // Each call sets the project data, clears the fonts and adds the record again, so a test can
  // load a changed copy of the record in place of the original.
  void Use(int w, int h) {
    screen.SetScreenSize(w, h);
    g.SetProjectData(file);
    g.ClearFonts();
    ASSERT_TRUE(g.AddFont(record));
  }
  std::string Picture() { return Join(Rows(screen, kNames)); }
  std::string Draw(const Rect& r, uint16_t flags, std::u16string_view text) {
    screen.Clear();
    g.DrawText(r, kFont, flags, T, B, text);
    return Picture();
  }
  TextSize Measure(std::u16string_view text, int width) { return g.MeasureText(kFont, text, width); }

  std::vector<uint8_t> file, record;
  HostScreen screen;
  TPFRT_Graphic g{screen};
};

}  // namespace

TEST_F(TextFixture, SingleLineAlignment) {
  // With "ab" 5 x 3 in 8 x 4: centre starts at column 1 + (8 - 5) / 2 = 2, right at 1 + 8 - 5 = 4,
  // middle at row 1 + (4 - 3) / 2 = 1 by rounding down, and bottom at row 2.
  const Rect r{1, 1, 9, 5};  // 8 x 4; "ab" is 5 x 3
  struct {
    const char* name;
    uint16_t flags;
    const char* picture;
  } cases[] = {
      {"left top", 0x00, "..........\n.#####....\n.#####....\n.#####....\n..........\n"},
      {"centre", 0x01, "..........\n..#####...\n..#####...\n..#####...\n..........\n"},
      {"right", 0x02, "..........\n....#####.\n....#####.\n....#####.\n..........\n"},
      {"middle rounds down", 0x10, "..........\n.#####....\n.#####....\n.#####....\n..........\n"},
      {"bottom", 0x20, "..........\n..........\n.#####....\n.#####....\n.#####....\n"},
      {"fill left and right of the text", 0x121,
       "..........\n.b.....bb.\n.b#####bb.\n.b#####bb.\n.b#####bb.\n"},
      {"fill, left aligned", 0x100,
       "..........\n.#####bbb.\n.#####bbb.\n.#####bbb.\n......bbb.\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Draw(r, c.flags, u"ab"), c.picture) << c.name;
}

TEST_F(TextFixture, OnlyTheTextAreaIsMarkedChanged) {
  screen.frame().TakeInvalid();
  g.DrawText({1, 1, 9, 5}, kFont, 0x01, T, B, u"ab");
  // Centred "ab" covers columns 2 to 7 and rows 1 to 4; with fill the whole rectangle is marked,
  // and empty text without fill marks nothing.
  EXPECT_EQ(screen.frame().TakeInvalid(), (Rect{2, 1, 7, 4}));
  g.DrawText({1, 1, 9, 5}, kFont, 0x101, T, B, u"ab");
  EXPECT_EQ(screen.frame().TakeInvalid(), (Rect{1, 1, 9, 5}));
  g.DrawText({1, 1, 9, 5}, kFont, 0x01, T, B, u"");
  EXPECT_TRUE(screen.frame().TakeInvalid().Empty());
}

TEST_F(TextFixture, GlyphBackgroundIsPaintedWithoutFill) {
  Use(3, 3);
  // The middle row of 'i' has no ink and is painted in the background colour B although the fill
  // flag is clear.
  EXPECT_EQ(Draw({0, 0, 3, 3}, 0, u"i"), "#..\nb..\n#..\n");
}

TEST_F(TextFixture, CentredTextWiderThanItsRectangle) {
  Use(10, 3);
  // "bbb" is 9 wide in a 4-wide rectangle at 2: it starts at 2 + (4 - 9) / 2 = 0,
  // left of the rectangle, and is clipped on both sides.
  EXPECT_EQ(Draw({2, 0, 6, 3}, 0x01, u"bbb"), "..####....\n..####....\n..####....\n");
  // With fill there is nothing left over to fill.
  EXPECT_EQ(Draw({2, 0, 6, 3}, 0x101, u"bbb"), "..####....\n..####....\n..####....\n");
}

TEST_F(TextFixture, StopsAtTheRightEdgeAndSkipsMissingGlyphs) {
  Use(10, 3);
  // 'a' takes columns 0 and 1; 'b' starts at 2 and is cut at the rectangle's right edge, column 4.
  EXPECT_EQ(Draw({0, 0, 4, 3}, 0, u"ab"), "####......\n####......\n####......\n");
  // '?' and U+00FF have no glyph and add no width, so 'b' follows 'a' directly.
  EXPECT_EQ(Draw({0, 0, 10, 3}, 0, u"a?\u00FFb"), "#####.....\n#####.....\n#####.....\n");
  EXPECT_EQ(Draw({0, 0, 10, 3}, 0, u""), "..........\n..........\n..........\n");
  EXPECT_EQ(Draw({0, 0, 10, 3}, 0x100, u""), "bbbbbbbbbb\nbbbbbbbbbb\nbbbbbbbbbb\n");
  EXPECT_EQ(Draw({3, 3, 0, 0}, 0, u"a"), "##........\n##........\n##........\n")
      << "corners in any order";
}

TEST_F(TextFixture, AnsiTextWidensEachByte) {
  Use(6, 3);
  screen.Clear();
  // The byte 0xE9 becomes code U+00E9, the 1-wide glyph, followed by the 2-wide 'a'.
  g.DrawTextAnsi({0, 0, 6, 3}, kFont, 0, T, B, "\xE9" "a");
  EXPECT_EQ(Picture(), "###...\n###...\n###...\n");
  // 1 + 2 + 3 for the three glyphs.
  EXPECT_EQ(g.TextWidth(kFont, TextRef::Ansi("\xE9" "ab")), 6);
}

TEST_F(TextFixture, UnknownFontDrawsOnlyTheFill) {
  Use(3, 2);
  screen.Clear();
  // With font 99 flags 0 draw nothing, while 0x100 still fills the rectangle.
  g.DrawText({0, 0, 2, 2}, 99, 0, T, B, u"ab");
  EXPECT_EQ(Picture(), "...\n...\n");
  g.DrawText({0, 0, 2, 2}, 99, 0x100, T, B, u"ab");
  EXPECT_EQ(Picture(), "bb.\nbb.\n");
  EXPECT_EQ(g.MeasureText(99, u"ab", 0), TextSize{});
  EXPECT_EQ(g.TextWidth(99, u"ab"), 0);
}

TEST_F(TextFixture, GlyphMaskOutsideTheFileIsNotDrawn) {
  // Point 'a' at the last byte of the file: its 6 mask bytes do not fit.
  auto rec = record;
  // Entry 1 is 'a', and bytes 4 to 7 of its 8-byte entry hold the mask offset.
  PutLE32(rec.data() + 12 + 1 * 8 + 4, static_cast<uint32_t>(file.size() - 1));
  Use(8, 3);
  g.ClearFonts();
  ASSERT_TRUE(g.AddFont(rec));
  // 'a' is not drawn but still advances by its width of 2, so 'b' lands in columns 2 to 4.
  EXPECT_EQ(Draw({0, 0, 8, 3}, 0, u"ab"), "..###...\n..###...\n..###...\n");
}

TEST_F(TextFixture, LineBreakCharacters) {
  for (std::u16string brk : {u"\r\n", u"\r", u"\n", u"\f", u"\u0085", u"\u2028", u"\u2029"}) {
    // "a" and "b" land on two lines: width max(2, 3) = 3, height 2 x 3 = 6.
    EXPECT_EQ(Measure(u"a" + brk + u"b", 0), (TextSize{3, 6})) << int(brk[0]);
    EXPECT_EQ(Measure(u"a" + brk + u"b", 100), (TextSize{3, 6})) << int(brk[0]);
  }
  // CR LF counts as one break only as that pair in that order.
  EXPECT_EQ(Measure(u"a\r\n\nb", 0), (TextSize{3, 9})) << "CR LF then LF is two breaks";
  EXPECT_EQ(Measure(u"a\n\rb", 0), (TextSize{3, 9})) << "LF CR is two breaks";
  EXPECT_EQ(Measure(u"a\n", 0), (TextSize{2, 6})) << "a final break leaves an empty line";
  EXPECT_EQ(Measure(u"\n", 0), (TextSize{0, 6}));
  // Empty text has no line at all, unlike a lone break.
  EXPECT_EQ(Measure(u"", 0), (TextSize{0, 0}));
}

TEST_F(TextFixture, WordWrapping) {
  struct {
    const char* name;
    std::u16string text;
    int width;
    TextSize expected;
  } cases[] = {
      {"fits exactly", u"ab ab", 11, {11, 3}},
      {"breaks after the last blank", u"ab ab", 6, {6, 6}},
      {"blanks at the break are dropped", u"ab   ab", 6, {6, 6}},
      {"earlier blank", u"a bb", 6, {6, 6}},
      {"ideographs break anywhere", u"a\u4E16\u4E16\u4E16", 6, {6, 6}},
      {"ideograph breaks before itself", u"a \u4E16\u4E16\u4E16", 6, {5, 6}},
      {"a word without blank is cut", u"bbb", 5, {3, 9}},
      {"no wrapping without a width", u"ab ab", 0, {11, 3}},
      {"narrower than one glyph", u"bb", 1, {3, 6}},
      {"only blanks after a break", u"ab    ", 5, {5, 3}},
  };
  // Widths are blank 1, 'a' 2, 'b' 3, ideograph 2, so "ab ab" is 11. At width 6 the line "ab " is
  // 6 with its blank, and any further blanks at the break are dropped. "a " plus one ideograph
  // makes 5, since a second would reach 7. Each 'b' of "bbb" fits width 5 only alone, giving three
  // lines of 3, and a width of 1 still puts one glyph on each line.
  for (const auto& c : cases) EXPECT_EQ(Measure(c.text, c.width), c.expected) << c.name;
}

TEST_F(TextFixture, MultiLineAlignsEachLine) {
  // "bb" is 6, and its blank would make 7, so "a" starts the second line; 0x201 centres it at (6 -
  // 2) / 2 = 2, and 0x202 puts it at 4.
  Use(8, 6);
  // "bb a" in 6 pixels: "bb" and "a".
  EXPECT_EQ(Draw({0, 0, 6, 6}, 0x200, u"bb a"),
            "######..\n######..\n######..\n##......\n##......\n##......\n");
  EXPECT_EQ(Draw({0, 0, 6, 6}, 0x201, u"bb a"),
            "######..\n######..\n######..\n..##....\n..##....\n..##....\n");
  EXPECT_EQ(Draw({0, 0, 6, 6}, 0x202, u"bb a"),
            "######..\n######..\n######..\n....##..\n....##..\n....##..\n");
  // A hard break ends the line even when more would fit.
  EXPECT_EQ(Draw({0, 0, 8, 6}, 0x200, u"a\nb"),
            "##......\n##......\n##......\n###.....\n###.....\n###.....\n");
}

TEST_F(TextFixture, MultiLineVerticalAlignmentAndBottom) {
  Use(7, 9);
  const std::string top = Draw({0, 0, 6, 9}, 0x200, u"bb a");
  EXPECT_EQ(top.substr(0, 8 * 6), "######.\n######.\n######.\n##.....\n##.....\n##.....\n");
  // Two lines, 6 rows tall, in 9 rows: middle starts at (9 - 6) / 2 = 1, and bottom at 9 - 6 = 3.
  const std::string middle = Draw({0, 0, 6, 9}, 0x210, u"bb a");
  EXPECT_EQ(middle, ".......\n######.\n######.\n######.\n##.....\n##.....\n##.....\n"
                    ".......\n.......\n");
  const std::string bottom = Draw({0, 0, 6, 9}, 0x220, u"bb a");
  EXPECT_EQ(bottom.substr(0, 8 * 3), ".......\n.......\n.......\n");
  EXPECT_EQ(bottom.substr(8 * 8), "##.....\n");
  // A rectangle four rows high shows the first line and the top row of the
  // second; nothing is drawn below it.
  EXPECT_EQ(Draw({0, 0, 6, 4}, 0x200, u"bb a"),
            "######.\n######.\n######.\n##.....\n.......\n.......\n.......\n.......\n.......\n");
  // Bottom-aligned text taller than the rectangle is clipped at its top.
  EXPECT_EQ(Draw({0, 0, 6, 4}, 0x220, u"bb a"),
            "######.\n##.....\n##.....\n##.....\n.......\n.......\n.......\n.......\n.......\n");
}

TEST_F(TextFixture, MultiLineFill) {
  // Flags 0x311 mean several lines, fill, middle and centre: the 6 rows of text start at row 1 of
  // 8, "a" centres at (7 - 2) / 2 = 2, and the blank glyph and the rest of the rectangle take B.
  Use(8, 8);
  // "bb a" in 7: "bb " (7 with the blank glyph) and "a", centred both ways.
  EXPECT_EQ(Draw({0, 0, 7, 8}, 0x311, u"bb a"),
            "bbbbbbb.\n######b.\n######b.\n######b.\nbb##bbb.\nbb##bbb.\nbb##bbb.\nbbbbbbb.\n");
}
