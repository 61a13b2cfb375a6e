/*
 * Models the data files of an archive's "UserData" folder, either as a folder on the PC or as a
 * listing read from the device, with TKVArchDataList holding one TKVArchData child per file. PC
 * items keep no bytes: OpenFile records size, times and a text flag, and ReadAt reopens the file
 * for each read. Device items get their bytes through FetchContent, which the export, viewer and
 * copy paths call before they need content. Names from listings or from the user pass
 * IsPlainComponent, IsValidFileName or DataArchiveDevicePath before they are joined into a path.
 * The list's rename, copy, delete and export operations choose the PC or device branch from
 * SourceKind and keep the children and the view in step with what actually succeeded.
 */
#include "archives/DataArchives.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/AtomicFile.h"
#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "platform/S7DateTime.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "s7/S7FileList.h"

namespace kv {

namespace {

// Buffer size for the classify and copy loops, 65536 bytes; a 150000-byte file is read as 65536,
// 65536 and 18928 bytes.
constexpr size_t kChunk = 64 * 1024;

// Adds a separator only when needed: Join("a/", "x") and Join("a", "x") both give "a/x", and an
// empty folder gives the bare name.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A name read from a folder listing is one path component: no separator and
// not "." or "..", so joining it to its folder cannot leave that folder.
bool IsPlainComponent(const std::string& name) {
  // The NUL test matters because c_str() would cut the name at that byte and open a different
  // file.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Not following a final symbolic link makes a link in place of a data file fail with ELOOP, which
// OpenFile reports as missing; O_CLOEXEC keeps the descriptor out of child processes.
int OpenNoFollow(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }

}  // namespace

// An empty buffer counts as text. Bytes below 0x20 other than tab, line feed and carriage return,
// and bytes above 0x80, make it false; 0x7F and 0x80 themselves pass.
bool IsDataArchiveText(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b != '\t' && b != '\n' && b != '\r' && (b < 0x20 || b > 0x80)) return false;
  }
  return true;
}

namespace {

// Shared by AskName: the refused text itself appears in the error box.
void ShowInvalidName(const std::string& name) {
  ArchMessageBox(ArchTextFmt(IDS_ARCH_INVALID_NAME, name), kArchBoxError);
}

// The new name from the input box, checked: empty when cancelled or refused
// (an invalid name is reported).
std::string AskName(int caption, int prompt, const std::string& initial) {
  // A missing user interface is treated like a cancel.
  TKVArchUi* ui = ArchUi();
  std::string text = initial;
  if (!ui || !ui->InputQuery(caption, prompt, text) || text.empty()) return {};
  if (!IsValidFileName(text)) {
    ShowInvalidName(text);
    return {};
  }
  return text;
}

}  // namespace

// Callers treat the empty result as a refusal. For example, "Log.csv" gives "UserData\Log.csv",
// with the backslash of the device's path form.
std::string DataArchiveDevicePath(const std::string& name) {
  if (!IsValidFileName(name)) return {};
  // A name that itself contains '?' is refused as well, since the test cannot tell it from a
  // replaced character.
  const std::string ansi = Utf8ToCp1252(name, '?');
  // A character without an 8-bit code would arrive as "?": refused.
  if (ansi.find('?') != std::string::npos) return {};
  return std::string(TKVArchDataList::kDataFolderName) + "\\" + ansi;
}

// --- one data archive -------------------------------------------------------------

TKVArchData::TKVArchData(std::string name) {
  // The source stays at its default until OpenFile, ReadIn or SetDeviceSource sets it.
  Kind = kArchKindData;
  Name = std::move(name);
  ShowNode = true;
  SetIcons(kArchIconData);
}

TKVArchData::~TKVArchData() = default;

// Folder and Address share the one Source field, so each is empty unless SourceKind matches its
// kind.
std::string TKVArchData::Folder() const { return SourceKind == kArchSourcePc ? Source : std::string(); }
std::string TKVArchData::Address() const { return SourceKind == kArchSourceDevice ? Source : std::string(); }

