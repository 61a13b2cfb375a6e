// kv-s7 run as a process against the scripted peer.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "platform/ByteOrder.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ScriptedPeer.h"
#include "s7/tests/TestHex.h"
#include "tools/s7cli/S7Values.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::Hex;
using kv::test::ScriptedPeer;

namespace {
struct CliRun {
  int status = -1;
  std::string output;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CliRun RunCli(const std::vector<std::string>& args) {
  const char* bin = std::getenv("KV_BINARY_DIR");
  std::string cmd = Quote(std::string(bin ? bin : ".") + "/tools/s7cli/kv-s7");
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " 2>&1";
  CliRun r;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (f == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.output.append(buf, n);
  int st = ::pclose(f);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::future<CliRun> Start(ScriptedPeer& peer, std::vector<std::string> args) {
  std::vector<std::string> full = {"--port", std::to_string(peer.Port()), "127.0.0.1"};
  full.insert(full.end(), args.begin(), args.end());
  return std::async(std::launch::async, [full] { return RunCli(full); });
}
}  // namespace

TEST(S7Cli, HelpAndUsageErrors) {
  CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: kv-s7"), std::string::npos);
  EXPECT_NE(help.output.find("read ADDR..."), std::string::npos);
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{}, "HOST and COMMAND are needed"},
      {{"127.0.0.1", "fly"}, "unknown command"},
      {{"--port", "x", "127.0.0.1", "led"}, "not a port"},
      {{"--remote-tsap", "02G2", "127.0.0.1", "led"}, "TSAP"},
      {{"--bogus", "1", "127.0.0.1", "led"}, "unknown option"},
      {{"127.0.0.1", "led", "now"}, "takes no arguments"},
      // Argument errors are found before any connection is made.
      {{"127.0.0.1", "read", "MW10", "XY1"}, "not an address: \"XY1\""},
      {{"127.0.0.1", "write", "MW10"}, "expected ADDR=VALUE"},
      {{"127.0.0.1", "write", "MB1=300"}, "not a valid value"},
      {{"127.0.0.1", "szl", "0x11"}, "szl needs ID and INDEX"},
      {{"127.0.0.1", "mode", "pause"}, "mode takes nothing, run or stop"},
      {{"127.0.0.1", "clock", "get"}, "clock takes nothing or set"},
  };
  for (const auto& c : cases) {
    CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

TEST(S7Cli, RefusedConnection) {
  CliRun r = RunCli({"--port", std::to_string(kv::test::RefusedPort()), "127.0.0.1", "mode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("cannot connect to 127.0.0.1"), std::string::npos) << r.output;
}

TEST(S7Cli, ReadPrintsValuesByType) {
  ScriptedPeer peer;
  auto f = Start(peer, {"read", "MW10", "DB1.DBD0", "M0.1", "DB2.DBX0.0 INT 2", "DB2.DBX4.0 REAL 1", "MB3"});
  ASSERT_TRUE(peer.Handshake());
  // The CR carries the default TSAPs 0100 / 0202.
  EXPECT_EQ(kv::test::ToHex(std::vector<uint8_t>(peer.cr.begin() + 14, peer.cr.end())), "C1 02 01 00 C2 02 02 02");
  auto req = peer.ReadPdu();
  ASSERT_EQ(req[11], 6);
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(
      req, kFuncRead, 0, {6},
      Hex("FF 04 00 10 04 D2 FF 04 00 20 DE AD BE EF FF 03 00 01 01 00 FF 05 00 20 FF FE 00 07 "
          "FF 07 00 04 3F C0 00 00 0A 00 00 00"))));
  CliRun r = f.get();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "MW10 = 16#04D2\nDB1.DBD0 = 16#DEADBEEF\nM0.1 = TRUE\nDB2.DBX0.0 INT 2 = -2 7\n"
            "DB2.DBX4.0 REAL 1 = 1.5\nMB3 = 16#00\n");
}

TEST(S7Cli, WriteAndErrors) {
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"write", "MW10=16#1234", "DB1.DBX0.0 INT 1=-2", "M0.1=1"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    ASSERT_EQ(req[11], 3);
    EXPECT_EQ(kv::test::ToHex(std::vector<uint8_t>(req.begin() + 48, req.end())),
              "FF 04 00 10 12 34 FF 05 00 10 FF FE FF 03 00 01 01 00");
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(req, kFuncWrite, 0, {3}, Hex("FF FF FF"))));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 0) << r.output;
  }
  {
    // The PLC refuses: the code and its text, exit status 1.
    ScriptedPeer peer;
    auto f = Start(peer, {"mode", "stop"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(req, 0x29, 0x8104, {}, {})));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("mode stop failed: PLC error: class 0x81, code 0x04 (code 33028)"), std::string::npos)
        << r.output;
  }
  {
    // The partner closes in the middle of a job.
    ScriptedPeer peer;
    auto f = Start(peer, {"clock"});
    ASSERT_TRUE(peer.Handshake());
    ASSERT_FALSE(peer.ReadPdu().empty());
    peer.Close();
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("clock failed: the link ended"), std::string::npos) << r.output;
  }
}

