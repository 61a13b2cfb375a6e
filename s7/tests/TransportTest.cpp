#include <gtest/gtest.h>

#include <cstring>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "s7/ISOTcp.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ScriptedPeer.h"
#include "s7/tests/TestHex.h"

using namespace kv;
using kv::test::Hex;
using kv::test::ScriptedPeer;
using kv::test::ToHex;

namespace {
constexpr auto kWait = std::chrono::seconds(10);

// Records what the transport reports, for waiting on it from the test thread.
struct Recorder {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<int, int>> states;
  std::vector<std::string> packets;

  void Attach(TISOTcp& t) {
    t.SetStatusHandler([this](int n, int o) {
      std::lock_guard<std::mutex> g(m);
      states.emplace_back(n, o);
      cv.notify_all();
    });
    t.SetPacketHandler([this](const uint8_t* p, size_t len) {
      std::lock_guard<std::mutex> g(m);
      packets.push_back(ToHex(p, len));
      cv.notify_all();
    });
  }
  bool WaitState(int state) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, kWait, [&] {
      for (auto& s : states)
        if (s.first == state) return true;
      return false;
    });
  }
  bool WaitPackets(size_t n) {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, kWait, [&] { return packets.size() >= n; });
  }
  std::vector<std::pair<int, int>> States() {
    std::lock_guard<std::mutex> g(m);
    return states;
  }
  std::vector<std::string> Packets() {
    std::lock_guard<std::mutex> g(m);
    return packets;
  }
};

// Connects a transport to the peer up to the ISO connection.
void ConnectIso(TISOTcp& t, Recorder& rec, ScriptedPeer& peer, uint8_t tpduCode = 0x0A) {
  ASSERT_EQ(t.Connect("127.0.0.1", "0100", "0102", peer.Port()), 0);
  ASSERT_TRUE(peer.Accept());
  peer.cr = peer.ReadFrame();
  ASSERT_EQ(peer.cr.size(), 22u);
  ASSERT_TRUE(peer.Send(ScriptedPeer::CC(tpduCode)));
  ASSERT_TRUE(rec.WaitState(kIsoConnected));
}
}  // namespace

TEST(Transport, ConnectSendsCrAndNegotiatesTpdu) {
  ScriptedPeer peer;
  TISOTcp t;
  Recorder rec;
  rec.Attach(t);
  EXPECT_EQ(t.State(), kIsoClosed);
  EXPECT_EQ(t.Write("x", 1), -2);  // before the CC
  ConnectIso(t, rec, peer, 0x09);
  uint16_t ref = t.SourceReference();
  std::vector<uint8_t> expected = Hex("03 00 00 16 11 E0 00 00 00 00 00 C0 01 0A C1 02 01 00 C2 02 01 02");
  std::memcpy(expected.data() + 8, &ref, 2);
  EXPECT_EQ(ToHex(peer.cr), ToHex(expected));
  EXPECT_EQ(t.TpduSize(), 512);
  auto states = rec.States();
  std::vector<std::pair<int, int>> want = {{2, 1}, {3, 2}, {4, 3}, {5, 4}};
  EXPECT_EQ(states, want);
  EXPECT_EQ(t.GetPeerAddr(), "127.0.0.1");
  EXPECT_EQ(t.GetPartnerAddr(), htonl(INADDR_LOOPBACK));
  TISOTCP_ConnRef cref;
  EXPECT_EQ(t.ConnReference(&cref), 0);
  EXPECT_EQ(cref.bytes[12], 0x00);  // partner reference 0x0007 from the CC
  EXPECT_EQ(cref.bytes[13], 0x07);
  EXPECT_EQ(t.Connect("127.0.0.1", "0100", "0102", peer.Port()), -2);

  // A PDU goes out as one DT with LI 2 and the EOT flag.
  ASSERT_EQ(t.Write("\x32\x01\x02", 3), 0);
  EXPECT_EQ(ToHex(peer.ReadFrame()), "03 00 00 0A 02 F0 80 32 01 02");
  EXPECT_EQ(t.Write("x", 0), 0);
  EXPECT_EQ(t.Write(nullptr, 3), -3);
  std::vector<uint8_t> tooBig(TISOTcp::kMaxWriteSize + 1, 0);
  EXPECT_EQ(t.Write(tooBig.data(), tooBig.size()), -3);
  // All four slots reserved: nothing can be queued.
  for (int i = 0; i < 4; ++i) ASSERT_NE(t.GetSendBuffer(), nullptr);
  EXPECT_EQ(t.GetSendBuffer(), nullptr);
  EXPECT_EQ(t.Write("x", 1), -4);
}

TEST(Transport, DeliversDataUnits) {
  ScriptedPeer peer;
  TISOTcp t;
  Recorder rec;
  rec.Attach(t);
  ConnectIso(t, rec, peer);
  // Two DTs in one write, an empty DT (not delivered), a DT with LI 4.
  ASSERT_TRUE(peer.Send(Hex("03 00 00 08 02 F0 80 01 03 00 00 09 02 F0 80 02 03 03 00 00 07 02 F0 80 "
                            "03 00 00 0B 04 F0 80 00 00 04 05")));
  ASSERT_TRUE(rec.WaitPackets(3));
  // A DT split over two writes arrives once, after the second part.
  ASSERT_TRUE(peer.Send(Hex("03 00 00 0A 02 F0 80 06")));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // lets the first part arrive alone
  EXPECT_EQ(rec.Packets().size(), 3u);
  ASSERT_TRUE(peer.Send(Hex("07 08")));
  ASSERT_TRUE(rec.WaitPackets(4));
  std::vector<std::string> want = {"01", "02 03", "04 05", "06 07 08"};
  EXPECT_EQ(rec.Packets(), want);
}