std::string TKVArchData::FilePath() const {
  return SourceKind == kArchSourcePc ? Join(Source, Name) : std::string();
}

// Only a parent of the data list kind counts; an item without one acts on its own in DoDelete,
// Rename and Copy.
TKVArchDataList* TKVArchData::List() const {
  return Parent && Parent->Kind == kArchKindDataList ? static_cast<TKVArchDataList*>(Parent) : nullptr;
}

// Leaves FContent and the file information untouched; ReadIn clears the content before calling it.
void TKVArchData::SetDeviceSource(const std::string& address, int port) {
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
}

// Content and source are reset first, so even a failed open leaves a PC item in `folder` without
// device bytes.
int TKVArchData::OpenFile(const std::string& folder) {
  FContent.reset();
  IsText = false;
  SourceKind = kArchSourcePc;
  Source = folder;
  Port = kDefaultArchPort;
  // A name that is not one path component, such as "../x", is never opened and reports missing.
  if (!IsPlainComponent(Name)) return kArchNotFound;
  const int fd = OpenNoFollow(FilePath());
  // ENOENT and ELOOP count as missing; any other errno, such as EACCES, gives 1, which the
  // showErrors overload reports.
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? kArchNotFound : 1;
  FdCloser closer(fd);
  struct statx sx{};
  // statx on the open descriptor with AT_EMPTY_PATH describes the very file opened, not whatever
  // the name points to later.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 1;
  // Directories and other non-regular files count as missing.
  if (!S_ISREG(sx.stx_mode)) return kArchNotFound;
  // The device keeps files of at most 4 GB; a larger copy on the PC shows its first 4 GB.
  FileSize = static_cast<uint32_t>(std::min<uint64_t>(sx.stx_size, UINT32_MAX));
  // Both times are converted to local wall-clock seconds so they compare with device times.
  ModifiedAt = LocalWallSeconds(sx.stx_mtime.tv_sec);
  // Without a birth time the file system cannot say when it was made: the last write stands in.
  CreatedAt = (sx.stx_mask & STATX_BTIME) ? LocalWallSeconds(sx.stx_btime.tv_sec) : ModifiedAt;

  // Classify by reading the file through once; the bytes are not kept.
  std::vector<uint8_t> buf(kChunk);
  // Stays true for an empty file; the loop stops at the first chunk with a non-text byte, so a
  // binary file is often read only in part.
  bool text = true;
  for (uint64_t at = 0; at < FileSize && text;) {
    // The last chunk is the remainder; because FileSize is capped, only the first 4 GB are
    // classified.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, FileSize - at));
    // A failed read returns 1 with IsText still false but size and times already set.
    if (ReadAllAt(fd, buf.data(), n, static_cast<off_t>(at)) != FileIoResult::kOk) return 1;
    text = IsDataArchiveText(buf.data(), n);
    at += n;
  }
  IsText = text;
  return kArchOk;
}

// Only result 1 shows a box; a missing file stays silent.
int TKVArchData::OpenFile(const std::string& folder, bool showErrors) {
  const int result = OpenFile(folder);
  if (result == 1 && showErrors) ArchMessageBox(ArchTextFmt(IDS_ARCH_OPEN_FAILED, FilePath()), kArchBoxError);
  return result;
}

// Null or size 0 leaves FContent without a value, so HasContent falls back to the PC-file test and
// is false for a device item.
int TKVArchData::LoadFromStream(const uint8_t* data, size_t size) {
  FContent.reset();
  IsText = false;
  if (!data || size == 0) return kArchOk;
  // The bytes are copied, so the caller's buffer may go away afterwards.
  FContent.emplace(data, data + size);
  IsText = IsDataArchiveText(data, size);
  return kArchOk;
}

int TKVArchData::LoadFromStream(const std::vector<uint8_t>* stream, bool /*showErrors*/) {
  // A null vector is handled like an empty stream.
  return stream ? LoadFromStream(stream->data(), stream->size()) : LoadFromStream(static_cast<const uint8_t*>(nullptr), 0);
}

