// Reading a 4 MB file from the soft PLC's data medium over loopback, at PDU
// 960 and 240. Reports MB/s and the ratio to the bound that the payload per
// answer and the measured round trip of a one-answer exchange set.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"
#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

// 4 << 20 is 4,194,304 bytes.
constexpr size_t kFileSize = 4u << 20;

void BM_FileRead(benchmark::State& state) {
  const int pdu = static_cast<int>(state.range(0));
  // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's writable buffer.
  std::string dir = (fs::temp_directory_path() / "kv-bench-medium-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  {
    std::vector<char> data(kFileSize);
    // Each byte is the low byte of i * 31, which gives a repeating pattern rather than zeros.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
    std::ofstream(fs::path(dir) / "big.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    // A 4-byte file that one answer completes, used to measure the round trip.
    std::ofstream(fs::path(dir) / "one.bin", std::ios::binary).write(data.data(), 4);
  }
  const std::string cfg =
      R"({"cpu": {"pdu_size": )" + std::to_string(pdu) + R"(}, "medium": {"folder": ")" + dir + R"("}})";
  plcsim::PlcConfig parsed;
  std::string error;
  if (!plcsim::ParsePlcConfig(cfg, parsed, error)) std::abort();
  plcsim::PlcServer plc(parsed);
  if (!plc.Start("127.0.0.1", 0, error)) std::abort();
  TS7Connection c;
  std::atomic<size_t> received{0};
  // Sums the byte counts that synch-data progress reports carry, and the timed loop compares the
  // total with the file size.
  c.OnWorkProgress = [&received](TS7Connection*, int id, const void* d) {
    if (id == kJobSynchData && d != nullptr) received += static_cast<const TS7DataRecord*>(d)->count;
  };
  c.SetHost("127.0.0.1");
  c.SetRemoteTcpPort(plc.Port());
  c.SetLocalTsap("0100");
  c.SetRemoteTsap("0202");
  if (c.ConnectAndWait() != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  const uint8_t group = s7proto::kFileGroupRequest;
  // Round trip of an exchange that one answer completes.
  const int kPings = 200;
  auto t0 = std::chrono::steady_clock::now();
  // The average over 200 small reads gives the round trip per exchange.
  for (int i = 0; i < kPings; ++i) c.PLC_SynchData(group, s7proto::kSubFileRead, "one.bin", 7, true, true);
  const double rtt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kPings;

  size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // Reset on each pass, so a short read shows up even after earlier complete ones.
    received = 0;
    if (c.PLC_SynchData(group, s7proto::kSubFileRead, "big.bin", 7, true, true) != 0 || received != kFileSize) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += kFileSize;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  // The payload per answer is the packet size less 26 bytes: a packet size of 960 gives 934 bytes,
  // and at a 100 µs round trip the bound is 9.34 MB/s.
  const double perAnswer = static_cast<double>(c.GetPacketSize() - 26);
  const double bound = perAnswer / rtt;  // bytes per second
  state.counters["MB"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["bound_MB/s"] = bound / 1e6;
  state.counters["rtt_us"] = rtt * 1e6;
  // Goal: within 1.5x of the bound, i.e. this ratio at most 1.5.
  if (bytes > 0) state.counters["bound_ratio"] = bound / (static_cast<double>(bytes) / elapsed);
  // Disconnects before stopping the soft PLC and removing the folder.
  c.Disconnect();
  plc.Stop();
  fs::remove_all(dir);
}
BENCHMARK(BM_FileRead)->Arg(960)->Arg(240)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
