/*
 * Runs the trends held in the retain block. Set-up checks the table once and registers each usable
 * trend's channel variables with the data manager. Operator actions start, continue and stop runs
 * by writing definition fields in place, and the sampling step requests due samples and stores
 * finished ones into each trend's ring. Finished reads arrive on another thread through the
 * handler that SampleNotification installs; that handler only queues the trend id in TrendRuntime,
 * and SamplingStep drains the queue before requesting new samples. ArchiveStep appends the ring
 * records between the archived index and the write index to the archive file, and all run-time
 * look-ups search the usable list that SetUpTrends builds.
 */
#include "runtime/trends/Trends.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ByteOrder.h"
#include "platform/S7DateTime.h"
#include "platform/Trace.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"

namespace kv::trends {

namespace {

constexpr uint16_t kSectionTrendNames = 249;
constexpr uint32_t kMaxIntervalSeconds = 65535;

// The retain block serves as both the table bytes and the ring bound, so rings are checked against
// the whole block.
TrendTable TableOf(const RuntimeContext& ctx) { return TrendTable(ctx.trendTable, ctx.trendTable.size()); }

// Without a trend table, every step and look-up returns early, even when a runtime object exists.
TrendRuntime* Runtime(const RuntimeContext& ctx) {
  return ctx.trendTable.empty() ? nullptr : ctx.trendRuntime.get();
}

bool HasVariables(const TrendView& v) {
  for (size_t c = 0; c < v.channelCount(); ++c)
    if (v.Channel(c).var.IsVariable()) return true;
  return false;
}

// The stamp of a sample: the PLC clock as last read with time sync, else the
// PC's; no milliseconds, as every archive stamp.
std::array<uint8_t, kStampSize> Stamp(RuntimeContext& ctx) {
  std::array<uint8_t, kStampSize> b{};
  if (ctx.timeSync && ctx.plc) ctx.plc->GetPlcClock(b.data());
  else DateTimeToS7DateTime(LocalNow(), b.data());
  b[6] = 0;
  return b;
}

// Writes one record at the write index: the stamp, the interval in seconds, then each channel's
// value. It then advances the ring, counts valid samples up to the capacity, and for counted modes
// uses up one sample of toTake.
void StoreInto(RuntimeContext& ctx, TrendView& v) {
  const uint16_t cap = v.ringCapacity();
  const uint16_t w = v.writeIndex();
  const std::span<uint8_t> slot = v.Slot(w);
  // Also skips a write index whose slot would end past the ring.
  if (slot.size() < MinRecordSize(v.dataType(), v.channelCount())) return;  // a view without its ring
  // Zeroing first leaves defined bytes in any padding between the last value and recordSize.
  std::fill(slot.begin(), slot.end(), uint8_t{0});
  const auto stamp = Stamp(ctx);
  std::copy(stamp.begin(), stamp.end(), slot.begin());
  // Example: intervalMs 90,000 is stored as 90; anything above 65,535 s is capped at 0xFFFF.
  PutLE16(slot.data() + kStampSize, static_cast<uint16_t>(std::min<uint32_t>(v.intervalMs() / 1000, 0xFFFF)));
  const size_t width = ValueWidth(v.dataType());
  for (size_t c = 0; c < v.channelCount() && width != 0; ++c) {
    int32_t value = 0;
    const TDMGR_VarRef var = v.Channel(c).var;
    // A channel that cannot be read stores 0 rather than keeping the slot's old bytes.
    if (!ctx.plc || !var.IsVariable() || ctx.plc->GetTrendValue(v.id(), var, &value) != 0) value = 0;
    uint8_t* p = slot.data() + kSampleHeaderSize + c * width;
    // Stores the low `width` bytes of the 32-bit value in little-endian order; for example, -2
    // with width 2 becomes FE FF.
    for (size_t b = 0; b < width; ++b) p[b] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b));
  }
  // Example: with cap 100 and w 99 the next write goes to slot 0, over the oldest sample.
  v.Put16(kDefWriteIndex, static_cast<uint16_t>((w + 1u) % cap));
  if (v.validCount() < cap) v.Put16(kDefValidCount, static_cast<uint16_t>(v.validCount() + 1));
  v.setState(SamplingState::kWaiting);
  if (v.runMode() == RunMode::kCounted || v.runMode() == RunMode::kCountedArchive) {
    const uint16_t left = v.toTake();
    // Example: left 1 gives toTake 0 and stops the run; left 0 stays 0 and also stops.
    v.Put16(kDefToTake, left > 0 ? static_cast<uint16_t>(left - 1) : uint16_t{0});
    if (left <= 1) v.setState(SamplingState::kStopped);
  }
}

