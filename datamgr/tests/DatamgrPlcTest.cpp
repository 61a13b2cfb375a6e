// The data manager against the soft PLC on loopback: merged polling with the
// plant simulation running, single-shot reads, writes and their encodings,
// mode following, the clock and the loss of the link. The test drives the
// cycle by hand; answers arrive on the connection's event thread, so every
// wait is on a condition with a generous limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datamgr/Datamgr.h"
#include "platform/Trace.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

namespace kv {
namespace {

using plcsim::CpuMode;
using plcsim::PlcServer;
using namespace std::chrono_literals;

constexpr uint8_t M = kDmgrAreaFlags;
constexpr uint8_t DB = kDmgrAreaDataBlock;
constexpr auto kLimit = 30s;  // generous: the machine may be loaded

TDMGR_VarRef Ref(uint8_t area, uint8_t type, uint16_t db, uint16_t addr, uint16_t size, uint8_t mask = 0,
                 uint8_t bit = 0) {
  return {area, type, db, addr, size, mask, bit};
}

// Lines the soft PLC logs, one per request.
class RequestLog {
 public:
  void Add(const std::string& line) {
    {
      std::lock_guard<std::mutex> g(m_);
      lines_.push_back(line);
    }
    cv_.notify_all();
  }
  // The soft PLC logs a request after answering it: wait for the line.
  bool WaitCount(const std::string& part, int n) {
    std::unique_lock<std::mutex> l(m_);
    return cv_.wait_for(l, kLimit, [&] {
      int c = 0;
      for (const auto& line : lines_) c += line.find(part) != std::string::npos ? 1 : 0;
      return c >= n;
    });
  }
  int Count(const std::string& part) const {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (const auto& l : lines_) n += l.find(part) != std::string::npos ? 1 : 0;
    return n;
  }
  std::vector<std::string> Matching(const std::string& part) const {
    std::lock_guard<std::mutex> g(m_);
    std::vector<std::string> out;
    for (const auto& l : lines_) {
      if (l.find(part) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Trace lines of the manager.
struct TraceCapture {
  std::mutex m;
  std::vector<std::string> lines;
  static void Sink(std::string_view line, void* user) {
    auto* self = static_cast<TraceCapture*>(user);
    std::lock_guard<std::mutex> g(self->m);
    self->lines.emplace_back(line);
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> g(m);
    int n = 0;
    for (const auto& l : lines) n += l == text ? 1 : 0;
    return n;
  }
};

// What the manager's closures report, with a condition to wait on.
struct Events {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> modes;
  std::vector<bool> disconnects;
  std::vector<int> keys;
  std::vector<void*> requests;

  template <typename T>
  void Push(std::vector<T>& v, T x) {
    {
      std::lock_guard<std::mutex> g(m);
      v.push_back(x);
    }
    cv.notify_all();
  }
  bool WaitFor(const std::function<bool()>& pred) {
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, kLimit, pred);
  }
};

class DatamgrPlc : public ::testing::Test {
 protected:
  void StartPlc(nlohmann::json config) {
    plcsim::PlcConfig cfg;
    std::string error;
    ASSERT_TRUE(plcsim::ParsePlcConfig(config.dump(), cfg, error)) << error;
    server_ = std::make_unique<PlcServer>(cfg, [this](const std::string& line) { log_.Add(line); });
    ASSERT_TRUE(server_->Start("127.0.0.1", 0, error)) << error;
  }

  static nlohmann::json Config(int pdu = 960) {
    nlohmann::json c = plcsim::test::BaseConfig();
    c["cpu"]["pdu_size"] = pdu;
    c["simulation"] = nlohmann::json::parse(R"({"tick_ms": 20, "variables": [
        {"address": "DB1.DBW40", "type": "INT", "kind": "ramp", "min": 0, "max": 30000, "period_ms": 2000}]})");
    return c;
  }

  void MakeManager() {
    mgr_ = std::make_unique<TKVDataManager>(clock_);
    mgr_->SetDebugEnable(true);
    mgr_->SetModeClosure([this](int run) { ev_.Push(ev_.modes, run); });
    mgr_->SetDisconnectClosure([this](bool failed) { ev_.Push(ev_.disconnects, failed); });
    mgr_->SetKeyedClosure([this](int key) { ev_.Push(ev_.keys, key); });
  }

  // Connects and waits for the first mode report (RUN in the base configuration).
  void Connect() {
    if (!mgr_) MakeManager();
    mgr_->SetAddress("127.0.0.1");
    mgr_->SetPort(server_->Port());
    mgr_->SetConnect(true);
    ASSERT_TRUE(ev_.WaitFor([&] { return !ev_.modes.empty(); })) << "no mode report after connecting";
  }

  // Calls the cycle as the runtime's timer does until `pred` holds.
  bool PumpUntil(const std::function<bool()>& pred) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < end) {
      clock_.Advance(10);
      mgr_->Cycle();
      if (pred()) return true;
      std::this_thread::sleep_for(1ms);  // lets the event thread answer, as the 10 ms timer would
    }
    return false;
  }

