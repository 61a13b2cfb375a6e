#pragma once
// Positioned reads and writes of whole ranges on a file descriptor: short
// transfers and interrupted calls are carried on, a file that ends first is
// a failure. The archive files are kept open and patched in place with these.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kv {

enum class FileIoResult {
  kOk,
  kPositionFailed,  // the position cannot be reached (not a seekable file, past the limits)
  kFailed,          // an error of the data, or the file ended first
};

FileIoResult ReadAllAt(int fd, uint8_t* data, size_t size, off_t at);
bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t at);

// Renames a file without replacing an existing target (file systems without
// that rename flag: a hard link, which fails on an existing target too).
bool RenameNoReplace(const char* from, const char* to);

// Closes a descriptor when it goes out of scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser();
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace kv