// Two device requests: the information record first, then the content through FetchContent. Times
// and size are set only after the record decodes.
int TKVArchData::ReadIn(const std::string& address, int port, bool /*showErrors*/) {
  FContent.reset();
  IsText = false;
  SetDeviceSource(address, port);
  TKVArchDevice* device = ArchDevice();
  const std::string path = DataArchiveDevicePath(Name);
  if (!device || path.empty()) return kArchNotFound;
  const TKVDeviceRead info = device->ReadInFileInfo(address, port, path);
  S7FileInfo fi;
  if (info.errorState != 0 || !info.received || !DecodeFileInfo(info.bytes.data(), info.bytes.size(), &fi))
    return kArchNotFound;
  CreatedAt = fi.created;
  ModifiedAt = fi.modified;
  FileSize = fi.size;
  // An empty file is there without content: nothing to read, and not missing.
  if (FileSize == 0) return kArchOk;
  return FetchContent() ? kArchOk : kArchNotFound;
}

// Returns at once when content exists, which includes a non-empty PC file whose bytes stay on
// disk; otherwise only a device item with an address is read in.
bool TKVArchData::FetchContent() {
  if (HasContent()) return true;
  if (SourceKind != kArchSourceDevice || Source.empty()) return false;
  TKVArchDevice* device = ArchDevice();
  const std::string path = DataArchiveDevicePath(Name);
  if (!device || path.empty()) return false;
  const TKVDeviceRead read = device->ReadInDataFile(Source, Port, path);
  if (read.errorState != 0 || !read.received) return false;
  // LoadFromStream's result is ignored and HasContent decides, so an empty reply counts as
  // failure.
  LoadFromStream(read.bytes.data(), read.bytes.size());
  return HasContent();
}

bool TKVArchData::HasContent() const {
  if (FContent) return !FContent->empty();
  return SourceKind == kArchSourcePc && FileSize > 0;
}

// A device item whose bytes were not fetched reports 0 even though FileSize holds the listed size.
uint64_t TKVArchData::ContentSize() const {
  if (FContent) return FContent->size();
  return SourceKind == kArchSourcePc ? FileSize : 0;
}

bool TKVArchData::ReadAt(uint64_t offset, uint8_t* out, size_t size) const {
  const uint64_t total = ContentSize();
  // Written as size > total - offset so that offset + size cannot overflow; with total 100, offset
  // 90 and size 20 the read is refused.
  if (offset > total || size > total - offset) return false;
  // A zero-size read inside the bounds succeeds without opening anything, even at offset == total.
  if (size == 0) return true;
  if (FContent) {
    std::copy_n(FContent->begin() + static_cast<ptrdiff_t>(offset), size, out);
    return true;
  }
  // PC content is read by reopening the path without following a link; ReadAllAt's result decides.
  const int fd = OpenNoFollow(FilePath());
  if (fd < 0) return false;
  FdCloser closer(fd);
  return ReadAllAt(fd, out, size, static_cast<off_t>(offset)) == FileIoResult::kOk;
}

bool TKVArchData::ReadAll(std::string& bytes) const {
  if (!HasContent()) return false;
  // For a PC file this is the capped FileSize from OpenFile, not the file's current size.
  bytes.resize(static_cast<size_t>(ContentSize()));
  return ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}

int TKVArchData::ExportTo(const std::string& path) const {
  std::string bytes;
  // Checked before reading so that an item without content writes nothing and gives -2 instead of
  // -1; all bytes are held in memory before WriteFileAtomic.
  if (!HasContent()) return kArchNoContent;
  if (!ReadAll(bytes)) return kArchFailed;
  return WriteFileAtomic(path, bytes) ? kArchOk : kArchFailed;
}

