// kv-s7 run as a process against the scripted peer.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "platform/ByteOrder.h"
#include "s7/S7FileList.h"
#include "s7/S7Protocol.h"
#include "s7/tests/ScriptedPeer.h"
#include "s7/tests/TestHex.h"
#include "tools/s7cli/S7Values.h"

using namespace kv;
using namespace kv::s7proto;
using kv::test::Hex;
using kv::test::ScriptedPeer;

namespace {
// status stays -1 when the process could not be started or did not exit normally.
struct CliRun {
  int status = -1;
  std::string output;
};

// Wraps the text in single quotes for the shell. Each embedded quote becomes '\'' so that it
// survives quoting. For example, it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// env is pasted literally in front of the binary, so it must end with a blank, as in
// "KV_S7_PIN=secret4711 ". The binary is found under KV_BINARY_DIR, or "." if that is not set.
// Standard error is merged into the captured output, and the output is read until end of file
// before pclose collects the status.
CliRun RunCli(const std::vector<std::string>& args, const std::string& env = {}) {
  const char* bin = std::getenv("KV_BINARY_DIR");
  std::string cmd = env + Quote(std::string(bin ? bin : ".") + "/tools/s7cli/kv-s7");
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

std::future<CliRun> Start(ScriptedPeer& peer, std::vector<std::string> args, std::string env = {}) {
  std::vector<std::string> full = {"--port", std::to_string(peer.Port()), "127.0.0.1"};
  full.insert(full.end(), args.begin(), args.end());
  // full and env are captured by value, because the local vectors are gone before the thread
  // finishes.
  return std::async(std::launch::async, [full, env] { return RunCli(full, env); });
}
}  // namespace

// Each case must fail with exit status 2 and name its problem. Because the arguments are checked
// first, none of these cases needs a listening peer.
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

// Nothing answers on the port from RefusedPort, so the connect step itself must fail with status 1
// and name the host.
TEST(S7Cli, RefusedConnection) {
  CliRun r = RunCli({"--port", std::to_string(kv::test::RefusedPort()), "127.0.0.1", "mode"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("cannot connect to 127.0.0.1"), std::string::npos) << r.output;
}

// Six addresses travel in one request, and req[11] is checked against that count. The one answer
// holds every value in order. For example, the bytes 04 D2 print as 16#04D2, and the two INT
// elements FF FE 00 07 print as "-2 7".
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
  // The client exits only after it has printed all six values.
  CliRun r = f.get();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            "MW10 = 16#04D2\nDB1.DBD0 = 16#DEADBEEF\nM0.1 = TRUE\nDB2.DBX0.0 INT 2 = -2 7\n"
            "DB2.DBX4.0 REAL 1 = 1.5\nMB3 = 16#00\n");
}

// Covers three cases: a successful multi-item write, a refusal from the PLC, and the link ending
// in the middle of a job.
TEST(S7Cli, WriteAndErrors) {
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"write", "MW10=16#1234", "DB1.DBX0.0 INT 1=-2", "M0.1=1"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    ASSERT_EQ(req[11], 3);
    // From offset 48 on, the request holds the three values in argument order. For example,
    // 16#1234 is sent as 12 34, INT -2 as FF FE, and the BOOL 1 as 01.
    EXPECT_EQ(kv::test::ToHex(std::vector<uint8_t>(req.begin() + 48, req.end())),
              "FF 04 00 10 12 34 FF 05 00 10 FF FE FF 03 00 01 01 00");
    // The answer carries one FF result byte per written item, three in all.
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
    // The error 0x8104 is 33028 in decimal, which is the number Fail prints after the decoded
    // class and code.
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
    // The peer closes only after the clock request has arrived, so the client is already waiting
    // for an answer when the link ends.
    peer.Close();
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("clock failed: the link ended"), std::string::npos) << r.output;
  }
}

