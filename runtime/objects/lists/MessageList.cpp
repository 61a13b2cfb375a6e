// The active message lists: one row per active alarm or event, newest (or
// oldest) first, with a selected row the operator moves by touch and keys and
// acknowledges alarms from. The list keeps its view (the list index in the
// first row) in its own record and follows arrivals and departures, so a
// list scrolled back stays where it was relative to the newest message.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include "runtime/RuntimeContext.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/lists/StateColours.h"

namespace kv {

namespace {

using alarms::MessageKind;

// Record layouts (offsets from the object start).
namespace msglist {  // type 83
constexpr size_t kFrameStyle = 22,  // u8
    kFlags = 23,                     // u8, kOldestFirst
    kListArea = 24,                  // 4 x i16: the rows
    kKeyArea = 32,                   // 4 x i16
    kFrameColour = 40, kKeyAreaColour = 42, kText = 44, kBack = 46, kSelectedText = 48, kSelectedBack = 50,
    kFont = 52, kKeyCount = 53,
    kKeys = 54;  // 3 key records of 20 bytes
constexpr uint8_t kOldestFirst = 0x80;
}  // namespace msglist

namespace piclist {  // type 39
constexpr size_t kListArea = 22,  // 4 x i16: the rows
    kPictureSize = 30,             // u16 background picture block
    kPicture = 34,                 // u32 its file offset
    kText = 38, kBack = 40, kSelectedText = 42, kSelectedBack = 44, kFont = 46, kKeyCount = 47,
    kKeys = 48;  // 3 picture key records of 22 bytes
// What a picture key does.
constexpr uint8_t kKeyUp = 0, kKeyDown = 1, kKeyAcknowledge = 2;
}  // namespace piclist

// Both types from here on.
namespace rows {
constexpr size_t kColumns = 114,  // u8 column mask of the message line
    kPressedKey = 115,             // run time: kNoKey, a key, or the key count for the list area
    kKind = 116,                   // u16: 20 = alarms, else events (MessageKindOf)
    kRows = 118, kRowHeight = 119,  // u8 each
    kFlags = 120,                   // run time: u16, kRedraw, kScrolls, kScrollsBack
    kStepTime = 122,                // run time: u16 ms of the last scroll step (type 83)
    kFirst = 124,                   // run time: u16 list index in the first row
    kSelected = 126, kInUse = 127,  // run time: u8 selected row, u8 rows in use
    kCleared = 128,                 // run time: 2 bytes cleared with the list
    kScrollChars = 132,             // run time: u16 scroll offset of the selected row (type 83)
    kLastCount = 134,               // run time: u16 active messages last seen
    kEnd = 136;
constexpr uint16_t kRedraw = 0x01, kScrolls = 0x02, kScrollsBack = 0x04;
}  // namespace rows

constexpr size_t kMaxKeys = 3;
// The selected row moves one character sideways per step of more than this.
constexpr uint16_t kScrollStepMs = 500;
// Message lines are cut to this many characters.
constexpr size_t kLineChars = 256;

// Where the two types keep the fields they share in meaning but not in place.
struct Layout {
  size_t listArea, text, back, selectedText, selectedBack, font, keyCount, keys;
  KeyLook look;
  bool stateColours;  // other rows in the colours of their state, else the object's own
  bool scrolls;       // the selected row scrolls sideways when too long
};
constexpr Layout kListLayout{.listArea = msglist::kListArea,
                             .text = msglist::kText,
                             .back = msglist::kBack,
                             .selectedText = msglist::kSelectedText,
                             .selectedBack = msglist::kSelectedBack,
                             .font = msglist::kFont,
                             .keyCount = msglist::kKeyCount,
                             .keys = msglist::kKeys,
                             .look = KeyLook::kImages,
                             .stateColours = true,
                             .scrolls = true};
constexpr Layout kPictureLayout{.listArea = piclist::kListArea,
                                .text = piclist::kText,
                                .back = piclist::kBack,
                                .selectedText = piclist::kSelectedText,
                                .selectedBack = piclist::kSelectedBack,
                                .font = piclist::kFont,
                                .keyCount = piclist::kKeyCount,
                                .keys = piclist::kKeys,
                                .look = KeyLook::kPictures,
                                .stateColours = false,
                                .scrolls = false};

bool IsPictureList(uint16_t type) { return type == TypeCode(ObjectType::kMessageListPicture); }
const Layout& LayoutOf(uint16_t type) { return IsPictureList(type) ? kPictureLayout : kListLayout; }

KeyArea KeysOf(const RecordReader& r, const Layout& l) {
  return {l.keys, std::min<size_t>(r.U8(l.keyCount), kMaxKeys), rows::kPressedKey, l.look};
}

MessageKind KindOf(const RecordReader& r) { return MessageKindOf(r.U16(rows::kKind)); }

// The picture family always shows the newest message first.
bool NewestFirst(const RecordReader& r, uint16_t type) {
  return IsPictureList(type) || (r.U8(msglist::kFlags) & msglist::kOldestFirst) == 0;
}

// The run-time view of the rows, as the record keeps it.
struct View {
  int first = 0;     // list index in the first row
  int selected = 0;  // row
  int inUse = 0;     // rows
};

View ViewOf(const RecordReader& r) {
  return {r.U16(rows::kFirst), r.U8(rows::kSelected), r.U8(rows::kInUse)};
}

void StoreView(ObjectCall& call, const View& v) {
  PutU16(call.record, rows::kFirst, uint16_t(v.first));
  call.record[rows::kSelected] = uint8_t(v.selected);
  call.record[rows::kInUse] = uint8_t(v.inUse);
}

uint16_t Flags(const ObjectCall& call) { return RecordOf(call).U16(rows::kFlags); }
void SetFlags(ObjectCall& call, uint16_t flags) { PutU16(call.record, rows::kFlags, flags); }
void RequestRedraw(ObjectCall& call) { SetFlags(call, Flags(call) | rows::kRedraw); }

// The list index shown in `row`; nothing for a row before the list's start.
std::optional<size_t> IndexOfRow(const View& v, int row, bool newestFirst) {
  const int index = newestFirst ? v.first - row : v.first + row;
  if (index < 0) return std::nullopt;
  return size_t(index);
}

// Rows lie one row height below each other from the list area's top.
Rect RowRect(const RecordReader& r, const Layout& l, int row) {
  const Rect area = r.RectAt(l.listArea);
  const int h = r.U8(rows::kRowHeight);
  return {area.left, area.top + row * h, area.right, area.top + (row + 1) * h};
}

// The rows from `row` down to the list area's bottom.
Rect RowsFrom(const RecordReader& r, const Layout& l, int row) {
  const Rect area = r.RectAt(l.listArea);
  return {area.left, area.top + row * r.U8(rows::kRowHeight), area.right, area.bottom};
}

// A message line in a fixed buffer: the runtime allocates nothing while it runs.
struct Line {
  std::array<char16_t, kLineChars> text{};
  size_t size = 0;
  int state = 0;
  std::u16string_view From(size_t chars) const {
    return std::u16string_view(text.data(), size).substr(std::min(chars, size));
  }
};

void FormatRow(const ObjectCall& call, const View& v, int row, bool newestFirst, Line* line) {
  const RecordReader r = RecordOf(call);
  const std::optional<size_t> index = IndexOfRow(v, row, newestFirst);
  line->size = 0;
  line->state = 0;
  if (index)
    line->size = alarms::FormatEntryLine(call.ctx, KindOf(r), *index, r.U8(rows::kColumns), line->text,
                                         &line->state);
}

bool Fits(const ObjectCall& call, const Layout& l, std::u16string_view text) {
  const RecordReader r = RecordOf(call);
  return call.ctx.graphic->TextWidth(int16_t(r.U8(l.font)), text) <= RowRect(r, l, 0).Width();
}

// One row as a single line: the selected row in the selection colours
// (starting `skip` characters in), the others in their own.
void DrawRow(ObjectCall& call, const Layout& l, const View& v, int row, size_t skip, const Line& line) {
  const RecordReader r = RecordOf(call);
  uint16_t text = r.U16(l.text), back = r.U16(l.back);
  if (row == v.selected) {
    text = r.U16(l.selectedText);
    back = r.U16(l.selectedBack);
  } else if (l.stateColours) {
    StateColours(call, uint8_t(line.state), &text, &back);
  }
  call.ctx.graphic->DrawText(RowRect(r, l, row), int16_t(r.U8(l.font)), layout::kFill, text, back,
                             line.From(row == v.selected ? skip : 0));
}

// Every row in use, then the background below them; the selected row from
// its start, and it starts scrolling when it does not fit.
void DrawRows(ObjectCall& call, const Layout& l, const View& v, bool newestFirst) {
  const RecordReader r = RecordOf(call);
  Line line;
  bool scroll = false;
  for (int row = 0; row < v.inUse; ++row) {
    FormatRow(call, v, row, newestFirst, &line);
    DrawRow(call, l, v, row, 0, line);
    if (row == v.selected && l.scrolls) scroll = !Fits(call, l, line.From(0));
  }
  const Rect below = RowsFrom(r, l, v.inUse);
  if (!below.Empty()) FillRect(call.ctx, below, r.U16(l.back));
  uint16_t flags = Flags(call) & uint16_t(~(rows::kRedraw | rows::kScrolls | rows::kScrollsBack));
  if (l.scrolls) {
    PutU16(call.record, rows::kScrollChars, 0);
    if (scroll) {
      flags |= rows::kScrolls;
      PutU16(call.record, rows::kStepTime, uint16_t(call.ctx.now));
    }
  }
  SetFlags(call, flags);
}

// With no active message the rows that were in use are blanked and the
// list starts afresh.
bool ClearRows(ObjectCall& call, const Layout& l) {
  const RecordReader r = RecordOf(call);
  const int inUse = r.U8(rows::kInUse);
  PutU16(call.record, rows::kLastCount, 0);
  if (inUse == 0) return false;
  const Rect area = RowsFrom(r, l, 0);
  FillRect(call.ctx, {area.left, area.top, area.right, area.top + inUse * r.U8(rows::kRowHeight)}, r.U16(l.back));
  for (size_t at : {rows::kFlags, rows::kFirst, rows::kCleared}) PutU16(call.record, at, 0);
  call.record[rows::kSelected] = 0;
  call.record[rows::kInUse] = 0;
  if (l.scrolls) {
    PutU16(call.record, rows::kStepTime, 0);
    PutU16(call.record, rows::kScrollChars, 0);
  }
  return true;
}

// The selected row stays among the rows in use.
void KeepSelection(View* v) { v->selected = v->inUse == 0 ? 0 : std::min(v->selected, v->inUse - 1); }

// Type 83: the first-row index follows arrivals (appended at the list's end)
// and departures, so the view keeps its distance from the newest message.
View FollowList(const RecordReader& r, int n, bool newestFirst) {
  View v = ViewOf(r);
  const int rowCount = r.U8(rows::kRows), last = r.U16(rows::kLastCount);
  const bool firstFilling = v.inUse == 0;
  if (newestFirst) {
    if (n > last) v.first += n - last;
    else if (n < last && last - n < v.first) v.first -= last - n;
    if (n > rowCount) {
      if (firstFilling || v.first >= n) v.first = n - 1;
      else if (v.first < rowCount - 1) v.first = rowCount - 1;
      v.inUse = rowCount;
    } else {
      v.first = n - 1;
      v.inUse = n;
    }
  } else if (n > rowCount) {
    if (firstFilling) v.first = 0;
    if (v.first + rowCount > n) v.first = n - rowCount;
    v.inUse = rowCount;
  } else {
    v.first = 0;
    v.inUse = n;
  }
  KeepSelection(&v);
  return v;
}

// Type 39 keeps its view where it is while messages come and go; it only
// starts at the newest message and stays clear of the first rows.
View FollowPictureList(const RecordReader& r, int n) {
  View v = ViewOf(r);
  const int rowCount = r.U8(rows::kRows);
  if (n > rowCount) {
    if (v.inUse == 0) v.first = n - 1;
    else if (v.first < rowCount) v.first = rowCount - 1;
    v.inUse = rowCount;
  } else {
    v.first = n - 1;
    v.inUse = n;
  }
  KeepSelection(&v);
  return v;
}

// One sideways step of the selected row: forward until the rest fits, then
// back to the start, and again.
bool ScrollStep(ObjectCall& call, const Layout& l, bool newestFirst) {
  const RecordReader r = RecordOf(call);
  uint16_t flags = Flags(call);
  const View v = ViewOf(r);
  if (!(flags & rows::kScrolls) || v.selected >= v.inUse) return false;
  const uint16_t elapsed = uint16_t(uint16_t(call.ctx.now) - r.U16(rows::kStepTime));
  if (elapsed <= kScrollStepMs) return false;
  Line line;
  FormatRow(call, v, v.selected, newestFirst, &line);
  size_t skip = r.U16(rows::kScrollChars);
  if (flags & rows::kScrollsBack) {
    if (skip > 0) --skip;
    if (skip == 0) flags &= uint16_t(~rows::kScrollsBack);
  } else {
    skip = std::min(skip + 1, line.size);
    if (Fits(call, l, line.From(skip))) flags |= rows::kScrollsBack;
  }
  PutU16(call.record, rows::kScrollChars, uint16_t(skip));
  PutU16(call.record, rows::kStepTime, uint16_t(call.ctx.now));
  SetFlags(call, flags);
  DrawRow(call, l, v, v.selected, skip, line);
  return true;
}

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

// The rows' part of a cycle, shared by both types.
bool UpdateRows(ObjectCall& call, const Layout& l) {
  const RecordReader r = RecordOf(call);
  const bool newestFirst = NewestFirst(r, call.view.type);
  const size_t active = alarms::ActiveCount(call.ctx, KindOf(r));
  if (active == 0) return ClearRows(call, l);
  const int n = int(std::min<size_t>(active, UINT16_MAX));
  const bool redraw = (Flags(call) & rows::kRedraw) != 0;
  if (!alarms::ListChanged(call.ctx, KindOf(r)) && !redraw)
    return l.scrolls && ScrollStep(call, l, newestFirst);
  const View v = l.scrolls ? FollowList(r, n, newestFirst) : FollowPictureList(r, n);
  StoreView(call, v);
  PutU16(call.record, rows::kLastCount, uint16_t(n));
  // The picture family draws its rows only when asked to, not on every change.
  if (IsPictureList(call.view.type) && !redraw) return false;
  DrawRows(call, l, v, newestFirst);
  return true;
}

// ---- type 83 ----------------------------------------------------------------

// The frame over the rows, the key area below it in its colour, the keys.
void DrawList(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  const KeyArea onScreenKeys = KeysOf(r, kListLayout);
  Rect frame = ObjectRect(call.view);
  const Rect keyArea = r.RectAt(msglist::kKeyArea);
  if (onScreenKeys.count > 0) frame.bottom = keyArea.top;
  call.ctx.graphic->DrawFrame(frame, r.U8(msglist::kFrameStyle), r.U16(msglist::kFrameColour), true,
                              r.U16(msglist::kBack));
  if (onScreenKeys.count > 0) {
    FillRect(call.ctx, keyArea, r.U16(msglist::kKeyAreaColour));
    DrawKeysReleased(call, onScreenKeys);
  }
}

// A cycle of either type: when first drawn its static part (`drawFirst`)
// with every row, afterwards the rows as the messages and the list ask.
bool UpdateMessageList(ObjectCall& call, const Layout& l, void (*drawFirst)(ObjectCall&)) {
  if (!RecordOf(call).Has(0, rows::kEnd) || call.ctx.graphic == nullptr) return false;
  bool drew = false;
  if (!Drawn(call)) {
    drawFirst(call);
    call.record[rows::kPressedKey] = kNoKey;
    RequestRedraw(call);
    drew = true;
  }
  return UpdateRows(call, l) || drew;
}

bool UpdateList(ObjectCall& call) { return UpdateMessageList(call, kListLayout, DrawList); }

// Key codes: 36 home, 35 end, 37/38 up, 39/40 down move the selection and the
// view; 13 acknowledges the alarm in the selected row.
bool ListKey(ObjectCall& call, uint16_t code) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, rows::kEnd)) return false;
  const bool alarmList = KindOf(r) == MessageKind::kAlarm;
  if (!(code >= keys::kEnd && code <= keys::kDown) && !(code == keys::kEnter && alarmList)) return false;
  View v = ViewOf(r);
  if (v.inUse == 0) return true;
  const bool newestFirst = NewestFirst(r, call.view.type);
  const int n = int(std::min<size_t>(alarms::ActiveCount(call.ctx, KindOf(r)), UINT16_MAX));
  // The start of the list is its newest message when that comes first.
  const int start = newestFirst ? n - 1 : 0;
  const int end = newestFirst ? v.inUse - 1 : std::max(n - v.inUse, 0);
  const int towardStart = newestFirst ? 1 : -1;
  switch (code) {
    case keys::kHome:
      if (v.selected != 0) v.selected = 0;
      else v.first = std::max(start, 0);
      break;
    case keys::kEnd:
      v.selected = v.inUse - 1;
      v.first = end;
      break;
    case keys::kLeft:
    case keys::kUp:
      if (v.selected > 0) --v.selected;
      else if (newestFirst ? v.first + 1 < n : v.first > 0) v.first += towardStart;
      break;
    case keys::kRight:
    case keys::kDown:
      if (v.selected + 1 < v.inUse) ++v.selected;
      else if (newestFirst ? v.first >= v.inUse : v.first + v.inUse < n) v.first -= towardStart;
      break;
    case keys::kEnter:
      if (const std::optional<size_t> index = IndexOfRow(v, v.selected, newestFirst))
        alarms::AcknowledgeAt(call.ctx, *index);
      return true;
    default: return false;
  }
  StoreView(call, v);
  RequestRedraw(call);
  return true;
}

