/*
 * Finds the folders the program uses from environment variables and the XDG conventions, and
 * offers helpers that create folders and test paths. ConfigFolder tries its sources in a fixed
 * order, falls back to UserConfigFolder, and with create goes through MakeFolders, which
 * FolderExists then confirms.
 */
#include "platform/Folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kv {
namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}
}  // namespace

std::string UserConfigFolder() {
  std::string xdg = Env("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and the HOME-based default is used instead.
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = Env("HOME");
  if (home.empty()) return {};
  return home + "/.config";
}

std::string ConfigFolder(bool create) {
  std::string dir = Env("KESTRALVIEW_CONFIG_DIR");
  if (dir.empty()) {
    std::string dirs = Env("XDG_CONFIG_DIRS");
    // Only the first entry of the colon list counts, e.g. "/etc/xdg:/usr/etc" gives "/etc/xdg";
    // without a colon find gives npos and the whole text is taken.
    std::string system = dirs.empty() ? std::string("/etc/xdg") : dirs.substr(0, dirs.find(':'));
    // The system folder is used only when it is absolute, exists as a folder and this process may
    // write to it.
    if (!system.empty() && system[0] == '/' && FolderExists(system) && ::access(system.c_str(), W_OK) == 0)
      dir = system;
    else
      dir = UserConfigFolder();
  }
  if (dir.empty()) return {};
  if (create && !MakeFolders(dir)) return {};
  return dir;
}

std::string TempFolder() {
  std::string t = Env("TMPDIR");
  return t.empty() ? std::string("/tmp") : t;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink does not add a terminating zero, so the string is built from the returned length.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  // The error code is not checked; success is decided by testing the folder afterwards, so a
  // folder that already existed also counts.
  std::filesystem::create_directories(path, ec);
  return FolderExists(path);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as a file.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kv
