// Fuzz target: the project dump must survive any file and only report damage.
#include <cstdint>
#include <sstream>

#include "tools/pfbuild/ProjectDump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ostringstream out;
  kv::pfbuild::DumpProject(std::span<const uint8_t>(data, size), out);
  return 0;
}
