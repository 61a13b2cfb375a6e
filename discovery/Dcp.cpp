/*
 * Finds DCP devices over a raw Ethernet link and sets a device's IP settings, with a process-wide
 * adapter API around both. Enumeration sends one identify request and collects answers until
 * silence, the answer window or the phase limit ends the phase. It then sends a read-IP request to
 * each device found, collects those answers the same way, and keeps only devices that end up
 * identified. Setting an IP sends one write request and waits for that device's answer code. The
 * DCP_ functions share one open link, an optional driver that replaces opening and probing, an
 * error reporter and the last error, all behind one mutex.
 */
#include "discovery/Dcp.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/Trace.h"
#include "resources/StringTable.h"

namespace kv {

namespace {

// Wraps an errno code raised here, rather than by the link, together with the name of the failing
// step.
SysError OwnError(std::string step, int code) { return MakeSysError(std::move(step), code); }

// Collects answers for one phase. `accept` sees each frame and says whether
// it was an answer that counts (restarts the window).
template <typename Accept>
DcpOutcome Collect(FrameLink& link, const Clock& clock, const DcpTiming& t, DcpPhase phase, uint32_t searchStart,
                   const DcpProgressFn& progress, const std::vector<DcpDeviceRecord>& devices, SysError& error,
                   Accept&& accept) {
  // One frame buffer of the largest DCP size is reused for every receive in the phase.
  std::vector<uint8_t> buffer(kDcpMaxFrame);
  const uint32_t phaseStart = clock.NowMs();
  uint32_t windowStart = phaseStart;
  for (;;) {
    const uint32_t now = clock.NowMs();
    if (progress && !progress({phase, devices.size(), now - searchStart})) return DcpOutcome::Cancelled;
    const uint32_t inWindow = now - windowStart;
    const uint32_t inPhase = now - phaseStart;
    // The window counts from the last accepted answer and the phase from its start. Unsigned
    // subtraction keeps both right even if NowMs wraps around.
    if (inWindow >= t.windowMs || inPhase >= t.phaseLimitMs) return DcpOutcome::Done;
    // Never waits past the window or the phase. With windowMs 1000, silenceMs 200 and 900 ms
    // already in the window, it waits min(200, 100, ...) = 100 ms.
    const uint32_t wait = std::min({t.silenceMs, t.windowMs - inWindow, t.phaseLimitMs - inPhase});
    size_t length = 0;
    switch (link.Receive(buffer, length, static_cast<int>(wait))) {
      // A timeout ends the phase as Done even when window time is left: silence alone is enough.
      case FrameReadResult::Timeout:
        // Silence (or the rest of the window passed without a frame).
        if (progress && !progress({phase, devices.size(), clock.NowMs() - searchStart})) return DcpOutcome::Cancelled;
        return DcpOutcome::Done;
      case FrameReadResult::Error:
        error = link.LastError();
        return DcpOutcome::Failed;
      case FrameReadResult::Frame:
        // Only frames that `accept` counts restart the window; other frames just let the loop go
        // on.
        if (accept(std::span<const uint8_t>(buffer.data(), length))) windowStart = clock.NowMs();
        break;
    }
  }
}

}  // namespace

DcpEnumeration DcpEnumerate(FrameLink& link, const Clock& clock, const DcpProgressFn& progress,
                            const DcpTiming& timing) {
  DcpEnumeration result;
  const MacAddress own = link.Mac();
  const uint32_t start = clock.NowMs();
  const auto identify = BuildDcpIdentifyRequest(own);
  // If the identify request cannot be sent, the error is set but the outcome stays at its default.
  if (!link.Send(identify)) {
    result.error = link.LastError();
    return result;
  }
  result.devices.reserve(128);

  DcpOutcome o = Collect(link, clock, timing, DcpPhase::Identify, start, progress, result.devices, result.error,
                         [&](std::span<const uint8_t> frame) {
                           // Beyond maxDevices, further answers are ignored and no longer extend
                           // the window.
                           if (result.devices.size() >= timing.maxDevices) return false;
                           auto device = ParseDcpIdentifyResponse(frame);
                           if (!device) return false;
                           result.devices.push_back(*device);
                           return true;
                         });
  // A cancelled or failed phase, or one with no devices, ends here without a read-IP phase.
  if (o != DcpOutcome::Done || result.devices.empty()) {
    result.outcome = o;
    return result;
  }

  // Every read-IP request goes out before any answer is collected, and one failed send aborts the
  // whole enumeration.
  for (const DcpDeviceRecord& d : result.devices) {
    if (!link.Send(BuildDcpReadIpRequest(own, d.mac))) {
      result.error = link.LastError();
      result.outcome = DcpOutcome::Failed;
      return result;
    }
  }
  // `start` is passed again, so progress keeps reporting the time since the identify request.
  result.outcome = Collect(link, clock, timing, DcpPhase::ReadIp, start, progress, result.devices, result.error,
                           [&](std::span<const uint8_t> frame) { return ApplyDcpReadIpResponse(frame, result.devices); });
  // Devices that the read-IP phase left unidentified are dropped, even when this phase was
  // cancelled or failed.
  std::erase_if(result.devices, [](const DcpDeviceRecord& d) { return !d.Identified(); });
  return result;
}

DcpSetIpResult DcpSetIp(FrameLink& link, const Clock& clock, const MacAddress& device, const DcpIpSettings& settings,
                        const DcpTiming& timing) {
  DcpSetIpResult result;
  // A zero address or netmask is refused before anything is sent, with EINVAL and the default
  // outcome.
  if (settings.ipAddress == 0 || settings.netmask == 0) {
    result.error = OwnError("DCP_SetIpConfig", EINVAL);
    return result;
  }
  if (!link.Send(BuildDcpWriteIpRequest(link.Mac(), device, settings))) {
    result.error = link.LastError();
    return result;
  }
  std::vector<uint8_t> buffer(kDcpMaxFrame);
  const uint32_t start = clock.NowMs();
  for (;;) {
    const uint32_t elapsed = clock.NowMs() - start;
    // Only the window and the silence time bound this wait; there is no phase limit here.
    if (elapsed >= timing.windowMs) break;
    size_t length = 0;
    const FrameReadResult r =
        link.Receive(buffer, length, static_cast<int>(std::min(timing.silenceMs, timing.windowMs - elapsed)));
    if (r == FrameReadResult::Timeout) break;
    if (r == FrameReadResult::Error) {
      result.error = link.LastError();
      return result;
    }
    // Frames that do not parse as a write answer from this device are skipped and do not restart
    // the wait.
    if (auto code = ParseDcpWriteIpResponse(std::span<const uint8_t>(buffer.data(), length), device)) {
      result.deviceResult = *code;
      // Answer code 0 means the device took the settings; any other code is kept in deviceResult
      // as a refusal.
      result.outcome = *code == 0 ? DcpSetIpOutcome::Confirmed : DcpSetIpOutcome::Refused;
      return result;
    }
  }
  result.outcome = DcpSetIpOutcome::NoAnswer;
  return result;
}

// --- named adapters and the process-wide adapter ---------------------------

namespace {

// Process-wide DCP state; every field is read and written only under `mutex`.
struct Globals {
  std::mutex mutex;
  std::shared_ptr<FrameLink> link;  // the open adapter; users hold their own reference
  DcpDriver driver;
  DcpErrorReporter reporter;
  SysError lastError;
};

// A function-local static, built on first use; C++ makes that first construction thread-safe.
Globals& G() {
  static Globals g;
  return g;
}

// Copies the opener under the lock and calls it outside, so a driver's open never runs while the
// mutex is held.
std::unique_ptr<FrameLink> OpenLink(std::string_view adapterName, SysError* error) {
  DcpLinkOpener opener;
  {
    std::lock_guard lock(G().mutex);
    opener = G().driver.open;
  }
  // An empty name fails with ENODEV, even when a driver is installed.
  if (adapterName.empty()) {
    if (error) *error = OwnError("DCP_AdapterOpen", ENODEV);
    return nullptr;
  }
  if (opener) return opener(adapterName, error);
  // Without a driver opener, a raw Ethernet link with the LLC protocol is opened.
  return OpenRawEthernet(adapterName, kEtherProtoLlc, error);
}

void Fail(const SysError& error, bool report) {
  DcpErrorReporter reporter;
  {
    std::lock_guard lock(G().mutex);
    // The last error is always recorded, but the reporter is copied only when `report` is set.
    G().lastError = error;
    if (report) reporter = G().reporter;
  }
  TraceFmt("DCP: %s failed: %s (%d)", error.step.c_str(), error.text.c_str(), error.code);
  // Called after the lock is released, so the reporter may call DCP_LastError without deadlocking
  // on the non-recursive mutex.
  if (reporter) reporter(error);
}

bool Probe(SysError* error) {
  std::function<bool(SysError*)> probe;
  {
    std::lock_guard lock(G().mutex);
    probe = G().driver.probe;
  }
  // Uses the driver's probe when one is set, otherwise the raw Ethernet probe, again outside the
  // lock.
  return probe ? probe(error) : ProbeRawEthernet(error);
}

// Returns a shared copy, so the caller's link stays alive even if DCP_AdapterClose runs meanwhile.
std::shared_ptr<FrameLink> CurrentLink() {
  std::lock_guard lock(G().mutex);
  return G().link;
}

// Raw sockets must be usable before any adapter use.
bool Ready(bool report) {
  // Running is ready, Stopped gets one start attempt, and every other state fails.
  const DcpDriverStatus s = DCP_DriverState(report);
  if (s == DcpDriverStatus::Running) return true;
  if (s == DcpDriverStatus::Stopped) return DCP_DriverStart(report) == 0;
  return false;
}

}  // namespace

DcpEnumeration DcpEnumerateOnAdapter(std::string_view adapterName, const DcpProgressFn& progress) {
  DcpEnumeration result;
  std::unique_ptr<FrameLink> link = OpenLink(adapterName, &result.error);
  if (!link) return result;
  SystemClock clock;
  return DcpEnumerate(*link, clock, progress);
}

DcpSetIpResult DcpSetIpOnAdapter(std::string_view adapterName, const MacAddress& device,
                                 const DcpIpSettings& settings) {
  DcpSetIpResult result;
  std::unique_ptr<FrameLink> link = OpenLink(adapterName, &result.error);
  if (!link) return result;
  SystemClock clock;
  return DcpSetIp(*link, clock, device, settings);
}

DcpDriverStatus DCP_DriverState(bool reportErrors) {
  SysError error;
  if (Probe(&error)) return DcpDriverStatus::Running;
  Fail(error, reportErrors);
  // A permission failure reads as NotInstalled; any other probe failure reads as Error.
  return error.IsPermission() ? DcpDriverStatus::NotInstalled : DcpDriverStatus::Error;
}

int DCP_DriverStart(bool reportErrors) {
  // Nothing to start: raw sockets are there or the right to use them is missing.
  SysError error;
  if (Probe(&error)) return 0;
  Fail(error, reportErrors);
  // Falls back to EIO when the failed probe left no code, so a failure never returns 0.
  return error.code != 0 ? error.code : EIO;
}

bool DCP_AdapterOpen(std::string_view adapterName, bool reportErrors) {
  if (adapterName.empty()) return false;
  if (!Ready(reportErrors)) return false;
  // Any earlier link is closed first, so only the new one stays registered.
  DCP_AdapterClose();
  SysError error;
  std::unique_ptr<FrameLink> link = OpenLink(adapterName, &error);
  if (!link) {
    Fail(error, reportErrors);
    return false;
  }
  std::lock_guard lock(G().mutex);
  G().link = std::move(link);
  return true;
}

void DCP_AdapterClose() {
  std::shared_ptr<FrameLink> old;
  // `lock` is destroyed before `old`, so the old link is released after the mutex is unlocked.
  std::lock_guard lock(G().mutex);
  old.swap(G().link);
}

bool DCP_GetMacAddress(MacAddress& mac) {
  auto link = CurrentLink();
  if (!link) return false;
  mac = link->Mac();
  return true;
}

bool DCP_Write(std::span<const uint8_t> frame) {
  auto link = CurrentLink();
  return link && link->Send(frame);
}

bool DCP_Read(std::span<uint8_t> buffer, size_t& length, int timeoutMs) {
  // Cleared first so that a failed or missing read reports no bytes.
  length = 0;
  auto link = CurrentLink();
  return link && link->Receive(buffer, length, timeoutMs) == FrameReadResult::Frame;
}

bool DCP_EnumerateDevices(void* owner, std::string_view adapterName, DcpDeviceCallback callback, void* context) {
  if (!callback) return false;
  if (!DCP_AdapterOpen(adapterName, true)) return false;  // checks that raw frames may be used
  auto link = CurrentLink();
  SystemClock clock;
  DcpEnumeration result = DcpEnumerate(*link, clock);
  // This reference is released before the close, so the link can be freed there rather than when
  // the function returns.
  link.reset();
  DCP_AdapterClose();
  // Only a Failed outcome is reported and returns false. After Done or Cancelled, each device kept
  // is passed to the callback with `context` first and `owner` second.
  if (result.outcome == DcpOutcome::Failed) {
    Fail(result.error, true);
    return false;
  }
  for (const DcpDeviceRecord& d : result.devices) callback(context, owner, d);
  return true;
}

bool DCP_SetIpConfig(const MacAddress* deviceMac, uint32_t ipAddress, uint32_t netmask,
                     std::string_view adapterName, uint32_t router) {
  if (!deviceMac || ipAddress == 0 || netmask == 0) return false;
  if (!DCP_AdapterOpen(adapterName, true)) return false;
  auto link = CurrentLink();
  SystemClock clock;
  DcpSetIpResult result = DcpSetIp(*link, clock, *deviceMac, {ipAddress, netmask, router});
  link.reset();
  DCP_AdapterClose();
  // Refused and NoAnswer return false without being reported.
  if (result.outcome == DcpSetIpOutcome::Failed) Fail(result.error, true);
  return result.outcome == DcpSetIpOutcome::Confirmed;
}

SysError DCP_LastError() {
  std::lock_guard lock(G().mutex);
  return G().lastError;
}

void DCP_SetErrorReporter(DcpErrorReporter reporter) {
  std::lock_guard lock(G().mutex);
  G().reporter = std::move(reporter);
}

void DCP_SetDriver(DcpDriver driver) {
  std::lock_guard lock(G().mutex);
  G().driver = std::move(driver);
}

std::string DcpErrorMessage(const SysError& error, std::string_view program, DcpTextLookup text) {
  if (!text) text = DefaultText;
  auto format = [&](int id, std::string_view arg) {
    const char* f = text(id);
    // A lookup that returns null for an id falls back to the built-in text for that id.
    if (!f) f = DefaultText(id);
    std::string s(f);
    // Only the first "%s" is replaced; a format without one is used unchanged.
    const size_t at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, arg);
    return s;
  };
  // Builds "text (code)", a blank line, then the failing-function line; a permission error adds
  // the raw-socket line naming `program`.
  std::string m = error.text + " (" + std::to_string(error.code) + ")\r\n\r\n" +
                  format(IDS_DCP_ERROR_FUNCTION, error.step);
  if (error.IsPermission()) m += "\r\n\r\n" + format(IDS_DCP_ERROR_NO_RAW_RIGHT, program);
  return m;
}

}  // namespace kv
