/*
 * Keeps a tree of recipe records for the archive view. A TKVRecList holds one TKVRecipe per recipe
 * the runtime names, and each recipe holds TKVRecord children read either from a PC folder laid
 * out as "<folder>/Recipes/<recipe>/<record>.rec" or from a device's record list. A record keeps
 * the bytes as read in RawData; when the viewer first shows it, BuildWorkRecord rebuilds it as
 * WorkRecord from the project's current header with the file's values merged in. Edits go into
 * WorkRecord, and SetChanged(false) copies it back into RawData. Save, rename, copy, delete,
 * download and export go through the parent recipe, which uses the filesystem or ArchDevice
 * according to SourceKind; names pass IsSafeComponent and RecordDevicePath before they become
 * paths on either side.
 */
#include "archives/Recipes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/FileIo.h"
#include "platform/Folders.h"
#include "platform/Names.h"
#include "platform/S7DateTime.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/RecordFile.h"
#include "s7/S7FileList.h"

namespace kv {

namespace {

// WithoutExtension strips a hard-coded 4 characters, the length of this extension, so both must
// change together.
constexpr const char* kRecordExtension = ".rec";
constexpr const char* kRecipesFolder = "Recipes";

// Hooks installed by SetExportDialog and SetMultiExportDialog and shared by every record and
// recipe; while null, exports fall back to a folder browser and the current language only.
TKVRecord::ExportDialog gRecordExportDialog = nullptr;
TKVRecipe::MultiExportDialog gMultiExportDialog = nullptr;

// An empty folder yields the bare name, and a trailing slash is not doubled: Join("a/", "b") and
// Join("a", "b") both give "a/b".
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool EndsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string WithoutExtension(const std::string& fileName) {
  // The 4 is the length of ".rec"; a name without that ending is returned unchanged.
  return EndsWith(fileName, kRecordExtension) ? fileName.substr(0, fileName.size() - 4) : fileName;
}

// A recipe or record name that may become one path component on both sides.
bool IsSafeComponent(const std::string& name, size_t maxLength) {
  // Both tests must pass: one on the UTF-8 name as a file name, one on its UTF-16 form against the
  // length limit the caller passes.
  return IsValidFileName(name) && recipes::IsSafeName(Utf8ToUtf16(name), maxLength);
}

// One level: the parent must be there already.
bool MakeFolder(const std::string& path) {
  // The mode is reduced by the umask; an existing path counts as success only if it is a folder,
  // not a file of that name.
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  return errno == EEXIST && FolderExists(path);
}

// Reads a regular file (not through a link), at most `limit` bytes.
bool ReadRegularFile(const std::string& path, size_t limit, std::vector<uint8_t>* bytes, struct statx* info) {
  // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps the open from waiting
  // on a FIFO, which the regular-file test below then rejects.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  FdCloser closer(fd);
  // statx on the descriptor with AT_EMPTY_PATH describes the file actually opened, so the type and
  // size cannot come from a different file swapped in at the path.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, info) != 0 || !S_ISREG(info->stx_mode))
    return false;
  // A file larger than `limit` is read only up to `limit` bytes rather than refused.
  bytes->resize(size_t(std::min<uint64_t>(info->stx_size, limit)));
  return ReadAllAt(fd, bytes->data(), bytes->size(), 0) == FileIoResult::kOk;
}

// Writes a new file, never over an existing one; nothing stays behind on failure.
bool WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // O_EXCL makes the open fail when the path already exists, so no existing file is replaced.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The close result is folded in as well, since a failed close can also mean lost data; the
  // unlink then removes only the file this call created.
  bool ok = WriteAllAt(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

void ShowInvalidName(const std::string& name) {
  ArchMessageBox(ArchTextFmt(IDS_REC_INVALID_NAME, name), kArchBoxError);
}

// Asks for a record name as renaming and copying do; "" when refused.
std::string AskRecordName(int caption, int prompt, const std::string& oldName) {
  // Without a UI there is nothing to ask, and the result is "" as for a refusal.
  TKVArchUi* ui = ArchUi();
  std::string text = oldName;
  if (!ui || !ui->InputQuery(ArchText(caption), ArchText(prompt), text)) return {};
  if (text.empty()) return {};
  // RecordDevicePath with the placeholder recipe "x" checks that the name also converts to the
  // device's 8-bit code page, so a name accepted here works on both sides.
  if (!IsSafeComponent(text, recipes::kMaxRecordName) || RecordDevicePath("x", text).empty()) {
    ShowInvalidName(text);
    return {};
  }
  // Keeping the old name counts as a refusal, so callers treat "" uniformly as "do nothing".
  if (text == oldName) return {};
  return text;
}

// Only the runtime's current language goes into the options; without a runtime the language list
// stays empty.
archives::ExportOptions DefaultExportOptions(TKVPictoformRT* runtime) {
  archives::ExportOptions o;
  if (runtime) {
    for (const auto& l : runtime->GetLanguages())
      if (l.lcid == runtime->GetLanguage()) o.languages.push_back({l.lcid, Utf8ToUtf16(l.name)});
  }
  return o;
}

// No overflow check; callers pass at most 9, and 10^9 fits easily in int64_t.
int64_t Pow10(int d) {
  int64_t s = 1;
  for (int i = 0; i < d; ++i) s *= 10;
  return s;
}

// A decimal number at the start of `t`: sign, integer digits, fraction digits.
struct Number {
  // The reader only adds to these fields, so it needs a freshly constructed Number.
  bool negative = false;
  int64_t whole = 0;
  int64_t fraction = 0;
  int fractionDigits = 0;
};
// Parses digits at the start of `t` and ignores whatever follows: "12.5kg" gives whole 12,
// fraction 5, fractionDigits 1. The result is false when no digit appears, as for ".", "-" or
// "kg"; with allowSign false, "-3" is also false because the sign stops the scan.
bool ReadNumber(const std::string& t, bool allowSign, Number* n) {
  size_t at = 0;
  if (allowSign && at < t.size() && (t[at] == '+' || t[at] == '-')) n->negative = t[at++] == '-';
  bool digits = false;
  constexpr int64_t kCap = int64_t(1) << 40;  // far beyond any 32-bit value, never overflows
  for (; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) {
    digits = true;
    // Once whole reaches kCap, further digits are dropped, so a very long number stays at least
    // 2^40 and the callers' clamps turn it into the type's limit.
    if (n->whole < kCap) n->whole = n->whole * 10 + (t[at] - '0');
  }
  if (at < t.size() && t[at] == '.') {
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at) {
      digits = true;
      // Digits beyond the ninth cannot change a value scaled to at most nine places.
      if (n->fractionDigits < 9) {
        n->fraction = n->fraction * 10 + (t[at] - '0');
        ++n->fractionDigits;
      }
    }
  }
  return digits;
}

}  // namespace

// --- names and texts -----------------------------------------------------------------

bool IsRecordFileName(const std::string& fileName) {
  // The name must end in ".rec", and its stem must pass the record-name check.
  if (!EndsWith(fileName, kRecordExtension)) return false;
  return IsSafeComponent(WithoutExtension(fileName), recipes::kMaxRecordName);
}

// An empty result means refused, and callers use empty() as a validity test, some with a
// placeholder recipe or record. On success the path uses backslashes, as in "Recipes\\R1\\A.rec".
std::string RecordDevicePath(const std::string& recipe, const std::string& record) {
  if (!IsSafeComponent(recipe, recipes::kRecipeNameBytes) || !IsSafeComponent(record, recipes::kMaxRecordName))
    return {};
  // '?' is the replacement for characters the code page lacks, so a name that itself contains '?'
  // is refused as well.
  const std::string a = Utf8ToCp1252(recipe, '?'), b = Utf8ToCp1252(record, '?');
  // A character without an 8-bit code would arrive as "?": refused.
  if (a.find('?') != std::string::npos || b.find('?') != std::string::npos) return {};
  return std::string(kRecipesFolder) + "\\" + a + "\\" + b + kRecordExtension;
}

// Scales the typed text by 10^decimals (decimals capped at 9) into the 32-bit slot. With decimals
// 2, "3.14159" reads as whole 3, fraction 14159 over 5 digits, so v = 300 + 14159*100/100000 =
// 314; further digits are cut off, not rounded.
bool ParseElementText(const recipes::RecipeElement& e, const std::u16string& text, int32_t* value) {
  const std::string t = Utf16ToCp1252(text);
  const int d = std::min<int>(e.decimals, 9);
  const int64_t s = Pow10(d);
  Number n;
  switch (e.type()) {
    case 1:  // BOOL
      // Any nonzero digit gives 1, so "0.0" gives 0 and "0.01" gives 1.
      if (!ReadNumber(t, false, &n)) return false;
      *value = (n.whole != 0 || n.fraction != 0) ? 1 : 0;
      return true;
    case 3:
    case 5:
    case 7:
    case 11: {
      if (!ReadNumber(t, true, &n)) return false;
      int64_t v = n.whole * s;
      if (d > 0 && n.fraction > 0) v += n.fraction * s / Pow10(n.fractionDigits);
      // Applying the sign after scaling makes "-1.5" with one decimal give -15.
      if (n.negative) v = -v;
      *value = int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      return true;
    }
    // The text becomes a float whose bit pattern is copied into the int32_t; decimals play no part
    // in this type.
    case 8: {
      if (!ReadNumber(t, true, &n)) return false;
      double v = double(n.whole);
      if (n.fraction > 0) v += double(n.fraction) / double(Pow10(n.fractionDigits));
      if (n.negative) v = -v;
      const float f = float(std::clamp<double>(v, -std::numeric_limits<float>::max(),
                                               std::numeric_limits<float>::max()));
      std::memcpy(value, &f, 4);
      return true;
    }
    case 2:
    case 4:
    case 6:
    case 9:
    case 10:
    case 12:
    case 28:
    case 29: {
      // No sign is read, so "-5" fails to parse here; values are clamped to the unsigned 32-bit
      // range and stored by bit pattern, e.g. "4294967295" becomes 0xFFFFFFFF, read back as -1.
      if (!ReadNumber(t, false, &n)) return false;
      int64_t v = n.whole * s;
      if (d > 0 && n.fraction > 0) v += n.fraction * s / Pow10(n.fractionDigits);
      *value = int32_t(uint32_t(std::clamp<int64_t>(v, 0, UINT32_MAX)));
      return true;
    }
    // Other types accept any text as 0.
    default:
      *value = 0;
      return true;
  }
}

// Returns the character to insert, possibly changed, or 0 to reject the key. Control characters
// such as backspace pass unchanged for every type.
char16_t FilterElementKey(uint8_t type, int decimals, char16_t ch) {
  if (ch < 0x20 || ch == 0x7F) return ch;
  const bool point = ch == u'.' || ch == u',';
  // With no decimals, a point or comma is rejected before the type is looked at.
  if (point && decimals == 0) return 0;
  const bool digit = ch >= u'0' && ch <= u'9';
  switch (type) {
    case 1:
      // Only "0" and "1" can be typed for this type.
      return ch == u'0' || ch == u'1' ? ch : 0;
    case 3:
    case 5:
    case 7:
    case 8:
    case 11:
      // A sign is accepted at any position while typing, though ParseElementText reads a sign only
      // at the start.
      if (ch == u'+' || ch == u'-' || digit) return ch;
      // A comma is turned into '.', the only decimal point ParseElementText reads.
      return point ? u'.' : 0;
    case 2:
    case 4:
    case 6:
      if (digit) return ch;
      return point ? u'.' : 0;
    case 9:
    case 10:
    case 12:
    case 28:
    case 29:
      // These types accept digits only, with no point even when decimals are set.
      return digit ? ch : 0;
    case 19:
      // Type 19 accepts every printable character.
      return ch;
    default:
      return 0;
  }
}

// Exports the bytes as read (RawData), not unsaved edits in WorkRecord. Any missing piece or a
// file that fails to parse for this recipe's id gives "", which WriteRecordTextFile treats as
// failure.
std::u16string RecordExportText(const TKVRecord& record, const archives::ExportOptions& options) {
  TKVPictoformRT* rt = record.Runtime;
  TKVRecipe* recipe = record.Recipe();
  if (!rt || !recipe || !record.RawData) return {};
  const int id = recipe->RecipeId();
  const auto project = rt->GetRecipe(id);
  if (!project) return {};
  recipes::RecordFile file;
  if (recipes::ParseRecordFile(*record.RawData, id, &file) != recipes::RecordCheck::kOk) return {};
  archives::RecordExport source;
  source.recipe = &*project;
  source.file = &file;
  // Both lambdas capture rt and id by reference, so they are valid only during the RecordText call
  // below.
  source.name = [&](int element) { return rt->GetRecipeElementName(id, element); };
  source.text = [&](int element, uint16_t lcid) {
    // Reading a text in another language makes that language current; keep
    // the user's language.
    const uint16_t keep = rt->GetLanguage();
    // The language is restored after the read, so it stays the user's.
    std::u16string t = rt->GetRecipeElementText(id, element, lcid);
    rt->SetLanguage(keep);
    return t;
  };
  return archives::RecordText(source, options);
}

// The export file name comes from the record's Name, and the message falls back to the path when
// the writer gives no error text.
bool WriteRecordTextFile(const TKVRecord& record, const archives::ExportOptions& options, const std::string& folder) {
  const std::u16string text = RecordExportText(record, options);
  if (text.empty()) return false;
  std::string error;
  const std::string path = Join(folder, archives::ExportFileName(Utf8ToUtf16(record.Name)));
  if (archives::WriteExportFile(path, text, &error)) return true;
  ArchMessageBox(error.empty() ? path : error, kArchBoxError);
  return false;
}

// --- one record ----------------------------------------------------------------------

TKVRecord::TKVRecord(TKVPictoformRT* runtime, std::string name) {
  // Name is the file name with ".rec"; GetName strips it for display and device calls.
  Kind = kArchKindRecord;
  Runtime = runtime;
  Name = std::move(name);
  ShowNode = true;
  SetIcons(kArchIconRecord);
}

// The viewer is released in the body, before the other members are destroyed.
TKVRecord::~TKVRecord() { viewer_.reset(); }

void TKVRecord::SetExportDialog(ExportDialog dialog) { gRecordExportDialog = dialog; }

std::string TKVRecord::GetName() const { return WithoutExtension(Name); }

// Only a parent of recipe kind counts; without one most operations refuse.
TKVRecipe* TKVRecord::Recipe() const {
  return Parent && Parent->Kind == kArchKindRecipe ? static_cast<TKVRecipe*>(Parent) : nullptr;
}

// Edited data is returned only while changed_ is set; an unchanged WorkRecord built for viewing is
// ignored in favour of RawData. Null means nothing is loaded.
const std::vector<uint8_t>* TKVRecord::CurrentData() const {
  if (changed_ && WorkRecord) return &*WorkRecord;
  return RawData ? &*RawData : nullptr;
}

// Only PC records with a valid file name have a path; callers treat "" as refusal.
std::string TKVRecord::FilePath() const {
  if (SourceKind != kArchSourcePc || !IsRecordFileName(Name)) return {};
  return Join(Source, Name);
}

void TKVRecord::SetIconsByState() { SetIcons(changed_ ? kArchIconRecordChanged : kArchIconRecord); }

void TKVRecord::SetChanged(bool on) {
  // Clearing the flag after edits commits WorkRecord into RawData, so later exports and
  // CurrentData see the saved values.
  if (changed_ && !on && WorkRecord) RawData = WorkRecord;
  changed_ = on;
  SetIconsByState();
}

// Called at the start of every load, so a failed load leaves an empty record rather than stale
// data.
void TKVRecord::ClearData() {
  RawData.reset();
  WorkRecord.reset();
  ElementTexts.reset();
  ElementTable.reset();
  changed_ = false;
  SetIconsByState();
}

// SourceKind and Source are set first because FilePath reads them. A file that does not exist is
// reported silently as kArchAccess.
int TKVRecord::OpenFile(const std::string& folder, bool showErrors) {
  ClearData();
  SourceKind = kArchSourcePc;
  Source = folder;
  Port = kDefaultArchPort;
  const std::string path = FilePath();
  std::vector<uint8_t> bytes;
  struct statx sx{};
  if (path.empty() || !ReadRegularFile(path, recipes::kMaxRecordFileSize, &bytes, &sx)) {
    if (showErrors && !path.empty() && errno != ENOENT)
      ArchMessageBox(ArchTextFmt(IDS_ARCH_OPEN_FAILED, path), kArchBoxError);
    return kArchAccess;
  }
  // Sizes above INT32_MAX are clamped to fit the 32-bit field.
  FileSize = int32_t(std::min<uint64_t>(sx.stx_size, INT32_MAX));
  // Wall-clock seconds in local time, from the modification time.
  ModifiedAt = LocalWallSeconds(sx.stx_mtime.tv_sec);
  // Without a birth time the last write stands in for the creation.
  CreatedAt = (sx.stx_mask & STATX_BTIME) ? LocalWallSeconds(sx.stx_btime.tv_sec) : ModifiedAt;
  return LoadFromStream(&bytes, showErrors);
}

// Accepts a record of any recipe id when parsing, then keeps it only if the id matches the parent
// recipe's RecipeId().
int TKVRecord::LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) {
  ClearData();
  if (!stream) return kArchAccess;
  TKVRecipe* recipe = Recipe();
  if (!recipe) return kArchRefused;
  recipes::RecordFile file;
  // Streams shorter than the header plus one byte are rejected before parsing.
  const recipes::RecordCheck check =
      stream->size() < recipes::kRecordHeaderSize + 1 ? recipes::RecordCheck::kTooShort
                                                      : recipes::ParseRecordFile(*stream, -1, &file);
  if (check != recipes::RecordCheck::kOk) {
    // Short, or sizes that do not add up to the header: no record loaded.
    if (showErrors) ArchMessageBox(ArchTextFmt(IDS_ARCH_INVALID_FILE, ""), kArchBoxError);
    return kArchInvalid;
  }
  // A record of another recipe is left out silently.
  if (int(file.recipeId) != recipe->RecipeId()) return kArchAccess;
  RawData = *stream;
  // ElementTable was reset by ClearData, so this refresh does not rebuild element texts; the work
  // record is built only when the viewer is shown.
  RefreshView();
  return kArchOk;
}