// State 4 and the request time; the channel is read once. A trend without
// a single variable needs no read: its sample (time stamp, interval) is
// stored at once.
void RequestSample(RuntimeContext& ctx, TrendView& v) {
  v.setState(SamplingState::kRequested);
  // SamplingStep measures the next interval from this request time, not from when the sample is
  // stored.
  v.Put32(kDefLastRequest, ctx.now);
  if (!HasVariables(v)) {
    StoreInto(ctx, v);
    return;
  }
  // `true` starts the trend's channel read; StopTrend passes false.
  if (ctx.plc) ctx.plc->StartTrendChannel(v.id(), true);
}

// The interval in seconds: the action's, or the variable's value. 0 when it
// cannot be had or lies outside 1-65,535.
uint32_t IntervalSeconds(RuntimeContext& ctx, uint16_t seconds, const std::optional<TDMGR_VarRef>& var) {
  // A fixed interval is returned as given, so 0 from the action is also refused by callers.
  if (!var) return seconds;
  int32_t value = 0;
  if (!ctx.plc || !var->IsVariable() || ctx.plc->GetValue(*var, &value) != 0) return 0;
  // Example: a variable value of 0 or 70,000 yields 0 and the start is refused.
  if (value < 1 || uint32_t(value) > kMaxIntervalSeconds) return 0;
  return uint32_t(value);
}

// A trend with variables but without a channel of the data manager (its
// slots are few) would wait for samples for ever: its start is refused.
bool Sampleable(const RuntimeContext& ctx, const TrendView& v) {
  // Without a PLC, or for a trend that has only constants, there is nothing to wait for, so the
  // trend passes.
  if (!ctx.plc || !HasVariables(v) || ctx.plc->HasTrendChannel(v.id())) return true;
  TraceFmt("VISU: Trend %u has no sampling channel, not started", unsigned(v.id()));
  return false;
}

bool Archives(RunMode m) { return m == RunMode::kCountedArchive || m == RunMode::kContinuousArchive; }

const DirectoryEntry* FindSection(const ProjectFile& project, uint16_t id) {
  for (const DirectoryEntry& e : project.entries())
    if (e.id == id) return &e;
  return nullptr;
}

}  // namespace

// --- TrendRuntime -------------------------------------------------------------------

void TrendRuntime::Notify(int id) {
  // Ids arrive as int from the handler; values outside u16 cannot be trend ids.
  if (id < 0 || id > 0xFFFF) return;
  std::lock_guard g(guard_);
  // A trend already queued is not queued again, so one pending store covers repeated reports.
  for (size_t i = 0; i < queued_; ++i)
    if (queue_[i] == id) return;
  if (queued_ == queue_.size()) return;
  queue_[queued_++] = static_cast<uint16_t>(id);
  // Set after the id is in place, so Take can skip the lock when nothing is queued.
  pending_.store(true, std::memory_order_release);
}

size_t TrendRuntime::Take(std::span<uint16_t> out) {
  // Lock-free early exit; a notification that lands right after this check is taken on the next
  // cycle.
  if (!pending_.load(std::memory_order_acquire)) return 0;
  std::lock_guard g(guard_);
  const size_t n = std::min(queued_, out.size());
  std::copy_n(queue_.begin(), n, out.begin());
  // Shifts the ids that did not fit in `out` to the front, keeping their order for the next Take.
  std::copy(queue_.begin() + ptrdiff_t(n), queue_.begin() + ptrdiff_t(queued_), queue_.begin());
  queued_ -= n;
  pending_.store(queued_ != 0, std::memory_order_release);
  return n;
}

void TrendRuntime::Clear() {
  std::lock_guard g(guard_);
  queued_ = 0;
  pending_.store(false, std::memory_order_release);
}

// --- set-up ----------------------------------------------------------------------------

