// The host window repaints only what a cycle changed. Run over the demo
// plant's screens with values, alarms, a screen change and a language change,
// the window built up from those partial repaints must show exactly what a
// repaint of the whole window shows, at every zoom; and a cycle without a
// change paints nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QtTest/QTest>
#include <bit>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/draw/Graphic.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/ui/TPFRT_Screen.h"

using namespace kv;

namespace {

// The demo plant's variables.
TDMGR_VarRef DbInt(int byte) { return {kDmgrAreaDataBlock, kDmgrInt, 1, uint16_t(byte), 2, 0, 0}; }
TDMGR_VarRef DbReal(int byte) { return {kDmgrAreaDataBlock, kDmgrReal, 1, uint16_t(byte), 4, 0, 0}; }
// Overview: level, temperature, batches and pressure; the gauge screen
// shows DBW6 with its pointer.
const TDMGR_VarRef kLevel = DbInt(0), kTemperature = DbReal(2), kGauge = DbInt(6), kBatches = DbInt(8),
                   kPressure = DbInt(10);
const TDMGR_VarRef kAlarmBits{kDmgrAreaFlags, kDmgrByte, 0, 100, 2, 0, 0};

// Records the region of every paint event the window gets.
class PaintSpy final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      region += static_cast<QPaintEvent*>(e)->region();
      ++events;
    }
    return false;
  }
  void Reset() {
    region = QRegion();
    events = 0;
  }
  QRegion region;
  int events = 0;
};

struct Step {
  const char* name;
  std::function<void(PlcValueTable&, RuntimeContext&)> change;
  bool paints;  // whether the window must repaint anything
};

void SetReal(PlcValueTable& plc, const TDMGR_VarRef& ref, float v) { plc.Set(ref, std::bit_cast<int32_t>(v)); }

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps{
      {"nothing changed", [](PlcValueTable&, RuntimeContext&) {}, false},
      {"tank level", [](PlcValueTable& p, RuntimeContext&) { p.Set(kLevel, 57); }, true},
      {"temperature", [](PlcValueTable& p, RuntimeContext&) { SetReal(p, kTemperature, 71.25f); }, true},
      {"two corners at once",
       [](PlcValueTable& p, RuntimeContext&) {
         p.Set(kBatches, 4711);
         p.Set(kPressure, 48);
       },
       true},
      {"still nothing", [](PlcValueTable&, RuntimeContext&) {}, false},
      {"every value",
       [](PlcValueTable& p, RuntimeContext&) {
         p.Set(kLevel, 93);
         SetReal(p, kTemperature, 48.5f);
         p.Set(kGauge, 1350);
         p.Set(kBatches, 4712);
         p.Set(kPressure, 9);
       },
       true},
      {"an alarm comes", [](PlcValueTable& p, RuntimeContext&) { p.SetBytes(kAlarmBits, {0x01, 0x00}); }, true},
      {"a second alarm", [](PlcValueTable& p, RuntimeContext&) { p.SetBytes(kAlarmBits, {0x03, 0x00}); }, true},
      {"tank level falls", [](PlcValueTable& p, RuntimeContext&) { p.Set(kLevel, 6); }, true},
      {"the gauge screen", [](PlcValueTable&, RuntimeContext& c) { RequestScreen(c, 2); }, true},
      {"its first drawing", [](PlcValueTable&, RuntimeContext&) {}, true},
      {"the pointer moves", [](PlcValueTable& p, RuntimeContext&) { p.Set(kGauge, 420); }, true},
      {"German", [](PlcValueTable&, RuntimeContext& c) { RequestLanguage(c, 1031); }, true},
      {"the pointer again", [](PlcValueTable& p, RuntimeContext&) { p.Set(kGauge, 1190); }, true},
      {"back to the overview", [](PlcValueTable&, RuntimeContext& c) { RequestScreen(c, 1); }, true},
      {"its first drawing again", [](PlcValueTable&, RuntimeContext&) {}, true},
      {"alarms go", [](PlcValueTable& p, RuntimeContext&) { p.SetBytes(kAlarmBits, {0x00, 0x00}); }, true},
      {"quiet at last", [](PlcValueTable&, RuntimeContext&) {}, false},
  };
  return steps;
}

// The runtime on the demo plant in RUN, drawing into a real host window.
struct LivePlant {
  ProjectFile project;
  TPFRT_Screen window;
  std::unique_ptr<TPFRT_Graphic> graphic;
  std::unique_ptr<RuntimeImage> image = std::make_unique<RuntimeImage>();
  std::unique_ptr<RetainStore> retain = std::make_unique<RetainStore>();
  PlcValueTable plc;
  RuntimeContext ctx;