// Data already loaded counts as fetched. Otherwise only device records are fetched here; a PC
// record must have been opened with OpenFile.
bool TKVRecord::FetchContent() {
  if (CurrentData()) return true;
  TKVRecipe* recipe = Recipe();
  TKVArchDevice* device = ArchDevice();
  if (!recipe || SourceKind != kArchSourceDevice || !device) return false;
  if (RecordDevicePath(recipe->Name, GetName()).empty()) return false;
  TKVDeviceRead read = device->ReadInRecord(Source, Port, recipe->Name, GetName());
  if (read.errorState != 0 || !read.received) return false;
  return LoadFromStream(&read.bytes, false) == kArchOk;
}

// The file information is best effort: if it cannot be read or decoded, the dates and size keep
// their earlier values, since ClearData does not touch them.
int TKVRecord::ReadIn(const std::string& address, int port, bool /*showErrors*/) {
  ClearData();
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
  TKVRecipe* recipe = Recipe();
  TKVArchDevice* device = ArchDevice();
  const std::string path = recipe ? RecordDevicePath(recipe->Name, GetName()) : std::string();
  if (path.empty() || !device) return kArchAccess;
  TKVDeviceRead info = device->ReadInFileInfo(address, port, path);
  S7FileInfo fi;
  if (info.errorState == 0 && info.received && DecodeFileInfo(info.bytes.data(), info.bytes.size(), &fi)) {
    CreatedAt = fi.created;
    ModifiedAt = fi.modified;
    FileSize = int32_t(std::min<uint32_t>(fi.size, INT32_MAX));
  }
  return FetchContent() ? kArchOk : kArchAccess;
}

