/*
 * Views into the runtime image for the context: the open screen at screenBuffer, scratch space
 * after it, and the language id in the first u16 of the directory copy. EvaluateCondition reads a
 * PLC variable named in a condition record and applies a mask test or a signed or unsigned range
 * test. AddBitOffset moves a variable reference forward by a bit count.
 */
#include "runtime/RuntimeContext.h"

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"

namespace kv {

std::span<uint8_t> RuntimeContext::Screen() {
  // With no image, or while no screen is open, the view is empty.
  if (image == nullptr || screenSize == 0) return {};
  return image->At(loaded.screenBuffer, screenSize);
}

uint16_t RuntimeContext::Language() const {
  if (image == nullptr || loaded.directory.size < 2) return 0;
  return GetLE16(image->data() + loaded.directory.offset);
}

void RuntimeContext::SetLanguage(uint16_t lcid) {
  if (image == nullptr || loaded.directory.size < 2) return;
  PutLE16(image->data() + loaded.directory.offset, lcid);
}

std::span<uint8_t> RuntimeContext::Scratch() {
  if (image == nullptr) return {};
  // For example, screenBuffer 500000 and screenSize 2000 give scratch from 502000 to the image
  // end.
  const size_t start = loaded.screenBuffer + screenSize;
  if (start >= image->size()) return {};
  return image->At(start, image->size() - start);
}

namespace {

bool SignedType(uint8_t type) {
  return type == kDmgrChar || type == kDmgrInt || type == kDmgrDInt || type == kDmgrTime;
}

bool ComparableType(uint8_t type) {
  if (type == kDmgrTimer || type == kDmgrCounter) return true;
  // Apart from timers and counters, only types 1 to 12 qualify, and Real is excluded.
  return type != 0 && type <= 12 && type != kDmgrReal;
}

}  // namespace

// Condition record: u8 flags (bit 1 mask mode, bit 0 invert), variable,
// i32 low or mask, i32 high or compare value.
ConditionRead EvaluateCondition(PlcData& plc, std::span<const uint8_t> record, bool* result) {
  constexpr size_t kSize = 1 + TDMGR_VarRef::kSize + 8;
  if (record.size() < kSize) return ConditionRead::BadRecord;
  const uint8_t flags = record[0];
  const auto ref = TDMGR_VarRef::FromBytes(record.subspan(1, TDMGR_VarRef::kSize));
  if (!ref || !ref->IsVariable()) return ConditionRead::BadRecord;
  if (!ComparableType(ref->type)) return ConditionRead::NotComparable;
  int32_t value = 0;
  if (plc.GetValue(*ref, &value) != 0) return ConditionRead::ReadFailed;
  const uint32_t low = GetLE32(record.data() + 11);
  const uint32_t high = GetLE32(record.data() + 15);
  bool ok;
  // In mask mode, value AND mask must equal the compare value: 0x0F with mask 0x03 and compare
  // 0x03 holds.
  if (flags & 0x02) {
    ok = (static_cast<uint32_t>(value) & low) == high;
  } else if (SignedType(ref->type)) {
    // Signed types compare as int32, so low -10 and high 10 accept -5.
    ok = static_cast<int32_t>(low) <= value && value <= static_cast<int32_t>(high);
  } else {
    // Other types compare as uint32, so a low bound stored as -10 becomes a very large value.
    ok = low <= static_cast<uint32_t>(value) && static_cast<uint32_t>(value) <= high;
  }
  *result = ok;
  return ConditionRead::Ok;
}

TDMGR_VarRef AddBitOffset(const TDMGR_VarRef& ref, int k) {
  TDMGR_VarRef out = ref;
  // The whole bytes of k go to the address and the rest to the bit, with a carry. For bit 6 and k
  // 11, the sum is 9, so the address grows by 2 and the bit becomes 1.
  const int sum = ref.bit + k % 8;
  out.address = static_cast<uint16_t>(ref.address + k / 8 + (sum > 7 ? 1 : 0));
  out.bit = static_cast<uint8_t>(sum % 8);
  out.mask = static_cast<uint8_t>(1u << out.bit);
  out.type = kDmgrBool;
  out.size = 1;
  return out;
}

}  // namespace kv
