/*
 * Loads alarm and event message archives from a file on the PC or from a device, decodes the raw
 * bytes into TKVMsgItem entries, and serves them as list rows with message texts. OpenFile and
 * ReadIn first record where the archive came from (SourceKind, Source, Port). They then hand the
 * bytes to LoadFromStream, which clears the entries, calls Decode and redraws the viewer. DoDelete
 * later uses the recorded source to remove the file or to ask the device to delete it. FillList
 * and SortMsgRows build sortable rows that borrow pointers into entries_, so they must be rebuilt
 * whenever the entries are cleared.
 */
#include "archives/ArchMessages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <unordered_map>

#include "archives/LogicalCompare.h"

#include "platform/FileIo.h"
#include "resources/StringTable.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/alarms/MessageArchive.h"

namespace kv {

namespace {
// One installed function serves every message archive, alarms and events alike; while none is set,
// DoExport gives kArchInvalid.
TKVArchMessages::ExportDialog gExportDialog = nullptr;

// The runtime's archive kind of the alarm (0) and event (1) archives.
int CapacityKind(bool alarms) { return alarms ? 0 : 1; }
}  // namespace

// Each field below the year takes two decimal digits, so a stamp of day 5, 06:07:08 ends the key
// in ...05060708. Numeric order then matches time order because month, day, hour, minute and
// second each stay under 100.
int64_t TKVMsgItem::TimeKey() const {
  const DateTime& t = TimeStamp;
  return ((((int64_t(t.year) * 100 + t.month) * 100 + t.day) * 100 + t.hour) * 100 + t.minute) * 100 + t.second;
}

// Bits are walked from 0 to 2, so letters appear in bit order. A set bit whose letter is 0 adds
// nothing, which covers the unused third letter of events. With letters A, B, C, flags 0b101 give
// "AC".
std::u16string TKVMsgItem::StatusText() const {
  std::u16string out;
  for (int bit = 0; bit < 3; ++bit)
    if ((StatusFlags & (1u << bit)) && StatusChars[size_t(bit)] != 0) out.push_back(StatusChars[size_t(bit)]);
  return out;
}

// Name comes from ReloadTexts, so construction and a later language switch fill it the same way.
TKVArchMessages::TKVArchMessages(TKVPictoformRT* runtime, int32_t kind) {
  Kind = kind;
  Runtime = runtime;
  ShowNode = true;
  ReloadTexts();
  SetIcons(kind == kArchKindAlarms ? kArchIconAlarms : kArchIconEvents);
}

// Resetting viewer_ in this body destroys the viewer while entries_ still exists, because members
// are destroyed only after the destructor body has run.
TKVArchMessages::~TKVArchMessages() { viewer_.reset(); }

TKVArchAlarms::TKVArchAlarms(TKVPictoformRT* runtime) : TKVArchMessages(runtime, kArchKindAlarms) {}
TKVArchEvents::TKVArchEvents(TKVPictoformRT* runtime) : TKVArchMessages(runtime, kArchKindEvents) {}

// Node may be null; in that case only Name changes.
void TKVArchMessages::ReloadTexts() {
  Name = ArchText(IsAlarms() ? IDS_ARCH_ALARMS : IDS_ARCH_EVENTS);
  if (Node) Node->SetText(Name);
}

void TKVArchMessages::SetExportDialog(ExportDialog dialog) { gExportDialog = dialog; }

// Every TKVMsgItem is freed here, so rows from an earlier FillList must be rebuilt; RefreshView
// lets the viewer do that.
void TKVArchMessages::ClearEntries() {
  entries_.clear();
  RefreshView();
}

// The entries are cleared first, so any failure leaves an empty archive. A null or empty stream is
// a valid empty archive. Without a runtime the result is kArchNothing, because capacity and
// signatures come from the project. Only kArchInvalid raises an error box.
int TKVArchMessages::LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) {
  ClearEntries();
  if (!stream || stream->empty()) return kArchOk;
  if (!Runtime) return kArchNothing;
  const int result = Decode(*stream);
  if (result == kArchInvalid && showErrors)
    ArchMessageBox(ArchTextFmt(IDS_ARCH_INVALID_FILE, ""), kArchBoxError);
  RefreshView();
  return result;
}

