/*
 * Tests project-file checking and loading, mostly on files built by kv-pfbuild and then altered
 * byte by byte. A test copies r.bytes, patches header, directory or record bytes through DirEntry
 * and FindDirIndex, and saves the variant with WriteVariant. It then asks CheckProjectFile,
 * CheckProjectFileDetailed or ProjectFile what they make of it. The directory is read as a 16-bit
 * entry count at header size plus 2, followed by 8-byte entries that each hold a 16-bit id and a
 * 32-bit offset at +4. Other tests cover the device-type tables, ReadSection bounds and LookupText
 * on hand-made blocks.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "runtime/ProjectFile.h"
#include "runtime/tests/PfBuild.h"

using namespace kv;
using kv::test::Json;

namespace {

// Keeps every text the checker shows, so a test can assert whether it reported and with which
// words.
struct CapturingSink : ProjectMessageSink {
  std::vector<std::string> shown;
  void ShowProjectError(const std::string& text) override { shown.push_back(text); }
};

// Directory entry `index` of a built file.
uint8_t* DirEntry(std::vector<uint8_t>& f, size_t index) { return f.data() + kProjectHeaderSize + 4 + 8 * index; }

// Returns the first entry with this id, or size_t(-1) when no entry has it.
size_t FindDirIndex(const std::vector<uint8_t>& f, uint16_t id) {
  const size_t n = GetLE16(f.data() + kProjectHeaderSize + 2);
  for (size_t i = 0; i < n; ++i)
    if (GetLE16(f.data() + kProjectHeaderSize + 4 + 8 * i) == id) return i;
  return size_t(-1);
}

// All variants share one folder, so a reused name overwrites the older file; "trunc" is rewritten
// for every length. A failed write is reported but does not stop the test.
std::string WriteVariant(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = kv::test::ScratchFolder("variants") + "/" + name + ".pfbin";
  EXPECT_TRUE(kv::test::WriteBytes(path, bytes));
  return path;
}

}  // namespace

// Every accepted device type with its bitmap storage, and codes next to them
// that are refused.
TEST(ProjectFile, AcceptedDeviceTypes) {
  struct Case {
    uint32_t code;
    bool accepted;
    bool compressed;
  };
  // Accepted codes appear in the same order as AcceptedDeviceTypes lists them, since the whole
  // vectors are compared at the end. The last five codes are refused, and none of them counts as
  // compressed.
  const Case kCases[] = {
      {0x01000000, true, false},  {0x01000100, true, false},  {0x01010002, true, true},
      {0x01010102, true, true},   {0x01560002, true, true},   {0x01560102, true, true},
      {0x03500000, true, false},  {0x03500001, true, false},  {0x03500100, true, false},
      {0x03500101, true, false},  {0x04300002, true, true},   {0x04300102, true, true},
      {0x05700000, true, false},  {0x05700001, true, false},  {0x05700100, true, false},
      {0x05700101, true, false},  {0x05800000, true, false},  {0x05800100, true, false},
      {0x07000000, true, false},  {0x07000100, true, false},  {0x07100002, true, true},
      {0x07100102, true, true},   {0x08000000, true, false},
      {0x00000000, false, false}, {0x08000001, false, false}, {0x07100001, false, false},
      {0x01010001, false, false}, {0xFFFFFFFF, false, false},
  };
  std::vector<uint32_t> accepted;
  for (const Case& c : kCases) {
    EXPECT_EQ(IsAcceptedDeviceType(c.code), c.accepted) << std::hex << c.code;
    EXPECT_EQ(IsCompressedBitmapDevice(c.code), c.compressed) << std::hex << c.code;
    if (c.accepted) accepted.push_back(c.code);
  }
  const std::span<const uint32_t> listed = AcceptedDeviceTypes();
  EXPECT_EQ(std::vector<uint32_t>(listed.begin(), listed.end()), accepted);
}

TEST(ProjectFile, ChecksAndLoadsABuiltProject) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject(0x05700101);
  d["project"]["ackThroughPlc"] = true;
  const auto r = kv::test::RunPfBuild(d, "check-ok");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;

  CapturingSink sink;
  // Zeroed so that the fields checked below can only come from the checker.
  uint8_t record[kProjectInfoSize] = {};
  EXPECT_TRUE(CheckProjectFile(r.path, true, record, &sink));
  EXPECT_TRUE(sink.shown.empty());
  // The record echoes the built project: the device type as LE32 at 0, then width 320 and height
  // 240 as LE16 at 4 and 6.
  EXPECT_EQ(GetLE32(record), 0x05700101u);
  EXPECT_EQ(GetLE16(record + 4), 320);
  EXPECT_EQ(GetLE16(record + 6), 240);
  // Byte 20 is 1 for a project built with ackThroughPlc set.
  EXPECT_EQ(record[20], 1);

  ProjectFile p;
  ASSERT_EQ(p.LoadFromFile(r.path), 0);
  EXPECT_TRUE(p.headerValid());
  ASSERT_TRUE(p.hasInfo());
  EXPECT_TRUE(p.info().AckThroughPlc());
  EXPECT_FALSE(p.CompressedBitmaps());
  // 1033 comes from MinimalProject; SetLanguage changes only the loaded copy.
  EXPECT_EQ(p.Language(), 1033);
  p.SetLanguage(1031);
  EXPECT_EQ(p.Language(), 1031);
  EXPECT_NE(p.FindEntry(kSectionScreenTable), nullptr);
}

// Header fields that must match; each broken one makes an invalid binary file.
TEST(ProjectFile, HeaderTestFailsOnEveryCheckedField) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(kv::test::MinimalProject(), "check-header");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
  } cases[] = {{"signature", 0, 0x71}, {"signature-hi", 1, 0x00}, {"R", 3, 'r'},          {"V", 4, 'v'},
               {"0F", 5, 0x0E},        {"mark", 6, 'X'},           {"magic", 12, 0x88},      {"magic-hi", 15, 0xEE}};
  for (const Case& c : cases) {
    // A fresh copy for each case, so every variant breaks exactly one field.
    std::vector<uint8_t> f = r.bytes;
    f[c.offset] = c.value;
    const std::string path = WriteVariant(std::string("header-") + c.name, f);
    const ProjectCheckResult res = CheckProjectFileDetailed(path);
    EXPECT_EQ(res.result, ProjectCheck::InvalidBinary) << c.name;
    // The message is the fixed text, a blank line in CRLF form, and then the path.
    EXPECT_EQ(res.message, "Invalid binary file\r\n\r\n" + path) << c.name;
  }
  // Bytes the runtime does not interpret may hold anything.
  for (size_t off : {2u, 8u, 11u, 16u, 29u, 32u, 35u}) {
    // These offsets are not checked, so 0xA5 in any of them still passes.
    std::vector<uint8_t> f = r.bytes;
    f[off] = 0xA5;
    EXPECT_TRUE(CheckProjectFile(WriteVariant("free-" + std::to_string(off), f), false)) << off;
  }
  // Both byte-order marks are valid.
  std::vector<uint8_t> f = r.bytes;
  // Bytes 6 and 7 hold the byte-order mark; the reversed order is accepted as well.
  f[6] = 'P';
  f[7] = 'F';
  EXPECT_TRUE(CheckProjectFile(WriteVariant("mark-pf", f), false));
}

TEST(ProjectFile, FailureTextsGoToTheSinkOnlyWhenAsked) {
  KV_REQUIRE_PFBUILD();
  Json noInfo = kv::test::MinimalProject();
  // A null "project" builds a file without the project information the checker wants.
  noInfo["project"] = nullptr;
  const auto missing = kv::test::RunPfBuild(noInfo, "check-no-252");
  ASSERT_EQ(missing.exitCode, 0) << missing.stderrText;
  Json badDevice = kv::test::MinimalProject(0x09000000);
  // allowUnknownDevice lets the builder write a device type the checker refuses.
  badDevice["project"]["allowUnknownDevice"] = true;
  const auto unaccepted = kv::test::RunPfBuild(badDevice, "check-device");
  ASSERT_EQ(unaccepted.exitCode, 0) << unaccepted.stderrText;
  // 35 bytes are fewer than the header needs, so the result is InvalidBinary.
  const std::string shortFile = WriteVariant("short", std::vector<uint8_t>(35, 0x70));
  // The folder exists but the file does not, so opening it gives the system's ENOENT text.
  const std::string absent = kv::test::ScratchFolder("absent") + "/no-such-project.pfbin";

  struct Case {
    std::string path;
    ProjectCheck result;
    std::string text;
  } cases[] = {
      {missing.path, ProjectCheck::InvalidProjectInfo, "Invalid project information\r\n\r\n" + missing.path},
      {unaccepted.path, ProjectCheck::InvalidProjectInfo, "Invalid project information\r\n\r\n" + unaccepted.path},
      {shortFile, ProjectCheck::InvalidBinary, "Invalid binary file\r\n\r\n" + shortFile},
      {absent, ProjectCheck::OpenFailed, "No such file or directory"},
      {kv::test::ScratchFolder("a-folder"), ProjectCheck::OpenFailed, "Is a directory"},
  };
  for (const Case& c : cases) {
    CapturingSink quiet, loud;
    uint8_t record[kProjectInfoSize];
    // 0xEE everywhere shows whether the check wrote any byte of the destination.
    std::fill(std::begin(record), std::end(record), 0xEE);
    EXPECT_FALSE(CheckProjectFile(c.path, false, record, &quiet)) << c.path;
    EXPECT_TRUE(quiet.shown.empty());
    EXPECT_EQ(record[0], 0xEE) << "the destination is only written for an acceptable file";
    // A null destination is accepted; showing messages sends exactly one text per failure.
    EXPECT_FALSE(CheckProjectFile(c.path, true, nullptr, &loud)) << c.path;
    ASSERT_EQ(loud.shown.size(), 1u) << c.path;
    EXPECT_EQ(loud.shown[0], c.text);
    EXPECT_EQ(CheckProjectFileDetailed(c.path).result, c.result) << c.path;
  }
}

TEST(ProjectFile, UnreadableFileGivesTheSystemMessage) {
  KV_REQUIRE_PFBUILD();
  // Permission bits do not stop root, so the open would succeed.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const auto r = kv::test::RunPfBuild(kv::test::MinimalProject(), "check-perm");
  ASSERT_EQ(r.exitCode, 0);
  chmod(r.path.c_str(), 0);
  const ProjectCheckResult res = CheckProjectFileDetailed(r.path);
  // Restored before the expectations so the file stays readable whatever the outcome.
  chmod(r.path.c_str(), 0644);
  EXPECT_EQ(res.result, ProjectCheck::OpenFailed);
  EXPECT_EQ(res.message, "Permission denied");
}

TEST(ProjectFile, UnknownSectionIdIsIgnored) {
  KV_REQUIRE_PFBUILD();
  Json d = kv::test::MinimalProject();
  d["sections"] = Json::array({Json{{"id", 13}, {"fields", Json::array({Json{{"hex", "DEADBEEF"}}})}}});
  const auto r = kv::test::RunPfBuild(d, "check-id13");
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // Confirms the builder really wrote id 13, so the check below does face an unknown id.
  ASSERT_NE(FindDirIndex(r.bytes, 13), size_t(-1));
  EXPECT_TRUE(CheckProjectFile(r.path, false));
}

// The project information may come after any number of other entries, and
// the first entry 252 is the one that counts.
TEST(ProjectFile, FirstEntry252Counts) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(kv::test::MinimalProject(), "check-first");
  ASSERT_EQ(r.exitCode, 0);
  std::vector<uint8_t> f = r.bytes;
  const size_t info = FindDirIndex(f, kSectionProjectInfo);
  const size_t table = FindDirIndex(f, kSectionScreenTable);
  // Turn the screen table entry into a second 252 pointing at garbage: still fine,
  // since the first one is used.
  PutLE16(DirEntry(f, table), kSectionProjectInfo);
  // The information entry comes before the table entry, so the first 252 is still the real one.
  EXPECT_TRUE(CheckProjectFile(WriteVariant("two-252", f), false));
  // Swap them: now the first 252 points at the screen table, whose first
  // bytes are no accepted device type.
  PutLE16(DirEntry(f, info), kSectionScreenTable);
  // After the swap the only 252 entry is the one at the table index, and it points at screen table
  // data.
  PutLE16(DirEntry(f, table), kSectionProjectInfo);
  EXPECT_EQ(CheckProjectFileDetailed(WriteVariant("252-swapped", f)).result, ProjectCheck::InvalidProjectInfo);
  std::vector<uint8_t> g = f;
  // Moves that 252 entry's offset a million bytes past the information record, beyond the end of
  // this file.
  PutLE32(DirEntry(g, table) + 4, GetLE32(DirEntry(g, info) + 4) + 1000000);
  EXPECT_EQ(CheckProjectFileDetailed(WriteVariant("252-past-end", g)).result, ProjectCheck::InvalidProjectInfo);
}

TEST(ProjectFile, DamagedFilesAreRefusedWithoutReadingPastTheEnd) {
  KV_REQUIRE_PFBUILD();
  const auto r = kv::test::RunPfBuild(kv::test::MinimalProject(), "check-damage");
  ASSERT_EQ(r.exitCode, 0);
  const size_t info = FindDirIndex(r.bytes, kSectionProjectInfo);
  // const_cast only because DirEntry takes a mutable vector; nothing is written here.
  const uint32_t infoOffset = GetLE32(DirEntry(const_cast<std::vector<uint8_t>&>(r.bytes), info) + 4);

  // Every truncation: below the header an invalid binary, before the end of
  // the record an invalid project information, after it acceptable.
  for (size_t len = 0; len <= r.bytes.size(); ++len) {
    std::vector<uint8_t> f(r.bytes.begin(), r.bytes.begin() + ptrdiff_t(len));
    const ProjectCheck res = CheckProjectFileDetailed(WriteVariant("trunc", f)).result;
    // Below the header: InvalidBinary; from there until the whole information record fits:
    // InvalidProjectInfo; after that: Ok.
    ProjectCheck want = len < kProjectHeaderSize                       ? ProjectCheck::InvalidBinary
                        : len < infoOffset + kProjectInfoSize          ? ProjectCheck::InvalidProjectInfo
                                                                       : ProjectCheck::Ok;
    ASSERT_EQ(res, want) << "length " << len;
    ProjectFile p;
    // Loading fails only below the header size; longer prefixes load but without project
    // information.
    ASSERT_EQ(p.LoadFromBytes(f), len < kProjectHeaderSize ? ProjectFile::kErrInvalidData : 0);
    EXPECT_EQ(p.hasInfo(), want == ProjectCheck::Ok);
  }

  struct Case {
    const char* name;
    uint32_t offset;
    uint16_t dirSize;
    uint16_t count;
  } cases[] = {
      {"offset-past-end", 0x00100000, 0, 0},
      {"offset-overflows", 0xFFFFFFF0u, 0, 0},
      {"offset-at-end", uint32_t(r.bytes.size() - kProjectInfoSize + 1), 0, 0},
      {"directory-size-huge", 0, 0xFFFF, 0},
      {"entry-count-huge", 0, 0, 0xFFFF},
      {"directory-too-small", 0, 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> f = r.bytes;
    // Zero fields leave the built value unchanged.
    if (c.offset) PutLE32(DirEntry(f, info) + 4, c.offset);
    // Offset 30 holds the 16-bit directory size that this case patches.
    if (c.dirSize) PutLE16(f.data() + 30, c.dirSize);
    if (c.count) PutLE16(f.data() + kProjectHeaderSize + 2, c.count);
    const std::string path = WriteVariant(c.name, f);
    // An oversized directory size or entry count still leaves the real 252 entry readable; a bad
    // record offset or a directory too small to hold it loses the entry.
    const bool stillFound = c.dirSize == 0xFFFF || c.count == 0xFFFF;
    EXPECT_EQ(CheckProjectFile(path, false), stillFound) << c.name;
    ProjectFile p;
    ASSERT_EQ(p.LoadFromFile(path), 0) << c.name;
    EXPECT_EQ(p.hasInfo(), stillFound) << c.name;
    // Entries are 8 bytes, so no more can be listed than the bytes after the header hold.
    EXPECT_TRUE(p.entries().size() <= (f.size() - kProjectHeaderSize) / 8) << c.name;
  }
}

TEST(ProjectFile, SectionReaderNeverReadsPastTheEnd) {
  ProjectFile p;
  // 100 zero bytes load without error, which gives a known end for the bounds cases.
  std::vector<uint8_t> bytes(100, 0);
  ASSERT_EQ(p.LoadFromBytes(bytes), 0);
  uint8_t dest[16];
  std::fill(std::begin(dest), std::end(dest), 0x5A);
  struct Case {
    uint64_t offset;
    size_t size;
    size_t want;
  } cases[] = {{0, 16, 16},   {84, 16, 16},  {85, 16, 0},  {100, 1, 0},
               {0xFFFFFFFFull, 16, 0}, {0xFFFFFFFFFFFFFFF0ull, 16, 0}, {90, size_t(-8), 0}};
  for (const Case& c : cases) {
    std::fill(std::begin(dest), std::end(dest), 0x5A);
    const size_t got = p.ReadSection(c.offset, c.size, dest);  // never copies more than 16 here
    EXPECT_EQ(got, c.want) << c.offset << "+" << c.size;
    if (got == 0) {
      EXPECT_EQ(dest[0], 0x5A) << "destination untouched";
    }
  }
  // 99+2 needs byte 100, so the view is empty rather than cut short.
  EXPECT_TRUE(p.View(99, 2).empty());
  EXPECT_EQ(p.View(99, 1).size(), 1u);
  EXPECT_TRUE(p.Tail(100).empty());
}

TEST(TextBlock, LookupWithFirstTranslationAsFallback) {
  // Built by hand: three translations, the middle one empty.
  std::vector<uint8_t> b = {0, 0, 3, 0};
  auto entry = [&](uint16_t lcid, uint16_t len, uint16_t off) {
    uint8_t e[6];
    PutLE16(e, lcid);
    PutLE16(e + 2, len);
    PutLE16(e + 4, off);
    b.insert(b.end(), e, e + 6);
  };
  entry(1033, 8, 22);  // "Hot" + 0
  entry(1031, 2, 30);  // empty
  entry(1036, 10, 32); // "Chaud" without its zero: cut by length
  const std::u16string texts = u"Hot";
  for (char16_t c : texts) b.push_back(uint8_t(c)), b.push_back(0);
  // These four zeros are the terminator of "Hot" at 28 and the empty text at 30, so "Chaud" starts
  // at 32.
  b.insert(b.end(), {0, 0, 0, 0});
  for (char16_t c : std::u16string(u"Chaud")) b.push_back(uint8_t(c)), b.push_back(0);
  EXPECT_EQ(LookupText(b, 1033), u"Hot");
  EXPECT_EQ(LookupText(b, 1031), u"");
  EXPECT_EQ(LookupText(b, 1036), u"Chaud");
  EXPECT_EQ(LookupText(b, 1040), u"Hot") << "no Italian: the first translation";
  // Damaged blocks give empty texts, never reads outside the block.
  std::vector<uint8_t> cut(b.begin(), b.end() - 2);
  EXPECT_EQ(LookupText(cut, 1036), u"");
  // The count says 9 translations but no entries follow.
  EXPECT_EQ(LookupText(std::vector<uint8_t>{0, 0, 9, 0}, 1033), u"");
  EXPECT_EQ(LookupText(std::vector<uint8_t>{0, 0}, 1033), u"");
  // No translations at all leaves no first one to fall back on.
  EXPECT_EQ(LookupText(std::vector<uint8_t>{0, 0, 0, 0}, 1033), u"");
}
