#pragma once
// Test helper: while it lives, trace lines are switched on and collected
// here instead of going to stderr.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Trace.h"

namespace kv::test {

class TraceCapture {
 public:
  TraceCapture() {
    SetTraceEnabledForTesting(true);
    SetTraceSink(
        [](std::string_view line, void* user) { static_cast<std::vector<std::string>*>(user)->emplace_back(line); },
        &lines);
  }
  ~TraceCapture() {
    SetTraceSink(nullptr, nullptr);
    SetTraceEnabledForTesting(false);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> lines;
};

}  // namespace kv::test
