// kv-s7: a command-line S7 client for service engineers and scripts.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/S7DateTime.h"
#include "platform/Trace.h"
#include "s7/S7Address.h"
#include "s7/S7Connection.h"
#include "s7/S7Protocol.h"
#include "s7/S7Results.h"
#include "tools/s7cli/FileCommands.h"
#include "tools/s7cli/S7Values.h"

namespace {
using namespace kv;

// The three exit codes match the exit-status paragraph of kUsage: 0 for success, 1 when the PLC or
// the link reports an error, and 2 for wrong usage, which is found before or without touching the
// PLC.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Only --help prints this text, to standard output with exit status 0. Usage errors print one line
// to standard error that points here instead.
const char kUsage[] =
    "Usage: kv-s7 [OPTIONS] HOST COMMAND [ARGUMENTS...]\n"
    "\n"
    "Talks S7 over ISO-on-TCP to the PLC at HOST (address or host name).\n"
    "\n"
    "Options:\n"
    "  --port N            TCP port (default 102)\n"
    "  --remote-tsap HHHH  remote TSAP as hexadecimal text (default 0202: rack 0, slot 2)\n"
    "  --local-tsap HHHH   local TSAP as hexadecimal text (default 0100)\n"
    "  --debug             write the protocol trace to standard error\n"
    "  --help              show this text\n"
    "\n"
    "Commands:\n"
    "  read ADDR...        read variables and print each value by its type\n"
    "  write ADDR=VALUE... write single values (BOOL, BYTE, CHAR, WORD, INT, DWORD, DINT,\n"
    "                      REAL, TIME, TIMER, COUNTER; hexadecimal as 16#FF or 0xFF)\n"
    "  szl ID INDEX        read a system status list (ID and INDEX hexadecimal), print as hex\n"
    "  ident               print the PLC's identification texts\n"
    "  mode [run|stop]     print the operating mode, or start / stop the PLC\n"
    "  clock [set]         print the PLC's clock, or set it to this computer's local time\n"
    "  led                 flash the PLC's LED\n"
    "  protection          print the protection level record\n"
    "\n"
    "Files on the device's memory card (device paths use backslashes, e.g. Recipes\\Mix):\n"
    "  ls PATH             list a folder: size, last write time (UTC), name\n"
    "  get PATH [LOCAL]    read a file into LOCAL (default: the file's name)\n"
    "  put LOCAL PATH      write a local file to the device\n"
    "  rm PATH             delete a file\n"
    "  mv PATH NEWPATH     rename a file\n"
    "  cp PATH NEWPATH     copy a file\n"
    "  mkdir PATH          create a folder\n"
    "  rmdir PATH          delete a folder\n"
    "  info PATH           print a file's creation time, last write time and size\n"
    "\n"
    "Blocks (TYPE: OB, DB, SDB, FC, SFC, FB, SFB or two hexadecimal digits such as 0F):\n"
    "  blocks [TYPE]       count blocks by type, or list the numbers of one type\n"
    "  block-info TYPE NUM print a block's information as hex\n"
    "  upload-block TYPE NUM [LOCAL] [--pin]\n"
    "                      upload a block into LOCAL (default: e.g. SFB20550.bin); with --pin\n"
    "                      the PIN is taken from KV_S7_PIN or asked for on the terminal\n"
    "\n"
    "A local file is written whole or not at all. Transfers longer than a second show\n"
    "their progress when standard error is a terminal.\n"
    "\n"
    "Addresses: MW10, MB0, MD4, M10.3, I0.0, Q1.7, DB5.DBW8, DB5.DBX2.3, T5, C7, and arrays\n"
    "written after a bit address, as one argument: \"DB5.DBX2.0 REAL 4\".\n"
    "\n"
    "Exit status: 0 success, 1 the PLC or the link reported an error, 2 wrong usage.\n";

// This returns kExitUsage so that every caller can write `return Usage(...)`. The problem text
// becomes the first line on standard error, followed by a hint to run --help.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "kv-s7: %s\nTry 'kv-s7 --help'.\n", problem.c_str());
  return kExitUsage;
}

// The numeric code is printed next to its text from S7ResultText. For example, a PLC error 0x8104
// shows up as "mode stop failed: PLC error: class 0x81, code 0x04 (code 33028)".
int Fail(const char* what, int code) {
  std::fprintf(stderr, "kv-s7: %s failed: %s (code %d)\n", what, S7ResultText(code).c_str(), code);
  return kExitFailed;
}

