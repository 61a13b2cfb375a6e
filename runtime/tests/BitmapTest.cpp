/*
 * Checks how bitmaps are decoded. Compressed records are built by hand here: a 6-byte head (kind,
 * palette size minus one, LE32 stream size), then LE16 palette entries, then a raw deflate stream
 * of PNG-style filtered rows. DrawCompressedBitmap must draw each of them or refuse it with -1 and
 * leave the target untouched. Unfilter is checked filter by filter and against libpng's own
 * unfiltering. Raw bitmaps are drawn through HostScreen with byte swapping, a key colour and
 * clipping. Finally, pixels handed to kv-pfbuild are loaded back from the built project and must
 * come out unchanged.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/ProjectFile.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;
using kv::test::PixelRows;

namespace {

// A negative windowBits gives a raw deflate stream with no zlib header. deflateBound sizes the
// output so a single Z_FINISH call suffices, and the unused tail is trimmed.
std::vector<uint8_t> RawDeflate(const std::vector<uint8_t>& in) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A compressed bitmap record made by hand from filtered rows.
std::vector<uint8_t> Record(uint8_t kind, const std::vector<uint16_t>& palette, const std::vector<uint8_t>& filtered) {
  // Byte 1 is the palette size minus one, so 3 colours give 2. With 3 colours the head and palette
  // take 12 bytes, so the stream starts at byte 12; the size field is filled after compressing.
  std::vector<uint8_t> rec(6, 0);
  rec[0] = kind;
  rec[1] = palette.empty() ? 0 : uint8_t(palette.size() - 1);
  for (uint16_t c : palette) rec.push_back(uint8_t(c)), rec.push_back(uint8_t(c >> 8));
  const std::vector<uint8_t> z = RawDeflate(filtered);
  PutLE32(rec.data() + 2, uint32_t(z.size()));
  rec.insert(rec.end(), z.begin(), z.end());
  return rec;
}

// A test picture with many colours: a smooth ramp and some noise.
std::vector<uint16_t> TestPixels(int w, int h, int colours) {
  std::vector<uint16_t> px;
  // The fixed seed makes the same picture on every run.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      // A ramp plus the seed's top 4 bits, taken modulo colours, so at most that many distinct
      // values appear.
      const uint32_t v = (uint32_t(x * 7 + y * 3) + (seed >> 28)) % uint32_t(colours);
      // Multiplying by 2654435761 and keeping the upper 16 bits spreads the values over the whole
      // 16-bit range.
      px.push_back(uint16_t(v * 2654435761u >> 16));
    }
  return px;
}

// Builds a project with one bitmap object whose image comes from `image`, and
// returns the project and the object's image offset.
bool BuildBitmapProject(uint32_t device, const char* order, const Json& image, int w, int h, const std::string& name,
                        ProjectFile* p, uint32_t* offset, std::string* err) {
  Json d = kv::test::MinimalProject(device, order);
  // The one object has type 121 and a single field holding the bitmap; its rectangle is the
  // picture size.
  d["screens"][0]["objects"] =
      Json::array({Json{{"type", 121}, {"id", 1}, {"rect", {0, 0, w, h}}, {"fields", Json::array({Json{{"bitmap", image}}})}}});
  const auto r = kv::test::RunPfBuild(d, name);
  *err = r.stderrText;
  if (r.exitCode != 0 || p->LoadFromFile(r.path) != 0) return false;
  const DirectoryEntry* st = p->FindEntry(kSectionScreenTable);
  ScreenTable table;
  if (!st || !ParseScreenTable(p->View(st->offset, st->size), &table) || table.entries.empty()) return false;
  const ScreenObjects objs = ListScreenObjects(p->View(table.entries[0].offset, table.entries[0].size));
  if (objs.objects.size() != 1) return false;
  *offset = GetLE32(objs.objects[0].bytes.data() + 22);
  return true;
}

void WritePng(const std::string& path, int w, int h, const std::vector<uint8_t>& rgba) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // On failure the ASSERT returns from this void function, and the caller catches it with
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // 8-bit RGBA with no interlace, so each row written is w * 4 bytes.
  png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y) png_write_row(png, rgba.data() + size_t(y) * size_t(w) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

}  // namespace

TEST(Unfilter, TwoByTwoUpRowRepeatsTheFirstRow) {
  // Kind 1, 2 x 2: row 0 unfiltered, row 1 filter 2 with all-zero bytes.
  const std::vector<uint8_t> filtered = {0, 31, 0, 0, 0, 63, 0, 2, 0, 0, 0, 0, 0, 0};
  uint16_t dst[4] = {};
  ASSERT_EQ(DrawCompressedBitmap(Record(1, {}, filtered), dst, 2, 2, 2), 0);
  EXPECT_EQ(dst[0], 0xF800);
  EXPECT_EQ(dst[1], 0x07E0);
  EXPECT_EQ(dst[2], 0xF800);
  EXPECT_EQ(dst[3], 0x07E0);
}

TEST(Unfilter, EachFilterByHand) {
  // One-byte pixels, 3 wide, 2 rows; row 0 is 10 20 30 unfiltered, row 1 uses the filter.
  struct Case {
    uint8_t filter;
    std::vector<uint8_t> row1;
    std::vector<uint8_t> want;
  } cases[] = {
      {0, {1, 2, 3}, {1, 2, 3}},
      {1, {1, 2, 3}, {1, 3, 6}},
      {2, {1, 2, 3}, {11, 22, 33}},
      {3, {1, 2, 3}, {1 + 5, 2 + (6 + 20) / 2, 3 + (15 + 30) / 2}},
      // Paeth: a=left, b=up, c=upper left.
      {4, {1, 2, 255}, {uint8_t(1 + 10), uint8_t(2 + 20), uint8_t(255 + 30)}},
  };
  for (const Case& c : cases) {
    // The filter bytes are dropped in place: the rows come out packed at buf[0..3) and buf[3..6).
    std::vector<uint8_t> buf = {0, 10, 20, 30, c.filter};
    buf.insert(buf.end(), c.row1.begin(), c.row1.end());
    ASSERT_EQ(Unfilter(buf.data(), buf.size(), 3, 2, 8), 0) << int(c.filter);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 3), (std::vector<uint8_t>{10, 20, 30}));
    EXPECT_EQ(std::vector<uint8_t>(buf.begin() + 3, buf.begin() + 6), c.want) << "filter " << int(c.filter);
  }
  // Row 1's filter byte is 5, which is not a filter. The call with size 7 is one short of the 2 ×
  // (1+3) bytes the image needs.
  std::vector<uint8_t> bad = {0, 1, 2, 3, 5, 1, 2, 3};
  EXPECT_EQ(Unfilter(bad.data(), bad.size(), 3, 2, 8), -1);
  EXPECT_EQ(Unfilter(bad.data(), 7, 3, 2, 8), -1) << "buffer smaller than the image";
}

TEST(CompressedBitmap, FailuresDrawNothingAndReturnMinusOne) {
  const std::vector<uint8_t> two = {0, 1, 2};  // one palette row, 2 wide, 1 high, filter 0
  const std::vector<uint16_t> pal = {0x0000, 0x1111, 0x2222};
  struct Case {
    const char* name;
    std::vector<uint8_t> rec;
    int w, h;
  };
  std::vector<Case> cases = {
      {"unknown kind", [&] { auto r = Record(2, pal, two); r[0] = 4; return r; }(), 2, 1},
      {"filter byte 5", Record(2, pal, {5, 1, 2}), 2, 1},
      {"bad stream", [&] { auto r = Record(2, pal, two); r[12] ^= 0xFF; r[13] ^= 0xFF; return r; }(), 2, 1},
      {"stream shorter than the image", Record(2, pal, two), 2, 2},
      {"data size past the record", [&] { auto r = Record(2, pal, two); PutLE32(r.data() + 2, 0xFFFFFFF0u); return r; }(), 2, 1},
      {"palette past the record", [&] { auto r = Record(2, pal, two); r.resize(8); r[1] = 200; return r; }(), 2, 1},
      {"record shorter than its head", {2, 0, 0}, 2, 1},
      {"raw rows past the record", {0, 0, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7}, 2, 2},
      {"larger than the work buffer", Record(1, {}, std::vector<uint8_t>(16, 0)), 1100, 1000},
      {"zero width", Record(2, pal, two), 0, 1},
  };
  for (const Case& c : cases) {
    // The target is filled with 0xABCD so any write shows up.
    std::vector<uint16_t> dst(4, 0xABCD);
    EXPECT_EQ(DrawCompressedBitmap(c.rec, dst.data(), c.w, std::max(c.w, 2), c.h), -1) << c.name;
    // Only targets that fit the 4-pixel buffer are checked for being untouched.
    if (c.w <= 2) {
      EXPECT_EQ(dst[0], 0xABCD) << c.name;
    }
  }
  // Work buffer bound: 1,049,685 pixels of 3 bytes need more than 3,149,056 bytes.
  EXPECT_GT(FilteredImageSize(1100, 1000, 24), kBitmapWorkBufferSize);
  // An 800 × 480 picture at 24 bits fits in the work buffer.
  EXPECT_LE(FilteredImageSize(800, 480, 24), kBitmapWorkBufferSize);
}

TEST(CompressedBitmap, KindThreeIndexZeroIsTransparent) {
  const std::vector<uint16_t> pal = {0x1234, 0xF800};
  uint16_t dst[4] = {1, 2, 3, 4};
  // With kind 3, index 0 leaves the target pixel as it was.
  ASSERT_EQ(DrawCompressedBitmap(Record(3, pal, {0, 0, 0, 0, 0, 0}), dst, 2, 2, 2), 0);
  EXPECT_EQ(dst[0], 1);
  EXPECT_EQ(dst[3], 4);
  ASSERT_EQ(DrawCompressedBitmap(Record(3, pal, {0, 1, 0, 0, 0, 1}), dst, 2, 2, 2), 0);
  EXPECT_EQ(dst[0], 0xF800);
  EXPECT_EQ(dst[1], 2);
  EXPECT_EQ(dst[3], 0xF800);
  // Kind 2 draws index 0 like any other.
  ASSERT_EQ(DrawCompressedBitmap(Record(2, pal, {0, 0, 1, 0, 0, 0}), dst, 2, 2, 2), 0);
  EXPECT_EQ(dst[0], 0x1234);
  EXPECT_EQ(dst[1], 0xF800);
  // Indices past the palette leave the pixel alone.
  ASSERT_EQ(DrawCompressedBitmap(Record(2, pal, {0, 7, 1}), dst, 2, 2, 1), 0);
  EXPECT_EQ(dst[0], 0x1234);
}

TEST(RawBitmap, ByteOrdersAndClipping) {
  const std::vector<uint8_t> image = {0x12, 0x34, 0x56, 0x78};
  HostScreen s;
  s.SetScreenSize(2, 2);
  const Rect all = s.frame().bounds();
  // Without swapping, pixels are read little-endian: 0x12 0x34 gives 0x3412.
  s.DrawRawBitmap(0, 0, ImageOfSize(image, 2, 1), all, std::nullopt);
  EXPECT_EQ(s.Pixel(0, 0), 0x3412);
  s.SetSwapPixelBytes(true);
  s.DrawRawBitmap(0, 0, ImageOfSize(image, 2, 1), all, std::nullopt);
  EXPECT_EQ(s.Pixel(0, 0), 0x1234);
  EXPECT_EQ(s.Pixel(1, 0), 0x5678);
  // Four bytes hold only one row of two pixels.
  EXPECT_EQ(ImageOfSize(image, 2, 2).rows, 1) << "rows past the data";
  // Transparent key colour.
  s.FillRect(0, 0, 1, 1, 7);
  // With swapping still on, the first pixel reads as 0x1234, which equals the key, so the 7 stays.
  s.DrawRawBitmap(0, 0, ImageOfSize(image, 2, 1), all, uint16_t{0x1234});
  EXPECT_EQ(s.Pixel(0, 0), 7);
  // A 3 x 2 picture into a 2 x 1 rectangle: clipped.
  std::vector<uint8_t> pic = {3, 0, 2, 0, 0, 0, 0, 0};
  for (uint16_t v = 1; v <= 6; ++v) pic.push_back(uint8_t(v)), pic.push_back(0);
  HostScreen out;
  out.SetScreenSize(3, 2);
  const std::optional<RawBitmap> bmp = ParsePicture(pic);
  ASSERT_TRUE(bmp);
  out.DrawRawBitmap(0, 0, *bmp, {0, 0, 2, 1}, std::nullopt);
  EXPECT_EQ(out.Pixel(0, 0), 1);
  EXPECT_EQ(out.Pixel(1, 0), 2);
  EXPECT_EQ(out.Pixel(2, 0), 0) << "clipped";
  EXPECT_EQ(out.Pixel(0, 1), 0) << "only one row";
  out.DrawRawBitmap(0, 0, *bmp, {0, 0, 3, 2}, std::nullopt);
  // Drawn unclipped, row 1 starts with the fourth pixel.
  EXPECT_EQ(out.Pixel(0, 1), 4);
  pic.resize(pic.size() - 1);
  EXPECT_EQ(ParsePicture(pic)->rows, 1) << "a short last row is left out";
}

// Pixels given to kv-pfbuild come back unchanged through the loader and the
// decoder, for every storage form.
TEST(BitmapRoundTrip, RawInBothByteOrders) {
  KV_REQUIRE_PFBUILD();
  const int w = 9, h = 5;
  const std::vector<uint16_t> px = TestPixels(w, h, 1000);
  for (const char* order : {"FP", "PF"}) {
    ProjectFile p;
    uint32_t off = 0;
    std::string err;
    ASSERT_TRUE(BuildBitmapProject(0x07000000, order, Json{{"pixels", PixelRows(px, w)}}, w, h,
                                   std::string("raw-") + order, &p, &off, &err))
        << err;
    // The "PF" mark makes the loader swap pixel bytes, and "FP" does not.
    EXPECT_EQ(p.SwapPixels(), std::string(order) == "PF");
    // The stored bytes really are in the marked order.
    const std::span<const uint8_t> stored = p.View(off, 2);
    EXPECT_EQ(p.SwapPixels() ? GetBE16(stored.data()) : GetLE16(stored.data()), px[0]);
    HostScreen s;
    // The screen is 3 pixels wider than the bitmap, so drawing must follow the screen's own row
    // length.
    s.SetScreenSize(w + 3, h);
    s.SetSwapPixelBytes(p.SwapPixels());
    const RawBitmap image = ImageOfSize(p.Tail(off), w, h);
    ASSERT_EQ(image.rows, h);
    s.DrawRawBitmap(0, 0, image, s.frame().bounds(), std::nullopt);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(s.Pixel(x, y), px[size_t(y) * w + size_t(x)]) << order << " " << x << "," << y;
  }
}

TEST(BitmapRoundTrip, RawPictureOfTheScreenBackground) {
  KV_REQUIRE_PFBUILD();
  const int w = 6, h = 4;
  const std::vector<uint16_t> px = TestPixels(w, h, 500);
  for (const char* order : {"FP", "PF"}) {
    Json d = kv::test::MinimalProject(0x07000000, order);
    // Language 1031 is a 2 × 2 white fill, and 1033 holds the test pixels.
    d["screens"][0]["picture"] = {{"languages", Json::array({Json{{"lang", 1031}, {"fill", "#ffffff"}, {"width", 2}, {"height", 2}},
                                                              Json{{"lang", 1033}, {"pixels", PixelRows(px, w)}}})}};
    const auto r = kv::test::RunPfBuild(d, std::string("picture-") + order);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    ProjectFile p;
    ASSERT_EQ(p.LoadFromFile(r.path), 0);
    ScreenTable t;
    ASSERT_TRUE(ParseScreenTable(p.View(p.FindEntry(kSectionScreenTable)->offset, 16), &t));
    ScreenHeader sh;
    ASSERT_TRUE(ParseScreenHeader(p.View(t.entries[0].offset, t.entries[0].size), &sh));
    EXPECT_TRUE(sh.DrawsPicture());
    const std::span<const uint8_t> block = p.View(sh.pictureOffset, sh.pictureSize);
    HostScreen s;
    s.SetScreenSize(w, h);
    s.SetSwapPixelBytes(p.SwapPixels());
    const std::optional<RawBitmap> english = ParsePicture(ChoosePicture(block, 1033));
    ASSERT_TRUE(english);
    ASSERT_EQ(english->rows, h);
    s.DrawRawBitmap(0, 0, *english, s.frame().bounds(), std::nullopt);
    EXPECT_EQ(std::vector<uint16_t>(s.frame().pixels().begin(), s.frame().pixels().end()), px) << order;
    // Language 1040 is not in the block, so the first language is chosen.
    const std::optional<RawBitmap> fallback = ParsePicture(ChoosePicture(block, 1040));
    ASSERT_TRUE(fallback);
    s.DrawRawBitmap(0, 0, *fallback, s.frame().bounds(), std::nullopt);
    EXPECT_EQ(s.Pixel(0, 0), 0xFFFF) << "first language is the fallback";
  }
}

TEST(BitmapRoundTrip, CompressedKindsAndEveryFilter) {
  KV_REQUIRE_PFBUILD();
  const int w = 17, h = 11;
  struct Case {
    const char* name;
    int kind;
    Json filters;
    int colours;
  } cases[] = {
      {"rgb-none", 1, 0, 5000},   {"rgb-sub", 1, 1, 5000},   {"rgb-up", 1, 2, 5000},
      {"rgb-average", 1, 3, 5000}, {"rgb-paeth", 1, 4, 5000}, {"rgb-mixed", 1, Json::array({0, 1, 2, 3, 4}), 5000},
      {"rgb-auto", 1, nullptr, 5000}, {"palette-paeth", 2, 4, 200}, {"palette-mixed", 2, Json::array({4, 3, 2, 1, 0}), 256},
      {"raw-kind0", 0, nullptr, 5000},
  };
  // The pixel byte-order mark concerns raw bitmaps only: compressed records
  // read the same in both.
  for (const char* order : {"FP", "PF"})
  for (const Case& c : cases) {
    const std::vector<uint16_t> px = TestPixels(w, h, c.colours);
    Json image = {{"pixels", PixelRows(px, w)}, {"kind", c.kind}};
    if (!c.filters.is_null()) image["filters"] = c.filters;
    ProjectFile p;
    uint32_t off = 0;
    std::string err;
    // The project must report compressed bitmaps, so even kind 0 goes through
    // DrawCompressedBitmap.
    ASSERT_TRUE(BuildBitmapProject(0x01010002, order, image, w, h, c.name, &p, &off, &err)) << c.name << ": " << err;
    EXPECT_EQ(p.SwapPixels(), std::string(order) == "PF");
    ASSERT_TRUE(p.CompressedBitmaps());
    const std::span<const uint8_t> rec = p.Tail(off);
    EXPECT_EQ(rec[0], c.kind) << c.name;
    std::vector<uint16_t> dst(size_t(w * h), 0);
    ASSERT_EQ(DrawCompressedBitmap(rec, dst.data(), w, w, h), 0) << c.name;
    EXPECT_EQ(dst, px) << c.name << " " << order;
  }
}

TEST(BitmapRoundTrip, PngWithTransparencyBecomesKindThree) {
  KV_REQUIRE_PFBUILD();
  const int w = 5, h = 3;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Every pixel whose x + y is a multiple of 3 gets alpha 0.
      const bool hole = (x + y) % 3 == 0;
      rgba.insert(rgba.end(), {uint8_t(x * 60), uint8_t(y * 120), 0xF8, uint8_t(hole ? 0 : 255)});
    }
  const std::string dir = kv::test::ScratchFolder("png-kind3");
  ASSERT_NO_FATAL_FAILURE(WritePng(dir + "/holes.png", w, h, rgba));
  ProjectFile p;
  uint32_t off = 0;
  std::string err;
  ASSERT_TRUE(BuildBitmapProject(0x07100102, "FP", Json{{"png", dir + "/holes.png"}}, w, h, "png-kind3", &p, &off, &err))
      << err;
  const std::span<const uint8_t> rec = p.Tail(off);
  EXPECT_EQ(rec[0], 3);
  // 0x5555 marks the pixels the draw must leave alone.
  std::vector<uint16_t> dst(size_t(w * h), 0x5555);
  ASSERT_EQ(DrawCompressedBitmap(rec, dst.data(), w, w, h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = &rgba[size_t(y * w + x) * 4];
      // The other pixels become RGB565. At x=1, y=0: 60 >> 3 = 7, 0, and 0xF8 >> 3 = 31, giving 7
      // << 11 | 31 = 0x381F.
      const uint16_t want = (x + y) % 3 == 0 ? 0x5555 : uint16_t((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | (s[2] >> 3));
      EXPECT_EQ(dst[size_t(y * w + x)], want) << x << "," << y;
    }
}

namespace {

// A PNG chunk is a BE32 data length, the 4-byte type, the data, then a BE32 CRC over the type and
// the data.
void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  uint8_t len[4];
  PutBE32(len, uint32_t(data.size()));
  out.insert(out.end(), len, len + 4);
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uint8_t crc[4];
  PutBE32(crc, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
  out.insert(out.end(), crc, crc + 4);
}

// The read position libpng's custom read function advances through a byte vector.
struct PngReadBuffer {
  const std::vector<uint8_t>* bytes;
  size_t pos;
};

void ReadFromBuffer(png_structp png, png_bytep data, png_size_t n) {
  auto* b = static_cast<PngReadBuffer*>(png_get_io_ptr(png));
  // A read past the end calls png_error rather than copying.
  if (n > b->bytes->size() - b->pos) png_error(png, "short");
  std::memcpy(data, b->bytes->data() + b->pos, n);
  b->pos += n;
}

}  // namespace

// Filtered rows with random filter bytes and contents, unfiltered by us and
// by libpng (as the scanlines of an 8-bit RGB or grey PNG): the same bytes.
TEST(Unfilter, AgreesWithLibpng) {
  uint32_t seed = 2024;
  // The fixed seed makes the rows the same on every run.
  auto rnd = [&] { return seed = seed * 1664525u + 1013904223u; };
  struct Case {
    int width, height, bits;
  } cases[] = {{1, 1, 24}, {2, 7, 24}, {33, 19, 24}, {1, 5, 8}, {64, 40, 8}, {7, 3, 8}};
  for (const Case& c : cases) {
    const size_t rb = size_t(c.width) * size_t(c.bits / 8);
    std::vector<uint8_t> filtered;
    for (int y = 0; y < c.height; ++y) {
      // Filter bytes are taken modulo 5, so all of them are valid filters.
      filtered.push_back(uint8_t(rnd() >> 8) % 5);
      for (size_t j = 0; j < rb; ++j) filtered.push_back(uint8_t(rnd() >> 13));
    }
    // Ours, in place.
    std::vector<uint8_t> ours = filtered;
    ASSERT_EQ(Unfilter(ours.data(), ours.size(), c.width, c.height, c.bits), 0);
    // Unfiltered rows sit packed at the front, so the buffer is cut to width × bytes × height.
    ours.resize(rb * size_t(c.height));

    // libpng's, from a PNG made of the same scanlines.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr(13, 0);
    PutBE32(ihdr.data(), uint32_t(c.width));
    PutBE32(ihdr.data() + 4, uint32_t(c.height));
    ihdr[8] = 8;
    // Colour type 2 is 8-bit RGB and 0 is grey. Compression, filter and interlace stay 0, so
    // libpng reads the scanlines as given.
    ihdr[9] = c.bits == 24 ? 2 : 0;
    PngChunk(png, "IHDR", ihdr);
    uLongf zlen = compressBound(uLong(filtered.size()));
    std::vector<uint8_t> z(zlen);
    // IDAT takes a zlib stream with its header, made by compress, unlike RawDeflate's raw stream.
    ASSERT_EQ(compress(z.data(), &zlen, filtered.data(), uLong(filtered.size())), Z_OK);
    z.resize(zlen);
    PngChunk(png, "IDAT", z);
    PngChunk(png, "IEND", {});
    png_structp rd = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(rd);
    PngReadBuffer buf{&png, 0};
    png_set_read_fn(rd, &buf, ReadFromBuffer);
    png_read_info(rd, info);
    std::vector<uint8_t> theirs(rb * size_t(c.height));
    // With no transforms set, each row read is the unfiltered scanline without its filter byte.
    for (int y = 0; y < c.height; ++y) png_read_row(rd, theirs.data() + size_t(y) * rb, nullptr);
    png_destroy_read_struct(&rd, &info, nullptr);
    EXPECT_EQ(ours, theirs) << c.width << " x " << c.height << " x " << c.bits;
  }
}
