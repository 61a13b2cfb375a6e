/*
 * Keeps the alarm and event message lists of a running project. Each cycle, AlarmStep and
 * EventStep compare the PLC bit area with the bits kept in a retained state block. They then add
 * or remove list entries, mark acknowledgements and queue archive records, and ArchiveStep writes
 * the queued records to the archive files. MessageTable reads a table section; SetUp (through
 * MessageLoader at load) checks the definitions, builds the number index, registers the areas with
 * the PLC data and finds or creates the state block and write buffer in the retain store. Every
 * later call parses the table again and wraps the block in State through Resolve, which fails when
 * SetUp left either missing, and the changed word tells the list objects that the list changed.
 */
#include "runtime/alarms/Alarms.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/S7DateTime.h"
#include "platform/Trace.h"
#include "runtime/HostWindow.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/format/DateTimeFormat.h"
#include "runtime/format/ValueFormat.h"

namespace kv::alarms {

namespace {

// Buzzer setting ids: 0 mutes every sound, 2 alarm came, 3 siren, 4 event came.
constexpr int kBuzzerAlarm = 2, kBuzzerSiren = 3, kBuzzerEvent = 4;

const char* KindName(MessageKind kind) { return kind == MessageKind::kAlarm ? "alarm" : "event"; }

// The same id names the project's directory entry (FindProjectTable) and the retained state block
// (SetUp), so a format 2 alarm table keeps its state under the format 2 alarm id.
int16_t StateBlockId(MessageKind kind, int format) {
  if (kind == MessageKind::kAlarm) return format == 1 ? kSectionAlarms1 : kSectionAlarms2;
  return format == 1 ? kSectionEvents1 : kSectionEvents2;
}

// The changed word: a change sets both bits; the step clears bit 1 when it
// ends, and the next cycle clears the word once bit 1 is gone, so the list
// objects see one change for one cycle even when it happened after the step
// (operator input runs at the end of the cycle).
constexpr uint16_t kChangedSet = 3;
// Trace: a change in the step sets 3, the step's end leaves 1, and the next FollowArea sees 1 < 2
// and writes 0. An operator acknowledgement after the step sets 3, which the next FollowArea
// keeps; that step's end makes it 1 and the cycle after clears it.
constexpr uint16_t kChangedPending = 2;

// Where the fields of a state block lie. Format 1 keeps fixed-size arrays
// with the counts at the end; format 2 puts the counts first and sizes the
// arrays from the table.
struct StateLayout {
  size_t bits = 0, bitBytes = 0;
  size_t unack = 0, unackBytes = 0;
  size_t list = 0, entrySize = 0, capacity = 0;
  size_t listCount = 0, unackCount = 0, changed = 0;
  size_t total = 0;
  // Entry fields: number (u8 in format 1, u16 in format 2), group (alarms),
  // time stamp, value.
  bool wideNumber = false;
  size_t group = 0, stamp = 0, value = 0;
};

// Format 2 example, an alarm table with a 4-byte area, a 4-byte acknowledge area and 10
// definitions: bits at 20, unack at 24, list at 28, total 28 + 10 × 16 = 188 bytes.
StateLayout LayoutOf(const MessageTable& t) {
  StateLayout L;
  const bool alarm = t.kind() == MessageKind::kAlarm;
  L.bitBytes = t.BitBytes();
  L.unackBytes = t.UnackBytes();
  if (t.format() == 1) {
    L.capacity = kFormat1MaxNumber;
    L.entrySize = 14;
    L.bits = 0;
    L.unack = L.bits + L.bitBytes;
    L.list = L.unack + L.unackBytes;
    L.listCount = L.list + L.capacity * L.entrySize;
    L.unackCount = L.listCount + 2;  // alarms only
    // Events have no unacknowledged count, so their changed word follows the list count directly.
    L.changed = alarm ? L.unackCount + 2 : L.listCount + 2;
    L.total = L.changed + 2;
    L.group = 1;
    L.stamp = 2;
    L.value = 10;
  } else {
    L.capacity = t.count();
    L.entrySize = alarm ? 16 : 14;
    L.listCount = 0;
    L.unackCount = 2;  // alarms only
    L.changed = alarm ? 4 : 2;
    L.bits = alarm ? 20 : 16;
    L.unack = L.bits + L.bitBytes;
    L.list = L.unack + L.unackBytes;
    L.total = L.list + L.capacity * L.entrySize;
    L.wideNumber = true;
    L.group = 2;
    L.stamp = alarm ? 4 : 2;
    L.value = alarm ? 12 : 10;
  }
  return L;
}

// The state block of one table, checked against its layout once.
class State {
 public:
  State() = default;
  State(std::span<uint8_t> block, const StateLayout& layout, bool alarm) : b_(block), L_(layout), alarm_(alarm) {}
  // Bit and Unack check the index against the bit count, but ToggleBit, Entry and the word
  // accessors rely on this size check and on their callers.
  bool valid() const { return !b_.empty() && b_.size() == L_.total; }

  bool Bit(size_t k) const { return k < L_.bitBytes * 8 && (b_[L_.bits + k / 8] >> (k % 8)) & 1; }
  void ToggleBit(size_t k) { b_[L_.bits + k / 8] ^= static_cast<uint8_t>(1u << (k % 8)); }
  uint8_t* Bits() { return b_.data() + L_.bits; }
  size_t BitBytes() const { return L_.bitBytes; }

  bool Unack(size_t k) const { return k < L_.unackBytes * 8 && (b_[L_.unack + k / 8] >> (k % 8)) & 1; }
  // False when the alarm's bit lies outside the unacknowledged bits.
  bool SetUnack(size_t k, bool on) {
    if (k >= L_.unackBytes * 8) return false;
    uint8_t& byte = b_[L_.unack + k / 8];
    const uint8_t m = static_cast<uint8_t>(1u << (k % 8));
    byte = on ? static_cast<uint8_t>(byte | m) : static_cast<uint8_t>(byte & ~m);
    return true;
  }
  const uint8_t* UnackBits() const { return b_.data() + L_.unack; }
  size_t UnackBytes() const { return L_.unackBytes; }

