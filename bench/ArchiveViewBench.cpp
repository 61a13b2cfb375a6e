// The message archive view on the largest alarm archive (65,535 records):
// decoding the file and filling the list, sorted by time, should take under
// 150 ms; sorting again by the message text under 50 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <unistd.h>

#include "archives/ArchMessages.h"
#include "archives/ui/FrameMessages.h"
#include "platform/Clock.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/MessageArchive.h"
#include "tools/pfbuild/ProjectBuilder.h"

using namespace kv;
using pfbuild::Json;

namespace {

// 65,535 is the largest value the two-byte count fields in the archive header can hold.
constexpr int kCapacity = 65535, kAlarms = 500;

QApplication* App() {
  // The offscreen platform lets the widgets run without a display. A value that is already set is
  // left alone.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt requires argc and argv to stay valid for the life of the application, hence the statics.
  // The application is created once and never deleted.
  static int argc = 1;
  static char name[] = "kv_bench_archives";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// A project with 500 alarms with texts and the largest archive, written to a
// temporary file for the runtime to load.
std::string WriteProject() {
  Json messages = Json::array();
  for (int n = 1; n <= kAlarms; ++n) {
    // Because of n % 37, many texts share a prefix: n = 40 gives "Unit 3 alarm 40". The German
    // text is the same string with "Einheit " in front.
    const std::string en = "Unit " + std::to_string(n % 37) + " alarm " + std::to_string(n);
    messages.push_back({{"number", n}, {"group", n % 3}, {"text", {{"1033", en}, {"1031", "Einheit " + en}}}});
  }
  // 500 / 8 + 1 = 63 bytes gives 504 bits, enough for 500 alarms. The acknowledge area at byte 100
  // starts after byte 62.
  const Json area = {{"area", "M"}, {"type", "BYTE"}, {"byte", 0}, {"size", kAlarms / 8 + 1}};
  const Json ack = {{"area", "M"}, {"type", "BYTE"}, {"byte", 100}, {"size", kAlarms / 8 + 1}};
  const Json d = {{"language", 1033},
                  {"project", {{"deviceType", "0x07000000"}, {"width", 320}, {"height", 240}}},
                  {"screens", Json::array({Json{{"number", 1}}})},
                  {"alarms",
                   {{"format", 2},
                    {"statusChars", Json::array({"K", "G", "Q"})},
                    {"capacity", kCapacity},
                    {"bits", area},
                    {"acknowledge", ack},
                    {"messages", messages}}}};
  std::vector<uint8_t> file;
  pfbuild::BuildError err;
  if (!pfbuild::BuildProject(d, pfbuild::BuildServices{}, &file, &err)) {
    std::fprintf(stderr, "archive project: %s\n", err.ToString().c_str());
    std::abort();
  }
  // mkstemp replaces the XXXXXX in this buffer in place and opens the file, so the returned path
  // is the real name.
  char path[] = "/tmp/kv_bench_archives_XXXXXX";
  const int fd = mkstemp(path);
  // A failed open or a short write stops the run before a broken project can be loaded.
  if (fd < 0 || write(fd, file.data(), file.size()) != ssize_t(file.size())) std::abort();
  close(fd);
  return path;
}

// A full ring that wrapped a third of the way in, records a few seconds apart
// in writing order, numbers and states at random.
std::vector<uint8_t> FullArchive() {
  // A 16-byte header plus 65,535 records of 16 bytes each makes 1,048,576 bytes.
  std::vector<uint8_t> bytes(16 + 16 * size_t(kCapacity), 0);
  const uint16_t sig = alarms::ArchiveSignature(alarms::MessageKind::kAlarm, 2);
  // 65,535 / 3 = 21,845, so the next write lands at byte 16 + 16 × 21,845 = 349,536.
  const uint32_t next = 16 + 16 * uint32_t(kCapacity / 3);
  // The header is little-endian: the signature sits in bytes 0–1, 65,535 goes into both 16-bit
  // fields at bytes 4 and 6 to mark the ring full, and the next-write offset sits in bytes 8–11.
  bytes[0] = uint8_t(sig), bytes[1] = uint8_t(sig >> 8);
  bytes[4] = uint8_t(kCapacity), bytes[5] = uint8_t(kCapacity >> 8);
  bytes[6] = uint8_t(kCapacity), bytes[7] = uint8_t(kCapacity >> 8);
  for (int i = 0; i < 4; ++i) bytes[8 + size_t(i)] = uint8_t(next >> (8 * i));
  // The fixed seed makes every run decode and sort the same archive.
  std::mt19937 rng(7);
  for (int k = 0; k < kCapacity; ++k) {
    // Writing order k lands in the slot after the next-write offset.
    const size_t slot = (size_t(kCapacity / 3) + size_t(k)) % size_t(kCapacity);
    const int seconds = k * 7;
    alarms::MessageRecord r;
    // The fields are in BCD. For example, k = 1,000 gives 7,000 seconds, which is day 1, hour 1,
    // minute 56, second 40. The largest k reaches only day 6, well under the wrap at 28.
    const int day = 1 + (seconds / 86400) % 28, hour = (seconds / 3600) % 24, minute = (seconds / 60) % 60;
    r.stamp = {0x24, 0x03, ToBcd(day), ToBcd(hour), ToBcd(minute), ToBcd(seconds % 60), 0, 1};
    r.number = uint16_t(1 + rng() % kAlarms);
    // Each record gets one of the four states 1, 2, 4 or 5.
    r.state = uint8_t(std::array<int, 4>{1, 2, 4, 5}[rng() % 4]);
    r.value = rng();
    alarms::EncodeRecord(r, 2, std::span<uint8_t, 16>(bytes.data() + 16 + 16 * slot, 16));
  }
  return bytes;
}

struct Rig {
  Rig() {
    // The application must exist before any widget is created. Once the runtime has loaded the
    // temporary project file, the file is no longer needed.
    App();
    const std::string path = WriteProject();
    if (!rt.LoadProject(path)) std::abort();
    std::remove(path.c_str());
    rt.SetLanguage(1033);
  }
  // Members are built in declaration order. The host takes the clock and the runtime takes the
  // host, so this order must stay.
  SystemClock clock;
  ManualRuntimeHost host{clock};
  TKVPictoformRT rt{host};
  // The archive bytes are built once and reused by every iteration and by both benchmarks.
  std::vector<uint8_t> file = FullArchive();
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_DecodeFillAndSortByTime(benchmark::State& state) {
  Rig& rig = TheRig();
  TKVArchAlarms archive(&rig.rt);
  TFrameMessages frame(archive);
  frame.resize(800, 600);
  for (auto _ : state) {
    // The archive is reloaded from the bytes on every iteration, so decoding is part of the
    // timing.
    if (archive.LoadFromStream(&rig.file, false) != kArchOk) std::abort();
    frame.Refill();
    frame.lvMessages->sortByColumn(kMsgColTime, Qt::AscendingOrder);
    // Laying out the items now, rather than when the event loop would, puts the layout cost inside
    // the timed iteration.
    frame.lvMessages->doItemsLayout();
    benchmark::DoNotOptimize(frame.model()->index(0, 0).data());
  }
  // The check after the loop confirms that every ring record became a row.
  if (frame.model()->rowCount() != kCapacity) std::abort();
  state.counters["rows"] = frame.model()->rowCount();
}
BENCHMARK(BM_DecodeFillAndSortByTime)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_ResortByText(benchmark::State& state) {
  Rig& rig = TheRig();
  TKVArchAlarms archive(&rig.rt);
  // The archive is loaded once, outside the loop, so only the re-sorting and layout are timed.
  if (archive.LoadFromStream(&rig.file, false) != kArchOk) std::abort();
  TFrameMessages frame(archive);
  frame.resize(800, 600);
  // The first text sort therefore starts from time order, as it would after the view opens.
  frame.lvMessages->sortByColumn(kMsgColTime, Qt::AscendingOrder);
  bool descending = false;
  for (auto _ : state) {
    // Alternate the direction so every round really moves the rows.
    frame.lvMessages->sortByColumn(kMsgColText, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    frame.lvMessages->doItemsLayout();
    descending = !descending;
    benchmark::DoNotOptimize(frame.model()->index(0, 3).data());
  }
}
BENCHMARK(BM_ResortByText)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
