/*
 * Runs a peer program with its standard output sent into a pipe, and reads that output until a
 * "listening on ADDR:PORT" line names the port. Start leaves the child running on success and
 * reaps it itself when the output ends early. Stop terminates and reaps any running child, closes
 * the pipe, and returns the saved exit code; the destructor calls Stop.
 */
#include "tests/support/PeerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace kv::test {

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string>& argv, int timeoutMs, std::string& error) {
  int fds[2];
  // O_CLOEXEC keeps the pipe out of the child, except for the write end that dup2 installs as its
  // fd 1, where the flag is cleared.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp looks argv[0] up on PATH, and only standard output is redirected.
  int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  outFd_ = fds[0];
  if (rc != 0) {
    pid_ = -1;
    error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t at = output_.find("listening on ");
    if (at != std::string::npos) {
      size_t eol = output_.find('\n', at);
      if (eol != std::string::npos) {
        std::string line = output_.substr(at, eol - at);
        port_ = static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
        return true;
      }
    }
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      error = "no 'listening on' line within the time limit; output: " + output_;
      Stop();
      return false;
    }
    pollfd p{outFd_, POLLIN, 0};
    // A timeout or an interrupted poll loops back to the deadline check above.
    if (::poll(&p, 1, left) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(outFd_, buf, sizeof buf);
    if (n <= 0) {
      error = "the process ended before listening; output: " + output_;
      int status = 0;
      ::waitpid(pid_, &status, 0);
      // A child ended by a signal leaves -1.
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return false;
    }
    output_.append(buf, static_cast<size_t>(n));
  }
}

int PeerProcess::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
  }
  if (outFd_ >= 0) {
    ::close(outFd_);
    outFd_ = -1;
  }
  return exitCode_;
}

}  // namespace kv::test