// This accepts one to four hexadecimal digits, with an optional 0x or 0X prefix, so the value
// always fits in 16 bits. For example, "0x0011" is trimmed to "0011" and gives 0x11. The 16# form
// is not accepted here.
bool ParseHex16(const std::string& t, uint16_t* out) {
  std::string s = t.rfind("0x", 0) == 0 || t.rfind("0X", 0) == 0 ? t.substr(2) : t;
  if (s.empty() || s.size() > 4) return false;
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 16);
  // strtoul stops at the first character that is not a hex digit, so any trailing text leaves end
  // short of the terminator and the input is rejected. For example, "12G" fails this check.
  if (*end != '\0') return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

// A TSAP must be an even number of hex digits, from 2 to 32 characters. The text is passed on
// unchanged to SetRemoteTsap and SetLocalTsap. For example, "02G2" is rejected.
bool ValidTsap(const std::string& t) {
  if (t.empty() || t.size() % 2 != 0 || t.size() > 32) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Each byte becomes two uppercase hex digits. A blank separates bytes, and a newline comes before
// every 16th byte. For example, 17 bytes give one line of 16 and a second line of one. No trailing
// newline is added; the callers print it.
std::string HexDump(const uint8_t* p, size_t n) {
  std::string s;
  char b[8];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    if (i) s += (i % 16 == 0) ? '\n' : ' ';
    s += b;
  }
  return s;
}

// Checks the command's arguments before any connection is made, so that a
// typing error costs no link set-up. Empty text when they are fine.
std::string CheckArguments(const std::string& command, const std::vector<std::string>& rest) {
  // Each check here repeats what the matching Cmd function checks. The parsed results are thrown
  // away, because only the verdict matters before connecting.
  if (command == "read") {
    if (rest.empty()) return "read needs at least one address";
    for (const auto& a : rest) {
      s7_any item;
      // A null size pointer is passed because only the validity of the address matters here.
      if (S7StrToAny(a.c_str(), &item, nullptr) != 0) return "not an address: \"" + a + "\"";
    }
  } else if (command == "write") {
    if (rest.empty()) return "write needs at least one ADDR=VALUE";
    for (const auto& a : rest) {
      size_t eq = a.find('=');
      if (eq == std::string::npos) return "expected ADDR=VALUE, got \"" + a + "\"";
      std::string addr = a.substr(0, eq);
      s7_any item;
      if (S7StrToAny(addr.c_str(), &item, nullptr) != 0) return "not an address: \"" + addr + "\"";
      std::vector<uint8_t> bytes;
      std::string error;
      // ParseValue also checks that the value fits the type. For example, "MB1=300" is rejected
      // here, before any link is set up.
      if (!cli::ParseValue(item, a.substr(eq + 1), &bytes, &error)) return addr + ": " + error;
    }
  } else if (command == "szl") {
    // Both numbers are parsed into the same scratch variable, because only whether they parse
    // matters.
    uint16_t v;
    if (rest.size() != 2 || !ParseHex16(rest[0], &v) || !ParseHex16(rest[1], &v))
      return "szl needs ID and INDEX as hexadecimal numbers";
  } else if (command == "mode") {
    if (!rest.empty() && !(rest.size() == 1 && (rest[0] == "run" || rest[0] == "stop")))
      return "mode takes nothing, run or stop";
  } else if (command == "clock") {
    if (!rest.empty() && !(rest.size() == 1 && rest[0] == "set")) return "clock takes nothing or set";
  } else if (cli::IsTransferCommand(command)) {
    return cli::CheckTransferArguments(command, rest);
  } else if (!rest.empty()) {
    return command + " takes no arguments";
  }
  return {};
}

// All addresses go out in a single PLC_Fetch. S7StrToAny reports each item's byte size, and the
// answer bytes lie back to back in argument order. Each value is sliced out at a running offset.
// For example, with sizes 2 and 4, the second value starts at offset 2 and the buffer holds 6
// bytes.
int CmdRead(TS7Connection& c, const std::vector<std::string>& args) {
  if (args.empty()) return Usage("read needs at least one address");
  std::vector<s7_any> items;
  std::vector<int> sizes;
  int total = 0;
  for (const auto& a : args) {
    s7_any item;
    int size = 0;
    if (S7StrToAny(a.c_str(), &item, &size) != 0) return Usage("not an address: \"" + a + "\"");
    items.push_back(item);
    sizes.push_back(size);
    total += size;
  }
  // The buffer is sized to the sum of all item sizes and zero-filled before the fetch.
  std::vector<uint8_t> values(static_cast<size_t>(total), 0);
  int r = c.PLC_Fetch(items.data(), static_cast<int>(items.size()), values.data(), total, true);
  if (r != 0) return Fail("read", r);
  size_t off = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    std::printf("%s = %s\n", args[i].c_str(),
                cli::FormatValue(items[i], values.data() + off, static_cast<size_t>(sizes[i])).c_str());
    off += static_cast<size_t>(sizes[i]);
  }
  return kExitOk;
}

