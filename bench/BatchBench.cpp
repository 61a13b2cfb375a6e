// The command-line archive modes end to end, as a scheduled job runs them:
// the kestralview process against the soft PLC over loopback.
//  - data_archive reading a 4 MB file, next to `kv-s7 get` of the same file
//    in the same run (counter "ratio" = batch time / kv-s7 time; goal <= 1.1);
//  - alarm_archive converting a full 65,535-record alarm archive to text
//    (goal: under 1 s).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <chrono>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/alarms/MessageArchive.h"
#include "tools/pfbuild/ProjectBuilder.h"
#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"

// posix_spawn needs the environment explicitly, and passing environ hands the children this
// process's environment.
extern char** environ;

namespace fs = std::filesystem;
using kv::pfbuild::Json;

namespace {

// 4 << 20 is 4,194,304 bytes.
constexpr size_t kDataSize = 4u << 20;
constexpr int kAlarmRecords = 65535;

fs::path TempFolder() {
  // mkdtemp fills in the XXXXXX in the string's buffer in place. Each benchmark gets a fresh
  // folder that it removes at the end.
  std::string dir = (fs::temp_directory_path() / "kv-bench-batch-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  return dir;
}

void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
  fs::create_directories(p.parent_path());
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the soft PLC serves it.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

// Runs a program to its end; the exit code, or -1.
int Run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes to /dev/null so that its messages stay out of the benchmark output.
  // stdout is inherited unchanged.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path to the program.
  const int r = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed spawn returns -1, the same result as a process that did not exit normally.
  if (r != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double TimeRun(const std::vector<std::string>& argv, int* code) {
  // The measured span covers starting, running and waiting for the whole process.
  const auto t0 = std::chrono::steady_clock::now();
  *code = Run(argv);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct SoftPlc {
  explicit SoftPlc(const fs::path& medium) {
    // The raw string literals keep the JSON quotes as they are. The medium folder path is inserted
    // between them unescaped.
    const std::string cfg = R"({"medium": {"folder": ")" + medium.string() + R"("}})";
    kv::plcsim::PlcConfig parsed;
    std::string error;
    if (!kv::plcsim::ParsePlcConfig(cfg, parsed, error)) std::abort();
    server = std::make_unique<kv::plcsim::PlcServer>(parsed);
    // Port 0 lets the system choose a free port, which port() later reads back for the command
    // lines.
    if (!server->Start("127.0.0.1", 0, error)) std::abort();
  }
  ~SoftPlc() { server->Stop(); }
  std::string port() const { return std::to_string(server->Port()); }
  std::unique_ptr<kv::plcsim::PlcServer> server;
};

void BM_DataArchive4MBVsS7Get(benchmark::State& state) {
  const fs::path dir = TempFolder();
  std::vector<uint8_t> data(kDataSize);
  // i × 31 is truncated to a byte, so the pattern repeats every 256 bytes: byte 9 holds 279 mod
  // 256 = 23.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
  WriteBytes(dir / "medium" / "UserData" / "big.bin", data);
  SoftPlc plc(dir / "medium");
  const std::string out = (dir / "out.bin").string();
  const std::string ref = (dir / "ref.bin").string();
  double batch = 0, s7 = 0;
  for (auto _ : state) {
    int c1 = -1, c2 = -1;
    // Both programs read the same remote file, each into its own output, one after the other in
    // the same iteration.
    const double t = TimeRun({KV_KESTRALVIEW_EXE, "/mode=data_archive", "/r=127.0.0.1", "/p=" + plc.port(),
                              "/archive=big.bin", "/o=" + out},
                             &c1);
    const double g = TimeRun({KV_S7_EXE, "--port", plc.port(), "127.0.0.1", "get", "UserData\\big.bin", ref}, &c2);
    // Each run must exit with 0 and deliver all 4 MB. Otherwise the benchmark is marked failed and
    // the loop stops.
    if (c1 != 0 || c2 != 0 || fs::file_size(out) != kDataSize || fs::file_size(ref) != kDataSize) {
      state.SkipWithError("a transfer failed");
      break;
    }
    // With manual time, only the data_archive run counts as iteration time. The kv-s7 time is only
    // summed.
    state.SetIterationTime(t);
    batch += t;
    s7 += g;
  }
  // kAvgIterations turns the kv-s7 total into average seconds per iteration.
  state.counters["kv_s7_s"] = benchmark::Counter(s7, benchmark::Counter::kAvgIterations);
  // The ratio compares the two totals: 1.2 s of batch against 1.0 s of kv-s7 gives 1.2. The guard
  // yields 0 when no kv-s7 time was collected.
  state.counters["ratio"] = s7 > 0 ? batch / s7 : 0;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kDataSize));
  fs::remove_all(dir);
}
BENCHMARK(BM_DataArchive4MBVsS7Get)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// 100 alarms in group 1, each with English and German texts. 16 bytes give 128 bits, which cover
// them, and the acknowledge area follows at byte 16.
std::vector<uint8_t> AlarmProject() {
  Json messages = Json::array();
  for (int n = 1; n <= 100; ++n)
    messages.push_back({{"number", n}, {"group", 1}, {"text", {{"1033", "Alarm " + std::to_string(n)},
                                                              {"1031", "Alarm Nr. " + std::to_string(n)}}}});
  const Json area = {{"area", "M"}, {"type", "BYTE"}, {"byte", 0}, {"size", 16}};
  const Json ack = {{"area", "M"}, {"type", "BYTE"}, {"byte", 16}, {"size", 16}};
  const Json d = {{"language", 1033},
                  {"project", {{"deviceType", "0x07000000"}, {"width", 320}, {"height", 240}}},
                  {"screens", Json::array({Json{{"number", 1}, {"background", "#000000"}}})},
                  {"alarms",
                   {{"format", 2},
                    {"statusChars", Json::array({"K", "G", "Q"})},
                    {"capacity", kAlarmRecords},
                    {"bits", area},
                    {"acknowledge", ack},
                    {"messages", messages}}}};
  std::vector<uint8_t> file;
  kv::pfbuild::BuildError err;
  if (!kv::pfbuild::BuildProject(d, kv::pfbuild::BuildServices{}, &file, &err)) {
    std::fprintf(stderr, "alarm project: %s\n", err.ToString().c_str());
    std::abort();
  }
  return file;
}

// A full ring: 16 + 16 x 65,535 bytes, the next-write offset in the middle.
std::vector<uint8_t> FullAlarmArchive() {
  std::vector<uint8_t> f(kv::alarms::kFileHeaderSize + kv::alarms::kRecordSize * kAlarmRecords);
  const uint16_t sig = kv::alarms::ArchiveSignature(kv::alarms::MessageKind::kAlarm, 2);
  // The next-write offset is 16 + 16 × 30,000 = 480,016, the start of slot 30,000.
  const uint32_t next = kv::alarms::kFileHeaderSize + kv::alarms::kRecordSize * 30000;
  // Signature, 2 unused bytes, capacity, count, next-write offset (little-endian).
  const uint8_t head[] = {uint8_t(sig), uint8_t(sig >> 8), 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, uint8_t(next),
                          uint8_t(next >> 8), uint8_t(next >> 16), uint8_t(next >> 24)};
  std::copy(std::begin(head), std::end(head), f.begin());
  // Record i is written to slot i in file order.
  for (int i = 0; i < kAlarmRecords; ++i) {
    kv::alarms::MessageRecord r;
    // The hour byte runs from 0x10 to 0x19 and the second byte from 0 to 9, so every value stays a
    // valid BCD digit.
    r.stamp = {0x24, 0x05, 0x17, uint8_t(0x10 + i % 10), 0x30, uint8_t(i % 10), 0, 6};
    r.state = uint8_t(1 + i % 4);
    r.number = uint16_t(1 + i % 100);
    r.value = uint32_t(i);
    kv::alarms::EncodeRecord(r, 2, std::span<uint8_t, 16>(f.data() + 16 + 16 * size_t(i), 16));
  }
  return f;
}

void BM_AlarmArchiveText65535(benchmark::State& state) {
  const fs::path dir = TempFolder();
  WriteBytes(dir / "panel.pfbin", AlarmProject());
  const std::vector<uint8_t> archive = FullAlarmArchive();
  WriteBytes(dir / "medium" / "alarm.bin", archive);
  // The reader must accept the ring, or the benchmark measures a refusal.
  kv::alarms::ArchiveContents check;
  // The ring is checked once, outside the timed runs, and must yield all 65,535 records.
  if (!kv::alarms::ReadArchive(archive, 2, &check) || check.records.size() != size_t(kAlarmRecords)) std::abort();
  SoftPlc plc(dir / "medium");
  const std::string out = (dir / "alarms.csv").string();
  for (auto _ : state) {
    int code = -1;
    const double t = TimeRun({KV_KESTRALVIEW_EXE, "/mode=alarm_archive", "/r=127.0.0.1", "/p=" + plc.port(),
                              "/v=" + (dir / "panel.pfbin").string(), "/o=" + out},
                             &code);
    // A text file under 40 bytes per record (2,621,400 bytes in all) counts as a failed
    // conversion.
    if (code != 0 || fs::file_size(out) < size_t(kAlarmRecords) * 40) {
      state.SkipWithError("the conversion failed");
      break;
    }
    state.SetIterationTime(t);
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_AlarmArchiveText65535)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
