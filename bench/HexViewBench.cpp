// Painting one screen of the hex view over a 50 MB file, at the start, at a
// random place (a page read from the file each time) and at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <memory>
#include <random>
#include <vector>

#include "components/PFHexView.h"

namespace {

// 50 MiB, which is 52 428 800 bytes and exactly 50 chunks of the 1 MiB buffer below; the source
// must report this size before any timing starts.
constexpr uint64_t k50MB = 50ull * 1024 * 1024;

// A real 50 MB file with varied bytes (written once per run).
std::string MakeFile(const QTemporaryDir& dir) {
  const std::string path = dir.filePath(QStringLiteral("data.bin")).toStdString();
  // If open fails, fd is -1, so the first write fails, the loop stops and Run skips the benchmark
  // at its size check.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<uint8_t> chunk(1 << 20);
  for (uint64_t at = 0; at < k50MB; at += chunk.size()) {
    // Each byte is the low eight bits of (offset × 31) >> 3, so the pattern changes along the
    // file; offset 8 gives 248 >> 3 = 31.
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<uint8_t>((at + i) * 31 >> 3);
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
  }
  ::close(fd);
  return path;
}

void Run(benchmark::State& state, int where) {
  QTemporaryDir dir;
  const std::string path = MakeFile(dir);
  auto source = std::make_shared<kv::THexFileSource>(path);
  if (!source->IsOpen() || source->Size() != k50MB) {
    state.SkipWithError("cannot make the 50 MB file");
    return;
  }
  kv::TPFHexView view;
  view.resize(800, 600);
  view.SetSource(source);
  view.show();
  if (!QTest::qWaitForWindowExposed(&view)) state.SkipWithError("window not shown");
  // A fixed seed makes every run scroll to the same sequence of rows.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int64_t> row(0, view.RowCount() - 1);
  for (auto _ : state) {
    if (where == 0) view.ScrollToRow(0);
    else if (where == 1) view.ScrollToRow(row(rng));
    else view.ScrollToEnd();
    // repaint() paints at once instead of queueing an update, so the paint falls inside the timed
    // iteration.
    view.viewport()->repaint();
  }
}

void BM_HexPaintFirstPage(benchmark::State& state) { Run(state, 0); }
void BM_HexPaintRandomPage(benchmark::State& state) { Run(state, 1); }
void BM_HexPaintLastPage(benchmark::State& state) { Run(state, 2); }
BENCHMARK(BM_HexPaintFirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexPaintRandomPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HexPaintLastPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform is used unless the caller already chose one, so the view can be shown
  // without a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
