/*
 * Checks font records, font tables and the font store against fonts built in memory with
 * BuildFontRecord. FontView parses a single record. A table lists the size and file offset of each
 * record and is loaded through TPFRT_Graphic or FontStore, which copy the records they accept into
 * a store of fixed size, look fonts up by id and draw text whose glyph masks are read from the
 * bytes given to SetProjectData. Each test builds its own file bytes, so the mask offsets written
 * into records depend on what was appended before them.
 */
#include <gtest/gtest.h>

#include "runtime/draw/Font.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/draw/tests/DrawFixtures.h"

using namespace kv;
using namespace kv::test;

namespace {

// Builds a font table: a 6-byte header with the entry count at offset 4, then 8 bytes per entry
// with the record size at +2 and the file offset at +4, all other bytes zero. A non-negative
// declared count replaces the real one, giving tables that claim more entries than they hold.
std::vector<uint8_t> FontTable(const std::vector<std::pair<uint16_t, uint32_t>>& entries,
                               int declared = -1) {
  std::vector<uint8_t> t(6 + entries.size() * 8);
  PutLE16(t.data() + 4, static_cast<uint16_t>(declared < 0 ? entries.size() : declared));
  for (size_t i = 0; i < entries.size(); ++i) {
    PutLE16(t.data() + 6 + i * 8 + 2, entries[i].first);
    PutLE32(t.data() + 6 + i * 8 + 4, entries[i].second);
  }
  return t;
}

}  // namespace

TEST(FontRecord, ReadsItsFields) {
  std::vector<uint8_t> file(16);
  const auto rec = BuildFontRecord(file, -7, 9, {Block(u'A', 3, 9), Block(u'B', 4, 9),
                                                  Block(u'z', 1, 9), Block(0x4E16, 8, 9)});
  const auto f = FontView::Parse(rec);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->id(), -7);
  EXPECT_EQ(f->lineHeight(), 9);
  EXPECT_EQ(f->glyphCount(), 4);
  for (char16_t c : {u'A', u'B', u'z', char16_t(0x4E16)}) EXPECT_TRUE(f->Find(c)) << int(c);
  // Each code sits just beside a present one or at an end of the 16-bit range, so a lookup that
  // matched a neighbour would fail here.
  for (char16_t c : {u'@', u'C', u'{', char16_t(0xFFFF), char16_t(0)})
    EXPECT_FALSE(f->Find(c)) << int(c);
  const auto b = f->Find(u'B');
  EXPECT_EQ(b->width, 4);
  EXPECT_EQ(b->height, 9);
  // The file began with 16 bytes and 'A' appended its 3 x 9 mask bytes first, so the mask of 'B'
  // starts at 16 + 27 = 43.
  EXPECT_EQ(b->maskOffset, 16u + 3 * 9);
  EXPECT_EQ(f->Advance(u'B'), 4);
  EXPECT_EQ(f->Advance(u'C'), 0);
  // Index 4 equals the glyph count, one past the last entry.
  EXPECT_FALSE(f->GlyphAt(4));
  EXPECT_FALSE(f->GlyphAt(-1));
}

TEST(FontRecord, RejectsShortRecords) {
  std::vector<uint8_t> file;
  auto rec = BuildFontRecord(file, 1, 4, {Block(u'a', 2, 4), Block(u'b', 2, 4)});
  EXPECT_TRUE(FontView::Parse(rec));
  // Two glyphs make a 12 + 2 x 8 = 28 byte record; 27 bytes cut the last entry and 11 bytes cut
  // the 12-byte header.
  EXPECT_FALSE(FontView::Parse(std::span(rec).first(rec.size() - 1)));  // glyph list cut
  EXPECT_FALSE(FontView::Parse(std::span(rec).first(11)));              // header cut
  // 0xFFFF glyphs would need 12 + 0xFFFF x 8 bytes.
  PutLE16(rec.data() + 10, 0xFFFF);  // glyph count beyond the record
  EXPECT_FALSE(FontView::Parse(rec));
  std::vector<uint8_t> empty(12);
  EXPECT_TRUE(FontView::Parse(empty));  // a font without glyphs is valid
}

