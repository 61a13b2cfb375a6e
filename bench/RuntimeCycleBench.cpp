// The runtime on a busy screen: 800 x 480 with 200 value-driven objects whose
// variables all change at every poll. One cycle, the full redraw after a
// language change, and painting the frame buffer at 500 %.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "bench/ControlScene.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/draw/Graphic.h"
#include "runtime/ui/TPFRT_Screen.h"
#include "tools/pfbuild/ProjectBuilder.h"
#include "tools/pfbuild/QtServices.h"

using namespace kv;
using pfbuild::Json;

namespace {

constexpr int kW = 800, kH = 480, kObjects = 200, kCols = 20, kZoom = 5;
constexpr int kCellW = kW / kCols, kCellH = kH / (kObjects / kCols);

// The variable of object i: DB1.DBW(2 i), INT.
Json Var(int i) { return {{"area", "DB"}, {"db", 1}, {"type", "INT"}, {"byte", 2 * i}}; }
TDMGR_VarRef Ref(int i) { return {kDmgrAreaDataBlock, kDmgrInt, 1, static_cast<uint16_t>(2 * i), 2, 0, 0}; }

// One object kind of the mix: its description in cell (x, y, x + w, y + h).
using ObjectMaker = std::function<Json(int i, int x, int y, int w, int h)>;

Json NumericField(int i, int x, int y, int w, int h) {
  return {{"type", 87}, {"id", i}, {"rect", {x, y, x + w, y + h}},
          {"fields", Json::array({Json{{"color", "#404040"}}, Json{{"u8", 1}}, Json{{"u8", 1}},
                                  Json{{"color", "#ffffff"}}, Json{{"color", "#000000"}},
                                  Json{{"u16", "0x0011"}}, Json{{"u8", 5}}, Json{{"u8", 0}},
                                  Json{{"rect", {x + 2, y + 2, x + w - 2, y + h - 2}}}, Json{{"var", Var(i)}},
                                  Json{{"u32", 0}}})}};
}

Json BarGraph(int i, int x, int y, int w, int h) {
  return {{"type", 35}, {"id", i}, {"rect", {x, y, x + w, y + h}},
          {"fields", Json::array({Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u16", 0}},
                                  Json{{"u16", "0x0011"}}, Json{{"rect", {x + 2, y + 2, x + w - 2, y + h - 2}}},
                                  Json{{"color", "#202020"}}, Json{{"color", "#ffff00"}}, Json{{"var", Var(i)}},
                                  Json{{"i32", 1000}}, Json{{"i32", 0}}, Json{{"u32", 1000}}, Json{{"u32", 0}},
                                  Json{{"color", "#ff0000"}}, Json{{"color", "#00ff00"}}, Json{{"color", "#ff0000"}},
                                  Json{{"u16", 20}}, Json{{"u16", 40}}})}};
}

// The mix, cycled over the 200 objects; add kinds here as the runtime grows.
const std::vector<ObjectMaker>& Mix() {
  static const std::vector<ObjectMaker> mix{NumericField, BarGraph};
  return mix;
}

Json MixedObjects() {
  Json objects = Json::array();
  for (int i = 0; i < kObjects; ++i) {
    const int x = (i % kCols) * kCellW, y = (i / kCols) * kCellH;
    objects.push_back(Mix()[static_cast<size_t>(i) % Mix().size()](i, x + 1, y + 1, kCellW - 2, kCellH - 2));
  }
  return objects;
}

std::vector<uint8_t> BuildPlant(const Json& objects) {
  const Json d = {{"language", 1033},
                  {"project", {{"deviceType", "0x07000000"}, {"width", kW}, {"height", kH}}},
                  {"screens", Json::array({Json{{"number", 1},
                                                {"background", "#1e2a38"},
                                                {"objects", objects}}})},
                  {"fonts", Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}}})}};
  pfbuild::BuildServices services;
  services.loadPicture = pfbuild::LoadPictureQt;
  services.rasterizeFont = pfbuild::RasterizeFontQt;
  std::vector<uint8_t> file;
  pfbuild::BuildError err;
  if (!pfbuild::BuildProject(d, services, &file, &err)) {
    std::fprintf(stderr, "plant project: %s\n", err.ToString().c_str());
    std::abort();
  }
  return file;
}