// Writes the current data, including unsaved edits, under the record's own file name; a write
// failure returns 1.
int TKVRecord::SaveToFolder(const std::string& folder, bool showErrors) {
  if (!FetchContent()) return kArchRefused;
  if (!IsRecordFileName(Name)) return kArchRefused;
  std::string error;
  const std::string path = Join(folder, Name);
  if (recipes::SaveRecordFile(path, *CurrentData(), &error) != recipes::FileResult::kOk) {
    if (showErrors) ArchMessageBox(path + "\r\n" + error, kArchBoxError);
    return 1;
  }
  return kArchOk;
}

// Builds a fresh record from the project: a header of kRecordHeaderSize bytes, 2 bytes per
// element, then the value area, which is replaced by merged values. With 3 elements the values
// start at kRecordHeaderSize + 6. Any failure leaves all three members empty.
bool TKVRecord::BuildWorkRecord() {
  WorkRecord.reset();
  ElementTexts.reset();
  ElementTable.reset();
  TKVRecipe* recipe = Recipe();
  if (!Runtime || !recipe || !FetchContent()) return false;
  std::vector<uint8_t> fresh;
  // A nonzero result from WriteRecordHeader counts as failure.
  if (Runtime->WriteRecordHeader(Utf8ToUtf16(recipe->Name), &fresh) != 0) return false;
  recipes::RecordFile freshFile, rawFile;
  if (recipes::ParseRecordFile(fresh, -1, &freshFile) != recipes::RecordCheck::kOk) return false;
  // The element table comes from the project's recipe id in the fresh header, not from the id
  // stored in the file.
  auto table = Runtime->GetRecipe(freshFile.recipeId);
  if (!table || recipes::ParseRecordFile(*RawData, -1, &rawFile) != recipes::RecordCheck::kOk) return false;
  // The file's values where the type matches the project's element (a STRING
  // of another length keeps its text as far as it fits); the others keep the
  // project's defaults.
  const std::vector<uint8_t> merged = recipes::MergeRecordValues(*table, rawFile);
  const size_t valuesAt = recipes::kRecordHeaderSize + 2 * freshFile.types.size();
  // The merged values must exactly fill the fresh value area; otherwise nothing is built.
  if (merged.size() != fresh.size() - valuesAt) return false;
  std::copy(merged.begin(), merged.end(), fresh.begin() + ptrdiff_t(valuesAt));
  WorkRecord = std::move(fresh);
  std::vector<std::u16string> texts;
  // Element texts are taken in the current language; RefreshView re-reads them when the language
  // changes.
  const uint16_t lcid = Runtime->GetLanguage();
  for (size_t i = 0; i < table->elements.size(); ++i)
    texts.push_back(Runtime->GetRecipeElementText(freshFile.recipeId, int(i), lcid));
  ElementTexts = std::move(texts);
  ElementTable = std::move(table);
  return true;
}