int TKVArchMessages::Decode(const std::vector<uint8_t>& stream) {
  const bool alarms = IsAlarms();
  const int capacity = Runtime->GetArchiveCapacity(CapacityKind(alarms));
  // The file must hold at least the header plus one record per slot of the project's ring. For
  // example, a capacity of 500 needs kFileHeaderSize + 500 × kRecordSize bytes. A negative
  // capacity counts as zero, so the size_t product cannot wrap.
  const size_t expected = alarms::kFileHeaderSize + alarms::kRecordSize * size_t(capacity > 0 ? capacity : 0);
  if (stream.size() < expected) return kArchInvalid;

  const int format = alarms ? Runtime->GetAlarmFormat() : Runtime->GetEventFormat();
  alarms::ArchiveContents contents;
  // The shared reader checks the header against the file (size, count, ring
  // offset); what the project says is checked here.
  if (!alarms::ReadArchive(stream, format, &contents)) return kArchInvalid;
  const bool signatureOk = alarms ? Runtime->IsAlarmArchiveSignature(contents.signature)
                                  : Runtime->IsEventArchiveSignature(contents.signature);
  // The ring must be exactly the project's size, so a file from a project with another capacity is
  // refused even when its bytes parse.
  if (!signatureOk || int(contents.capacity) != capacity) return kArchInvalid;

  // Alarms use three status letters and events two; an event's third letter stays 0, which
  // StatusText skips.
  std::array<char16_t, 3> letters{};
  for (int i = 0; i < (alarms ? 3 : 2); ++i)
    letters[size_t(i)] = alarms ? Runtime->GetAlarmStatusChar(i) : Runtime->GetEventStatusChar(i);

  // Decode returns kArchInvalid only before this point, so a refused file never leaves partial
  // entries behind.
  entries_.reserve(contents.records.size());
  for (const alarms::MessageRecord& r : contents.records) {
    auto e = std::make_unique<TKVMsgItem>();
    e->Number = r.number;
    e->StatusFlags = r.state;
    // Value is kept only for alarms, so event entries always hold 0.
    e->Value = alarms ? r.value : 0;
    e->TimeStamp = S7DateTimeToDateTime(r.stamp.data());
    // Each entry carries its own copy of the letters, so StatusText needs no runtime.
    e->StatusChars = letters;
    entries_.push_back(std::move(e));
  }
  return kArchOk;
}

// The source is recorded before the read, so it names this path even when the read fails.
int TKVArchMessages::OpenFile(const std::string& path, bool showErrors) {
  ClearEntries();
  if (path.empty()) return kArchOk;
  SourceKind = kArchSourcePc;
  Source = path;
  Port = kDefaultArchPort;

  // Read no more than the decoder looks at: the ring of the project's size
  // (one byte tells an empty file from a non-empty one without a project).
  size_t limit = 1;
  if (Runtime) {
    const int capacity = Runtime->GetArchiveCapacity(CapacityKind(IsAlarms()));
    limit = alarms::kFileHeaderSize + alarms::kRecordSize * size_t(capacity > 0 ? capacity : 0);
  }
  std::vector<uint8_t> bytes;
  bool readOk = false;
  // O_NONBLOCK keeps open from waiting on a FIFO, and the S_ISREG test then refuses anything that
  // is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A file shorter than the limit is read whole, and Decode then refuses it as too short. A
    // longer file is cut off at the limit.
    bytes.resize(std::min<size_t>(limit, size_t(st.st_size)));
    readOk = ReadAllAt(fd, bytes.data(), bytes.size(), 0) == FileIoResult::kOk;
  }
  // The descriptor is closed on every path, including when fstat fails or the file is not regular.
  if (fd >= 0) ::close(fd);
  if (!readOk) {
    if (showErrors) ArchMessageBox(ArchTextFmt(IDS_ARCH_OPEN_FAILED, path), kArchBoxError);
    // A read failure gives kArchAccess, which stays distinct from kArchInvalid for content that
    // does not decode.
    return kArchAccess;
  }
  return LoadFromStream(&bytes, showErrors);
}

int TKVArchMessages::ReadIn(const std::string& address, int port, bool showErrors) {
  ClearEntries();
  if (address.empty()) return kArchOk;
  SourceKind = kArchSourceDevice;
  Source = address;
  Port = port;
  TKVArchDevice* device = ArchDevice();
  // Without a device no transfer is tried; the entries stay cleared.
  if (!device) return kArchAccess;
  // Quietly (a whole set being read in), a missing file closes the dialog by
  // itself and gives an empty archive.
  TKVDeviceRead read = device->ReadInMessages(IsAlarms(), address, port, !showErrors);
  // The result depends only on the transfer's error state. A stream that does not decode shows up
  // as an empty archive, not as a failed read.
  if (read.received) LoadFromStream(&read.bytes, showErrors);
  return read.errorState != 0 ? kArchAccess : kArchOk;
}

// Returns true whenever a runtime and an entry exist, even when the runtime has no text for the
// number.
bool TKVArchMessages::GetMessageText(const TKVMsgItem* entry, uint16_t lcid, std::u16string& text) const {
  text.clear();
  if (!Runtime || !entry) return false;
  text = IsAlarms() ? Runtime->GetAlarmText(entry->Number, lcid) : Runtime->GetEventText(entry->Number, lcid);
  return true;
}

