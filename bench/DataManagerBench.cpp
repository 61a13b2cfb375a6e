// Data manager speed: how many S7 requests one poll of a 300-variable screen
// takes (against the soft PLC on loopback), and the CPU time of an idle
// cycle and of 300 value look-ups.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datamgr/Datamgr.h"
#include "tools/plcsim/PlcServer.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kDbs[] = {10, 11, 12};
constexpr int kVariables = 300;

// A screen as a panel project has it: runs of mixed types with gaps between
// groups, bits packed into bytes, a few strings; three data blocks and flags.
std::vector<TDMGR_VarRef> MakeScreen() {
  struct Kind {
    uint8_t type;
    uint16_t size;
  };
  static constexpr Kind kKinds[] = {{kDmgrInt, 2},  {kDmgrReal, 4},   {kDmgrBool, 1},    {kDmgrBool, 1},
                                    {kDmgrWord, 2}, {kDmgrDInt, 4},   {kDmgrS5Time, 2},  {kDmgrByte, 1},
                                    {kDmgrBool, 1}, {kDmgrCounter, 2}, {kDmgrDWord, 4},  {kDmgrChar, 1}};
  std::vector<TDMGR_VarRef> out;
  const uint8_t areas[] = {kDmgrAreaDataBlock, kDmgrAreaDataBlock, kDmgrAreaDataBlock, kDmgrAreaFlags};
  const int perArea[] = {85, 85, 85, kVariables - 3 * 85};
  for (int a = 0; a < 4; ++a) {
    const uint16_t db = a < 3 ? kDbs[a] : 0;
    uint16_t addr = 0;
    uint8_t bit = 0;
    int made = 0;
    // Two strings per data block, at the block's start.
    if (areas[a] == kDmgrAreaDataBlock) {
      for (int s = 0; s < 2; ++s) {
        out.push_back({areas[a], kDmgrString, db, addr, 22, 0, 20});
        addr = static_cast<uint16_t>(addr + 22);
        ++made;
      }
    }
    for (int i = 0; made < perArea[a]; ++i, ++made) {
      if (i % 20 == 19) addr = static_cast<uint16_t>(addr + 16);  // a group of the next object starts further on
      const Kind k = kKinds[i % std::size(kKinds)];
      if (k.type == kDmgrBool) {
        out.push_back({areas[a], kDmgrBool, db, addr, 1, static_cast<uint8_t>(1u << bit), bit});
        if (++bit == 8) {
          bit = 0;
          ++addr;
        }
        continue;
      }
      if (bit != 0) {
        bit = 0;
        ++addr;
      }
      out.push_back({areas[a], k.type, db, addr, k.size, 0, 0});
      addr = static_cast<uint16_t>(addr + k.size);
    }
  }
  return out;
}

plcsim::PlcConfig Config(int pdu) {
  plcsim::PlcConfig c;
  c.maxPduSize = static_cast<uint16_t>(pdu);
  c.areas.flags = 256;
  for (uint16_t db : kDbs) c.areas.dataBlocks[db] = 1000;
  return c;
}

// One connected manager with the screen registered and started.
struct Rig {
  explicit Rig(int pdu) : server(Config(pdu), [this](const std::string& line) { Log(line); }) {
    std::string error;
    if (!server.Start("127.0.0.1", 0, error)) throw std::runtime_error(error);
    mgr = std::make_unique<TKVDataManager>(clock);
    mgr->SetAddress("127.0.0.1");
    mgr->SetPort(server.Port());
    mgr->SetConnect(true);
    Wait([&] { return !mgr->Paused(); });
    screen = MakeScreen();
    for (const auto& r : screen) mgr->AddScreenVariable(r);
    mgr->StartChannel(0, true);
  }
  ~Rig() {
    mgr.reset();
    server.Stop();
  }
  void Log(const std::string& line) {
    if (line.find(": read ") == std::string::npos) return;
    std::lock_guard<std::mutex> g(m);
    ++reads;
  }
  int Reads() {
    std::lock_guard<std::mutex> g(m);
    return reads;
  }
  int Settled() {
    int last = -1;
    for (int quiet = 0; quiet < 5;) {
      std::this_thread::sleep_for(5ms);
      const int n = Reads();
      quiet = n == last ? quiet + 1 : 0;
      last = n;
    }
    return last;
  }
  template <typename P>
  void Wait(P pred) {
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) throw std::runtime_error("soft PLC did not answer");
      std::this_thread::sleep_for(200us);
    }
  }
  // One poll of the screen channel: cycles until a read starts, then waits for its end.
  void Poll() {
    mgr->StartChannel(0, true);  // due at once
    while (!mgr->JobRunning()) {
      clock.Advance(10);
      mgr->Cycle();
    }
    Wait([&] { return !mgr->JobRunning(); });
  }

  ManualClock clock;
  plcsim::PlcServer server;
  std::unique_ptr<TKVDataManager> mgr;
  std::vector<TDMGR_VarRef> screen;
  std::mutex m;
  int reads = 0;
};

