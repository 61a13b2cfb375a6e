#pragma once
// Finding devices on the local Ethernet segment and giving them IP settings,
// over raw 802.3 frames (see DcpFrames.h). The link is a raw socket on the
// chosen interface; having the right to open one (CAP_NET_RAW) plays the role
// of a running packet driver.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/DcpFrames.h"
#include "platform/Clock.h"
#include "platform/RawEthernet.h"

namespace kv {

// Timing of a search and of an IP assignment. Each phase collects answers
// until no frame came for `silenceMs`, or `windowMs` passed since the last
// accepted answer. The two last fields bound what a misbehaving device can do
// (answer for ever, or fill memory); they are never reached by sane devices.
struct DcpTiming {
  uint32_t silenceMs = 500;
  uint32_t windowMs = 3000;
  uint32_t phaseLimitMs = 30000;
  size_t maxDevices = 1024;
};

enum class DcpPhase { Identify, ReadIp };

struct DcpProgress {
  DcpPhase phase = DcpPhase::Identify;
  size_t devices = 0;        // records so far
  uint32_t elapsedMs = 0;    // since the search started
};
// Called after every frame and every silent read (at least every silenceMs);
// returning false cancels the search.
using DcpProgressFn = std::function<bool(const DcpProgress&)>;

enum class DcpOutcome { Done, Cancelled, Failed };

struct DcpEnumeration {
  DcpOutcome outcome = DcpOutcome::Failed;
  std::vector<DcpDeviceRecord> devices;  // identified records in discovery order
  SysError error;                        // the failing step when Failed
};

enum class DcpSetIpOutcome { Confirmed, Refused, NoAnswer, Failed };

struct DcpSetIpResult {
  DcpSetIpOutcome outcome = DcpSetIpOutcome::Failed;
  uint8_t deviceResult = 0;  // the device's result byte when it answered
  SysError error;            // the failing step when Failed (or invalid arguments)
};

// The searches on an open link; `clock` measures the windows.
DcpEnumeration DcpEnumerate(FrameLink& link, const Clock& clock, const DcpProgressFn& progress = {},
                            const DcpTiming& timing = {});
// Refuses (Failed, no frame sent) IP 0 or netmask 0.
DcpSetIpResult DcpSetIp(FrameLink& link, const Clock& clock, const MacAddress& device,
                        const DcpIpSettings& settings, const DcpTiming& timing = {});

// The same on a named interface, opened for this call only (any thread).
DcpEnumeration DcpEnumerateOnAdapter(std::string_view adapterName, const DcpProgressFn& progress = {});
DcpSetIpResult DcpSetIpOnAdapter(std::string_view adapterName, const MacAddress& device,
                                 const DcpIpSettings& settings);

// --- The operations of the Windows program, for the dialogs -----------------
// They keep at most one open adapter (global). User-interface thread only.

enum class DcpDriverStatus : int {
  Error = -1,        // raw sockets cannot be probed for another reason
  NotInstalled = 0,  // the program lacks the right to open raw sockets
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
};

DcpDriverStatus DCP_DriverState(bool reportErrors);
// 0 when raw frames can be used afterwards, else the system error number.
int DCP_DriverStart(bool reportErrors);
bool DCP_AdapterOpen(std::string_view adapterName, bool reportErrors);
void DCP_AdapterClose();
bool DCP_GetMacAddress(MacAddress& mac);
bool DCP_Write(std::span<const uint8_t> frame);
// `buffer` should hold kDcpMaxFrame bytes.
bool DCP_Read(std::span<uint8_t> buffer, size_t& length, int timeoutMs);

using DcpDeviceCallback = void (*)(void* context, void* owner, const DcpDeviceRecord& device);
// True when the search ran (possibly finding nothing); the callback gets each
// identified device in discovery order after the adapter is closed.
bool DCP_EnumerateDevices(void* owner, std::string_view adapterName, DcpDeviceCallback callback, void* context);
// True when the device confirmed the settings (addresses in network order).
bool DCP_SetIpConfig(const MacAddress* deviceMac, uint32_t ipAddress, uint32_t netmask,
                     std::string_view adapterName, uint32_t router);

// The last failure of the operations above (empty step when none).
SysError DCP_LastError();

// Where failures go when an operation reports them (the GUI shows a message
// box, a tool prints). Without a reporter they only reach the debug trace.
using DcpErrorReporter = std::function<void(const SysError& error)>;
void DCP_SetErrorReporter(DcpErrorReporter reporter);

// What stands for the packet driver: whether raw frames may be used, and how
// a named adapter is opened. Tests put fakes in; empty functions mean the raw
// Ethernet socket.
using DcpLinkOpener = std::function<std::unique_ptr<FrameLink>(std::string_view adapterName, SysError* error)>;
struct DcpDriver {
  std::function<bool(SysError* error)> probe;
  DcpLinkOpener open;
};
void DCP_SetDriver(DcpDriver driver);

// The message for a failure: system text (number), the failing step, and
// what to do when the right to open raw sockets is missing. `text` looks up
// string-table ids (the GUI passes its translated look-up); `program` names
// the executable in the advice.
using DcpTextLookup = const char* (*)(int id);
std::string DcpErrorMessage(const SysError& error, std::string_view program, DcpTextLookup text = nullptr);

}  // namespace kv