  int32_t Value(const TDMGR_VarRef& r) {
    int32_t v = 0;
    EXPECT_EQ(mgr_->GetValue(r, &v), 0);
    return v;
  }

  std::vector<uint8_t> PlcBytes(uint8_t area, uint16_t db, size_t offset, size_t n) {
    std::vector<uint8_t> b(n);
    EXPECT_TRUE(server_->Memory().Load(area, db, offset, b));
    return b;
  }

  void TearDown() override {
    mgr_.reset();
    if (server_) server_->Stop();
    SetTraceSink(nullptr, nullptr);
    SetTraceEnabledForTesting(false);
  }

  ManualClock clock_;
  RequestLog log_;
  Events ev_;
  std::unique_ptr<PlcServer> server_;
  std::unique_ptr<TKVDataManager> mgr_;
};

TEST_F(DatamgrPlc, NeighbouringBytesAreReadAsOneItem) {
  StartPlc(Config());
  Connect();
  // MW10 holds -2: MB10 = 0xFF, MB11 = 0xFE.
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 10, 1));
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 11, 1));
  mgr_->StartChannel(0, true);
  EXPECT_EQ(mgr_->Channel(0)->RequestCount(), 1);
  ASSERT_TRUE(PumpUntil([&] { return Value(Ref(M, kDmgrByte, 0, 11, 1)) == 0xFE; }));
  EXPECT_EQ(Value(Ref(M, kDmgrByte, 0, 10, 1)), 0xFF);
  ASSERT_TRUE(log_.WaitCount(": read ", 1));
  auto reads = log_.Matching(": read ");
  EXPECT_NE(reads.back().find("read 1 items"), std::string::npos) << reads.back();
}

TEST_F(DatamgrPlc, BytesApartAreReadAsTwoItems) {
  StartPlc(Config());
  server_->Memory().Store(M, 0, 20, std::vector<uint8_t>{0x42});
  Connect();
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 10, 1));
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 20, 1));
  mgr_->StartChannel(0, true);
  EXPECT_EQ(mgr_->Channel(0)->RequestCount(), 2);
  ASSERT_TRUE(PumpUntil([&] { return Value(Ref(M, kDmgrByte, 0, 20, 1)) == 0x42; }));
  EXPECT_EQ(Value(Ref(M, kDmgrByte, 0, 10, 1)), 0xFF);
  ASSERT_TRUE(log_.WaitCount(": read ", 1));
  auto reads = log_.Matching(": read ");
  EXPECT_NE(reads.back().find("read 2 items"), std::string::npos) << reads.back();
}

