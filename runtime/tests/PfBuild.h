#pragma once
// Test helper: makes project files with the real kv-pfbuild executable, whose
// path the build passes in KV_PFBUILD.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace kv::test {

using Json = nlohmann::ordered_json;

struct PfBuildResult {
  int exitCode = -1;
  std::string stderrText;
  std::string path;            // the written project file
  std::vector<uint8_t> bytes;  // its contents
};

// Empty when the builder is not part of this build.
std::string PfBuildPath();
// A fresh folder for one test's files.
std::string ScratchFolder(const std::string& name);
// Runs kv-pfbuild on `description` (written to `name`.json in a scratch folder).
PfBuildResult RunPfBuild(const Json& description, const std::string& name);
// Runs kv-pfbuild with arbitrary arguments; exit code, stdout and stderr.
int RunPfBuildArgs(const std::vector<std::string>& args, std::string* out, std::string* err);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A minimal acceptable description to start from.
Json MinimalProject(uint32_t deviceType = 0x07000000, const char* byteOrder = "FP");
// Pixels of an image `w` wide as the rows of a bitmap's "pixels" field.
Json PixelRows(const std::vector<uint16_t>& px, int w);

}  // namespace kv::test

#define KV_REQUIRE_PFBUILD()                                              \
  do {                                                                    \
    if (kv::test::PfBuildPath().empty()) GTEST_SKIP() << "kv-pfbuild is not built (KV_TOOLS=OFF)"; \
  } while (0)
