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
#include "platform/Text.h"
#include "s7/S7FileList.h"

namespace kv {

namespace {

constexpr size_t kChunk = 64 * 1024;

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A name read from a folder listing is one path component: no separator and
// not "." or "..", so joining it to its folder cannot leave that folder.
bool IsPlainComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// Seconds since 1970 of the local wall-clock time at `t`.
int64_t LocalWallClock(struct timespec t) {
  struct tm tmv{};
  const time_t s = t.tv_sec;
  if (!localtime_r(&s, &tmv)) return s;
  return static_cast<int64_t>(s) + tmv.tm_gmtoff;
}

int OpenNoFollow(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); }

// Renames without replacing an existing target.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing target too.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool IsDataArchiveText(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (b != '\t' && b != '\n' && b != '\r' && (b < 0x20 || b > 0x80)) return false;
  }
  return true;
}

std::string DataArchiveDevicePath(const std::string& name) {
  if (!IsValidFileName(name)) return {};
  const std::string ansi = Utf8ToCp1252(name, '?');
  // A character without an 8-bit code would arrive as "?": refused.
  if (ansi.find('?') != std::string::npos) return {};
  return std::string(TKVArchDataList::kDataFolderName) + "\\" + ansi;
}

// --- one data archive -------------------------------------------------------------

std::string TKVArchData::FilePath() const {
  return FSource == ArchSource::kFolder ? Join(FFolder, Name) : std::string();
}

void TKVArchData::SetDeviceSource(const std::string& address, int port) {
  FSource = ArchSource::kDevice;
  FFolder.clear();
  FAddress = address;
  FPort = port;
}

int TKVArchData::OpenFile(const std::string& folder) {
  FContent.reset();
  IsText = false;
  FSource = ArchSource::kFolder;
  FFolder = folder;
  FAddress.clear();
  if (!IsPlainComponent(Name)) return kArchNotFound;
  const int fd = OpenNoFollow(FilePath());
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? kArchNotFound : 1;
  FdCloser closer(fd);
  struct statx sx{};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return 1;
  if (!S_ISREG(sx.stx_mode)) return kArchNotFound;
  // The device keeps files of at most 4 GB; a larger copy on the PC shows its first 4 GB.
  FileSize = static_cast<uint32_t>(std::min<uint64_t>(sx.stx_size, UINT32_MAX));
  const auto ts = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, t.tv_nsec}; };
  ModifiedAt = LocalWallClock(ts(sx.stx_mtime));
  // Without a birth time the file system cannot say when it was made: the last write stands in.
  CreatedAt = (sx.stx_mask & STATX_BTIME) ? LocalWallClock(ts(sx.stx_btime)) : ModifiedAt;

  // Classify by reading the file through once; the bytes are not kept.
  std::vector<uint8_t> buf(kChunk);
  bool text = true;
  for (uint64_t at = 0; at < FileSize && text;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, FileSize - at));
    if (ReadAllAt(fd, buf.data(), n, static_cast<off_t>(at)) != FileIoResult::kOk) return 1;
    text = IsDataArchiveText(buf.data(), n);
    at += n;
  }
  IsText = text;
  return kArchOk;
}

int TKVArchData::LoadFromStream(const uint8_t* data, size_t size) {
  FContent.reset();
  IsText = false;
  if (!data || size == 0) return kArchOk;
  FContent.emplace(data, data + size);
  IsText = IsDataArchiveText(data, size);
  return kArchOk;
}

bool TKVArchData::HasContent() const {
  if (FContent) return !FContent->empty();
  return FSource == ArchSource::kFolder && FileSize > 0;
}

uint64_t TKVArchData::ContentSize() const {
  if (FContent) return FContent->size();
  return FSource == ArchSource::kFolder ? FileSize : 0;
}

bool TKVArchData::ReadAt(uint64_t offset, uint8_t* out, size_t size) const {
  const uint64_t total = ContentSize();
  if (offset > total || size > total - offset) return false;
  if (size == 0) return true;
  if (FContent) {
    std::copy_n(FContent->begin() + static_cast<ptrdiff_t>(offset), size, out);
    return true;
  }
  const int fd = OpenNoFollow(FilePath());
  if (fd < 0) return false;
  FdCloser closer(fd);
  return ReadAllAt(fd, out, size, static_cast<off_t>(offset)) == FileIoResult::kOk;
}

bool TKVArchData::ReadAll(std::string& bytes) const {
  if (!HasContent()) return false;
  bytes.resize(static_cast<size_t>(ContentSize()));
  return ReadAt(0, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}

int TKVArchData::DoExport(const std::string& path) const {
  std::string bytes;
  if (!HasContent()) return kArchNoContent;
  if (!ReadAll(bytes)) return kArchFailed;
  return WriteFileAtomic(path, bytes) ? kArchOk : kArchFailed;
}

int TKVArchData::DoRename(const std::string& newName) {
  if (FSource != ArchSource::kFolder || !IsValidFileName(newName) || newName == Name) return kArchFailed;
  if (!RenameNoReplace(FilePath(), Join(FFolder, newName))) return kArchFailed;
  Name = newName;
  return kArchOk;
}

int TKVArchData::DoCopy(const std::string& newName) const {
  if (FSource != ArchSource::kFolder || !IsValidFileName(newName) || newName == Name) return kArchFailed;
  const std::string target = Join(FFolder, newName);
  if (FileExists(target)) return kArchFailed;
  const int in = OpenNoFollow(FilePath());
  if (in < 0) return kArchFailed;
  FdCloser inCloser(in);
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) return kArchFailed;

  // The copy is written beside the target under a temporary name and linked
  // in at the end, so a failed copy leaves nothing and an existing file wins.
  std::string temp = Join(FFolder, ".kv-copy-XXXXXX");
  const int out = ::mkstemp(temp.data());
  if (out < 0) return kArchFailed;
  bool ok = true;
  {
    FdCloser outCloser(out);
    std::vector<uint8_t> buf(kChunk);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    for (uint64_t at = 0; at < size && ok;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, size - at));
      ok = ReadAllAt(in, buf.data(), n, static_cast<off_t>(at)) == FileIoResult::kOk &&
           WriteAllAt(out, buf.data(), n, static_cast<off_t>(at));
      at += n;
    }
    ok = ok && ::fchmod(out, st.st_mode & 0777) == 0 && ::fsync(out) == 0;
  }
  ok = ok && ::link(temp.c_str(), target.c_str()) == 0;
  ::unlink(temp.c_str());
  return ok ? kArchOk : kArchFailed;
}

