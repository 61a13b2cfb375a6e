#pragma once
// Raw Ethernet frames on one interface (Linux: an AF_PACKET socket, which
// needs CAP_NET_RAW) and the list of the machine's network interfaces.
// Everything OS-specific lives in RawEthernet.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

using MacAddress = std::array<uint8_t, 6>;

// A failed system call: the step that failed (the call's name, e.g. "bind"),
// the system's error number and its text.
struct SysError {
  std::string step;
  int code = 0;
  std::string text;

  bool IsPermission() const;  // EPERM / EACCES: the program lacks the right
};
// The error of `step` with the system's text for `code` (an errno value).
SysError MakeSysError(std::string step, int code);

struct NetInterface {
  std::string name;         // stable kernel name ("enp3s0"), what Open takes
  std::string description;  // the interface's alias when one is set, else its name
  bool ethernet = false;    // hardware type Ethernet (ARPHRD_ETHER)
  bool up = false;
  bool loopback = false;
  MacAddress mac{};
};

// The interfaces, Ethernet ones that are up first, then the other Ethernet
// ones, then everything else (loopback last). False with `error` when the
// list cannot be read.
bool ListNetInterfaces(std::vector<NetInterface>& out, SysError* error);

enum class FrameReadResult { Frame, Timeout, Error };

// One interface opened for sending and receiving whole Ethernet frames
// (destination MAC first, no FCS). Tests put their own implementation in.
class FrameLink {
 public:
  virtual ~FrameLink() = default;
  virtual MacAddress Mac() const = 0;
  // Sends one frame; frames shorter than the Ethernet minimum are padded.
  virtual bool Send(std::span<const uint8_t> frame) = 0;
  // Waits at most timeoutMs for one frame meant for this interface (own
  // outgoing frames and frames for other hosts are skipped); longer frames
  // than the buffer are cut to it.
  virtual FrameReadResult Receive(std::span<uint8_t> buffer, size_t& length, int timeoutMs) = 0;
  virtual SysError LastError() const = 0;
};

// Ethernet type that selects 802.3 frames carrying an LLC header.
constexpr uint16_t kEtherProtoLlc = 0x0004;  // ETH_P_802_2

// Opens interface `name` for the frames of `etherProto` (ETH_P_...). Refuses
// interfaces that are not Ethernet. nullptr with `error` on failure.
std::unique_ptr<FrameLink> OpenRawEthernet(std::string_view name, uint16_t etherProto, SysError* error);

// Whether this process may open raw sockets at all: true, or false with the
// failing step (a permission error when CAP_NET_RAW is missing).
bool ProbeRawEthernet(SysError* error);

}  // namespace kv