TEST_F(DatamgrPlc, ValuesFollowThePlantAndEveryTypeDecodes) {
  StartPlc(Config());
  Connect();
  const TDMGR_VarRef ramp = Ref(DB, kDmgrInt, 1, 40, 2);
  const TDMGR_VarRef intVar = Ref(DB, kDmgrInt, 1, 0, 2);
  const TDMGR_VarRef realVar = Ref(DB, kDmgrReal, 1, 2, 4);
  const TDMGR_VarRef bitVar = Ref(DB, kDmgrBool, 1, 6, 1, 0x08, 3);
  const TDMGR_VarRef text = Ref(DB, kDmgrString, 1, 20, 12, 0, 10);
  const TDMGR_VarRef mw10 = Ref(M, kDmgrInt, 0, 10, 2);
  const TDMGR_VarRef timer = Ref(kDmgrAreaTimers, kDmgrTimer, 0, 3, 1);
  const TDMGR_VarRef counter = Ref(kDmgrAreaCounters, kDmgrCounter, 0, 5, 1);
  for (const auto& r : {ramp, intVar, realVar, bitVar, text, mw10, timer, counter}) mgr_->AddScreenVariable(r);
  mgr_->StartChannel(0, true);
  ASSERT_TRUE(PumpUntil([&] { return Value(intVar) == 1234; }));
  EXPECT_EQ(Value(realVar), 0x40600000);  // 3.5
  EXPECT_EQ(Value(bitVar), 1);
  EXPECT_EQ(Value(mw10), -2);
  int32_t raw = 0;
  EXPECT_EQ(mgr_->GetRawValue(mw10, &raw), 0);
  EXPECT_EQ(raw, 0xFFFE);
  // T3 holds 0x1234: base 1, binary count 0x234; C5 holds 0x0099.
  EXPECT_EQ(Value(timer), 0x234 * 100);
  EXPECT_EQ(mgr_->GetRawValue(timer, &raw), 0);
  EXPECT_EQ(raw, 0x1000 | ToBcd3(0x234));
  EXPECT_EQ(Value(counter), 0x99);
  uint8_t s[12];
  ASSERT_EQ(mgr_->GetString(text, s, sizeof s), 0);
  EXPECT_EQ(s[0], 10);
  EXPECT_EQ(s[1], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 2), 5), "hello");

  // The plant ramps DB1.DBW40: the polled value follows it.
  std::set<int32_t> seen;
  ASSERT_TRUE(PumpUntil([&] {
    seen.insert(Value(ramp));
    return seen.size() >= 4;
  }));
}

TEST_F(DatamgrPlc, StringsAreCutToTheDeclaredAndActualLength) {
  StartPlc(Config());
  // Received maximum 30, actual length 4, stale characters after them.
  const std::vector<uint8_t> plc = {30, 4, 'a', 'b', 'c', 'd', 'x', 'y', 'z', 'w', 'v', 'u'};
  // A STRING goes on the wire as one 62-byte item, so it is kept clear of the block's end.
  server_->Memory().Store(DB, 2, 60, plc);
  Connect();
  const TDMGR_VarRef text = Ref(DB, kDmgrString, 2, 60, 8, 0, 6);  // declared STRING[6]
  mgr_->AddScreenVariable(text);
  mgr_->StartChannel(0, true);
  uint8_t s[8];
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetString(text, s, sizeof s) == 0 && s[1] == 4; }));
  EXPECT_EQ(s[0], 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(s + 2), 4), "abcd");
  EXPECT_EQ(s[6], 0);
  EXPECT_EQ(s[7], 0);
}

TEST_F(DatamgrPlc, RequestValueSplitsAtPdu240) {
  StartPlc(Config(240));
  std::vector<uint8_t> pattern(300);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i * 7 + 1);
  server_->Memory().Store(DB, 2, 100, pattern);
  Connect();
  EXPECT_EQ(mgr_->Connection().GetPacketSize(), 240);
  int object = 0;
  mgr_->RequestValue(Ref(DB, kDmgrByte, 2, 100, 300), &object, [this](void* o) { ev_.Push(ev_.requests, o); });
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(ev_.m);
    return !ev_.requests.empty();
  }));
  EXPECT_EQ(ev_.requests.front(), &object);
  size_t size = 0;
  const uint8_t* data = mgr_->GetRequestData(&size);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(size, 300u);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 300), pattern);
  // Two items of 222 and 78 bytes; each answer fits into one PDU of 240.
  ASSERT_TRUE(log_.WaitCount(": read ", 2));
  auto reads = log_.Matching(": read ");
  EXPECT_NE(reads[0].find("read 1 items"), std::string::npos);
  EXPECT_NE(reads[1].find("read 1 items"), std::string::npos);
  // Read once: nothing more is asked for.
  EXPECT_EQ(mgr_->ReadsStarted(), 1u);
  for (int i = 0; i < 30; ++i) mgr_->Cycle();
  EXPECT_EQ(mgr_->ReadsStarted(), 1u);
}

