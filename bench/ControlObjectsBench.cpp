// The object pass over a realistic panel screen of about 150 objects with
// the controls among them (fields, bars, sliders, buttons, toggles, dials,
// clocks), with every variable changing between cycles, with none changing,
// and after a language change (everything drawn anew).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "bench/ControlScene.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/objects/ScreenObjects.h"
#include "tools/pfbuild/ProjectBuilder.h"
#include "tools/pfbuild/QtServices.h"

using namespace kv;

namespace {

// 150 objects in 15 columns give 10 rows on the 800 × 480 screen.
constexpr int kW = 800, kH = 480, kObjects = 150, kColumns = 15;

struct Panel {
  ProjectFile project;
  HostScreen host;
  // The graphic is held through a pointer because it can only be built once the host has its
  // screen size.
  std::unique_ptr<TPFRT_Graphic> graphic;
  RuntimeImage image;
  RetainStore retain;
  PlcValueTable plc;
  RuntimeContext ctx;
  // ok stays false unless every construction step succeeds, and the benchmarks skip when it is
  // false.
  bool ok = false;

  Panel() {
    const bench::Json d = {
        {"language", 1033},
        {"project", {{"deviceType", "0x07000000"}, {"width", kW}, {"height", kH}}},
        {"screens", bench::Json::array({bench::Json{{"number", 1},
                                                    {"background", "#1e2a38"},
                                                    {"objects", bench::SceneObjects(kObjects, kW, kH, kColumns)}}})},
        {"fonts", bench::Json::array({bench::Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}}})}};
    pfbuild::BuildServices services;
    // Both services use Qt, which is why main creates the QGuiApplication before any benchmark
    // builds the panel.
    services.loadPicture = pfbuild::LoadPictureQt;
    services.rasterizeFont = pfbuild::RasterizeFontQt;
    std::vector<uint8_t> file;
    pfbuild::BuildError err;
    if (!pfbuild::BuildProject(d, services, &file, &err)) {
      std::fprintf(stderr, "scene: %s\n", err.ToString().c_str());
      return;
    }
    // An early return leaves ok false, which turns every benchmark into a skip rather than a
    // crash.
    if (project.LoadFromBytes(std::move(file)) != 0) return;
    host.SetScreenSize(kW, kH);
    graphic = std::make_unique<TPFRT_Graphic>(host);
    graphic->SetProjectData(project.bytes());
    ctx.project = &project;
    ctx.image = &image;
    ctx.retain = &retain;
    ctx.graphic = graphic.get();
    ctx.plc = &plc;
    ctx.fonts = &graphic->fonts();
    if (LoadAtConnect(project, image, retain, &ctx.loaded, &graphic->fonts()) != 0) return;
    // A size of zero means screen 1 could not be opened.
    ctx.screenSize = OpenScreenRecord(project, image, ctx.loaded, 1).size();
    if (ctx.screenSize == 0) return;
    // Objects are registered first, then drawn once in full with the initial values.
    RegisterScreenObjects(ctx, kChannelScreen);
    SetValues(0);
    UpdateScreenObjects(ctx, true);
    ok = true;
  }

  // Values that move every object (bars, needles, texts, toggles).
  void SetValues(int round) {
    // Each round adds 37 to every value modulo 1000, so all objects change. For example, round 1
    // and object 2 give 59.
    for (int i = 0; i < kObjects; ++i) plc.Set(bench::SceneRef(i), (round * 37 + i * 11) % 1000);
    // The fifth byte holds round % 60 in BCD: round 47 gives 0x47.
    uint8_t clock[8] = {0x26, 0x12, 0x13, 0x10, uint8_t(round % 60 / 10 << 4 | round % 10), 0, 0, 0};
    plc.SetPlcClock(clock);
  }
};

// The panel is built on first use, which happens after main has created the QGuiApplication.
Panel& ThePanel() {
  static Panel panel;
  return panel;
}

void BM_ControlScreen_AllValuesChange(benchmark::State& state) {
  Panel& p = ThePanel();
  if (!p.ok) {
    state.SkipWithError("the scene could not be built");
    return;
  }
  int round = 1;
  for (auto _ : state) {
    // Setting the values is excluded from the timing, so only the object pass is measured.
    state.PauseTiming();
    p.SetValues(round++);
    state.ResumeTiming();
    UpdateScreenObjects(p.ctx, false);
    benchmark::DoNotOptimize(p.host.frame().TakeInvalid());
  }
}
BENCHMARK(BM_ControlScreen_AllValuesChange)->Unit(benchmark::kMicrosecond);

void BM_ControlScreen_NothingChanges(benchmark::State& state) {
  Panel& p = ThePanel();
  if (!p.ok) {
    state.SkipWithError("the scene could not be built");
    return;
  }
  // One untimed pass draws whatever values earlier runs left, so the timed passes see no change at
  // all.
  UpdateScreenObjects(p.ctx, false);
  for (auto _ : state) {
    UpdateScreenObjects(p.ctx, false);
    benchmark::DoNotOptimize(p.host.frame().TakeInvalid());
  }
}
BENCHMARK(BM_ControlScreen_NothingChanges)->Unit(benchmark::kMicrosecond);

void BM_ControlScreen_FullRedraw(benchmark::State& state) {
  Panel& p = ThePanel();
  if (!p.ok) {
    state.SkipWithError("the scene could not be built");
    return;
  }
  for (auto _ : state) {
    // Passing true makes every object draw anew, as after a language change.
    UpdateScreenObjects(p.ctx, true);
    benchmark::DoNotOptimize(p.host.frame().TakeInvalid());
  }
}
BENCHMARK(BM_ControlScreen_FullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Fonts are rasterised with Qt; the offscreen platform needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A custom main is used instead of BENCHMARK_MAIN because the application object must exist
  // before any benchmark builds the panel.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
