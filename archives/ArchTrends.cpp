/*
 * Builds the Trends branch of the archive tree, with one TKVTrend per trend the project defines,
 * and loads, exports and deletes each trend's archive file. A TKVTrend keeps the whole file and
 * its parsed contents together in one Loaded block. That block is installed only after the shared
 * reader and the project's definition agree, and generation_ is bumped on every change. TKVTrends
 * opens a folder by asking each child to open its own file name there. It reads from a device in
 * one transfer, whose callback routes each received file to its trend by name and names the next
 * trend to fetch.
 */
#include "archives/ArchTrends.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/FileIo.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "runtime/TKVPictoformRT.h"

namespace kv {

namespace {
// Both dialogs are process-wide: one function each, shared by every trend and every trends list.
TKVTrend::ExportDialog gTrendExportDialog = nullptr;
TKVTrends::FolderExportDialog gFolderExportDialog = nullptr;

// The largest file a header can describe: 65,535 records of 255 bytes.
constexpr size_t kMaxTrendFile = trends::kArchiveDataStart + 65535u * 255u;

// Uses the project's name first. Otherwise the first "%d" in the localized format is replaced by
// the id, so "Trend %d" with id 7 gives "Trend 7". A format without "%d" is used unchanged for
// every trend.
std::string TrendName(TKVPictoformRT* runtime, int32_t id) {
  std::string name = runtime ? Utf16ToUtf8(runtime->GetTrendName(id)) : std::string();
  if (!name.empty()) return name;
  std::string fmt = ArchText(IDS_ARCH_TREND_NAME);
  const size_t at = fmt.find("%d");
  if (at == std::string::npos) return fmt;
  return fmt.replace(at, 2, std::to_string(id));
}

// Zero seconds means unknown and gives the cleared DateTime (year 0) that CreatedAt and ModifiedAt
// use for that case.
DateTime LocalTime(time_t seconds) { return seconds == 0 ? DateTime{} : LocalDateTime(seconds); }

std::string WithSlash(const std::string& folder) {
  // An empty folder stays empty, so the joined path is the bare file name, relative to the current
  // folder.
  return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}
}  // namespace

// ---- TKVTrend ----

TKVTrend::TKVTrend(TKVPictoformRT* runtime, int32_t trendId, std::string name) {
  Kind = kArchKindTrend;
  Runtime = runtime;
  ShowNode = true;
  TrendId = trendId;
  // FileName is fixed by the id at construction, and FindFile matches received device files
  // against it.
  FileName = trends::ArchiveFileName(uint16_t(trendId));
  Name = std::move(name);
  SetIcons(kArchIconTrend);
}

// As for message archives, the viewer goes before data_ is destroyed with the members.
TKVTrend::~TKVTrend() { viewer_.reset(); }

void TKVTrend::SetExportDialog(ExportDialog dialog) { gTrendExportDialog = dialog; }

TKVTrends* TKVTrend::Trends() const {
  // The parent's Kind is checked before the static_cast. A trend under any other parent gets null,
  // and its ReadIn is then refused.
  return Parent && Parent->Kind == kArchKindTrends ? static_cast<TKVTrends*>(Parent) : nullptr;
}

std::optional<trends::TrendDefinition> TKVTrend::Definition() const {
  if (!Runtime) return std::nullopt;
  return Runtime->FindTrendDefinition(TrendId);
}

void TKVTrend::ClearData() {
  data_.reset();
  // Bumping the generation tells a viewer the data changed, even though the clearing brings no new
  // file.
  ++generation_;
  CreatedAt = {};
  ModifiedAt = {};
  FileSize = 0;
  RefreshView();
}

int TKVTrend::LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) {
  // The old data is dropped before any check, so a refused file leaves no data rather than the
  // previous file.
  data_.reset();
  ++generation_;
  RefreshView();
  if (!stream || stream->empty()) return kArchOk;
  // A stream no longer than the header cannot hold a record, so it is refused without a box.
  if (stream->size() <= trends::kArchiveHeaderBytes) return kArchInvalid;
  const auto def = Definition();
  if (!def) return kArchNothing;

  auto loaded = std::make_unique<Loaded>();
  // The bytes are copied into the Loaded block before parsing because contents holds views into
  // that vector. Moving the unique_ptr later leaves the vector where it is.
  loaded->bytes = *stream;
  // The shared reader checks the header against the file itself (record
  // size, count, capacity and next-write offset inside the ring); what the
  // project says is checked here.
  const bool readable = trends::ReadArchive(loaded->bytes, &loaded->contents);
  const trends::ArchiveHeader& h = loaded->contents.header;
  const bool fits = h.signature == trends::kArchiveSignature && h.trendId == def->id &&
                    h.channels == def->channels.size() && h.capacity != 0 && h.count != 0;
  if (!readable || !fits) {
    if (showErrors) ArchMessageBox(ArchText(IDS_ARCH_INVALID_DATA), kArchBoxError);
    return kArchAccess;
  }
  data_ = std::move(loaded);
  // The second bump separates the arrival of data from the clearing at the start.
  ++generation_;
  RefreshView();
  return kArchOk;
}

