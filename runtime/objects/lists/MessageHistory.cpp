// The message history (type 50): one page of the alarm or event archive file
// as it lies on disk, newest or oldest record first, paged by key codes. The
// file is read again every half second, a few records per read into a fixed
// buffer, so the page follows the archive step without allocating.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/Trace.h"
#include "runtime/RuntimeContext.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/alarms/MessageArchive.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/lists/StateColours.h"

namespace kv {

namespace {

// Record layout (offsets from the object start).
namespace history {
constexpr size_t kFrameStyle = 22,  // u8
    kListArea = 24,                 // 4 x i16: the rows
    kKeyArea = 32,                  // 4 x i16
    kFrameColour = 40, kKeyColour = 42,
    kText = 44,  // text and background colour of the rows (the state colours' default)
    kBack = 46,  // also the frame's inside and the rows not in use
    kFont = 52,  // u8
    kKeyCount = 53,   // u8, at most kMaxKeys
    kKeys = 54,       // key records; each one's function byte is the key code it sends
    kOptions = 134,   // u8: bits 0-5 column mask of the lines, bit 7 oldest record first
    kPressedKey = 135,  // run time
    kArchive = 136,     // u16: 20 = alarm.bin, else event.bin (MessageKindOf)
    kRows = 138,        // u8
    kRowHeight = 139,   // u8, pixels
    kFlags = 140,       // run time: u16, bit 0 read the file again
    kReadTime = 142,    // run time: u16 millisecond time of the last reading
    kPosition = 144,    // run time: u16 records from the first in the object's order
    kRowsInUse = 147,   // run time: u8
    kCount = 154,       // run time: u16 valid records of the file at the last reading
    kEnd = 156;
constexpr size_t kMaxKeys = 4;
constexpr uint8_t kColumnMask = 0x3F, kOldestFirst = 0x80;
constexpr uint16_t kReadAgain = 0x0001;
constexpr uint16_t kReadInterval = 500;  // ms
}  // namespace history

// Records taken per file read.
constexpr size_t kRecordsPerRead = 32;
// Characters of one message line (the longest text block of a definition is
// far shorter than a row can show anyway).
constexpr size_t kLineChars = 256;

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

KeyArea KeysOf(const RecordReader& r) {
  return {history::kKeys, std::min<size_t>(r.U8(history::kKeyCount), history::kMaxKeys), history::kPressedKey};
}

alarms::MessageKind KindOf(const RecordReader& r) { return MessageKindOf(r.U16(history::kArchive)); }

int FormatOf(const RuntimeContext& ctx, alarms::MessageKind kind) {
  return kind == alarms::MessageKind::kAlarm ? ctx.loaded.alarmFormat : ctx.loaded.eventFormat;
}

void SetPosition(ObjectCall& call, uint16_t position, uint8_t rowsInUse, uint16_t count) {
  PutU16(call.record, history::kPosition, position);
  call.record[history::kRowsInUse] = rowsInUse;
  PutU16(call.record, history::kCount, count);
}

void RequestReading(ObjectCall& call) {
  PutU16(call.record, history::kFlags, uint16_t(RecordOf(call).U16(history::kFlags) | history::kReadAgain));
}

// Frame, background, key area and keys; the run-time fields start over and
// the file is read in the same cycle.
void DrawStatic(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  const uint16_t back = r.U16(history::kBack);
  call.ctx.graphic->DrawFrame(ObjectRect(call.view).Ordered(), r.U8(history::kFrameStyle),
                              r.U16(history::kFrameColour), true, back);
  const KeyArea keys = KeysOf(r);
  if (keys.count > 0) {
    const uint16_t keyColour = r.U16(history::kKeyColour);
    if (keyColour != back) FillRect(call.ctx, r.RectAt(history::kKeyArea).Ordered(), keyColour);
    DrawKeysReleased(call, keys);
  }
  call.record[history::kPressedKey] = kNoKey;
  PutU16(call.record, history::kFlags, history::kReadAgain);
  PutU16(call.record, history::kReadTime, uint16_t(call.ctx.now));
  SetPosition(call, 0, 0, 0);
}

// --- the archive file ---------------------------------------------------------

using FileResult = alarms::ArchiveFileReader::Result;

void Trace(FileResult e) {
  switch (e) {
    case FileResult::kOpenFailed: TraceLine("VISU: Error msg archive file open"); break;
    case FileResult::kReadFailed: TraceLine("VISU: Error msg archive file read"); break;
    case FileResult::kPositionFailed: TraceLine("VISU: Error msg archive file pos set"); break;
    case FileResult::kOk:
    case FileResult::kMissing: break;
  }
}

// --- the rows -----------------------------------------------------------------

struct Rows {
  Rect list;
  int height = 0;

