// The alarm step and the archive step on a large table: format 2, 2,000
// alarms in a 250-byte area, 200 of them coming (and, the next cycle, going)
// at once, with values and a 1,000-record alarm.bin. The goal is under 200
// microseconds for both steps of one such cycle, with no allocation.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/ProjectFile.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/tests/AllocationCounter.h"
#include "runtime/tests/QuietPlcData.h"
#include "tools/pfbuild/ProjectBuilder.h"

using namespace kv;
using pfbuild::Json;

namespace {

constexpr int kAlarms = 2000, kChanging = 200, kAreaBytes = kAlarms / 8;
// The offsets keep the three PLC ranges apart: alarm bits at bytes 0 to 249, acknowledge bits at
// 300 to 549, and value words from 600 up to at most 600 + 2 × 99 = 798.
constexpr uint16_t kAreaByte = 0, kAckByte = 300, kValueByte = 600;

// The PLC as the steps see it: two fixed bit areas and one value per alarm.
class TablePlc final : public test::QuietPlcData {
 public:
  // The value reported is the reference's own byte address, so each value word yields a fixed
  // number and no value table is needed.
  int GetValue(const TDMGR_VarRef& ref, int32_t* value) override {
    *value = ref.address;
    return 0;
  }
  int GetBytes(const TDMGR_VarRef& ref, std::span<uint8_t> out) override {
    // A request at kAreaByte reads the alarm bits and any other address reads the acknowledge
    // bits. As many bytes as the caller's span holds are copied from the start of the chosen
    // array.
    const uint8_t* src = ref.address == kAreaByte ? area.data() : ack.data();
    std::copy(src, src + out.size(), out.begin());
    return 0;
  }
  // Toggle writes area; ack is never written here, so it stays zero.
  std::array<uint8_t, kAreaBytes> area{}, ack{};
};

Json Area(int byte) { return {{"area", "M"}, {"type", "BYTE"}, {"byte", byte}, {"size", kAreaBytes}}; }

// Only even-numbered alarms get a value. n % 100 folds their addresses onto 50 words: alarms 2 and
// 102 both read byte 604. Groups cycle through 0 to 3. The build must succeed, or there is nothing
// to measure.
std::vector<uint8_t> BuildProject() {
  Json messages = Json::array();
  for (int n = 1; n <= kAlarms; ++n) {
    Json m = {{"number", n}, {"group", n % 4}};
    if (n % 2 == 0) m["value"] = {{"area", "M"}, {"type", "INT"}, {"byte", kValueByte + 2 * (n % 100)}};
    messages.push_back(m);
  }
  const Json d = {{"language", 1033},
                  {"project", {{"deviceType", "0x07000000"}, {"width", 320}, {"height", 240}}},
                  {"screens", Json::array({Json{{"number", 1}, {"background", "#000000"}}})},
                  {"alarms",
                   {{"format", 2},
                    {"statusChars", Json::array({"K", "G", "Q"})},
                    {"capacity", 1000},
                    {"bits", Area(kAreaByte)},
                    {"acknowledge", Area(kAckByte)},
                    {"messages", messages}}}};
  std::vector<uint8_t> file;
  pfbuild::BuildError err;
  if (!pfbuild::BuildProject(d, pfbuild::BuildServices{}, &file, &err)) {
    std::fprintf(stderr, "alarm project: %s\n", err.ToString().c_str());
    std::abort();
  }
  return file;
}

struct Plant {
  ProjectFile project;
  RuntimeImage image;
  RetainStore retain;
  TablePlc plc;
  RuntimeContext ctx;
  bool raised = false;

  Plant() {
    if (project.LoadFromBytes(BuildProject()) != 0) std::abort();
    ClearRuntimeState(ctx);
    BindRuntimeContext(ctx, &project, &image, &retain, nullptr, nullptr, &plc);
    // The trailing slash is needed because file names are appended to this folder directly, as in
    // the next line but one.
    ctx.archiveFolder = (std::filesystem::temp_directory_path() / "kv-bench-alarms").string() + "/";
    std::filesystem::create_directories(ctx.archiveFolder);
    // Deleting any earlier alarm.bin makes every run start with the archive that the first Step
    // writes.
    std::filesystem::remove(ctx.archiveFolder + "alarm.bin");
    // An empty alarm state would leave the steps with no work, so the run stops instead.
    if (LoadRuntimeImage(ctx) != 0 || ctx.alarmState.empty()) std::abort();
    // Running one cycle here keeps the creation of alarm.bin out of the timed loop.
    Step();  // creates alarm.bin
  }
  // Every tenth alarm comes, then goes in the next cycle.
  void Toggle() {
    // The first call raises the alarms and the next one clears them, so consecutive iterations
    // alternate between coming and going.
    raised = !raised;
    for (int i = 0; i < kChanging; ++i) {
      // The stride is 2000 / 200 = 10. For example, i = 13 gives k = 130, which is byte 16 with
      // mask 1 << 2 = 0x04.
      const int k = i * (kAlarms / kChanging);
      const uint8_t m = static_cast<uint8_t>(1u << (k % 8));
      if (raised) plc.area[size_t(k / 8)] |= m;
      else plc.area[size_t(k / 8)] &= static_cast<uint8_t>(~m);
    }
  }
  void Step() {
    // Advancing the clock by one cycle before the two steps gives each cycle its own time.
    ctx.now += TKVPictoformRT::kCycleMs;
    alarms::AlarmStep(ctx);
    alarms::ArchiveStep(ctx);
  }
};

void BM_AlarmAndArchiveStep200Of2000Changing(benchmark::State& state) {
  // The function-local static is built once per process, on the first call, so the project build
  // and the first archive write stay out of the timing.
  static Plant p;
  long allocations = 0;
  for (auto _ : state) {
    p.Toggle();
    test::CountAllocations(true);
    p.Step();
    test::CountAllocations(false);
    // Only Step runs between the two CountAllocations calls. Toggle is timed but its allocations
    // are not counted.
    allocations += test::Allocations();
  }
  state.counters["changes"] = kChanging;
  // kAvgIterations divides the summed count by the number of iterations, which gives allocations
  // per cycle.
  state.counters["allocs/cycle"] = benchmark::Counter(double(allocations), benchmark::Counter::kAvgIterations);
  // The count depends on whether the last iteration raised or cleared the 200 alarms.
  state.counters["listed"] = double(alarms::ActiveCount(p.ctx, alarms::MessageKind::kAlarm));
}
BENCHMARK(BM_AlarmAndArchiveStep200Of2000Changing)->Unit(benchmark::kMicrosecond);

void BM_AlarmStepNothingChanging(benchmark::State& state) {
  // This Plant is separate from the one above and is never toggled, so its bit area stays zero and
  // each Step only advances time.
  static Plant p;
  for (auto _ : state) p.Step();
}
BENCHMARK(BM_AlarmStepNothingChanging)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
