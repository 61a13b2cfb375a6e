#pragma once
// The project binary (*.pfbin): container header, directory, project
// information, multi-language text blocks and the screen table. The whole file
// is kept in memory; every read of its contents is bounds-checked, because
// project files come from devices and mail.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runtime/ScreenRecord.h"

namespace kv {

constexpr size_t kProjectHeaderSize = 36;
constexpr uint16_t kProjectSignature = 0x7070;   // "pp"
constexpr uint16_t kPixelOrderPF = 0x4650;       // "PF": pixel words high byte first
constexpr uint16_t kPixelOrderFP = 0x5046;       // "FP": pixel words little-endian
constexpr uint32_t kProjectHeaderMagic = 0xEFCDAB89u;
constexpr size_t kProjectInfoSize = 24;
constexpr size_t kDirectoryEntrySize = 8;

// Directory section ids the runtime knows.
enum SectionId : uint16_t {
  kSectionTrends = 12,
  kSectionAlarms1 = 20,
  kSectionEvents1 = 22,
  kSectionScreenTable = 24,
  kSectionLogin = 53,
  kSectionKeep61 = 61,
  kSectionRecipes96 = 96,
  kSectionRecipes102 = 102,
  kSectionAlarms2 = 103,
  kSectionEvents2 = 120,
  kSectionHeartbeat = 248,
  kSectionTrendNames = 249,
  kSectionBuzzer = 250,
  kSectionProjectInfo = 252,
  kSectionFontTable = 254,
};

struct ProjectHeader {
  uint16_t pixelOrderMark = kPixelOrderFP;
  uint16_t directorySize = 0;
  // "PF" files store uncompressed pixel words high byte first.
  bool SwapPixels() const { return pixelOrderMark == kPixelOrderPF; }
};

// Checks the fixed fields of the 36-byte header; false when any is wrong.
bool ParseProjectHeader(std::span<const uint8_t> bytes, ProjectHeader* header);

struct DirectoryEntry {
  uint16_t id = 0;
  uint16_t size = 0;
  uint32_t offset = 0;
};

// Entries of a directory image (language id, count, entries). Only entries
// that lie wholly inside `directory` are returned; `truncated` tells whether
// the count promised more.
std::vector<DirectoryEntry> ParseDirectory(std::span<const uint8_t> directory, bool* truncated = nullptr);

struct ProjectInfo {
  uint32_t deviceType = 0;
  uint16_t screenWidth = 0;
  uint16_t screenHeight = 0;
  uint8_t flags = 0;
  std::array<uint8_t, kProjectInfoSize> raw{};
  // Operator acknowledgements of alarms go to the PLC instead of being applied.
  bool AckThroughPlc() const { return (flags & 0x01) != 0; }
};

ProjectInfo ParseProjectInfo(std::span<const uint8_t, kProjectInfoSize> record);

// The 23 device type codes a project may be made for.
std::span<const uint32_t> AcceptedDeviceTypes();
bool IsAcceptedDeviceType(uint32_t code);
// Devices whose bitmaps are stored as compressed bitmap records.
bool IsCompressedBitmapDevice(uint32_t code);

// ---------------------------------------------------------------------------
// Validation before a file is opened.

enum class ProjectCheck { Ok, OpenFailed, InvalidBinary, InvalidProjectInfo };

struct ProjectCheckResult {
  ProjectCheck result = ProjectCheck::InvalidBinary;
  // The text to show the user for a failure (empty for Ok): "Invalid binary
  // file\r\n\r\n" or "Invalid project information\r\n\r\n" followed by the
  // path, or the system's message when the file could not be opened.
  std::string message;
  bool ok() const { return result == ProjectCheck::Ok; }
};

ProjectCheckResult CheckProjectFileDetailed(const std::string& path, uint8_t* infoRecord = nullptr);

// Shows a failure text to the user. The runtime has no user interface of its
// own; the application installs one that opens an error message box.
class ProjectMessageSink {
 public:
  virtual ~ProjectMessageSink() = default;
  virtual void ShowProjectError(const std::string& text) = 0;
};

// Validates a project file; with `showErrors` the failure text goes to `sink`
// (when one is given). `infoRecord`, when given, receives the 24-byte project
// information record of an acceptable file.
bool CheckProjectFile(const std::string& path, bool showErrors, uint8_t* infoRecord = nullptr,
                      ProjectMessageSink* sink = nullptr);

// ---------------------------------------------------------------------------
// A project held in memory.

// The screen table as a list (tools and checks; the runtime reads it in place
// through ScreenTableView).
struct ScreenTable {
  uint8_t flags = 0;
  bool HistoryRing() const { return (flags & 0x01) != 0; }
  std::vector<ScreenTableEntry> entries;  // only those that lie inside the section
  bool truncated = false;                 // the count promised more entries
};

bool ParseScreenTable(std::span<const uint8_t> section, ScreenTable* table);

class ProjectFile {
 public:
  // Error values of Load: 0 success.
  static constexpr int kErrFileAccess = -4;
  static constexpr int kErrInvalidData = -3;

