// Speed of the object pass over a realistic screen: about 150 shapes,
// static texts and images, pictures, two-state and bit-pattern objects,
// picture and text lists and IP address fields, with changing values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/Decompress_bmp.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/objects/ScreenObjects.h"
#include "tools/pfbuild/ProjectBuilder.h"

using namespace kv;
using pfbuild::Json;

namespace {

// Grid of 15 x 10 = 150 cells of 52 x 46 pixels; it spans 15 * 52 = 780 by 10 * 46 = 460 pixels,
// inside the 800 x 480 screen that Open builds.
constexpr int kCols = 15, kRows = 10, kCellW = 52, kCellH = 46;

// One field is a single-key object {key: v}; each object's field list is a sequence of these,
// passed in the order given.
Json F(const char* key, const Json& v) { return Json{{key, v}}; }
Json Fill(int c, int w, int h) { return Json{{"fill", c}, {"width", w}, {"height", h}}; }
Json Var(int byte) { return Json{{"area", "M"}, {"type", "INT"}, {"byte", byte}}; }

// The value-table key that plc.Set writes under: a 2-byte int at address `byte` of the flags area;
// the bench pairs Ref(2 * i) with the Var(2 * i) that cell i reads.
TDMGR_VarRef Ref(int byte) {
  TDMGR_VarRef r;
  r.area = kDmgrAreaFlags;
  r.type = kDmgrInt;
  // Truncated to 16 bits; the largest address used is 2 * 149 = 298.
  r.address = uint16_t(byte);
  r.size = 2;
  return r;
}

// One object of the cell's kind; value-driven ones read M(2 * index).
Json CellObject(int index, int x, int y) {
  // Inset by 4 pixels; with Open placing each cell 2 pixels in, every object keeps a 2-pixel
  // margin on each side.
  const int w = kCellW - 4, h = kCellH - 4;
  const std::vector<int> rect{x, y, x + w, y + h};
  const std::string n = std::to_string(index);
  // Each variable is 2 bytes, so stepping the byte by 2 gives the 150 cells separate variables at
  // bytes 0 to 299.
  const Json var = Var(2 * index);
  // Unsigned multiply wrapping at 32 bits, low 16 bits kept, so neighbouring cells get unlike
  // colours; index 0 gives 0.
  const int c = (index * 2654435761u) & 0xFFFF;
  auto obj = [&](int type, Json fields) {
    return Json{{"type", type}, {"id", index}, {"rect", rect}, {"fields", std::move(fields)}};
  };
  // Kinds repeat every 12 cells: 150 = 12 * 12 + 6, so kinds 0 to 5 occur 13 times and 6 to 11
  // occur 12 times; 7 and 8 share a layout and 11 falls to the default.
  switch (index % 12) {
    case 0: return obj(71, {F("color", c)});
    case 1: return obj(74, {F("color", c), F("color", c ^ 0xFFFF), F("u8", 2), F("u8", 1)});
    case 2: return obj(72, {F("imageList", Json{{"fill", c}})});
    case 3: return obj(75, {F("u8", 1), F("u8", 1), F("color", c)});
    case 4:
      // The store entries name blocks that the later offset and size16 fields refer to by name;
      // the index suffix keeps names unique across cells.
      return obj(33, {F("store", {{"name", "bg" + n}, {"pictureBlock", Fill(c, w, h)}}),
                      F("store", {{"name", "a" + n}, {"size", {20, 20}}, {"pictureBlock", Fill(0x07E0, 20, 20)}}),
                      F("store", {{"name", "b" + n}, {"size", {20, 20}}, {"pictureBlock", Fill(0xF800, 20, 20)}}),
                      F("size16", "bg" + n), F("offset", "bg" + n), F("offset", "bg" + n), F("offset", "a" + n),
                      F("offset", "b" + n), F("size16", "bg" + n), F("size16", "a" + n), F("size16", "b" + n),
                      F("var", var), F("i32", 1), F("i32", 0), F("rect", {x + 4, y + 4, x + 24, y + 24}), F("u32", 0)});
    case 5:
      return obj(37, {F("store", {{"name", "a" + n}, {"pictureBlock", Fill(0x07E0, w, h)}}),
                      F("store", {{"name", "b" + n}, {"pictureBlock", Fill(0xF800, w, h)}}), F("offset", "a" + n),
                      F("offset", "b" + n), F("offset", "b" + n), F("size16", "a" + n), F("size16", "b" + n),
                      F("size16", "b" + n), F("i32", 1), F("i32", 0), F("u32", 1), F("var", var), F("u32", 0)});
    // Four ranges, 0-9, 10-19, 20-29 and 30-39, each with its own picture; the values ObjectCycle
    // writes, (tick * 7 + i) % 40, always fall in one of them.
    case 6: {
      Json entries = Json::array();
      for (int k = 0; k < 4; ++k)
        entries.push_back(Json{{"low", 10 * k}, {"high", 10 * k + 9},
                               {"data", {{"pictureBlock", Fill((c + 4000 * k) & 0xFFFF, w, h)}}}});
      return obj(42, {F("store", {{"name", "t" + n}, {"rangeTable", {{"entries", entries}}}}), F("size16", "t" + n),
                      F("size16", "t" + n), F("offset", "t" + n), F("offset", "t" + n), F("var", var), F("u32", 0)});
    }
    case 7:
    case 8: {
      Json ranges = Json::array();
      for (int k = 0; k < 4; ++k)
        ranges.push_back(Json{{"low", 10 * k}, {"high", 10 * k + 9}, {"images", Json{{"fill", (c + 3000 * k) & 0xFFFF}}}});
      return obj(85, {F("store", {{"name", "l" + n}, {"valueRanges", ranges}}), F("size16", "l" + n),
                      F("offset", "l" + n), F("var", var), F("u32", 0)});
    }
    case 9:
      return obj(84, {F("at16", "A"), F("at16", "B"), F("i32", 1), F("i32", 0), F("u32", 1), F("var", var), F("u32", 0),
                      F("label", "A"), F("imageList", Json{{"fill", 0x07E0}}), F("label", "B"),
                      F("imageList", Json{{"fill", 0xF800}})});
    case 10:
      return obj(95, {F("color", 0), F("u8", 0), F("u8", 1), F("color", 0xFFFF), F("color", 0), F("u16", 0x11),
                      F("rect", {x + 2, y + 2, x + w - 2, y + h - 2}), F("var", var), F("u32", 0)});
    default: return obj(73, {F("color", c)});
  }
}

// Owns everything an update touches. ctx holds pointers into the other members, so the fixture
// must stay where it was built once Open has run.
struct ObjectScreenBench {
  ProjectFile project;
  RuntimeImage image;
  RetainStore retain;
  HostScreen screen;
  ProjectBitmapDecoder decoder;
  // Takes screen at construction, so screen must be declared above it, because members initialise
  // in declaration order.
  TPFRT_Graphic graphic{screen};
  PlcValueTable plc;
  RuntimeContext ctx;
  int objects = 0;