// Three separate peers run one after another, and f and req are reused for each client run.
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
  // The last four request bytes carry ID 0011 and index 0000, which is how "0x0011" and "0" were
  // parsed.
  EXPECT_EQ(kv::test::ToHex(std::vector<uint8_t>(req.end() - 4, req.end())), "00 11 00 00");
  ASSERT_TRUE(peer2.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x84, 0x01, 0, 0, 0, Hex("00 11 00 00 00 02 00 01 AB CD"))));
  r = f.get();
  EXPECT_EQ(r.status, 0);
  // The whole answer data is dumped. It fits on one line because it is shorter than 16 bytes.
  EXPECT_EQ(r.output, "00 11 00 00 00 02 00 01 AB CD\n");

  ScriptedPeer peer3;
  f = Start(peer3, {"clock"});
  ASSERT_TRUE(peer3.Handshake());
  req = peer3.ReadPdu();
  // The expected output shows how the clock answer is formatted by CmdClock.
  ASSERT_TRUE(peer3.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x87, 0x01, 0, 0, 0, Hex("00 19 93 07 04 12 30 05 00 00"))));
  r = f.get();
  EXPECT_EQ(r.output, "2093-07-04 12:30:05\n");
}

// FormatValue and ParseValue are called directly here, without starting a process. Each fmts row
// pairs an address, the raw value bytes and the expected text. Each parses row gives either the
// expected bytes or a failure.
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
      // A rejected value must also come with an error text for the user.
      EXPECT_FALSE(error.empty());
    }
  }
}

// --- file and block commands ----------------------------------------------------

namespace {
// Returns the bytes from index from to the end, or an empty vector when from is past the end. The
// tests use it to compare what follows the first 22 request bytes.
std::vector<uint8_t> TailOf(const std::vector<uint8_t>& v, size_t from) {
  return from < v.size() ? std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.end()) : std::vector<uint8_t>{};
}