  Rect Row(size_t i) const {
    const int top = list.top + int(i) * height;
    return Rect{list.left, top, list.right, top + height}.Intersect(list);
  }
  // The list area from row i down (i stays below 256).
  Rect Below(size_t i) const { return Rect{list.left, list.top + int(i) * height, list.right, list.bottom}.Intersect(list); }
};

Rows RowsOf(const RecordReader& r) {
  return {r.RectAt(history::kListArea).Ordered(), int(r.U8(history::kRowHeight))};
}

void DrawRow(ObjectCall& call, const Rows& rows, size_t row, const alarms::MessageRecord& record) {
  const Rect rect = rows.Row(row);
  if (rect.Empty()) return;
  const RecordReader r = RecordOf(call);
  std::array<char16_t, kLineChars> line;
  const size_t len =
      alarms::FormatRecordLine(call.ctx, KindOf(r), record, r.U8(history::kOptions) & history::kColumnMask, line);
  uint16_t text = r.U16(history::kText), back = r.U16(history::kBack);
  StateColours(call, record.state, &text, &back);
  call.ctx.graphic->DrawText(rect, int16_t(r.U8(history::kFont)), layout::kFill, text, back,
                             std::u16string_view(line.data(), len));
}

// Draws `count` records from `position` on in the object's order, reading
// them in pieces that neither pass kRecordsPerRead nor wrap around the ring;
// *shown counts the rows drawn.
FileResult DrawRecords(ObjectCall& call, alarms::ArchiveFileReader& file, const alarms::ArchiveHeader& head,
                       size_t position, size_t count, size_t* shown) {
  const RecordReader r = RecordOf(call);
  const bool newestFirst = (r.U8(history::kOptions) & history::kOldestFirst) == 0;
  const int format = FormatOf(call.ctx, KindOf(r));
  const Rows rows = RowsOf(r);
  std::array<uint8_t, kRecordsPerRead * alarms::kRecordSize> buffer;
  for (size_t done = 0; done < count;) {
    const size_t first = alarms::ArchiveSlot(head, position + done, newestFirst);
    const size_t ahead = newestFirst ? first + 1 : head.count - first;
    const size_t run = std::min({kRecordsPerRead, ahead, count - done});
    const std::span<uint8_t> piece = std::span(buffer).first(run * alarms::kRecordSize);
    if (const FileResult e = file.ReadSlots(newestFirst ? first + 1 - run : first, piece); e != FileResult::kOk)
      return e;
    for (size_t i = 0; i < run; ++i) {
      const size_t at = (newestFirst ? run - 1 - i : i) * alarms::kRecordSize;
      DrawRow(call, rows, done + i, alarms::DecodeRecord(piece.subspan(at).first<alarms::kRecordSize>(), format));
    }
    done += run;
    *shown = done;
  }
  return FileResult::kOk;
}

// No file: the list is blanked when it showed records, and starts over.
bool Blank(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  const bool shown = r.U8(history::kRowsInUse) > 0;
  if (shown) FillRect(call.ctx, RowsOf(r).list, r.U16(history::kBack));
  SetPosition(call, 0, 0, 0);
  return shown;
}

// One reading of the file; true when it drew. Errors leave the object as it
// was (rows already drawn stay on the screen).
bool ReadArchiveFile(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (call.ctx.archiveFolder.empty()) return Blank(call);
  const char* path = alarms::ArchivePath(call.ctx, KindOf(r));
  if (*path == '\0') {
    Trace(FileResult::kOpenFailed);
    return false;
  }
  alarms::ArchiveFileReader file;
  alarms::ArchiveHeader head;
  FileResult e = file.Open(path);
  if (e == FileResult::kMissing) return Blank(call);
  if (e == FileResult::kOk) e = file.ReadHeader(&head);
  if (e != FileResult::kOk) {
    Trace(e);
    return false;
  }
  const size_t n = head.count, rows = r.U8(history::kRows);
  size_t position = r.U16(history::kPosition), inUse = 0;
  if (n == 0) {
    position = 0;
  } else {
    inUse = std::min(rows, n);
    if (n <= rows || position >= n) position = 0;
  }
  const size_t drawn = n == 0 ? 0 : std::min(inUse, n - position);
  size_t shown = 0;
  e = DrawRecords(call, file, head, position, drawn, &shown);
  if (e != FileResult::kOk) {
    Trace(e);
    return shown > 0;
  }
  FillRect(call.ctx, RowsOf(r).Below(drawn), r.U16(history::kBack));
  SetPosition(call, uint16_t(position), uint8_t(inUse), head.count);
  return true;
}

// --- the object -----------------------------------------------------------------

bool UpdateHistory(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, history::kEnd) || call.ctx.graphic == nullptr) return false;
  bool drew = false;
  if (!Drawn(call)) {
    DrawStatic(call);
    drew = true;
  }
  const uint16_t now = uint16_t(call.ctx.now);
  if (uint16_t(now - r.U16(history::kReadTime)) > history::kReadInterval) RequestReading(call);
  const uint16_t flags = r.U16(history::kFlags);
  if (flags & history::kReadAgain) {
    PutU16(call.record, history::kFlags, uint16_t(flags & ~history::kReadAgain));
    drew |= ReadArchiveFile(call);
    PutU16(call.record, history::kReadTime, now);
  }
  return drew;
}

