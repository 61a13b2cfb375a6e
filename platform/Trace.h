#pragma once
// Debug trace: components that have their debug flag set write lines such as
// "ISOTCP: ..." here. The lines reach stderr only when KESTRALVIEW_DEBUG is set,
// so a user can switch tracing on for a run without rebuilding.
#include <string_view>

namespace kv {

bool TraceEnabled();
// Writes one line (a newline is added). Thread-safe; lines never interleave.
void TraceLine(std::string_view line);
// printf-style convenience; does nothing when tracing is off.
void TraceFmt(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Tests capture the trace instead of stderr.
using TraceSink = void (*)(std::string_view line, void* user);
void SetTraceSink(TraceSink sink, void* user);
void SetTraceEnabledForTesting(bool on);

}  // namespace kv