void TKVRecord::ShowViewer(TKVViewerPanel& panel) {
  // Builds lazily on the first show; if building fails, the viewer still opens with ElementCount()
  // of 0.
  if (!WorkRecord || !ElementTexts || !ElementTable) BuildWorkRecord();
  TKVArchItem::ShowViewer(panel);
}

void TKVRecord::RefreshView() {
  // Rebuilds the element texts only once a table exists, so a language change is followed by
  // records already viewed.
  if (ElementTable && Runtime) {
    std::vector<std::u16string> texts;
    const uint16_t lcid = Runtime->GetLanguage();
    for (size_t i = 0; i < ElementTable->elements.size(); ++i)
      texts.push_back(Runtime->GetRecipeElementText(ElementTable->id, int(i), lcid));
    ElementTexts = std::move(texts);
  }
  TKVArchItem::RefreshView();
}

int TKVRecord::ElementCount() const { return ElementTable ? int(ElementTable->elements.size()) : 0; }

std::u16string TKVRecord::ElementText(int index) const {
  if (!ElementTexts || index < 0 || size_t(index) >= ElementTexts->size()) return {};
  return (*ElementTexts)[size_t(index)];
}

// The value sits at header + 2 bytes per element + the element's valueOffset; a slot reaching past
// the data gives "".
std::u16string TKVRecord::ElementValueText(int index) const {
  if (!WorkRecord || index < 0 || index >= ElementCount()) return {};
  const recipes::RecipeElement& e = ElementTable->elements[size_t(index)];
  const size_t at = recipes::kRecordHeaderSize + 2 * ElementTable->elements.size() + e.valueOffset;
  if (at + e.valueSize > WorkRecord->size()) return {};
  const std::span<const uint8_t> raw(WorkRecord->data() + at, e.valueSize);
  return Cp1252ToUtf16(recipes::FormatRecipeValue(e.type(), e.valueSize, e.decimals, raw));
}