TEST_F(DatamgrPlc, KeyedChannelReadsOnceAndReportsItsKey) {
  StartPlc(Config());
  Connect();
  const TDMGR_VarRef v = Ref(DB, kDmgrInt, 1, 0, 2);
  mgr_->AddTrendVariable(7, v);
  mgr_->StartTrendChannel(7, true);
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(ev_.m);
    return !ev_.keys.empty();
  }));
  EXPECT_EQ(ev_.keys.front(), 7);
  int32_t value = 0;
  EXPECT_EQ(mgr_->GetTrendValue(7, v, &value), 0);
  EXPECT_EQ(value, 1234);
  EXPECT_EQ(mgr_->ReadsStarted(), 1u);
  for (int i = 0; i < 30; ++i) mgr_->Cycle();
  EXPECT_EQ(mgr_->ReadsStarted(), 1u);
}

TEST_F(DatamgrPlc, WritesCarryEveryEncoding) {
  StartPlc(Config());
  Connect();
  mgr_->BeginWrite();
  mgr_->WriteValue(Ref(DB, kDmgrS5Time, 1, 70, 2), 9995);
  mgr_->WriteValue(Ref(DB, kDmgrS5Time, 1, 72, 2), 10000);
  mgr_->WriteValue(Ref(DB, kDmgrCounter, 1, 74, 2), 123);
  mgr_->WriteValue(Ref(DB, kDmgrInt, 1, 76, 2), -3);
  mgr_->WriteValue(Ref(DB, kDmgrBool, 1, 78, 1, 0x04, 2), 1);
  mgr_->WriteValue(Ref(kDmgrAreaCounters, kDmgrCounter, 0, 7, 1), 123);
  mgr_->WriteValue(Ref(kDmgrAreaTimers, kDmgrTimer, 0, 6, 1), 10000);
  // Bit 7 of byte 79 + 2 carries into byte 80, bit 1.
  mgr_->WriteBit(Ref(DB, kDmgrBool, 1, 79, 1, 0x80, 7), 2);
  mgr_->EndWrite();
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsWriteBusy(); }));
  EXPECT_EQ(PlcBytes(DB, 1, 70, 2), (std::vector<uint8_t>{0x09, 0x99}));
  EXPECT_EQ(PlcBytes(DB, 1, 72, 2), (std::vector<uint8_t>{0x11, 0x00}));
  EXPECT_EQ(PlcBytes(DB, 1, 74, 2), (std::vector<uint8_t>{0x01, 0x23}));
  EXPECT_EQ(PlcBytes(DB, 1, 76, 2), (std::vector<uint8_t>{0xFF, 0xFD}));
  EXPECT_EQ(PlcBytes(DB, 1, 78, 1), (std::vector<uint8_t>{0x04}));
  EXPECT_EQ(PlcBytes(DB, 1, 80, 1), (std::vector<uint8_t>{0x02}));
  EXPECT_EQ(PlcBytes(0x1C, 0, 14, 2), (std::vector<uint8_t>{0x00, 0x7B}));
  EXPECT_EQ(PlcBytes(0x1D, 0, 12, 2), (std::vector<uint8_t>{0x10, 0x64}));
}