TEST(Transport, DisconnectRequestThenClose) {
  ScriptedPeer peer;
  TISOTcp t;
  Recorder rec;
  rec.Attach(t);
  ConnectIso(t, rec, peer);
  ASSERT_TRUE(peer.Send(ScriptedPeer::DR()));
  // We close our side after a DR, so the close follows even from a lingering peer.
  EXPECT_TRUE(peer.WaitClosed());
  ASSERT_TRUE(rec.WaitState(kIsoClosed));
  auto states = rec.States();
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], std::make_pair(6, 5));
  EXPECT_EQ(states.back(), std::make_pair(1, 6));
  EXPECT_EQ(t.Connect("127.0.0.1", "0100", "0102", peer.Port()), -1);  // one connection per object
}

TEST(Transport, BadFrameLengthEndsTheLink) {
  const char* garbage[] = {
      "03 00 00 06 02 F0",           // below 7
      "03 00 00 00",                 // zero
      "03 00 FF FF 02 F0 80",        // above the receive buffer
      "03 00 00 09 07 F0 80 00 00",  // LI past the frame
  };
  for (const char* g : garbage) {
    ScriptedPeer peer;
    TISOTcp t;
    Recorder rec;
    rec.Attach(t);
    ConnectIso(t, rec, peer);
    ASSERT_TRUE(peer.Send(Hex(g)));
    EXPECT_TRUE(rec.WaitState(kIsoClosed)) << g;
    EXPECT_EQ(rec.States().back(), std::make_pair(1, 5)) << g;
    EXPECT_TRUE(peer.WaitClosed()) << g;
    EXPECT_TRUE(rec.Packets().empty()) << g;
  }
}

TEST(Transport, RefusedAndClosed) {
  {
    TISOTcp t;
    Recorder rec;
    rec.Attach(t);
    ASSERT_EQ(t.Connect("127.0.0.1", "0100", "0102", kv::test::RefusedPort()), 0);
    ASSERT_TRUE(rec.WaitState(kIsoClosed));
    std::vector<std::pair<int, int>> want = {{2, 1}, {1, 2}};
    EXPECT_EQ(rec.States(), want);
  }
  {
    TISOTcp t;
    EXPECT_EQ(t.Connect("no-such-host.invalid", "0100", "0102", 102), -3);
  }
  {
    ScriptedPeer peer;
    TISOTcp t;
    Recorder rec;
    rec.Attach(t);
    ConnectIso(t, rec, peer);
    peer.Close();
    ASSERT_TRUE(rec.WaitState(kIsoClosed));
    EXPECT_EQ(rec.States().back(), std::make_pair(1, 5));
  }
  {
    // Our own Disconnect: (6, 5) at once, then the close.
    ScriptedPeer peer;
    TISOTcp t;
    Recorder rec;
    rec.Attach(t);
    ConnectIso(t, rec, peer);
    EXPECT_EQ(t.Disconnect(), 0);
    EXPECT_TRUE(peer.WaitClosed());
    ASSERT_TRUE(rec.WaitState(kIsoClosed));
    EXPECT_EQ(rec.States().back(), std::make_pair(1, 6));
  }
}

TEST(Transport, DestroyedFromItsOwnHandler) {
  ScriptedPeer peer;
  auto t = std::make_unique<TISOTcp>();
  std::mutex m;
  std::condition_variable cv;
  bool gone = false;
  TISOTcp* raw = t.get();
  t->SetStatusHandler([&](int n, int) {
    if (n != kIsoClosed) return;
    std::unique_ptr<TISOTcp> self;
    {
      std::lock_guard<std::mutex> g(m);
      self = std::move(t);
    }
    self.reset();  // from inside the event thread's own callback
    std::lock_guard<std::mutex> g(m);
    gone = true;
    cv.notify_all();
  });
  ASSERT_EQ(raw->Connect("127.0.0.1", "0100", "0102", peer.Port()), 0);
  ASSERT_TRUE(peer.Accept());
  peer.Close();
  std::unique_lock<std::mutex> g(m);
  EXPECT_TRUE(cv.wait_for(g, kWait, [&] { return gone; }));
}

TEST(Transport, DestroyedWhileConnected) {
  // The destructor waits for the event thread, also while a handler runs.
  ScriptedPeer peer;
  std::atomic<bool> inHandler{false};
  {
    TISOTcp t;
    Recorder rec;
    rec.Attach(t);
    ConnectIso(t, rec, peer);
    t.SetPacketHandler([&](const uint8_t*, size_t) {
      inHandler = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      inHandler = false;
    });
    ASSERT_TRUE(peer.Send(Hex("03 00 00 08 02 F0 80 01")));
    for (int i = 0; i < 1000 && !inHandler; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(inHandler);
}