// Every ADDR=VALUE is parsed before anything is sent, so one bad argument means nothing is
// written. All items then go out in a single PLC_Write.
int CmdWrite(TS7Connection& c, const std::vector<std::string>& args) {
  if (args.empty()) return Usage("write needs at least one ADDR=VALUE");
  std::vector<s7_any> items;
  std::vector<uint8_t> values;
  for (const auto& a : args) {
    size_t eq = a.find('=');
    if (eq == std::string::npos) return Usage("expected ADDR=VALUE, got \"" + a + "\"");
    std::string addr = a.substr(0, eq), text = a.substr(eq + 1);
    s7_any item;
    if (S7StrToAny(addr.c_str(), &item, nullptr) != 0) return Usage("not an address: \"" + addr + "\"");
    std::vector<uint8_t> bytes;
    std::string error;
    if (!cli::ParseValue(item, text, &bytes, &error)) return Usage(addr + ": " + error);
    items.push_back(item);
    // Value bytes are appended in the same order as items, so the concatenated buffer lines up
    // item by item.
    values.insert(values.end(), bytes.begin(), bytes.end());
  }
  int r = c.PLC_Write(items.data(), static_cast<int>(items.size()), values.data(), static_cast<int>(values.size()),
                      true);
  if (r != 0) return Fail("write", r);
  std::printf("written\n");
  return kExitOk;
}

// The 64 KiB buffer is the capacity passed in through size. On return, size holds the length
// actually received, and only that many bytes are dumped.
int CmdSzl(TS7Connection& c, const std::vector<std::string>& args) {
  uint16_t id, index;
  if (args.size() != 2 || !ParseHex16(args[0], &id) || !ParseHex16(args[1], &index))
    return Usage("szl needs ID and INDEX as hexadecimal numbers");
  std::vector<uint8_t> buf(64 * 1024);
  int size = static_cast<int>(buf.size());
  int r = c.PLC_SSLGet(id, index, buf.data(), &size, true, true);
  if (r != 0) return Fail("szl", r);
  std::printf("%s\n", HexDump(buf.data(), static_cast<size_t>(size)).c_str());
  return kExitOk;
}

// After PLC_Identify succeeds, the texts that GetPlcInfo returns for indices 1 to 5 and 11 are
// printed, each after its index right-aligned in two columns.
int CmdIdent(TS7Connection& c) {
  int r = c.PLC_Identify(true, true, true);
  if (r != 0) return Fail("ident", r);
  for (int index : {1, 2, 3, 4, 5, 11}) std::printf("%2d: %s\n", index, c.GetPlcInfo(index).c_str());
  return kExitOk;
}

// This returns nullptr for any mode it does not name, so the caller can print the raw value
// instead.
const char* ModeName(TS7_STATE m) {
  switch (m) {
    case s7proto::kModeRun: return "RUN";
    case s7proto::kModeStop: return "STOP";
    case s7proto::kModeStartup: return "STARTUP";
    default: return nullptr;
  }
}

int CmdMode(TS7Connection& c, const std::vector<std::string>& args) {
  if (args.empty()) {
    TS7_STATE m = 0;
    int r = c.PLC_ModeGet(&m, true);
    if (r != 0) return Fail("mode", r);
    const char* name = ModeName(m);
    if (name) std::printf("%s\n", name);
    else std::printf("unknown (0x%02X)\n", static_cast<unsigned>(m));
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "run") {
    int r = c.PLC_ModeStart(true);
    return r != 0 ? Fail("mode run", r) : kExitOk;
  }
  if (args.size() == 1 && args[0] == "stop") {
    int r = c.PLC_ModeStop(true);
    return r != 0 ? Fail("mode stop", r) : kExitOk;
  }
  return Usage("mode takes nothing, run or stop");
}

// Without arguments, the PLC's clock is printed as YYYY-MM-DD HH:MM:SS. With "set", PLC_TimeSet is
// called with no DateTime of its own.
int CmdClock(TS7Connection& c, const std::vector<std::string>& args) {
  if (args.empty()) {
    DateTime dt;
    int r = c.PLC_TimeGet(&dt, true, true);
    if (r != 0) return Fail("clock", r);
    std::printf("%04d-%02d-%02d %02d:%02d:%02d\n", dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "set") {
    int r = c.PLC_TimeSet(nullptr, true, true);
    return r != 0 ? Fail("clock set", r) : kExitOk;
  }
  return Usage("clock takes nothing or set");
}

int CmdLed(TS7Connection& c) {
  int r = c.PLC_LedFlash(true, true);
  return r != 0 ? Fail("led", r) : kExitOk;
}

// The 64-byte record starts zeroed. Its size goes in as the capacity and comes back as the
// received length, and only those bytes are dumped.
int CmdProtection(TS7Connection& c) {
  uint8_t rec[64] = {};
  int size = sizeof rec;
  int r = c.PLC_ProtectGet(rec, &size, true, true);
  if (r != 0) return Fail("protection", r);
  std::printf("%s\n", HexDump(rec, static_cast<size_t>(size)).c_str());
  return kExitOk;
}
}  // namespace

