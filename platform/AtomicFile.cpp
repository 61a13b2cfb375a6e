/*
 * Implements the whole-or-nothing write and a bounded whole-file read with POSIX calls. Both
 * report failures through SetError as "what 'path': errno text". WriteFileAtomic fills a mkstemp
 * file beside the target, flushes it and renames it over the target. Every failure after the
 * temporary exists removes it. ReadWholeFile checks type and size before reading and again while
 * reading, since the file may grow meanwhile.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kv {
namespace {
void SetError(std::string* error, const std::string& what, const std::string& path, int err) {
  if (error != nullptr) *error = what + " '" + path + "': " + std::strerror(err);
}
}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* error) {
  // The temporary is in the target's folder, so rename stays within one file system; mkstemp
  // replaces the six Xs.
  std::string tmpl = path + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    SetError(error, "Cannot create a file beside", path, errno);
    return false;
  }
  // mkstemp makes the file 0600; give it the usual mode for the user's umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  // An existing target keeps its permission bits. A new file gets 0666 minus the umask, for
  // example 0644 with umask 022.
  mode_t mode = (::stat(path.c_str(), &st) == 0) ? (st.st_mode & 07777) : (0666 & ~mask);
  ::fchmod(fd, mode);

  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may take fewer bytes than asked, so the loop runs until all are written and retries
  // after EINTR.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(name.data());
      SetError(error, "Cannot write", path, err);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // fsync before rename, so the target name never points at data not yet on disk. A failing close
  // also counts as a write failure.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(name.data());
    SetError(error, "Cannot write", path, err);
    return false;
  }
  if (::rename(name.data(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(name.data());
    SetError(error, "Cannot replace", path, err);
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "Cannot open", path, errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    SetError(error, "Not a readable file", path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    return false;
  }
  // The stat size rejects a large file before reading. The check inside the loop catches a file
  // that grows past maxBytes.
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    SetError(error, "File too large", path, EFBIG);
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      SetError(error, "Cannot read", path, err);
      return false;
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
      ::close(fd);
      SetError(error, "File too large", path, EFBIG);
      return false;
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace kv