  // Builds the project, loads it, registers and draws screen 1 once, and returns false at the
  // first step that fails.
  bool Open(uint32_t device) {
    char dev[16];
    // Writes the device as eight hex digits, for example "0x07000000"; the 10 characters and the
    // terminator fit in 16 bytes.
    std::snprintf(dev, sizeof dev, "0x%08X", unsigned(device));
    Json objs = Json::array();
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c) objs.push_back(CellObject(r * kCols + c, c * kCellW + 2, r * kCellH + 2));
    objects = int(objs.size());
    const Json d{{"project", {{"deviceType", dev}, {"width", 800}, {"height", 480}}},
                 {"screens", Json::array({Json{{"number", 1}, {"background", 0x0841}, {"objects", objs}}})}};
    std::vector<uint8_t> bytes;
    pfbuild::BuildError err;
    if (!pfbuild::BuildProject(d, pfbuild::BuildServices{}, &bytes, &err)) {
      std::fprintf(stderr, "%s\n", err.ToString().c_str());
      return false;
    }
    if (project.LoadFromBytes(std::move(bytes)) != 0) return false;
    screen.SetScreenSize(800, 480);
    screen.SetBitmapDecoder(&decoder);
    screen.SetSwapPixelBytes(project.SwapPixels());
    graphic.SetProjectData(project.bytes());
    ctx.project = &project;
    ctx.image = &image;
    ctx.retain = &retain;
    ctx.graphic = &graphic;
    ctx.plc = &plc;
    // Fills ctx.loaded and the fonts, which OpenScreenRecord below reads, so it must come first.
    if (LoadAtConnect(project, image, retain, &ctx.loaded, &graphic.fonts()) != 0) return false;
    const std::span<uint8_t> rec = OpenScreenRecord(project, image, ctx.loaded, 1);
    if (rec.empty()) return false;
    ctx.screenSize = rec.size();
    RegisterScreenObjects(ctx, kChannelScreen);
    // Every variable starts at 0, so the first pass draws a known state.
    for (int i = 0; i < objects; ++i) plc.Set(Ref(2 * i), 0);
    // The first pass is called with true, while the timed passes use false.
    UpdateScreenObjects(ctx, true);
    // Measure only a screen that really drew: most of each cell is covered.
    int covered = 0;
    // Samples every 4th pixel of the 780 x 460 grid, 195 * 115 = 22,425 points; more than 11,212
    // of them must differ from the 0x0841 background.
    for (int y = 0; y < kRows * kCellH; y += 4)
      for (int x = 0; x < kCols * kCellW; x += 4) covered += screen.Pixel(x, y) != 0x0841;
    return covered > (kRows * kCellH / 4) * (kCols * kCellW / 4) / 2;
  }
};

// Every cycle a tenth of the variables change value.
void ObjectCycle(benchmark::State& state, uint32_t device, bool changing) {
  // A fresh fixture per benchmark; building and the first draw happen before timing starts.
  ObjectScreenBench b;
  if (!b.Open(device)) {
    state.SkipWithError("the screen could not be built");
    return;
  }
  int32_t tick = 0;
  for (auto _ : state) {
    ++tick;
    // Starting at tick % 10 and stepping by 10 changes 15 of the 150 variables per cycle, and
    // every variable within ten cycles.
    if (changing)
      for (int i = tick % 10; i < b.objects; i += 10) b.plc.Set(Ref(2 * i), (tick * 7 + i) % 40);
    UpdateScreenObjects(b.ctx, false);
  }
  state.counters["objects"] = b.objects;
}

// The first two differ only in device type. Steady leaves every value at the 0 set by Open, so its
// timed passes change no values.
void BM_ObjectCycleChangingRaw(benchmark::State& s) { ObjectCycle(s, 0x07000000, true); }
void BM_ObjectCycleChangingCompressed(benchmark::State& s) { ObjectCycle(s, 0x07100002, true); }
void BM_ObjectCycleSteady(benchmark::State& s) { ObjectCycle(s, 0x07000000, false); }

}  // namespace

BENCHMARK(BM_ObjectCycleChangingRaw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectCycleChangingCompressed)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectCycleSteady)->Unit(benchmark::kMicrosecond);
