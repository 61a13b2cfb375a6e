/*
 * Validates and loads project binaries. CheckProjectFileDetailed reads only the header, the
 * directory and the project information record from disk, and it judges each one in turn.
 * ProjectFile holds the whole file: Parse derives the header, the directory entries and the
 * project information from the bytes, and View, ReadSection and Tail give bounds-checked access to
 * any range. Multi-language text blocks are resolved by TranslationBytes, which picks a
 * translation and its byte range; LookupText and CopyText then turn that range into UTF-16 text.
 */
#include "runtime/ProjectFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Trace.h"

namespace kv {

namespace {

constexpr std::array<uint32_t, 23> kAcceptedDeviceTypes = {
    0x01000000, 0x01000100, 0x01010002, 0x01010102, 0x01560002, 0x01560102, 0x03500000, 0x03500001,
    0x03500100, 0x03500101, 0x04300002, 0x04300102, 0x05700000, 0x05700001, 0x05700100, 0x05700101,
    0x05800000, 0x05800100, 0x07000000, 0x07000100, 0x07100002, 0x07100102, 0x08000000};

constexpr std::array<uint32_t, 8> kCompressedBitmapDevices = {
    0x01010002, 0x01010102, 0x01560002, 0x01560102, 0x04300002, 0x04300102, 0x07100002, 0x07100102};

const char kInvalidBinary[] = "Invalid binary file\r\n\r\n";
const char kInvalidInfo[] = "Invalid project information\r\n\r\n";

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Reads exactly `size` bytes at `offset`; false when the file holds fewer.
bool ReadAt(FILE* f, uint64_t offset, size_t size, uint8_t* dest) {
  // off_t is signed, so larger offsets are refused before the conversion.
  if (offset > uint64_t(INT64_MAX)) return false;
  if (fseeko(f, off_t(offset), SEEK_SET) != 0) return false;
  // A short read, including one at end of file, returns false, and the caller cannot tell the two
  // apart from this result alone.
  return std::fread(dest, 1, size, f) == size;
}

}  // namespace

// The header fields are filled in even when the checks fail, so a caller can still see the
// directory size of a file it rejected.
bool ParseProjectHeader(std::span<const uint8_t> bytes, ProjectHeader* header) {
  if (bytes.size() < kProjectHeaderSize) return false;
  const uint8_t* p = bytes.data();
  const uint16_t mark = GetLE16(p + 6);
  const bool ok = GetLE16(p) == kProjectSignature && p[5] == 0x0F && (mark == kPixelOrderPF || mark == kPixelOrderFP) &&
                  p[3] == 'R' && p[4] == 'V' && GetLE32(p + 12) == kProjectHeaderMagic;
  if (header) {
    header->pixelOrderMark = mark;
    header->directorySize = GetLE16(p + 30);
  }
  return ok;
}

// For example, a 20-byte directory that claims 3 entries fits (20 - 4) / 8 = 2 of them, so 2
// entries come back and truncated is true. A directory of 1 to 3 bytes gives no entries and counts
// as truncated, while an empty one does not.
std::vector<DirectoryEntry> ParseDirectory(std::span<const uint8_t> directory, bool* truncated) {
  std::vector<DirectoryEntry> out;
  if (truncated) *truncated = false;
  if (directory.size() < 4) {
    if (truncated) *truncated = !directory.empty();
    return out;
  }
  const size_t count = GetLE16(directory.data() + 2);
  const size_t fit = (directory.size() - 4) / kDirectoryEntrySize;
  const size_t n = std::min(count, fit);
  if (truncated) *truncated = count > fit;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = directory.data() + 4 + i * kDirectoryEntrySize;
    out.push_back({GetLE16(e), GetLE16(e + 2), GetLE32(e + 4)});
  }
  return out;
}

// All fields are little-endian: the device type is at byte 0, the width at 4, the height at 6 and
// the flags at byte 20. The whole record is also kept in raw.
ProjectInfo ParseProjectInfo(std::span<const uint8_t, kProjectInfoSize> record) {
  ProjectInfo info;
  std::copy(record.begin(), record.end(), info.raw.begin());
  info.deviceType = GetLE32(record.data());
  info.screenWidth = GetLE16(record.data() + 4);
  info.screenHeight = GetLE16(record.data() + 6);
  info.flags = record[20];
  return info;
}

std::span<const uint32_t> AcceptedDeviceTypes() { return kAcceptedDeviceTypes; }

bool IsAcceptedDeviceType(uint32_t code) {
  return std::find(kAcceptedDeviceTypes.begin(), kAcceptedDeviceTypes.end(), code) != kAcceptedDeviceTypes.end();
}

bool IsCompressedBitmapDevice(uint32_t code) {
  return std::find(kCompressedBitmapDevices.begin(), kCompressedBitmapDevices.end(), code) !=
         kCompressedBitmapDevices.end();
}