// Writes into the value area of WorkRecord and marks the record changed only when the bytes really
// change.
void TKVRecord::SetElementValueText(int index, const std::u16string& text) {
  if (!WorkRecord || index < 0 || index >= ElementCount()) return;
  const recipes::Recipe& r = *ElementTable;
  const recipes::RecipeElement& e = r.elements[size_t(index)];
  const size_t valuesAt = recipes::kRecordHeaderSize + 2 * r.elements.size();
  if (valuesAt + r.ValuesSize() > WorkRecord->size()) return;
  const std::span<uint8_t> values(WorkRecord->data() + valuesAt, r.ValuesSize());
  uint8_t* value = values.data() + e.valueOffset;

  // Empty text restores the project default for the element; if the value already equals it,
  // nothing is marked changed.
  if (text.empty()) {
    const uint8_t* def = r.defaults.data() + e.valueOffset;
    if (std::memcmp(value, def, e.valueSize) != 0) {
      std::memcpy(value, def, e.valueSize);
      SetChanged(true);
    }
    return;
  }
  // Text equal to the current formatted value is a no-op, so leaving a cell unchanged does not
  // mark the record.
  if (text == ElementValueText(index)) return;
  // Type 19 is a length-prefixed string: byte 0 holds the capacity, byte 1 the current length, and
  // the rest holds the characters, zero-padded.
  if (e.type() == 19) {
    if (e.valueSize < 2) return;
    const std::string ansi = Utf16ToCp1252(text);
    // With valueSize 12 and capacity 10, a 12-character text keeps 10 characters, byte 1 becomes
    // 10, and no padding is left.
    const size_t room = std::min<size_t>(value[0], e.valueSize - 2);
    const size_t n = std::min(ansi.size(), room);
    value[1] = uint8_t(n);
    std::memcpy(value + 2, ansi.data(), n);
    std::memset(value + 2 + n, 0, e.valueSize - 2 - n);
    SetChanged(true);
    return;
  }
  int32_t v = 0;
  // Text that does not parse leaves the value and the change flag alone.
  if (!ParseElementText(e, text, &v)) return;
  recipes::StoreElementValue(r, values, size_t(index), v);
  SetChanged(true);
}

// Out-of-range indexes give 0, as ElementDecimals does.
int TKVRecord::ElementDataType(int index) const {
  return index >= 0 && index < ElementCount() ? ElementTable->elements[size_t(index)].type() : 0;
}

int TKVRecord::ElementDecimals(int index) const {
  return index >= 0 && index < ElementCount() ? ElementTable->elements[size_t(index)].decimals : 0;
}

// An out-of-range index rejects every key, control characters included.
char16_t TKVRecord::FilterKey(int index, char16_t ch) const {
  if (index < 0 || index >= ElementCount()) return 0;
  return FilterElementKey(uint8_t(ElementDataType(index)), ElementDecimals(index), ch);
}

// Only data already loaded counts here, whereas DoExport may first fetch a device record.
bool TKVRecord::CanExport() const { return Runtime && Recipe() && CurrentData(); }

int TKVRecord::DoExport() {
  if (!Runtime || !Recipe() || !FetchContent()) return kArchNothing;
  // An installed dialog takes over the whole export.
  if (gRecordExportDialog) return gRecordExportDialog(*this);
  // Without the dialog: the current language into a chosen folder.
  TKVArchUi* ui = ArchUi();
  std::string folder = ArchPlace().folder;
  if (!ui || !ui->BrowseForFolder(IDS_ARCH_SELECT_FOLDER, folder)) return kArchRefused;
  return WriteRecordTextFile(*this, DefaultExportOptions(Runtime), folder) ? kArchOk : kArchRefused;
}

// Only edited PC records are saved in place; device records are written back by downloading.
bool TKVRecord::CanSave() const { return changed_ && SourceKind == kArchSourcePc; }

// Writes the edited data, then SetChanged(false) makes it the raw data; the recipe view is
// refreshed to show the new size.
int TKVRecord::DoSave() {
  if (!CanSave()) return kArchRefused;
  const std::string path = FilePath();
  const std::vector<uint8_t>* data = CurrentData();
  std::string error;
  if (path.empty() || !data || recipes::SaveRecordFile(path, *data, &error) != recipes::FileResult::kOk) {
    ArchMessageBox(path + "\r\n" + error, kArchBoxError);
    return kArchWriteFailed;
  }
  FileSize = int32_t(data->size());
  SetChanged(false);
  if (TKVRecipe* recipe = Recipe()) recipe->RefreshView();
  return kArchOk;
}

int TKVRecord::DoDelete() {
  TKVRecipe* recipe = Recipe();
  // Passing false makes a "No" at the confirmation count as refused.
  return recipe ? recipe->DeleteRecords({this}, false) : kArchRefused;
}

int TKVRecord::DoRename() {
  TKVRecipe* recipe = Recipe();
  // Renaming is refused while edits are unsaved.
  if (!recipe || changed_) return kArchRefused;
  const std::string newName = AskRecordName(IDS_REC_RENAME_CAPTION, IDS_REC_RENAME_PROMPT, GetName());
  if (newName.empty()) return kArchRefused;
  const std::string newFile = newName + kRecordExtension;
  if (SourceKind == kArchSourcePc) {
    const std::string from = FilePath();
    // RenameNoReplace does not overwrite an existing record of the new name.
    if (from.empty() || !RenameNoReplace(from.c_str(), Join(Source, newFile).c_str())) return kArchRefused;
  } else if (SourceKind == kArchSourceDevice) {
    TKVArchDevice* device = ArchDevice();
    // The old name is checked here; the new one has already passed AskRecordName.
    if (!device || RecordDevicePath(recipe->Name, GetName()).empty() ||
        !device->RenameRecord(Source, Port, recipe->Name, GetName(), newName))
      return kArchRefused;
  } else {
    return kArchRefused;
  }
  // Name changes only after the PC or device rename has succeeded.
  Name = newFile;
  if (Node) Node->SetText(GetName());
  recipe->RefreshView();
  return kArchOk;
}

int TKVRecord::DoCopy() {
  TKVRecipe* recipe = Recipe();
  // Refused while edits are unsaved, since the copy is made from the stored file, not from
  // WorkRecord.
  return recipe && !changed_ ? recipe->CopyRecord(*this) : kArchRefused;
}

int TKVRecord::DoDownload() {
  TKVRecipe* recipe = Recipe();
  return recipe ? recipe->DownloadRecords({this}, false) : kArchRefused;
}

// --- one recipe ----------------------------------------------------------------------

TKVRecipe::TKVRecipe(TKVPictoformRT* runtime, std::string name) : TKVArchives(ContainerTag{}, kArchKindRecipe) {
  Runtime = runtime;
  Name = std::move(name);
  ShowChildren = true;
}

void TKVRecipe::SetMultiExportDialog(MultiExportDialog dialog) { gMultiExportDialog = dialog; }