TEST(FontStore, LoadsTheFontTableInOrder) {
  std::vector<uint8_t> file(4);
  const auto r1 = BuildFontRecord(file, 16, 4, {Block(u'a', 2, 4)});
  const auto r2 = BuildFontRecord(file, 16, 7, {Block(u'a', 3, 7)});
  const auto r3 = BuildFontRecord(file, 20, 5, {Block(u'a', 1, 5)});
  auto place = [&](const std::vector<uint8_t>& r) {
    const uint32_t at = static_cast<uint32_t>(file.size());
    file.insert(file.end(), r.begin(), r.end());
    return std::pair<uint16_t, uint32_t>(static_cast<uint16_t>(r.size()), at);
  };
  const auto e1 = place(r1), e2 = place(r2), e3 = place(r3);
  // Claims 40 bytes starting 10 before the file's end, so it must be refused, which is why four
  // entries load as three fonts.
  const auto outside = std::pair<uint16_t, uint32_t>(40, static_cast<uint32_t>(file.size() - 10));
  const auto table = FontTable({e1, outside, e2, e3});
  EXPECT_EQ(FontTableCount(table), 4);
  // Index 2 is e2 because the refused entry still takes index 1 of the table.
  EXPECT_EQ(FontTableAt(table, 2)->fileOffset, e2.second);
  EXPECT_FALSE(FontTableAt(table, 4));

  HostScreen screen;
  TPFRT_Graphic g(screen);
  g.SetProjectData(file);
  EXPECT_EQ(g.LoadFontTable(table), 3);
  EXPECT_EQ(g.FontCount(), 3);
  EXPECT_EQ(g.FindFont(16)->lineHeight(), 4);  // the first font with the id
  EXPECT_EQ(g.FindFont(20)->lineHeight(), 5);
  EXPECT_FALSE(g.FindFont(17));
  // Text in the font found first: 'a' of font 16 is 2 x 4, read from the file.
  screen.SetScreenSize(4, 5);
  // Flags 0 put the text at the top left; the two solid 2 x 4 glyphs give 4 ink columns, and row
  // 4, below the line height, keeps colour 0.
  g.DrawText({0, 0, 4, 5}, 16, 0, 0x0001, 0x0002, u"aa");
  EXPECT_EQ(Join(Rows(screen, {{0, '.'}, {1, '#'}})), "####\n####\n####\n####\n....\n");
  // Loading again starts over.
  EXPECT_EQ(g.LoadFontTable(FontTable({e3})), 1);
  EXPECT_EQ(g.FindFont(20)->lineHeight(), 5);
  // Both fonts with id 16 from the first load are gone.
  EXPECT_FALSE(g.FindFont(16));
  g.ClearFonts();
  EXPECT_EQ(g.FontCount(), 0);
}

TEST(FontStore, TableBoundsAreChecked) {
  EXPECT_EQ(FontTableCount({}), 0);
  EXPECT_EQ(FontTableCount(std::vector<uint8_t>(5)), 0);
  // Declares 100 entries but holds 2.
  auto t = FontTable({{12, 0}, {12, 0}}, 100);
  // Six header bytes plus 16 entry bytes hold only 2 of the 100 declared entries.
  EXPECT_EQ(FontTableCount(t), 2);
  // Dropping one byte cuts the second entry short, so only the first still counts.
  t.pop_back();
  EXPECT_EQ(FontTableCount(t), 1);
  // Offsets and sizes that overflow past the file's end are skipped.
  std::vector<uint8_t> file(64);
  HostScreen screen;
  TPFRT_Graphic g(screen);
  g.SetProjectData(file);
  // 0xFFFFFFF8 + 12 wraps past 32 bits, 60 + 0xFFFF runs past the 64-byte file, and offset 64
  // starts at its very end; all three are refused.
  EXPECT_EQ(g.LoadFontTable(FontTable({{12, 0xFFFFFFF8u}, {0xFFFF, 60}, {12, 64}})), 0);
  EXPECT_EQ(g.LoadFontTable(FontTable({{12, 52}})), 1);  // last 12 bytes: an empty font, id 0
  // The store reports which entries it refused, in table order.
  FontStore store;
  std::vector<FontTableEntry> refused;
  EXPECT_EQ(store.LoadTable(FontTable({{12, 64}, {12, 52}, {11, 0}}), file, &refused), 1);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].fileOffset, 64u);
  EXPECT_EQ(refused[1].recordSize, 11u) << "shorter than a header";
  EXPECT_EQ(store.FontCount(), 1);
  // used() counts the bytes of the one accepted 12-byte record.
  EXPECT_EQ(store.used(), 12u);
}

TEST(FontStore, StoreHasAFixedSize) {
  HostScreen screen;
  TPFRT_Graphic g(screen);
  std::vector<uint8_t> big(70000);
  // Offset 4 holds the font id; the glyph count at offset 10 stays zero, so the 70000 bytes form a
  // valid font without glyphs.
  PutLE16(big.data() + 4, 1);
  EXPECT_TRUE(g.AddFont(big));
  PutLE16(big.data() + 4, 2);
  EXPECT_FALSE(g.AddFont(big));  // would pass the end of the store
  // Sized so that it and the first record together equal kFontStoreSize.
  std::vector<uint8_t> rest(TPFRT_Graphic::kFontStoreSize - 70000);
  PutLE16(rest.data() + 4, 3);
  EXPECT_TRUE(g.AddFont(rest));  // fills it exactly
  std::vector<uint8_t> one(12);
  EXPECT_FALSE(g.AddFont(one));
  // Only ids 1 and 3 were stored; the refused record with id 2 left no font behind.
  EXPECT_EQ(g.FontCount(), 2);
  EXPECT_TRUE(g.FindFont(3));
  EXPECT_FALSE(g.FindFont(2));
}
