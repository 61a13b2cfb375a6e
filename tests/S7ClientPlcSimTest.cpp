// Our S7 client against the soft PLC on loopback: every service, and the
// failure paths the soft PLC can produce on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ByteOrder.h"
#include "s7/S7Address.h"
#include "s7/S7Connection.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"
#include "tests/support/InProcessPlc.h"

using namespace kv;
namespace cfg = kv::plcsim::test;
using namespace std::chrono_literals;

namespace {

// A soft PLC in this process, on a free loopback port; counts the requests it logs.
class SoftPlc : public test::InProcessPlc {
 public:
  // Defaults to the base configuration; tests that need another PDU size or a fault copy that
  // JSON, change one key and pass it here, so each soft PLC is built from its own configuration.
  explicit SoftPlc(const nlohmann::json& config = cfg::BaseConfig()) : InProcessPlc(config) {}
};

// Collects the connection's events; tests wait on them with a generous limit.
struct Events {
  // Guards every field below; handlers change them through Bump, and tests read them inside
  // WaitFor predicates or under this lock.
  std::mutex m;
  // Notified after every change made through Bump.
  std::condition_variable cv;
  // Number of OnConnected calls; the PDU test expects exactly one per connection.
  int connected = 0;
  // Event codes from OnDisconnected, in arrival order.
  std::vector<int> disconnected;
  // Fetch and write ends, each with a copy of its operand record, so the test can read it after
  // the callback has returned.
  std::vector<std::pair<int, TS7OperandRecord>> operandEnds;
  // Ends of every other job, with the data record's result, or 0 when the callback gets no data.
  std::vector<std::pair<int, int>> dataEnds;  // kind, result
  // Filled only by the mode-notify handlers the tests install; Attach does not touch it.
  std::vector<TS7_STATE> modes;

  // Replaces the three handlers on the connection, so it has to run before Connect or
  // ConnectAndWait, or the OnConnected call would be missed.
  void Attach(TS7Connection& c) {
    c.OnConnected = [this](TS7Connection*) { Bump([&] { ++connected; }); };
    c.OnDisconnected = [this](TS7Connection*, TS7ConnEvent e) { Bump([&] { disconnected.push_back(e); }); };
    c.OnWorkEnd = [this](TS7Connection*, int id, const void* data) {
      Bump([&] {
        // Only fetch and write jobs are treated as carrying a TS7OperandRecord; any other job id
        // is read as a TS7DataRecord.
        if (id == kJobFetch || id == kJobWrite)
          operandEnds.emplace_back(id, *static_cast<const TS7OperandRecord*>(data));
        else
          dataEnds.emplace_back(id, data ? static_cast<const TS7DataRecord*>(data)->result : 0);
      });
    };
  }
  // Runs the change under the lock and notifies after releasing it, so a waiter that wakes can
  // take the lock at once.
  template <typename F>
  void Bump(F f) {
    {
      std::lock_guard<std::mutex> lock(m);
      f();
    }
    cv.notify_all();
  }
  // Returns false when the limit passes before the predicate holds; the predicate runs under the
  // lock and can read the fields directly.
  template <typename P>
  bool WaitFor(P pred, std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, pred);
  }
};

// Loopback host with local TSAP "0100" and remote TSAP "0202"; the port comes from the soft PLC's
// free-port choice.
void Configure(TS7Connection& c, uint16_t port) {
  c.SetHost("127.0.0.1");
  c.SetRemoteTcpPort(port);
  c.SetLocalTsap("0100");
  c.SetRemoteTsap("0202");
}

// A parse failure adds a non-fatal failure naming the text, and the test goes on with the returned
// value.
s7_any Any(const char* text) {
  s7_any a;
  EXPECT_EQ(S7StrToAny(text, &a), 0) << text;
  return a;
}

// The record carries the result in 16 bits: the PLC's codes above 0x7FFF
// come back as negative numbers below the component's own codes.
int ResultOf(const TS7OperandRecord& r) { return r.result < -8 ? static_cast<uint16_t>(r.result) : r.result; }

