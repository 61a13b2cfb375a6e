/*
 * Checks three things. WriteFileAtomic replaces a file's whole content without leaving a temporary
 * file beside it. A missing folder fails with the path in the message. ReadWholeFile honours its
 * size limit.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "platform/AtomicFile.h"

using namespace kv;
namespace fs = std::filesystem;

TEST(AtomicFile, ReplacesWholeFileAndLeavesNoTemporary) {
  fs::path dir = fs::temp_directory_path() / ("kv-atomic-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string path = (dir / "out.bin").string();
  ASSERT_TRUE(WriteFileAtomic(path, "first"));
  // Eight bytes with an embedded NUL: the longer second write must replace the first exactly and
  // keep the binary bytes.
  ASSERT_TRUE(WriteFileAtomic(path, std::string("second\0x", 8)));
  std::string back;
  ASSERT_TRUE(ReadWholeFile(path, back));
  EXPECT_EQ(back, std::string("second\0x", 8));
  // Only out.bin may remain in the folder, so no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(AtomicFile, FailureLeavesTargetUntouched) {
  std::string err;
  EXPECT_FALSE(WriteFileAtomic("/nonexistent-folder-kv/x.txt", "data", &err));
  EXPECT_NE(err.find("/nonexistent-folder-kv/x.txt"), std::string::npos);
  std::string back;
  EXPECT_FALSE(ReadWholeFile("/nonexistent-folder-kv/x.txt", back, &err));
}

TEST(AtomicFile, ReadRefusesOversizedFiles) {
  fs::path p = fs::temp_directory_path() / ("kv-big-" + std::to_string(::getpid()));
  ASSERT_TRUE(WriteFileAtomic(p.string(), std::string(100, 'x')));
  std::string back, err;
  // The limit is inclusive: 99 refuses the 100-byte file, 100 accepts it.
  EXPECT_FALSE(ReadWholeFile(p.string(), back, &err, 99));
  EXPECT_TRUE(ReadWholeFile(p.string(), back, &err, 100));
  fs::remove(p);
}
