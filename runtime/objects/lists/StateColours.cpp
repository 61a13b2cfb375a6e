#include "runtime/objects/lists/StateColours.h"

#include <algorithm>
#include <span>

#include "platform/ByteOrder.h"

namespace kv {

namespace {

// Attribute 157: u8 number of entries, then entries of u8 state index,
// u8 not used, u16 text colour, u16 background colour.
constexpr uint8_t kAttrStateColours = 157;
constexpr size_t kEntries = 1, kEntrySize = 6, kEntryText = 2, kEntryBack = 4;

uint8_t StateIndex(uint8_t stateCode) {
  if (stateCode & 0x04) return 2;
  if (stateCode & 0x02) return 1;
  return 0;
}

}  // namespace

bool StateColours(const ObjectCall& call, uint8_t stateCode, uint16_t* text, uint16_t* back) {
  std::span<const uint8_t> d;
  const std::span<const uint8_t> record = call.record;
  if (!FindAttribute(record, call.view.attributeFlags, call.view.attributeOffset, kAttrStateColours, &d) ||
      d.size() < kEntries)
    return false;
  // Entries the record claims but does not hold are not read.
  const size_t n = std::min<size_t>(d[0], (d.size() - kEntries) / kEntrySize);
  const uint8_t index = StateIndex(stateCode);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = d.data() + kEntries + i * kEntrySize;
    if (e[0] != index) continue;
    *text = GetLE16(e + kEntryText);
    *back = GetLE16(e + kEntryBack);
    return true;
  }
  return false;
}

}  // namespace kv
