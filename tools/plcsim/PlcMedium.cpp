/*
 * Serves the device's file services from a host folder. Each path-taking call first turns the
 * device path into a host path through Resolve, which refuses any part that could step out of the
 * folder or pass a symbolic link. Each call then answers 0 or a device error word. Writes land in
 * a hidden temporary file in the target folder: BeginWrite opens it, WritePiece appends until the
 * announced size is reached, and Commit syncs the file and renames it over the target. RoomFor
 * measures growth against the configured capacity by walking the folder.
 */
#include "tools/plcsim/PlcMedium.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "s7/S7FileList.h"
#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

namespace fs = std::filesystem;

namespace {

// Temporary files of unfinished writes; the listing never shows them.
constexpr const char* kTempPrefix = ".kvwrite-";

// Seconds since the epoch, cut to 32 bits for the file list and info records; both stay 0 when the
// file cannot be examined.
struct Times {
  uint32_t created = 0, modified = 0;
};

Times FileTimes(const fs::path& p) {
  Times t;
  struct statx sx {};
  // AT_SYMLINK_NOFOLLOW reports a link's own times instead of those of its target.
  if (::statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    t.modified = static_cast<uint32_t>(sx.stx_mtime.tv_sec);
    // Not every file system keeps a birth time: then the last change stands in.
    t.created = (sx.stx_mask & STATX_BTIME) ? static_cast<uint32_t>(sx.stx_btime.tv_sec) : t.modified;
  }
  return t;
}

// An error counts as "not a link", so a part that does not exist yet passes; this lets Resolve map
// the names of files and folders still to be created.
bool IsLink(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

}  // namespace

// Does nothing once the write was committed or never began; fd_ is reset before the removal, so a
// second call, such as the destructor's, does nothing.
void MediumWrite::Abort() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  std::error_code ec;
  fs::remove(temp_, ec);
}

// The switched-off test comes first, so a disabled service reports that even when no card is
// present.
uint16_t PlcMedium::Check(const std::string& service) const {
  if (config_.disabledServices.count(service) != 0) return kErrServiceNotSupported;
  std::error_code ec;
  if (!config_.present || config_.folder.empty() || !fs::is_directory(config_.folder, ec)) return kErrNoMedium;
  return 0;
}

// Example: "LOGS\A.TXT" becomes <folder>/LOGS/A.TXT. "\A.TXT" (empty first part), "C:\A", "..\x"
// and "A\\" (one separator left after the trailing one goes) all fail with kErrInvalidParameter.
// *error becomes 0 only on success.
std::optional<fs::path> PlcMedium::Resolve(std::span<const uint8_t> path, bool allowRoot, uint16_t* error) const {
  *error = kErrInvalidParameter;
  std::string text(path.begin(), path.end());
  // One closing backslash names a folder; it adds nothing.
  if (!text.empty() && text.back() == '\\') text.pop_back();
  fs::path out = config_.folder;
  if (text.empty()) {
    if (!allowRoot) return std::nullopt;
    return out;
  }
  size_t start = 0;
  for (;;) {
    // find gives npos for the last part; min turns it into the end of the text.
    const size_t end = std::min(text.find('\\', start), text.size());
    const std::string part = text.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos ||
        part.find('/') != std::string::npos || part.find(':') != std::string::npos)
      return std::nullopt;
    // Each part is checked for a link as soon as it is appended, so a link at any depth, the last
    // name included, refuses the whole path.
    out /= Cp1252ToUtf8(part);
    // A link could point anywhere on the host.
    if (IsLink(out)) return std::nullopt;
    if (end == text.size()) break;
    start = end + 1;
  }
  *error = 0;
  return out;
}

// Sums the regular files below the folder, temporary files of pending writes included; the walk
// stops at the first iteration error and returns what it has counted so far.
uint64_t PlcMedium::UsedBytes() const {
  uint64_t used = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(config_.folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_regular_file(e2)) used += it->file_size(e2);
  }
  return used;
}

// Example: capacity 1000 and 900 used; replacing a 300-byte file with 350 bytes gives 900 - 300 +
// 350 = 950, which fits. min keeps a replaced size larger than the current total from wrapping
// below zero.
uint16_t PlcMedium::RoomFor(uint64_t adding, uint64_t replacing) const {
  if (config_.capacityBytes == 0) return 0;
  const uint64_t used = UsedBytes();
  const uint64_t after = used - std::min(used, replacing) + adding;
  return after > config_.capacityBytes ? kErrMediumFull : 0;
}

// out is left untouched on every failure before the open; a read error after that leaves the bytes
// read so far in it.
uint16_t PlcMedium::ReadFile(std::span<const uint8_t> path, std::vector<uint8_t>& out) const {
  uint16_t err = 0;
  auto p = Resolve(path, false, &err);
  if (!p) return err;
  std::error_code ec;
  if (!fs::is_regular_file(*p, ec)) return kErrFileNotFound;
  // O_NOFOLLOW refuses a link that appeared at the final name after Resolve checked it.
  const int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return kErrFileNotFound;
  out.clear();
  uint8_t buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return kErrFileNotFound;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return 0;
}

