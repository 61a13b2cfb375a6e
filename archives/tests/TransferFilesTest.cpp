// Names from a device listing stay inside the chosen folder, and a received
// file is written whole or not at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archives/TransferFiles.h"

using namespace kv;
namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Each test gets a fresh, uniquely named folder under the system temp directory, removed with all
// its contents afterwards.
class Folder : public testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "kv-xfer-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so t holds the created path on success; a
    // null result ends the test before dir_ is set.
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Every entry below dir_ at any depth, relative to it and sorted, so one vector comparison also
  // catches a stray or temporary file.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) out.push_back(e.path().lexically_relative(dir_).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  fs::path dir_;
};

TEST(TransferFileNames, OnlyPlainNamesAreTaken) {
  // The s suffix on "alarm\0.bin" keeps the embedded NUL; built from a plain literal the name
  // would stop at "alarm" and be harmless.
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"alarm.bin", true},
      {"trend_12.bin", true},
      {"Rezept 1.rec", true},
      {"a..b", true},
      {"\xE4pfel.rec", true},  // Windows-1252 letters are fine
      {"", false},
      {".", false},
      {"..", false},
      {"../alarm.bin", false},
      {"..\\alarm.bin", false},
      {"sub/alarm.bin", false},
      {"sub\\alarm.bin", false},
      {"/etc/passwd", false},
      {"\\\\server\\share", false},
      {"C:alarm.bin", false},
      {"C:\\alarm.bin", false},
      {"alarm\0.bin"s, false},
      {"line\nbreak", false},
      {"del\x7F", false},
  };
  // Each name goes through both the check and the path builder, so the two must refuse exactly the
  // same names.
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeDeviceFileName(c.name), c.safe) << c.name;
    EXPECT_EQ(LocalPathForDeviceFile("/tmp/x", c.name).has_value(), c.safe) << c.name;
  }
  EXPECT_EQ(LocalPathForDeviceFile("/tmp/x", "alarm.bin"), std::optional<std::string>("/tmp/x/alarm.bin"));
  EXPECT_FALSE(LocalPathForDeviceFile("", "alarm.bin").has_value());
}

TEST_F(Folder, SavesTheBytesUnderTheName) {
  // A NUL and a 0xFF byte inside the data show that nothing is cut short or translated on the way
  // to disk.
  const std::string bytes("\x01\x02\x00\xFF", 4);
  ASSERT_EQ(SaveDeviceFile(dir_.string(), "alarm.bin", bytes), 0);
  std::ifstream in(dir_ / "alarm.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  EXPECT_EQ(Names(), std::vector<std::string>{"alarm.bin"});
}

TEST_F(Folder, RefusedNamesWriteNothingAnywhere) {
  fs::create_directories(dir_ / "inner");
  // Saving into inner makes an escape visible: "../escaped.bin" would land in dir_, where Names
  // would list it.
  for (const std::string& name : {"../escaped.bin"s, ".."s, "a/b"s, "a\\b"s, "/abs.bin"s, "nul\0x"s}) {
    std::string error;
    EXPECT_EQ(SaveDeviceFile((dir_ / "inner").string(), name, "data", &error), -3) << name;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(Names(), std::vector<std::string>{"inner"});
}

TEST_F(Folder, AFailedWriteLeavesNoTemporaryFile) {
  // A non-empty folder of the same name cannot be replaced by the file.
  fs::create_directories(dir_ / "busy.bin");
  std::ofstream(dir_ / "busy.bin" / "keep") << "x";
  // -6 for a failed write, and Names shows neither the new file nor a leftover temporary beside
  // the folder.
  EXPECT_EQ(SaveDeviceFile(dir_.string(), "busy.bin", "new"), -6);
  EXPECT_EQ(Names(), (std::vector<std::string>{"busy.bin", "busy.bin/keep"}));
  // A folder that does not exist fails the same way.
  EXPECT_EQ(SaveDeviceFile((dir_ / "missing").string(), "event.bin", "new"), -6);
}

}  // namespace
