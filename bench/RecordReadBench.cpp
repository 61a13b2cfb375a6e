// Reading in the 500 records of one recipe from the soft PLC's data medium
// through the archive items (the record list, then each record's content),
// compared in the same run with the same files read one after another: over
// the same connection with nothing above it (the floor), and with `kv-s7 get`
// per file as a user would script it. Counters: ms per run and the ratios
// (goal: items / bare reads at most 1.2).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archives/Recipes.h"
#include "archives/tests/S7RecordDevice.h"
#include "platform/Clock.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"
#include "tools/pfbuild/ProjectBuilder.h"
#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"

using namespace kv;
namespace fs = std::filesystem;
using pfbuild::Json;

namespace {

constexpr int kRecords = 500;

std::string BuildProject(const fs::path& dir) {
  auto m = [](const char* type, int byte) { return Json{{"area", "M"}, {"type", type}, {"byte", byte}}; };
  Json elements = Json::array();
  for (int i = 0; i < 8; ++i)
    elements.push_back({{"name", "Value " + std::to_string(i)}, {"var", m("INT", 2 * i)}, {"lower", -1000},
                        {"upper", 1000}, {"default", i}, {"decimals", 1}});
  elements.push_back({{"name", "Temp"}, {"var", m("REAL", 20)}, {"lower", 0.0}, {"upper", 250.0}, {"default", 20.5},
                      {"decimals", 1}});
  const Json d = {{"language", 1033},
                  {"project", {{"deviceType", "0x07000000"}, {"width", 320}, {"height", 240}}},
                  {"screens", Json::array({Json{{"number", 1}, {"background", "#000000"}}})},
                  {"recipes", Json::array({Json{{"id", 5}, {"name", "Bread"}, {"elements", elements}}})}};
  std::vector<uint8_t> file;
  pfbuild::BuildError err;
  if (!pfbuild::BuildProject(d, pfbuild::BuildServices{}, &file, &err)) {
    std::fprintf(stderr, "record project: %s\n", err.ToString().c_str());
    std::abort();
  }
  const std::string path = (dir / "records.pfbin").string();
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  return path;
}

struct Fixture {
  Fixture() {
    dir = fs::temp_directory_path() / ("kv_record_bench_" + std::to_string(::getpid()));
    fs::create_directories(dir / "medium" / "Recipes" / "Bread");
    if (!rt.LoadProject(BuildProject(dir))) std::abort();
    std::vector<uint8_t> record;
    if (rt.WriteRecordHeader(u"Bread", &record) != 0) std::abort();
    for (int i = 0; i < kRecords; ++i)
      std::ofstream(dir / "medium" / "Recipes" / "Bread" / ("record" + std::to_string(i) + ".rec"), std::ios::binary)
          .write(reinterpret_cast<const char*>(record.data()), std::streamsize(record.size()));
    const std::string cfg = R"({"cpu": {"pdu_size": 960}, "medium": {"folder": ")" + (dir / "medium").string() + R"("}})";
    plcsim::PlcConfig parsed;
    std::string error;
    if (!plcsim::ParsePlcConfig(cfg, parsed, error)) std::abort();
    plc = std::make_unique<plcsim::PlcServer>(parsed);
    if (!plc->Start("127.0.0.1", 0, error)) std::abort();
    if (!device.Connect(plc->Port())) std::abort();
  }
  ~Fixture() {
    plc->Stop();
    fs::remove_all(dir);
  }
  fs::path dir;
  SystemClock clock;
  ManualRuntimeHost host{clock};
  TKVPictoformRT rt{host};
  std::unique_ptr<plcsim::PlcServer> plc;
  // One connection for both ways of reading, so they differ only in what runs above it.
  test::S7RecordDevice device;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Through the archive items: the list of the recipe, then every record's content.
double ReadThroughItems(Fixture& f, double* listSeconds) {
  SetArchDevice(&f.device);
  const auto t0 = std::chrono::steady_clock::now();
  TKVRecList list(&f.rt);
  if (list.ReadIn("127.0.0.1", f.plc->Port(), false) != 0) return -1;
  *listSeconds += Seconds(t0);
  TKVRecipe* recipe = list.FindRecipe("Bread");
  if (!recipe || recipe->Count != kRecords) return -1;
  for (TKVRecord* r : recipe->Records())
    if (!r->FetchContent()) return -1;
  const double s = Seconds(t0);
  SetArchDevice(nullptr);
  return s;
}

// The same files read one after another over the same connection, nothing above it.
double ReadBare(Fixture& f) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecords; ++i) {
    const TKVDeviceRead r = f.device.ReadInRecord("127.0.0.1", f.plc->Port(), "Bread", "record" + std::to_string(i));
    if (r.errorState != 0) return -1;
  }
  return Seconds(t0);
}

// `kv-s7 get` once per file, as a script would read them.
double ReadWithCli(Fixture& f) {
  const fs::path out = f.dir / "cli";
  fs::create_directories(out);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecords; ++i) {
    const std::string cmd = std::string(KV_S7_PATH) + " --port " + std::to_string(f.plc->Port()) +
                            " 127.0.0.1 get 'Recipes\\Bread\\record" + std::to_string(i) + ".rec' '" +
                            (out / ("r" + std::to_string(i))).string() + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
  }
  return Seconds(t0);
}

void BM_RecordReadIn(benchmark::State& state) {
  Fixture f;
  double items = 0, bare = 0, cli = 0, listing = 0;
  int runs = 0;
  for (auto _ : state) {
    const double a = ReadThroughItems(f, &listing), b = ReadBare(f);
    if (a < 0 || b < 0) {
      state.SkipWithError("read failed");
      return;
    }
    items += a, bare += b, ++runs;
  }
  cli = ReadWithCli(f);
  state.counters["items_ms"] = 1000 * items / runs;
  state.counters["bare_ms"] = 1000 * bare / runs;
  state.counters["list_ms"] = 1000 * listing / runs;  // the one listing the items read first
  state.counters["ratio_to_bare"] = items / bare;
  if (cli > 0) {
    state.counters["kv_s7_get_ms"] = 1000 * cli;
    state.counters["ratio_to_kv_s7_get"] = (items / runs) / cli;
  }
}
BENCHMARK(BM_RecordReadIn)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
