/*
 * Checks file names taken from device listings and writes received bytes into a local folder under
 * such a name. A name passes only if it can add a single path part. The write goes through an
 * atomic file write, so a failure leaves the folder as it was.
 */
#include "archives/TransferFiles.h"

#include <filesystem>

#include "platform/AtomicFile.h"

namespace kv {

bool IsSafeDeviceFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes at or above 0x80 pass, so names in 8-bit code pages or UTF-8 are kept.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}

std::optional<std::string> LocalPathForDeviceFile(const std::string& folder, std::string_view name) {
  // An empty folder is refused too, so a bare name is never resolved against the working
  // directory.
  if (folder.empty() || !IsSafeDeviceFileName(name)) return std::nullopt;
  // A checked name has no separator, so it adds exactly one part to the folder.
  return (std::filesystem::path(folder) / std::string(name)).string();
}

int SaveDeviceFile(const std::string& folder, std::string_view name, std::string_view bytes, std::string* error) {
  const std::optional<std::string> path = LocalPathForDeviceFile(folder, name);
  if (!path) {
    if (error) *error = "refused file name";
    return -3;
  }
  // Returns -3 before anything is touched when the name is refused, and -6 when the write itself
  // fails.
  return WriteFileAtomic(*path, bytes, error) ? 0 : -6;
}

}  // namespace kv