// Runs a read or write through its asynchronous entry and waits for OnWorkEnd.
template <typename Start>
int RunOperandJob(Events& ev, Start start, TS7OperandRecord* rec = nullptr) {
  // The count is taken before the job starts, so the wait below can only be met by this job's end
  // and not by an earlier one.
  size_t before;
  {
    std::lock_guard<std::mutex> lock(ev.m);
    before = ev.operandEnds.size();
  }
  int r = start();
  // A nonzero return means the job was refused when it was started; no OnWorkEnd is awaited then.
  if (r != 0) return r;
  EXPECT_TRUE(ev.WaitFor([&] { return ev.operandEnds.size() > before; }));
  std::lock_guard<std::mutex> lock(ev.m);
  // After a timeout no new entry exists; -99 is then returned so the caller's expected result
  // fails.
  if (ev.operandEnds.size() <= before) return -99;
  // The newest entry is this job's, because RunOperandJob runs one operand job at a time.
  if (rec) *rec = ev.operandEnds.back().second;
  return ResultOf(ev.operandEnds.back().second);
}

// The items are read in order into one packed buffer; out.size() is passed as that buffer's
// length.
int Fetch(TS7Connection& c, Events& ev, const std::vector<s7_any>& items, std::vector<uint8_t>& out,
          TS7OperandRecord* rec = nullptr) {
  return RunOperandJob(
      ev,
      [&] {
        return c.PLC_Fetch(items.data(), static_cast<int>(items.size()), out.data(), static_cast<int>(out.size()));
      },
      rec);
}

// The values hold the packed data of every item in item order, the same layout Fetch fills.
int WriteItems(TS7Connection& c, Events& ev, const std::vector<s7_any>& items, const std::vector<uint8_t>& values) {
  return RunOperandJob(ev, [&] {
    return c.PLC_Write(items.data(), static_cast<int>(items.size()), values.data(),
                       static_cast<int>(values.size()));
  });
}

class S7WithSoftPlc : public ::testing::Test {
 protected:
  // Uses ASSERT inside a helper, which only returns from the helper; a failed connect still
  // reports a fatal failure, but the test body goes on.
  void Connect(TS7Connection& c, Events& ev, SoftPlc& plc) {
    ev.Attach(c);
    Configure(c, plc.port());
    ASSERT_EQ(c.ConnectAndWait(), 0);
    ASSERT_TRUE(c.GetConnected());
  }
};

}  // namespace

TEST_F(S7WithSoftPlc, NegotiatesThePduSize) {
  // The negotiated size follows the smaller limit, for example 960 with a TPDU of 512 gives 480,
  // while a TPDU of 128 still gives 240.
  struct Case { int plcPdu; int tpdu; int want; } cases[] = {
      {960, 1024, 960}, {480, 1024, 480}, {240, 1024, 240}, {960, 512, 480}, {960, 256, 240}, {960, 128, 240}};
  for (auto cs : cases) {
    auto j = cfg::BaseConfig();
    j["cpu"]["pdu_size"] = cs.plcPdu;
    j["cpu"]["tpdu_size"] = cs.tpdu;
    // A fresh soft PLC and connection for each case, so one negotiation cannot affect the next.
    SoftPlc plc(j);
    Events ev;
    TS7Connection c;
    Connect(c, ev, plc);
    EXPECT_EQ(c.GetPacketSize(), cs.want) << cs.plcPdu << "/" << cs.tpdu;
    std::vector<uint8_t> v(2);
    // A read at each negotiated size shows the size is usable, not only reported.
    EXPECT_EQ(Fetch(c, ev, {Any("DB1.DBW0")}, v), 0);
    EXPECT_EQ(GetBE16(v.data()), 1234);
    c.Disconnect();
    EXPECT_EQ(ev.connected, 1);
  }
}