  uint16_t Word(size_t at) const { return GetLE16(b_.data() + at); }
  void SetWord(size_t at, uint16_t v) { PutLE16(b_.data() + at, v); }
  // The stored count is capped at the capacity, so a damaged count never walks past the list.
  size_t Count() const { return std::min<size_t>(Word(L_.listCount), L_.capacity); }
  // Event blocks have no unacknowledged count; reads give 0 and writes are ignored.
  uint16_t UnackCount() const { return alarm_ ? Word(L_.unackCount) : uint16_t{0}; }
  void SetUnackCount(uint16_t v) {
    if (alarm_) SetWord(L_.unackCount, v);
  }
  uint16_t Changed() const { return Word(L_.changed); }
  void SetChanged(uint16_t v) { SetWord(L_.changed, v); }
  void MarkChanged() { SetChanged(static_cast<uint16_t>(Changed() | kChangedSet)); }

  uint8_t* Entry(size_t i) { return b_.data() + L_.list + i * L_.entrySize; }
  const uint8_t* Entry(size_t i) const { return b_.data() + L_.list + i * L_.entrySize; }
  uint16_t Number(size_t i) const { return L_.wideNumber ? GetLE16(Entry(i)) : Entry(i)[0]; }
  uint8_t Group(size_t i) const { return alarm_ ? Entry(i)[L_.group] : uint8_t{0}; }
  // Numbers start at 1 and map to bit number - 1; an entry with number 0 reads as neither active
  // nor unacknowledged.
  void Read(size_t i, ActiveEntry* e) const {
    const uint8_t* p = Entry(i);
    e->number = Number(i);
    e->group = Group(i);
    std::memcpy(e->stamp.data(), p + L_.stamp, 8);
    e->value = GetLE32(p + L_.value);
    e->active = e->number >= 1 && Bit(size_t(e->number) - 1);
    e->unacknowledged = e->number >= 1 && Unack(size_t(e->number) - 1);
  }
  // False when the list is full (a damaged block; each number is listed once).
  bool Append(uint16_t number, uint8_t group, const std::array<uint8_t, 8>& stamp, uint32_t value) {
    const size_t n = Count();
    if (n >= L_.capacity) return false;
    uint8_t* p = Entry(n);
    // The whole entry is zeroed first, so bytes its fields do not cover (the group slot of an
    // event entry) hold 0.
    std::memset(p, 0, L_.entrySize);
    if (L_.wideNumber) PutLE16(p, number);
    else p[0] = static_cast<uint8_t>(number);
    if (alarm_) p[L_.group] = group;
    std::memcpy(p + L_.stamp, stamp.data(), 8);
    PutLE32(p + L_.value, value);
    SetWord(L_.listCount, static_cast<uint16_t>(n + 1));
    return true;
  }
  void Remove(size_t i) {
    const size_t n = Count();
    if (i >= n) return;
    // Shifts the later entries down one place to keep list order, then zeroes the freed last slot.
    std::memmove(Entry(i), Entry(i + 1), (n - i - 1) * L_.entrySize);
    std::memset(Entry(n - 1), 0, L_.entrySize);
    SetWord(L_.listCount, static_cast<uint16_t>(n - 1));
  }
  // Index of the first entry of `number`, or Count().
  size_t Find(uint16_t number) const {
    const size_t n = Count();
    for (size_t i = 0; i < n; ++i)
      if (Number(i) == number) return i;
    return n;
  }
  void Clear() {
    // Zeroes bits, unacknowledged bits, counts and list; MarkChanged then sets the changed word
    // again so the list objects see the clear.
    std::fill(b_.begin(), b_.end(), uint8_t{0});
    MarkChanged();
  }

 private:
  std::span<uint8_t> b_;
  StateLayout L_;
  bool alarm_ = false;
};

std::span<uint8_t> StateBlock(const RuntimeContext& ctx, MessageKind kind) {
  return kind == MessageKind::kAlarm ? ctx.alarmState : ctx.eventState;
}

std::span<uint8_t> ArchiveBuffer(const RuntimeContext& ctx, MessageKind kind) {
  return kind == MessageKind::kAlarm ? ctx.alarmArchiveBuffer : ctx.eventArchiveBuffer;
}

std::vector<uint16_t>& DefinitionIndex(RuntimeContext& ctx, MessageKind kind) {
  return kind == MessageKind::kAlarm ? ctx.alarmDefinitionIndex : ctx.eventDefinitionIndex;
}

// The definition of `number` through the index made at set-up; a table set
// up without one is searched.
bool FindDefinition(const RuntimeContext& ctx, const MessageTable& t, int number, MessageDefinition* d) {
  const std::vector<uint16_t>& index =
      t.kind() == MessageKind::kAlarm ? ctx.alarmDefinitionIndex : ctx.eventDefinitionIndex;
  // An empty index means SetUp did not run for this table, so the definitions are scanned
  // linearly.
  if (index.empty()) return t.Find(number, d);
  // The index holds definition position + 1, with 0 marking an unused number; index[7] == 3 means
  // definition 2 has number 7. The number read back is checked again.
  if (number < 1 || size_t(number) >= index.size() || index[size_t(number)] == 0) return false;
  return t.Definition(index[size_t(number)] - 1u, d) && d->number == number;
}

// The table in the image and its state; false when either is missing.
bool Resolve(const RuntimeContext& ctx, MessageKind kind, MessageTable* t, State* s) {
  const bool alarm = kind == MessageKind::kAlarm;
  const ImageSection& sec = alarm ? ctx.loaded.alarms : ctx.loaded.events;
  const int format = alarm ? ctx.loaded.alarmFormat : ctx.loaded.eventFormat;
  // Tables rejected by SetUp have format 0 here, so every query and step built on Resolve does
  // nothing for them.
  if (!ctx.image || !sec.present() || format == 0) return false;
  // The table is parsed anew on each call; only the state span lives on in the context.
  if (!t->Parse(ctx.image->At(sec.offset, sec.size), kind, format)) return false;
  *s = State(StateBlock(ctx, kind), LayoutOf(*t), alarm);
  return s->valid();
}

// The time stamp of this cycle's changes, taken at the first one.
class TimeStamp {
 public:
  explicit TimeStamp(RuntimeContext& ctx) : ctx_(ctx) {}
  // The first call in a step reads the clock (the PLC's with time sync, else local time), and
  // later calls return that same stamp, so all changes of one step carry one time.
  const std::array<uint8_t, 8>& Get() {
    if (taken_) return b_;
    taken_ = true;
    if (ctx_.timeSync && ctx_.plc) ctx_.plc->GetPlcClock(b_.data());
    else DateTimeToS7DateTime(LocalNow(), b_.data());
    b_[6] = 0;  // the message stamp carries no milliseconds
    return b_;
  }