int TKVArchData::RenameTo(const std::string& newName) {
  // Only PC items rename, and an unchanged name is refused rather than taken as success.
  if (SourceKind != kArchSourcePc || !IsValidFileName(newName) || newName == Name) return kArchFailed;
  if (!RenameNoReplace(FilePath().c_str(), Join(Source, newName).c_str())) return kArchFailed;
  // Runs only after the file system rename succeeded, so Name keeps matching the file.
  SetName(newName);
  return kArchOk;
}

int TKVArchData::CopyTo(const std::string& newName) const {
  if (SourceKind != kArchSourcePc || !IsValidFileName(newName) || newName == Name) return kArchFailed;
  const std::string target = Join(Source, newName);
  // An early refusal; the final link still refuses a target that appears in the meantime.
  if (FileExists(target)) return kArchFailed;
  const int in = OpenNoFollow(FilePath());
  if (in < 0) return kArchFailed;
  FdCloser inCloser(in);
  struct stat st{};
  // fstat on the opened descriptor gives the size and mode of the file actually being copied.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return kArchFailed;

  // The copy is written beside the target under a temporary name and linked
  // in at the end, so a failed copy leaves nothing and an existing file wins.
  std::string temp = Join(Source, ".kv-copy-XXXXXX");
  // mkstemp replaces the trailing XXXXXX in temp's own buffer and creates the file exclusively, so
  // temp then holds the real name for link and unlink.
  const int out = ::mkstemp(temp.data());
  if (out < 0) return kArchFailed;
  bool ok = true;
  {
    FdCloser outCloser(out);
    std::vector<uint8_t> buf(kChunk);
    // Copies st_size bytes as seen by fstat, without the 4 GB cap OpenFile applies.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    for (uint64_t at = 0; at < size && ok;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
      ok = ReadAllAt(in, buf.data(), n, static_cast<off_t>(at)) == FileIoResult::kOk &&
           WriteAllAt(out, buf.data(), n, static_cast<off_t>(at));
      at += n;
    }
    // Copies the permission bits and flushes the data with fsync before the file gets its real
    // name.
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
  }
  // link fails with EEXIST when the target exists, so an existing file is never replaced.
  ok = ok && ::link(temp.c_str(), target.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok ? kArchOk : kArchFailed;
}

int TKVArchData::DeleteFile() {
  if (SourceKind != kArchSourcePc || !IsPlainComponent(Name)) return kArchFailed;
  // unlink on a symbolic link removes the link itself.
  return ::unlink(FilePath().c_str()) == 0 ? kArchOk : kArchFailed;
}

// Changes no file; callers rename on disk or on the device first.
void TKVArchData::SetName(const std::string& name) {
  Name = name;
  if (Node) Node->SetText(Name);
  RefreshView();
}

int TKVArchData::DoExport() {
  // Device bytes are fetched before the dialog, so a failed read-in shows no dialog; a cancelled
  // dialog gives kArchInvalid.
  if (!FetchContent()) return kArchNoContent;
  TKVArchUi* ui = ArchUi();
  std::string path;
  if (!ui || !ui->SaveFileName(IDS_ALL_FILES_FILTER, Name, path) || path.empty()) return kArchInvalid;
  return ExportTo(path);
}

