// The trend graph control: 65,535 samples of 8 channels painted into a plot
// of about 1,000 pixels, and one zoom step (narrow by one label step and
// paint). The goal is under 10 ms for each.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "components/PFTrendGraph.h"

namespace {

constexpr int kSamples = 65535, kChannels = 8;
int kSpike = 100;  // raw units every 97th sample, about 27 pixels high

std::unique_ptr<kv::TPFTrendGraph> MakeGraph() {
  auto g = std::make_unique<kv::TPFTrendGraph>();
  g->resize(1700, 600);  // eight axes take about 700 pixels; the plot gets the rest
  const Qt::GlobalColor colors[kChannels] = {Qt::red, Qt::blue, Qt::darkGreen, Qt::magenta,
                                             Qt::darkCyan, Qt::darkYellow, Qt::black, Qt::gray};
  for (int c = 0; c < kChannels; ++c) g->AddAxis(QString("Channel %1").arg(c + 1), colors[c], 5, -1000, 1000, 1);
  uint8_t rec[10 + 2 * kChannels] = {0x24, 0x05, 0x17, 0x13, 0x45, 0x09, 0, 6, 0, 0};
  for (int i = 0; i < kSamples; ++i) {
    for (int c = 0; c < kChannels; ++c) {
      const int16_t v = int16_t(900 * std::sin(i / (400.0 + 50 * c)) + (i % 97 == 0 ? kSpike : 0));
      rec[10 + 2 * c] = uint8_t(v);
      rec[11 + 2 * c] = uint8_t(uint16_t(v) >> 8);
    }
    g->AddSample(rec, sizeof rec);
  }
  g->SetXSamples(kSamples);
  return g;
}

void BM_PaintDenseTrend(benchmark::State& state) {
  auto g = MakeGraph();
  QImage img(g->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&img);
    g->PaintTo(p);
  }
  state.counters["plot_px"] = g->plotRect().width();
}
BENCHMARK(BM_PaintDenseTrend)->Unit(benchmark::kMillisecond);

void BM_ZoomStep(benchmark::State& state) {
  auto g = MakeGraph();
  QImage img(g->size(), QImage::Format_RGB32);
  {
    QPainter p(&img);
    g->PaintTo(p);
  }
  for (auto _ : state) {
    // Narrow by one step, and widen back when it no longer can.
    const int before = g->XSamples();
    g->SetXSamples(before - g->step());
    if (g->XSamples() == before) g->SetXSamples(kSamples);
    QPainter p(&img);
    g->PaintTo(p);
  }
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond);

// The axes alone (no samples shown), to tell their share of a paint.
void BM_PaintAxesOnly(benchmark::State& state) {
  auto g = MakeGraph();
  g->ClearSamples();
  QImage img(g->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    QPainter p(&img);
    g->PaintTo(p);
  }
}
BENCHMARK(BM_PaintAxesOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (const char* spike = std::getenv("KV_BENCH_SPIKE")) kSpike = std::atoi(spike);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