int TKVTrend::OpenFile(const std::string& folder, bool showErrors) {
  ClearData();
  if (folder.empty()) return kArchOk;
  const std::string path = WithSlash(folder) + FileName;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A missing or unopenable file is a silent kArchAccess. The data was already cleared, and the
  // source fields keep their earlier values.
  if (fd < 0) return kArchAccess;
  SourceKind = kArchSourcePc;
  Source = folder;
  Port = kDefaultArchPort;

  struct stat st {};
  std::vector<uint8_t> bytes;
  bool readOk = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Bytes after the largest ring a header can describe are never looked at.
    bytes.resize(std::min<size_t>(kMaxTrendFile, size_t(st.st_size)));
    readOk = ReadAllAt(fd, bytes.data(), bytes.size(), 0) == FileIoResult::kOk;
    time_t born = 0;
#ifdef STATX_BTIME
    struct statx sx {};
    // Where the system reports a birth time it is used; otherwise the modification time also
    // stands for creation.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) born = sx.stx_btime.tv_sec;
#endif
    // The size is clamped so a file over 2 GiB still fits the int32_t field.
    FileSize = int32_t(std::min<off_t>(st.st_size, INT32_MAX));
    CreatedAt = LocalTime(born ? born : st.st_mtime);
    ModifiedAt = LocalTime(st.st_mtime);
  }
  ::close(fd);
  if (!readOk) {
    if (showErrors) ArchMessageBox(ArchTextFmt(IDS_ARCH_OPEN_FAILED, path), kArchBoxError);
    return 1;
  }
  // The file facts are saved around LoadFromStream and put back afterwards, so they describe the
  // file even when its content is refused.
  const int32_t size = FileSize;
  const DateTime created = CreatedAt, modified = ModifiedAt;
  const int result = LoadFromStream(&bytes, showErrors);
  FileSize = size;
  CreatedAt = created;
  ModifiedAt = modified;
  // Any load result other than kArchOk is reported as 1.
  return result != kArchOk ? 1 : kArchOk;
}

int TKVTrend::ReadIn(const std::string& address, int port, bool showErrors) {
  TKVTrends* list = Trends();
  // Reading one trend reads the whole list, through the parent's single device transfer.
  return list ? list->ReadIn(address, port, showErrors) : kArchRefused;
}

bool TKVTrend::CanExport() const { return Runtime && data_; }

int TKVTrend::DoExport() {
  if (!data_) return kArchNothing;
  // The result is kArchOk whether or not a dialog is installed.
  if (gTrendExportDialog) gTrendExportDialog(*this);
  return kArchOk;
}

