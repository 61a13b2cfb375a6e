// Our S7 client against a third-party S7 server (snap7, from the npm registry),
// so our frames are checked by an implementation we did not write.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "s7/S7Address.h"
#include "s7/S7Connection.h"
#include "tests/support/PeerProcess.h"

using namespace kv;

namespace {

// Set by main before the tests run and read by every fixture for the server's port.
test::PeerProcess* g_server = nullptr;

s7_any Any(const char* text) {
  s7_any a;
  EXPECT_EQ(S7StrToAny(text, &a), 0) << text;
  return a;
}

class S7WithSnap7 : public ::testing::Test {
 protected:
  // Each test gets a new connection; the remote TSAP here is "0102", not the soft PLC's "0202".
  void SetUp() override {
    c.SetHost("127.0.0.1");
    c.SetRemoteTcpPort(g_server->port());
    c.SetLocalTsap("0100");
    c.SetRemoteTsap("0102");
    ASSERT_EQ(c.ConnectAndWait(), 0);
  }
  // Calls PLC_Fetch with a fifth argument of true and returns the call's result directly, without
  // waiting for any event.
  int Read(const std::vector<s7_any>& items, std::vector<uint8_t>& out) {
    return c.PLC_Fetch(items.data(), static_cast<int>(items.size()), out.data(), static_cast<int>(out.size()), true);
  }
  TS7Connection c;
};

}  // namespace

TEST_F(S7WithSnap7, NegotiatesAndReadsSeveralAreas) {
  EXPECT_GE(c.GetPacketSize(), 240);
  std::vector<s7_any> items = {Any("DB1.DBW0"), Any("DB1.DBX2.0 REAL 1"), Any("DB1.DBX6.3"), Any("IB0"),
                               Any("QW2"),      Any("MW10"),              Any("DB1.DBX10.0 CHAR 5")};
  // Packed sizes in item order: 2, 4, 1, 1, 2, 2 and 5 bytes, 17 in all, with the five characters
  // starting at offset 12.
  std::vector<uint8_t> v(2 + 4 + 1 + 1 + 2 + 2 + 5, 0xEE);
  ASSERT_EQ(Read(items, v), 0);
  float f;
  uint32_t bits = GetBE32(&v[2]);
  std::memcpy(&f, &bits, 4);
  EXPECT_EQ(GetBE16(&v[0]), 1234);
  EXPECT_FLOAT_EQ(f, 3.5f);
  EXPECT_EQ(v[6], 1);
  EXPECT_EQ(v[7], 0xA5);
  EXPECT_EQ(GetBE16(&v[8]), 0xBEEF);
  EXPECT_EQ(static_cast<int16_t>(GetBE16(&v[10])), -2);
  EXPECT_EQ(std::string(v.begin() + 12, v.end()), "snap7");
}

TEST_F(S7WithSnap7, LargeReadIsSplitByPduSize) {
  std::vector<s7_any> items;
  // Forty 20-byte items from DB2 at offsets 0, 20, ... 780: 800 bytes, more than a negotiated PDU
  // of 240 can carry.
  for (int i = 0; i < 40; ++i) items.push_back(s7_any::Make(0x84, 2, 2 /*BYTE*/, 20, static_cast<uint32_t>(i * 20)));
  std::vector<uint8_t> v(800);
  ASSERT_EQ(Read(items, v), 0);
  // Byte k must equal k & 0xFF, so any misplaced or missing piece shows at its index.
  for (int i = 0; i < 800; ++i) ASSERT_EQ(v[static_cast<size_t>(i)], i & 0xFF) << i;
}

TEST_F(S7WithSnap7, WritesAndReadsBack) {
  std::vector<s7_any> items = {Any("DB3.DBX0.1"), Any("DB3.DBW2"), Any("DB3.DBX4.0 BYTE 3"), Any("DB3.DBX8.0 INT 2")};
  // Packed values: bit 1, word 0x1234, three bytes, then two INTs as 0xFFFE and 0x0005, ten bytes
  // in all.
  std::vector<uint8_t> values = {1, 0x12, 0x34, 7, 8, 9, 0xFF, 0xFE, 0x00, 0x05};
  ASSERT_EQ(c.PLC_Write(items.data(), 4, values.data(), static_cast<int>(values.size()), true), 0);
  std::vector<uint8_t> back(values.size());
  ASSERT_EQ(Read(items, back), 0);
  EXPECT_EQ(back, values);
}

TEST_F(S7WithSnap7, StatusClockAndIdentification) {
  TS7_STATE st = 0;
  ASSERT_EQ(c.PLC_ModeGet(&st, true), 0);
  EXPECT_EQ(st, 8);  // a snap7 server reports RUN
  DateTime dt;
  ASSERT_EQ(c.PLC_TimeGet(&dt, true, true), 0);
  EXPECT_TRUE(dt.IsValid());
  std::vector<uint8_t> szl(1024);
  int size = static_cast<int>(szl.size());
  ASSERT_EQ(c.PLC_SSLGet(0x001C, 0, szl.data(), &size, true, true), 0);
  ASSERT_GE(size, 8);
  // The list's first word echoes the requested list ID.
  EXPECT_EQ(GetBE16(&szl[0]), 0x001C);
  EXPECT_EQ(size, 8 + GetBE16(&szl[4]) * GetBE16(&szl[6]));
  EXPECT_EQ(c.PLC_Identify(true, true, true), 0);
  EXPECT_FALSE(c.GetPlcInfo(2).empty());
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const char* src = std::getenv("KV_SOURCE_DIR");
  std::string script = std::string(src ? src : ".") + "/interop/snap7-server.js";
  test::PeerProcess server;
  std::string error;
  // The server is started with port 0 and its chosen port is taken from the running process.
  if (!server.Start({"node", script, "--port", "0"}, 30000, error)) {
    // Exit code 77 marks the run as skipped when the server or node is not installed; any other
    // start failure fails with 1.
    if (server.exitCode() == 77 || error.find("cannot start node") != std::string::npos) {
      std::printf("SKIPPED: the snap7 server is not available (%s); run scripts/setup-interop.sh\n", error.c_str());
      return 77;
    }
    std::fprintf(stderr, "snap7 server did not start: %s\n", error.c_str());
    return 1;
  }
  g_server = &server;
  int rc = RUN_ALL_TESTS();
  // Stopped only after all tests have run, since every fixture connects to it.
  server.Stop();
  return rc;
}