void BM_PollRequests(benchmark::State& state) {
  const int pdu = static_cast<int>(state.range(0));
  Rig rig(pdu);
  rig.Poll();
  // The soft PLC logs a request after answering it: count once its log is quiet.
  int requests = 0, polls = 0, most = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int before = rig.Settled();
    state.ResumeTiming();
    rig.Poll();
    state.PauseTiming();
    const int n = rig.Settled() - before;
    state.ResumeTiming();
    requests += n;
    most = std::max(most, n);
    ++polls;
  }
  const double perPoll = static_cast<double>(requests) / polls;
  state.counters["most_in_one_poll"] = most;
  // The fewest requests that can carry the merged items: limited by the
  // answer's bytes (PDU - 14, each item its data + 4, even) and by the item
  // count a request may hold.
  int cost = 0;
  const auto& entries = rig.mgr->Channel(0)->Requests();
  for (const s7_any& a : entries) cost += (S7DataTypeSize(a.type, a.Count()) + 4 + 1) & ~1;
  const int maxItems = (pdu - 12) / 12;
  const int byItems = (static_cast<int>(entries.size()) + maxItems - 1) / maxItems;
  const int byBytes = (cost + (pdu - 14) - 1) / (pdu - 14);
  state.counters["fewest_possible"] = std::max(byItems, byBytes);
  state.counters["requests_per_poll"] = perPoll;
  state.counters["merged_items"] = rig.mgr->Channel(0)->RequestCount();
  state.counters["one_item_per_request"] = kVariables;
  state.counters["share_of_one_per_request"] = perPoll / kVariables;
  state.counters["goal_share"] = pdu >= 960 ? 1.0 / 25 : 1.0 / 10;
}
BENCHMARK(BM_PollRequests)->Arg(240)->Arg(960)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_CycleNothingDue(benchmark::State& state) {
  Rig rig(960);
  rig.mgr->SetPollInterval(0, 0xFFFFFFF);
  rig.Poll();
  for (auto _ : state) rig.mgr->Cycle();
  if (rig.mgr->JobRunning()) state.SkipWithError("a job started");
}
BENCHMARK(BM_CycleNothingDue)->Unit(benchmark::kNanosecond);

void BM_GetValue300(benchmark::State& state) {
  Rig rig(960);
  rig.Poll();
  int32_t sum = 0;
  for (auto _ : state) {
    for (const auto& r : rig.screen) {
      int32_t v = 0;
      rig.mgr->GetValue(r, &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_GetValue300)->Unit(benchmark::kMicrosecond);

// What a runtime tick costs with nothing due: one cycle and the screen's look-ups.
void BM_TickIdle300(benchmark::State& state) {
  Rig rig(960);
  rig.mgr->SetPollInterval(0, 0xFFFFFFF);
  rig.Poll();
  int32_t sum = 0;
  for (auto _ : state) {
    rig.mgr->Cycle();
    for (const auto& r : rig.screen) {
      int32_t v = 0;
      rig.mgr->GetValue(r, &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TickIdle300)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kv

BENCHMARK_MAIN();
