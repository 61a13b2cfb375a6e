/*
 * Decides per line whether tracing is on, from a test override if one was set and otherwise from
 * KESTRALVIEW_DEBUG. It then writes the line under one mutex to the installed sink or, when none
 * is set, to stderr. TraceFmt checks the flag before formatting, so a disabled trace skips the
 * vsnprintf work.
 */
#include "platform/Trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kv {
namespace {
std::mutex g_traceLock;  // guards the sink and the output stream
TraceSink g_sink = nullptr;
void* g_sinkUser = nullptr;
// -1 means no override; 1 or 0 from SetTraceEnabledForTesting wins over the environment from then
// on.
std::atomic<int> g_forced{-1};

bool EnvEnabled() {
  // Read once and cached, so changing the variable later in the run has no effect; unset, empty
  // and "0" mean off.
  static const bool on = [] {
    const char* v = std::getenv("KESTRALVIEW_DEBUG");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
  }();
  return on;
}
}  // namespace

bool TraceEnabled() {
  int f = g_forced.load(std::memory_order_relaxed);
  return f >= 0 ? f != 0 : EnvEnabled();
}

void TraceLine(std::string_view line) {
  if (!TraceEnabled()) return;
  std::lock_guard<std::mutex> lock(g_traceLock);
  // The sink runs while the lock is held, so it must not trace itself, because std::mutex is not
  // recursive.
  if (g_sink != nullptr) {
    g_sink(line, g_sinkUser);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
}

void TraceFmt(const char* fmt, ...) {
  if (!TraceEnabled()) return;
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf returns the full length it wanted; a 1500-character result is cut to the 1023
  // characters that fit before the terminator.
  TraceLine(std::string_view(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1));
}

void SetTraceSink(TraceSink sink, void* user) {
  std::lock_guard<std::mutex> lock(g_traceLock);
  g_sink = sink;
  g_sinkUser = user;
}

void SetTraceEnabledForTesting(bool on) { g_forced.store(on ? 1 : 0); }

}  // namespace kv
