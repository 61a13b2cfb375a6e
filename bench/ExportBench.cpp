// Text export of a full alarm archive: 65,535 records of a 2,000-alarm
// project with texts in four languages, decoded from alarm.bin, built with
// the export builder (texts looked up through the runtime wrapper) and
// written as UTF-16 through a temporary file. The goal is under 300 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "archives/TextExport.h"
#include "platform/Clock.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/MessageArchive.h"
#include "tools/pfbuild/ProjectBuilder.h"

using namespace kv;
using pfbuild::Json;

namespace {

constexpr int kAlarms = 2000;
constexpr uint16_t kCapacity = 65535;
const uint16_t kLanguages[] = {1033, 1031, 1036, 1040};

// Writes a project with 2,000 alarms numbered from 1, each with its number in all four language
// texts, to export.pfbin in dir and returns that path. A build error aborts the run.
std::string BuildProject(const std::filesystem::path& dir) {
  Json messages = Json::array();
  for (int n = 1; n <= kAlarms; ++n) {
    const std::string s = std::to_string(n);
    messages.push_back({{"number", n},
                        {"group", 0},
                        {"text",
                         {{"1033", "Pump " + s + " overload on feeder line"},
                          {"1031", "Pumpe " + s + " Überlast am Zuführstrang"},
                          {"1036", "Pompe " + s + " surcharge sur la ligne"},
                          {"1040", "Pompa " + s + " sovraccarico sulla linea"}}}});
  }
  // One bit per alarm takes 2,000 / 8 = 250 bytes from flag byte 0. The acknowledge area starts at
  // byte 300, so its 250 bytes stay clear of the alarm bits.
  const Json area = {{"area", "M"}, {"type", "BYTE"}, {"byte", 0}, {"size", kAlarms / 8}};
  const Json d = {{"language", 1033},
                  {"project", {{"deviceType", "0x07000000"}, {"width", 320}, {"height", 240}}},
                  {"screens", Json::array({Json{{"number", 1}, {"background", "#000000"}}})},
                  {"alarms",
                   {{"format", 2},
                    {"statusChars", Json::array({"K", "G", "Q"})},
                    {"capacity", kCapacity},
                    {"bits", area},
                    {"acknowledge", {{"area", "M"}, {"type", "BYTE"}, {"byte", 300}, {"size", kAlarms / 8}}},
                    {"messages", messages}}}};
  std::vector<uint8_t> file;
  pfbuild::BuildError err;
  if (!pfbuild::BuildProject(d, pfbuild::BuildServices{}, &file, &err)) {
    std::fprintf(stderr, "export project: %s\n", err.ToString().c_str());
    std::abort();
  }
  const std::string path = (dir / "export.pfbin").string();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  return path;
}

// A full ring whose oldest record sits in the middle.
std::vector<uint8_t> AlarmFile() {
  // A 16-byte header plus 16 bytes per record: 16 + 16 * 65,535 = 1,048,576 bytes.
  std::vector<uint8_t> file(16 + 16 * size_t(kCapacity));
  const uint16_t sig = alarms::ArchiveSignature(alarms::MessageKind::kAlarm, 2);
  // Header fields are written low byte first.
  file[0] = uint8_t(sig), file[1] = uint8_t(sig >> 8);
  file[4] = uint8_t(kCapacity), file[5] = uint8_t(kCapacity >> 8);  // capacity
  file[6] = uint8_t(kCapacity), file[7] = uint8_t(kCapacity >> 8);  // count: the ring is full
  // The offset 16 + 16 * 30,000 = 480,016 is the start of record 30,000, and it is stored low byte
  // first in bytes 8 to 11.
  const uint32_t next = 16 + 16 * 30000;
  for (int b = 0; b < 4; ++b) file[8 + size_t(b)] = uint8_t(next >> (8 * b));
  for (size_t i = 0; i < kCapacity; ++i) {
    alarms::MessageRecord r;
    // Only the fourth stamp byte varies, over eight values. state cycles through 1 to 5 and number
    // through 1 to 2,000, so every alarm number occurs in the archive.
    r.stamp = {0x24, 0x05, 0x17, uint8_t(0x10 + i % 8), 0x45, 0x09, 0, 6};
    r.state = uint8_t(1 + i % 5);
    r.number = uint16_t(1 + i % kAlarms);
    r.value = uint32_t(i * 7919);
    alarms::EncodeRecord(r, 2, std::span<uint8_t, 16>(file.data() + 16 + 16 * i, 16));
  }
  return file;
}

struct Fixture {
  Fixture() {
    // The process id keeps concurrent runs from sharing a folder.
    dir = std::filesystem::temp_directory_path() / ("kv_export_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    rt.LoadProject(BuildProject(dir));
    file = AlarmFile();
    // Each name takes one letter from u'A' + l % 7: 1033 gives "E", 1031 gives "C", 1036 gives "A"
    // and 1040 gives "E".
    for (uint16_t l : kLanguages) options.languages.push_back({l, u"Language " + std::u16string(1, u'A' + l % 7)});
  }
  // Removes the project file and any export written into dir.
  ~Fixture() { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
  SystemClock clock;
  ManualRuntimeHost host{clock};
  TKVPictoformRT rt{host};
  std::vector<uint8_t> file;
  archives::ExportOptions options;
};

// Decodes the archive on every call, so both benchmarks also time the decode. An empty result
// means the archive was refused.
std::u16string Export(Fixture& f) {
  alarms::ArchiveContents c;
  if (!alarms::ReadArchive(f.file, f.rt.GetAlarmFormat(), &c)) {
    std::fprintf(stderr, "alarm.bin refused (format %d, capacity %d)\n", f.rt.GetAlarmFormat(), f.rt.GetArchiveCapacity(0));
    return {};
  }
  archives::MessageExport src;
  src.kind = alarms::MessageKind::kAlarm;
  src.records = c.records;
  // The three status characters come from the project, which was built with "K", "G" and "Q".
  for (int i = 0; i < 3; ++i) src.statusChars[size_t(i)] = f.rt.GetAlarmStatusChar(i);
  // For each record and language, this callback asks the runtime for the text; it captures the
  // fixture by reference.
  src.text = [&](int n, uint16_t lcid) { return f.rt.GetAlarmText(n, lcid); };
  return archives::MessageArchiveText(src, f.options);
}

void BM_ExportAlarmArchiveFourLanguages(benchmark::State& state) {
  Fixture f;
  const std::string out = (f.dir / "alarm.csv").string();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::u16string text = Export(f);
    if (text.empty() || !archives::WriteExportFile(out, text)) state.SkipWithError("export failed");
    // Two bytes per UTF-16 code unit plus two. Only the size from the last pass is reported.
    bytes = 2 + 2 * text.size();
  }
  state.counters["file_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_ExportAlarmArchiveFourLanguages)->Unit(benchmark::kMillisecond);

// The builder alone, without the file.
void BM_BuildAlarmTextFourLanguages(benchmark::State& state) {
  Fixture f;
  // DoNotOptimize keeps the built text from being discarded unused.
  for (auto _ : state) benchmark::DoNotOptimize(Export(f));
}
BENCHMARK(BM_BuildAlarmTextFourLanguages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
