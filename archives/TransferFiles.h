#pragma once
// Files that come from the device land in a folder the user chose. The names
// come from the device's listings, so they are checked before they become
// part of a local path, and a file is written whole or not at all.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// Whether a name from a device listing may name a file inside a local folder:
// not empty, not "." or "..", no separator of either kind, no drive colon, no
// NUL or other control character.
bool IsSafeDeviceFileName(std::string_view name);

// The local path of `name` inside `folder`; nullopt for a name that could leave it.
std::optional<std::string> LocalPathForDeviceFile(const std::string& folder, std::string_view name);

// Writes the received bytes as `name` in `folder` through a temporary file
// renamed at the end. 0 done, -3 the name is refused, -6 writing failed (the
// folder keeps what it had).
int SaveDeviceFile(const std::string& folder, std::string_view name, std::string_view bytes,
                   std::string* error = nullptr);

}  // namespace kv