uint16_t PlcMedium::ListFolder(std::span<const uint8_t> path, std::vector<uint8_t>& out) const {
  uint16_t err = 0;
  auto p = Resolve(path, true, &err);
  if (!p) return err;
  std::error_code ec;
  // The root itself is allowed here (empty path), so the device can list the medium's top level.
  if (!fs::is_directory(*p, ec)) return kErrArchiveNotFound;
  std::vector<S7FileEntry> entries;
  for (fs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind at position 0 tests for the prefix.
    if (name.rfind(kTempPrefix, 0) == 0) continue;
    std::error_code e2;
    if (it->is_symlink(e2)) continue;
    S7FileEntry e;
    e.name = Utf8ToCp1252(name);
    const Times t = FileTimes(it->path());
    e.created = t.created;
    e.modified = t.modified;
    // Folders report size 0; larger files are capped at 0xFFFFFFFF to fit the 32-bit field.
    e.size = it->is_regular_file(e2) ? static_cast<uint32_t>(std::min<uintmax_t>(it->file_size(e2), 0xFFFFFFFFu)) : 0;
    entries.push_back(std::move(e));
  }
  // Names compare as CP1252 bytes, so the order is plain byte order, not case-folded.
  std::sort(entries.begin(), entries.end(), [](const S7FileEntry& a, const S7FileEntry& b) { return a.name < b.name; });
  out.clear();
  // A block counts its entries in 16 bits.
  for (size_t i = 0; i < entries.size() || i == 0; i += 0xFFFF) {
    const size_t n = std::min<size_t>(0xFFFF, entries.size() - i);
    EncodeDeviceFileListBlock(std::vector<S7FileEntry>(entries.begin() + static_cast<long>(i),
                                                       entries.begin() + static_cast<long>(i + n)),
                              &out);
  }
  return 0;
}

uint16_t PlcMedium::FileInfo(std::span<const uint8_t> path, std::vector<uint8_t>& out) const {
  uint16_t err = 0;
  auto p = Resolve(path, false, &err);
  if (!p) return err;
  std::error_code ec;
  if (!fs::is_regular_file(*p, ec)) return kErrFileNotFound;
  S7FileInfo info;
  const Times t = FileTimes(*p);
  info.created = t.created;
  info.modified = t.modified;
  info.size = static_cast<uint32_t>(std::min<uintmax_t>(fs::file_size(*p, ec), 0xFFFFFFFFu));
  // The record is zeroed to its full size first and then encoded in place.
  out.assign(kFileInfoRecordSize, 0);
  EncodeFileInfo(info, out.data());
  return 0;
}

