// Painting the host window: an 800 x 480 frame buffer stretched to 500 %
// (4000 x 2400 pixels), the whole window and one changed object.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QtTest/QTest>
#include <memory>

#include "runtime/ui/TPFRT_Screen.h"

namespace {

constexpr int kW = 800, kH = 480, kZoom = 5;

std::unique_ptr<kv::TPFRT_Screen> MakeScreen() {
  auto s = std::make_unique<kv::TPFRT_Screen>();
  s->SetScreenSize(kW, kH);
  kv::HostScreen& hs = s->Screen();
  hs.GradientH(0, 0, kW, kH / 2, 0x001F, 0xF800);
  hs.GradientV(0, kH / 2, kW, kH, 0x07E0, 0xFFFF);
  for (int i = 0; i < 200; ++i) hs.FillRect(i * 4, i * 2, i * 4 + 40, i * 2 + 20, uint16_t(i * 327));
  s->resize(kW * kZoom, kH * kZoom);
  return s;
}

// The whole window painted through the widget's own paint event.
void BM_RepaintWholeWindowAt500(benchmark::State& state) {
  auto s = MakeScreen();
  s->show();
  if (!QTest::qWaitForWindowExposed(s.get())) state.SkipWithError("window not shown");
  for (auto _ : state) s->repaint();
}
BENCHMARK(BM_RepaintWholeWindowAt500)->Unit(benchmark::kMillisecond);

// The stretch alone, into an image the size of the window.
void BM_PaintScreenAt500(benchmark::State& state) {
  auto s = MakeScreen();
  QImage target(kW * kZoom, kH * kZoom, QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&target);
    s->PaintScreen(p, target.rect());
    p.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintScreenAt500)->Unit(benchmark::kMillisecond);

// One object of 100 x 40 pixels changed and repainted.
void BM_RepaintChangedObjectAt500(benchmark::State& state) {
  auto s = MakeScreen();
  s->show();
  if (!QTest::qWaitForWindowExposed(s.get())) state.SkipWithError("window not shown");
  uint16_t colour = 0;
  for (auto _ : state) {
    s->Screen().FillRect(300, 200, 400, 240, colour++);
    s->RepaintChanged();
    QApplication::processEvents();
  }
}
BENCHMARK(BM_RepaintChangedObjectAt500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