int TKVRecipe::RecipeId() const {
  // Looked up once per name: every record loaded checks its header against it.
  if (!Runtime) return -1;
  if (idName_ != Name || idRuntime_ != Runtime) {
    recipeId_ = Runtime->FindRecipeId(Utf8ToUtf16(Name));
    idName_ = Name;
    idRuntime_ = Runtime;
  }
  return recipeId_;
}

// Every child of a recipe is taken to be a TKVRecord.
TKVRecord* TKVRecipe::Record(int index) const { return static_cast<TKVRecord*>(Item(index)); }

// Compares the full file name with ".rec", exactly and case-sensitively.
TKVRecord* TKVRecipe::FindRecord(const std::string& fileName) const {
  for (int i = 0; i < Count; ++i)
    if (Record(i)->Name == fileName) return Record(i);
  return nullptr;
}

std::vector<TKVRecord*> TKVRecipe::Records() const {
  std::vector<TKVRecord*> out;
  for (int i = 0; i < Count; ++i) out.push_back(Record(i));
  return out;
}

void TKVRecipe::RefillViewer() { RefreshView(); }

int TKVRecipe::OpenFile(const std::string& folder, bool showErrors) {
  // An empty folder leaves an empty recipe with no source and returns kArchOk; the list uses this
  // to reset recipes.
  Clear();
  SourceKind = kArchSourceNone;
  Source.clear();
  Port = kDefaultArchPort;
  RefillViewer();
  if (folder.empty()) return kArchOk;
  DIR* dir = ::opendir(folder.c_str());
  // If the folder cannot be opened, the recipe stays empty and without a source.
  if (!dir) return kArchAccess;
  SourceKind = kArchSourcePc;
  Source = folder;
  std::vector<std::string> names;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!IsRecordFileName(name)) continue;
    // Names are collected first and the directory is closed before any record is read; records
    // come in readdir order, unsorted.
    struct stat st{};
    // Regular files only: a link could point out of the folder.
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    auto record = std::make_unique<TKVRecord>(Runtime, name);
    record->SetParent(this);
    // The load result is not checked, so a record that fails to load is still listed, only without
    // data.
    record->OpenFile(folder, showErrors);
    Add(std::move(record));
  }
  if (Count > 0) RefillViewer();
  return kArchOk;
}

// Builds the list from a device's file list; the records' content is fetched later by
// FetchContent. A null stream empties the recipe successfully, while an empty one is kArchAccess.
int TKVRecipe::LoadFromStream(const std::vector<uint8_t>* stream, bool /*showErrors*/) {
  Clear();
  RefillViewer();
  if (!stream) return kArchOk;
  if (stream->empty()) return kArchAccess;
  std::vector<S7FileEntry> entries;
  const bool whole = DecodeDeviceFileList(stream->data(), stream->size(), &entries);
  for (const S7FileEntry& e : entries) {
    std::string name = Cp1252ToUtf8(e.name);
    // A listed name that is no plain record name could address another folder later.
    if (!IsRecordFileName(name) || FindRecord(name)) continue;
    auto record = std::make_unique<TKVRecord>(Runtime, std::move(name));
    record->CreatedAt = e.created;
    record->ModifiedAt = e.modified;
    record->FileSize = int32_t(std::min<uint32_t>(e.size, INT32_MAX));
    // Records get the device address only when the recipe itself is device-sourced.
    if (SourceKind == kArchSourceDevice) {
      record->SourceKind = kArchSourceDevice;
      record->Source = Source;
      record->Port = Port;
    }
    Add(std::move(record));
  }
  RefillViewer();
  if (Count == 0) SetIcons(kArchIconFolder);
  // A list that decoded only in part still adds what it has, but reports kArchAccess.
  return whole ? kArchOk : kArchAccess;
}

int TKVRecipe::SaveToFolder(const std::string& folder, bool showErrors) {
  // The recipe folder is created one level below `folder`, so `folder` must exist already.
  if (folder.empty() || !IsSafeComponent(Name, recipes::kRecipeNameBytes)) return kArchRefused;
  const std::string target = Join(folder, Name);
  if (!MakeFolder(target)) return kArchWriteFailed;
  // Per-record results are not collected; the recipe reports kArchOk once its folder exists.
  for (int i = 0; i < Count; ++i) Record(i)->SaveToFolder(target, showErrors);
  return kArchOk;
}

bool TKVRecipe::CanExport() const {
  if (Count == 0) return false;
  // ViewerSelection is optional; when it is set, at least one record must be selected.
  return !ViewerSelection || !ViewerSelection().empty();
}

int TKVRecipe::DoExport() {
  const std::vector<TKVRecord*> records = ViewerSelection ? ViewerSelection() : Records();
  if (records.empty()) return kArchNothing;
  for (TKVRecord* r : records)
    if (!r->FetchContent()) return kArchNothing;
  // A single record goes through its own export and its record dialog.
  if (records.size() == 1) return records.front()->DoExport();
  return ExportRecords(records);
}

int TKVRecipe::ExportRecords(const std::vector<TKVRecord*>& records) {
  archives::ExportOptions options = DefaultExportOptions(Runtime);
  std::string folder = ArchPlace().folder;
  if (gMultiExportDialog) {
    if (!gMultiExportDialog(Runtime, options, folder)) return kArchRefused;
  } else {
    TKVArchUi* ui = ArchUi();
    if (!ui || !ui->BrowseForFolder(IDS_ARCH_SELECT_FOLDER, folder)) return kArchRefused;
  }
  // Stops at the first failed record; files already written remain.
  for (TKVRecord* r : records)
    if (!WriteRecordTextFile(*r, options, folder)) return kArchRefused;
  return kArchOk;
}

bool TKVRecipe::CanSave() const {
  if (SourceKind != kArchSourcePc) return false;
  // True as soon as any record has unsaved edits on a PC source.
  for (int i = 0; i < Count; ++i)
    if (Record(i)->Changed()) return true;
  return false;
}

int TKVRecipe::DoSave() {
  if (SourceKind != kArchSourcePc) return kArchRefused;
  int result = kArchOk;
  for (int i = 0; i < Count; ++i)
    if (Record(i)->CanSave() && Record(i)->DoSave() != kArchOk) result = kArchWriteFailed;
  return result;
}