ProjectCheckResult CheckProjectFileDetailed(const std::string& path, uint8_t* infoRecord) {
  ProjectCheckResult r;
  // errno is cleared first so that a failure can report the system's own reason. When fopen gives
  // none, ENOENT stands in.
  errno = 0;
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) {
    const int err = errno ? errno : ENOENT;
    r.result = ProjectCheck::OpenFailed;
    r.message = std::system_category().message(err);
    return r;
  }
  uint8_t head[kProjectHeaderSize];
  ProjectHeader header;
  errno = 0;
  const bool gotHead = ReadAt(f.get(), 0, sizeof head, head);
  if (!gotHead && std::ferror(f.get()) && errno != 0) {
    // Opened but not readable (a folder, an I/O error): the system says why.
    r.result = ProjectCheck::OpenFailed;
    r.message = std::system_category().message(errno);
    return r;
  }
  // A clean short read ends here as an invalid binary rather than as an open failure.
  if (!gotHead || !ParseProjectHeader(head, &header)) {
    r.result = ProjectCheck::InvalidBinary;
    r.message = kInvalidBinary + path;
    return r;
  }
  // A directory cut short by the end of the file still offers the entries it holds.
  std::vector<uint8_t> dir(header.directorySize);
  size_t got = 0;
  if (!dir.empty() && fseeko(f.get(), off_t(kProjectHeaderSize), SEEK_SET) == 0)
    got = std::fread(dir.data(), 1, dir.size(), f.get());
  dir.resize(got);
  bool found = false;
  uint8_t record[kProjectInfoSize];
  // Only the first project information entry is tried. If its record does not fit inside the file,
  // found stays false and the record is never looked at.
  for (const DirectoryEntry& e : ParseDirectory(dir)) {
    if (e.id != kSectionProjectInfo) continue;
    found = ReadAt(f.get(), e.offset, sizeof record, record);
    break;
  }
  if (!found || !IsAcceptedDeviceType(GetLE32(record))) {
    r.result = ProjectCheck::InvalidProjectInfo;
    r.message = kInvalidInfo + path;
    return r;
  }
  // infoRecord is written only for an accepted file.
  if (infoRecord) std::memcpy(infoRecord, record, sizeof record);
  r.result = ProjectCheck::Ok;
  return r;
}

bool CheckProjectFile(const std::string& path, bool showErrors, uint8_t* infoRecord, ProjectMessageSink* sink) {
  ProjectCheckResult r = CheckProjectFileDetailed(path, infoRecord);
  if (!r.ok()) {
    // The trace names short failure kinds, while the sink gets the full message, which includes
    // the path.
    TraceFmt("VISU: %s: %s", path.c_str(),
             r.result == ProjectCheck::OpenFailed ? r.message.c_str()
             : r.result == ProjectCheck::InvalidBinary ? "invalid binary file"
                                                       : "invalid project information");
    if (showErrors && sink) sink->ShowProjectError(r.message);
  }
  return r.ok();
}

// ---------------------------------------------------------------------------

bool ParseScreenTable(std::span<const uint8_t> section, ScreenTable* table) {
  *table = ScreenTable{};
  // The table is reset first, so a section that fails validation leaves an empty table.
  const ScreenTableView view(section);
  if (!view.valid()) return false;
  table->flags = view.flags();
  table->truncated = view.truncated();
  table->entries.reserve(view.count());
  for (size_t i = 0; i < view.count(); ++i) table->entries.push_back(view.At(i));
  return true;
}

int ProjectFile::LoadFromFile(const std::string& path, std::string* error) {
  // Unloading first means a failed load always leaves the object unloaded.
  Unload();
  std::string data;
  std::string err;
  if (!ReadWholeFile(path, data, &err)) {
    TraceFmt("VISU: cannot read %s: %s", path.c_str(), err.c_str());
    if (error) *error = err;
    return kErrFileAccess;
  }
  // LoadFromBytes fails only on a file shorter than the header, which is why that is the only
  // error text given here.
  const int rc = LoadFromBytes(std::vector<uint8_t>(data.begin(), data.end()));
  if (rc == 0) path_ = path;
  else if (error) *error = "file is shorter than the project header";
  return rc;
}

// Anything at least as long as the header is accepted. headerValid and hasInfo tell what the parse
// made of it.
int ProjectFile::LoadFromBytes(std::vector<uint8_t> bytes) {
  Unload();
  if (bytes.size() < kProjectHeaderSize) return kErrInvalidData;
  bytes_ = std::move(bytes);
  loaded_ = true;
  Parse();
  return 0;
}

void ProjectFile::Unload() {
  bytes_.clear();
  // shrink_to_fit hands back the memory of a large project; clear alone would keep it.
  bytes_.shrink_to_fit();
  path_.clear();
  loaded_ = false;
  header_ = ProjectHeader{};
  headerValid_ = false;
  directorySize_ = 0;
  entries_.clear();
  info_ = ProjectInfo{};
  hasInfo_ = false;
}

