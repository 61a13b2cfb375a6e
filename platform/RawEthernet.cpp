// The only file that speaks to the kernel's packet sockets.
#include "platform/RawEthernet.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "platform/Clock.h"
#endif

namespace kv {

// Either of these errno values means the process lacks the right, not that the call was used
// wrongly.
bool SysError::IsPermission() const { return code == EPERM || code == EACCES; }

SysError MakeSysError(std::string step, int code) {
  SysError e;
  e.step = std::move(step);
  e.code = code;
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // A null result is stored as an empty text.
  e.text = text ? text : "";
  return e;
}

namespace {
SysError MakeError(std::string step, int code) { return MakeSysError(std::move(step), code); }
// A null `out` means the caller does not want the error, and it is dropped.
void Set(SysError* out, SysError e) {
  if (out) *out = std::move(e);
}
}  // namespace

#if defined(__linux__)

namespace {

constexpr size_t kEthMinFrame = 60;  // without FCS; shorter frames are runts

// Owns one descriptor and closes it on destruction or Reset; release hands it over without
// closing, leaving this object empty.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { int f = fd_; fd_ = -1; return f; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

bool FillIfreq(ifreq& ifr, std::string_view name) {
  std::memset(&ifr, 0, sizeof ifr);
  // The name must leave room for the terminating zero that memset left, and must not hold an
  // embedded zero, which would end it early for the kernel.
  if (name.empty() || name.size() >= IFNAMSIZ || name.find('\0') != std::string_view::npos) return false;
  std::memcpy(ifr.ifr_name, name.data(), name.size());
  return true;
}

// A bound packet socket on one interface; it owns the socket through fd_ and keeps the interface
// index and address found when it was opened.
class PacketLink final : public FrameLink {
 public:
  PacketLink(int fd, int ifindex, MacAddress mac) : fd_(fd), ifindex_(ifindex), mac_(mac) {}
  MacAddress Mac() const override { return mac_; }

  bool Send(std::span<const uint8_t> frame) override {
    // Zero filler for short frames, so the padding bytes are zeros.
    uint8_t padded[kEthMinFrame] = {};
    const uint8_t* data = frame.data();
    size_t size = frame.size();
    // A 42-byte frame is copied into the 60-byte buffer and sent with 18 zero bytes behind it.
    if (size < kEthMinFrame) {
      std::memcpy(padded, frame.data(), size);
      data = padded;
      size = kEthMinFrame;
    }
    ssize_t n;
    do {
      n = ::send(fd_.get(), data, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = MakeError("send", errno);
      return false;
    }
    // A partial send returns false without changing error_.
    return static_cast<size_t>(n) == size;
  }

  FrameReadResult Receive(std::span<uint8_t> buffer, size_t& length, int timeoutMs) override {
    length = 0;
    // The deadline is fixed once, so retries and skipped frames do not lengthen the wait; a
    // negative timeout counts as 0, which makes a single poll without waiting.
    const uint64_t deadline = MonotonicMs() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
      const uint64_t now = MonotonicMs();
      const int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
      pollfd p{fd_.get(), POLLIN, 0};
      const int r = ::poll(&p, 1, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        error_ = MakeError("poll", errno);
        return FrameReadResult::Error;
      }
      if (r == 0) return FrameReadResult::Timeout;
      sockaddr_ll from{};
      socklen_t fromLen = sizeof from;
      // MSG_DONTWAIT keeps a frame that vanished after poll from blocking; EAGAIN goes back to
      // poll with the time that is left.
      const ssize_t n = ::recvfrom(fd_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        error_ = MakeError("recvfrom", errno);
        return FrameReadResult::Error;
      }
      // Our own frames and frames for other hosts (promiscuous mode set by
      // someone else) are no answers to us.
      if (from.sll_pkttype == PACKET_OUTGOING || from.sll_pkttype == PACKET_OTHERHOST) continue;
      // Frames of other interfaces are skipped as well.
      if (from.sll_ifindex != ifindex_) continue;
      // n is the number of bytes stored, so a longer frame comes back cut to the buffer's size.
      length = static_cast<size_t>(n);
      return FrameReadResult::Frame;
    }
  }

  SysError LastError() const override { return error_; }

