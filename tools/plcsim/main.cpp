// kv-plcsim: a soft S7 PLC on ISO-on-TCP for tests, demos and trying a panel
// project without hardware.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"

namespace {

const char kHelp[] =
    "Usage: kv-plcsim [OPTIONS]\n"
    "A soft S7 PLC: serves the memory areas I, Q, M, DB, timers and counters,\n"
    "system status lists 0x0424, 0x001C, 0x0132 (and 0x011C, 0x0011, 0x0232),\n"
    "clock read and set, LED flash, STOP/START with pushed mode notifications,\n"
    "a small plant simulation and injected faults, over ISO-on-TCP.\n"
    "\n"
    "Options:\n"
    "  --config FILE   JSON configuration (areas, values, identity, simulation,\n"
    "                  faults); see tools/plcsim/README.md. Without it the PLC\n"
    "                  has the default areas and no data blocks.\n"
    "  --address ADDR  address to listen on (default 127.0.0.1; 0.0.0.0 for all)\n"
    "  --port N        TCP port (default 102); 0 picks a free port\n"
    "  --pdu N         largest PDU size to agree: 240, 480 or 960 (overrides the file)\n"
    "  --tpdu N        largest TPDU size to agree: 128..8192, a power of two\n"
    "  --medium DIR    use the existing folder DIR as the data medium (memory\n"
    "                  card), with the archive files it holds (overrides the file)\n"
    "  --log           print one line per request on standard error\n"
    "  --help          show this text\n"
    "\n"
    "When it is listening it prints \"listening on ADDR:PORT\" on standard output.\n"
    "SIGINT or SIGTERM stop it cleanly (exit code 0). Exit code 2 means a bad\n"
    "command line or configuration, 1 that the address cannot be used.\n"
    "\n"
    "Faults while running: SIGUSR1 drops every client link (the PLC keeps\n"
    "listening); SIGUSR2 turns silence on and off (requests are read, nothing\n"
    "is answered, the links stay open). Started again on the same port, it\n"
    "listens at once.\n";

// Accepts decimal only. It refuses empty text, trailing characters, a value that does not fit an
// unsigned long, and anything above `max`. `out` is written even when the result is false.
bool ParseNumber(const char* text, unsigned long max, unsigned long& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(text, &end, 10);
  return *text != '\0' && *end == '\0' && errno == 0 && out <= max;
}

// Returns exit code 2 so each caller can return it from main directly.
int Usage(const std::string& message) {
  std::cerr << "kv-plcsim: " << message << "\nTry 'kv-plcsim --help'.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath;
  std::string address = "127.0.0.1";
  unsigned long port = 102;
  // -1 means "not given", so values from the configuration file stay unless the option is present.
  long pdu = -1;
  long tpdu = -1;
  bool log = false;
  std::string medium;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument by advancing i. Returns nullptr when the option is the last
    // argument.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    unsigned long n = 0;
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp;
      return 0;
    } else if (arg == "--log") {
      log = true;
    } else if (arg == "--config") {
      const char* v = value("--config");
      if (!v) return Usage("--config needs a file");
      configPath = v;
    } else if (arg == "--address") {
      const char* v = value("--address");
      if (!v) return Usage("--address needs an address");
      address = v;
    } else if (arg == "--port") {
      const char* v = value("--port");
      if (!v || !ParseNumber(v, 65535, port)) return Usage("--port needs a number 0..65535");
    } else if (arg == "--pdu") {
      const char* v = value("--pdu");
      if (!v || !ParseNumber(v, 960, n) || (n != 240 && n != 480 && n != 960)) return Usage("--pdu must be 240, 480 or 960");
      pdu = static_cast<long>(n);
    } else if (arg == "--medium") {
      const char* v = value("--medium");
      if (!v) return Usage("--medium needs a folder");
      medium = v;
    } else if (arg == "--tpdu") {
      const char* v = value("--tpdu");
      // n & (n - 1) is zero only for powers of two: 256 & 255 = 0, while 300 & 299 is not.
      if (!v || !ParseNumber(v, 8192, n) || n < 128 || (n & (n - 1)) != 0) {
        return Usage("--tpdu must be a power of two from 128 to 8192");
      }
      tpdu = static_cast<long>(n);
    } else {
      return Usage("unknown argument '" + arg + "'");
    }
  }

  kv::plcsim::PlcConfig config;
  std::string error;
  // Without --config the default-constructed configuration is used as it is.
  if (!configPath.empty() && !kv::plcsim::LoadPlcConfig(configPath, config, error)) {
    std::cerr << "kv-plcsim: " << error << "\n";
    return 2;
  }
  if (!medium.empty()) {
    // A folder that is not there would read as a pulled card; say so at once instead.
    std::error_code ec;
    if (!std::filesystem::is_directory(medium, ec)) return Usage("--medium needs an existing folder: '" + medium + "'");
    // The folder is stored as an absolute path, so it does not depend on the working directory of
    // later code.
    config.medium.folder = std::filesystem::absolute(medium, ec).string();
    config.medium.present = true;
  }
  // Command-line values are applied after the file is loaded, so they override it.
  if (pdu > 0) config.maxPduSize = static_cast<uint16_t>(pdu);
  if (tpdu > 0) {
    uint8_t code = 0;
    while ((1L << code) < tpdu) ++code;
    config.tpduCode = code;
  }

  // Signals are taken by sigwait below; every thread started later inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  sigaddset(&signals, SIGUSR2);
  // This must come before the server is constructed and started so that its threads never receive
  // these signals. Only the sigwait loop takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a client that has closed its socket then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  kv::plcsim::PlcServer::LogSink sink;
  // Without --log the sink stays empty.
  if (log) sink = [](const std::string& line) { std::cerr << "kv-plcsim: " << line << std::endl; };
  kv::plcsim::PlcServer server(std::move(config), sink);
  if (!server.Start(address, static_cast<uint16_t>(port), error)) {
    std::cerr << "kv-plcsim: " << error << "\n";
    return 1;
  }
  // With --port 0 this prints the port that was actually picked.
  std::cout << "listening on " << server.Address() << ":" << server.Port() << std::endl;

  int sig = 0;
  for (;;) {
    // SIGUSR1 and SIGUSR2 keep the loop running. SIGINT or SIGTERM ends it.
    sigwait(&signals, &sig);
    if (sig == SIGUSR1) {
      server.DropLinks();
    } else if (sig == SIGUSR2) {
      server.SetSilent(!server.Silent());
    } else {
      break;
    }
  }
  // Only SIGINT or SIGTERM can reach this point, so the two names cover every case.
  if (log) std::cerr << "kv-plcsim: " << (sig == SIGINT ? "SIGINT" : "SIGTERM") << ", stopping" << std::endl;
  server.Stop();
  return 0;
}