// ---- type 39 ----------------------------------------------------------------

// The background picture over the whole object; its keys are part of it.
void DrawBackground(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  DrawPictureBlock(call.ctx, r.U32(piclist::kPicture), r.U16(piclist::kPictureSize), ObjectRect(call.view));
}

bool UpdatePictureList(ObjectCall& call) { return UpdateMessageList(call, kPictureLayout, DrawBackground); }

// A picture key acts by its function: up, down (both stop at the messages
// there are) or acknowledge.
void PictureKey(ObjectCall& call, uint8_t function) {
  const RecordReader r = RecordOf(call);
  View v = ViewOf(r);
  if (v.inUse == 0) return;
  const int n = int(std::min<size_t>(alarms::ActiveCount(call.ctx, KindOf(r)), UINT16_MAX));
  switch (function) {
    case piclist::kKeyUp:
      if (v.selected > 0) --v.selected;
      else if (v.first + 1 < n) ++v.first;
      break;
    case piclist::kKeyDown:
      if (v.selected + 1 < v.inUse) ++v.selected;
      else if (n > r.U8(rows::kRows) && v.first >= r.U8(rows::kRows)) --v.first;
      break;
    case piclist::kKeyAcknowledge:
      // An event list has no alarm to acknowledge.
      if (KindOf(r) == MessageKind::kAlarm)
        if (const std::optional<size_t> index = IndexOfRow(v, v.selected, true)) alarms::AcknowledgeAt(call.ctx, *index);
      return;
    default: return;
  }
  StoreView(call, v);
  RequestRedraw(call);
}