void ProjectFile::Parse() {
  headerValid_ = ParseProjectHeader(bytes_, &header_);
  // The declared directory size is cut to the bytes after the header. LoadFromBytes guarantees
  // that bytes_ holds at least the header, so the subtraction cannot wrap.
  directorySize_ = std::min<size_t>(header_.directorySize, bytes_.size() - kProjectHeaderSize);
  entries_ = ParseDirectory(directory());
  if (const DirectoryEntry* e = FindEntry(kSectionProjectInfo)) {
    // The record is used only when all 24 of its bytes lie inside the file.
    std::span<const uint8_t> rec = View(e->offset, kProjectInfoSize);
    if (!rec.empty()) {
      info_ = ParseProjectInfo(rec.first<kProjectInfoSize>());
      hasInfo_ = true;
    }
  }
}

std::span<const uint8_t> ProjectFile::directory() const {
  if (!loaded_) return {};
  return std::span<const uint8_t>(bytes_).subspan(kProjectHeaderSize, directorySize_);
}

const DirectoryEntry* ProjectFile::FindEntry(uint16_t id) const {
  for (const DirectoryEntry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

uint16_t ProjectFile::Language() const {
  return directorySize_ >= 2 ? GetLE16(bytes_.data() + kProjectHeaderSize) : 0;
}

// This changes only the copy in memory, and it does nothing when the directory is shorter than 2
// bytes.
void ProjectFile::SetLanguage(uint16_t lcid) {
  if (directorySize_ >= 2) PutLE16(bytes_.data() + kProjectHeaderSize, lcid);
}

size_t ProjectFile::ReadSection(uint64_t offset, size_t size, void* dest) const {
  std::span<const uint8_t> v = View(offset, size);
  // A zero size also returns 0, so 0 always means that nothing was copied.
  if (v.size() != size || size == 0) return 0;
  std::memcpy(dest, v.data(), size);
  return size;
}

std::span<const uint8_t> ProjectFile::View(uint64_t offset, size_t size) const {
  // Comparing against the remaining size avoids overflow in offset + size. For example, with 100
  // bytes, offset 90 and size 20, the check 20 > 10 gives an empty view.
  if (offset > bytes_.size() || size > bytes_.size() - offset) return {};
  return std::span<const uint8_t>(bytes_).subspan(size_t(offset), size);
}

std::span<const uint8_t> ProjectFile::Tail(uint64_t offset) const {
  if (offset >= bytes_.size()) return {};
  return std::span<const uint8_t>(bytes_).subspan(size_t(offset));
}

std::u16string ProjectFile::GetText(uint32_t offset, uint32_t size, uint16_t lcid) const {
  return LookupText(View(offset, size), lcid);
}

// ---------------------------------------------------------------------------

std::vector<TextTranslation> ListTranslations(std::span<const uint8_t> block) {
  std::vector<TextTranslation> out;
  if (block.size() < 4) return out;
  const size_t count = GetLE16(block.data() + 2);
  // Entries are 6 bytes each, and only those that fit wholly after the 4-byte head are listed.
  const size_t n = std::min(count, (block.size() - 4) / 6);
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = block.data() + 4 + i * 6;
    out.push_back({GetLE16(e), GetLE16(e + 2), GetLE16(e + 4)});
  }
  return out;
}

namespace {

// The translation for `lcid`, else the first; its UTF-16 characters (without
// the terminating zero) as a byte range of the block, empty when unusable.
std::span<const uint8_t> TranslationBytes(std::span<const uint8_t> block, uint16_t lcid) {
  if (block.size() < 4) return {};
  const size_t n = std::min<size_t>(GetLE16(block.data() + 2), (block.size() - 4) / 6);
  if (n == 0) return {};
  // The first entry is the fallback when no entry carries `lcid`.
  const uint8_t* pick = block.data() + 4;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = block.data() + 4 + i * 6;
    if (GetLE16(e) == lcid) {
      pick = e;
      break;
    }
  }
  const size_t length = GetLE16(pick + 2);
  const size_t offset = GetLE16(pick + 4);
  // A length of 2 bytes or less holds at most the terminator. An odd length is rounded down, so 7
  // bytes give 3 characters.
  if (length <= 2 || offset + length > block.size()) return {};
  return block.subspan(offset, length / 2 * 2);
}

}  // namespace

std::u16string LookupText(std::span<const uint8_t> block, uint16_t lcid) {
  const std::span<const uint8_t> bytes = TranslationBytes(block, lcid);
  // The string is sized for every unit of the range and then cut back to the characters that
  // CopyText copies before the first zero.
  std::u16string text(bytes.size() / 2, u'\0');
  text.resize(CopyText(block, lcid, text));
  return text;
}

// The range is copied one unit at a time and stops at the first zero character or when `out` is
// full. For example, the units 'A', 'B', 0 give 2.
size_t CopyText(std::span<const uint8_t> block, uint16_t lcid, std::span<char16_t> out) {
  const std::span<const uint8_t> bytes = TranslationBytes(block, lcid);
  const size_t units = std::min(bytes.size() / 2, out.size());
  for (size_t i = 0; i < units; ++i) {
    const char16_t c = static_cast<char16_t>(GetLE16(bytes.data() + 2 * i));
    if (c == 0) return i;
    out[i] = c;
  }
  return units;
}

}  // namespace kv
