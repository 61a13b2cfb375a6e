// The runtime on a busy screen: 800 x 480 with 200 value-driven objects whose
// variables all change at every poll. One cycle, one with no change, the full redraw after a
// language change, and painting the frame buffer at 500 %. And a 20-row
// message list redrawn in every cycle.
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

std::vector<uint8_t> BuildPlant(const Json& objects, const Json& alarms = nullptr) {
  Json d = {{"language", 1033},
            {"project", {{"deviceType", "0x07000000"}, {"width", kW}, {"height", kH}}},
            {"screens", Json::array({Json{{"number", 1}, {"background", "#1e2a38"}, {"objects", objects}}})},
            {"fonts", Json::array({Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 14}}})}};
  if (!alarms.is_null()) d["alarms"] = alarms;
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

  Plant(const Json& screenObjects, int count, const Json& alarms = nullptr) : objects(count) {
    if (project.LoadFromBytes(BuildPlant(screenObjects, alarms)) != 0) std::abort();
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

// The same screen while no value changes: what every 10 ms tick costs on a
// quiet plant.
void BM_RuntimeCycleNothingChanged(benchmark::State& state) {
  Plant& p = ThePlant();
  p.Cycle();
  for (auto _ : state) p.Cycle();
  state.counters["objects"] = kObjects;
}
BENCHMARK(BM_RuntimeCycleNothingChanged)->Unit(benchmark::kMicrosecond);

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

// 40 active alarms (format 2, bits at MB0-MB7) listed by a message list of 20
// rows with date, time, status and text; one more alarm comes or goes at
// every poll, so the list draws all its rows in every cycle.
constexpr int kListRows = 20, kListedAlarms = 40;
Json AlarmTable() {
  Json messages = Json::array();
  for (int n = 1; n <= 64; ++n)
    messages.push_back({{"number", n}, {"group", 1}, {"text", {{"1033", "Alarm text of message " + std::to_string(n)}}}});
  const Json area = {{"area", "M"}, {"type", "BYTE"}, {"byte", 0}, {"size", 8}};
  Json ack = area;
  ack["byte"] = 8;
  return {{"format", 2}, {"statusChars", Json::array({"C", "W", "A"})}, {"dateFormat", 20}, {"timeFormat", 0},
          {"bits", area}, {"acknowledge", ack}, {"messages", messages}};
}
Json MessageListObject() {
  constexpr int kRowH = 20;
  auto f = [](const char* kind, Json v) { return Json{{kind, std::move(v)}}; };
  return Json::array({Json{{"type", 83},
                           {"id", 1},
                           {"rect", {10, 10, 610, 20 + kListRows * kRowH}},
                           {"input", true},
                           {"fields", Json::array({f("u8", 1), f("u8", 0), f("rect", {12, 12, 608, 12 + kListRows * kRowH}),
                                                   f("rect", {0, 0, 0, 0}), f("color", "#000000"), f("color", "#808080"),
                                                   f("color", "#000000"), f("color", "#ffffff"), f("color", "#ffffff"),
                                                   f("color", "#000080"), f("u8", 1), f("u8", 0), f("zeros", 60),
                                                   f("u8", 0x17), f("u8", 255), f("u16", 20), f("u8", kListRows),
                                                   f("u8", kRowH), f("zeros", 16)})}}});
}
struct ListPlant {
  Plant plant{MessageListObject(), 0, AlarmTable()};
  TDMGR_VarRef area{kDmgrAreaFlags, kDmgrByte, 0, 0, 8, 0, 0};
  std::vector<uint8_t> bits = std::vector<uint8_t>(8, 0);
  ListPlant() {
    for (int n = 0; n < kListedAlarms; ++n) bits[size_t(n / 8)] |= uint8_t(1u << (n % 8));
    Poll();
    plant.Cycle();
  }
  // The last alarm toggles.
  void Poll() {
    bits[7] ^= 0x80;
    plant.plc.SetBytes(area, bits);
  }
};

void BM_MessageList20RowsRedrawn(benchmark::State& state) {
  static ListPlant p;
  for (auto _ : state) {
    p.Poll();
    p.plant.Cycle();
  }
  state.counters["rows"] = kListRows;
}
BENCHMARK(BM_MessageList20RowsRedrawn)->Unit(benchmark::kMicrosecond);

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