// Request layout: operation, first length and second length, each as a little-endian 16-bit value,
// then the two paths back to back. A short request fails before anything else. The description is
// built before the paths are checked, so refused requests can be logged too.
uint16_t PlcMedium::FileOperation(std::span<const uint8_t> request, std::string* what) const {
  ByteReader r(request);
  const uint16_t op = r.LE16();
  const uint16_t n1 = r.LE16();
  const uint16_t n2 = r.LE16();
  auto first = r.Bytes(n1);
  auto second = r.Bytes(n2);
  if (!r.ok()) return kErrInvalidParameter;
  if (what != nullptr) {
    *what = "operation " + std::to_string(op) + " '" + std::string(first.begin(), first.end()) + "'";
    if (n2 != 0) *what += " -> '" + std::string(second.begin(), second.end()) + "'";
  }
  uint16_t err = 0;
  auto a = Resolve(first, false, &err);
  if (!a) return err;
  std::error_code ec;
  switch (op) {
    case kFileOpCreateFolder:
      // symlink_status makes a dangling link count as existing. Only the last level is created, so
      // its parent must already exist.
      if (fs::exists(fs::symlink_status(*a, ec))) return kErrAlreadyExists;
      if (!fs::is_directory(a->parent_path(), ec)) return kErrArchiveNotFound;
      return fs::create_directory(*a, ec) ? 0 : kErrInvalidParameter;
    case kFileOpDeleteFolder:
      if (!fs::is_directory(*a, ec)) return kErrArchiveNotFound;
      // A folder goes with what it holds, as an archive does.
      fs::remove_all(*a, ec);
      return ec ? kErrInvalidParameter : 0;
    case kFileOpDeleteFile:
      if (!fs::is_regular_file(*a, ec)) return kErrFileNotFound;
      return fs::remove(*a, ec) ? 0 : kErrFileNotFound;
    case kFileOpRename:
    case kFileOpCopy: {
      auto b = Resolve(second, false, &err);
      if (!b) return err;
      // A missing source reports which part is absent: FileNotFound when its parent folder exists,
      // ArchiveNotFound otherwise.
      if (!fs::exists(fs::symlink_status(*a, ec))) return fs::is_directory(a->parent_path(), ec) ? kErrFileNotFound
                                                                                               : kErrArchiveNotFound;
      if (fs::exists(fs::symlink_status(*b, ec))) return kErrAlreadyExists;
      if (!fs::is_directory(b->parent_path(), ec)) return kErrArchiveNotFound;
      // A folder may not move into itself.
      const auto rel = b->lexically_relative(*a);
      // Example: a = <folder>/X and b = <folder>/X/Y give "Y", which is refused; b = <folder>/Z
      // gives "../Z", which passes.
      if (!rel.empty() && *rel.begin() != "..") return kErrInvalidParameter;
      if (op == kFileOpRename) {
        fs::rename(*a, *b, ec);
        return ec ? kErrInvalidParameter : 0;
      }
      // Only a copy needs room; a rename leaves the used total as it was.
      uint64_t size = 0;
      if (fs::is_directory(*a, ec)) {
        for (fs::recursive_directory_iterator it(*a, ec), end; !ec && it != end; it.increment(ec)) {
          std::error_code e2;
          if (it->is_regular_file(e2)) size += it->file_size(e2);
        }
      } else {
        size = fs::file_size(*a, ec);
      }
      if (uint16_t full = RoomFor(size, 0)) return full;
      // Links stay links (and stay refused): a copy never pulls in what lies outside.
      fs::copy(*a, *b, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
      if (ec) {
        // Removes whatever part of the copy was made, so a failed copy leaves no partial tree
        // behind.
        fs::remove_all(*b, ec);
        return kErrInvalidParameter;
      }
      return 0;
    }
    default:
      return kErrInvalidParameter;
  }
}

// Any earlier unfinished write on w is dropped first. The size of a file being replaced is
// credited, so overwriting a file with one of equal size needs no extra room.
uint16_t PlcMedium::BeginWrite(std::span<const uint8_t> path, uint32_t size, MediumWrite& w) const {
  w.Abort();
  uint16_t err = 0;
  auto p = Resolve(path, false, &err);
  if (!p) return err;
  std::error_code ec;
  if (!fs::is_directory(p->parent_path(), ec)) return kErrArchiveNotFound;
  if (fs::is_directory(*p, ec)) return kErrAlreadyExists;
  const uint64_t replacing = fs::is_regular_file(*p, ec) ? fs::file_size(*p, ec) : 0;
  if (uint16_t full = RoomFor(size, replacing)) return full;
  // The temporary file lives in the target's own folder, so the final rename stays within one file
  // system and replaces the target in one step.
  std::string temp = (p->parent_path() / (std::string(kTempPrefix) + "XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  // A temporary file that cannot be created is reported as a full medium.
  if (fd < 0) return kErrMediumFull;
  w.fd_ = fd;
  w.temp_ = temp;
  w.target_ = *p;
  w.expected_ = size;
  w.received_ = 0;
  // An empty file has no pieces to come, so it is committed at once.
  if (size == 0) return Commit(w);
  return 0;
}

uint16_t PlcMedium::WritePiece(MediumWrite& w, std::span<const uint8_t> piece) const {
  if (!w.Active()) return kErrInvalidRequest;
  // received_ never exceeds expected_, so the subtraction cannot wrap. A piece that would
  // overshoot discards the whole write.
  if (piece.size() > w.expected_ - w.received_) {
    w.Abort();
    return kErrInvalidParameter;
  }
  size_t done = 0;
  while (done < piece.size()) {
    // write may take fewer bytes than asked; the loop resumes at the first unwritten byte, and a
    // zero result is treated as a full medium.
    const ssize_t n = ::write(w.fd_, piece.data() + done, piece.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      w.Abort();
      return kErrMediumFull;
    }
    done += static_cast<size_t>(n);
  }
  w.received_ += static_cast<uint32_t>(piece.size());
  if (w.received_ == w.expected_) return Commit(w);
  return 0;
}

uint16_t PlcMedium::Commit(MediumWrite& w) const {
  // The data are synced before the rename, so the target is never replaced by a file whose bytes
  // are not yet on disk.
  if (::fsync(w.fd_) != 0) {
    w.Abort();
    return kErrMediumFull;
  }
  ::fchmod(w.fd_, 0644);
  ::close(w.fd_);
  // The mode was widened to 0644 because mkostemp creates files readable by their owner only.
  // Clearing fd_ marks the write finished, so a later Abort, including the destructor's, leaves
  // the renamed file alone.
  w.fd_ = -1;
  std::error_code ec;
  fs::rename(w.temp_, w.target_, ec);
  if (ec) {
    // On a failed rename the temporary file goes, and the old target stays as it was.
    fs::remove(w.temp_, ec);
    return kErrInvalidParameter;
  }
  return 0;
}

}  // namespace kv::plcsim
