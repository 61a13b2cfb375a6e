#pragma once
// The soft PLC's data medium: a host folder that stands in for the memory
// card. Device paths (8-bit text, backslash separators) are mapped into the
// folder and can never leave it. Every operation answers with 0 or the
// device's error word.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kv::plcsim {

struct MediumConfig {
  std::string folder;          // empty: the device has no medium
  bool present = true;         // false: the card is "pulled" (every file service says so)
  uint64_t capacityBytes = 0;  // 0: as much as the host folder takes
  std::set<std::string> disabledServices;  // names of MediumServiceNames()
};

// File services the configuration can switch off.
inline const std::vector<std::string>& MediumServiceNames() {
  static const std::vector<std::string> names = {"file_read", "file_list", "file_info", "file_operation",
                                                 "file_write"};
  return names;
}

// A file write in progress: the bytes go to a hidden temporary file in the
// target folder, which replaces the target only once the last byte came.
// Destroying an unfinished write removes the temporary file.
class MediumWrite {
 public:
  MediumWrite() = default;
  ~MediumWrite() { Abort(); }
  MediumWrite(const MediumWrite&) = delete;
  MediumWrite& operator=(const MediumWrite&) = delete;

  bool Active() const { return fd_ >= 0; }
  uint32_t Expected() const { return expected_; }
  uint32_t Received() const { return received_; }
  void Abort();

 private:
  friend class PlcMedium;
  int fd_ = -1;
  std::filesystem::path temp_, target_;
  uint32_t expected_ = 0, received_ = 0;
};

class PlcMedium {
 public:
  explicit PlcMedium(const MediumConfig& config) : config_(config) {}

  // 0 when `service` may run, else 0x8104 (switched off) or 0xF001 (no medium).
  uint16_t Check(const std::string& service) const;

  uint16_t ReadFile(std::span<const uint8_t> path, std::vector<uint8_t>& out) const;
  // The folder's files and sub-folders in the device file list layout.
  uint16_t ListFolder(std::span<const uint8_t> path, std::vector<uint8_t>& out) const;
  // The 16-byte file information record.
  uint16_t FileInfo(std::span<const uint8_t> path, std::vector<uint8_t>& out) const;
  // One file-operation request (operation, two lengths, two paths).
  uint16_t FileOperation(std::span<const uint8_t> request, std::string* what = nullptr) const;

  uint16_t BeginWrite(std::span<const uint8_t> path, uint32_t size, MediumWrite& w) const;
  // Appends a piece; the last piece commits the file. More bytes than
  // announced abort the write.
  uint16_t WritePiece(MediumWrite& w, std::span<const uint8_t> piece) const;

  // Maps a device path into the medium folder. nullopt (and the error) for a
  // path that could leave it: "..", ".", an absolute path, a drive letter,
  // NUL, a forward slash, an empty part or a symbolic link on the way.
  std::optional<std::filesystem::path> Resolve(std::span<const uint8_t> path, bool allowRoot,
                                               uint16_t* error) const;
  uint64_t UsedBytes() const;

 private:
  uint16_t Commit(MediumWrite& w) const;
  uint16_t RoomFor(uint64_t adding, uint64_t replacing) const;

  const MediumConfig& config_;
};

}  // namespace kv::plcsim
