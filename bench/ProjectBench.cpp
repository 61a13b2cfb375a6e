// Speed of the bitmap decoder against libpng decoding the same pixels, and of
// the checks and the load of a large project file.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "tools/pfbuild/BitmapEncode.h"
#include "tools/pfbuild/ProjectBuilder.h"

using namespace kv;

namespace {

// One panel size is shared by the picture, both PNG images and the frame buffer the decoder draws
// into.
constexpr int kW = 800, kH = 480;

// Something like a panel picture: gradients, flat panels and some detail.
pfbuild::Pixels565 Picture(int colours) {
  pfbuild::Pixels565 img;
  img.width = kW;
  img.height = kH;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // These are RGB565 channels: red runs 0 to 30 across x (799 × 31 / 800 = 30), green runs 0
      // to 62 down y, and blue is the low five bits of x ^ y.
      uint32_t r = uint32_t(x * 31 / kW), g = uint32_t(y * 63 / kH), b = uint32_t((x ^ y) & 31);
      // Blocks of 100 × 80 pixels whose block indices sum to a multiple of 3 become one flat
      // colour.
      if ((x / 100 + y / 80) % 3 == 0) r = 4, g = 8, b = 20;              // flat panels
      if (((x - 400) * (x - 400) + (y - 240) * (y - 240)) < 90 * 90) b = 31; // a lamp
      uint16_t c = uint16_t(r << 11 | g << 5 | b);
      // When colours is above zero, each value folds to c % colours times 331, so the picture has
      // at most colours distinct values and fits an 8-bit palette; c = 1001 with 200 colours gives
      // 1 × 331 = 331.
      if (colours) c = uint16_t((c % colours) * 331);
      img.px.push_back(c);
    }
  return img;
}

// This is the in-memory target for libpng's custom write and read callbacks; pos is the read
// cursor and writing leaves it untouched.
struct PngBuffer {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
  b->bytes.insert(b->bytes.end(), data, data + n);
}
void PngFlush(png_structp) {}
void PngRead(png_structp png, png_bytep data, png_size_t n) {
  auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
  // A request for more than the remaining bytes goes to libpng's error path instead of copying
  // past the end of the buffer.
  if (n > b->bytes.size() - b->pos) png_error(png, "short");
  std::memcpy(data, b->bytes.data() + b->pos, n);
  b->pos += n;
}

// The same pixels as an 8-bit RGB PNG (or a palette PNG of the same indices).
std::vector<uint8_t> EncodePng(const pfbuild::Pixels565& img, bool palette) {
  PngBuffer buf;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &buf, PngWrite, PngFlush);
  png_set_compression_level(png, 9);
  std::vector<uint16_t> pal;
  std::vector<uint8_t> rows;
  // The palette is built by linear search, in order of first appearance; each index is stored in
  // one byte, so this relies on there being at most 256 distinct colours.
  if (palette) {
    for (uint16_t c : img.px) {
      auto it = std::find(pal.begin(), pal.end(), c);
      if (it == pal.end()) pal.push_back(c), it = pal.end() - 1;
      rows.push_back(uint8_t(it - pal.begin()));
    }
    std::vector<png_color> colours;
    // Each channel widens to 8 bits by shifting, so a 5-bit 31 becomes 248 and a 6-bit 63 becomes
    // 252.
    for (uint16_t c : pal) colours.push_back({uint8_t((c >> 11) << 3), uint8_t(((c >> 5) & 63) << 2), uint8_t((c & 31) << 3)});
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
  } else {
    for (uint16_t c : img.px) rows.insert(rows.end(), {uint8_t((c >> 11) << 3), uint8_t(((c >> 5) & 63) << 2), uint8_t((c & 31) << 3)});
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
  }
  png_write_info(png, info);
  // Each pixel takes one byte as a palette index or three as RGB; row y is written from the flat
  // buffer at offset y × rb.
  const size_t rb = palette ? kW : kW * 3;
  for (int y = 0; y < kH; ++y) png_write_row(png, rows.data() + size_t(y) * rb);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return buf.bytes;
}

