#include "runtime/objects/lists/StateColours.h"

#include <algorithm>
#include <span>

#include "runtime/ScreenRecord.h"
#include "runtime/objects/ObjectTypes.h"

namespace kv {

namespace {

constexpr uint8_t kAttrCodeStateColours = 157;

// Attribute data after its 3-byte head: u8 number of entries, then entries
// of u8 state index, u8 not used, u16 text colour, u16 background colour.
namespace statecolours {
constexpr size_t kCount = 0, kEntries = 1, kEntrySize = 6;
constexpr size_t kIndex = 0, kText = 2, kBack = 4;  // within an entry
}  // namespace statecolours

// Acknowledged outranks gone: an acknowledged alarm that went is shown as
// acknowledged.
uint8_t StateIndex(uint8_t stateCode) {
  if (stateCode & 0x04) return 2;
  if (stateCode & 0x02) return 1;
  return 0;
}

}  // namespace

bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back) {
  namespace sc = statecolours;
  std::span<const uint8_t> data;
  if (!FindAttribute(call.view, kAttrCodeStateColours, &data)) return false;
  const RecordReader r(data);
  // Entries the count names but the record does not hold are not read.
  const size_t held = data.size() > sc::kEntries ? (data.size() - sc::kEntries) / sc::kEntrySize : 0;
  const size_t n = std::min<size_t>(r.U8(sc::kCount), held);
  const uint8_t index = StateIndex(stateCode);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = sc::kEntries + i * sc::kEntrySize;
    if (r.U8(at + sc::kIndex) != index) continue;
    *text = r.U16(at + sc::kText);
    *back = r.U16(at + sc::kBack);
    return true;
  }
  return false;
}

}  // namespace kv