int TKVArchData::DoDelete() {
  // The question comes before every branch; an answer other than yes returns -1.
  if (ArchMessageBox(ArchText(IDS_ARCH_DELETE_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes) return kArchFailed;
  // The list removes this item from its children on success, so nothing after this line may use
  // it.
  if (TKVArchDataList* list = List()) return list->DeleteData({this}, false);
  if (SourceKind == kArchSourcePc) return DeleteFile();
  const std::string path = DataArchiveDevicePath(Name);
  TKVArchDevice* device = ArchDevice();
  if (SourceKind != kArchSourceDevice || !device || path.empty()) return kArchFailed;
  // A standalone device item: the progress callback does nothing, since no list has to drop the
  // item.
  return device->DeleteArchives(Source, Port, {path}, false, [](size_t) {}) == 0 ? kArchOk : kArchFailed;
}

int TKVArchData::Rename(bool fromViewer) {
  const std::string name = AskName(IDS_ARCH_RENAME_DATA, IDS_ARCH_RENAME_DATA_PROMPT, Name);
  // AskName has already reported an invalid name; an unchanged name is -1.
  if (name.empty() || name == Name) return kArchFailed;
  if (TKVArchDataList* list = List()) return list->RenameData(*this, name, fromViewer);
  if (SourceKind == kArchSourcePc) return RenameTo(name);
  return kArchFailed;
}

int TKVArchData::Copy(bool fromViewer) {
  // Copy starts with an empty input box rather than the current name.
  const std::string name = AskName(IDS_ARCH_COPY_DATA, IDS_ARCH_COPY_DATA_PROMPT, "");
  if (name.empty() || name == Name) return kArchFailed;
  if (TKVArchDataList* list = List()) return list->CopyData(*this, name, fromViewer);
  if (SourceKind == kArchSourcePc) return CopyTo(name);
  return kArchFailed;
}

void TKVArchData::ShowViewer(TKVViewerPanel& panel) {
  // The result is ignored: the viewer is shown even when the read-in failed.
  FetchContent();
  TKVArchItem::ShowViewer(panel);
}

// --- the list ---------------------------------------------------------------------

TKVArchDataList::TKVArchDataList() : TKVArchives(ContainerTag{}, kArchKindDataList) {
  Name = ArchText(IDS_ARCH_DATA_LIST);
  ShowChildren = true;
}

TKVArchDataList::~TKVArchDataList() {
  // The viewer goes while the list it shows is still whole.
  viewer_.reset();
  Clear();
}

void TKVArchDataList::Register() {
  // The factory ignores its TKVPictoformRT argument.
  SetListFactory(kArchKindDataList, [](TKVPictoformRT*) -> std::unique_ptr<TKVArchives> {
    // Data archives belong to no project.
    return std::make_unique<TKVArchDataList>();
  });
}

// Linear search by pointer; the mutating operations use -1 to refuse items that are not children
// of this list.
int TKVArchDataList::IndexOf(const TKVArchData* item) const {
  for (int i = 0; i < Count; ++i)
    if (Item(i) == item) return i;
  return -1;
}

// Linear; with repeated names the first match wins.
int TKVArchDataList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count; ++i)
    if (Item(i)->Name == name) return i;
  return -1;
}

std::string TKVArchDataList::Folder() const { return SourceKind == kArchSourcePc ? Source : std::string(); }
std::string TKVArchDataList::Address() const { return SourceKind == kArchSourceDevice ? Source : std::string(); }

// Gives "<folder>/UserData", or empty when the source is not the PC.
std::string TKVArchDataList::DataFolder() const {
  const std::string folder = Folder();
  return folder.empty() ? std::string() : Join(folder, kDataFolderName);
}

// Leaves an empty list with no source and the default port; Changed then shows the folder icon.
void TKVArchDataList::Reset() {
  Clear();
  SourceKind = kArchSourceNone;
  Source.clear();
  Port = kDefaultArchPort;
  Changed();
}

void TKVArchDataList::Changed() {
  // Only the empty case changes the icon here; RefreshView runs every time.
  if (Count == 0) SetIcons(kArchIconFolder);
  RefreshView();
}

// The source is set before the folder is opened, so a missing data folder leaves an empty list
// that still names archiveFolder, and returns -4.
int TKVArchDataList::OpenFile(const std::string& archiveFolder) {
  Reset();
  if (archiveFolder.empty()) return kArchOk;
  SourceKind = kArchSourcePc;
  Source = archiveFolder;
  const std::string data = DataFolder();
  DIR* dir = ::opendir(data.c_str());
  if (!dir) return kArchNotFound;
  const int dfd = ::dirfd(dir);
  // Items are added in readdir order, not sorted.
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsPlainComponent(name)) continue;
    struct stat st{};
    // Only regular files: links could point anywhere, folders are no archives.
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto item = std::make_unique<TKVArchData>(name);
    // Only a missing result skips the file; a file that fails to read (1) is still listed.
    if (item->OpenFile(data) == kArchNotFound) continue;
    Add(std::move(item));
  }
  ::closedir(dir);
  // Reset already called Changed for the empty case.
  if (Count > 0) Changed();
  return kArchOk;
}

