#pragma once
// A readable listing of what a project binary holds, for the user whose
// project does not show as expected. Damage is reported where it is found and
// the listing goes on with what can still be read.
#include <cstdint>
#include <ostream>
#include <span>

namespace kv::pfbuild {

// Returns the number of damaged places found (0 = the file looks sound).
int DumpProject(std::span<const uint8_t> file, std::ostream& out);

}  // namespace kv::pfbuild
