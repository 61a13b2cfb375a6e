#pragma once
// Trends at run time: the trend table in retain block 12, one data manager
// sampling channel per trend, the cycle's sampling and archive steps, the
// sample notification, and the operator's start / continue / stop / delete
// archive / channel mask actions. Nothing here allocates once connected.
//
// Threads: the data manager reports a finished sample read on the
// connection's thread. That report only queues the trend id (under the
// runtime's own guard); the cycle's sampling step takes the queue first, so
// storing a sample never overlaps a cycle.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/ProjectLoader.h"
#include "runtime/trends/TrendArchive.h"
#include "runtime/trends/TrendTable.h"

namespace kv {
class ProjectFile;
struct RuntimeContext;
}  // namespace kv

namespace kv::trends {

// What the runtime keeps beside the retain block.
class TrendRuntime {
 public:
  // Table indexes of the usable trends, in table order (made at set-up).
  std::vector<size_t> usable;

  // --- sample notifications (any thread) ---
  // Queues `id`; a full queue drops it (a trend whose read ended twice
  // before the cycle came round is queued once anyway).
  void Notify(int id);
  // Moves the queued ids to `out`; their number.
  size_t Take(std::span<uint16_t> out);
  void Clear();

  // "trend_<id>.bin" in the archive folder, made in a fixed buffer.
  std::array<char, 4096> path{};

  static constexpr size_t kQueueSize = 64;

 private:
  std::mutex guard_;  // the queue
  std::array<uint16_t, kQueueSize> queue_{};
  size_t queued_ = 0;
  std::atomic<bool> pending_{false};
};

// --- set-up at connect ------------------------------------------------------------
// Points the context at the retain block, checks every trend once (those left
// out are named in the trace), and adds each usable trend's channel
// variables to its sampling channel (keyed by the trend id).
void SetUpTrends(RuntimeContext& ctx, std::span<uint8_t> retainBlock);

class TrendLoader final : public LoaderHost {
 public:
  explicit TrendLoader(RuntimeContext& ctx) : ctx_(ctx) {}
  void TrendsLoaded(std::span<uint8_t> retainBlock) override { SetUpTrends(ctx_, retainBlock); }

 private:
  RuntimeContext& ctx_;
};

// --- the cycle ---------------------------------------------------------------------
// Takes the queued sample notifications, then requests the samples that are due.
void SamplingStep(RuntimeContext& ctx);
// Writes pending samples of archiving trends to their archive files.
void ArchiveStep(RuntimeContext& ctx);
// At RUN (install) and STOP: the data manager's sample notification. A trend
// whose requested sample never came (the PLC stopped meanwhile) asks again.
void SampleNotification(RuntimeContext& ctx, bool install);
// The sample notification itself, on the cycle's thread: stores one sample
// of trend `id` from its channel's values. Unknown ids, and trends that are
// not waiting for a sample (stopped meanwhile), are ignored.
void StoreSample(RuntimeContext& ctx, int id);

// --- operator actions ---------------------------------------------------------------
struct StartRequest {
  uint16_t trendId = 0;
  RunMode mode = RunMode::kCounted;
  uint16_t intervalSeconds = 0;       // the action's interval
  std::optional<TDMGR_VarRef> intervalVariable;  // the interval in seconds comes from here instead
  uint16_t count = 0;  // samples of a counted run; the archive capacity of every run
};
// Both false when nothing was started (the trend runs already, the interval
// is 0 or outside 1-65,535 seconds, a counted run of 0 samples, no such
// trend, or the trend got no sampling channel of the data manager: traced).
bool StartTrend(RuntimeContext& ctx, const StartRequest& request);
bool ContinueTrend(RuntimeContext& ctx, uint16_t trendId, uint16_t intervalSeconds,
                   const std::optional<TDMGR_VarRef>& intervalVariable);
void StopTrend(RuntimeContext& ctx, uint16_t trendId);
// Deletes "trend_<id>.bin" in the archive folder.
void DeleteArchive(RuntimeContext& ctx, uint16_t trendId);
void SetVisibilityMask(RuntimeContext& ctx, uint16_t trendId, uint16_t mask);

// Action codes 10 (start), 11 (stop), 18 (continue), 25 (delete archive) and
// 27 (channel mask) with their data (after the 2-byte head):
//   10, 18: u16 trend id, u8 run mode, u8 flags (bit 0: interval from the
//           variable), u16 interval in seconds, u16 sample count, variable
//           (10 bytes); continue uses neither mode nor count
//   11, 25: u16 trend id
//   27:     u16 trend id, u16 visibility mask
// False for any other code; data too short does nothing.
bool RunTrendAction(RuntimeContext& ctx, uint8_t code, std::span<const uint8_t> data);

// --- what the trend graphs use ----------------------------------------------------------
size_t TrendCount(const RuntimeContext& ctx);
// The running trend with that id (its definition, ring and state in place).
TrendView FindTrend(const RuntimeContext& ctx, uint16_t trendId);
// The path of the trend's archive file, empty without an archive folder.
// Made in a fixed buffer; valid until the next call.
const char* ArchivePath(RuntimeContext& ctx, uint16_t trendId);

// --- look-ups in a project file (archive mode; never connected) -----------------------
// The trend table of the file (the last section 12 in directory order, as
// the loader meets it), the usable trends of it in table order.
std::vector<TrendDefinition> ProjectTrends(const ProjectFile& project);
// The name from the trend name table (section 249), empty when none.
std::u16string ProjectTrendName(const ProjectFile& project, uint16_t trendId);

}  // namespace kv::trends