int TKVArchDataList::OpenFile(const std::string& archiveFolder, bool /*showErrors*/) { return OpenFile(archiveFolder); }

// Reset and then SetDeviceSource, which clears again; the reply is decoded whenever it arrived,
// even if the error state then makes the result -4.
int TKVArchDataList::ReadIn(const std::string& address, int port, bool /*showErrors*/) {
  Reset();
  SetDeviceSource(address, port);
  TKVArchDevice* device = ArchDevice();
  if (!device) return kArchNotFound;
  const TKVDeviceRead read = device->ReadInDataList(address, port);
  // Without a received reply the list stays empty.
  if (read.received) LoadFromStream(read.bytes.data(), read.bytes.size());
  return read.errorState != 0 ? kArchNotFound : kArchOk;
}

void TKVArchDataList::SetDeviceSource(const std::string& address, int port) {
  // Children belong to the previous source, so they are dropped.
  Clear();
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
}

int TKVArchDataList::LoadFromStream(const uint8_t* data, size_t size) {
  Clear();
  // Clear and Changed come first, so a failed decode leaves an empty list with the folder icon.
  Changed();
  if (!data) return kArchOk;
  if (size == 0) return kArchNotFound;
  std::vector<S7FileEntry> entries;
  if (!DecodeDeviceFileList(data, size, &entries)) return kArchNotFound;
  for (const S7FileEntry& e : entries) {
    // Device names are 8-bit text; only names that map back through DataArchiveDevicePath are
    // listed, so every item can be addressed later.
    std::string name = Cp1252ToUtf8(e.name);
    // A name that is no plain file name could address another folder later.
    if (!IsValidFileName(name) || DataArchiveDevicePath(name).empty()) continue;
    auto item = std::make_unique<TKVArchData>(std::move(name));
    item->CreatedAt = e.created;
    item->ModifiedAt = e.modified;
    item->FileSize = e.size;
    // Items take over the source only when the list is a device list; otherwise they cannot fetch
    // content.
    if (SourceKind == kArchSourceDevice) item->SetDeviceSource(Source, Port);
    Add(std::move(item));
  }
  if (Count > 0) Changed();
  return kArchOk;
}

int TKVArchDataList::LoadFromStream(const std::vector<uint8_t>* data) {
  if (!data) return LoadFromStream(static_cast<const uint8_t*>(nullptr), 0);
  // An empty vector is -4, while a null vector is an empty list with 0.
  if (data->empty()) {
    Clear();
    Changed();
    return kArchNotFound;
  }
  return LoadFromStream(data->data(), data->size());
}

int TKVArchDataList::LoadFromStream(const std::vector<uint8_t>* data, bool /*showErrors*/) {
  return LoadFromStream(data);
}

bool TKVArchDataList::CanExport() const {
  // The viewer exists only while the list's node is selected.
  if (Count == 0 || !FView) return false;
  return FView->TreeHasFocus() || !FView->SelectedItems().empty();
}

int TKVArchDataList::DoExport() {
  std::vector<TKVArchData*> items;
  // Without a viewer, or with the tree focused, every item is exported; otherwise the viewer's
  // selection.
  if (!FView || FView->TreeHasFocus()) {
    for (int i = 0; i < Count; ++i) items.push_back(Data(i));
  } else {
    items = FView->SelectedItems();
  }
  if (items.empty()) return kArchNoContent;
  // All content is fetched before any dialog; one failure ends the export with -2.
  for (TKVArchData* item : items)
    if (!item->FetchContent()) return kArchNoContent;
  // A single item uses its own save dialog under its name; several items ask for a folder.
  if (items.size() == 1) return items.front()->DoExport();
  TKVArchUi* ui = ArchUi();
  std::string folder;
  // A cancelled folder choice gives -2, not kArchInvalid.
  if (!ui || !ui->BrowseForFolder(IDS_SELECT_FOLDER_SHORT, folder) || folder.empty()) return kArchNoContent;
  return ExportData(items, folder);
}