  bool Start(const std::vector<uint8_t>& bytes, int clientW, int clientH) {
    if (project.LoadFromBytes(bytes) != 0 || !project.hasInfo()) return false;
    window.SetSwapPixelBytes(project.SwapPixels());
    window.SetCompressedBitmaps(project.CompressedBitmaps());
    window.SetScreenSize(project.info().screenWidth, project.info().screenHeight);
    graphic = std::make_unique<TPFRT_Graphic>(window.Screen());
    graphic->SetProjectData(project.bytes());
    ClearRuntimeState(ctx);
    BindRuntimeContext(ctx, &project, image.get(), retain.get(), graphic.get(), &window, &plc);
    if (LoadRuntimeImage(ctx) != 0) return false;
    plc.Set(kLevel, 40);
    SetReal(plc, kTemperature, 62.0f);
    plc.Set(kGauge, 800);
    plc.Set(kBatches, 120);
    plc.Set(kPressure, 32);
    plc.SetBytes(kAlarmBits, {0x00, 0x00});
    const uint8_t clock[8] = {0x26, 0x03, 0x14, 0x09, 0x30, 0x00, 0x00, 0x00};
    plc.SetPlcClock(clock);
    window.resize(clientW, clientH);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    StartRuntime(ctx);
    Cycle();  // opens the start screen
    Cycle();  // draws its objects
    return true;
  }
  void Cycle() {
    ctx.now += TKVPictoformRT::kCycleMs;
    RuntimeCycle(ctx);
    QCoreApplication::processEvents();
  }
};

std::vector<uint8_t> DemoPlant() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string path = qEnvironmentVariable("KV_SOURCE_DIR").toStdString() + "/examples/demo-plant.json";
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return std::vector<uint8_t>{};
    const test::PfBuildResult r = test::RunPfBuild(test::Json::parse(f.readAll().toStdString()), "repaint-demo");
    return r.exitCode == 0 ? r.bytes : std::vector<uint8_t>{};
  }();
  return bytes;
}

struct Zoom {
  const char* name;
  int percent;
};
const Zoom kZooms[] = {{"100%", 100}, {"300%", 300}, {"125%", 125}, {"67%", 67}, {"500%", 500}};

// The first pixel where two window images differ, as text; empty when none.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a.pixel(x, y)) +
               " against " + std::to_string(b.pixel(x, y));
  return {};
}

TEST(ChangedRepaint, PartialRepaintsShowWhatAWholeRepaintShows) {
  KV_REQUIRE_PFBUILD();
  const std::vector<uint8_t> bytes = DemoPlant();
  ASSERT_FALSE(bytes.empty()) << "the demo plant was not built";
  for (const Zoom& z : kZooms) {
    SCOPED_TRACE(z.name);
    LivePlant plant;
    ProjectFile probe;
    ASSERT_EQ(probe.LoadFromBytes(bytes), 0);
    const int w = probe.info().screenWidth * z.percent / 100, h = probe.info().screenHeight * z.percent / 100;
    ASSERT_TRUE(plant.Start(bytes, w, h));
    PaintSpy spy;
    plant.window.installEventFilter(&spy);
    // What the window shows now: everything painted once.
    QImage shown = plant.window.grab().toImage();
    for (const Step& step : Steps()) {
      SCOPED_TRACE(step.name);
      spy.Reset();
      step.change(plant.plc, plant.ctx);
      plant.Cycle();
      if (!step.paints) {
        EXPECT_EQ(spy.events, 0) << "a cycle without a change painted";
        continue;
      }
      ASSERT_GT(spy.events, 0);
      // Only the changed parts, painted by the window's own paint event over
      // what it showed before.
      // (Rendered where it lies in the window, without a window background:
      // the window paints every pixel itself.)
      plant.window.render(&shown, spy.region.boundingRect().topLeft(), spy.region, QWidget::DrawChildren);
      const QImage whole = plant.window.grab().toImage();
      ASSERT_EQ(FirstDifference(shown, whole), "");
    }
  }
}

// One value changes: the repaint covers that field and not the window.
TEST(ChangedRepaint, OneValuePaintsItsFieldOnly) {
  KV_REQUIRE_PFBUILD();
  const std::vector<uint8_t> bytes = DemoPlant();
  ASSERT_FALSE(bytes.empty()) << "the demo plant was not built";
  ProjectFile probe;
  ASSERT_EQ(probe.LoadFromBytes(bytes), 0);
  LivePlant plant;
  ASSERT_TRUE(plant.Start(bytes, probe.info().screenWidth * 3, probe.info().screenHeight * 3));
  PaintSpy spy;
  plant.window.installEventFilter(&spy);
  plant.plc.Set(kBatches, 121);
  plant.Cycle();
  ASSERT_EQ(spy.events, 1);
  const QRect painted = spy.region.boundingRect();
  // The batch counter's field is 100 x 26 of 480 x 272 screen pixels: at
  // 300 % with the stretch's margin it stays far below a tenth of the window.
  EXPECT_LT(painted.width() * painted.height(), plant.window.width() * plant.window.height() / 10) << painted.width()
                                                                                                 << "x" << painted.height();
  // And the next cycle, with nothing new, paints nothing.
  spy.Reset();
  plant.Cycle();
  EXPECT_EQ(spy.events, 0);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
