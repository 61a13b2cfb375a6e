/*
 * Checks several parts of IniFile. Section and key lookup ignore case. Writing keeps hand-written
 * lines and their order. Binary or broken input is rejected. Load reports its three outcomes, and
 * Save writes a file that loads back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/IniFile.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {
fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("kv-ini-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}
}  // namespace

TEST(IniFile, ReadsValuesCaseInsensitively) {
  IniFile ini;
  // The text mixes a comment, a CRLF line and spaces around '='; "abc" is no integer, so
  // ReadInteger falls back to 42.
  ASSERT_TRUE(ini.Parse("; comment\n[Application]\r\nGlobal = 0\nsplash=7\nbad=abc\n[Window]\nleft=-5\n"));
  EXPECT_FALSE(ini.ReadBool("application", "global", true));
  EXPECT_TRUE(ini.ReadBool("Application", "splash", false));
  EXPECT_EQ(ini.ReadInteger("Application", "bad", 42), 42);
  EXPECT_EQ(ini.ReadInteger("Window", "left", 0), -5);
  EXPECT_EQ(ini.ReadString("Window", "missing", "d"), "d");
  // Keys belong to their section: splash exists in Application but not in Window.
  EXPECT_FALSE(ini.HasKey("Window", "splash"));
}

TEST(IniFile, WritingKeepsUnknownLinesAndOrder) {
  IniFile ini;
  ASSERT_TRUE(ini.Parse("# by hand\n[Application]\nglobal=1\nother=keep me\n\n[Extra]\nx=1\n"));
  ini.WriteBool("Application", "global", false);
  ini.WriteBool("Application", "splash", true);
  ini.WriteInteger("Window", "left", 10);
  // A new key goes after the last key of its section, before the blank line; a new section is
  // appended after a blank line.
  EXPECT_EQ(ini.ToText(),
            "# by hand\n[Application]\nglobal=0\nother=keep me\nsplash=1\n\n[Extra]\nx=1\n\n[Window]\nleft=10\n");
}

TEST(IniFile, RejectsBinaryAndBrokenSections) {
  IniFile ini;
  std::string why;
  // Seven bytes ending in NUL and 0x01, so the control bytes make the parse fail.
  EXPECT_FALSE(ini.Parse(std::string("[A]\nx=\0\x01", 7), &why));
  EXPECT_FALSE(ini.Parse("[Application\nx=1\n", &why));
  EXPECT_NE(why.find("line 1"), std::string::npos);
  // 0xFF and 0xFE never occur in UTF-8, so text with them is refused.
  EXPECT_FALSE(ini.Parse("[A]\nx=\xFF\xFE\n", &why));
}

TEST(IniFile, LoadAndSaveFiles) {
  fs::path dir = TempDir();
  std::string path = (dir / "a.ini").string();
  fs::remove(path);
  IniFile ini;
  EXPECT_EQ(ini.Load(path), IniFile::LoadResult::Missing);
  ini.WriteString("Pictoform", "remote_addr", "10.0.0.1");
  ASSERT_TRUE(ini.Save(path));
  IniFile again;
  ASSERT_EQ(again.Load(path), IniFile::LoadResult::Ok);
  EXPECT_EQ(again.ReadString("Pictoform", "remote_addr", ""), "10.0.0.1");
  std::string err;
  // A folder gives Error with a message, not Missing.
  EXPECT_EQ(again.Load(dir.string(), &err), IniFile::LoadResult::Error);  // a folder
  EXPECT_FALSE(err.empty());
  fs::remove_all(dir);
}