int TKVArchDataList::DoDelete() {
  if (Count == 0) return kArchOk;
  if (ArchMessageBox(ArchText(IDS_ARCH_DELETE_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes) return kArchOk;
  std::vector<TKVArchData*> all;
  for (int i = 0; i < Count; ++i) all.push_back(Data(i));
  return DeleteData(all, false);
}

void TKVArchDataList::ReloadTexts() {
  Name = ArchText(IDS_ARCH_DATA_LIST);
  if (Node) Node->SetText(Name);
  TKVArchives::ReloadTexts();
}

// An out-of-range index makes the whole result -1, but the valid ones are still deleted; the same
// item named twice is deleted once.
int TKVArchDataList::DeleteItems(std::vector<int> indices, bool fromViewer) {
  std::vector<TKVArchData*> items;
  bool ok = true;
  for (int i : indices) {
    if (i < 0 || i >= Count) {
      ok = false;
      continue;
    }
    if (std::find(items.begin(), items.end(), Data(i)) == items.end()) items.push_back(Data(i));
  }
  const int result = DeleteData(items, fromViewer);
  return ok ? result : kArchFailed;
}

// On the PC each item is deleted on its own and a failing one stays; on the device one
// DeleteArchives request carries every valid path.
int TKVArchDataList::DeleteData(const std::vector<TKVArchData*>& items, bool fromViewer) {
  int result = kArchOk;
  if (SourceKind == kArchSourcePc) {
    for (TKVArchData* item : items) {
      if (IndexOf(item) < 0 || item->DeleteFile() != kArchOk) {
        result = kArchFailed;
        continue;
      }
      TKVArchives::Delete(item);
    }
  } else if (SourceKind == kArchSourceDevice) {
    TKVArchDevice* device = ArchDevice();
    std::vector<std::string> paths;
    std::vector<TKVArchData*> doomed;
    for (TKVArchData* item : items) {
      // paths and doomed stay parallel, so the callback's index i names doomed[i].
      const std::string path = IndexOf(item) >= 0 ? DataArchiveDevicePath(item->Name) : std::string();
      if (path.empty()) {
        result = kArchFailed;
        continue;
      }
      paths.push_back(path);
      doomed.push_back(item);
    }
    if (!device) {
      result = kArchFailed;
    } else if (!paths.empty()) {
      // Each item goes as soon as its file is gone, so a failure halfway
      // leaves exactly the files that are still on the device.
      const int state = device->DeleteArchives(Source, Port, paths, fromViewer, [&](size_t i) {
        // The bounds and null checks make a repeated or out-of-range index from the device
        // harmless.
        if (i < doomed.size() && doomed[i]) {
          TKVArchives::Delete(doomed[i]);
          doomed[i] = nullptr;
          RefreshView();  // the viewer must not show an item that is gone
        }
      });
      // Items already dropped by the callback stay dropped when the request fails later.
      if (state != 0) result = kArchFailed;
    }
  } else {
    result = kArchFailed;
  }
  // Runs in every branch, also after failures.
  Changed();
  return result;
}

int TKVArchDataList::AskDelete(const std::vector<TKVArchData*>& items, bool fromViewer) {
  // An empty selection returns -1 without asking.
  if (items.empty()) return kArchFailed;
  if (ArchMessageBox(ArchText(IDS_ARCH_DELETE_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes) return kArchFailed;
  return DeleteData(items, fromViewer);
}

int TKVArchDataList::RenameItem(int index, const std::string& newName, bool fromViewer) {
  // Checked here because Data does not check the index.
  if (index < 0 || index >= Count) return kArchFailed;
  return RenameData(*Data(index), newName, fromViewer);
}

int TKVArchDataList::RenameData(TKVArchData& item, const std::string& newName, bool fromViewer) {
  if (IndexOf(&item) < 0 || !IsValidFileName(newName) || newName == item.Name) return kArchFailed;
  // From the tree the item's own source decides, from the viewer the list's.
  const int32_t source = fromViewer ? SourceKind : item.SourceKind;
  if (source == kArchSourcePc) {
    if (item.RenameTo(newName) != kArchOk) return kArchFailed;
    RefreshView();
    return kArchOk;
  }
  if (source != kArchSourceDevice) return kArchFailed;
  TKVArchDevice* device = ArchDevice();
  // Both names must give device paths before anything is sent.
  const std::string from = DataArchiveDevicePath(item.Name), to = DataArchiveDevicePath(newName);
  // Address and port follow the same choice as the source.
  const std::string address = fromViewer ? Source : item.Source;
  const int port = fromViewer ? Port : item.Port;
  if (!device || from.empty() || to.empty()) return kArchFailed;
  if (device->RenameArchive(address, port, from, to, fromViewer) != 0) return kArchFailed;
  // The name changes only after the device confirmed the rename.
  item.SetName(newName);
  RefreshView();
  return kArchOk;
}

int TKVArchDataList::CopyItem(int index, const std::string& newName, bool fromViewer) {
  if (index < 0 || index >= Count) return kArchFailed;
  return CopyData(*Data(index), newName, fromViewer);
}

int TKVArchDataList::CopyData(TKVArchData& item, const std::string& newName, bool fromViewer) {
  if (IndexOf(&item) < 0 || !IsValidFileName(newName) || newName == item.Name) return kArchFailed;
  const int32_t source = fromViewer ? SourceKind : item.SourceKind;
  // Made before the branch; on any failure the unique_ptr discards it.
  auto copy = std::make_unique<TKVArchData>(newName);
  if (source == kArchSourcePc) {
    // The new item is opened from the list's DataFolder(), not from the source item's folder.
    if (item.CopyTo(newName) != kArchOk || copy->OpenFile(DataFolder()) != kArchOk) return kArchFailed;
  } else if (source == kArchSourceDevice) {
    TKVArchDevice* device = ArchDevice();
    const std::string from = DataArchiveDevicePath(item.Name), to = DataArchiveDevicePath(newName);
    const std::string address = fromViewer ? Source : item.Source;
    const int port = fromViewer ? Port : item.Port;
    if (!device || from.empty() || to.empty()) return kArchFailed;
    if (device->CopyArchive(address, port, from, to, fromViewer) != 0) return kArchFailed;
    // The new item reads its information and content from the list's Source and Port.
    if (copy->ReadIn(Source, Port, false) != kArchOk) return kArchFailed;
  } else {
    return kArchFailed;
  }
  // Appended at the end, not sorted.
  Add(std::move(copy));
  Changed();
  return kArchOk;
}

int TKVArchDataList::ExportItems(const std::vector<int>& indices, const std::string& folder) {
  std::vector<TKVArchData*> items;
  for (int i : indices) {
    // Any out-of-range index ends the export with -2 before anything is fetched or written.
    if (i < 0 || i >= Count) return kArchNoContent;
    items.push_back(Data(i));
  }
  return ExportData(items, folder);
}

// Two passes: all content is fetched first, so a failed read-in writes nothing; the second pass
// stops at the first failing write, leaving the files written before it.
int TKVArchDataList::ExportData(const std::vector<TKVArchData*>& items, const std::string& folder) {
  for (TKVArchData* item : items)
    if (!item->FetchContent()) return kArchNoContent;
  for (const TKVArchData* item : items) {
    // The name is checked again: it becomes part of a path in a folder of the user's choice.
    if (!IsValidFileName(item->Name) || !IsPlainComponent(item->Name) ||
        item->ExportTo(Join(folder, item->Name)) != kArchOk)
      return kArchFailed;
  }
  return kArchOk;
}

}  // namespace kv