TEST_F(DatamgrPlc, TextWritesStayInsideTheDeclaredString) {
  StartPlc(Config());
  // The soft PLC takes STRING items only with the full 62 bytes of a
  // STRING[60], so the bound is shown on one of those.
  server_->Memory().Store(DB, 2, 200, std::vector<uint8_t>(70, 0xEE));
  Connect();
  const TDMGR_VarRef text = Ref(DB, kDmgrString, 2, 200, 62, 0, 60);
  const std::string longText(80, 'x');
  mgr_->WriteText(text, longText.data(), longText.size());  // no batch open: sent alone
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsWriteBusy(); }));
  std::vector<uint8_t> expect{60, 60};
  expect.insert(expect.end(), 60, 'x');
  expect.insert(expect.end(), 4, 0xEE);
  EXPECT_EQ(PlcBytes(DB, 2, 200, 66), expect);

  // An S7 string whose maximum and length claim more than the reference holds.
  std::vector<uint8_t> s7{200, 200};
  s7.insert(s7.end(), 100, 'Q');
  mgr_->WriteString(text, s7.data(), s7.size());
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsWriteBusy(); }));
  expect.assign({60, 60});
  expect.insert(expect.end(), 60, 'Q');
  expect.insert(expect.end(), 4, 0xEE);
  EXPECT_EQ(PlcBytes(DB, 2, 200, 66), expect);

  // A short text: the length byte says how much is valid, the rest is cleared.
  mgr_->WriteText(text, "abc", 3);
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsWriteBusy(); }));
  expect.assign({60, 3, 'a', 'b', 'c'});
  expect.insert(expect.end(), 57, 0);
  expect.insert(expect.end(), 4, 0xEE);
  EXPECT_EQ(PlcBytes(DB, 2, 200, 66), expect);
}

TEST_F(DatamgrPlc, WriteDuringSendingIsLost) {
  auto c = Config();
  c["faults"] = {{"delay_ms", 200}};
  StartPlc(c);
  Connect();
  mgr_->BeginWrite();
  mgr_->WriteValue(Ref(DB, kDmgrInt, 1, 50, 2), 111);
  mgr_->EndWrite();
  ASSERT_TRUE(mgr_->IsWriteBusy());
  mgr_->WriteValue(Ref(DB, kDmgrInt, 1, 52, 2), 222);  // the batch is on its way
  ASSERT_TRUE(PumpUntil([&] { return !mgr_->IsWriteBusy(); }));
  EXPECT_EQ(PlcBytes(DB, 1, 50, 2), (std::vector<uint8_t>{0x00, 111}));
  EXPECT_EQ(PlcBytes(DB, 1, 52, 2), (std::vector<uint8_t>{0x00, 0x00}));
  ASSERT_TRUE(log_.WaitCount(": write", 1));
  EXPECT_EQ(log_.Count(": write"), 1);
}

TEST_F(DatamgrPlc, StopPausesPollingAndRunResumesIt) {
  StartPlc(Config());
  Connect();
  const TDMGR_VarRef ramp = Ref(DB, kDmgrInt, 1, 40, 2);
  mgr_->AddScreenVariable(ramp);
  mgr_->StartChannel(0, true);
  ASSERT_TRUE(PumpUntil([&] { return mgr_->ReadsStarted() >= 3; }));

  ASSERT_TRUE(server_->RequestMode(CpuMode::Stop));
  ASSERT_TRUE(ev_.WaitFor([&] { return ev_.modes.back() == 0; }));
  // A read that was running when STOP came may still end; after it nothing more is asked for.
  ASSERT_TRUE(PumpUntil([&] { return mgr_->Paused() && !mgr_->JobRunning(); }));
  const uint32_t readsInStop = mgr_->ReadsStarted();
  for (int i = 0; i < 100; ++i) {
    clock_.Advance(10);
    mgr_->Cycle();
  }
  EXPECT_EQ(mgr_->ReadsStarted(), readsInStop);
  EXPECT_TRUE(mgr_->Paused());

  ASSERT_TRUE(server_->RequestMode(CpuMode::Run));
  ASSERT_TRUE(ev_.WaitFor([&] { return ev_.modes.back() == 1; }));
  ASSERT_TRUE(PumpUntil([&] { return mgr_->ReadsStarted() >= readsInStop + 3; }));
  const int32_t before = Value(ramp);
  ASSERT_TRUE(PumpUntil([&] { return Value(ramp) != before; }));
}

