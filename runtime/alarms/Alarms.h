#pragma once
// Alarms and events at run time: the two message tables of a project, the
// state the runtime keeps for them in the retain store (current bits,
// unacknowledged bits, the active list), the cycle's alarm, event and archive
// steps, acknowledgement, the siren, and the message lines the list objects
// show. Nothing here allocates once the project is connected.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/ProjectLoader.h"
#include "runtime/alarms/MessageArchive.h"

namespace kv {
class ProjectFile;
struct RuntimeContext;
}  // namespace kv

namespace kv::alarms {

// A bit area larger than one read answer of the largest S7 PDU (960 bytes
// less the 18 bytes of answer overhead the data manager budgets per range)
// could never be read as one range of the background channel.
constexpr size_t kMaxAreaBytes = 942;
// Format 1 numbers messages 1-128: 16 bytes of bits.
constexpr int kFormat1MaxNumber = 128;
constexpr size_t kFormat1Bytes = 16;

constexpr size_t kAlarmHeaderSize = 38;
constexpr size_t kEventHeaderSize = 26;

struct MessageDefinition {
  uint16_t number = 0;
  uint8_t group = 0;        // acknowledge group, 0 = needs no acknowledgement (alarms)
  TDMGR_VarRef value;       // accompanying value; !value.IsVariable() = none
  uint16_t textSize = 0;    // multi-language text block in the project file
  uint32_t textOffset = 0;
  bool HasValue() const { return value.IsVariable(); }
};

// One message table as the project stores it (alarm sections 20/103, event
// sections 22/120), read in place through the bounds-checked record reader.
class MessageTable {
 public:
  // False when the table must be skipped; *why names the fault then.
  bool Parse(std::span<const uint8_t> section, MessageKind kind, int format, const char** why = nullptr);
  bool valid() const { return format_ != 0; }

  MessageKind kind() const { return kind_; }
  int format() const { return format_; }
  // Status characters for state bits 0-2 (events have two).
  char16_t StatusChar(int bit) const;
  uint8_t dateFormat() const { return dateFormat_; }
  uint8_t timeFormat() const { return timeFormat_; }
  const TDMGR_VarRef& area() const { return area_; }
  const TDMGR_VarRef& ackArea() const { return ackArea_; }  // alarms only
  uint16_t count() const { return count_; }                 // definitions, as the header says
  uint16_t capacity() const { return capacity_; }           // archive file entries, 0 = none

  // Bytes of the stored copy of the bit area and of the unacknowledged bits.
  size_t BitBytes() const;
  size_t UnackBytes() const;
  // Numbers a definition may carry.
  int MaxNumber() const { return format_ == 1 ? kFormat1MaxNumber : 0x7FFF; }

  // Definition i; false when its number is outside the table's range.
  bool Definition(size_t i, MessageDefinition* d) const;
  // The first usable definition with `number` (a later duplicate never counts).
  bool Find(int number, MessageDefinition* d) const;

 private:
  size_t DefinitionSize() const { return format_ == 1 ? 18 : 20; }
  size_t HeaderSize() const { return kind_ == MessageKind::kAlarm ? kAlarmHeaderSize : kEventHeaderSize; }

  std::span<const uint8_t> section_;
  MessageKind kind_ = MessageKind::kAlarm;
  int format_ = 0;
  std::array<uint16_t, 3> status_{};
  uint8_t dateFormat_ = 0, timeFormat_ = 0;
  TDMGR_VarRef area_, ackArea_;
  uint16_t count_ = 0, capacity_ = 0;
};

// Size of the state block of a table in the retain store.
size_t StateSize(const MessageTable& table);

// The table a project file holds (the last section of the kind in directory
// order, as the loader keeps it); false without one or when it must be skipped.
bool FindProjectTable(const ProjectFile& project, MessageKind kind, MessageTable* table);

// --- set-up at connect --------------------------------------------------------
// Set-up of the tables as the loader meets their sections: registers the bit
// areas with the background channel, finds (reconnect: drops entries neither
// active nor unacknowledged) or creates the state block and the archive write
// buffer, and points the context at them. A table that must be skipped is
// dropped from ctx.loaded with a trace line.
class MessageLoader final : public LoaderHost {
 public:
  explicit MessageLoader(RuntimeContext& ctx) : ctx_(ctx) {}
  void AlarmsLoaded(int format, std::span<uint8_t> section) override;
  void EventsLoaded(int format, std::span<uint8_t> section) override;

 private:
  RuntimeContext& ctx_;
};

// The path of alarm.bin or event.bin in ctx.archiveFolder (with a '/' between
// when the folder has none); empty without a folder or when it is too long.
// Made again only when the folder changed, without allocating.
const char* ArchivePath(RuntimeContext& ctx, MessageKind kind);

// --- the cycle ------------------------------------------------------------------
void AlarmStep(RuntimeContext& ctx);
void EventStep(RuntimeContext& ctx);
// Writes waiting archive records of both tables to alarm.bin and event.bin in
// the archive folder.
void ArchiveStep(RuntimeContext& ctx);

// --- what list objects, buttons and actions use -------------------------------------
// Acknowledges every unacknowledged active alarm of `group`. An operator's
// acknowledgement goes to the PLC's acknowledge area instead when the project
// says so.
void AcknowledgeGroup(RuntimeContext& ctx, int group, bool byOperator);
// The operator acknowledges the alarm at `listIndex` (arrival order, 0 =
// oldest) with its group; false when there is no such entry.
bool AcknowledgeAt(RuntimeContext& ctx, size_t listIndex);
// Actions 12 and 13: the state is zeroed and marked changed.
void ClearMessages(RuntimeContext& ctx, MessageKind kind);

struct ActiveEntry {
  uint16_t number = 0;
  uint8_t group = 0;
  std::array<uint8_t, 8> stamp{};
  uint32_t value = 0;
  bool active = false;          // its bit is set
  bool unacknowledged = false;  // alarms only
};
size_t ActiveCount(const RuntimeContext& ctx, MessageKind kind);
size_t UnacknowledgedCount(const RuntimeContext& ctx);
// Entry `listIndex` in arrival order; false past the end.
bool GetActiveEntry(const RuntimeContext& ctx, MessageKind kind, size_t listIndex, ActiveEntry* e);
// The list changed in this cycle (the list objects redraw).
bool ListChanged(const RuntimeContext& ctx, MessageKind kind);

// Column mask of a message line.
enum Column : uint8_t {
  kColumnDate = 0x01,
  kColumnTime = 0x02,
  kColumnStatus = 0x04,
  kColumnNumber = 0x08,
  kColumnText = 0x10,
  kColumnValue = 0x20,
};
// A message line of an archive record: the chosen columns joined with single
// spaces, zero-terminated and cut to `out`; returns its length.
size_t FormatRecordLine(const RuntimeContext& ctx, MessageKind kind, const MessageRecord& record, uint8_t columns,
                        std::span<char16_t> out);
// The line of active entry `listIndex`; *colourState (when given) receives
// the colour state code: 1 active, 3 gone, plus 4 once acknowledged (alarms).
// Returns 0 (and an empty line) when there is no such entry.
size_t FormatEntryLine(const RuntimeContext& ctx, MessageKind kind, size_t listIndex, uint8_t columns,
                       std::span<char16_t> out, int* colourState = nullptr);

}  // namespace kv::alarms