// A fresh folder for local files of one test.
std::string TempFolder(const std::string& name) {
  // The process id in the name keeps parallel test runs apart. remove_all first clears anything
  // left over from an earlier run.
  auto dir = std::filesystem::temp_directory_path() / ("kv-s7-test-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, because the iterators then see end of
  // file at once.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
}  // namespace

// File and block argument errors must also exit with 2 before any connection. For example, two
// 300-character paths are rejected as too long, and block number 70000 is rejected.
TEST(S7CliFiles, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"127.0.0.1", "ls"}, "ls needs one device PATH"},
      {{"127.0.0.1", "get", "Recipes\\"}, "give LOCAL"},
      {{"127.0.0.1", "put", "x"}, "put needs LOCAL and a device PATH"},
      {{"127.0.0.1", "mv", "a"}, "mv needs two device paths"},
      {{"127.0.0.1", "cp", std::string(300, 'a'), std::string(300, 'b')}, "too long"},
      {{"127.0.0.1", "blocks", "XY"}, "blocks takes nothing or a block TYPE"},
      {{"127.0.0.1", "block-info", "DB", "70000"}, "block-info needs a block TYPE and NUMBER"},
      {{"127.0.0.1", "upload-block", "SFB"}, "upload-block needs"},
  };
  for (const auto& c : cases) {
    CliRun r = RunCli(c.args);
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

// Each case gives the request bytes expected after offset 22, the error the peer answers with, and
// the expected exit status and text. An error of 0 must give status 0.
TEST(S7CliFiles, FileOperations) {
  struct Case {
    std::vector<std::string> args;
    const char* data;  // the file-operation request
    uint16_t error;
    int status;
    const char* text;
  } cases[] = {
      {{"rm", "UserData\\a.csv"}, "05 00 0E 00 00 00 55 73 65 72 44 61 74 61 5C 61 2E 63 73 76", 0, 0, ""},
      {{"mkdir", "Recipes"}, "01 00 07 00 00 00 52 65 63 69 70 65 73", 0xF004, 1, "the target exists already"},
      {{"rmdir", "Recipes"}, "02 00 07 00 00 00 52 65 63 69 70 65 73", 0, 0, ""},
      {{"mv", "a\xC3\xA4", "b"}, "03 00 02 00 01 00 61 E4 62", 0, 0, ""},
      {{"cp", "a", "b"}, "04 00 01 00 01 00 61 62", 0xF003, 1, "memory card is full"},
      {{"rm", "x"}, "05 00 01 00 00 00 78", 0xF001, 1, "no memory card"},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer;
    auto f = Start(peer, c.args);
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    EXPECT_EQ(req[16], kSubFileOperation);
    EXPECT_EQ(kv::test::ToHex(TailOf(req, 22)), c.data) << c.args[0];
    // Only the error field differs between the answers. The expected text is produced by the
    // client from that error code.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileOperation, 0, 0, c.error, {})));
    CliRun r = f.get();
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << r.output;
  }
}

TEST(S7CliFiles, ListAndInformation) {
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"ls", "UserData"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    EXPECT_EQ(req[16], kSubFileList);
    std::vector<uint8_t> list;
    // 1700000100 seconds is 2023-11-14 22:15:00 UTC, which is the time the listing prints. The
    // stored name byte E4 comes back out as UTF-8 C3 A4. Sizes are right-aligned to ten columns.
    kv::EncodeDeviceFileListBlock({{1700000000u, 1700000100u, 42u, "log\xE4.csv"}, {0, 0, 7, "b"}}, &list);
    // The listing arrives in two answers.
    std::vector<uint8_t> a(list.begin(), list.begin() + 10), b(list.begin() + 10, list.end());
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileList, 1, 1, 0, a)));
    // The client asks for the rest of the listing after the first part, so the peer reads a second
    // request before answering.
    req = peer.ReadPdu();
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileList, 1, 0, 0, b)));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "        42  2023-11-14 22:15:00  log\xC3\xA4.csv\n         7  1970-01-01 00:00:00  b\n");
  }
  {
    // A damaged listing: what came before the damage, and a failure.
    ScriptedPeer peer;
    auto f = Start(peer, {"ls", "UserData"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    // A listing cut short must end in exit status 1 with the damage named.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileList, 1, 0, 0, Hex("01 00 40 00 00 00"))));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the listing is damaged"), std::string::npos) << r.output;
  }
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"info", "alarm.bin"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    EXPECT_EQ(req[16], kSubFileInfo);
    uint8_t rec[16];
    kv::EncodeFileInfo({1700000000u, 1700000100u, 4096u}, rec);
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileInfo, 0, 0, 0, std::vector<uint8_t>(rec, rec + 16))));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 0) << r.output;
    // The creation time 1700000000 is 2023-11-14 22:13:20 UTC, 100 seconds before the last write
    // time.
    EXPECT_EQ(r.output, "created:  2023-11-14 22:13:20\nmodified: 2023-11-14 22:15:00\nsize:     4096\n");
  }
}

TEST(S7CliFiles, GetWritesTheWholeFileOrNothing) {
  std::string dir = TempFolder("get");
  std::string local = dir + "/alarm.bin";
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"get", "alarm.bin", local});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    EXPECT_EQ(kv::test::ToHex(TailOf(req, 22)), "61 6C 61 72 6D 2E 62 69 6E");
    // The file arrives in two pieces. The local file must hold 01 02 03 followed by 04 05.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 2, 1, 0, Hex("01 02 03"))));
    req = peer.ReadPdu();
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 2, 0, 0, Hex("04 05"))));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("reading"), std::string::npos);  // no terminal: no progress line
    EXPECT_EQ(ReadFile(local), std::string("\x01\x02\x03\x04\x05"));
  }
  {
    // The link ends after the first piece: the earlier file stays as it was.
    ScriptedPeer peer;
    auto f = Start(peer, {"get", "alarm.bin", local});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 2, 1, 0, Hex("AA BB"))));
    // The client has already asked for the next piece when the peer closes the link.
    ASSERT_FALSE(peer.ReadPdu().empty());
    peer.Close();
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("get failed: the link ended"), std::string::npos) << r.output;
    // The partial AA BB never reaches the path, so the file from the first run is left unchanged.
    EXPECT_EQ(ReadFile(local), std::string("\x01\x02\x03\x04\x05"));
  }
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"get", "missing.bin", dir + "/missing.bin"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    // Error F002 fails the job before any data arrives, and no local file may be created.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 0, 0, 0xF002, {})));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("file not found on the device"), std::string::npos) << r.output;
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing.bin"));
  }
  // Nothing but the finished files is left in the folder.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
  std::filesystem::remove_all(dir);
}

