#pragma once
// Starts a peer process (a soft PLC or a third-party S7 server) that prints
// "listening on ADDR:PORT" when it is ready, and stops it again.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Runs argv[0] with the arguments and waits up to `timeoutMs` for the
  // "listening on" line. False with `error` when it did not come; the exit
  // code is then in exitCode() if the process ended (77: peer not installed).
  bool Start(const std::vector<std::string>& argv, int timeoutMs, std::string& error);
  // SIGTERM and wait; returns the exit status (-1 when killed).
  int Stop();
  uint16_t port() const { return port_; }
  int exitCode() const { return exitCode_; }
  const std::string& output() const { return output_; }

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  uint16_t port_ = 0;
  int exitCode_ = -1;
  std::string output_;
};

}  // namespace kv::test
