// kv-dcp-responder: a device on raw Ethernet for tests and demos. It answers
// the node protocol's identify, read-IP and write-IP requests on one
// interface, with the interface's MAC address.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "discovery/Dcp.h"
#include "tools/dcp/DcpResponder.h"

namespace {
using namespace kv;

const char kUsage[] =
    "Usage: kv-dcp-responder IFACE [OPTIONS]\n"
    "\n"
    "Answers device searches and IP assignments on the Ethernet interface IFACE\n"
    "until it gets SIGINT or SIGTERM. Needs CAP_NET_RAW.\n"
    "\n"
    "Options:\n"
    "  --name TEXT        device name (default \"kv-dcp-device\"; up to 253 bytes)\n"
    "  --ip A.B.C.D       IP address (default 192.168.0.10)\n"
    "  --netmask A.B.C.D  netmask (default 255.255.255.0)\n"
    "  --router A.B.C.D   router address (default: the IP address, meaning none)\n"
    "Faults:\n"
    "  --duplicate N      send every answer N times\n"
    "  --delay MS         wait MS milliseconds before each answer\n"
    "  --refuse-set-ip    answer IP assignments with result 1 and keep the settings\n"
    "  --silent           answer nothing\n"
    "  --noise            before each answer, send frames a client must ignore: other\n"
    "                     services, another protocol id, a request, an Ethernet II frame,\n"
    "                     and an answer from a MAC nobody asked\n"
    "  --noise-every MS   also broadcast a frame of another service every MS milliseconds\n"
    "\n"
    "Prints \"ready IFACE MAC\" once it listens, then one line per request.\n"
    "Exit status: 0 after a signal, 2 wrong usage, 3 no permission, 1 other failure.\n";

// Set by OnSignal on SIGINT or SIGTERM and passed to RunDcpResponder, which serves until it sees
// the flag set.
std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

int Usage(const std::string& problem) {
  std::fprintf(stderr, "kv-dcp-responder: %s\nTry 'kv-dcp-responder --help'.\n", problem.c_str());
  return 2;
}

// Accepts only a whole decimal number from 0 to max. It rejects empty text, trailing characters
// such as "5ms", overflow reported through errno, and negative values. Callers add their own lower
// bounds.
bool ParseCount(const char* text, long max, long& out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno || !end || *end || end == text || v < 0 || v > max) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string iface;
  DcpResponderConfig config;
  config.name = "kv-dcp-device";
  config.settings = {ParseDcpAddress("192.168.0.10").value(), ParseDcpAddress("255.255.255.0").value(), 0};
  bool routerGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Consumes the next argument and advances i, so an option's value is never taken for the
    // interface; at the end of argv it returns nullptr.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto address = [&](uint32_t& out) {
      const char* v = value();
      auto parsed = v ? ParseDcpAddress(v) : std::nullopt;
      if (!parsed) return false;
      out = *parsed;
      return true;
    };
    long n = 0;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--name") {
      const char* v = value();
      if (!v) return Usage("--name needs a text");
      config.name = v;
    } else if (a == "--ip") {
      if (!address(config.settings.ipAddress)) return Usage("--ip needs an address A.B.C.D");
    } else if (a == "--netmask") {
      if (!address(config.settings.netmask)) return Usage("--netmask needs an address A.B.C.D");
    } else if (a == "--router") {
      if (!address(config.settings.router)) return Usage("--router needs an address A.B.C.D");
      routerGiven = true;
    } else if (a == "--duplicate") {
      const char* v = value();
      // ParseCount allows 0, so a count of at least 1 is checked here: "--duplicate 0" is
      // rejected.
      if (!v || !ParseCount(v, 100, n) || n < 1) return Usage("--duplicate needs a count from 1 to 100");
      config.duplicates = static_cast<int>(n);
    } else if (a == "--delay") {
      const char* v = value();
      if (!v || !ParseCount(v, 60000, n)) return Usage("--delay needs milliseconds (0 to 60000)");
      config.delayMs = static_cast<uint32_t>(n);
    } else if (a == "--noise-every") {
      const char* v = value();
      if (!v || !ParseCount(v, 60000, n) || n < 10) return Usage("--noise-every needs milliseconds (10 to 60000)");
      config.noiseEveryMs = static_cast<uint32_t>(n);
    } else if (a == "--refuse-set-ip") {
      config.refuseSetIp = true;
    } else if (a == "--silent") {
      config.silent = true;
    } else if (a == "--noise") {
      config.noise = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (iface.empty()) {
      iface = a;
    } else {
      return Usage("unexpected argument " + a);
    }
  }
  if (iface.empty()) return Usage("no interface given");
  // Runs only after all options are read, so the default router follows --ip whatever the option
  // order.
  if (!routerGiven) config.settings.router = config.settings.ipAddress;

  SysError error;
  auto link = OpenRawEthernet(iface, kEtherProtoLlc, &error);
  if (!link) {
    std::string m = DcpErrorMessage(error, "kv-dcp-responder");
    std::erase(m, '\r');
    std::fprintf(stderr, "kv-dcp-responder: cannot open %s: %s\n", iface.c_str(), m.c_str());
    // Matches the usage text: 3 for a permission error, 1 for any other open failure.
    return error.IsPermission() ? 3 : 1;
  }
  // The zero-initialised sigaction has no flags set, so SA_RESTART is not among them, and its
  // signal mask is empty.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  DcpResponder responder(link->Mac(), config);
  std::printf("ready %s %s\n", iface.c_str(), DcpMacText(link->Mac()).c_str());
  // When stdout is a pipe it is fully buffered, so without this flush a reader waiting for the
  // "ready" line would not receive it.
  std::fflush(stdout);
  RunDcpResponder(*link, responder, g_stop, stdout);
  return 0;
}