TEST(S7CliFiles, PutSendsHeaderAndPieces) {
  std::string dir = TempFolder("put");
  std::string local = dir + "/rec.rec";
  std::string content(1500, '\0');
  // The content is an i*7 byte pattern truncated to char, so misplaced or repeated pieces change
  // what is compared.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  {
    std::ofstream(local, std::ios::binary) << content;
  }
  ScriptedPeer peer;
  auto f = Start(peer, {"put", local, "Recipes\\Mix\\r1.rec"});
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  // Header: size, attribute 1, name length 18, name (even: no fill byte).
  EXPECT_EQ(kv::test::ToHex(std::vector<uint8_t>(req.begin() + 22, req.begin() + 30)), "DC 05 00 00 01 00 12 00");
  // The name "Recipes\Mix\r1.rec" is 18 bytes long, and 1500 is 0x05DC, which is sent as DC 05 in
  // the header.
  EXPECT_EQ(req.size(), 22u + 8u + 18u);
  std::string got;
  // Every request is answered, with the sequence number counting up. Data requests carry file
  // bytes from offset 26 on. The loop stops after acknowledging the piece that completes all 1500
  // bytes.
  for (int seq = 1;; ++seq) {
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileWrite, static_cast<uint8_t>(seq), 0, 0, {})));
    if (got.size() >= content.size()) break;
    req = peer.ReadPdu();
    ASSERT_GE(req.size(), 26u);
    got.append(reinterpret_cast<const char*>(req.data()) + 26, req.size() - 26);
  }
  CliRun r = f.get();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(got, content);
  std::filesystem::remove_all(dir);
}

TEST(S7CliFiles, Blocks) {
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"blocks"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    EXPECT_EQ(req[16], 0x01);
    // The answer pairs each type with a count. The expected output shows OB with 2 and DB with
    // 0x0C, which is 12.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x83, 0x01, 0, 0, 0, Hex("30 38 00 02 30 41 00 0C"))));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output, "OB   2\nDB   12\n");
  }
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"blocks", "db"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    // The lowercase "db" is accepted and sent as the same type bytes 30 41 that the count answer
    // used for DB.
    EXPECT_EQ(kv::test::ToHex(TailOf(req, 22)), "30 41");
    // The numbers 00 01 and 00 0A print as DB1 and DB10, one per line.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x83, 0x02, 0, 0, 0, Hex("00 01 22 05 00 0A 22 05"))));
    CliRun r = f.get();
    EXPECT_EQ(r.output, "DB1\nDB10\n");
  }
  {
    ScriptedPeer peer;
    auto f = Start(peer, {"block-info", "SFB", "20550"});
    ASSERT_TRUE(peer.Handshake());
    auto req = peer.ReadPdu();
    EXPECT_EQ(kv::test::ToHex(TailOf(req, 22)), "30 46 32 30 35 35 30 41");
    // Error D209 must be reported as a block that is not in the device, with exit status 1.
    ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x83, 0x03, 0, 0, 0xD209, {})));
    CliRun r = f.get();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the block is not in the device"), std::string::npos) << r.output;
  }
}