// ---- touch (both types) -------------------------------------------------------

bool InListArea(const RecordReader& r, const Layout& l, int x, int y) {
  const Rect a = r.RectAt(l.listArea);
  return x >= a.left && x <= a.right && y >= a.top && y <= a.bottom;
}

// A press on a key presses it; in the list area it takes the focus, with
// the key count as the pressed key. The picture family takes input only
// while rows are in use.
InputResult PressList(InputCall& c) {
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (!call || !RecordOf(*call).Has(0, rows::kEnd)) return InputResult::kNone;
  const RecordReader r = RecordOf(*call);
  const Layout& l = LayoutOf(c.object.type);
  if (IsPictureList(c.object.type) && r.U8(rows::kInUse) == 0) return InputResult::kNone;
  const KeyArea area = KeysOf(r, l);
  if (PressKey(c, area)) return InputResult::kNone;
  if (!InListArea(r, l, c.event.x, c.event.y)) return InputResult::kNone;
  call->record[rows::kPressedKey] = uint8_t(area.count);
  c.ctx.focused = c.object.offset;
  return InputResult::kNone;
}

InputResult MoveList(InputCall& c) {
  if (RecordReader(c.object.bytes).Has(0, rows::kEnd))
    MoveOffKey(c, KeysOf(RecordReader(c.object.bytes), LayoutOf(c.object.type)));
  return InputResult::kNone;
}

