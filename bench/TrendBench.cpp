// Speed of the trend graphs: a trend graph 600 pixels wide over a ring of
// 10,000 samples of 8 channels (the whole plot drawn again, and one new
// sample added), and an archive trend graph reading a page of 10,000
// records from a real trend_<id>.bin file.
//
// A 10,000-sample ring of 8 channels does not fit the 64 KB a project's trend
// block can declare, so the definition comes from the project builder and
// the bench puts it in front of a ring of its own of that size, as the
// retain store would hold it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/objects/ScreenObjects.h"
#include "runtime/trends/TrendArchive.h"
#include "runtime/trends/Trends.h"
#include "tools/pfbuild/ProjectBuilder.h"

using namespace kv;
using pfbuild::Json;
namespace tr = kv::trends;

namespace {

constexpr uint16_t kTrendId = 1;
constexpr size_t kChannels = 8, kRing = 10000, kRecordSize = 10 + 2 * kChannels;
constexpr int kPlotLeft = 20, kPlotRight = 620, kPlotTop = 20, kPlotBottom = 280;
constexpr uint16_t kPaper = 0x0000;

// Record offsets the bench pokes: the trend graph's mask last drawn and the
// archive graph's flags word.
constexpr size_t kTrendGraphMask = 92, kArchiveFlags = 32;
constexpr uint16_t kArchiveReadAgain = 1u << 14;

Json F(const char* key, const Json& v) { return Json{{key, v}}; }

Json TrendGraphObject() {
  const std::vector<int> none{0, 0, 0, 0};
  return Json{{"type", 47},
              {"rect", {0, 0, 640, 300}},
              {"fields",
               {F("color", kPaper), F("color", 0xFFFF), F("u8", 1), F("u8", 0), F("color", 0xFFFF), F("color", 0xFFFF),
                F("u16", 0), F("rect", none), F("rect", none), F("rect", none), F("rect", none),
                F("rect", {kPlotLeft, kPlotTop, kPlotRight, kPlotBottom}), F("u16", kTrendId), F("u8", 0), F("u8", 0),
                F("u16", 0), F("u16", 0), F("u32", 0), F("u32", 0), F("u8", kChannels), F("u8", 0), F("u16", 0),
                F("u16", 0), F("u16", 0), F("u16", 0), F("zeros", 4 * kChannels)}}};
}

Json ArchiveGraphObject() {
  const std::vector<int> none{0, 0, 0, 0};
  return Json{{"type", 49},
              {"rect", {0, 0, 640, 300}},
              {"fields",
               {F("color", kPaper), F("color", 0xFFFF), F("u8", 1), F("u8", 0), F("color", 0xFFFF), F("color", 0xFFFF),
                F("u16", 0), F("rect", none), F("rect", none), F("rect", none), F("rect", none), F("rect", none),
                F("rect", {kPlotLeft, kPlotTop, kPlotRight, kPlotBottom}), F("u16", kTrendId), F("u8", 0), F("u8", 0),
                F("u16", 0), F("u16", 0), F("u32", 0), F("u32", 0), F("u16", kRing), F("u8", kChannels), F("u8", 0),
                F("u16", 0), F("u16", 0), F("u16", 0), F("u16", 0), F("color", kPaper), F("u8", 0), F("u8", 255),
                F("zeros", 80)}}};
}

// Eight INT channels, -1000 to 1000, in eight colours.
Json Trend() {
  Json channels = Json::array();
  for (size_t c = 0; c < kChannels; ++c)
    channels.push_back(Json{{"var", {{"area", "M"}, {"type", "INT"}, {"byte", 2 * c}}},
                            {"upper", 1000},
                            {"lower", -1000},
                            {"color", int((0x1234 * (c + 1)) & 0xFFFF) | 0x0821}});
  return Json::array({Json{{"id", kTrendId}, {"dataType", "INT"}, {"ringCapacity", 2}, {"channels", channels}}});
}

// Sample k: every channel a sine of its own phase, so the curves cross the plot.
void FillSample(std::span<uint8_t> slot, size_t k) {
  std::fill(slot.begin(), slot.end(), uint8_t{0});
  const uint8_t stamp[8] = {0x26, 0x12, 0x13, 0x14, 0x00, 0x00, 0x00, 0x01};
  std::copy(std::begin(stamp), std::end(stamp), slot.begin());
  PutLE16(slot.data() + 8, 1);
  for (size_t c = 0; c < kChannels; ++c) {
    const double v = 950.0 * std::sin(double(k) * 0.002 * double(c + 1) + double(c));
    PutLE16(slot.data() + 10 + 2 * c, uint16_t(int16_t(v)));
  }
}

struct TrendBench {
  ProjectFile project;
  RuntimeImage image;
  RetainStore retain;
  HostScreen screen;
  ProjectBitmapDecoder decoder;
  TPFRT_Graphic graphic{screen};
  PlcValueTable plc;
  RuntimeContext ctx;
  std::vector<uint8_t> block;  // definition and the big ring
  std::span<uint8_t> record;   // the screen's one object
  std::string folder;