TEST_F(S7WithSoftPlc, ReadsEveryAreaAndType) {
  SoftPlc plc;
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  // Packed layout: DBW0 at 0, REAL at 2, bit at 6, IB0 at 7, QW2 at 8, MW10 at 10, T3 at 12 and C5
  // at 14, 16 bytes in all.
  std::vector<s7_any> items = {Any("DB1.DBW0"), Any("DB1.DBX2.0 REAL 1"), Any("DB1.DBX6.3"), Any("IB0"),
                               Any("QW2"),      Any("MW10"),            Any("T3"),          Any("C5")};
  int total = 0;
  for (auto& it : items) total += S7DataTypeSize(it.type, it.Count());
  // Prefilled with 0xEE so that any byte the job does not write would show as a mismatch.
  std::vector<uint8_t> v(static_cast<size_t>(total), 0xEE);
  TS7OperandRecord rec;
  ASSERT_EQ(Fetch(c, ev, items, v, &rec), 0);
  // After a complete job, nextItem equals the item count and bytesDone equals the packed size.
  EXPECT_EQ(rec.nextItem, items.size());
  EXPECT_EQ(rec.bytesDone, static_cast<uint32_t>(total));
  float f;
  // The REAL arrives big-endian; its 32 bits are reassembled and copied into a float.
  uint32_t bits = GetBE32(&v[2]);
  std::memcpy(&f, &bits, 4);
  EXPECT_EQ(GetBE16(&v[0]), 1234);
  EXPECT_FLOAT_EQ(f, 3.5f);
  EXPECT_EQ(v[6], 1);
  EXPECT_EQ(v[7], 0xA5);
  EXPECT_EQ(GetBE16(&v[8]), 48879);
  EXPECT_EQ(static_cast<int16_t>(GetBE16(&v[10])), -2);
  EXPECT_EQ(GetBE16(&v[12]), 0x1234);
  EXPECT_EQ(GetBE16(&v[14]), 0x0099);
}

TEST_F(S7WithSoftPlc, WritesAndReadsBack) {
  SoftPlc plc;
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  std::vector<s7_any> items = {Any("DB2.DBX10.1"), Any("DB2.DBW12"), Any("M20.0"), Any("DB2.DBX100.0 BYTE 5")};
  // Packed values: bit 1, the word as 0xFF 0x85, bit 1, then the five bytes 1 to 5, nine bytes in
  // all.
  std::vector<uint8_t> values = {1, 0xFF, 0x85, 1, 1, 2, 3, 4, 5};
  ASSERT_EQ(WriteItems(c, ev, items, values), 0);
  std::vector<uint8_t> back(values.size(), 0);
  // Reading the same items back must give exactly the bytes that were written.
  ASSERT_EQ(Fetch(c, ev, items, back), 0);
  EXPECT_EQ(back, values);
}

TEST_F(S7WithSoftPlc, HundredByteItemsAtPdu240TakeSixRequests) {
  auto j = cfg::BaseConfig();
  j["cpu"]["pdu_size"] = 240;
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  std::vector<s7_any> items;
  // A hundred single-byte items from the large block at offsets 0 to 99, which need six requests
  // at a PDU of 240.
  for (int i = 0; i < 100; ++i) items.push_back(s7_any::Make(0x84, cfg::kDbLarge, 2 /*BYTE*/, 1, static_cast<uint32_t>(i)));
  std::vector<uint8_t> v(100);
  TS7OperandRecord rec;
  // Requests are counted from the soft PLC's log lines containing ": read ", relative to the count
  // before the job.
  int before = plc.CountLines(": read ");
  ASSERT_EQ(Fetch(c, ev, items, v, &rec), 0);
  EXPECT_EQ(rec.bytesDone, 100u);
  EXPECT_EQ(plc.CountLinesWhenAtLeast(": read ", before + 6) - before, 6);
  std::lock_guard<std::mutex> lock(ev.m);
  // However many requests are sent, the split job ends with a single OnWorkEnd.
  EXPECT_EQ(ev.operandEnds.size(), 1u);
}

TEST_F(S7WithSoftPlc, MissingBlockAndOutOfRangeLeaveValuesUntouched) {
  SoftPlc plc;
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  // Packed at 0, 2, 4 and 6: a missing block, the last word inside DB1's 100 bytes, a word beyond
  // them, and a good word.
  std::vector<s7_any> items = {Any("DB9.DBW0"), Any("DB1.DBW98"), Any("DB1.DBW200"), Any("DB1.DBW0")};
  std::vector<uint8_t> v(8, 0xEE);
  // Failed items do not fail the job: the result is 0 and only the good items' bytes are written.
  ASSERT_EQ(Fetch(c, ev, items, v), 0);
  EXPECT_EQ(v[0], 0xEE);
  EXPECT_EQ(v[1], 0xEE);
  EXPECT_EQ(v[4], 0xEE);  // DB1 has 100 bytes
  EXPECT_EQ(GetBE16(&v[6]), 1234);
}

