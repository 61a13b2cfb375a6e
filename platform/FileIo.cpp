/*
 * Reads and writes a whole byte range at a file offset, retrying interrupted calls and carrying on
 * after short transfers. Also renames without replacing the target, using a hard link where the
 * no-replace flag is not supported, and closes a descriptor when its owner goes out of scope.
 */
#include "platform/FileIo.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace kv {

bool RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  // Only an unsupported flag or call leads to the link fallback; any other error, such as an
  // existing target, fails here.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // link fails too when the target exists, so the no-replace rule still holds; after a link the
  // old name is removed.
  if (::link(from, to) != 0) return false;
  ::unlink(from);
  return true;
}

FileIoResult ReadAllAt(int fd, uint8_t* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ESPIPE || errno == EINVAL || errno == ENXIO || errno == EOVERFLOW) {
        return FileIoResult::kPositionFailed;
      }
      return FileIoResult::kFailed;
    }
    // Zero bytes before the range is done means the file ended first.
    if (n == 0) return FileIoResult::kFailed;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return FileIoResult::kOk;
}

bool WriteAllAt(int fd, const uint8_t* data, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

FdCloser::~FdCloser() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kv