// The order of steps is: options, then HOST and COMMAND, then argument checks, then preparing the
// transfer, all before any connection is made. Only then does the client connect, run one command
// and disconnect. Every usage error therefore exits with 2 without touching the network.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  uint16_t port = kIsoTcpPort;
  std::string remoteTsap = "0202", localTsap = "0100";
  bool debug = false;
  size_t i = 0;
  // Options are read only before HOST. The first argument that does not start with "--" ends
  // option parsing.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    const std::string& o = args[i];
    if (o == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (o == "--debug") {
      debug = true;
      continue;
    }
    // Every option other than --help and --debug takes the next argument as its value, so a
    // missing value is a usage error.
    if (i + 1 >= args.size()) return Usage(o + " needs a value");
    const std::string& v = args[++i];
    if (o == "--port") {
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      // The port must be a plain decimal number from 1 to 65535. For example, "x" leaves end at
      // 'x' and is rejected.
      if (v.empty() || *end != '\0' || p < 1 || p > 65535) return Usage("not a port: \"" + v + "\"");
      port = static_cast<uint16_t>(p);
    } else if (o == "--remote-tsap" || o == "--local-tsap") {
      if (!ValidTsap(v)) return Usage("a TSAP is an even number of hexadecimal digits: \"" + v + "\"");
      (o == "--remote-tsap" ? remoteTsap : localTsap) = v;
    } else {
      return Usage("unknown option " + o);
    }
  }
  // The loop keeps i at or below args.size(), so this subtraction cannot wrap around.
  if (args.size() - i < 2) return Usage("HOST and COMMAND are needed");
  std::string host = args[i], command = args[i + 1];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i) + 2, args.end());
  static const char* kCommands[] = {"read", "write", "szl", "ident", "mode", "clock", "led", "protection"};
  bool known = false;
  for (const char* k : kCommands) known = known || command == k;
  known = known || cli::IsTransferCommand(command);
  if (!known) return Usage("unknown command \"" + command + "\"");
  std::string problem = CheckArguments(command, rest);
  if (!problem.empty()) return Usage(problem);

  // The session is created and attached for every command. Only transfer commands are prepared,
  // and a failed Prepare returns its own exit code before any connection is made.
  cli::TransferSession transfer;
  if (cli::IsTransferCommand(command)) {
    int pr = transfer.Prepare(command, rest);
    if (pr != 0) return pr;
  }

  // The environment variable is set before the TS7Connection is constructed, so it is already in
  // place when the connection is created.
  if (debug) setenv("KESTRALVIEW_DEBUG", "1", 1);
  TS7Connection c;
  transfer.Attach(c);
  c.SetHost(host);
  c.SetRemoteTcpPort(port);
  c.SetRemoteTsap(remoteTsap);
  c.SetLocalTsap(localTsap);
  c.SetDebugEnable(debug);
  // A failed connection is reported with the host and port. kS7LinkEnded gets its own wording,
  // because a refused or closed connection is the most common cause.
  int r = c.ConnectAndWait();
  if (r != 0) {
    std::fprintf(stderr, "kv-s7: cannot connect to %s port %u: %s (code %d)\n", host.c_str(), unsigned(port),
                 r == kS7LinkEnded ? "connection refused or closed by the partner" : S7ResultText(r).c_str(), r);
    return kExitFailed;
  }
  int code;
  // The last branch runs protection, because the command was already checked against kCommands and
  // the transfer commands.
  if (command == "read") code = CmdRead(c, rest);
  else if (command == "write") code = CmdWrite(c, rest);
  else if (command == "szl") code = CmdSzl(c, rest);
  else if (command == "ident") code = CmdIdent(c);
  else if (command == "mode") code = CmdMode(c, rest);
  else if (command == "clock") code = CmdClock(c, rest);
  else if (command == "led") code = CmdLed(c);
  else if (cli::IsTransferCommand(command)) code = transfer.Run(c, command, rest);
  else code = CmdProtection(c);
  // Disconnect runs after every command, whether it succeeded or failed. The command's code
  // becomes the exit status.
  c.Disconnect();
  return code;
}