void SetUpTrends(RuntimeContext& ctx, std::span<uint8_t> retainBlock) {
  ctx.trendTable = retainBlock;
  // The runtime object is shared with the handler lambda, so it is made once and reused; Clear
  // drops ids queued for an earlier block.
  if (!ctx.trendRuntime) ctx.trendRuntime = std::make_shared<TrendRuntime>();
  TrendRuntime& rt = *ctx.trendRuntime;
  rt.Clear();
  std::vector<std::string> why;
  const TrendTable table = TableOf(ctx);
  // This list is the only one that every later step and look-up walks, so a trend left out here is
  // never found.
  rt.usable = UsableTrends(table, &why);
  for (const std::string& line : why) TraceFmt("VISU: %s, trend left out", line.c_str());
  if (!ctx.plc) return;
  for (size_t i : rt.usable) {
    const TrendView v = table.At(i);
    for (size_t c = 0; c < v.channelCount(); ++c) {
      const TDMGR_VarRef var = v.Channel(c).var;
      // Variables are registered under the trend id, which is also the key that the sample handler
      // reports.
      if (var.IsVariable()) ctx.plc->AddTrendVariable(v.id(), var);
    }
    // Such a trend stays in the usable list, but Sampleable refuses to start it.
    if (HasVariables(v) && !ctx.plc->HasTrendChannel(v.id()))
      TraceFmt("VISU: Trend %u gets no sampling channel, all channel slots are taken", unsigned(v.id()));
  }
}

// --- the cycle ---------------------------------------------------------------------

void SamplingStep(RuntimeContext& ctx) {
  TrendRuntime* rt = Runtime(ctx);
  if (!rt) return;
  std::array<uint16_t, TrendRuntime::kQueueSize> ids;
  const size_t n = rt->Take(ids);
  // Stored first, so a trend whose read ended before this cycle is Waiting again and can be asked
  // for its next sample in this same pass.
  for (size_t i = 0; i < n; ++i) StoreSample(ctx, ids[i]);

  const TrendTable table = TableOf(ctx);
  for (size_t i : rt->usable) {
    TrendView v = table.At(i);
    if (!v.valid() || v.state() != SamplingState::kWaiting) continue;
    // Example: interval 5,000 ms requested at 10,000 is due once now reaches 15,000.
    if (ctx.now - v.lastRequest() < v.intervalMs()) continue;
    RequestSample(ctx, v);
  }
}

void StoreSample(RuntimeContext& ctx, int id) {
  if (id < 0 || id > 0xFFFF) return;
  TrendView v = FindTrend(ctx, static_cast<uint16_t>(id));
  // A read that ends after a stop (or a stop and a new start) is not a sample of the run.
  if (!v.valid() || v.state() != SamplingState::kRequested) return;
  StoreInto(ctx, v);
}

void SampleNotification(RuntimeContext& ctx, bool install) {
  TrendRuntime* rt = Runtime(ctx);
  if (!rt || !ctx.plc) return;
  if (!install) {
    // Removing the handler leaves queued ids in place until the next install clears them.
    ctx.plc->SetTrendSampleHandler(nullptr);
    return;
  }
  // Notifications left from before the STOP are dropped, and the affected trends ask again below.
  rt->Clear();
  // A sample asked for before a STOP never comes: such a trend asks again.
  const TrendTable table = TableOf(ctx);
  for (size_t i : rt->usable) {
    TrendView v = table.At(i);
    if (v.valid() && v.state() == SamplingState::kRequested) v.setState(SamplingState::kWaiting);
  }
  // The lambda holds its own shared pointer, so the queue stays alive while the data manager holds
  // the handler, even if the context drops its pointer.
  std::shared_ptr<TrendRuntime> keep = ctx.trendRuntime;
  ctx.plc->SetTrendSampleHandler([keep](int key) { keep->Notify(key); });
}

void ArchiveStep(RuntimeContext& ctx) {
  TrendRuntime* rt = Runtime(ctx);
  if (!rt) return;
  const TrendTable table = TableOf(ctx);
  for (size_t i : rt->usable) {
    TrendView v = table.At(i);
    // Only Pending and UpToDate trends are written; None and Idle have nothing to do.
    if (!v.valid() || v.archiveState() == ArchiveState::kNone || v.archiveState() == ArchiveState::kIdle) continue;
    // The archive capacity comes from the start's count, so a run started with count 0 gets no
    // archive.
    if (v.archiveCapacity() == 0) {
      v.setArchiveState(ArchiveState::kNone);
      continue;
    }
    const uint16_t from = v.archivedIndex(), to = v.writeIndex();
    // Nothing new to write; once the trend is stopped as well, the archive is finished and goes
    // idle.
    if (from == to) {
      if (v.state() == SamplingState::kStopped) v.setArchiveState(ArchiveState::kIdle);
      continue;
    }
    ArchiveTarget target;
    target.trendId = v.id();
    target.channels = v.channelCount();
    target.recordSize = v.recordSize();
    target.intervalSeconds = v.intervalMs() / 1000;
    target.capacity = v.archiveCapacity();
    const char* path = ArchivePath(ctx, v.id());
    // An empty path (no folder or a path too long) is treated as a file that could not be opened.
    const WriteResult r = *path ? AppendToArchive(path, target, v.ring(), v.ringCapacity(), from, to)
                                : WriteResult::kOpenFailed;
    if (r != WriteResult::kOk) {
      TraceLine(r == WriteResult::kOpenFailed ? "VISU: Error trend file open" : "VISU: Error trend file write");
      // No further attempts in this run; sampling goes on.
      v.Put8(kDefArchiveError, kArchiveOpenFailed);
      v.setArchiveState(ArchiveState::kIdle);
      continue;
    }
    v.setArchiveState(ArchiveState::kUpToDate);
    // The written range ends at the write index, which becomes the start of the next append.
    v.Put16(kDefArchivedIndex, to);
  }
}