// The page a key code moves to: 35 the last page, 36 the first, 37 and 38
// one page back, 39 and 40 one page on while one follows.
uint16_t PageForKey(uint16_t code, size_t position, size_t rows, size_t n) {
  switch (code) {
    case keys::kEnd: return uint16_t(n > rows ? n - rows : 0);
    case keys::kHome: return 0;
    case keys::kLeft:
    case keys::kUp: return uint16_t(position > rows ? position - rows : 0);
    case keys::kRight:
    case keys::kDown: return uint16_t(position + rows < n ? position + rows : position);
    default: return uint16_t(position);
  }
}

bool HistoryKey(ObjectCall& call, uint16_t code) {
  const RecordReader r = RecordOf(call);
  if (code < keys::kEnd || code > keys::kDown || !r.Has(0, history::kEnd)) return false;
  const size_t n = r.U16(history::kCount), position = r.U16(history::kPosition);
  // Without records there is nothing to page; the file may have some by now.
  if (n == 0) {
    RequestReading(call);
    return true;
  }
  const uint16_t to = PageForKey(code, position, r.U8(history::kRows), n);
  if (to != position) {
    PutU16(call.record, history::kPosition, to);
    RequestReading(call);
  }
  return true;
}

}  // namespace

// A key released on itself sends the code its record holds.
const ObjectTypeOps kMessageHistoryOps{.update = UpdateHistory,
                                       .press = PressOnKeys<KeysOf>,
                                       .move = MoveOffKeys<KeysOf>,
                                       .release = ReleaseOnKeys<KeysOf, HistoryKey>,
                                       .key = HistoryKey};

}  // namespace kv