// A release in the list area selects the row under it when that is in use;
// a key released on itself acts.
InputResult ReleaseList(InputCall& c) {
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (!call || !RecordOf(*call).Has(0, rows::kEnd)) {
    c.ctx.focused = 0;
    return InputResult::kNone;
  }
  const RecordReader r = RecordOf(*call);
  const Layout& l = LayoutOf(c.object.type);
  const KeyArea keyArea = KeysOf(r, l);
  // The list was not updated while it held the focus: what changed then shows now.
  RequestRedraw(*call);
  if (r.U8(rows::kPressedKey) == keyArea.count) {
    c.ctx.focused = 0;
    call->record[rows::kPressedKey] = kNoKey;
    const int h = r.U8(rows::kRowHeight);
    const Rect area = r.RectAt(l.listArea);
    if (h == 0 || !InListArea(r, l, c.event.x, c.event.y)) return InputResult::kNone;
    const int row = (c.event.y - area.top) / h;
    if (row >= r.U8(rows::kInUse)) return InputResult::kNone;
    call->record[rows::kSelected] = uint8_t(row);
    return InputResult::kNone;
  }
  const std::optional<size_t> fired = ReleaseKey(c, keyArea);
  KeyRecord key;
  if (!fired || !ReadKey(r, keyArea, *fired, &key)) return InputResult::kNone;
  if (IsPictureList(c.object.type)) {
    PictureKey(*call, key.function);
    return InputResult::kNone;
  }
  // The list's keys send the codes of up, down and acknowledge.
  constexpr uint16_t kCodes[] = {keys::kUp, keys::kDown, keys::kEnter};
  if (key.function < std::size(kCodes)) ListKey(*call, kCodes[key.function]);
  return InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kMessageListOps{
    .update = UpdateList, .press = PressList, .move = MoveList, .release = ReleaseList, .key = ListKey};
// The picture family acts through its own keys only.
const ObjectTypeOps kMessageListPictureOps{
    .update = UpdatePictureList, .press = PressList, .move = MoveList, .release = ReleaseList};

}  // namespace kv
