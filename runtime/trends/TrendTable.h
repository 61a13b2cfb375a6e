#pragma once
// The trend table (project section 12, kept whole in retain block 12 with the
// sample rings behind the definitions) and the trend name table (section
// 249). Every read goes through the checks here: a definition or ring that
// leaves the block, a record size too small for its channels, a ring of 0
// samples or a ring that overlaps the table's own bytes makes the trend
// unusable, never an access outside the block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datamgr/Dmgr_s7data.h"

namespace kv::trends {

constexpr size_t kTableHeaderSize = 12;
constexpr size_t kTableEntrySize = 8;
constexpr size_t kDefinitionHeaderSize = 36;
constexpr size_t kChannelSize = 28;
constexpr size_t kStampSize = 8;
constexpr size_t kSampleHeaderSize = 10;  // time stamp and u16 interval in seconds

// Fields of a definition (offsets from its start). Those from 10 on change
// while the trend runs.
enum DefinitionField : size_t {
  kDefId = 0,
  kDefDataType = 2,
  kDefChannels = 3,
  kDefRecordSize = 4,
  kDefRingCapacity = 6,
  kDefVisibility = 10,
  kDefValidCount = 12,
  kDefToTake = 14,
  kDefWriteIndex = 16,
  kDefState = 18,
  kDefRunMode = 19,
  kDefInterval = 20,
  kDefLastRequest = 24,
  kDefArchiveState = 28,
  kDefArchiveError = 29,
  kDefRunMark = 30,
  kDefArchivedIndex = 32,
  kDefArchiveCapacity = 34,
};

enum class SamplingState : uint8_t { kNever = 0, kStopped = 1, kStarting = 2, kWaiting = 3, kRequested = 4 };
enum class RunMode : uint8_t { kCounted = 0, kContinuous = 1, kCountedArchive = 2, kContinuousArchive = 3 };
enum class ArchiveState : uint8_t { kNone = 0, kIdle = 1, kPending = 2, kUpToDate = 3 };
constexpr uint8_t kArchiveOpenFailed = 2;  // byte 29 after the file could not be opened

// Bytes of one channel value for a data type code: 2/3 one, 4/5 two, 6/7
// four (unsigned for even codes); 0 for any other code (no value stored).
size_t ValueWidth(uint8_t dataType);
bool SignedValues(uint8_t dataType);
// One little-endian value of `dataType` at `p` (ValueWidth bytes), signed
// types sign-extended; 0 for a type without values.
int64_t DecodeValue(const uint8_t* p, uint8_t dataType);
// The smallest record that holds `channels` values of `dataType`.
size_t MinRecordSize(uint8_t dataType, size_t channels);

struct TrendChannel {
  int32_t upper = 0;   // graph limits, compared signed or unsigned by the data type
  int32_t lower = 0;
  uint8_t decimals = 0;
  uint16_t colour = 0;  // RGB565
  TDMGR_VarRef var;
  uint16_t textSize = 0;  // multi-language text block in the project file; 0 = none
  uint32_t textOffset = 0;
};

// A definition as read (for look-ups; the runtime works in place).
struct TrendDefinition {
  uint16_t id = 0;
  uint8_t dataType = 0;
  uint8_t recordSize = 0;
  uint16_t ringCapacity = 0;
  uint16_t visibility = 0;
  size_t definitionOffset = 0;  // from the table start
  size_t ringOffset = 0;
  std::vector<TrendChannel> channels;
};

// One usable trend in place: every accessor stays inside the definition and
// the ring that the table check found inside the block.
class TrendView {
 public:
  TrendView() = default;
  // `ring` is empty for a table read from the project file, whose rings lie
  // in the runtime's block only; `ringOffset` is from the table start.
  TrendView(std::span<uint8_t> definition, std::span<uint8_t> ring, size_t ringOffset)
      : def_(definition), ring_(ring), ringOffset_(ringOffset) {}
  bool valid() const { return !def_.empty(); }

