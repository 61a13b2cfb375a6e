// Feeds arbitrary bytes to one soft PLC connection, as a client on the
// network could: framing, reassembly, request parsing and every service.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "tools/plcsim/PlcConfig.h"
#include "tools/plcsim/PlcServer.h"
#include "tools/plcsim/PlcSession.h"

namespace {

kv::plcsim::PlcServer& Server() {
  static kv::plcsim::PlcServer* server = [] {
    kv::plcsim::PlcConfig config;
    std::string error;
    kv::plcsim::ParsePlcConfig(R"({"cpu": {"pdu_size": 240, "tpdu_size": 256},
      "areas": {"inputs": 16, "outputs": 16, "flags": 64, "timers": 8, "counters": 8,
                "data_blocks": [{"number": 1, "size": 64}, {"number": 2, "size": 300}]},
      "protection": {"password": "pw"},
      "blocks": [{"type": "0A", "number": 1, "bytes": "01 02 03 04 05 06 07 08"},
                 {"type": "0F", "number": 20550, "bytes": "AA BB CC", "pin": "1234"}]})",
                               config, error);
    return new kv::plcsim::PlcServer(config);
  }();
  return *server;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  // Answers are drained so the session never blocks on a full socket.
  std::thread drain([fd = fds[1]] {
    char buf[4096];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
  });
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  {
    kv::plcsim::PlcSession session(Server(), fds[0], 1, "fuzz");
    session.Serve();
  }  // closes fds[0]; the drain thread sees the end
  drain.join();
  ::close(fds[1]);
  return 0;
}