// --- operator actions ---------------------------------------------------------------

bool StartTrend(RuntimeContext& ctx, const StartRequest& request) {
  TrendView v = FindTrend(ctx, request.trendId);
  // Starting, Waiting and Requested count as running; only Never and Stopped may start.
  if (!v.valid() || static_cast<uint8_t>(v.state()) >= static_cast<uint8_t>(SamplingState::kStarting)) return false;
  const uint32_t seconds = IntervalSeconds(ctx, request.intervalSeconds, request.intervalVariable);
  if (seconds == 0) return false;
  const bool counted = request.mode == RunMode::kCounted || request.mode == RunMode::kCountedArchive;
  if (counted && request.count == 0) return false;
  if (!Sampleable(ctx, v)) return false;
  v.setRunMode(request.mode);
  v.Put32(kDefInterval, seconds * 1000);
  v.Put16(kDefToTake, request.count);
  // Resetting the indexes discards the previous run's samples and its archive progress.
  v.Put16(kDefWriteIndex, 0);
  v.Put16(kDefValidCount, 0);
  v.Put16(kDefArchivedIndex, 0);
  v.Put16(kDefArchiveCapacity, request.count);
  v.Put8(kDefArchiveError, 0);
  v.Put8(kDefRunMark, 0);
  v.setArchiveState(Archives(request.mode) ? ArchiveState::kPending : ArchiveState::kNone);
  // The first sample is requested at once; later ones follow the interval from this request.
  RequestSample(ctx, v);
  return true;
}

bool ContinueTrend(RuntimeContext& ctx, uint16_t trendId, uint16_t intervalSeconds,
                   const std::optional<TDMGR_VarRef>& intervalVariable) {
  TrendView v = FindTrend(ctx, trendId);
  // Needs an earlier run with samples left to take; the ring indexes and run mode are kept, so
  // samples continue after the last one.
  if (!v.valid() || v.state() == SamplingState::kNever || v.toTake() == 0) return false;
  const uint32_t seconds = IntervalSeconds(ctx, intervalSeconds, intervalVariable);
  if (seconds == 0) return false;
  if (!Sampleable(ctx, v)) return false;
  v.Put32(kDefInterval, seconds * 1000);
  v.Put8(kDefArchiveError, 0);
  v.setArchiveState(Archives(v.runMode()) ? ArchiveState::kPending : ArchiveState::kNone);
  RequestSample(ctx, v);
  return true;
}

void StopTrend(RuntimeContext& ctx, uint16_t trendId) {
  TrendView v = FindTrend(ctx, trendId);
  if (!v.valid()) return;
  if (v.state() != SamplingState::kNever) v.setState(SamplingState::kStopped);
  const ArchiveState a = v.archiveState();
  // The archive goes idle only when nothing is left to write; otherwise ArchiveStep writes the
  // rest first and then sets it idle, since the trend is stopped.
  if ((a == ArchiveState::kPending || a == ArchiveState::kUpToDate) && v.archivedIndex() == v.writeIndex())
    v.setArchiveState(ArchiveState::kIdle);
  if (ctx.plc) ctx.plc->StartTrendChannel(trendId, false);
}

void DeleteArchive(RuntimeContext& ctx, uint16_t trendId) {
  if (!FindTrend(ctx, trendId).valid()) return;
  const char* path = ArchivePath(ctx, trendId);
  // The result of remove is not checked, so a missing file does nothing.
  if (*path) std::remove(path);
}