TEST_F(DatamgrPlc, PlcWithoutNotificationsIsPolledEvery21Cycles) {
  auto c = Config();
  c["faults"] = {{"subscription_group_80", true}};
  StartPlc(c);
  TraceCapture trace;
  SetTraceSink(&TraceCapture::Sink, &trace);
  SetTraceEnabledForTesting(true);
  Connect();
  EXPECT_EQ(trace.Count("DMGR: Notification is not supported"), 1);
  EXPECT_EQ(ev_.modes.front(), 1);
  // Each poll is answered before the next cycle, so the gaps are exact.
  std::vector<uint32_t> polls;
  while (polls.size() < 4) {
    const int sent = trace.Count("DMGR: Notification is sending");
    const int received = trace.Count("DMGR: Notification is received");
    mgr_->Cycle();
    if (trace.Count("DMGR: Notification is sending") > sent) {
      polls.push_back(mgr_->CycleCount());
      const auto end = std::chrono::steady_clock::now() + kLimit;
      while (trace.Count("DMGR: Notification is received") == received) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "mode poll not answered";
        std::this_thread::sleep_for(1ms);
      }
    }
    ASSERT_LT(mgr_->CycleCount(), 1000u);
  }
  for (size_t i = 1; i < polls.size(); ++i) EXPECT_EQ(polls[i] - polls[i - 1], 21u);

  // STOP is seen through the polling, and the cycle keeps running to see RUN again.
  ASSERT_TRUE(server_->RequestMode(CpuMode::Stop));
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(ev_.m);
    return ev_.modes.back() == 0;
  }));
  ASSERT_TRUE(server_->RequestMode(CpuMode::Run));
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(ev_.m);
    return ev_.modes.back() == 1;
  }));
}

TEST_F(DatamgrPlc, ClockFollowsThePlcClock) {
  StartPlc(Config());
  server_->ClockSet(DateTime{2031, 5, 6, 7, 8, 9, 0});
  Connect();
  mgr_->SetClockSync(10, false);
  uint8_t bytes[8];
  ASSERT_TRUE(PumpUntil([&] {
    mgr_->GetPlcClock(bytes);
    return S7DateTimeToDateTime(bytes).year == 2031;
  }));
  const DateTime t = S7DateTimeToDateTime(bytes);
  EXPECT_EQ(t.month, 5);
  EXPECT_EQ(t.day, 6);
  EXPECT_EQ(t.hour, 7);

  // Setting is refused unless allowed; when allowed it reaches the PLC and is read back.
  const DateTime target{2035, 1, 2, 3, 4, 5, 0};
  uint8_t set[8];
  DateTimeToS7DateTime(target, set);
  mgr_->SetPlcClock(set);
  for (int i = 0; i < 30; ++i) mgr_->Cycle();
  mgr_->SetClockSync(10, true);
  mgr_->SetPlcClock(set);
  ASSERT_TRUE(PumpUntil([&] {
    mgr_->GetPlcClock(bytes);
    return S7DateTimeToDateTime(bytes).year == 2035;
  }));
  EXPECT_EQ(server_->ClockNow().year, 2035);
}

TEST_F(DatamgrPlc, LostLinkCallsTheDisconnectClosureOnce) {
  auto c = Config();
  c["faults"] = {{"close_after_pdus", 12}};
  StartPlc(c);
  Connect();
  mgr_->AddScreenVariable(Ref(DB, kDmgrInt, 1, 40, 2));
  mgr_->StartChannel(0, true);
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(ev_.m);
    return !ev_.disconnects.empty();
  }));
  for (int i = 0; i < 50; ++i) mgr_->Cycle();
  std::this_thread::sleep_for(100ms);
  std::lock_guard<std::mutex> g(ev_.m);
  ASSERT_EQ(ev_.disconnects.size(), 1u);
  EXPECT_FALSE(ev_.disconnects.front());  // the link had been established
  EXPECT_FALSE(mgr_->GetConnect());
  EXPECT_TRUE(mgr_->Paused());
}

TEST_F(DatamgrPlc, FailedAttemptReportsTheFailure) {
  StartPlc(Config());
  const uint16_t port = server_->Port();
  server_->Stop();  // nothing listens there any more
  MakeManager();
  mgr_->SetAddress("127.0.0.1");
  mgr_->SetPort(port);
  mgr_->SetConnect(true);
  ASSERT_TRUE(ev_.WaitFor([&] { return !ev_.disconnects.empty(); }));
  EXPECT_TRUE(ev_.disconnects.front());
}