void DecodePng(const std::vector<uint8_t>& file, std::vector<uint8_t>& out) {
  // The file is copied into the buffer on every call, so each timed decode includes that copy.
  PngBuffer buf{file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_read_fn(png, &buf, PngRead);
  png_read_info(png, info);
  // No transforms are set, so rows come out as stored: palette indices for the palette file and
  // 8-bit RGB triples otherwise.
  const size_t rb = png_get_rowbytes(png, info);
  out.resize(rb * png_get_image_height(png, info));
  for (uint32_t y = 0; y < png_get_image_height(png, info); ++y) png_read_row(png, out.data() + y * rb, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
}

std::vector<uint8_t> Record(int kind, int colours) {
  pfbuild::CompressOptions opt;
  opt.kind = kind;
  std::vector<uint8_t> rec;
  std::string err;
  // A failed encode aborts the whole run instead of timing a missing record.
  if (!pfbuild::EncodeCompressed(Picture(colours), opt, &rec, &err)) std::abort();
  return rec;
}

void BM_DrawCompressedRgb(benchmark::State& state) {
  const std::vector<uint8_t> rec = Record(1, 0);
  std::vector<uint16_t> frame(size_t(kW) * kH);
  for (auto _ : state) {
    if (DrawCompressedBitmap(rec, frame.data(), kW, kW, kH) != 0) state.SkipWithError("draw failed");
    // This keeps the frame buffer writes observable so the compiler does not optimise them away.
    benchmark::DoNotOptimize(frame.data());
  }
  // The record size is reported next to png_bytes from the libpng benchmarks so the output sizes
  // can be compared.
  state.counters["record_bytes"] = double(rec.size());
}
BENCHMARK(BM_DrawCompressedRgb)->Unit(benchmark::kMillisecond);

void BM_LibpngRgb(benchmark::State& state) {
  const std::vector<uint8_t> file = EncodePng(Picture(0), false);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    DecodePng(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["png_bytes"] = double(file.size());
}
BENCHMARK(BM_LibpngRgb)->Unit(benchmark::kMillisecond);

void BM_DrawCompressedPalette(benchmark::State& state) {
  const std::vector<uint8_t> rec = Record(2, 200);
  std::vector<uint16_t> frame(size_t(kW) * kH);
  for (auto _ : state) {
    if (DrawCompressedBitmap(rec, frame.data(), kW, kW, kH) != 0) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["record_bytes"] = double(rec.size());
}
BENCHMARK(BM_DrawCompressedPalette)->Unit(benchmark::kMillisecond);

void BM_LibpngPalette(benchmark::State& state) {
  // Picture(200) in palette mode gives the same pixels as the palette record, so both decoders
  // handle the same image.
  const std::vector<uint8_t> file = EncodePng(Picture(200), true);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    DecodePng(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["png_bytes"] = double(file.size());
}
BENCHMARK(BM_LibpngPalette)->Unit(benchmark::kMillisecond);

// A project of about 10 MB: raw 800 x 480 bitmaps on a screen.
const std::string& BigProject() {
  // The static lambda builds and writes the project once per process, and both project benchmarks
  // reuse that file.
  static const std::string path = [] {
    pfbuild::Json objects = pfbuild::Json::array();
    // There are 14 objects, each a full-screen 800 × 480 bitmap, and each has its own fill value
    // of 1000 + i.
    for (int i = 0; i < 14; ++i)
      objects.push_back({{"type", 121}, {"id", i}, {"rect", {0, 0, kW, kH}},
                         {"fields", pfbuild::Json::array({pfbuild::Json{{"bitmap", {{"fill", 1000 + i}}}}})}});
    const pfbuild::Json d = {{"project", {{"deviceType", "0x07000000"}, {"width", kW}, {"height", kH}}},
                             {"screens", pfbuild::Json::array({pfbuild::Json{{"number", 1}, {"objects", objects}}})}};
    std::vector<uint8_t> file;
    pfbuild::BuildError err;
    if (!pfbuild::BuildProject(d, pfbuild::BuildServices{}, &file, &err)) std::abort();
    // The file has a fixed name in the system temp directory and stays there after the run.
    const std::string p = (std::filesystem::temp_directory_path() / "kv-bench-10mb.pfbin").string();
    if (!WriteFileAtomic(p, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()))) std::abort();
    return p;
  }();
  return path;
}

void BM_CheckProjectFile10MB(benchmark::State& state) {
  const std::string& path = BigProject();
  for (auto _ : state)
    if (!CheckProjectFile(path, false)) state.SkipWithError("check failed");
  state.counters["file_bytes"] = double(std::filesystem::file_size(path));
}
BENCHMARK(BM_CheckProjectFile10MB)->Unit(benchmark::kMicrosecond);

void BM_LoadAndConnect10MB(benchmark::State& state) {
  const std::string& path = BigProject();
  // The image and retain store persist across iterations, while the file and loaded project are
  // new each time, so every iteration loads the file again.
  RuntimeImage image;
  RetainStore retain;
  for (auto _ : state) {
    ProjectFile p;
    LoadedProject lp;
    // LoadAtConnect runs only if LoadFromFile returned 0, and either failure skips the benchmark
    // with the same message.
    if (p.LoadFromFile(path) != 0 || LoadAtConnect(p, image, retain, &lp) != 0) state.SkipWithError("load failed");
  }
}
BENCHMARK(BM_LoadAndConnect10MB)->Unit(benchmark::kMillisecond);

}  // namespace

// Google Benchmark's macro supplies main for this file.
BENCHMARK_MAIN();
