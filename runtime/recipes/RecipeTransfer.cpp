/*
 * Moves a recipe's packed values between the record layout and the PLC variables. AddRecordWrites
 * adds element writes to a batch that must be opened with BeginWrite and closed with EndWrite, as
 * WriteRecordToPlc does. Reading takes two steps: StartRecordRead requests every element variable
 * at once, and once the data has arrived TakeRecordValues converts each value into its element's
 * slot.
 */
#include "runtime/recipes/RecipeTransfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/recipes/RecordFile.h"

namespace kv::recipes {

void AddRecordWrites(PlcData& plc, const Recipe& recipe, std::span<const uint8_t> values) {
  for (size_t i = 0; i < recipe.elements.size(); ++i) {
    const RecipeElement& e = recipe.elements[i];
    // Elements that are not variables, or whose value lies outside `values`, are skipped without a
    // write.
    if (!e.var.IsVariable() || e.valueOffset + e.valueSize > values.size()) continue;
    if (e.type() == kDmgrString) {
      if (e.valueSize < 3) continue;
      // The stored lengths are the file's: keep them within the element.
      std::vector<uint8_t> s(values.begin() + ptrdiff_t(e.valueOffset),
                             values.begin() + ptrdiff_t(e.valueOffset + e.valueSize));
      // A 12-byte STRING value has room for 10 characters, so its maximum byte becomes 10 and a
      // stored current length of 15 is cut to 10.
      const uint8_t max = uint8_t(e.valueSize - 2);
      s[0] = max;
      s[1] = std::min(s[1], max);
      plc.WriteString(e.var, s.data(), s.size());
      continue;
    }
    if (e.valueSize != 1 && e.valueSize != 2 && e.valueSize != 4) continue;
    plc.WriteValue(e.var, ElementValue(recipe, values, i));
  }
}

void WriteRecordToPlc(PlcData& plc, const Recipe& recipe, std::span<const uint8_t> values) {
  plc.BeginWrite();
  AddRecordWrites(plc, recipe, values);
  plc.EndWrite();
}

bool StartRecordRead(PlcData& plc, const Recipe& recipe, uintptr_t owner) {
  std::vector<TDMGR_VarRef> refs;
  refs.reserve(recipe.elements.size());
  // Every element goes into the request, including those that are not variables.
  for (const RecipeElement& e : recipe.elements) refs.push_back(e.var);
  return plc.RequestOnce(refs, owner);
}

bool TakeRecordValues(PlcData& plc, const Recipe& recipe, std::span<uint8_t> values) {
  if (values.size() != recipe.ValuesSize()) return false;
  // Values are converted into a copy and copied back only at the end, which is why an early false
  // leaves the caller's span unchanged.
  std::vector<uint8_t> out(values.begin(), values.end());
  for (const RecipeElement& e : recipe.elements) {
    if (!e.var.IsVariable() || e.valueSize == 0) continue;
    size_t avail = 0;
    const uint8_t* p = plc.OnceRequestPointer(e.var, &avail);
    if (!p) return false;
    uint8_t* dst = out.data() + e.valueOffset;
    if (e.type() == kDmgrString) {
      if (e.valueSize < 2 || avail < 2) return false;
      const size_t max = e.valueSize - 2;
      // The length is bounded by the PLC's own length byte, the element's room and the bytes
      // actually delivered.
      const size_t len = std::min({size_t(p[1]), max, avail - 2});
      std::memset(dst, 0, e.valueSize);
      dst[0] = uint8_t(max);
      dst[1] = uint8_t(len);
      std::memcpy(dst + 2, p + 2, len);
      continue;
    }
    if (e.valueSize != 1 && e.valueSize != 2 && e.valueSize != 4) continue;
    const int32_t v = DecodeValue(e.var, p, avail, false);
    uint8_t b[4];
    PutLE32(b, uint32_t(v));
    // PutLE32 puts the low byte first, so the first valueSize bytes hold the truncated value:
    // 0x00012345 into 2 bytes stores 45 23.
    std::memcpy(dst, b, e.valueSize);
  }
  std::copy(out.begin(), out.end(), values.begin());
  return true;
}

}  // namespace kv::recipes
