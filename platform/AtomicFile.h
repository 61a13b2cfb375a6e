#pragma once
// Files written for the user are written whole or not at all: the bytes go to
// a temporary file in the target's folder, which is then renamed over it.
#include <string>
#include <string_view>

namespace kv {

// Returns true on success; on failure `error` (if given) says what failed and
// the target is unchanged.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

// Reads a whole file; false with `error` when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error = nullptr,
                   size_t maxBytes = size_t(1) << 31);

}  // namespace kv