int TKVRecipe::AddNewRecord(const std::string& fileName, bool showErrors) {
  auto record = std::make_unique<TKVRecord>(Runtime, fileName);
  // The parent is set before loading because LoadFromStream needs Recipe().
  record->SetParent(this);
  // The record is loaded from the recipe's own source, and added only if that load succeeds.
  const int opened = SourceKind == kArchSourcePc ? record->OpenFile(Source, showErrors)
                                                 : record->ReadIn(Source, Port, showErrors);
  if (opened != kArchOk) return kArchRefused;
  Add(std::move(record));
  RefillViewer();
  return kArchOk;
}

int TKVRecipe::DoNew() {
  // A recipe with no source has nowhere to create the record.
  if (SourceKind == kArchSourceNone) return kArchWriteFailed;
  TKVArchUi* ui = ArchUi();
  std::string text = "record";
  if (!ui || !ui->InputQuery(ArchText(IDS_REC_NEW_CAPTION), ArchText(IDS_REC_NEW_PROMPT), text) || text.empty())
    return kArchRefused;
  // The name becomes part of a path on the PC or the device: checked like a rename.
  if (!IsSafeComponent(text, recipes::kMaxRecordName) || RecordDevicePath(Name, text).empty()) {
    ShowInvalidName(text);
    return kArchRefused;
  }
  const std::string fileName = text + kRecordExtension;
  // Duplicates are found only among records already listed.
  if (FindRecord(fileName)) {
    ArchMessageBox(ArchTextFmt(IDS_REC_EXISTS, text), kArchBoxError);
    return kArchNameExists;
  }
  std::vector<uint8_t> bytes;
  // The new record is the runtime's header for this recipe, so its values are the project
  // defaults.
  if (!Runtime || Runtime->WriteRecordHeader(Utf8ToUtf16(Name), &bytes) != 0) return kArchAccess;
  if (SourceKind == kArchSourcePc) {
    std::string error;
    const std::string path = Join(Source, fileName);
    if (recipes::SaveRecordFile(path, bytes, &error) != recipes::FileResult::kOk) {
      ArchMessageBox(path + "\r\n" + error, kArchBoxError);
      return kArchWriteFailed;
    }
  } else {
    TKVArchDevice* device = ArchDevice();
    if (!device || !device->DownloadRecords(Source, Port, Name, {{text, bytes}}, true, nullptr))
      return kArchWriteFailed;
  }
  // The new record is then read back from where it was written.
  return AddNewRecord(fileName, false) == kArchOk ? kArchOk : kArchRefused;
}

int TKVRecipe::DoDelete() { return DeleteRecords(Records(), true); }

int TKVRecipe::DoDownload() { return DownloadRecords(Records(), true); }