 private:
  RuntimeContext& ctx_;
  bool taken_ = false;
  std::array<uint8_t, 8> b_{};
};

uint32_t ReadValue(RuntimeContext& ctx, const MessageDefinition& d) {
  int32_t v = 0;
  // A missing value reference, missing PLC data or a failed read gives 0 rather than failing the
  // change.
  if (!d.HasValue() || !ctx.plc || ctx.plc->GetValue(d.value, &v) != 0) return 0;
  return static_cast<uint32_t>(v);
}

void Record(RuntimeContext& ctx, MessageKind kind, int format, uint16_t number, uint8_t state,
            const std::array<uint8_t, 8>& stamp, uint32_t value) {
  const std::span<uint8_t> buffer = ArchiveBuffer(ctx, kind);
  // Without a write buffer (no retain store, archive capacity 0 or a full store at set-up) the
  // record is dropped.
  if (buffer.size() < kWriteBufferSize) return;
  MessageRecord r;
  r.stamp = stamp;
  r.state = state;
  r.number = number;
  r.value = value;
  AppendToWriteBuffer(buffer, r, format);
}

// Reads the area into `buf`; the bytes past the area's length stay 0.
bool ReadArea(RuntimeContext& ctx, const TDMGR_VarRef& area, std::array<uint8_t, kMaxAreaBytes>& buf) {
  buf.fill(0);
  // Areas larger than the buffer are refused; Parse already rejects such tables.
  if (!ctx.plc || !area.IsVariable() || area.size > buf.size()) return false;
  return ctx.plc->GetBytes(area, std::span<uint8_t>(buf.data(), area.size)) == 0;
}

// Calls fn(k, nowSet) for every bit k where `area` differs from the stored
// bits, in ascending order, after toggling the stored bit. Words of 32 bits
// that did not change are passed over whole.
template <typename Fn>
void ForEachChange(State& s, const uint8_t* area, size_t areaBytes, Fn fn) {
  // Only bytes covered by both the area and the stored bits are compared; extra area bytes are
  // ignored.
  const size_t n = std::min(areaBytes, s.BitBytes());
  uint8_t* bits = s.Bits();
  for (size_t w = 0; w < n; w += 4) {
    const size_t len = std::min<size_t>(4, n - w);
    if (std::memcmp(bits + w, area + w, len) == 0) continue;
    for (size_t i = w; i < w + len; ++i) {
      uint8_t diff = static_cast<uint8_t>(bits[i] ^ area[i]);
      // Example: stored byte 1 is 0x05 and the area byte is 0x04; diff 0x01 gives k = 8, the
      // stored bit is toggled to 0, and fn(8, false) runs, meaning number 9 went.
      for (int b = 0; diff != 0; ++b, diff = static_cast<uint8_t>(diff >> 1)) {
        if (!(diff & 1)) continue;
        const size_t k = i * 8 + size_t(b);
        s.ToggleBit(k);
        fn(k, s.Bit(k));
      }
    }
  }
}

void StopSiren(RuntimeContext& ctx) {
  // Clears only the sounding flag; the setting's on bit stays.
  if (uint8_t* siren = FindBuzzerSetting(ctx, kBuzzerSiren)) siren[1] &= static_cast<uint8_t>(~0x01);
}

// Buzzer entry: u8 id, u8 flags (bit 7 on, bit 0 sounding), u16 period (ms),
// u16 start time (low 16 bits of the clock).
void RunSiren(RuntimeContext& ctx, bool pending) {
  uint8_t* siren = FindBuzzerSetting(ctx, kBuzzerSiren);
  if (!siren) return;
  // Muted sound or a switched-off siren clears the sounding flag at once, whatever is pending.
  if (SoundMuted(ctx) || !(siren[1] & kBuzzerSettingOn)) {
    siren[1] &= static_cast<uint8_t>(~0x01);
    return;
  }
  if (!pending) return;
  const uint16_t now = static_cast<uint16_t>(ctx.now);
  // Unsigned 16-bit subtraction handles the clock's wrap: start 65530 and now 5 give elapsed 11.
  const uint16_t elapsed = static_cast<uint16_t>(now - GetLE16(siren + 4));
  // While sounding, the buzzer repeats once per period; the first pending call after it stopped
  // buzzes at once.
  if ((siren[1] & 0x01) && elapsed < GetLE16(siren + 2)) return;
  Buzz(ctx, kBuzzerSiren);
  siren[1] |= 0x01;
  PutLE16(siren + 4, now);
}

void AcknowledgeGroupIn(RuntimeContext& ctx, const MessageTable& t, State& s, int group, bool byOperator) {
  if (ctx.ackThroughPlc && byOperator) {
    // The PLC decides: its acknowledge bits come back through the alarm step.
    bool any = false;
    for (size_t i = 0; i < s.Count(); ++i) {
      const uint16_t n = s.Number(i);
      if (s.Group(i) != group || n == 0 || !s.Unack(n - 1u)) continue;
      // The write bracket opens only at the first alarm to acknowledge, so a group with nothing
      // pending sends nothing; each bit written is the alarm number minus one.
      if (!any && ctx.plc) ctx.plc->BeginWrite();
      any = true;
      if (ctx.plc) ctx.plc->WriteBit(t.ackArea(), n - 1);
    }
    if (any && ctx.plc) {
      ctx.plc->EndWrite();
      ctx.plc->PollBackgroundNow();
    }
    return;
  }
  TimeStamp stamp(ctx);
  // Here i advances only when the entry stays, because Remove shifts the next entry into slot i.
  for (size_t i = 0; i < s.Count();) {
    const uint16_t n = s.Number(i);
    if (s.Group(i) != group || n == 0 || !s.Unack(n - 1u)) {
      ++i;
      continue;
    }
    s.SetUnack(n - 1u, false);
    // Keeps the count from going below 0 if it and the bits ever disagree.
    if (s.UnackCount() > 0) s.SetUnackCount(static_cast<uint16_t>(s.UnackCount() - 1));
    s.MarkChanged();
    Record(ctx, MessageKind::kAlarm, t.format(), n, kStateAcknowledged, stamp.Get(), 0);
    // An alarm that already went leaves the list once acknowledged; one still active stays, now
    // shown acknowledged.
    if (!s.Bit(n - 1u)) {
      s.Remove(i);
      continue;
    }
    ++i;
  }
}

// Drops the entries a reconnect finds neither active nor unacknowledged.
void DropStale(State& s) {
  for (size_t i = 0; i < s.Count();) {
    const uint16_t n = s.Number(i);
    // Entries with number 0 are dropped too, since they map to no bit.
    if (n == 0 || (!s.Bit(n - 1u) && !s.Unack(n - 1u))) {
      s.Remove(i);
      continue;
    }
    ++i;
  }
}

// Runs at every load of the image. It first resets the context's state span, write buffer and
// index, so a step that fails below leaves the table inactive rather than pointing at old memory.
void SetUp(RuntimeContext& ctx, MessageKind kind, int format, std::span<const uint8_t> section) {
  const bool alarm = kind == MessageKind::kAlarm;
  std::span<uint8_t>& stateRef = alarm ? ctx.alarmState : ctx.eventState;
  std::span<uint8_t>& bufferRef = alarm ? ctx.alarmArchiveBuffer : ctx.eventArchiveBuffer;
  stateRef = {};
  bufferRef = {};
  std::vector<uint16_t>& index = DefinitionIndex(ctx, kind);
  index.clear();
  MessageTable t;
  const char* why = "";
  if (!t.Parse(section, kind, format, &why)) {
    TraceFmt("VISU: %s table (format %d) skipped: %s", KindName(kind), format, why);
    // Clearing the loaded section makes Resolve and TableOf fail, so every later step and query
    // for this kind does nothing.
    if (alarm) {
      ctx.loaded.alarms = {};
      ctx.loaded.alarmFormat = 0;
    } else {
      ctx.loaded.events = {};
      ctx.loaded.eventFormat = 0;
    }
    return;
  }

  // Entries that never count, said once per connect.
  const RecordReader r(section);
  const size_t head = alarm ? kAlarmHeaderSize : kEventHeaderSize;
  const size_t defSize = format == 1 ? 18 : 20;
  // Numbers run 1..MaxNumber. `seen` keeps the first definition of a number, which FindDefinition
  // then returns, and the index grows only up to the highest number used.
  std::vector<bool> seen(size_t(t.MaxNumber()) + 1);
  for (size_t i = 0; i < t.count(); ++i) {
    const size_t at = head + i * defSize;
    const int number = format == 1 ? r.U8(at) : r.I16(at);
    if (number < 1 || number > t.MaxNumber()) {
      TraceFmt("VISU: %s definition %zu: number %d outside 1-%d, skipped", KindName(kind), i, number, t.MaxNumber());
      continue;
    }
    if (seen[size_t(number)]) {
      TraceFmt("VISU: %s definition %zu: number %d defined before, skipped", KindName(kind), i, number);
      continue;
    }
    seen[size_t(number)] = true;
    if (index.size() <= size_t(number)) index.resize(size_t(number) + 1, 0);
    index[size_t(number)] = static_cast<uint16_t>(i + 1);
    MessageDefinition d;
    t.Definition(i, &d);
    // A text outside the file is only reported; the message still counts.
    if (d.textSize != 0 && ctx.project && ctx.project->View(d.textOffset, d.textSize).empty())
      TraceFmt("VISU: %s %d: text block (offset %u, %u bytes) outside the file, shown empty", KindName(kind), number,
               unsigned(d.textOffset), unsigned(d.textSize));
  }
  // In format 2 the unacknowledged bits are sized from the acknowledge area, so alarms beyond it
  // can never be marked unacknowledged (SetUnack returns false).
  if (alarm && format == 2 && t.ackArea().size < t.area().size)
    TraceFmt("VISU: alarm acknowledge area (%u bytes) shorter than the alarm area (%u bytes)",
             unsigned(t.ackArea().size), unsigned(t.area().size));

  if (ctx.plc) {
    // Both areas go on the background channel, which the steps read back through ReadArea.
    ctx.plc->AddVariable(kChannelBackground, t.area());
    if (alarm) ctx.plc->AddVariable(kChannelBackground, t.ackArea());
  }
  // Without a retain store the table is parsed but its state stays empty, so the steps do nothing.
  if (!ctx.retain) return;

  const int16_t id = StateBlockId(kind, format);
  const size_t size = StateSize(t);
  std::span<uint8_t> block = ctx.retain->Find(id);
  if (!block.empty()) {
    // A retained block sized for another table is left untouched and the state stays inactive,
    // rather than being reinterpreted.
    if (block.size() != size) {
      TraceFmt("VISU: %s state block of %zu bytes does not fit the table (%zu), inactive", KindName(kind),
               block.size(), size);
      return;
    }
    State s(block, LayoutOf(t), alarm);
    // A retained block is reused as it stands, apart from the stale entries.
    DropStale(s);
  } else {
    // Retain blocks have a 16-bit size, so a larger state gets no block.
    block = size <= 0xFFFF ? ctx.retain->Create(id, static_cast<uint16_t>(size)) : std::span<uint8_t>{};
    if (block.empty()) {
      TraceFmt("VISU: retain store full, %s state inactive", KindName(kind));
      return;
    }
    std::fill(block.begin(), block.end(), uint8_t{0});
  }
  stateRef = block;

  // Capacity 0 means the table is not archived, so no write buffer is made.
  if (t.capacity() == 0) return;
  const int16_t bufferId = static_cast<int16_t>(alarm ? kAlarmWriteBufferId : kEventWriteBufferId);
  std::span<uint8_t> buffer = ctx.retain->Find(bufferId);
  if (buffer.empty()) {
    buffer = ctx.retain->Create(bufferId, static_cast<uint16_t>(kWriteBufferSize));
    if (!buffer.empty()) ResetWriteBuffer(buffer);
  }
  // Covers both a failed Create and a kept buffer of another size.
  if (buffer.size() != kWriteBufferSize) {
    TraceFmt("VISU: no archive write buffer for the %s table", KindName(kind));
    return;
  }
  bufferRef = buffer;
}

// --- message lines -------------------------------------------------------------------

class LineOut {
 public:
  explicit LineOut(std::span<char16_t> out) : out_(out) {
    // Output is NUL-terminated from the start, so an empty result is an empty string.
    if (!out_.empty()) out_[0] = 0;
  }
  void Part() {
    // A space goes before every part but the first.
    if (parts_++ > 0) Put(u' ');
  }
  void Put(char16_t c) {
    // One slot is kept for the terminator; characters past it are dropped silently.
    if (len_ + 1 >= out_.size()) return;
    out_[len_++] = c;
    out_[len_] = 0;
  }
  // 8-bit text of the formatters (Windows-1252; they print ASCII).
  void Ansi(const char* s) {
    for (; *s; ++s) Put(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  }
  void Text(std::span<const uint8_t> block, uint16_t lcid) {
    if (len_ + 1 >= out_.size()) return;
    // CopyText gets the room left minus the terminator and returns how many characters it wrote.
    len_ += CopyText(block, lcid, out_.subspan(len_, out_.size() - len_ - 1));
    out_[len_] = 0;
  }
  size_t size() const { return len_; }

 private:
  std::span<char16_t> out_;
  size_t len_ = 0;
  int parts_ = 0;
};

struct LineParts {
  std::array<uint8_t, 8> stamp{};
  uint16_t number = 0;
  std::array<bool, 3> status{};
  bool showValue = false;
  uint32_t value = 0;
};

size_t FormatLine(const RuntimeContext& ctx, const MessageTable& t, const LineParts& p, uint8_t columns,
                  std::span<char16_t> out) {
  LineOut line(out);
  char buf[kFormatTextMin + 4];
  if (columns & (kColumnDate | kColumnTime)) {
    // Date and time share one part; -1 leaves out the one whose column is off.
    FormatTimeStamp(p.stamp.data(), (columns & kColumnDate) ? t.dateFormat() : -1,
                    (columns & kColumnTime) ? t.timeFormat() : -1, buf);
    line.Part();
    line.Ansi(buf);
  }
  if (columns & kColumnStatus) {
    line.Part();
    const int chars = t.kind() == MessageKind::kAlarm ? 3 : 2;
    // Alarms show three status characters and events two; a clear bit shows a space, so the column
    // keeps its width.
    for (int bit = 0; bit < chars; ++bit) line.Put(p.status[size_t(bit)] ? t.StatusChar(bit) : u' ');
  }
  if (columns & kColumnNumber) {
    std::snprintf(buf, sizeof buf, "%u", unsigned(p.number));
    line.Part();
    line.Ansi(buf);
  }
  MessageDefinition d;
  const bool defined = FindDefinition(ctx, t, p.number, &d);
  if (columns & kColumnText) {
    line.Part();
    if (!defined) line.Ansi("???");
    else if (ctx.project && d.textSize != 0) line.Text(ctx.project->View(d.textOffset, d.textSize), ctx.Language());
  }
  // The value needs its column, a definition with a value reference, a line that shows values, and
  // formatter output longer than zero.
  if ((columns & kColumnValue) && defined && d.HasValue() && p.showValue &&
      FormatValue(d.value.type, p.value, 0, 0, 0, buf) > 0) {
    line.Part();
    line.Ansi(buf);
  }
  return line.size();
}

bool TableOf(const RuntimeContext& ctx, MessageKind kind, MessageTable* t) {
  const bool alarm = kind == MessageKind::kAlarm;
  const ImageSection& sec = alarm ? ctx.loaded.alarms : ctx.loaded.events;
  const int format = alarm ? ctx.loaded.alarmFormat : ctx.loaded.eventFormat;
  // Unlike Resolve, this needs no state block, so archive lines are formatted even when the state
  // is inactive.
  return ctx.image && sec.present() && format != 0 && t->Parse(ctx.image->At(sec.offset, sec.size), kind, format);
}

}  // namespace

// --- the table ---------------------------------------------------------------------

bool MessageTable::Parse(std::span<const uint8_t> section, MessageKind kind, int format, const char** why) {
  // Cleared first, so a failed parse leaves format 0, which every accessor treats as no table.
  format_ = 0;
  section_ = {};
  const char* dummy = nullptr;
  // reason writes through to *why, or into a local when the caller passed none.
  const char*& reason = why ? *why : dummy;
  // The comma expression stores the reason and returns false.
  if (format != 1 && format != 2) return reason = "unknown table format", false;
  kind_ = kind;
  const bool alarm = kind == MessageKind::kAlarm;
  const RecordReader r(section);
  const size_t head = alarm ? kAlarmHeaderSize : kEventHeaderSize;
  if (!r.Has(0, head)) return reason = "shorter than its header", false;
  // Event tables have two status characters; the third is set to a space.
  status_ = {r.U16(6), r.U16(8), alarm ? r.U16(10) : uint16_t{' '}};
  dateFormat_ = r.U8(alarm ? 12 : 10);
  timeFormat_ = r.U8(alarm ? 13 : 11);
  const auto area = r.Var(alarm ? 14 : 12);
  // Events read no acknowledge area; ack holds an empty reference and the loop below skips it.
  const auto ack = alarm ? r.Var(24) : std::optional<TDMGR_VarRef>(TDMGR_VarRef{});
  count_ = r.U16(alarm ? 34 : 22);
  capacity_ = r.U16(alarm ? 36 : 24);
  if (!area || !ack) return reason = "variable reference unreadable", false;
  const size_t defSize = format == 1 ? 18 : 20;
  // All definitions must lie inside the section; 10 format 2 alarms need the header plus 200
  // bytes.
  if (!r.Has(head, size_t(count_) * defSize)) return reason = "definition count runs past the section", false;
  for (const TDMGR_VarRef* v : {&*area, alarm ? &*ack : nullptr}) {
    if (!v) continue;
    // Each bit area must be a variable of 1 to kMaxAreaBytes bytes, so one read fills it.
    if (v->size == 0 || !v->IsVariable()) return reason = "bit area of length 0", false;
    if (v->size > kMaxAreaBytes) return reason = "bit area larger than one PLC read", false;
  }
  area_ = *area;
  ackArea_ = *ack;
  section_ = section;
  format_ = format;
  return true;
}

char16_t MessageTable::StatusChar(int bit) const {
  // Bits outside 0-2, and bit 2 of an event table, give a space.
  if (bit < 0 || bit > 2 || (bit == 2 && kind_ != MessageKind::kAlarm)) return u' ';
  return static_cast<char16_t>(status_[size_t(bit)]);
}

size_t MessageTable::BitBytes() const {
  if (format_ == 0) return 0;
  // Format 1 has a fixed bit array; format 2 takes one bit per bit of the PLC area.
  return format_ == 1 ? kFormat1Bytes : area_.size;
}

size_t MessageTable::UnackBytes() const {
  if (format_ == 0 || kind_ != MessageKind::kAlarm) return 0;
  return format_ == 1 ? kFormat1Bytes : ackArea_.size;
}

bool MessageTable::Definition(size_t i, MessageDefinition* d) const {
  if (format_ == 0 || i >= count_) return false;
  const RecordReader r(section_);
  // Definition i starts at the header size plus i definition sizes.
  const size_t at = HeaderSize() + i * DefinitionSize();
  if (!r.Has(at, DefinitionSize())) return false;
  const bool alarm = kind_ == MessageKind::kAlarm;
  int number;
  if (format_ == 1) {
    number = r.U8(at);
    d->group = alarm ? r.U8(at + 1) : uint8_t{0};
    d->value = r.Var(at + 2).value_or(TDMGR_VarRef{});
    d->textSize = r.U16(at + 12);
    d->textOffset = r.U32(at + 14);
  } else {
    number = r.I16(at);
    d->group = alarm ? r.U8(at + 2) : uint8_t{0};
    d->value = r.Var(at + 4).value_or(TDMGR_VarRef{});
    d->textSize = r.U16(at + 14);
    d->textOffset = r.U32(at + 16);
  }
  d->number = static_cast<uint16_t>(number);
  // The fields are filled even for an out-of-range number, which then returns false.
  return number >= 1 && number <= MaxNumber();
}

bool MessageTable::Find(int number, MessageDefinition* d) const {
  if (format_ == 0 || number < 1 || number > MaxNumber()) return false;
  // Only the number is read while searching; archive texts look up every row.
  const RecordReader r(section_);
  for (size_t i = 0; i < count_; ++i) {
    const size_t at = HeaderSize() + i * DefinitionSize();
    if (!r.Has(at, DefinitionSize())) return false;  // the rest lies outside the section too
    // Definition reads the row again, which also checks the number's range.
    if ((format_ == 1 ? int(r.U8(at)) : int(r.I16(at))) == number) return Definition(i, d);
  }
  return false;
}

// Gives 0 for a table that did not parse, so no block is sized for it.
size_t StateSize(const MessageTable& table) { return table.valid() ? LayoutOf(table).total : 0; }

bool FindProjectTable(const ProjectFile& project, MessageKind kind, MessageTable* table) {
  const DirectoryEntry* found = nullptr;
  int format = 0;
  // The last directory entry of either format wins, and its format decides the parse.
  for (const DirectoryEntry& e : project.entries()) {
    const int f = e.id == StateBlockId(kind, 1) ? 1 : e.id == StateBlockId(kind, 2) ? 2 : 0;
    if (f == 0) continue;
    found = &e;
    format = f;
  }
  if (!found) return false;
  const std::span<const uint8_t> section = project.View(found->offset, found->size);
  return !section.empty() && table->Parse(section, kind, format);
}

void MessageLoader::AlarmsLoaded(int format, std::span<uint8_t> section) {
  SetUp(ctx_, MessageKind::kAlarm, format, section);
}

void MessageLoader::EventsLoaded(int format, std::span<uint8_t> section) {
  SetUp(ctx_, MessageKind::kEvent, format, section);
}

// --- the cycle ----------------------------------------------------------------------

// What both steps begin with: the stored bits follow the area as the data
// manager last read it, and fn(bit, number, definition, set, stamp) runs for
// each changed bit that has a definition, the list marked changed. False
// (nothing done) without the table, its state or a read of the area.
template <typename Fn>
bool FollowArea(RuntimeContext& ctx, MessageKind kind, MessageTable& t, State& s, Fn&& fn) {
  if (!Resolve(ctx, kind, &t, &s)) return false;
  // Runs before the area is read: a word left at 1 by the last step is cleared here, while one at
  // 3, set after that step, survives one more cycle.
  if (s.Changed() < kChangedPending) s.SetChanged(0);
  std::array<uint8_t, kMaxAreaBytes> area;
  if (!ReadArea(ctx, t.area(), area)) return false;
  TimeStamp stamp(ctx);
  ForEachChange(s, area.data(), t.area().size, [&](size_t k, bool set) {
    const uint16_t n = static_cast<uint16_t>(k + 1);
    MessageDefinition d;
    // Bits without a definition are toggled but raise no change, no record and no entry.
    if (!FindDefinition(ctx, t, n, &d)) return;
    s.MarkChanged();
    fn(k, n, d, set, stamp);
  });
  return true;
}

void AlarmStep(RuntimeContext& ctx) {
  MessageTable t;
  State s;
  int came = 0;
  const auto change = [&](size_t k, uint16_t n, const MessageDefinition& d, bool set, TimeStamp& stamp) {
    if (set) {
      // Removes any entry of the same number still listed (gone but unacknowledged), so the number
      // is listed once, at the end, with the new stamp.
      for (size_t i = s.Find(n); i < s.Count(); i = s.Find(n)) s.Remove(i);
      const uint32_t value = ReadValue(ctx, d);
      s.Append(n, d.group, stamp.Get(), value);
      // Group 0 alarms need no acknowledgement and are archived as came-without-ack. Other alarms
      // set their unacknowledged bit, counted only when the bit fits the acknowledge area.
      if (d.group != 0 && !s.Unack(k) && s.SetUnack(k, true))
        s.SetUnackCount(static_cast<uint16_t>(s.UnackCount() + 1));
      Record(ctx, MessageKind::kAlarm, t.format(), n, d.group != 0 ? kStateCame : kStateCameNoAck, stamp.Get(), value);
      ++came;
    } else {
      Record(ctx, MessageKind::kAlarm, t.format(), n, kStateWent, stamp.Get(), 0);
      // A gone alarm still waiting for acknowledgement stays listed. When the number is not
      // listed, Find returns Count(), which Remove ignores.
      if (!s.Unack(k)) s.Remove(s.Find(n));
    }
  };
  if (!FollowArea(ctx, MessageKind::kAlarm, t, s, change)) return;
  if (came > 0) Buzz(ctx, kBuzzerAlarm);

  // With an empty list nothing can be acknowledged, so the counter is reset and the acknowledge
  // area is not read.
  if (s.Count() == 0) {
    s.SetUnackCount(0);
    StopSiren(ctx);
    // The change that emptied the list is seen for one cycle, as any other.
    s.SetChanged(static_cast<uint16_t>(s.Changed() & ~kChangedPending));
    return;
  }

  std::array<uint8_t, kMaxAreaBytes> ack;
  if (ReadArea(ctx, t.ackArea(), ack)) {
    const size_t n = std::min<size_t>(t.ackArea().size, s.UnackBytes());
    for (size_t i = 0; i < n; ++i) {
      // Skips bytes where no acknowledge bit meets an unacknowledged alarm.
      if ((ack[i] & s.UnackBits()[i]) == 0) continue;
      for (int b = 0; b < 8; ++b) {
        const size_t k = i * 8 + size_t(b);
        // An earlier bit's group may have taken this one along.
        if (!((ack[i] >> b) & 1) || !s.Unack(k)) continue;
        MessageDefinition d;
        // A PLC acknowledge of one alarm acknowledges its whole group locally (byOperator false),
        // which can clear bits later in this loop.
        if (FindDefinition(ctx, t, int(k + 1), &d)) AcknowledgeGroupIn(ctx, t, s, d.group, false);
      }
    }
  }

  s.SetChanged(static_cast<uint16_t>(s.Changed() & ~kChangedPending));
  // With nothing unacknowledged, RunSiren only checks muting and the setting; the sounding flag is
  // cleared by StopSiren when the list empties.
  RunSiren(ctx, s.UnackCount() != 0);
}

void EventStep(RuntimeContext& ctx) {
  MessageTable t;
  State s;
  int came = 0;
  const auto change = [&](size_t, uint16_t n, const MessageDefinition& d, bool set, TimeStamp& stamp) {
    if (set) {
      const uint32_t value = ReadValue(ctx, d);
      // Events are listed while active and leave the list when they go; they have no group and no
      // acknowledgement.
      s.Append(n, 0, stamp.Get(), value);
      Record(ctx, MessageKind::kEvent, t.format(), n, kStateCame, stamp.Get(), value);
      ++came;
    } else {
      Record(ctx, MessageKind::kEvent, t.format(), n, kStateWent, stamp.Get(), 0);
      s.Remove(s.Find(n));
    }
  };
  if (!FollowArea(ctx, MessageKind::kEvent, t, s, change)) return;
  if (came > 0) Buzz(ctx, kBuzzerEvent);
  s.SetChanged(static_cast<uint16_t>(s.Changed() & ~kChangedPending));
}

const char* ArchivePath(RuntimeContext& ctx, MessageKind kind) {
  RuntimeContext::ArchivePaths& paths = ctx.archivePaths;
  const std::string& folder = ctx.archiveFolder;
  // A folder too long for the cached copy gives an empty path.
  if (folder.size() >= paths.folder.size()) return "";
  // Paths are rebuilt only when the folder differs from the cached one, so the returned strings
  // stay valid between calls.
  if (std::strcmp(paths.folder.data(), folder.c_str()) != 0) {
    std::memcpy(paths.folder.data(), folder.c_str(), folder.size() + 1);
    const char* sep = folder.empty() || folder.back() == '/' ? "" : "/";
    for (const MessageKind k : {MessageKind::kAlarm, MessageKind::kEvent}) {
      std::array<char, 4096>& path = k == MessageKind::kAlarm ? paths.alarm : paths.event;
      const int n = std::snprintf(path.data(), path.size(), "%s%s%s", folder.c_str(), sep, ArchiveFileName(k));
      // An empty folder or a truncated path leaves an empty string.
      if (folder.empty() || n <= 0 || size_t(n) >= path.size()) path[0] = '\0';
    }
  }
  return kind == MessageKind::kAlarm ? paths.alarm.data() : paths.event.data();
}

void ArchiveStep(RuntimeContext& ctx) {
  for (MessageKind kind : {MessageKind::kAlarm, MessageKind::kEvent}) {
    const std::span<uint8_t> buffer = ArchiveBuffer(ctx, kind);
    // Nothing is written unless records wait, the table is archived (capacity above 0) and a
    // folder is set; otherwise the records keep waiting.
    if (buffer.size() < kWriteBufferSize || WaitingRecords(buffer) == 0) continue;
    MessageTable t;
    if (!TableOf(ctx, kind, &t) || t.capacity() == 0 || ctx.archiveFolder.empty()) continue;
    const bool alarm = kind == MessageKind::kAlarm;
    if (!WriteArchiveFile(ArchivePath(ctx, kind), kind, t.format(), t.capacity(), buffer))
      TraceLine(alarm ? "VISU: Error alarm file open" : "VISU: Error event file open");
  }
}

// --- acknowledgement and the list ------------------------------------------------------

void AcknowledgeGroup(RuntimeContext& ctx, int group, bool byOperator) {
  MessageTable t;
  State s;
  if (!Resolve(ctx, MessageKind::kAlarm, &t, &s)) return;
  AcknowledgeGroupIn(ctx, t, s, group, byOperator);
}

bool AcknowledgeAt(RuntimeContext& ctx, size_t listIndex) {
  MessageTable t;
  State s;
  if (!Resolve(ctx, MessageKind::kAlarm, &t, &s) || listIndex >= s.Count()) return false;
  const uint8_t group = s.Group(listIndex);
  // Group 0 alarms need no acknowledgement; a valid index still returns true with nothing done.
  if (group != 0) AcknowledgeGroupIn(ctx, t, s, group, true);
  return true;
}

void ClearMessages(RuntimeContext& ctx, MessageKind kind) {
  MessageTable t;
  State s;
  // Clearing zeroes the stored bits too, so alarms still set in the PLC come again on the next
  // step.
  if (Resolve(ctx, kind, &t, &s)) s.Clear();
}

size_t ActiveCount(const RuntimeContext& ctx, MessageKind kind) {
  MessageTable t;
  State s;
  return Resolve(ctx, kind, &t, &s) ? s.Count() : 0;
}

size_t UnacknowledgedCount(const RuntimeContext& ctx) {
  MessageTable t;
  State s;
  return Resolve(ctx, MessageKind::kAlarm, &t, &s) ? s.UnackCount() : 0;
}

bool GetActiveEntry(const RuntimeContext& ctx, MessageKind kind, size_t listIndex, ActiveEntry* e) {
  MessageTable t;
  State s;
  if (!Resolve(ctx, kind, &t, &s) || listIndex >= s.Count()) return false;
  s.Read(listIndex, e);
  return true;
}

bool ListChanged(const RuntimeContext& ctx, MessageKind kind) {
  MessageTable t;
  State s;
  return Resolve(ctx, kind, &t, &s) && s.Changed() != 0;
}

size_t FormatRecordLine(const RuntimeContext& ctx, MessageKind kind, const MessageRecord& record, uint8_t columns,
                        std::span<char16_t> out) {
  if (!out.empty()) out[0] = 0;
  MessageTable t;
  if (!TableOf(ctx, kind, &t)) return 0;
  LineParts p;
  p.stamp = record.stamp;
  p.number = record.number;
  // The record's state bits 0-2 select the status characters.
  for (size_t bit = 0; bit < 3; ++bit) p.status[bit] = (record.state >> bit) & 1;
  // The value is shown only when the record's state shares a bit with kStateCame.
  p.showValue = (record.state & kStateCame) != 0;
  p.value = record.value;
  return FormatLine(ctx, t, p, columns, out);
}

size_t FormatEntryLine(const RuntimeContext& ctx, MessageKind kind, size_t listIndex, uint8_t columns,
                       std::span<char16_t> out, int* colourState) {
  if (!out.empty()) out[0] = 0;
  if (colourState) *colourState = 0;
  MessageTable t;
  State s;
  if (!Resolve(ctx, kind, &t, &s) || listIndex >= s.Count()) return 0;
  ActiveEntry e;
  s.Read(listIndex, &e);
  const bool acknowledged = kind == MessageKind::kAlarm && !e.unacknowledged;
  LineParts p;
  p.stamp = e.stamp;
  p.number = e.number;
  // The first status character always shows, the second when the message went, and the third when
  // acknowledged (never for events).
  p.status = {true, !e.active, acknowledged};
  p.showValue = true;
  p.value = e.value;
  // Events know no acknowledgement: their colours are those of active and gone.
  if (colourState) *colourState = (e.active ? 1 : 3) + (acknowledged ? 4 : 0);
  return FormatLine(ctx, t, p, columns, out);
}

}  // namespace kv::alarms
