#pragma once
// Real raw Ethernet for tests: two network namespaces joined by a veth pair
// ("dcp0" in the host namespace, "dcp1" in the device namespace), a
// kv-dcp-responder in the device namespace, and ways to run code in the host
// namespace. Making namespaces needs root; Make() says why when it cannot.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv::test {

constexpr const char* kVethHostIf = "dcp0";
constexpr const char* kVethDeviceIf = "dcp1";
constexpr const char* kVethHostMacText = "02:6b:76:00:00:01";
constexpr const char* kVethDeviceMacText = "02:6b:76:00:00:02";

inline int Shell(const std::string& cmd) {
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Output {
  int exitCode = -1;
  std::string out;
};
// Standard output of `cmd`; standard error too when `withErrors`.
inline Output Capture(const std::string& cmd, bool withErrors = false) {
  Output o;
  FILE* p = ::popen((cmd + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  const int rc = ::pclose(p);
  o.exitCode = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return o;
}

inline uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A kv-dcp-responder running in a namespace, stopped by its pid.
class ResponderProcess {
 public:
  bool Start(const std::string& exe, const std::string& ns, const std::vector<std::string>& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {"ip", "netns", "exec", ns, exe, kVethDeviceIf};
    args.insert(args.end(), options.begin(), options.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      // Dies with the test, even when the test itself crashes.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      ::dup2(fds[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("ip", argv.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_ = fds[0];
    if (pid_ < 0) return false;
    // "ip netns exec" replaces itself with the responder, so pid_ is the responder.
    return WaitFor("ready", 5000);
  }

  bool WaitFor(const std::string& text, int timeoutMs) {
    const uint64_t end = NowMs() + static_cast<uint64_t>(timeoutMs);
    while (log_.find(text) == std::string::npos) {
      const uint64_t now = NowMs();
      if (now >= end) return false;
      pollfd p{out_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(end - now)) <= 0) return false;
      char buf[1024];
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      log_.append(buf, static_cast<size_t>(n));
    }
    return true;
  }
  // Reads what the responder printed within `ms` (for "nothing happened" checks).
  const std::string& Drain(int ms) {
    WaitFor("\x01never", ms);
    return log_;
  }

  ~ResponderProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }

  const std::string& log() const { return log_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string log_;
};

// Runs `fn` on a new thread that has entered namespace `ns`; sockets it opens
// stay there. False when the namespace cannot be entered.
template <typename Fn>
bool InNamespace(const std::string& ns, Fn&& fn) {
  bool entered = false;
  std::thread t([&] {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    ::close(fd);
    entered = true;
    fn();
  });
  t.join();
  return entered;
}

// Moves the calling thread into namespace `ns` until destroyed. Threads it
// starts meanwhile are born there too (a GUI test enters on its main thread).
class ScopedNamespace {
 public:
  explicit ScopedNamespace(const std::string& ns) {
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0) ::close(fd);
  }
  ~ScopedNamespace() {
    if (entered_) ::setns(home_, CLONE_NEWNET);
    if (home_ >= 0) ::close(home_);
  }
  ScopedNamespace(const ScopedNamespace&) = delete;
  ScopedNamespace& operator=(const ScopedNamespace&) = delete;
  bool entered() const { return entered_; }

 private:
  int home_ = -1;
  bool entered_ = false;
};

// The two namespaces and the veth pair between them, removed when destroyed.
class VethPair {
 public:
  // Empty when made, else why not (the caller skips with it).
  std::string Make() {
    if (::geteuid() != 0) return "making network namespaces needs root (CI runs as root)";
    if (Shell("ip -V") != 0) return "iproute2 (ip) is not installed; run scripts/install-deps.sh";
    RemoveStaleNamespaces();
    static std::atomic<int> counter{0};
    const std::string id = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    host_ = "kvdcp-" + id + "-h";
    device_ = "kvdcp-" + id + "-d";
    const bool made =
        Shell("ip netns add " + host_) == 0 && Shell("ip netns add " + device_) == 0 &&
        Shell("ip -n " + host_ + " link add " + kVethHostIf + " address " + kVethHostMacText +
              " type veth peer name " + kVethDeviceIf + " address " + kVethDeviceMacText + " netns " + device_) == 0 &&
        Shell("ip -n " + host_ + " link set " + kVethHostIf + " up") == 0 &&
        Shell("ip -n " + host_ + " link set lo up") == 0 &&
        Shell("ip -n " + device_ + " link set " + kVethDeviceIf + " up") == 0;
    if (!made) {
      Remove();
      return "cannot make network namespaces and a veth pair here (needs root and netns support)";
    }
    return {};
  }
  ~VethPair() { Remove(); }

  const std::string& host() const { return host_; }
  const std::string& device() const { return device_; }

  // Namespaces left by a run of these tests that crashed (its pid is gone).
  static void RemoveStaleNamespaces() {
    DIR* dir = ::opendir("/run/netns");
    if (!dir) return;
    std::vector<std::string> stale;
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind("kvdcp-", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 6, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : stale) Shell("ip netns del " + name);
  }

 private:
  void Remove() {
    // Deleting a namespace deletes the veth end in it, and with it the pair.
    if (!host_.empty()) Shell("ip netns del " + host_);
    if (!device_.empty()) Shell("ip netns del " + device_);
    host_.clear();
    device_.clear();
  }

  std::string host_, device_;
};

}  // namespace kv::test