TEST_F(S7WithSoftPlc, AnItemLargerThanThePduEndsWithMinusSix) {
  auto j = cfg::BaseConfig();
  j["cpu"]["pdu_size"] = 240;
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  // The second item is 300 bytes, which cannot fit in one answer at a PDU of 240.
  std::vector<s7_any> items = {Any("DB2.DBW0"), s7_any::Make(0x84, cfg::kDbLarge, 2, 300, 0)};
  std::vector<uint8_t> v(302);
  TS7OperandRecord rec;
  EXPECT_EQ(Fetch(c, ev, items, v, &rec), -6);
  // The record shows the job stopped at index 1, the oversized item.
  EXPECT_EQ(rec.nextItem, 1);
}

TEST_F(S7WithSoftPlc, IdentificationClockLedAndProtection) {
  // Each service is run at both a small and a large PDU size.
  for (int pdu : {240, 960}) {
    auto j = cfg::BaseConfig();
    j["cpu"]["pdu_size"] = pdu;
    SoftPlc plc(j);
    Events ev;
    TS7Connection c;
    Connect(c, ev, plc);
    EXPECT_EQ(c.PLC_Identify(true, false, true), 0);
    EXPECT_TRUE(c.GetIdentified());
    EXPECT_EQ(c.GetPlcInfo(1), "Test station");
    EXPECT_EQ(c.GetPlcInfo(2), "Soft CPU");
    EXPECT_EQ(c.GetPlcInfo(3), "Line 4");
    EXPECT_EQ(c.GetPlcInfo(5), "S-0042");
    EXPECT_EQ(c.GetPlcInfo(7), "");
    // Requests are counted by log lines containing "001C"; a second identify must add none.
    int before = plc.CountLines("001C");
    EXPECT_EQ(c.PLC_Identify(true, false, true), 0);  // already identified: nothing sent
    EXPECT_EQ(plc.CountLines("001C"), before);

    DateTime set{2031, 7, 14, 9, 30, 15, 0};
    EXPECT_EQ(c.PLC_TimeSet(&set, true, true), 0);
    DateTime got;
    EXPECT_EQ(c.PLC_TimeGet(&got, true, true), 0);
    EXPECT_EQ(got.year, 2031);
    EXPECT_EQ(got.month, 7);
    EXPECT_EQ(got.day, 14);
    EXPECT_EQ(got.hour, 9);
    // Minutes and seconds are compared as one value with three seconds' slack, since the clock
    // keeps running between set and get.
    EXPECT_NEAR(got.minute * 60 + got.second, 30 * 60 + 15, 3);

    EXPECT_EQ(c.PLC_LedFlash(true, true), 0);
    EXPECT_TRUE(plc.server().LedFlashing());

    uint8_t prot[64] = {};
    // Size goes in as the buffer's capacity and comes back as the number of bytes returned.
    int size = sizeof prot;
    EXPECT_EQ(c.PLC_ProtectGet(prot, &size, true, true), 0);
    EXPECT_GT(size, 4);
    EXPECT_EQ(GetBE16(prot + 2), 2);  // protection level of the configuration
  }
}

TEST_F(S7WithSoftPlc, SzlLongerThanOnePduIsConcatenated) {
  auto j = cfg::BaseConfig();
  j["cpu"]["pdu_size"] = 240;
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  std::vector<uint8_t> big(4096);
  int size = static_cast<int>(big.size());
  // At a PDU of 240 this list needs several answers, which the client joins into one buffer.
  ASSERT_EQ(c.PLC_SSLGet(0x001C, 0, big.data(), &size, true, true), 0);
  ASSERT_GE(size, 8);
  // The header is eight bytes, with record length at offset 4 and record count at offset 6; the
  // total must be 8 plus their product.
  int recLen = GetBE16(&big[4]), recCount = GetBE16(&big[6]);
  EXPECT_EQ(size, 8 + recLen * recCount);
  EXPECT_GT(size, 240);
  // A buffer smaller than the list stops copying and still succeeds.
  std::vector<uint8_t> small(50);
  int smallSize = 50;
  EXPECT_EQ(c.PLC_SSLGet(0x001C, 0, small.data(), &smallSize, true, true), 0);
  EXPECT_EQ(smallSize, 50);
  EXPECT_EQ(0, std::memcmp(small.data(), big.data(), 50));
}