int TKVArchData::DoDelete() {
  if (FSource != ArchSource::kFolder || !IsPlainComponent(Name)) return kArchFailed;
  return ::unlink(FilePath().c_str()) == 0 ? kArchOk : kArchFailed;
}

// --- the list ---------------------------------------------------------------------

std::string TKVArchDataList::DataFolder() const { return FFolder.empty() ? std::string() : Join(FFolder, kDataFolderName); }

int TKVArchDataList::OpenFile(const std::string& archiveFolder) {
  Items.clear();
  FSource = ArchSource::kNone;
  FFolder.clear();
  FAddress.clear();
  FPort = 102;
  if (archiveFolder.empty()) return kArchOk;
  FSource = ArchSource::kFolder;
  FFolder = archiveFolder;
  const std::string data = DataFolder();
  DIR* dir = ::opendir(data.c_str());
  if (!dir) return kArchNotFound;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsPlainComponent(name)) continue;
    struct stat st{};
    // Only regular files: links could point anywhere, folders are no archives.
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    auto item = std::make_unique<TKVArchData>(name);
    if (item->OpenFile(data) == kArchNotFound) continue;
    Items.push_back(std::move(item));
  }
  ::closedir(dir);
  return kArchOk;
}

void TKVArchDataList::SetDeviceSource(const std::string& address, int port) {
  Items.clear();
  FSource = ArchSource::kDevice;
  FFolder.clear();
  FAddress = address;
  FPort = port;
}

int TKVArchDataList::LoadFromStream(const uint8_t* data, size_t size) {
  Items.clear();
  if (!data) return kArchOk;
  if (size == 0) return kArchNotFound;
  std::vector<S7FileEntry> entries;
  if (!DecodeDeviceFileList(data, size, &entries)) return kArchNotFound;
  for (const S7FileEntry& e : entries) {
    std::string name = Cp1252ToUtf8(e.name);
    // A name that is no plain file name could address another folder later.
    if (!IsValidFileName(name) || DataArchiveDevicePath(name).empty()) continue;
    auto item = std::make_unique<TKVArchData>(std::move(name));
    item->CreatedAt = e.created;
    item->ModifiedAt = e.modified;
    item->FileSize = e.size;
    if (FSource == ArchSource::kDevice) item->SetDeviceSource(FAddress, FPort);
    Items.push_back(std::move(item));
  }
  return kArchOk;
}

int TKVArchDataList::LoadFromStream(const std::vector<uint8_t>* data) {
  Items.clear();
  if (!data) return kArchOk;
  if (data->empty()) return kArchNotFound;
  return LoadFromStream(data->data(), data->size());
}

int TKVArchDataList::IndexOfName(const std::string& name) const {
  for (size_t i = 0; i < Items.size(); ++i)
    if (Items[i]->Name == name) return static_cast<int>(i);
  return -1;
}

int TKVArchDataList::DeleteItems(std::vector<int> indices) {
  if (FSource != ArchSource::kFolder) return kArchFailed;
  std::sort(indices.begin(), indices.end(), std::greater<>());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  int result = kArchOk;
  for (int i : indices) {
    if (i < 0 || i >= static_cast<int>(Items.size()) || Items[i]->DoDelete() != kArchOk) {
      result = kArchFailed;
      continue;
    }
    Items.erase(Items.begin() + i);
  }
  return result;
}

int TKVArchDataList::RenameItem(int index, const std::string& newName) {
  if (FSource != ArchSource::kFolder || index < 0 || index >= static_cast<int>(Items.size())) return kArchFailed;
  return Items[index]->DoRename(newName);
}

int TKVArchDataList::CopyItem(int index, const std::string& newName) {
  if (FSource != ArchSource::kFolder || index < 0 || index >= static_cast<int>(Items.size())) return kArchFailed;
  if (Items[index]->DoCopy(newName) != kArchOk) return kArchFailed;
  auto item = std::make_unique<TKVArchData>(newName);
  if (item->OpenFile(DataFolder()) != kArchOk) return kArchFailed;
  Items.push_back(std::move(item));
  return kArchOk;
}

int TKVArchDataList::ExportItems(const std::vector<int>& indices, const std::string& folder) const {
  for (int i : indices)
    if (i < 0 || i >= static_cast<int>(Items.size()) || !Items[i]->HasContent()) return kArchNoContent;
  for (int i : indices) {
    const TKVArchData& item = *Items[i];
    if (!IsValidFileName(item.Name) || item.DoExport(Join(folder, item.Name)) != kArchOk) return kArchFailed;
  }
  return kArchOk;
}

}  // namespace kv
