// Device search and IP assignment over real raw Ethernet: two network
// namespaces joined by a veth pair that this test makes, kv-dcp-responder in
// one, the library and kv-dcp in the other. No other interface sees a frame.
#include <fcntl.h>
#include <poll.h>
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "discovery/Dcp.h"

using namespace kv;

namespace {

constexpr const char* kHostIf = "dcp0";
constexpr const char* kDeviceIf = "dcp1";
constexpr const char* kHostMacText = "02:6b:76:00:00:01";
constexpr const char* kDeviceMacText = "02:6b:76:00:00:02";

int Shell(const std::string& cmd) {
  const int rc = std::system((cmd + " >/dev/null 2>&1").c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

struct Output {
  int exitCode = -1;
  std::string out;
};
// Standard output of `cmd`; standard error too when `withErrors`.
Output Capture(const std::string& cmd, bool withErrors = false) {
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

uint64_t NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// A kv-dcp-responder running in the device namespace, stopped by its pid.
class Responder {
 public:
  bool Start(const std::string& ns, const std::vector<std::string>& options) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> args = {"ip", "netns", "exec", ns, KV_DCP_RESPONDER_EXE, kDeviceIf};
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

  ~Responder() {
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

class DcpVeth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "making network namespaces needs root (CI runs as root)";
    if (Shell("ip -V") != 0) GTEST_SKIP() << "iproute2 (ip) is not installed; run scripts/install-deps.sh";
    RemoveStaleNamespaces();
    static std::atomic<int> counter{0};
    const std::string id = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    host_ = "kvdcp-" + id + "-h";
    device_ = "kvdcp-" + id + "-d";
    const bool made =
        Shell("ip netns add " + host_) == 0 && Shell("ip netns add " + device_) == 0 &&
        Shell("ip -n " + host_ + " link add " + kHostIf + " address " + kHostMacText + " type veth peer name " +
              kDeviceIf + " address " + kDeviceMacText + " netns " + device_) == 0 &&
        Shell("ip -n " + host_ + " link set " + kHostIf + " up") == 0 &&
        Shell("ip -n " + device_ + " link set " + kDeviceIf + " up") == 0;
    if (!made) {
      RemoveNamespaces();
      GTEST_SKIP() << "cannot make network namespaces and a veth pair here (needs root and netns support)";
    }
  }
  void TearDown() override {
    responder_.reset();
    RemoveNamespaces();
  }

  // Namespaces left by a run of this test that crashed (its pid is gone).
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

  void RemoveNamespaces() {
    // Deleting a namespace deletes the veth end in it, and with it the pair.
    if (!host_.empty()) Shell("ip netns del " + host_);
    if (!device_.empty()) Shell("ip netns del " + device_);
  }

  Responder& StartResponder(const std::vector<std::string>& options) {
    responder_ = std::make_unique<Responder>();
    EXPECT_TRUE(responder_->Start(device_, options)) << "responder did not start: " << responder_->log();
    return *responder_;
  }

  // Runs `fn` on a thread that has entered the host namespace; sockets it
  // opens stay there.
  template <typename Fn>
  void InHostNamespace(Fn&& fn) {
    std::string problem;
    std::thread t([&] {
      const int fd = ::open(("/run/netns/" + host_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        problem = "cannot enter the namespace";
        if (fd >= 0) ::close(fd);
        return;
      }
      ::close(fd);
      fn();
    });
    t.join();
    ASSERT_EQ(problem, "");
  }

  DcpEnumeration Enumerate(uint64_t* elapsedMs = nullptr) {
    DcpEnumeration r;
    uint64_t t0 = 0, t1 = 0;
    InHostNamespace([&] {
      t0 = NowMs();
      r = DcpEnumerateOnAdapter(kHostIf);
      t1 = NowMs();
    });
    if (elapsedMs) *elapsedMs = t1 - t0;
    return r;
  }

  DcpSetIpResult SetIp(const char* ip, const char* netmask, const char* router, uint64_t* elapsedMs = nullptr) {
    DcpSetIpResult r;
    MacAddress mac{};
    EXPECT_TRUE(ParseDcpMac(kDeviceMacText, mac));
    const DcpIpSettings s{ParseDcpAddress(ip).value(), ParseDcpAddress(netmask).value(),
                          ParseDcpAddress(router).value()};
    uint64_t t0 = 0, t1 = 0;
    InHostNamespace([&] {
      t0 = NowMs();
      r = DcpSetIpOnAdapter(kHostIf, mac, s);
      t1 = NowMs();
    });
    if (elapsedMs) *elapsedMs = t1 - t0;
    return r;
  }

  Output Cli(const std::string& args, const std::string& prefix = "") {
    return Capture("ip netns exec " + host_ + " " + prefix + KV_DCP_EXE + " " + args);
  }

  std::string host_, device_;
  std::unique_ptr<Responder> responder_;
};

const std::vector<std::string> kPlc = {"--name", "veth-plc", "--ip", "192.168.50.7", "--netmask", "255.255.255.0",
                                       "--router", "192.168.50.1"};
std::vector<std::string> Plc(std::vector<std::string> more) {
  std::vector<std::string> v = kPlc;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST_F(DcpVeth, SearchFindsTheDeviceAndAssignsIp) {
  Responder& r = StartResponder(kPlc);
  uint64_t ms = 0;
  DcpEnumeration e = Enumerate(&ms);
  ASSERT_EQ(e.outcome, DcpOutcome::Done) << e.error.step << ": " << e.error.text;
  ASSERT_EQ(e.devices.size(), 1u);
  const DcpDeviceRecord& d = e.devices[0];
  EXPECT_EQ(DcpMacText(d.mac), "02-6B-76-00-00-02");
  EXPECT_EQ(d.Name(), "veth-plc");
  ASSERT_TRUE(d.IpKnown());
  EXPECT_EQ(DcpAddressText(d.ipAddress), "192.168.50.7");
  EXPECT_EQ(DcpAddressText(d.netmask), "255.255.255.0");
  EXPECT_EQ(DcpAddressText(d.router), "192.168.50.1");
  // Two phases, each ended by 500 ms of silence after the answers.
  EXPECT_GE(ms, 950u);
  EXPECT_LT(ms, 4000u) << "well below two 3000 ms windows";
  EXPECT_TRUE(r.WaitFor("identify from 02-6B-76-00-00-01", 1000)) << r.log();
  EXPECT_TRUE(r.WaitFor("read-ip from 02-6B-76-00-00-01", 1000)) << r.log();

  DcpSetIpResult s = SetIp("10.20.30.40", "255.255.0.0", "10.20.0.1", &ms);
  EXPECT_EQ(s.outcome, DcpSetIpOutcome::Confirmed);
  EXPECT_LT(ms, 2500u) << "the first answer ends the wait";
  EXPECT_TRUE(r.WaitFor("write-ip 10.20.30.40 255.255.0.0 10.20.0.1 result 0", 1000)) << r.log();

  e = Enumerate();
  ASSERT_EQ(e.devices.size(), 1u);
  EXPECT_EQ(DcpAddressText(e.devices[0].ipAddress), "10.20.30.40");
  EXPECT_EQ(DcpAddressText(e.devices[0].router), "10.20.0.1");
}

TEST_F(DcpVeth, RefusedAndUnansweredAssignments) {
  {
    StartResponder(Plc({"--refuse-set-ip"}));
    DcpSetIpResult s = SetIp("10.20.30.40", "255.255.0.0", "10.20.30.40");
    EXPECT_EQ(s.outcome, DcpSetIpOutcome::Refused);
    EXPECT_EQ(s.deviceResult, 1);
    DcpEnumeration e = Enumerate();
    ASSERT_EQ(e.devices.size(), 1u);
    EXPECT_EQ(DcpAddressText(e.devices[0].ipAddress), "192.168.50.7");
  }
  {
    StartResponder(Plc({"--silent"}));
    uint64_t ms = 0;
    DcpSetIpResult s = SetIp("10.20.30.40", "255.255.0.0", "10.20.30.40", &ms);
    EXPECT_EQ(s.outcome, DcpSetIpOutcome::NoAnswer);
    EXPECT_GE(ms, 450u);
    EXPECT_LT(ms, 2000u);
    DcpEnumeration e = Enumerate(&ms);
    EXPECT_EQ(e.outcome, DcpOutcome::Done);
    EXPECT_TRUE(e.devices.empty());
    EXPECT_GE(ms, 450u);
    EXPECT_LT(ms, 2000u);
  }
}

TEST_F(DcpVeth, DuplicatesNoiseAndDelays) {
  {
    StartResponder(Plc({"--duplicate", "2", "--noise"}));
    DcpEnumeration e = Enumerate();
    ASSERT_EQ(e.devices.size(), 2u) << "two answers from one MAC give two entries";
    for (const DcpDeviceRecord& d : e.devices) {
      EXPECT_EQ(d.Name(), "veth-plc");
      EXPECT_EQ(DcpAddressText(d.ipAddress), "192.168.50.7") << "the stranger's read answer must be ignored";
    }
  }
  {
    // Before the refusal a stranger sends a success; only the device counts.
    StartResponder(Plc({"--noise", "--refuse-set-ip"}));
    EXPECT_EQ(SetIp("10.20.30.40", "255.255.0.0", "10.20.30.40").outcome, DcpSetIpOutcome::Refused);
  }
  {
    // An answer within the silence is heard...
    StartResponder(Plc({"--delay", "200"}));
    uint64_t ms = 0;
    DcpEnumeration e = Enumerate(&ms);
    ASSERT_EQ(e.devices.size(), 1u);
    EXPECT_TRUE(e.devices[0].IpKnown());
    EXPECT_GE(ms, 1350u);
  }
  {
    // ...one after it is not.
    StartResponder(Plc({"--delay", "1500"}));
    uint64_t ms = 0;
    DcpEnumeration e = Enumerate(&ms);
    EXPECT_TRUE(e.devices.empty());
    EXPECT_LT(ms, 1400u);
  }
}

// Frames that are no answers keep the line busy, so each phase runs its 3000 ms
// window instead of ending after 500 ms of silence.
TEST_F(DcpVeth, ForeignFramesStretchEachPhaseToItsWindow) {
  StartResponder(Plc({"--noise-every", "150"}));
  uint64_t ms = 0;
  DcpEnumeration e = Enumerate(&ms);
  ASSERT_EQ(e.devices.size(), 1u);
  EXPECT_TRUE(e.devices[0].IpKnown());
  EXPECT_GE(ms, 5900u);
  EXPECT_LT(ms, 9000u);
}

TEST_F(DcpVeth, CommandLineTool) {
  Responder& r = StartResponder(Plc({"--name", std::string(70, 'L')}));

  Output o = Cli("list dcp0 --json");
  ASSERT_EQ(o.exitCode, 0) << o.out;
  nlohmann::json j = nlohmann::json::parse(o.out);
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["name"], std::string(60, 'L'));
  EXPECT_EQ(j[0]["mac"], "02-6B-76-00-00-02");
  EXPECT_EQ(j[0]["ip"], "192.168.50.7");
  EXPECT_EQ(j[0]["netmask"], "255.255.255.0");
  EXPECT_EQ(j[0]["router"], "192.168.50.1");

  o = Cli("list dcp0");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.out.find("02-6B-76-00-00-02 192.168.50.7"), std::string::npos) << o.out;

  o = Cli("set-ip dcp0 02:6b:76:00:00:02 172.16.0.5 255.255.255.0");
  EXPECT_EQ(o.exitCode, 0) << o.out;
  EXPECT_TRUE(r.WaitFor("write-ip 172.16.0.5 255.255.255.0 172.16.0.5 result 0", 1000)) << r.log();
  o = Cli("list dcp0 --json");
  EXPECT_EQ(nlohmann::json::parse(o.out)[0]["router"], "172.16.0.5");

  o = Cli("set-ip dcp0 02:6b:76:00:00:09 172.16.0.6 255.255.255.0");
  EXPECT_EQ(o.exitCode, 1) << "nobody has that MAC";

  o = Cli("interfaces");
  EXPECT_EQ(o.exitCode, 0);
  const size_t veth = o.out.find("dcp0"), lo = o.out.find("lo ");
  ASSERT_NE(veth, std::string::npos) << o.out;
  EXPECT_TRUE(lo == std::string::npos || lo > veth) << "loopback comes last:\n" << o.out;
  EXPECT_NE(o.out.find("02-6B-76-00-00-01 ethernet up"), std::string::npos) << o.out;

  struct Case {
    const char* args;
    int exitCode;
  } cases[] = {
      {"", 2},
      {"list", 2},
      {"list dcp0 --xml", 2},
      {"set-ip dcp0 02:6b:76:00:00:02 172.16.0.5", 2},
      {"set-ip dcp0 02:6b:76:00:00 172.16.0.5 255.255.255.0", 2},
      {"set-ip dcp0 02:6b:76:00:00:02 0.0.0.0 255.255.255.0", 2},
      {"set-ip dcp0 02:6b:76:00:00:02 172.16.0.300 255.255.255.0", 2},
      {"frobnicate", 2},
      {"list no-such-if", 2},
      {"list lo", 2},  // not Ethernet
      {"--help", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Cli(c.args).exitCode, c.exitCode) << c.args;

  // Without CAP_NET_RAW (dropped before exec) the tool says so and exits 3.
  if (Shell("setpriv --help") == 0) {
    const std::string drop = "setpriv --inh-caps=-net_raw --bounding-set=-net_raw ";
    EXPECT_EQ(Cli("list dcp0", drop).exitCode, 3);
    EXPECT_EQ(Cli("set-ip dcp0 02:6b:76:00:00:02 172.16.0.5 255.255.255.0", drop).exitCode, 3);
    Output err = Capture("ip netns exec " + host_ + " " + drop + KV_DCP_EXE + " list dcp0", true);
    EXPECT_NE(err.out.find("setcap cap_net_raw+ep"), std::string::npos) << err.out;
    EXPECT_NE(err.out.find("Function: socket(AF_PACKET)"), std::string::npos) << err.out;
  }
}

}  // namespace
