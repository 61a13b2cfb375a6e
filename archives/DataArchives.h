#pragma once
// The free data files of the device's "UserData" folder, opened from a copy
// on the PC or listed from the device: the "Data archive" node of the archive
// tree (a TKVArchDataList) and one TKVArchData per file. Every name that
// comes from a listing or from the user is checked before it becomes part of
// a path, so no file outside the data folder is ever read, written, renamed
// or deleted, on the PC or on the device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archives/ArchItem.h"

namespace kv {

// The results of the data archive operations, named for what they mean here.
constexpr int kArchFailed = kArchRefused;    // refused name, target exists, file system or device error
constexpr int kArchNoContent = kArchNothing;  // nothing to write
constexpr int kArchNotFound = kArchAccess;    // missing folder or file, damaged list, failed read-in

class TKVArchDataList;

class TKVArchData : public TKVArchItem {
 public:
  explicit TKVArchData(std::string name);
  ~TKVArchData() override;

  // Wall-clock seconds since 1970: PC files are converted to local time,
  // device times are local already and taken as they come.
  int64_t CreatedAt = 0;
  int64_t ModifiedAt = 0;
  uint32_t FileSize = 0;
  // Every byte is a tab, line feed, carriage return or 0x20-0x80.
  bool IsText = false;

  // The folder on the PC, or the device's address ("" for the other source).
  std::string Folder() const;
  std::string Address() const;
  // The file on the PC ("" unless the source is a folder).
  std::string FilePath() const;
  void SetDeviceSource(const std::string& address, int port);
  // The list this item belongs to, or null.
  TKVArchDataList* List() const;

  // Opens `Name` in `folder`: size, times, text or binary. The bytes stay on
  // disk and are read a page at a time (ReadAt), so any size opens at once.
  // 0, -4 when the file is missing (or no regular file), 1 when it cannot be read.
  int OpenFile(const std::string& folder);
  int OpenFile(const std::string& folder, bool showErrors) override;
  // Takes bytes received from the device; an empty stream leaves no content.
  int LoadFromStream(const uint8_t* data, size_t size);
  int LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) override;
  // The file's information record and then its content from the device:
  // 0 when content arrived, else -4.
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  // Content on demand: a device file without bytes yet is read in now. True
  // when content exists afterwards.
  bool FetchContent();

  // Content exists: a non-empty file on the PC, or bytes from the device.
  bool HasContent() const;
  uint64_t ContentSize() const;
  // Reads [offset, offset + size) of the content; false outside it or on a read error.
  bool ReadAt(uint64_t offset, uint8_t* out, size_t size) const;
  // The whole content; false when there is none or it cannot be read.
  bool ReadAll(std::string& bytes) const;

  // The plain file operations on the PC, without asking anything.
  // Writes the content unchanged to `path` (whole or not at all): 0, -2 without content, -1.
  int ExportTo(const std::string& path) const;
  // -1 for an invalid or equal name, an existing target or a failed rename;
  // 0 and the name changed on success.
  int RenameTo(const std::string& newName);
  // Copies the file to `newName` beside it, never over an existing file.
  int CopyTo(const std::string& newName) const;
  int DeleteFile();

  // The archive actions from the tree: the save dialog, the confirmation and
  // the name input are asked for through the archive user interface.
  bool CanExport() const override { return HasContent(); }
  int DoExport() override;
  bool CanDelete() const override { return true; }
  int DoDelete() override;  // destroys this item on success when it has a list
  bool CanRename() const override { return true; }
  int DoRename() override { return Rename(false); }
  bool CanCopy() const override { return true; }
  int DoCopy() override { return Copy(false); }
  // Asks for the new name and renames or copies (on the device when the
  // source says so; `fromViewer`: started in the list viewer).
  int Rename(bool fromViewer);
  int Copy(bool fromViewer);

  // The content is fetched before the viewer shows it.
  void ShowViewer(TKVViewerPanel& panel) override;
  // Takes a new name: node text and viewer follow.
  void SetName(const std::string& name);