bool TKVArchMessages::FillList(std::vector<TKVMsgRow>& rows) const {
  rows.clear();
  if (!Runtime) return false;
  // All rows use the runtime's current language, read once for the whole list.
  const uint16_t lcid = Runtime->GetLanguage();
  // Archives repeat a few numbers many times: look each text up once.
  std::unordered_map<uint16_t, std::u16string> texts;
  rows.reserve(entries_.size());
  for (const auto& e : entries_) {
    auto it = texts.find(e->Number);
    if (it == texts.end()) {
      std::u16string text;
      GetMessageText(e.get(), lcid, text);
      // Empty texts are stored too, so a number without a text is not looked up again.
      it = texts.emplace(e->Number, std::move(text)).first;
    }
    // Each row copies the text but only borrows the entry pointer from entries_.
    rows.push_back(TKVMsgRow{e.get(), it->second});
  }
  return true;
}

namespace {
// Descending swaps the arguments of the comparison instead of reversing the result. stable_sort
// therefore keeps rows with equal keys in their original order in both directions.
template <class Key>
void SortBy(std::vector<TKVMsgRow>& rows, bool descending, Key key) {
  if (descending)
    std::stable_sort(rows.begin(), rows.end(), [&](const TKVMsgRow& a, const TKVMsgRow& b) { return key(b) < key(a); });
  else
    std::stable_sort(rows.begin(), rows.end(), [&](const TKVMsgRow& a, const TKVMsgRow& b) { return key(a) < key(b); });
}
}  // namespace

void SortMsgRows(std::vector<TKVMsgRow>& rows, int column, bool descending) {
  switch (column) {
    case kMsgColTime:
      SortBy(rows, descending, [](const TKVMsgRow& r) { return r.entry->TimeKey(); });
      break;
    case kMsgColId:
      SortBy(rows, descending, [](const TKVMsgRow& r) { return r.entry->Number; });
      break;
    case kMsgColStatus:
      // Rows sort by the whole flag byte, so flags 1 (came only) come before 3 (came and went).
      SortBy(rows, descending, [](const TKVMsgRow& r) { return r.entry->StatusFlags; });
      break;
    case kMsgColText: {
      // An archive holds few distinct texts: order those once in logical
      // order and sort the rows by their rank.
      std::unordered_map<std::u16string_view, uint32_t> rank;
      // The map's string_view keys point into the rows' own texts. That stays valid because the
      // rows are moved only at the end, after every rank lookup.
      for (const TKVMsgRow& r : rows) rank.emplace(r.text, 0);
      std::vector<std::u16string_view> distinct;
      distinct.reserve(rank.size());
      for (const auto& [text, unused] : rank) distinct.push_back(text);
      std::sort(distinct.begin(), distinct.end(),
                [](std::u16string_view a, std::u16string_view b) { return CompareLogical(a, b) < 0; });
      // Texts that differ only where the logical order does not look share a rank.
      uint32_t next = 0;
      for (size_t i = 0; i < distinct.size(); ++i) {
        // The rank rises only where two neighbours really differ in logical order. For example,
        // sorted texts "Pump 2", "Pump 10", "Pump 10 " could give ranks 0, 1, 1 if the comparer
        // treats the last two as equal.
        if (i > 0 && CompareLogical(distinct[i - 1], distinct[i]) != 0) ++next;
        rank[distinct[i]] = next;
      }
      // Keys are computed in advance, so the sort compares plain integers instead of hashing a
      // text on every comparison.
      std::vector<uint32_t> keys(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) keys[i] = rank[rows[i].text];
      // Sort an index permutation, then apply it.
      std::vector<uint32_t> order(rows.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
      if (descending)
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[b] < keys[a]; });
      else
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
      std::vector<TKVMsgRow> sorted;
      sorted.reserve(rows.size());
      // order is a permutation, so each row is moved exactly once into sorted.
      for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
      rows = std::move(sorted);
      break;
    }
    // An unknown column leaves the rows in their present order.
    default:
      break;
  }
}

// Export needs a loaded project and at least one entry.
bool TKVArchMessages::CanExport() const { return Runtime && Runtime->project() && !entries_.empty(); }

int TKVArchMessages::DoExport() {
  if (!CanExport() || !gExportDialog) return kArchInvalid;
  // The dialog's own result is passed through as the export result.
  return gExportDialog(*this);
}

int TKVArchMessages::DoDelete() {
  // An empty archive is refused before any question is asked.
  if (entries_.empty()) return kArchRefused;
  if (ArchMessageBox(ArchText(IDS_ARCH_MSG_DELETE_CONFIRM), kArchBoxQuestionYesNo) != kArchAnswerYes)
    return kArchRefused;
  if (SourceKind == kArchSourcePc) {
    std::remove(Source.c_str());  // a file already gone is as good as deleted
    ClearEntries();
    return kArchOk;
  }
  // For a device source the entries are cleared only when the device confirms the delete.
  if (SourceKind == kArchSourceDevice) {
    TKVArchDevice* device = ArchDevice();
    if (!device || !device->DeleteMessageArchive(Source, Port, IsAlarms())) return kArchRefused;
    ClearEntries();
    return kArchOk;
  }
  // An archive with no recorded source cannot be deleted.
  return kArchRefused;
}

}  // namespace kv
