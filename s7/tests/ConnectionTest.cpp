/*
 * Tests TS7Connection against a ScriptedPeer that plays the PLC side on a loopback socket. Prepare
 * points the connection at the peer and attaches a ConnEvents recorder. Establish then connects on
 * a second thread while the test thread runs the peer's handshake. The tests cover PDU size
 * negotiation, busy and refused jobs, links ended by either side, broken frames, stale answers,
 * destruction during events and debug tracing. A final test checks that S7Actions keeps entries
 * past its in-place capacity.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <chrono>
#include <future>
#include <mutex>
#include <string_view>
#include <utility>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/Trace.h"
#include "s7/S7Connection.h"
#include "s7/S7ConnectionImpl.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ConnEvents.h"
#include "s7/tests/ScriptedPeer.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::ConnEvents;
using kv::test::Hex;
using kv::test::ScriptedPeer;
using kv::test::ToHex;

namespace {
// Upper bound for waiting on the OnDisconnected promise, so a missing event fails the test instead
// of hanging it.
constexpr auto kWait = std::chrono::seconds(10);

// Must run before any connect. The CR check in NegotiatesPduSize expects calling TSAP 01 00 and
// called TSAP 02 02, which are these two texts parsed.
void Prepare(TS7Connection& c, ScriptedPeer& peer, ConnEvents& ev) {
  c.SetHost("127.0.0.1");
  c.SetRemoteTcpPort(peer.Port());
  c.SetLocalTsap("0100");
  c.SetRemoteTsap("0202");
  ev.Attach(c);
}

// Connects and waits for the link; the peer answers with `pdu` and TPDU code.
void Establish(TS7Connection& c, ScriptedPeer& peer, uint16_t pdu = 960, uint8_t tpdu = 0x0A) {
  // ConnectAndWait blocks until the setup answer arrives, so it runs on another thread while this
  // thread plays the peer. Calling both in sequence on one thread would never finish.
  auto f = std::async(std::launch::async, [&] { return c.ConnectAndWait(); });
  ASSERT_TRUE(peer.Handshake(pdu, tpdu));
  ASSERT_EQ(f.get(), 0);
}

// The answer echoes the request's reference and carries function kFuncRead, error 0 and the item
// count as the only parameter byte.
std::vector<uint8_t> ReadAnswer(const std::vector<uint8_t>& req, const std::vector<uint8_t>& items, int count) {
  return ScriptedPeer::AckData(req, kFuncRead, 0, {static_cast<uint8_t>(count)}, items);
}
}  // namespace

TEST(Connection, NegotiatesPduSize) {
  // tpdu is the size code the peer puts in its connection confirm, partner is the PDU size it
  // answers with, offered is what the setup request must carry, and result is the packet size the
  // connection ends up with.
  struct Case {
    uint8_t tpdu;
    uint16_t partner;
    uint16_t offered;
    int result;
  } cases[] = {
      {0x0A, 960, 960, 960}, {0x09, 960, 480, 480}, {0x08, 960, 240, 240},
      {0x07, 960, 240, 240}, {0x0A, 240, 960, 240}, {0x0B, 480, 960, 480},
  };
  // The cases show the offer following the TPDU code, with 240 as the lowest offer even for code
  // 07. The result is the smaller of offer and answer, e.g. offer 960 against partner 240 gives
  // 240.
  for (const auto& cs : cases) {
    ScriptedPeer peer;
    ConnEvents ev;
    TS7Connection c;
    Prepare(c, peer, ev);
    Establish(c, peer, cs.partner, cs.tpdu);
    // CR with our TSAPs, setup request with reference 2.
    ASSERT_EQ(peer.cr.size(), 22u);
    // Skipping TPKT, LI, the CR code and both references leaves class 00, TPDU size code 0A, then
    // the calling and called TSAPs.
    EXPECT_EQ(ToHex(std::vector<uint8_t>(peer.cr.begin() + 10, peer.cr.end())),
              "00 C0 01 0A C1 02 01 00 C2 02 02 02");
    std::vector<uint8_t> setup = Hex("32 01 00 00 02 00 00 08 00 00 F0 00 00 01 00 01 00 00");
    // The offered PDU size fills the last two bytes of the setup parameter in big-endian order.
    PutBE16(setup.data() + 16, cs.offered);
    EXPECT_EQ(ToHex(peer.setup), ToHex(setup));
    EXPECT_TRUE(c.GetConnected());
    EXPECT_EQ(c.GetPacketSize(), cs.result);
    EXPECT_EQ(c.GetPlcIpAddress(), "127.0.0.1");
    EXPECT_TRUE(ev.Has("connected"));
    c.Disconnect();
    EXPECT_FALSE(c.GetConnected());
    // Packet size goes back to 0 once the link is gone, not to the last negotiated value.
    EXPECT_EQ(c.GetPacketSize(), 0);
    EXPECT_TRUE(peer.WaitClosed());
  }
}

TEST(Connection, JobStartsAfterConnectedEvent) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  // PLC_LedFlash on an unconnected object has to connect first, so the peer sees a full handshake
  // before the job's request.
  auto f = std::async(std::launch::async, [&] { return c.PLC_LedFlash(false, true); });
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  // 50 bytes are the 10-byte header, 12-byte parameter and 28-byte data of the LED flash request.
  ASSERT_EQ(req.size(), 50u);
  EXPECT_TRUE(ev.Has("connected"));  // raised before the request went out
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x81, 0x16, 0, 0, 0, {})));
  EXPECT_EQ(f.get(), 0);
  EXPECT_TRUE(peer.WaitClosed());  // not kept connected
  EXPECT_FALSE(ev.Has("disconnected 0"));  // an explicit disconnect raises no event
}

TEST(Connection, SecondJobWhileOneRunsIsRefused) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  Establish(c, peer);
  s7_any item = s7_any::Make(kAreaDB, 1, kTypeWord, 1, 0);
  uint8_t value[2] = {0, 0};
  // PLC_Fetch returns 0 at once and finishes later through events, so the job is still open when
  // the next calls are made.
  ASSERT_EQ(c.PLC_Fetch(&item, 1, value, 2), 0);
  auto req = peer.ReadPdu();
  ASSERT_FALSE(req.empty());
  // Any further job while one runs returns kS7Busy without sending anything. Cancelling a fetch in
  // this state is refused instead.
  EXPECT_EQ(c.PLC_Write(&item, 1, value, 2), kS7Busy);
  uint8_t buf[64];
  int size = sizeof buf;
  EXPECT_EQ(c.PLC_SSLGet(0x11, 0, buf, &size, true, false), kS7Busy);
  EXPECT_EQ(c.PLC_Identify(true, true, false), kS7Busy);
  EXPECT_EQ(c.PLC_FetchCancel(), kS7Refused);
  // FF 04 00 10 is return code FF, transport size 04 and a length of 16 bits, so two value bytes
  // follow.
  ASSERT_TRUE(peer.SendPdu(ReadAnswer(req, Hex("FF 04 00 10 BE EF"), 1)));
  ASSERT_TRUE(ev.WaitEnds(1));
  EXPECT_EQ(ev.operandEnds[0].result, 0);
  // nextItem 1 and bytesDone 2 mean the single item and both its bytes were delivered.
  EXPECT_EQ(ev.operandEnds[0].nextItem, 1);
  EXPECT_EQ(ev.operandEnds[0].bytesDone, 2u);
  EXPECT_EQ(value[0], 0xBE);
  EXPECT_EQ(value[1], 0xEF);
}

TEST(Connection, PartnerClosesDuringSynchronousJob) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  Establish(c, peer);
  auto f = std::async(std::launch::async, [&] {
    DateTime dt;
    // The two true flags make this call block, so it runs on its own thread while the peer closes
    // the socket under it.
    return c.PLC_TimeGet(&dt, true, true);
  });
  ASSERT_FALSE(peer.ReadPdu().empty());
  peer.Close();
  // The blocked caller is woken with kS7LinkEnded, and the disconnect event carries reason 0.
  EXPECT_EQ(f.get(), kS7LinkEnded);
  EXPECT_TRUE(ev.WaitLog("disconnected 0"));
  EXPECT_FALSE(c.GetConnected());
}

TEST(Connection, RefusedConnect) {
  ConnEvents ev;
  TS7Connection c;
  ev.Attach(c);
  c.SetHost("127.0.0.1");
  // RefusedPort gives a loopback port with no listener, so the TCP connect is refused and the
  // event reports reason 2.
  c.SetRemoteTcpPort(kv::test::RefusedPort());
  EXPECT_EQ(c.ConnectAndWait(), kS7LinkEnded);
  EXPECT_TRUE(ev.WaitLog("disconnected 2"));
  EXPECT_FALSE(ev.Has("connected"));
  // A synchronous job that has to connect first ends the same way.
  EXPECT_EQ(c.PLC_LedFlash(true, true), kS7LinkEnded);
  c.SetHost("no-such-host.invalid");
  TS7Connection d;
  d.SetHost("no-such-host.invalid");
  // A name under .invalid does not resolve, so a fresh connection ends with kS7HostUnknown before
  // any TCP attempt.
  EXPECT_EQ(d.PLC_LedFlash(true, true), kS7HostUnknown);
}

TEST(Connection, ReassemblesAndDispatchesAcrossPackets) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  Establish(c, peer);
  // Items of 4 bytes at offset 0 and 3 bytes at offset 10 of DB1. Their values land back to back
  // in the 7-byte buffer.
  s7_any items[2] = {s7_any::Make(kAreaDB, 1, kTypeByte, 4, 0), s7_any::Make(kAreaDB, 1, kTypeByte, 3, 10)};
  uint8_t values[7] = {};
  // Two DTs in one write carrying one answer: all but the last two bytes, then
  // the last two (an ack-data header is 12 bytes, not 10).
  ASSERT_EQ(c.PLC_Fetch(items, 2, values, sizeof values), 0);
  auto req = peer.ReadPdu();
  // Lengths 00 20 and 00 18 are 32 and 24 bits. The last item gets no fill byte.
  auto answer = ReadAnswer(req, Hex("FF 04 00 20 01 02 03 04 FF 04 00 18 05 06 07"), 2);
  std::vector<uint8_t> a(answer.begin(), answer.end() - 2), b(answer.end() - 2, answer.end());
  ASSERT_TRUE(peer.Send(kv::test::Concat(ScriptedPeer::DT(a), ScriptedPeer::DT(b))));
  ASSERT_TRUE(ev.WaitEnds(1));
  EXPECT_EQ(ev.operandEnds[0].result, 0);
  EXPECT_EQ(ToHex(values, 7), "01 02 03 04 05 06 07");

  // The same answer split inside a DT over two TCP writes.
  std::memset(values, 0, sizeof values);
  ASSERT_EQ(c.PLC_Fetch(items, 2, values, sizeof values), 0);
  req = peer.ReadPdu();
  auto frame = ScriptedPeer::DT(ReadAnswer(req, Hex("FF 04 00 20 11 12 13 14 FF 04 00 18 15 16 17"), 2));
  // Nine bytes are the 7-byte DT header plus the first two bytes of the S7 header. The receiver
  // must keep this partial frame and complete it with the next read.
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(frame.begin(), frame.begin() + 9)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the first part arrive alone
  ASSERT_TRUE(peer.Send(std::vector<uint8_t>(frame.begin() + 9, frame.end())));
  ASSERT_TRUE(ev.WaitEnds(2));
  EXPECT_EQ(ev.operandEnds[1].result, 0);
  EXPECT_EQ(ToHex(values, 7), "11 12 13 14 15 16 17");
}

TEST(Connection, BrokenPartnerEndsTheLink) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& req)> bytes;
  } cases[] = {
      {"TPKT length below 7", [](const std::vector<uint8_t>&) { return Hex("03 00 00 05 02"); }},
      {"TPKT length above the buffer", [](const std::vector<uint8_t>&) { return Hex("03 00 7F FF 02 F0 80"); }},
      {"PDU above the negotiated size",
       [](const std::vector<uint8_t>& req) {
         // With a negotiated PDU of 240, an answer carrying 300 data bytes is larger than the link
         // allows.
         return ScriptedPeer::DT(ReadAnswer(req, std::vector<uint8_t>(300, 0xFF), 1));
       }},
      {"announced PDU above the buffer",
       [](const std::vector<uint8_t>&) {
         std::vector<uint8_t> out;
         // Parameter length 2 and data length 0x03F0 (1008) after a 12-byte ack-data header give
         // the announced 1022.
         std::vector<uint8_t> head = Hex("32 03 00 00 00 00 00 02 03 F0 00 00 04 01");  // announces 1022 bytes
         out = ScriptedPeer::DT(head);
         // Five further 200-byte DTs follow, continuing the announced PDU past the 14 bytes of the
         // first one.
         for (int i = 0; i < 5; ++i) out = kv::test::Concat(out, ScriptedPeer::DT(std::vector<uint8_t>(200, 0)));
         return out;
       }},
  };
  for (const auto& cs : cases) {
    ScriptedPeer peer;
    ConnEvents ev;
    TS7Connection c;
    Prepare(c, peer, ev);
    // Each case negotiates PDU 240, so the 300-byte answer counts as oversized.
    Establish(c, peer, 240);
    s7_any item = s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0);
    uint8_t v = 0;
    ASSERT_EQ(c.PLC_Fetch(&item, 1, &v, 1), 0);
    auto req = peer.ReadPdu();
    ASSERT_FALSE(req.empty()) << cs.name;
    ASSERT_TRUE(peer.Send(cs.bytes(req))) << cs.name;
    EXPECT_TRUE(ev.WaitLog("disconnected 0")) << cs.name;
    ASSERT_TRUE(ev.WaitEnds(1)) << cs.name;
    EXPECT_EQ(ev.endIds[0], 0) << cs.name;
    // However the frame is broken, the pending fetch ends with kS7LinkEnded, the link drops with
    // reason 0 and the socket is closed.
    EXPECT_EQ(ev.dataEnds[0].result, kS7LinkEnded) << cs.name;
    EXPECT_TRUE(peer.WaitClosed()) << cs.name;
    EXPECT_FALSE(c.GetConnected()) << cs.name;
  }
}

TEST(Connection, DisconnectRequestEndsWaitingJob) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  Establish(c, peer);
  auto f = std::async(std::launch::async, [&] { return c.PLC_LedFlash(true, true); });
  ASSERT_FALSE(peer.ReadPdu().empty());
  // A disconnect request frame alone, without the socket closing, is enough to end the blocked
  // job.
  ASSERT_TRUE(peer.Send(ScriptedPeer::DR()));  // and the peer keeps its socket open
  EXPECT_EQ(f.get(), kS7LinkEnded);
  EXPECT_TRUE(ev.WaitLog("disconnected 0"));
}

TEST(Connection, StaleAndUnknownAnswersAreIgnored) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  Establish(c, peer);
  s7_any item = s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0);
  uint8_t v = 0;
  ASSERT_EQ(c.PLC_Fetch(&item, 1, &v, 1), 0);
  auto req = peer.ReadPdu();
  auto stale = req;
  // Byte 4 is the first byte of the two-byte reference, so XOR with 0x55 makes an answer to some
  // other request.
  stale[4] ^= 0x55;  // another reference
  ASSERT_TRUE(peer.SendPdu(ReadAnswer(stale, Hex("FF 04 00 08 11"), 1)));
  ASSERT_TRUE(peer.SendPdu(Hex("32 09 00 00 00 00 00 00 00 00")));                 // unknown PDU type
  // Reference and PDU type match here, but a write acknowledgement cannot finish a read job.
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(req, kFuncWrite, 0, {1}, {})));  // wrong function
  ASSERT_TRUE(peer.SendPdu(ReadAnswer(req, Hex("FF 04 00 08 22"), 1)));
  ASSERT_TRUE(ev.WaitEnds(1));
  EXPECT_EQ(ev.operandEnds[0].result, 0);
  // Only the fourth answer completes the job. None of the ignored ones ended it or dropped the
  // link.
  EXPECT_EQ(v, 0x22);
  EXPECT_TRUE(c.GetConnected());
}

TEST(Connection, ExplicitDisconnectWakesWaitingCaller) {
  ScriptedPeer peer;
  ConnEvents ev;
  TS7Connection c;
  Prepare(c, peer, ev);
  Establish(c, peer);
  auto f = std::async(std::launch::async, [&] { return c.PLC_LedFlash(true, true); });
  ASSERT_FALSE(peer.ReadPdu().empty());
  // Disconnect from the test thread must wake the caller blocked on another thread, and it returns
  // kS7LinkEnded.
  c.Disconnect();
  EXPECT_EQ(f.get(), kS7LinkEnded);
  EXPECT_TRUE(peer.WaitClosed());
}

TEST(Connection, DestroyedWhileEventRuns) {
  // The connection waits for the event thread before it is freed, also when
  // that thread is inside one of its events.
  ScriptedPeer peer;
  std::atomic<bool> inEvent{false}, left{false};
  {
    ConnEvents ev;
    // c is declared after ev, so it is destroyed first while the recorder still exists.
    TS7Connection c;
    Prepare(c, peer, ev);
    // The handler sleeps and then calls back into the connection, so the destructor has to wait
    // for it to return.
    c.OnWorkEnd = [&](TS7Connection* self, int, const void*) {
      inEvent = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      (void)self->GetConnected();
      left = true;
    };
    Establish(c, peer);
    s7_any item = s7_any::Make(kAreaDB, 1, kTypeByte, 1, 0);
    uint8_t v = 0;
    ASSERT_EQ(c.PLC_Fetch(&item, 1, &v, 1), 0);
    auto req = peer.ReadPdu();
    ASSERT_TRUE(peer.SendPdu(ReadAnswer(req, Hex("FF 04 00 08 22"), 1)));
    // Polls up to 2000 times 2 ms for the handler to start, so the scope below ends while it is
    // still sleeping.
    for (int i = 0; i < 2000 && !inEvent; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(inEvent);
  }
  // left can only be true here if leaving the scope waited for the handler to finish.
  EXPECT_TRUE(left);
  // And from inside its own OnDisconnected.
  ScriptedPeer peer2;
  // Heap-allocated so it can be deleted right after its OnDisconnected has fired on the event
  // thread.
  auto* c2 = new TS7Connection;
  std::promise<void> done;
  c2->SetHost("127.0.0.1");
  c2->SetRemoteTcpPort(peer2.Port());
  c2->OnDisconnected = [&](TS7Connection*, TS7ConnEvent) {
    done.set_value();
  };
  Establish(*c2, peer2);
  // Closing the peer socket is what makes the connection raise OnDisconnected.
  peer2.Close();
  ASSERT_EQ(done.get_future().wait_for(kWait), std::future_status::ready);
  delete c2;
}

namespace {
// Trace lines arrive from the connection's threads, so the collected list is guarded by this
// mutex.
std::mutex g_traceMutex;
std::vector<std::string> g_trace;
void CollectTrace(std::string_view line, void*) {
  std::lock_guard<std::mutex> g(g_traceMutex);
  g_trace.emplace_back(line);
}
std::vector<std::string> TakeTrace() {
  std::lock_guard<std::mutex> g(g_traceMutex);
  // Hands out the lines gathered so far and leaves the list empty for the next round.
  return std::exchange(g_trace, {});
}
bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}
}  // namespace

TEST(Connection, TraceLinesOnlyWithDebugFlag) {
  // Tracing and the sink are process-wide. They are reset at the end of the test so other tests
  // see them off.
  SetTraceSink(&CollectTrace, nullptr);
  SetTraceEnabledForTesting(true);
  for (bool debug : {true, false}) {
    {
      ScriptedPeer peer;
      ConnEvents ev;
      TS7Connection c;
      Prepare(c, peer, ev);
      c.SetDebugEnable(debug);
      Establish(c, peer);
      c.Disconnect();
      EXPECT_TRUE(peer.WaitClosed());
    }
    auto lines = TakeTrace();
    const char* expected[] = {"S7Conn: Connecting...", "ISOTCP: ", "ISOTCP: TCP event thread ", "ISOTCP: Connected.",
                              "ISOTCP: OnTcpRecv. >>>", "S7Conn: OnISOPacket.", "S7Conn: Established.",
                              "S7Conn: Disconnect..."};
    // Each prefix must appear with debug enabled and be absent without it.
    for (const char* e : expected) EXPECT_EQ(HasLine(lines, e), debug) << e;
  }
  SetTraceEnabledForTesting(false);
  SetTraceSink(nullptr, nullptr);
}

// A packet that brings more events than fit in place must not lose any; an
// entry handed out earlier stays valid while more are added.
TEST(S7Actions, KeepsEveryEventPastTheInPlaceEntries) {
  S7Actions a;
  // Fills exactly the in-place entries, so the next Add is the first one past them.
  for (int i = 0; i < S7Actions::kInPlace; ++i) a.Add(S7Actions::kWorkProgress).aid = i;
  S7Actions::Entry& late = a.Add(S7Actions::kWorkProgress);
  // Adds up to index 8 after taking late, so later growth must not invalidate that reference.
  for (int i = S7Actions::kInPlace + 1; i < 9; ++i) a.Add(S7Actions::kWorkProgress).aid = i;
  late.aid = S7Actions::kInPlace;
  a.Add(S7Actions::kWorkEnd).aid = 9;
  ASSERT_EQ(a.count, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a.At(i).aid, i) << i;
  EXPECT_EQ(a.At(9).kind, S7Actions::kWorkEnd);
  a.Clear();
  EXPECT_EQ(a.count, 0);
  // After Clear, Add hands out an entry with its fields reset, not the old aid 0 left over from
  // before.
  EXPECT_EQ(a.Add(S7Actions::kConnected).aid, 0);
}