  uint16_t id() const { return U16(kDefId); }
  uint8_t dataType() const { return def_[kDefDataType]; }
  uint8_t channelCount() const { return def_[kDefChannels]; }
  uint8_t recordSize() const { return def_[kDefRecordSize]; }
  uint16_t ringCapacity() const { return U16(kDefRingCapacity); }
  uint16_t visibility() const { return U16(kDefVisibility); }
  void setVisibility(uint16_t v) { Put16(kDefVisibility, v); }
  // The ring counters are taken modulo or clamped to the capacity, so a
  // damaged block never points outside the ring.
  uint16_t validCount() const;
  uint16_t writeIndex() const { return static_cast<uint16_t>(U16(kDefWriteIndex) % ringCapacity()); }
  uint16_t archivedIndex() const { return static_cast<uint16_t>(U16(kDefArchivedIndex) % ringCapacity()); }
  uint16_t toTake() const { return U16(kDefToTake); }
  SamplingState state() const { return static_cast<SamplingState>(def_[kDefState]); }
  RunMode runMode() const { return static_cast<RunMode>(def_[kDefRunMode] & 3); }
  uint32_t intervalMs() const { return U32(kDefInterval); }
  uint32_t lastRequest() const { return U32(kDefLastRequest); }
  ArchiveState archiveState() const { return static_cast<ArchiveState>(def_[kDefArchiveState]); }
  uint8_t archiveError() const { return def_[kDefArchiveError]; }
  uint16_t archiveCapacity() const { return U16(kDefArchiveCapacity); }

  void setState(SamplingState s) { def_[kDefState] = static_cast<uint8_t>(s); }
  void setRunMode(RunMode m) { def_[kDefRunMode] = static_cast<uint8_t>(m); }
  void setArchiveState(ArchiveState s) { def_[kDefArchiveState] = static_cast<uint8_t>(s); }
  void Put8(size_t field, uint8_t v) { def_[field] = v; }
  void Put16(size_t field, uint16_t v);
  void Put32(size_t field, uint32_t v);

  TrendChannel Channel(size_t i) const;  // i < channelCount()
  // Sample slot k of the ring (k < ringCapacity()), recordSize() bytes;
  // empty without a ring.
  std::span<uint8_t> Slot(size_t k) const {
    if (k >= ringCapacity() || ring_.size() < (k + 1) * recordSize()) return {};
    return ring_.subspan(k * recordSize(), recordSize());
  }
  std::span<uint8_t> ring() const { return ring_; }
  size_t ringOffset() const { return ringOffset_; }
  std::span<uint8_t> definition() const { return def_; }

 private:
  uint16_t U16(size_t o) const;
  uint32_t U32(size_t o) const;
  std::span<uint8_t> def_;
  std::span<uint8_t> ring_;
  size_t ringOffset_ = 0;
};

// The table over its bytes: `bytes` hold the header and the definitions,
// `blockSize` bounds the rings (equal to bytes.size() for the retain block;
// the project file's section holds only the definitions, its rings lie in
// the block the runtime makes of it).
class TrendTable {
 public:
  TrendTable() = default;
  TrendTable(std::span<uint8_t> bytes, size_t blockSize);
  // The section of a project file, with the block size it declares.
  static TrendTable FromSection(std::span<const uint8_t> section);

  // Table entries that lie inside the bytes (at most the declared count).
  size_t count() const { return count_; }
  // The declared block size (u16 at offset 8); 0 when the header is missing.
  static uint16_t DeclaredBlockSize(std::span<const uint8_t> bytes);

  // Trend i when usable; *why (when given) says why not.
  TrendView At(size_t i, const char** why = nullptr) const;
  // Where entry i puts its definition (from the table start).
  size_t DefinitionOffset(size_t i) const;
  // Definition i read out with its channels; nothing when unusable.
  std::optional<TrendDefinition> Definition(size_t i) const;

 private:
  std::span<uint8_t> b_;
  size_t block_ = 0;
  size_t count_ = 0;
};

// The usable trends of a table in table order, each id once (a later
// definition of an id that came before is left out). Rings that overlap an
// earlier trend's definition or ring are left out too, so no trend's samples
// can overwrite another's. Indexes into the table; `why` gets one line per
// trend left out (may be null).
std::vector<size_t> UsableTrends(const TrendTable& table, std::vector<std::string>* why);

// The trend name of `id` from the trend name table (section 249): u16 at 4 the
// entry count, entries from 6: u16 id, u16 entry length, a zero-terminated
// UTF-16 name. Empty when there is none or the table is damaged there.
std::u16string FindTrendName(std::span<const uint8_t> section, uint16_t id);

}  // namespace kv::trends