void SetVisibilityMask(RuntimeContext& ctx, uint16_t trendId, uint16_t mask) {
  TrendView v = FindTrend(ctx, trendId);
  if (v.valid()) v.setVisibility(mask);
}

bool RunTrendAction(RuntimeContext& ctx, uint8_t code, std::span<const uint8_t> data) {
  const RecordReader r(data);
  uint16_t id = 0;
  switch (code) {
    case kActStartTrend:
    case kActContinueTrend: {
      uint8_t mode = 0, flags = 0;
      uint16_t seconds = 0, count = 0;
      // Data that is too short is still reported as handled, so no other handler takes the code.
      if (!r.Get(0, &id) || !r.Get(2, &mode) || !r.Get(3, &flags) || !r.Get(4, &seconds) || !r.Get(6, &count))
        return true;
      std::optional<TDMGR_VarRef> var;
      // Bit 0 selects the variable at offset 8 as the interval source instead of the fixed
      // seconds.
      if (flags & 0x01) {
        var = r.Var(8);
        if (!var) return true;  // a variable that is not there: no interval
      }
      if (code == kActContinueTrend) {
        ContinueTrend(ctx, id, seconds, var);
        return true;
      }
      // Modes above 3 are not a RunMode; a continue skips this check because it keeps the trend's
      // own mode.
      if (mode > 3) return true;
      StartRequest s;
      s.trendId = id;
      s.mode = static_cast<RunMode>(mode);
      s.intervalSeconds = seconds;
      s.intervalVariable = var;
      s.count = count;
      StartTrend(ctx, s);
      return true;
    }
    case kActStopTrend:
      if (r.Get(0, &id)) StopTrend(ctx, id);
      return true;
    case kActDeleteTrendArchive:
      if (r.Get(0, &id)) DeleteArchive(ctx, id);
      return true;
    case kActTrendChannels: {
      uint16_t mask = 0;
      if (r.Get(0, &id) && r.Get(2, &mask)) SetVisibilityMask(ctx, id, mask);
      return true;
    }
    // False lets the caller hand other action codes to their own handlers.
    default: return false;
  }
}

// --- look-ups ----------------------------------------------------------------------

size_t TrendCount(const RuntimeContext& ctx) {
  const TrendRuntime* rt = Runtime(ctx);
  return rt ? rt->usable.size() : 0;
}

TrendView FindTrend(const RuntimeContext& ctx, uint16_t trendId) {
  const TrendRuntime* rt = Runtime(ctx);
  if (!rt) return {};
  const TrendTable table = TableOf(ctx);
  for (size_t i : rt->usable) {
    const TrendView v = table.At(i);
    if (v.valid() && v.id() == trendId) return v;
  }
  return {};
}

const char* ArchivePath(RuntimeContext& ctx, uint16_t trendId) {
  TrendRuntime* rt = Runtime(ctx);
  if (!rt) return "";
  const std::string& folder = ctx.archiveFolder;
  std::array<char, 32> name;
  if (folder.empty() || !ArchiveFileName(trendId, name)) return "";
  // Avoids a doubled slash when the folder already ends with one.
  const char* sep = folder.back() == '/' ? "" : "/";
  // Written into the runtime's single buffer, so the returned pointer changes its contents on the
  // next call.
  const int n = std::snprintf(rt->path.data(), rt->path.size(), "%s%s%s", folder.c_str(), sep, name.data());
  // A truncated path yields empty, which every caller here treats as having no archive.
  if (n <= 0 || size_t(n) >= rt->path.size()) return "";
  return rt->path.data();
}

std::vector<TrendDefinition> ProjectTrends(const ProjectFile& project) {
  std::vector<TrendDefinition> out;
  // The loader keeps the first trend table it meets; a later one finds its block taken.
  const DirectoryEntry* e = FindSection(project, kSectionTrends);
  if (!e) return out;
  // FindSection returns the first directory entry with the id; FromSection takes the ring bound
  // from that section's header.
  const TrendTable table = TrendTable::FromSection(project.View(e->offset, e->size));
  for (size_t i : UsableTrends(table, nullptr))
    if (auto d = table.Definition(i)) out.push_back(std::move(*d));
  return out;
}

std::u16string ProjectTrendName(const ProjectFile& project, uint16_t trendId) {
  const DirectoryEntry* e = FindSection(project, kSectionTrendNames);
  // A project without section 249 gives an empty name, the same as an id with no entry.
  return e ? FindTrendName(project.View(e->offset, e->size), trendId) : std::u16string{};
}

}  // namespace kv::trends
