/*
 * Helpers that run the kv-pfbuild executable named by KV_PFBUILD and collect what it produces.
 * RunPfBuild writes a JSON description into a scratch folder and passes the input and output paths
 * to RunPfBuildArgs. It reads the built file back only when the exit code is 0. RunPfBuildArgs
 * forks, sends the child's stdout and stderr to files, and reads them after waitpid. Every scratch
 * folder lives under one per-process root that is deleted at exit.
 */
#include "runtime/tests/PfBuild.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kv::test {

namespace {
// A file that cannot be opened gives an empty string rather than an error.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

std::string PfBuildPath() {
  const char* p = std::getenv("KV_PFBUILD");
  // Unset and empty both give "", which KV_REQUIRE_PFBUILD treats as no builder.
  return p && *p ? p : "";
}

// One folder per test process (tests may run in parallel); removed at exit.
struct ProcessScratch {
  std::filesystem::path root;
  ProcessScratch() {
    const char* bin = std::getenv("KV_BINARY_DIR");
    // The root is KV_BINARY_DIR (or the temp folder)/test-scratch/<pid>, e.g. test-scratch/4242,
    // which keeps parallel test processes apart.
    root = std::filesystem::path(bin ? bin : std::filesystem::temp_directory_path().string()) / "test-scratch" /
           std::to_string(getpid());
  }
  ~ProcessScratch() {
    std::error_code ec;
    // The error_code overload keeps removal from throwing while statics are destroyed.
    std::filesystem::remove_all(root, ec);
  }
};

std::string ScratchFolder(const std::string& name) {
  static ProcessScratch scratch;
  const std::filesystem::path dir = scratch.root / name;
  // An existing folder is reused with its contents, so two calls with the same name share it.
  std::filesystem::create_directories(dir);
  return dir.string();
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

int RunPfBuildArgs(const std::vector<std::string>& args, std::string* out, std::string* err) {
  // All calls in one process share these two files; each call truncates them and reads them back
  // before it returns.
  const std::string dir = ScratchFolder("pfbuild-run");
  const std::string outPath = dir + "/stdout.txt", errPath = dir + "/stderr.txt";
  const std::string exe = PfBuildPath();
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) _exit(127);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv returns only on failure, including an empty builder path, so the child then exits with
    // 127.
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  if (out) *out = Slurp(outPath);
  if (err) *err = Slurp(errPath);
  // A child killed by a signal reports 128 plus the signal number, e.g. SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PfBuildResult RunPfBuild(const Json& description, const std::string& name) {
  PfBuildResult r;
  const std::string dir = ScratchFolder(name);
  const std::string in = dir + "/" + name + ".json";
  r.path = dir + "/" + name + ".pfbin";
  // Removing an earlier output keeps a stale file from passing for this run's result.
  std::filesystem::remove(r.path);
  {
    std::ofstream f(in);
    f << description.dump(2);
  }
  r.exitCode = RunPfBuildArgs({in, r.path}, nullptr, &r.stderrText);
  if (r.exitCode == 0) {
    const std::string b = Slurp(r.path);
    r.bytes.assign(b.begin(), b.end());
  }
  return r;
}

Json MinimalProject(uint32_t deviceType, const char* byteOrder) {
  char dev[16];
  // Eight uppercase hex digits, e.g. 0x1010002 becomes "0x01010002"; 16 bytes hold that and the
  // terminator.
  std::snprintf(dev, sizeof dev, "0x%08X", unsigned(deviceType));
  return Json{{"byteOrder", byteOrder},
              {"language", 1033},
              {"project", {{"deviceType", dev}, {"width", 320}, {"height", 240}}},
              {"screens", Json::array({Json{{"number", 1}, {"background", "#000000"}}})}};
}

Json PixelRows(const std::vector<uint16_t>& px, int w) {
  Json rows = Json::array();
  // Each row takes w values, so px.size() must be a multiple of w: 23×13 = 299 values give 13 rows
  // of 23.
  for (size_t i = 0; i < px.size(); i += size_t(w)) {
    Json row = Json::array();
    for (int x = 0; x < w; ++x) row.push_back(px[i + size_t(x)]);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace kv::test