TEST(S7Cli, InformationCommands) {
  ScriptedPeer peer;
  auto f = Start(peer, {"mode"});
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  std::vector<uint8_t> rec = Hex("04 24 00 00 00 14 00 01 51 44 FF 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0, rec)));
  CliRun r = f.get();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "RUN\n");

  ScriptedPeer peer2;
  f = Start(peer2, {"szl", "0x0011", "0"});
  ASSERT_TRUE(peer2.Handshake());
  req = peer2.ReadPdu();
  EXPECT_EQ(kv::test::ToHex(std::vector<uint8_t>(req.end() - 4, req.end())), "00 11 00 00");
  ASSERT_TRUE(peer2.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0, Hex("00 11 00 00 00 02 00 01 AB CD"))));
  r = f.get();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "00 11 00 00 00 02 00 01 AB CD\n");

  ScriptedPeer peer3;
  f = Start(peer3, {"clock"});
  ASSERT_TRUE(peer3.Handshake());
  req = peer3.ReadPdu();
  ASSERT_TRUE(peer3.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x87, 0x01, 0, 0, 0, Hex("00 19 93 07 04 12 30 05 00 00"))));
  r = f.get();
  EXPECT_EQ(r.output, "2093-07-04 12:30:05\n");
}

TEST(S7CliValues, FormatAndParse) {
  struct Fmt {
    const char* addr;
    const char* bytes;
    const char* text;
  } fmts[] = {
      {"MB1", "7F", "16#7F"},
      {"M1.0 CHAR 2", "41 01", "'A' 16#01"},
      {"M1.0 DINT 1", "FF FF FF FE", "-2"},
      {"M1.0 TIME 1", "00 00 03 E8", "T#1000MS"},
      {"M1.0 TOD 1", "00 36 EE 81", "TOD#01:00:00.001"},
      {"M1.0 DATE 1", "00 3C", "D#1990-03-02"},
      {"M1.0 S5TIME 1", "21 23", "S5T#123000MS"}, {"M1.0 S5TIME 1", "00 45", "S5T#450MS"},
      {"M1.0 DT 1", "24 02 29 13 45 59 00 05", "DT#2024-02-29-13:45:59"},
      {"M0.6 BOOL 4", "0D", "1011"}, {"M0.0 BOOL 10", "01 02", "1000000001"},
      {"M0.0", "00", "FALSE"},
  };
  for (const auto& c : fmts) {
    s7_any a;
    ASSERT_EQ(S7StrToAny(c.addr, &a, nullptr), 0) << c.addr;
    auto b = Hex(c.bytes);
    EXPECT_EQ(cli::FormatValue(a, b.data(), b.size()), c.text) << c.addr;
  }
  struct Parse {
    const char* addr;
    const char* text;
    bool ok;
    const char* bytes;
  } parses[] = {
      {"MB1", "255", true, "FF"},        {"MB1", "256", false, ""},          {"MW2", "0xBEEF", true, "BE EF"},
      {"M0.0 INT 1", "-32768", true, "80 00"}, {"M0.0 INT 1", "40000", false, ""}, {"MD4", "16#DEADBEEF", true, "DE AD BE EF"},
      {"M0.0 REAL 1", "1.5", true, "3F C0 00 00"}, {"M0.0 REAL 1", "abc", false, ""}, {"M0.0", "true", true, "01"},
      {"M0.0", "2", false, ""},          {"M0.0 DT 1", "x", false, ""},       {"M0.0 BYTE 2", "1", false, ""},
  };
  for (const auto& p : parses) {
    s7_any a;
    ASSERT_EQ(S7StrToAny(p.addr, &a, nullptr), 0) << p.addr;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_EQ(cli::ParseValue(a, p.text, &out, &error), p.ok) << p.addr << " " << p.text;
    if (p.ok) {
      EXPECT_EQ(kv::test::ToHex(out), kv::test::ToHex(Hex(p.bytes))) << p.addr;
    } else {
      EXPECT_FALSE(error.empty());
    }
  }
}