int TKVTrend::DoDelete() {
  // Without data there is nothing to delete, and no question is asked.
  if (!data_) return kArchNothing;
  if (ArchMessageBox(ArchText(IDS_ARCH_TREND_DELETE_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes)
    return kArchRefused;
  if (SourceKind == kArchSourcePc) {
    // The PC path is rebuilt from the folder in Source and this trend's FileName.
    std::remove((WithSlash(Source) + FileName).c_str());  // a file already gone is as good as deleted
    ClearData();
    return kArchOk;
  }
  if (SourceKind == kArchSourceDevice) {
    TKVArchDevice* device = ArchDevice();
    // ClearData runs only when the device confirms the delete.
    if (!device || !device->DeleteTrendArchive(Source, Port, TrendId)) return kArchRefused;
    ClearData();
    return kArchOk;
  }
  return kArchRefused;
}

std::u16string TKVTrend::ExportText(const archives::ExportOptions& options) const {
  if (!Runtime || !data_) return {};
  const auto def = Definition();
  if (!def) return {};
  archives::TrendExport src;
  src.trendId = TrendId;
  // This is a pointer into data_, valid for the TrendText call because nothing here changes data_.
  src.archive = &data_->contents;
  src.dataType = def->dataType;
  const uint16_t lcid = Runtime->GetLanguage();
  // Decimals and channel texts are pushed in channel order, parallel to the archive's channels,
  // whose count was checked against the definition at load.
  for (const trends::TrendChannel& c : def->channels) {
    src.decimals.push_back(c.decimals);
    src.channelTexts.push_back(Runtime->GetTrendChannelText(c, lcid));
  }
  return archives::TrendText(src, options);
}

bool TKVTrend::WriteTextFile(const archives::ExportOptions& options, const std::string& folder) const {
  const std::string path =
      WithSlash(folder) + archives::ExportFileName(Utf8ToUtf16(Name), archives::NameExtension::kAppend);
  std::string error;
  if (archives::WriteExportFile(path, ExportText(options), &error)) return true;
  // The error text from WriteExportFile is shown as it stands.
  ArchMessageBox(error, kArchBoxError);
  return false;
}

// ---- TKVTrends ----

TKVTrends::TKVTrends(TKVPictoformRT* runtime) : TKVArchives(ContainerTag{}, kArchKindTrends) {
  // Definitions are asked for by index until the runtime returns none. Each one becomes a child
  // named by TrendName. Without a runtime the list stays empty.
  Runtime = runtime;
  ShowChildren = true;
  Name = ArchText(IDS_ARCH_TRENDS);
  if (!runtime) return;
  for (int i = 0;; ++i) {
    const auto def = runtime->GetTrendDefinition(i);
    if (!def) break;
    Add(std::make_unique<TKVTrend>(runtime, def->id, TrendName(runtime, def->id)));
  }
}

TKVTrends::~TKVTrends() = default;

void TKVTrends::SetFolderExportDialog(FolderExportDialog dialog) { gFolderExportDialog = dialog; }

void TKVTrends::Register() {
  // Registers a factory so the root can create this list for its kind.
  SetListFactory(kArchKindTrends,
                 [](TKVPictoformRT* runtime) -> std::unique_ptr<TKVArchives> { return std::make_unique<TKVTrends>(runtime); });
}

TKVTrend* TKVTrends::FindFile(const std::string& fileName) const {
  // A linear search with an exact, case-sensitive match on the name.
  for (int32_t i = 0; i < Count; ++i)
    if (Trend(i)->FileName == fileName) return Trend(i);
  return nullptr;
}

int TKVTrends::OpenFile(const std::string& folder, bool showErrors) {
  // A non-directory is refused before any trend is touched. An empty folder passes and makes every
  // child clear its data.
  if (!folder.empty() && !std::filesystem::is_directory(folder)) return kArchAccess;
  SourceKind = kArchSourcePc;
  Source = folder;
  Port = kDefaultArchPort;
  // The children's own results are ignored, so the list reports kArchOk even when some files were
  // missing or refused.
  for (int32_t i = 0; i < Count; ++i) Trend(i)->OpenFile(folder, showErrors);
  return kArchOk;
}

int TKVTrends::ReadIn(const std::string& address, int port, bool /*showErrors*/) {
  // Every trend is cleared first, so trends whose files do not arrive are left empty, not holding
  // older data.
  for (int32_t i = 0; i < Count; ++i) Trend(i)->OpenFile("", false);
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
  if (Count == 0) return kArchOk;
  TKVArchDevice* device = ArchDevice();
  if (!device) return kArchAccess;
  // The callback returns the id of the trend to fetch next, or -1 to stop. With trends 3, 5, 9 in
  // list order, receiving trend 5's file asks for 9, and receiving 9 returns -1. An unknown file
  // name also stops the transfer.
  const auto received = [&](const std::string& fileName, const std::vector<uint8_t>& bytes) -> int {
    TKVTrend* trend = FindFile(fileName);
    if (!trend) return -1;
    trend->SourceKind = kArchSourceDevice;
    trend->Source = address;
    trend->Port = port;
    trend->CreatedAt = {};
    trend->ModifiedAt = {};
    // Load errors are not shown here; FileSize is set after the load, from the received bytes.
    trend->LoadFromStream(&bytes, false);
    trend->FileSize = int32_t(std::min<size_t>(bytes.size(), INT32_MAX));
    int32_t index = 0;
    while (index < Count && Trend(index) != trend) ++index;
    return index + 1 < Count ? Trend(index + 1)->TrendId : -1;
  };
  // The transfer starts with the first trend and is driven onward by the callback.
  const int errorState = device->ReadInTrends(address, port, Trend(0)->TrendId, received);
  return errorState != 0 ? kArchAccess : kArchOk;
}

void TKVTrends::ReloadTexts() {
  Name = ArchText(IDS_ARCH_TRENDS);
  if (Node) Node->SetText(Name);
  // Each child's name is rebuilt so project names and the fallback format follow the new language.
  for (int32_t i = 0; i < Count; ++i) {
    TKVTrend* t = Trend(i);
    t->Name = TrendName(Runtime, t->TrendId);
    if (t->Node) t->Node->SetText(t->Name);
  }
}

bool TKVTrends::CanExport() const {
  // The list exports only while its node is selected, and only if at least one trend has data to
  // export.
  if (Count == 0 || !selected_) return false;
  for (int32_t i = 0; i < Count; ++i)
    if (Trend(i)->CanExport()) return true;
  return false;
}

int TKVTrends::DoExport() {
  if (!CanExport()) return kArchNothing;
  // With a single trend, that trend's own export dialog is used instead of the folder dialog.
  if (Count == 1) return Trend(0)->DoExport();
  archives::ExportOptions options;
  std::string folder;
  // A missing or cancelled folder dialog counts as a finished export.
  if (!gFolderExportDialog || !gFolderExportDialog(Runtime, options, folder)) return kArchOk;
  for (int32_t i = 0; i < Count; ++i)
    if (Trend(i)->Data()) Trend(i)->WriteTextFile(options, folder);
  return kArchOk;
}

void TKVTrends::ShowViewer(TKVViewerPanel& panel) {
  // selected_ follows the viewer: set when it is shown, cleared when it is hidden or closed, and
  // read by CanExport.
  selected_ = true;
  TKVArchives::ShowViewer(panel);
}

void TKVTrends::HideViewer() {
  selected_ = false;
  TKVArchives::HideViewer();
}

void TKVTrends::CloseViewer() {
  selected_ = false;
  TKVArchives::CloseViewer();
}

}  // namespace kv
