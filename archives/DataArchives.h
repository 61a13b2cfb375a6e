#pragma once
// The free data files of the device's "UserData" folder, opened from a copy
// on the PC or listed from the device. Every name that comes from a listing
// or from the user is checked before it becomes part of a path, so no file
// outside the data folder is ever read, written, renamed or deleted.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

// Where an archive's bytes live.
enum class ArchSource { kNone = 0, kFolder = 1, kDevice = 2 };

// Result codes of the archive operations.
constexpr int kArchOk = 0;
constexpr int kArchFailed = -1;    // refused name, target exists, file system error
constexpr int kArchNoContent = -2;  // nothing to write
constexpr int kArchNotFound = -4;   // missing folder or file, damaged list

class TKVArchData {
 public:
  explicit TKVArchData(std::string name) : Name(std::move(name)) {}

  // The file name (UTF-8).
  std::string Name;
  // Wall-clock seconds since 1970: PC files are converted to local time,
  // device times are local already and taken as they come.
  int64_t CreatedAt = 0;
  int64_t ModifiedAt = 0;
  uint32_t FileSize = 0;
  // Every byte is a tab, line feed, carriage return or 0x20-0x80.
  bool IsText = false;

  ArchSource Source() const { return FSource; }
  const std::string& Folder() const { return FFolder; }
  // The file on the PC ("" unless the source is a folder).
  std::string FilePath() const;
  void SetDeviceSource(const std::string& address, int port);
  const std::string& Address() const { return FAddress; }
  int Port() const { return FPort; }

  // Opens `Name` in `folder`: size, times, text or binary. The bytes stay on
  // disk and are read a page at a time (ReadAt), so any size opens at once.
  // 0, -4 when the file is missing (or no regular file), 1 when it cannot be read.
  int OpenFile(const std::string& folder);
  // Takes bytes received from the device; an empty stream leaves no content.
  int LoadFromStream(const uint8_t* data, size_t size);

  // Content exists: a non-empty file on the PC, or bytes from the device.
  bool HasContent() const;
  uint64_t ContentSize() const;
  // Reads [offset, offset + size) of the content; false outside it or on a read error.
  bool ReadAt(uint64_t offset, uint8_t* out, size_t size) const;
  // The whole content; false when there is none or it cannot be read.
  bool ReadAll(std::string& bytes) const;

  bool CanExport() const { return HasContent(); }
  // Writes the content unchanged to `path` (whole or not at all): 0, -2 without content, -1.
  int DoExport(const std::string& path) const;
  // Renames the file on the PC: -1 for an invalid or equal name, an existing
  // target or a failed rename; 0 and `Name` changed on success.
  int DoRename(const std::string& newName);
  // Copies the file on the PC to `newName` beside it, never over an existing file.
  int DoCopy(const std::string& newName) const;
  // Deletes the file on the PC.
  int DoDelete();

 private:
  ArchSource FSource = ArchSource::kNone;
  std::string FFolder;
  std::string FAddress;
  int FPort = 102;
  std::optional<std::vector<uint8_t>> FContent;  // device bytes
};

class TKVArchDataList {
 public:
  static constexpr const char* kDataFolderName = "UserData";

  std::vector<std::unique_ptr<TKVArchData>> Items;

  ArchSource Source() const { return FSource; }
  const std::string& Folder() const { return FFolder; }
  // The archive folder plus "UserData".
  std::string DataFolder() const;
  const std::string& Address() const { return FAddress; }
  int Port() const { return FPort; }

  // Lists the regular files of <archiveFolder>/UserData. An empty folder text
  // clears the list (0); a missing data folder gives -4.
  int OpenFile(const std::string& archiveFolder);
  // Marks the list as read from a device before LoadFromStream.
  void SetDeviceSource(const std::string& address, int port);
  // Decodes the device's listing of the data folder. Entries whose names
  // could leave the folder are left out. 0; -4 for an empty or damaged list.
  int LoadFromStream(const uint8_t* data, size_t size);
  // No stream (null) is an empty list (0); an empty stream is -4.
  int LoadFromStream(const std::vector<uint8_t>* data);

  // Index of the item with exactly this name, -1 when there is none.
  int IndexOfName(const std::string& name) const;
  void Clear() { Items.clear(); }

  bool CanDelete() const { return !Items.empty() && FSource != ArchSource::kNone; }
  // Deletes the items at `indices` on the PC and drops them from the list;
  // 0 when every one went, else -1 (the ones that failed stay).
  int DeleteItems(std::vector<int> indices);
  int RenameItem(int index, const std::string& newName);
  // Copies an item on the PC and appends the new item; 0 or -1.
  int CopyItem(int index, const std::string& newName);
  // Writes each item's content into `folder` under its own name, replacing
  // files there. 0; -2 when an item has no content; -1 when a write fails.
  int ExportItems(const std::vector<int>& indices, const std::string& folder) const;

 private:
  ArchSource FSource = ArchSource::kNone;
  std::string FFolder;
  std::string FAddress;
  int FPort = 102;
};

// "UserData\<name>" in 8-bit text for the device's file services, from a
// checked name; empty when the name is not a valid file name.
std::string DataArchiveDevicePath(const std::string& name);
// True for content shown as text (tabs, line breaks, 0x20-0x80).
bool IsDataArchiveText(const uint8_t* data, size_t size);

}  // namespace kv