TEST(S7CliFiles, UploadBlockWithPinFromTheEnvironment) {
  std::string dir = TempFolder("upload");
  std::string local = dir + "/visu.pfbin";
  ScriptedPeer peer;
  // The PIN reaches the client only through the environment. The trailing blank separates it from
  // the binary in RunCli's command line.
  auto f = Start(peer, {"upload-block", "0F", "20550", local, "--pin"}, "KV_S7_PIN=secret4711 ");
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  ASSERT_EQ(req.size(), 64u);
  // Only the cipher blocks travel, never the PIN itself.
  std::string wire(req.begin(), req.end());
  EXPECT_EQ(wire.find("secret"), std::string::npos);
  std::vector<uint8_t> param = {0x00, 0, 0, 0, 0, 0, 9, 1, '3'};
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(req, kFuncStartUpload, 0, param, {})));
  req = peer.ReadPdu();
  ASSERT_EQ(req[10], kFuncUpload);
  // The client runs start upload, upload and end upload in order. The local file must contain the
  // last three upload data bytes 50 46 42, which read as "PFB".
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(req, kFuncUpload, 0, {0x00}, Hex("00 03 00 FB 50 46 42"))));
  req = peer.ReadPdu();
  ASSERT_EQ(req[10], kFuncEndUpload);
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::AckData(req, kFuncEndUpload, 0, {0x00}, {})));
  CliRun r = f.get();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("secret"), std::string::npos);
  EXPECT_EQ(ReadFile(local), "PFB");
  std::filesystem::remove_all(dir);
}

// Without --pin, the client first asks for the block information, which is a 30-byte request. The
// D241 answer stops it with a hint, before any local file is written, so the path under a missing
// folder is never used.
TEST(S7CliFiles, UploadBlockNeedingAPin) {
  ScriptedPeer peer;
  auto f = Start(peer, {"upload-block", "SFB", "18000", "/nonexistent-dir/x.bin"});
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  EXPECT_EQ(req.size(), 30u);  // block information first
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x83, 0x03, 0, 0, 0xD241, {})));
  CliRun r = f.get();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("protected by a PIN (run again with --pin)"), std::string::npos) << r.output;
}

TEST(S7CliFiles, ProgressOnATerminalForLongTransfers) {
  // A pseudo-terminal from script(1) stands in for the user's terminal.
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) is not installed";
  std::string dir = TempFolder("progress");
  std::string local = dir + "/big.bin";
  ScriptedPeer peer;
  const char* bin = std::getenv("KV_BINARY_DIR");
  std::string cli = Quote(std::string(bin ? bin : ".") + "/tools/s7cli/kv-s7") + " --port " +
                    std::to_string(peer.Port()) + " 127.0.0.1 get big.bin " + Quote(local);
  // script -qec runs the client on a pseudo-terminal, so its standard error counts as a terminal
  // and progress may be shown.
  std::string cmd = "script -qec " + Quote(cli) + " /dev/null < /dev/null";
  auto f = std::async(std::launch::async, [cmd] {
    CliRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
  });
  ASSERT_TRUE(peer.Handshake());
  auto req = peer.ReadPdu();
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 1, 1, 0, Hex("01 02 03"))));
  req = peer.ReadPdu();
  // The transfer must outlast a second before progress is shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 1, 1, 0, Hex("04 05 06"))));
  req = peer.ReadPdu();
  ASSERT_TRUE(peer.SendPdu(ScriptedPeer::UserDataAnswer(req, 0x8F, kSubFileRead, 1, 0, 0, Hex("07"))));
  CliRun r = f.get();
  EXPECT_EQ(r.status, 0) << r.output;
  // The progress line begins with a carriage return, so each update overwrites the previous one on
  // the same terminal line.
  EXPECT_NE(r.output.find("\rreading big.bin: 6 bytes"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(local), std::string("\x01\x02\x03\x04\x05\x06\x07"));
  std::filesystem::remove_all(dir);
}