  // Keeps the whole file in memory. Like the runtime's own load, the header
  // and project information are read without judging them (CheckProjectFile
  // does that); only a file too short for the header is refused.
  int LoadFromFile(const std::string& path, std::string* error = nullptr);
  int LoadFromBytes(std::vector<uint8_t> bytes);
  void Unload();

  bool loaded() const { return loaded_; }
  const std::string& path() const { return path_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

  const ProjectHeader& header() const { return header_; }
  bool headerValid() const { return headerValid_; }
  bool SwapPixels() const { return header_.SwapPixels(); }

  // The directory as kept in memory (its language field is the current
  // language) and its entries in file order.
  std::span<const uint8_t> directory() const;
  const std::vector<DirectoryEntry>& entries() const { return entries_; }
  const DirectoryEntry* FindEntry(uint16_t id) const;

  bool hasInfo() const { return hasInfo_; }
  const ProjectInfo& info() const { return info_; }
  bool CompressedBitmaps() const { return hasInfo_ && IsCompressedBitmapDevice(info_.deviceType); }

  // Current language (the directory's first field).
  uint16_t Language() const;
  void SetLanguage(uint16_t lcid);

  // Copies `size` bytes from file offset `offset`; when they run past the end
  // of the file nothing is copied and 0 is returned, else `size`.
  size_t ReadSection(uint64_t offset, size_t size, void* dest) const;
  // The same range as a view into the file, empty when it runs past the end.
  std::span<const uint8_t> View(uint64_t offset, size_t size) const;
  // All bytes from `offset` to the end of the file (empty past the end); for
  // records that carry their own sizes, such as bitmaps.
  std::span<const uint8_t> Tail(uint64_t offset) const;

  // Multi-language text lookup of the block at `offset` (`size` bytes).
  std::u16string GetText(uint32_t offset, uint32_t size, uint16_t lcid) const;

 private:
  void Parse();

  std::vector<uint8_t> bytes_;
  std::string path_;
  bool loaded_ = false;
  ProjectHeader header_;
  bool headerValid_ = false;
  size_t directorySize_ = 0;  // bytes of the directory that are inside the file
  std::vector<DirectoryEntry> entries_;
  ProjectInfo info_;
  bool hasInfo_ = false;
};

// ---------------------------------------------------------------------------
// Multi-language text blocks: u16 unused, u16 count m, m x (u16 lcid, u16
// length in bytes with the terminating zero, u16 offset from block start),
// UTF-16LE texts.

struct TextTranslation {
  uint16_t lcid = 0;
  uint16_t length = 0;
  uint16_t offset = 0;
};

// Translations listed in the block (only entries inside the block).
std::vector<TextTranslation> ListTranslations(std::span<const uint8_t> block);
// The text for `lcid`, else the first translation; empty for a damaged block
// a length of 2 bytes or less, or a text that runs past the block's end. The
// text ends at its first zero character.
std::u16string LookupText(std::span<const uint8_t> block, uint16_t lcid);
// The same text copied into `out` (cut to its size) without allocating, for
// the runtime cycle; the number of characters copied.
size_t CopyText(std::span<const uint8_t> block, uint16_t lcid, std::span<char16_t> out);

}  // namespace kv