// The background channel's bytes count only once a read begun after the
// channel's latest start is in; a stop keeps them, a start again waits anew.
TEST_F(DatamgrPlc, BackgroundBytesWaitForTheFirstReadAfterEachStart) {
  auto c = Config();
  c["faults"] = {{"delay_ms", 100}};
  StartPlc(c);
  server_->Memory().Store(M, 0, 60, std::vector<uint8_t>{0x81, 0x02});
  Connect();
  const TDMGR_VarRef area = Ref(M, kDmgrByte, 0, 60, 2);
  constexpr auto kBackground = TKVDataManager::PointerSource::Background;
  mgr_->AddBackgroundVariable(area);
  mgr_->StartChannel(TKVDataManager::kBackgroundSlot, true);
  size_t avail = 0;
  EXPECT_EQ(mgr_->GetValuePointer(area, kBackground, &avail), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetValuePointer(area, kBackground, &avail) != nullptr; }));
  const uint8_t* p = mgr_->GetValuePointer(area, kBackground, &avail);
  ASSERT_GE(avail, 2u);
  EXPECT_EQ(p[0], 0x81);
  EXPECT_EQ(p[1], 0x02);

  // A read in flight across a stop and start belongs to the earlier start.
  ASSERT_TRUE(PumpUntil([&] { return mgr_->JobRunning(); }));
  mgr_->StartChannel(TKVDataManager::kBackgroundSlot, false);
  EXPECT_NE(mgr_->GetValuePointer(area, kBackground, &avail), nullptr);  // stopped: the last bytes stay
  server_->Memory().Store(M, 0, 60, std::vector<uint8_t>{0x44});
  mgr_->StartChannel(TKVDataManager::kBackgroundSlot, true);
  EXPECT_EQ(mgr_->GetValuePointer(area, kBackground, &avail), nullptr);
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (mgr_->JobRunning() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_FALSE(mgr_->JobRunning());
  EXPECT_EQ(mgr_->GetValuePointer(area, kBackground, &avail), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return mgr_->GetValuePointer(area, kBackground, &avail) != nullptr; }));
  EXPECT_EQ(mgr_->GetValuePointer(area, kBackground, &avail)[0], 0x44);
}

TEST_F(DatamgrPlc, ResetDuringReadKeepsTheOldAnswerOut) {
  auto c = Config();
  c["faults"] = {{"delay_ms", 150}};
  StartPlc(c);
  TraceCapture trace;
  SetTraceSink(&TraceCapture::Sink, &trace);
  SetTraceEnabledForTesting(true);
  server_->Memory().Store(M, 0, 30, std::vector<uint8_t>{0x11, 0x22});
  Connect();
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 10, 1));
  mgr_->StartChannel(0, true);
  mgr_->Cycle();  // starts the read, answered 150 ms later
  ASSERT_TRUE(mgr_->Paused());
  mgr_->ResetChannel(0);
  EXPECT_EQ(trace.Count("Update is in process"), 1);
  EXPECT_EQ(mgr_->Channel(0)->ItemCount(), 0);
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 30, 1));
  mgr_->AddScreenVariable(Ref(M, kDmgrByte, 0, 31, 1));
  mgr_->StartChannel(0, true);
  ASSERT_TRUE(PumpUntil([&] { return Value(Ref(M, kDmgrByte, 0, 31, 1)) == 0x22; }));
  EXPECT_EQ(Value(Ref(M, kDmgrByte, 0, 30, 1)), 0x11);
}