  ~TrendBench() {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  bool Open(const Json& object) {
    const Json d{{"project", {{"deviceType", "0x07000000"}, {"width", 800}, {"height", 480}}},
                 {"trends", Trend()},
                 {"screens", Json::array({Json{{"number", 1}, {"background", 0}, {"objects", Json::array({object})}}})}};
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
    BindRuntimeContext(ctx, &project, &image, &retain, &graphic, nullptr, &plc);
    if (LoadRuntimeImage(ctx) != 0 || tr::TrendCount(ctx) != 1) return false;

    // The builder's block, its ring moved into a block of the bench's size.
    const std::span<uint8_t> small = ctx.trendTable;
    const size_t ringAt = GetLE32(small.data() + tr::kTableHeaderSize + 4);
    block.assign(small.begin(), small.begin() + ptrdiff_t(ringAt));
    block.resize(ringAt + kRing * kRecordSize);
    const size_t defAt = GetLE16(small.data() + tr::kTableHeaderSize + 2);
    PutLE16(block.data() + defAt + tr::kDefRingCapacity, uint16_t(kRing));
    tr::SetUpTrends(ctx, block);
    tr::TrendView t = tr::FindTrend(ctx, kTrendId);
    if (!t.valid() || t.ringCapacity() != kRing || t.recordSize() != kRecordSize) return false;
    for (size_t k = 0; k < kRing; ++k) FillSample(t.Slot(k), k);

    const std::span<uint8_t> rec = OpenScreenRecord(project, image, ctx.loaded, 1);
    if (rec.empty()) return false;
    ctx.screenSize = rec.size();
    const ScreenObjects objs = ListScreenObjects(rec);
    if (objs.objects.size() != 1) return false;
    record = rec.subspan(objs.objects[0].offset, objs.objects[0].bytes.size());
    return true;
  }

  tr::TrendView View() { return tr::FindTrend(ctx, kTrendId); }
  void SetRing(size_t valid, size_t write) {
    tr::TrendView t = View();
    t.Put16(tr::kDefValidCount, uint16_t(valid));
    t.Put16(tr::kDefWriteIndex, uint16_t(write % kRing));
  }
  // Curve pixels in the plot, so a bench that drew nothing is told apart.
  int Inked() {
    int n = 0;
    for (int y = kPlotTop; y < kPlotBottom; y += 2)
      for (int x = kPlotLeft; x < kPlotRight; x += 2) n += screen.Pixel(x, y) != kPaper;
    return n;
  }
};

// The full ring drawn again, as after a change of the visibility mask: all
// 10,000 samples of the 8 channels.
void BM_TrendGraphFullRedraw(benchmark::State& state) {
  TrendBench b;
  if (!b.Open(TrendGraphObject())) return state.SkipWithError("the trend graph could not be set up");
  b.SetRing(kRing, 0);
  UpdateScreenObjects(b.ctx, true);
  if (b.Inked() < 1000) return state.SkipWithError("the trend graph drew no curves");
  for (auto _ : state) {
    PutLE16(b.record.data() + kTrendGraphMask, 0xFFFF);
    UpdateScreenObjects(b.ctx, false);
  }
  state.counters["samples"] = double(kRing);
}

// One sample added to a half-full ring: the new point of each channel joined
// to its last one. When the ring is about full the bench starts it again at
// half, outside the timing.
void BM_TrendGraphOneSample(benchmark::State& state) {
  TrendBench b;
  if (!b.Open(TrendGraphObject())) return state.SkipWithError("the trend graph could not be set up");
  constexpr size_t kHalf = kRing / 2;
  b.SetRing(kHalf, kHalf);
  UpdateScreenObjects(b.ctx, true);
  if (b.Inked() < 500) return state.SkipWithError("the trend graph drew no curves");
  size_t n = kHalf;
  for (auto _ : state) {
    if (n == kRing - 1) {
      state.PauseTiming();
      b.SetRing(0, 0);
      UpdateScreenObjects(b.ctx, false);
      b.SetRing(kHalf, kHalf);
      UpdateScreenObjects(b.ctx, false);
      n = kHalf;
      state.ResumeTiming();
    }
    ++n;
    b.SetRing(n, n);
    UpdateScreenObjects(b.ctx, false);
  }
}

// A page of 10,000 records read from the archive file and plotted, as after
// a paging key.
void BM_ArchiveGraphPage(benchmark::State& state) {
  TrendBench b;
  if (!b.Open(ArchiveGraphObject())) return state.SkipWithError("the archive graph could not be set up");
  b.folder = (std::filesystem::temp_directory_path() / ("kv-trend-bench-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(b.folder);
  b.ctx.archiveFolder = b.folder;
  tr::ArchiveTarget target;
  target.trendId = kTrendId;
  target.channels = kChannels;
  target.recordSize = kRecordSize;
  target.intervalSeconds = 1;
  target.capacity = kRing;
  const tr::TrendView t = b.View();
  // The whole ring in two appends: slots 0 .. 9,999.
  const char* path = tr::ArchivePath(b.ctx, kTrendId);
  if (tr::AppendToArchive(path, target, t.ring(), kRing, 0, kRing / 2) != tr::WriteResult::kOk ||
      tr::AppendToArchive(path, target, t.ring(), kRing, kRing / 2, 0) != tr::WriteResult::kOk)
    return state.SkipWithError("the archive file could not be written");
  UpdateScreenObjects(b.ctx, true);
  if (b.Inked() < 1000) return state.SkipWithError("the archive graph drew no curves");
  for (auto _ : state) {
    PutLE16(b.record.data() + kArchiveFlags, uint16_t(GetLE16(b.record.data() + kArchiveFlags) | kArchiveReadAgain));
    UpdateScreenObjects(b.ctx, false);
  }
  state.counters["records"] = double(kRing);
}

}  // namespace

BENCHMARK(BM_TrendGraphFullRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrendGraphOneSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArchiveGraphPage)->Unit(benchmark::kMicrosecond);