TEST_F(S7WithSoftPlc, ModeChangesReachEverySubscribedClient) {
  SoftPlc plc;
  // The Events objects are declared before the connections, so the connections are destroyed first
  // and their handlers never use a destroyed Events.
  Events ea, eb;
  TS7Connection a, b;
  Connect(a, ea, plc);
  Connect(b, eb, plc);
  // Makes a mode handler that appends to the given Events through Bump, so WaitFor wakes on each
  // new state.
  auto handler = [](Events& e) {
    return [&e](TS7Connection*, TS7_STATE s) { e.Bump([&] { e.modes.push_back(s); }); };
  };
  ASSERT_EQ(a.PLC_ModeNotify(handler(ea)), 0);
  // The first state delivered is the answer to the subscription itself.
  ASSERT_TRUE(ea.WaitFor([&] { return !ea.modes.empty(); }));  // subscription answer
  ASSERT_EQ(b.PLC_ModeNotify(handler(eb)), 0);
  ASSERT_TRUE(eb.WaitFor([&] { return !eb.modes.empty(); }));
  EXPECT_EQ(ea.modes.back(), 8);

  // A third connection changes the mode, so the two subscribers only learn of the change through
  // their notifications.
  Events ec;
  TS7Connection ctl;
  Connect(ctl, ec, plc);
  TS7_STATE st = 0;
  ASSERT_EQ(ctl.PLC_ModeGet(&st, true), 0);
  EXPECT_EQ(st, 8);
  ASSERT_EQ(ctl.PLC_ModeStop(true), 0);
  // Both subscribers must get the new state 4, not only the client that sent the stop.
  EXPECT_TRUE(ea.WaitFor([&] { return ea.modes.back() == 4; }));
  EXPECT_TRUE(eb.WaitFor([&] { return eb.modes.back() == 4; }));
  ASSERT_EQ(ctl.PLC_ModeGet(&st, true), 0);
  EXPECT_EQ(st, 4);
  ASSERT_EQ(ctl.PLC_ModeStart(true), 0);
  EXPECT_TRUE(ea.WaitFor([&] { return ea.modes.back() == 8; }));
  EXPECT_TRUE(eb.WaitFor([&] { return eb.modes.back() == 8; }));
}

TEST_F(S7WithSoftPlc, SubscriptionAnsweredWithGroup80ReportsZero) {
  auto j = cfg::BaseConfig();
  // With this fault the soft PLC answers the subscription differently, and the client must deliver
  // state 0.
  j["faults"]["subscription_group_80"] = true;
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  ASSERT_EQ(c.PLC_ModeNotify([&](TS7Connection*, TS7_STATE s) { ev.Bump([&] { ev.modes.push_back(s); }); }), 0);
  ASSERT_TRUE(ev.WaitFor([&] { return !ev.modes.empty(); }));
  EXPECT_EQ(ev.modes.front(), 0);
}

TEST_F(S7WithSoftPlc, AJobWhileAnotherRunsIsRefused) {
  auto j = cfg::BaseConfig();
  // Each answer is delayed by 300 ms, so the fetch is still running while the next calls are made.
  j["faults"]["delay_ms"] = 300;
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  std::vector<s7_any> items = {Any("DB1.DBW0")};
  std::vector<uint8_t> v(2);
  ASSERT_EQ(c.PLC_Fetch(items.data(), 1, v.data(), 2), 0);
  DateTime dt;
  // Both a synchronous call and a second asynchronous start are refused with -4 while the fetch
  // runs.
  EXPECT_EQ(c.PLC_TimeGet(&dt, true, true), -4);
  EXPECT_EQ(c.PLC_Write(items.data(), 1, v.data(), 2), -4);
  EXPECT_EQ(c.PLC_FetchCancel(), -1);
  ASSERT_TRUE(ev.WaitFor([&] { return !ev.operandEnds.empty(); }));
  // The running fetch still ends normally with its value.
  EXPECT_EQ(ev.operandEnds[0].second.result, 0);
  EXPECT_EQ(GetBE16(v.data()), 1234);
}