// The response watchdog runs on the manager's clock (the test's ManualClock):
// a PLC that keeps the link but stops answering is cut off once a request
// has waited the response timeout, and reported as a lost link, once.
TEST_F(DatamgrPlc, SilentPlcIsCutOffAfterTheResponseTimeout) {
  constexpr uint32_t kTimeout = 2000;
  StartPlc(Config());
  MakeManager();
  mgr_->SetResponseTimeout(kTimeout);
  Connect();
  const TDMGR_VarRef ramp = Ref(DB, kDmgrInt, 1, 40, 2);
  mgr_->AddScreenVariable(ramp);
  mgr_->StartChannel(0, true);
  const uint32_t readsBefore = mgr_->ReadsStarted();
  ASSERT_TRUE(PumpUntil([&] { return mgr_->ReadsStarted() > readsBefore + 3; }));

  server_->SetSilent(true);
  const uint32_t silentAt = clock_.NowMs();
  ASSERT_TRUE(PumpUntil([&] {
    std::lock_guard<std::mutex> g(ev_.m);
    return !ev_.disconnects.empty();
  }));
  const uint32_t waited = clock_.NowMs() - silentAt;
  // The last answered read may have ended just before the silence, and the
  // next one waits the whole timeout; a few cycles of slack for the answer
  // that was on its way.
  EXPECT_GE(waited, kTimeout);
  EXPECT_LE(waited, kTimeout + 300);
  EXPECT_FALSE(mgr_->GetConnect());
  EXPECT_FALSE(mgr_->Connection().GetConnected());
  {
    std::lock_guard<std::mutex> g(ev_.m);
    EXPECT_FALSE(ev_.disconnects.front()) << "an established link is reported as lost, not as a failed attempt";
  }

  // The PLC answers again: a new connect brings the values back, and the
  // closed link is never reported a second time.
  server_->SetSilent(false);
  const size_t modesBefore = ev_.modes.size();
  mgr_->SetConnect(true);
  ASSERT_TRUE(ev_.WaitFor([&] { return ev_.modes.size() > modesBefore; }));
  mgr_->ResetChannels();
  mgr_->AddScreenVariable(ramp);
  mgr_->StartChannel(0, true);
  const uint32_t readsAgain = mgr_->ReadsStarted();
  ASSERT_TRUE(PumpUntil([&] { return mgr_->ReadsStarted() > readsAgain + 3; }));
  std::lock_guard<std::mutex> g(ev_.m);
  EXPECT_EQ(ev_.disconnects.size(), 1u);
}

// A PLC that accepts TCP but never confirms the connection: the attempt
// counts as one request, and its end is a failed attempt.
TEST_F(DatamgrPlc, SilentPlcFailsTheAttemptAfterTheResponseTimeout) {
  auto c = Config();
  c["faults"] = {{"silent", true}};
  StartPlc(c);
  MakeManager();
  mgr_->SetResponseTimeout(1500);
  mgr_->SetAddress("127.0.0.1");
  mgr_->SetPort(server_->Port());
  mgr_->SetConnect(true);
  const auto end = std::chrono::steady_clock::now() + kLimit;
  bool closed = false;
  uint32_t steps = 0;
  while (!closed && std::chrono::steady_clock::now() < end) {
    clock_.Advance(10);
    ++steps;
    closed = mgr_->CheckResponse();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(closed);
  EXPECT_EQ(steps, 150u);
  ASSERT_TRUE(ev_.WaitFor([&] { return !ev_.disconnects.empty(); }));
  EXPECT_TRUE(ev_.disconnects.front());
  EXPECT_TRUE(ev_.modes.empty());
}

// Answers that keep coming never trip the watchdog, and a timeout of 0
// turns it off even for a PLC that fell silent.
TEST_F(DatamgrPlc, AnsweringPlcIsNeverCutOffAndZeroTurnsTheWatchdogOff) {
  StartPlc(Config());
  MakeManager();
  mgr_->SetResponseTimeout(5000);
  Connect();
  mgr_->AddScreenVariable(Ref(DB, kDmgrInt, 1, 40, 2));
  mgr_->StartChannel(0, true);
  const uint32_t readsBefore = mgr_->ReadsStarted();
  // Twice the timeout on the manager's clock.
  ASSERT_TRUE(PumpUntil([&] { return clock_.NowMs() >= 10000; }));
  EXPECT_GT(mgr_->ReadsStarted(), readsBefore + 10);
  EXPECT_TRUE(mgr_->GetConnect());

  mgr_->SetResponseTimeout(0);
  server_->SetSilent(true);
  const uint32_t until = clock_.NowMs() + 15000;
  ASSERT_TRUE(PumpUntil([&] { return clock_.NowMs() >= until; }));
  EXPECT_TRUE(mgr_->GetConnect());
  EXPECT_TRUE(mgr_->JobRunning()) << "the unanswered read is still waiting";
  std::lock_guard<std::mutex> g(ev_.m);
  EXPECT_TRUE(ev_.disconnects.empty());
}

}  // namespace
}  // namespace kv
