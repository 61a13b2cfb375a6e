// S7 client speed: one read round trip against the soft PLC compared with a
// plain TCP ping-pong of the same frame sizes (the floor), the number of
// requests the packing rule needs, and, when KV_BENCH_S7_PORT names a running
// S7 server (bench/s7-vs-snap7.sh starts the snap7 server), 1000 reads of 20
// DB items for comparison with snap7's own client.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "s7/S7Address.h"
#include "s7/S7Connection.h"
#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"

using namespace kv;

namespace {

constexpr int kItems = 20;

std::unique_ptr<plcsim::PlcServer> StartPlc(int pdu, std::atomic<int>* reads = nullptr) {
  std::string cfg = R"({"cpu": {"pdu_size": )" + std::to_string(pdu) +
                    R"(}, "areas": {"flags": 1024, "data_blocks": [{"number": 1, "size": 4000}]}})";
  plcsim::PlcConfig parsed;
  std::string error;
  if (!plcsim::ParsePlcConfig(cfg, parsed, error)) std::abort();
  plcsim::PlcServer::LogSink sink;
  if (reads != nullptr)
    sink = [reads](const std::string& line) {
      if (line.find(": read ") != std::string::npos) ++*reads;
    };
  auto server = std::make_unique<plcsim::PlcServer>(parsed, sink);
  if (!server->Start("127.0.0.1", 0, error)) std::abort();
  return server;
}

bool Connect(TS7Connection& c, uint16_t port, const char* remoteTsap = "0202") {
  c.SetHost("127.0.0.1");
  c.SetRemoteTcpPort(port);
  c.SetLocalTsap("0100");
  c.SetRemoteTsap(remoteTsap);
  return c.ConnectAndWait() == 0;
}

std::vector<s7_any> TwentyWords(uint16_t db = 1) {
  std::vector<s7_any> items;
  for (int i = 0; i < kItems; ++i) items.push_back(s7_any::Make(0x84, db, 4 /*WORD*/, 1, static_cast<uint32_t>(i * 10)));
  return items;
}

void BM_S7ReadRoundTrip(benchmark::State& state) {
  auto plc = StartPlc(960);
  TS7Connection c;
  if (!Connect(c, plc->Port())) {
    state.SkipWithError("connect failed");
    return;
  }
  auto items = TwentyWords();
  std::vector<uint8_t> values(kItems * 2);
  for (auto _ : state) {
    if (c.PLC_Fetch(items.data(), kItems, values.data(), static_cast<int>(values.size()), true) != 0) {
      state.SkipWithError("read failed");
      break;
    }
  }
  c.Disconnect();
  plc->Stop();
}
BENCHMARK(BM_S7ReadRoundTrip)->UseRealTime();

// The same frame sizes as the read above (request 7 + 12 + 2 + 20 x 12 bytes,
// answer 7 + 14 + 20 x 6 bytes) over a plain TCP connection.
void BM_TcpPingPongFloor(benchmark::State& state) {
  const size_t req = 7 + 12 + 2 + kItems * 12, rsp = 7 + 14 + kItems * 6;
  int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(lfd, 1);
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread echo([&] {
    int fd = ::accept(lfd, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> in(req), out(rsp, 1);
    for (;;) {
      size_t got = 0;
      while (got < req) {
        ssize_t n = ::recv(fd, in.data() + got, req - got, 0);
        if (n <= 0) {
          ::close(fd);
          return;
        }
        got += static_cast<size_t>(n);
      }
      ::send(fd, out.data(), rsp, 0);
    }
  });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::vector<char> out(req, 2), in(rsp);
  for (auto _ : state) {
    ::send(fd, out.data(), req, 0);
    size_t got = 0;
    while (got < rsp) {
      ssize_t n = ::recv(fd, in.data() + got, rsp - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  echo.join();
  ::close(lfd);
}
BENCHMARK(BM_TcpPingPongFloor)->UseRealTime();

// Requests that one read of many items needs; reported as counters.
void CountRequests(benchmark::State& state, int pdu, const std::vector<s7_any>& items) {
  std::atomic<int> reads{0};
  auto plc = StartPlc(pdu, &reads);
  TS7Connection c;
  if (!Connect(c, plc->Port())) {
    state.SkipWithError("connect failed");
    return;
  }
  int size = 0;
  for (const auto& it : items) size += S7DataTypeSize(it.type, it.Count());
  std::vector<uint8_t> values(static_cast<size_t>(size));
  int before = reads.load();
  int64_t fetches = 0;
  for (auto _ : state) {
    if (c.PLC_Fetch(items.data(), static_cast<int>(items.size()), values.data(), size, true) != 0) {
      state.SkipWithError("read failed");
      break;
    }
    ++fetches;
  }
  // The soft PLC logs a request just after answering it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  double requests = fetches > 0 ? double(reads.load() - before) / double(fetches) : 0;
  state.counters["requests"] = requests;
  c.Disconnect();
  plc->Stop();
}

void BM_Packing100BytesAtPdu240(benchmark::State& state) {
  std::vector<s7_any> items;
  for (int i = 0; i < 100; ++i) items.push_back(s7_any::Make(0x84, 1, 2 /*BYTE*/, 1, static_cast<uint32_t>(i)));
  CountRequests(state, 240, items);  // 19 items per request: 6
}
BENCHMARK(BM_Packing100BytesAtPdu240)->UseRealTime();

void BM_Packing1000ScatteredAtPdu960(benchmark::State& state) {
  std::vector<s7_any> items;
  for (int i = 0; i < 1000; ++i) {
    // Words, doubles and bytes spread over a data block and the flags.
    uint8_t type = i % 3 == 0 ? 4 : (i % 3 == 1 ? 6 : 2);
    uint8_t area = i % 2 ? 0x84 : 0x83;
    items.push_back(s7_any::Make(area, area == 0x84 ? 1 : 0, type, 1, static_cast<uint32_t>((i * 37) % 1000)));
  }
  CountRequests(state, 960, items);  // at most 79 items per request: 13
}
BENCHMARK(BM_Packing1000ScatteredAtPdu960)->UseRealTime();

// 1000 reads of 20 words of DB2 against an external S7 server.
void BM_Read20ItemsExternal(benchmark::State& state) {
  const char* port = std::getenv("KV_BENCH_S7_PORT");
  if (port == nullptr) {
    state.SkipWithError("KV_BENCH_S7_PORT not set (bench/s7-vs-snap7.sh sets it)");
    return;
  }
  TS7Connection c;
  if (!Connect(c, static_cast<uint16_t>(std::atoi(port)), "0102")) {
    state.SkipWithError("connect failed");
    return;
  }
  auto items = TwentyWords(2);
  std::vector<uint8_t> values(kItems * 2);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      if (c.PLC_Fetch(items.data(), kItems, values.data(), static_cast<int>(values.size()), true) != 0) {
        state.SkipWithError("read failed");
        return;
      }
  }
  c.Disconnect();
}
BENCHMARK(BM_Read20ItemsExternal)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