// The runtime in RUN on the plant screen, drawing into a host window widget.
struct Plant {
  int objects = 0;
  ProjectFile project;
  TPFRT_Screen window;
  std::unique_ptr<TPFRT_Graphic> graphic;
  std::unique_ptr<RuntimeImage> image = std::make_unique<RuntimeImage>();
  std::unique_ptr<RetainStore> retain = std::make_unique<RetainStore>();
  PlcValueTable plc;
  RuntimeContext ctx;
  int32_t tick = 0;

  Plant(const Json& screenObjects, int count) : objects(count) {
    if (project.LoadFromBytes(BuildPlant(screenObjects)) != 0) std::abort();
    window.SetScreenSize(kW, kH);
    graphic = std::make_unique<TPFRT_Graphic>(window.Screen());
    graphic->SetProjectData(project.bytes());
    ClearRuntimeState(ctx);
    BindRuntimeContext(ctx, &project, image.get(), retain.get(), graphic.get(), &window, &plc);
    if (LoadRuntimeImage(ctx) != 0) std::abort();
    StartRuntime(ctx);
    NewValues();
    Cycle();  // opens the screen
    Cycle();  // draws every object once
  }
  // What the next poll brings: every variable changed.
  void NewValues() {
    ++tick;
    for (int i = 0; i < objects; ++i) plc.Set(Ref(i), (tick * 7 + i * 13) % 1000);
    // Clocks follow the PLC clock: one second later each poll.
    const uint8_t clock[8] = {0x26, 0x12, 0x13, 0x10, uint8_t((tick / 60 % 6) << 4 | tick / 60 % 10),
                              uint8_t((tick % 60 / 10) << 4 | tick % 10), 0, 0};
    plc.SetPlcClock(clock);
  }
  void Cycle() {
    ctx.now += TKVPictoformRT::kCycleMs;
    RuntimeCycle(ctx);
    window.RepaintChanged();
  }
};

Plant& ThePlant() {
  static Plant plant(MixedObjects(), kObjects);
  return plant;
}

// About 150 objects of every display and input kind (bench/ControlScene.h),
// laid out like a panel screen.
constexpr int kKindsObjects = 150;
Plant& TheKindsPlant() {
  static Plant plant(bench::SceneObjects(kKindsObjects, kW, kH, 15), kKindsObjects);
  return plant;
}

void BM_RuntimeCycleAllValuesChanged(benchmark::State& state) {
  Plant& p = ThePlant();
  for (auto _ : state) {
    p.NewValues();
    p.Cycle();
  }
  state.counters["objects"] = kObjects;
}
BENCHMARK(BM_RuntimeCycleAllValuesChanged)->Unit(benchmark::kMicrosecond);

void BM_RuntimeCycleAllKinds(benchmark::State& state) {
  Plant& p = TheKindsPlant();
  for (auto _ : state) {
    p.NewValues();
    p.Cycle();
  }
  state.counters["objects"] = kKindsObjects;
}
BENCHMARK(BM_RuntimeCycleAllKinds)->Unit(benchmark::kMicrosecond);

void BM_FullRedrawAfterLanguageChange(benchmark::State& state) {
  Plant& p = ThePlant();
  uint16_t lang = 1031;
  for (auto _ : state) {
    RequestLanguage(p.ctx, lang);
    p.Cycle();
    lang = lang == 1031 ? 1033 : 1031;
  }
}
BENCHMARK(BM_FullRedrawAfterLanguageChange)->Unit(benchmark::kMicrosecond);

void BM_PaintFrameBufferAt500(benchmark::State& state) {
  Plant& p = ThePlant();
  p.window.resize(kW * kZoom, kH * kZoom);
  QImage target(kW * kZoom, kH * kZoom, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter painter(&target);
    p.window.PaintScreen(painter, target.rect());
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintFrameBufferAt500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