 private:
  std::optional<std::vector<uint8_t>> FContent;  // device bytes
};

// What the list's viewer tells the list: its selection and whether the
// archive tree (rather than the viewer) has the keyboard focus.
class TKVDataListView {
 public:
  virtual bool TreeHasFocus() const = 0;
  virtual std::vector<TKVArchData*> SelectedItems() const = 0;

 protected:
  ~TKVDataListView() = default;
};

class TKVArchDataList : public TKVArchives {
 public:
  static constexpr const char* kDataFolderName = "UserData";

  TKVArchDataList();
  ~TKVArchDataList() override;
  // Makes the archive roots add a data archive list (kind 7).
  static void Register();

  TKVArchData* Data(int index) const { return static_cast<TKVArchData*>(Item(index)); }
  int IndexOf(const TKVArchData* item) const;
  // Index of the item with exactly this name, -1 when there is none.
  int IndexOfName(const std::string& name) const;

  std::string Folder() const;
  // The archive folder plus "UserData".
  std::string DataFolder() const;
  std::string Address() const;

  // Lists the regular files of <archiveFolder>/UserData. An empty folder text
  // clears the list (0); a missing data folder gives -4.
  int OpenFile(const std::string& archiveFolder);
  int OpenFile(const std::string& archiveFolder, bool showErrors) override;
  // The device's listing of the data folder through the read-in dialog;
  // -4 when the dialog ended with an error.
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  // Marks the list as read from a device before LoadFromStream.
  void SetDeviceSource(const std::string& address, int port);
  // Decodes the device's listing of the data folder. Entries whose names
  // could leave the folder are left out. 0; -4 for an empty or damaged list.
  int LoadFromStream(const uint8_t* data, size_t size);
  // No stream (null) is an empty list (0); an empty stream is -4.
  int LoadFromStream(const std::vector<uint8_t>* data);
  int LoadFromStream(const std::vector<uint8_t>* data, bool showErrors) override;

  // The list viewer registers itself while it is shown.
  void SetListView(TKVDataListView* view) { FView = view; }
  TKVDataListView* ListView() const { return FView; }

  bool CanExport() const override;
  int DoExport() override;
  bool CanDelete() const override { return Count > 0 && SourceKind != kArchSourceNone; }
  // Asks, then deletes every item; 0 also when the user said no.
  int DoDelete() override;
  void ReloadTexts() override;

  // The viewer's operations on its rows (no questions asked here): `fromViewer`
  // lets the transfer dialog close by itself on success. Deletes the items at
  // `indices` and drops them; 0 when every one went, else -1 (the ones that
  // failed stay).
  int DeleteItems(std::vector<int> indices, bool fromViewer = true);
  int DeleteData(const std::vector<TKVArchData*>& items, bool fromViewer);
  // The confirmation first; -1 when the user does not say yes.
  int AskDelete(const std::vector<TKVArchData*>& items, bool fromViewer);
  // Renames on the PC or on the device as the list's source says.
  int RenameItem(int index, const std::string& newName, bool fromViewer = true);
  int RenameData(TKVArchData& item, const std::string& newName, bool fromViewer);
  // Copies an item and appends the new item; 0 or -1.
  int CopyItem(int index, const std::string& newName, bool fromViewer = true);
  int CopyData(TKVArchData& item, const std::string& newName, bool fromViewer);
  // Writes each item's content into `folder` under its own name, replacing
  // files there; device files are read in first. 0; -2 when an item has no
  // content; -1 when a write fails.
  int ExportItems(const std::vector<int>& indices, const std::string& folder);
  int ExportData(const std::vector<TKVArchData*>& items, const std::string& folder);

 private:
  void Reset();
  void Changed();
  TKVDataListView* FView = nullptr;
};

// "UserData\<name>" in 8-bit text for the device's file services, from a
// checked name; empty when the name is not a valid file name.
std::string DataArchiveDevicePath(const std::string& name);
// True for content shown as text (tabs, line breaks, 0x20-0x80).
bool IsDataArchiveText(const uint8_t* data, size_t size);

}  // namespace kv
