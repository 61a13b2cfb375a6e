// Selection lists: a value chooses one entry of a value-range list and the
// entry's image is shown; key codes (from the object's own keys or a key
// action) write the low bound of a neighbouring, the first or the last entry,
// so the operator steps through the list. The two-level list chooses its
// value-range list through a selector variable first, and steps the selector.
#include <algorithm>
#include <iterator>
#include <optional>

#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"

namespace kv {

namespace {

// Record layouts (offsets from the object start).
namespace sellist {  // types 90, 91
constexpr size_t kListSize = 22,  // u16
    kList = 24,                    // u32 file offset of the value-range list
    kVar = 28,                     // the value
    kEntries = 38, kKeyCount = 39,
    kShown = 40,       // run time: index of the entry shown (kEntries when none holds the value)
    kPressedKey = 41,  // run time
    kLast = 42,        // run time: value last drawn
    kKeys = 46;
}  // namespace sellist

namespace twolevel {  // type 108
constexpr size_t kSelector = 22, kVar = 32,
                 kTableSize = 42,  // u16
                 kTable = 44,      // u32 file offset of the 16-byte range table
                 kEntries = 48, kKeyCount = 49,
                 kSelected = 50,      // run time: index of the table entry in use
                 kPressedKey = 51,    // run time
                 kLastSelector = 52,  // run time: selector value last drawn
                 kLast = 56,          // run time: value last drawn
                 kKeys = 60;
}  // namespace twolevel

// The selection lists use their keys by position: the first steps back, the
// second forward.
constexpr uint16_t kKeyCodes[] = {keys::kUp, keys::kDown};

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

KeyArea ListKeys(const RecordReader& r) {
  return {sellist::kKeys, r.U8(sellist::kKeyCount), sellist::kPressedKey};
}

KeyArea TwoLevelKeys(const RecordReader& r) {
  return {twolevel::kKeys, r.U8(twolevel::kKeyCount), twolevel::kPressedKey};
}

KeyArea KeysOf(const ObjectView& object) {
  const RecordReader r(object.bytes);
  return object.Is(ObjectType::kTwoLevelSelectionList) ? TwoLevelKeys(r) : ListKeys(r);
}

// The entry a key code moves to from `current` of `n` entries: 35 the last,
// 36 the first, 37 and 38 the one before, 39 and 40 the one after; nothing
// past either end. An index of n (no entry holds the value) lies after the
// last entry.
std::optional<size_t> EntryForKey(uint16_t code, size_t current, size_t n) {
  if (n == 0) return std::nullopt;
  current = std::min(current, n);
  switch (code) {
    case keys::kEnd: return n - 1;
    case keys::kHome: return 0;
    case keys::kLeft:
    case keys::kUp:
      if (current == 0) return std::nullopt;
      return current - 1;
    case keys::kRight:
    case keys::kDown:
      if (current + 1 >= n) return std::nullopt;
      return current + 1;
    default: return std::nullopt;
  }
}

bool TakesKey(uint16_t code) { return code >= keys::kEnd && code <= keys::kDown; }

// The entries the list offers: the record's count, as far as the list holds them.
size_t EntryCount(const RecordReader& r, size_t countAt, size_t held) { return std::min<size_t>(r.U8(countAt), held); }

// A key code steps from the entry at `indexAt` to another entry of `table`
// (a value-range list or a range table) and writes that entry's low bound
// to the variable at `varAt`.
template <typename Entry, typename Table>
void StepByKey(ObjectCall& call, uint16_t code, const Table& table, size_t countAt, size_t indexAt, size_t varAt) {
  const RecordReader r = RecordOf(call);
  const std::optional<size_t> to = EntryForKey(code, r.U8(indexAt), EntryCount(r, countAt, table.count()));
  Entry entry;
  TDMGR_VarRef ref;
  if (to && table.At(*to, &entry) && r.Get(varAt, &ref)) WriteVarValue(call.ctx, ref, entry.low);
}

// After the image: the keys over it, released, and the entry in use remembered
// (the caller checked that the record holds the fields before its keys).
void FinishDrawing(ObjectCall& call, const KeyArea& keys, size_t indexAt, size_t index) {
  DrawKeysReleased(call, keys);
  call.record[indexAt] = uint8_t(index);
  call.record[keys.pressedAt] = kNoKey;
}

// ---- types 90, 91 ---------------------------------------------------------

ValueRangeList ListOf(const ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (call.ctx.project == nullptr) return ValueRangeList({});
  return ValueRangeList(call.ctx.project->View(r.U32(sellist::kList), r.U16(sellist::kListSize)));
}

void RegisterList(ObjectCall& call, int channel) { RegisterVarAt(call.ctx, call.record, sellist::kVar, channel); }

bool UpdateList(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  int32_t value = 0;
  TDMGR_VarRef ref;
  if (!r.Has(0, sellist::kKeys) || call.ctx.graphic == nullptr ||
      !ReadVarValue(call.ctx, call.record, sellist::kVar, &value, &ref))
    return false;
  if (Drawn(call) && uint32_t(value) == r.U32(sellist::kLast)) return false;
  const ValueRangeList list = ListOf(call);
  const size_t n = EntryCount(r, sellist::kEntries, list.count());
  const size_t shown = list.Find(value, ref.type, n);
  ValueRangeEntry entry;
  if (n > 0 && list.At(shown < n ? shown : 0, &entry)) DrawImageList(call.ctx, entry.images, ObjectRect(call.view));
  FinishDrawing(call, ListKeys(r), sellist::kShown, shown);
  PutU32(call.record, sellist::kLast, uint32_t(value));
  return true;
}

bool ListKey(ObjectCall& call, uint16_t code) {
  const RecordReader r = RecordOf(call);
  if (!TakesKey(code) || !r.Has(0, sellist::kKeys)) return false;
  StepByKey<ValueRangeEntry>(call, code, ListOf(call), sellist::kEntries, sellist::kShown, sellist::kVar);
  return true;
}

// ---- type 108 -------------------------------------------------------------

RangeTable TableOf(const ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (call.ctx.project == nullptr) return RangeTable({});
  return RangeTable(call.ctx.project->View(r.U32(twolevel::kTable), r.U16(twolevel::kTableSize)));
}

void RegisterTwoLevel(ObjectCall& call, int channel) {
  RegisterVarAt(call.ctx, call.record, twolevel::kSelector, channel);
  RegisterVarAt(call.ctx, call.record, twolevel::kVar, channel);
}

bool UpdateTwoLevel(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  int32_t selector = 0, value = 0;
  TDMGR_VarRef selectorRef, valueRef;
  if (!r.Has(0, twolevel::kKeys) || call.ctx.graphic == nullptr ||
      !ReadVarValue(call.ctx, call.record, twolevel::kSelector, &selector, &selectorRef) ||
      !ReadVarValue(call.ctx, call.record, twolevel::kVar, &value, &valueRef))
    return false;
  if (Drawn(call) && uint32_t(selector) == r.U32(twolevel::kLastSelector) && uint32_t(value) == r.U32(twolevel::kLast))
    return false;
  const RangeTable table = TableOf(call);
  const size_t n = EntryCount(r, twolevel::kEntries, table.count());
  const size_t selected = table.Find(selector, selectorRef.type, true, n);
  RangeTableEntry entry;
  if (n > 0 && table.At(selected, &entry))
    DrawValueRangeImage(call.ctx, entry.target.offset, entry.target.size, value, valueRef.type,
                        ObjectRect(call.view));
  FinishDrawing(call, TwoLevelKeys(r), twolevel::kSelected, selected);
  PutU32(call.record, twolevel::kLastSelector, uint32_t(selector));
  PutU32(call.record, twolevel::kLast, uint32_t(value));
  return true;
}

bool TwoLevelKey(ObjectCall& call, uint16_t code) {
  const RecordReader r = RecordOf(call);
  if (!TakesKey(code) || !r.Has(0, twolevel::kKeys)) return false;
  StepByKey<RangeTableEntry>(call, code, TableOf(call), twolevel::kEntries, twolevel::kSelected, twolevel::kSelector);
  return true;
}

// ---- touch (types 90, 108) ------------------------------------------------

InputResult PressListKey(InputCall& c) {
  PressKey(c, KeysOf(c.object));
  return InputResult::kNone;
}

InputResult MoveListKey(InputCall& c) {
  MoveOffKey(c, KeysOf(c.object));
  return InputResult::kNone;
}

// A key released on itself sends its code to the list it belongs to.
InputResult ReleaseListKey(InputCall& c) {
  const std::optional<size_t> fired = ReleaseKey(c, KeysOf(c.object));
  if (!fired || *fired >= std::size(kKeyCodes)) return InputResult::kNone;
  const ObjectTypeOps* ops = FindObjectType(c.object.type);
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (ops && ops->key && call) ops->key(*call, kKeyCodes[*fired]);
  return InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kSelectionListOps{.registerVars = RegisterList,
                                      .update = UpdateList,
                                      .mainVariable = sellist::kVar,
                                      .press = PressListKey,
                                      .move = MoveListKey,
                                      .release = ReleaseListKey,
                                      .key = ListKey};
// Type 91 is stepped by key actions only.
const ObjectTypeOps kKeySelectionListOps{
    .registerVars = RegisterList, .update = UpdateList, .mainVariable = sellist::kVar, .key = ListKey};
// The selector is the variable the operator steps, so an indirect variable
// replaces it.
const ObjectTypeOps kTwoLevelSelectionListOps{.registerVars = RegisterTwoLevel,
                                              .update = UpdateTwoLevel,
                                              .mainVariable = twolevel::kSelector,
                                              .press = PressListKey,
                                              .move = MoveListKey,
                                              .release = ReleaseListKey,
                                              .key = TwoLevelKey};

}  // namespace kv