 private:
  Fd fd_;
  int ifindex_;
  MacAddress mac_;
  SysError error_;
};

// Returns the first line of a small system text file with trailing line ends and spaces removed,
// or "" when it cannot be read.
std::string ReadSysText(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

}  // namespace

std::unique_ptr<FrameLink> OpenRawEthernet(std::string_view name, uint16_t etherProto, SysError* error) {
  ifreq ifr;
  if (!FillIfreq(ifr, name)) {
    // A name that cannot fit an ifreq is reported as an unknown device at the index step.
    Set(error, MakeError("SIOCGIFINDEX", ENODEV));
    return nullptr;
  }
  // Protocol 0 receives nothing until bind() names the interface, so no frame
  // of another interface can slip in before that.
  Fd fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    Set(error, MakeError("socket(AF_PACKET)", errno));
    return nullptr;
  }
  if (::ioctl(fd.get(), SIOCGIFINDEX, &ifr) < 0) {
    Set(error, MakeError("SIOCGIFINDEX", errno));
    return nullptr;
  }
  const int ifindex = ifr.ifr_ifindex;
  // The index ioctl wrote into the request's union, so the request is rebuilt from the name before
  // asking for the hardware address.
  if (!FillIfreq(ifr, name) || ::ioctl(fd.get(), SIOCGIFHWADDR, &ifr) < 0) {
    Set(error, MakeError("SIOCGIFHWADDR", errno));
    return nullptr;
  }
  // Only Ethernet hardware is accepted; anything else fails with EPROTONOSUPPORT.
  if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER) {
    Set(error, MakeError("SIOCGIFHWADDR", EPROTONOSUPPORT));
    return nullptr;
  }
  MacAddress mac;
  std::memcpy(mac.data(), ifr.ifr_hwaddr.sa_data, mac.size());

  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  // The protocol is given in network byte order.
  addr.sll_protocol = htons(etherProto);
  addr.sll_ifindex = ifindex;
  // bind sets the protocol and the interface together; from then on only matching frames reach the
  // socket.
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
    Set(error, MakeError("bind", errno));
    return nullptr;
  }
  // release moves ownership into the link's Fd, so the local Fd does not close it.
  return std::make_unique<PacketLink>(fd.release(), ifindex, mac);
}

bool ProbeRawEthernet(SysError* error) {
  // The socket is only opened to test the right and is closed when fd goes out of scope.
  Fd fd(::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    Set(error, MakeError("socket(AF_PACKET)", errno));
    return false;
  }
  return true;
}

bool ListNetInterfaces(std::vector<NetInterface>& out, SysError* error) {
  out.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) < 0) {
    Set(error, MakeError("getifaddrs", errno));
    return false;
  }
  // Each interface appears once with an AF_PACKET address (its link layer).
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Entries of other address families are skipped so each interface is listed once.
    if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    NetInterface n;
    n.name = a->ifa_name;
    n.ethernet = ll->sll_hatype == ARPHRD_ETHER && ll->sll_halen == 6;
    // Up needs both the administrative flag and a running link.
    n.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    n.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
    // Addresses that are not six bytes long leave mac all zeros.
    if (ll->sll_halen == 6) std::memcpy(n.mac.data(), ll->sll_addr, 6);
    n.description = ReadSysText("/sys/class/net/" + n.name + "/ifalias");
    // With no alias set, the description is the kernel name.
    if (n.description.empty()) n.description = n.name;
    out.push_back(std::move(n));
  }
  ::freeifaddrs(list);
  // Rank 0 is Ethernet and up, 1 Ethernet and down, 2 other non-loopback interfaces, 3 loopback.
  auto rank = [](const NetInterface& n) {
    if (n.ethernet && !n.loopback) return n.up ? 0 : 1;
    return n.loopback ? 3 : 2;
  };
  // A stable sort keeps the system's order within each rank.
  std::stable_sort(out.begin(), out.end(),
                   [&](const NetInterface& a, const NetInterface& b) { return rank(a) < rank(b); });
  return true;
}

#else  // not Linux: no packet sockets here

// Without packet sockets every entry point fails with an errno value naming the missing support.
std::unique_ptr<FrameLink> OpenRawEthernet(std::string_view, uint16_t, SysError* error) {
  Set(error, MakeError("socket(AF_PACKET)", EAFNOSUPPORT));
  return nullptr;
}
bool ProbeRawEthernet(SysError* error) {
  Set(error, MakeError("socket(AF_PACKET)", EAFNOSUPPORT));
  return false;
}
bool ListNetInterfaces(std::vector<NetInterface>& out, SysError* error) {
  out.clear();
  Set(error, MakeError("getifaddrs", ENOSYS));
  return false;
}

#endif

}  // namespace kv
