#include "runtime/objects/lists/StateColours.h"

#include <span>

#include "runtime/ScreenRecord.h"

namespace kv {

namespace {

constexpr uint8_t kAttrStateColours = 157;
// Attribute data: u8 entry count, then entries of u8 state index, one byte
// not used, u16 text colour, u16 background colour.
constexpr size_t kEntries = 1, kEntrySize = 6, kText = 2, kBack = 4;

// Acknowledged wins over gone, gone over active.
uint8_t StateIndex(uint8_t stateCode) {
  if (stateCode & 0x04) return 2;
  if (stateCode & 0x02) return 1;
  return 0;
}

}  // namespace

bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back) {
  std::span<const uint8_t> data;
  const std::span<const uint8_t> record(call.record);
  if (!FindAttribute(record, call.view.attributeFlags, call.view.attributeOffset, kAttrStateColours, &data) ||
      data.empty())
    return false;
  const RecordReader r(data);
  const uint8_t index = StateIndex(stateCode);
  for (size_t i = 0, n = data[0]; i < n && r.Has(kEntries + i * kEntrySize, kEntrySize); ++i) {
    const size_t at = kEntries + i * kEntrySize;
    if (r.U8(at) != index) continue;
    *text = r.U16(at + kText);
    *back = r.U16(at + kBack);
    return true;
  }
  return false;
}

}  // namespace kv