TEST_F(S7WithSoftPlc, PartnerClosingDuringASynchronousJob) {
  auto j = cfg::BaseConfig();
  // The soft PLC closes the link after one PDU, so the next request meets a closed link.
  j["faults"]["close_after_pdus"] = 1;  // the setup only
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  DateTime dt;
  // The synchronous call returns -5, and the connection then reports the lost link.
  EXPECT_EQ(c.PLC_TimeGet(&dt, true, true), -5);
  ASSERT_TRUE(ev.WaitFor([&] { return !ev.disconnected.empty(); }));
  EXPECT_EQ(ev.disconnected.front(), kS7LinkLost);
  EXPECT_FALSE(c.GetConnected());
}

TEST_F(S7WithSoftPlc, RefusedConnectReportsTwoAndNoConnected) {
  uint16_t port;
  {
    // The soft PLC is destroyed at the end of this block, so nothing listens on the port
    // afterwards.
    SoftPlc plc;  // take a free port, then free it again
    port = plc.port();
  }
  Events ev;
  TS7Connection c;
  ev.Attach(c);
  Configure(c, port);
  // Connect only starts the attempt and returns 0; the refusal arrives later as a disconnect
  // event.
  EXPECT_EQ(c.Connect(), 0);
  ASSERT_TRUE(ev.WaitFor([&] { return !ev.disconnected.empty(); }));
  EXPECT_EQ(ev.disconnected.front(), kS7ConnectFailed);
  // A refused connect never raises OnConnected.
  EXPECT_EQ(ev.connected, 0);
}

TEST_F(S7WithSoftPlc, ServiceErrorsArriveAsPositiveCodes) {
  auto j = cfg::BaseConfig();
  // Error codes for a clock read and a data read, both above 0x7FFF.
  j["faults"]["service_errors"] = {{"clock_read", 0x8104}, {"read", 0x8500}};
  SoftPlc plc(j);
  Events ev;
  TS7Connection c;
  Connect(c, ev, plc);
  DateTime dt;
  // The synchronous call returns the code directly, while Fetch goes through ResultOf.
  EXPECT_EQ(c.PLC_TimeGet(&dt, true, true), 0x8104);
  std::vector<uint8_t> v(2);
  EXPECT_EQ(Fetch(c, ev, {Any("DB1.DBW0")}, v), 0x8500);
}

TEST_F(S7WithSoftPlc, FramesSplitOverSegmentsAndTpdus) {
  // Either TCP segments of three bytes or TPDUs with 50 bytes of payload, each with a
  // one-millisecond pause, so frames arrive in pieces.
  struct Case { const char* key; int value; } cases[] = {{"tcp_segment_bytes", 3}, {"tpdu_payload_bytes", 50}};
  for (auto cs : cases) {
    auto j = cfg::BaseConfig();
    j["faults"][cs.key] = cs.value;
    j["faults"]["tcp_segment_pause_ms"] = 1;
    SoftPlc plc(j);
    Events ev;
    TS7Connection c;
    Connect(c, ev, plc);
    std::vector<uint8_t> big(300);
    int size = static_cast<int>(big.size());
    // A list longer than one piece and a plain read must both reassemble correctly.
    EXPECT_EQ(c.PLC_SSLGet(0x001C, 0, big.data(), &size, true, true), 0) << cs.key;
    EXPECT_GT(size, 100) << cs.key;
    std::vector<uint8_t> v(2);
    EXPECT_EQ(Fetch(c, ev, {Any("DB1.DBW0")}, v), 0) << cs.key;
    EXPECT_EQ(GetBE16(v.data()), 1234) << cs.key;
  }
}

TEST_F(S7WithSoftPlc, SynchronousCallConnectsFirstAndDisconnectsUnlessKept) {
  SoftPlc plc;
  Events ev;
  TS7Connection c;
  ev.Attach(c);
  Configure(c, plc.port());
  TS7_STATE st = 0;
  // The connection is not open yet; the call connects first, and with false it disconnects again
  // after the answer.
  EXPECT_EQ(c.PLC_ModeGet(&st, false), 0);
  EXPECT_EQ(st, 8);
  EXPECT_EQ(ev.connected, 1);
  EXPECT_FALSE(c.GetConnected());
  // With true the connection stays open after the call.
  EXPECT_EQ(c.PLC_ModeGet(&st, true), 0);
  EXPECT_TRUE(c.GetConnected());
}