int TKVRecipe::DeleteRecords(const std::vector<TKVRecord*>& records, bool wholeRecipe) {
  // Also refused when the recipe has no source.
  if (records.empty() || SourceKind == kArchSourceNone) return kArchRefused;
  // "No" counts as success for a whole recipe but as refused for one record.
  if (ArchMessageBox(ArchText(IDS_REC_DELETE_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes)
    return wholeRecipe ? kArchOk : kArchRefused;
  int result = kArchOk;
  if (SourceKind == kArchSourcePc) {
    for (TKVRecord* r : records) {
      const std::string path = r->FilePath();
      // A file already missing counts as deleted; after Delete(r) the record object is gone.
      if (path.empty() || (::unlink(path.c_str()) != 0 && errno != ENOENT)) {
        result = kArchRefused;
        continue;
      }
      Delete(r);
    }
  } else {
    std::vector<std::string> names;
    std::vector<TKVRecord*> sent;
    for (TKVRecord* r : records) {
      // Records whose names cannot form a device path are skipped, and the mismatch below then
      // reports refused.
      if (RecordDevicePath(Name, r->GetName()).empty()) continue;
      names.push_back(r->GetName());
      sent.push_back(r);
    }
    TKVArchDevice* device = ArchDevice();
    const bool ok = device && device->DeleteRecords(Source, Port, Name, names, [&](size_t i) {
      // Each entry is nulled after deletion, so a repeated index does not delete a record twice.
      if (i < sent.size() && sent[i]) {
        Delete(sent[i]);
        sent[i] = nullptr;
      }
    });
    if (!ok || names.size() != records.size()) result = kArchRefused;
  }
  RefillViewer();
  if (Count == 0) SetIcons(kArchIconFolder);
  return result;
}

// On the PC the stored file bytes are copied with WriteNewFile, which does not overwrite; the copy
// is then loaded as a new record.
int TKVRecipe::CopyRecord(TKVRecord& record) {
  const std::string newName = AskRecordName(IDS_REC_COPY_CAPTION, IDS_REC_COPY_PROMPT, record.GetName());
  if (newName.empty()) return kArchRefused;
  const std::string newFile = newName + kRecordExtension;
  if (SourceKind == kArchSourcePc) {
    const std::string from = record.FilePath();
    std::vector<uint8_t> bytes;
    struct statx sx{};
    if (from.empty() || !ReadRegularFile(from, recipes::kMaxRecordFileSize, &bytes, &sx) ||
        !WriteNewFile(Join(Source, newFile), bytes))
      return kArchRefused;
  } else if (SourceKind == kArchSourceDevice) {
    TKVArchDevice* device = ArchDevice();
    if (!device || RecordDevicePath(Name, record.GetName()).empty() ||
        !device->CopyRecord(Source, Port, Name, record.GetName(), newName))
      return kArchRefused;
  } else {
    return kArchRefused;
  }
  return AddNewRecord(newFile, true);
}

// Device-sourced recipes download to their own address; others ask for an address starting from
// the last place used.
int TKVRecipe::DownloadRecords(const std::vector<TKVRecord*>& records, bool wholeRecipe) {
  const int failed = wholeRecipe ? kArchWriteFailed : kArchRefused;
  std::string address = Source;
  int port = Port;
  if (SourceKind != kArchSourceDevice) {
    TKVArchUi* ui = ArchUi();
    address = ArchPlace().address;
    port = ArchPlace().port;
    if (!ui || !ui->AskAddress(address, port)) return kArchRefused;
  }
  // Declining the confirmation returns kArchOk without sending anything.
  if (ArchMessageBox(ArchText(IDS_REC_DOWNLOAD_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes) return kArchOk;
  std::vector<TKVArchDevice::RecordFile> files;
  std::vector<TKVRecord*> sent;
  for (TKVRecord* r : records) {
    // Records that cannot be fetched or named for the device are skipped silently.
    if (!r->FetchContent() || RecordDevicePath(Name, r->GetName()).empty()) continue;
    files.push_back({r->GetName(), *r->CurrentData()});
    sent.push_back(r);
  }
  if (files.empty()) return kArchOk;
  TKVArchDevice* device = ArchDevice();
  const bool ok = device && device->DownloadRecords(address, port, Name, files, false, [&](size_t i) {
    // Only device-sourced records have their edits committed, since the device now holds them; PC
    // records keep their change flag.
    if (i < sent.size() && sent[i]->SourceKind == kArchSourceDevice) sent[i]->SetChanged(false);
  });
  RefillViewer();
  return ok ? kArchOk : failed;
}

// --- the list of recipes -------------------------------------------------------------

TKVRecList::TKVRecList(TKVPictoformRT* runtime) : TKVArchives(ContainerTag{}, kArchKindRecList) {
  // Creates one recipe per name the runtime reports, in its order, with the capacity from
  // GetArchiveCapacity(3).
  Runtime = runtime;
  Name = ArchText(IDS_ARCH_RECIPES);
  ShowChildren = true;
  const int n = runtime ? runtime->GetArchiveCapacity(3) : 0;
  if (n > 0) SetCapacity(n);
  for (int i = 0; i < n; ++i) Add(std::make_unique<TKVRecipe>(runtime, Utf16ToUtf8(runtime->GetRecipeName(i))));
}

void TKVRecList::Register() {
  // Registers the factory that creates this list for kArchKindRecList.
  SetListFactory(kArchKindRecList,
                 [](TKVPictoformRT* runtime) -> std::unique_ptr<TKVArchives> { return std::make_unique<TKVRecList>(runtime); });
}

TKVRecipe* TKVRecList::Recipe(int index) const { return static_cast<TKVRecipe*>(Item(index)); }

TKVRecipe* TKVRecList::FindRecipe(const std::string& name) const {
  for (int i = 0; i < Count; ++i)
    if (Recipe(i)->Name == name) return Recipe(i);
  return nullptr;
}

void TKVRecList::ReloadTexts() {
  Name = ArchText(IDS_ARCH_RECIPES);
  if (Node) Node->SetText(Name);
  TKVArchives::ReloadTexts();
  // Each record refreshes, so element texts follow the new language.
  for (int i = 0; i < Count; ++i)
    for (int k = 0; k < Recipe(i)->Count; ++k) Recipe(i)->Record(k)->RefreshView();
}

int TKVRecList::OpenFile(const std::string& folder, bool showErrors) {
  // An empty folder empties every recipe, and the list's own source is left as it was.
  if (folder.empty()) {
    for (int i = 0; i < Count; ++i) Recipe(i)->OpenFile("", showErrors);
    return kArchOk;
  }
  SourceKind = kArchSourcePc;
  Source = folder;
  Port = kDefaultArchPort;
  const std::string recipes = Join(folder, kRecipesFolder);
  // If the Recipes subfolder is missing, kArchAccess is returned with the list's source already
  // set to `folder`.
  if (!FolderExists(recipes)) return kArchAccess;
  for (int i = 0; i < Count; ++i) {
    // Each recipe reads from "<folder>/Recipes/<recipe name>".
    TKVRecipe* r = Recipe(i);
    // A recipe whose name cannot be a folder name has no records on the PC.
    r->OpenFile(IsSafeComponent(r->Name, recipes::kRecipeNameBytes) ? Join(recipes, r->Name) : std::string(),
                showErrors);
  }
  return kArchOk;
}

int TKVRecList::ReadIn(const std::string& address, int port, bool /*showErrors*/) {
  // Every recipe is emptied first, so recipes the device does not list end up without records.
  for (int i = 0; i < Count; ++i) Recipe(i)->OpenFile("", false);
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
  // Only recipes whose names can be a device folder are asked for.
  std::vector<TKVRecipe*> asked;
  // The record name "x" is a placeholder that only lets RecordDevicePath test the recipe name.
  for (int i = 0; i < Count; ++i)
    if (!RecordDevicePath(Recipe(i)->Name, "x").empty()) asked.push_back(Recipe(i));
  if (asked.empty()) return kArchOk;
  TKVArchDevice* device = ArchDevice();
  if (!device) return kArchAccess;
  // The device reads recipes in a chain: starting with the first name, each callback returns the
  // next name to ask for, or "" to stop. For asked = A, B, C, the callback for A returns "B", then
  // B returns "C", and C returns "".
  const int error = device->ReadInRecordLists(
      address, port, asked.front()->Name, [&](const std::string& name, const std::vector<uint8_t>& list) {
        // A name the list did not ask for ends the chain.
        auto it = std::find_if(asked.begin(), asked.end(), [&](TKVRecipe* r) { return r->Name == name; });
        if (it == asked.end()) return std::string();
        TKVRecipe* r = *it;
        r->SourceKind = kArchSourceDevice;
        r->Source = address;
        r->Port = port;
        r->LoadFromStream(&list, false);
        return it + 1 != asked.end() ? (*(it + 1))->Name : std::string();
      });
  return error != 0 ? kArchAccess : kArchOk;
}

int TKVRecList::DoSave() {
  if (Count == 0) return kArchOk;
  if (SourceKind == kArchSourcePc) {
    int result = kArchOk;
    // Saves only recipes with edits, through DoAction; any failure makes the result
    // kArchWriteFailed.
    for (int i = 0; i < Count; ++i)
      if (Recipe(i)->CanSave() && Recipe(i)->DoAction(kArchActionSave) != kArchOk) result = kArchWriteFailed;
    return result;
  }
  if (SourceKind != kArchSourceDevice) return kArchRefused;
  TKVArchUi* ui = ArchUi();
  std::string folder = ArchPlace().folder;
  // A device-sourced list is saved into a folder the user picks, which is remembered in ArchPlace
  // for next time.
  if (!ui || !ui->BrowseForFolder(IDS_ARCH_SELECT_FOLDER, folder) || !FolderExists(folder))
    return kArchRefused;
  ArchPlace().folder = folder;
  const std::string recipes = Join(folder, kRecipesFolder);
  if (!MakeFolder(recipes)) return kArchWriteFailed;
  // Each recipe fetches its records from the device and writes them under "Recipes/<recipe>";
  // their results are not collected.
  for (int i = 0; i < Count; ++i) Recipe(i)->SaveToFolder(recipes, true);
  return kArchOk;
}

}  // namespace kv
