/*
 * Converts between the runtime's variable references and S7 data: a fixed little-endian record
 * form of a reference, three-digit BCD and S5 time words, decoding of PLC bytes into an int32 by
 * variable type, S7 ANY addresses, and the bytes of a write item. Every value coming from or going
 * to the PLC is big-endian. DecodeValue and EncodeWriteItem share the same time and counter
 * conventions: words in the timer and counter areas hold binary counts, while elsewhere they hold
 * BCD.
 */
#include "datamgr/Dmgr_s7data.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace kv {

// Field order is area, type, db, address, size, mask, bit, the same layout ToBytes writes. Input
// shorter than kSize yields nullopt, and bytes past kSize are ignored.
std::optional<TDMGR_VarRef> TDMGR_VarRef::FromBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < kSize) return std::nullopt;
  ByteReader r(bytes.data(), kSize);
  TDMGR_VarRef v;
  v.area = r.U8();
  v.type = r.U8();
  v.db = r.LE16();
  v.address = r.LE16();
  v.size = r.LE16();
  v.mask = r.U8();
  v.bit = r.U8();
  if (!r.ok()) return std::nullopt;
  return v;
}

void TDMGR_VarRef::ToBytes(uint8_t out[kSize]) const {
  out[0] = area;
  out[1] = type;
  PutLE16(out + 2, db);
  PutLE16(out + 4, address);
  PutLE16(out + 6, size);
  out[8] = mask;
  out[9] = bit;
}

// The value is clamped to 0..999, so 123 becomes 0x0123, while -5 becomes 0 and 1500 becomes
// 0x0999.
uint16_t ToBcd3(int64_t value) {
  const int v = static_cast<int>(std::clamp<int64_t>(value, 0, 999));
  return static_cast<uint16_t>(((v / 100) << 8) | (((v / 10) % 10) << 4) | (v % 10));
}

// Digits above 9 are clamped rather than rejected. The top nibble (time base) is ignored. For
// example, 0x0A5F gives 9*100 + 5*10 + 9 = 959.
int32_t FromBcd3(uint16_t word) {
  const int hundreds = std::min((word >> 8) & 0x0F, 9);
  const int pair = word & 0xFF;
  const int low = pair > 0x99 ? 99 : (pair >> 4) * 10 + std::min(pair & 0x0F, 9);
  return hundreds * 100 + low;
}

// Picks the finest base, in bits 12-13, that keeps the count within 999. Base 0 truncates and the
// others round to nearest. For example, 12345 ms gets base 1 and count 12350/100 = 123, which is
// 0x1123 in BCD; anything above 9990000 ms saturates at base 3, count 999.
uint16_t MsToTimeWord(int64_t ms, bool bcd) {
  if (ms < 0) ms = 0;
  int base;
  int64_t count;
  if (ms <= 9995) {
    base = 0;
    count = ms / 10;
  } else if (ms <= 99950) {
    base = 1;
    count = (ms + 5) / 100;
  } else if (ms <= 999550) {
    base = 2;
    count = (ms + 50) / 1000;
  } else if (ms <= 9990000) {
    base = 3;
    count = (ms + 500) / 10000;
  } else {
    base = 3;
    count = 999;
  }
  count = std::min<int64_t>(count, 999);
  const uint16_t c = bcd ? ToBcd3(count) : static_cast<uint16_t>(count);
  return static_cast<uint16_t>((base << 12) | c);
}

int32_t TimeWordToMs(uint16_t word, bool bcd) {
  static constexpr int32_t kBase[4] = {10, 100, 1000, 10000};
  // A binary count uses only the low 10 bits, while BCD uses all 12. So 0x1123 in BCD gives
  // 123*100 = 12300 ms.
  const int32_t count = bcd ? FromBcd3(word & 0x0FFF) : (word & 0x03FF);
  return count * kBase[(word >> 12) & 3];
}

// Returns 0 when `d` is null or holds fewer bytes than the type needs. `raw` keeps Int unsigned
// and leaves time and counter words in their PLC encoding.
int32_t DecodeValue(const TDMGR_VarRef& ref, const uint8_t* d, size_t avail, bool raw) {
  auto need = [&](size_t n) { return d != nullptr && avail >= n; };
  switch (ref.type) {
    case kDmgrBool:
      return need(1) && (d[0] & ref.mask) != 0 ? 1 : 0;
    case kDmgrByte:
      return need(1) ? d[0] : 0;
    case kDmgrChar:
      return need(1) ? static_cast<int8_t>(d[0]) : 0;
    case kDmgrWord:
    case kDmgrDate:
      return need(2) ? GetBE16(d) : 0;
    case kDmgrInt:
      if (!need(2)) return 0;
      return raw ? int32_t(GetBE16(d)) : int32_t(static_cast<int16_t>(GetBE16(d)));
    case kDmgrDWord:
    case kDmgrDInt:
    case kDmgrReal:
    case kDmgrTod:
    case kDmgrTime:
      return need(4) ? static_cast<int32_t>(GetBE32(d)) : 0;
    case kDmgrS5Time:
    case kDmgrTimer: {
      if (!need(2)) return 0;
      const uint16_t w = GetBE16(d);
      const bool s7Timer = ref.area == kDmgrAreaTimers;
      if (!raw) return TimeWordToMs(w, !s7Timer);
      // The S7 timer area holds a binary count; the raw form is always BCD.
      return s7Timer ? static_cast<int32_t>((w & 0x3000) | ToBcd3(w & 0x03FF)) : w;
    }
    // In the counter area the count is binary, and the raw form turns it into BCD. Elsewhere the
    // word is BCD and is decoded unless raw.
    case kDmgrCounter: {
      if (!need(2)) return 0;
      const uint16_t w = GetBE16(d);
      if (ref.area == kDmgrAreaCounters) return raw ? ToBcd3(w & 0x03FF) : (w & 0x03FF);
      return raw ? w : FromBcd3(w);
    }
    default:
      return 0;
  }
}

// Timers and counters are addressed by their number, unscaled. Other areas use byte*8 plus the
// bit, and the bit is taken only for Bool.
s7_any RefAddress(const TDMGR_VarRef& ref, uint8_t type, uint16_t count) {
  s7_any a;
  a.syntax = 0x10;
  a.type = type;
  a.SetCount(count);
  if (ref.IsTimerOrCounterArea()) {
    a.area = ref.area == kDmgrAreaTimers ? kS7AreaTimers : kS7AreaCounters;
    a.SetBitAddress(ref.address);  // byte 7 stays 0, the number in bytes 8-9
  } else {
    a.area = ref.area;
    a.SetDbNumber(ref.db);
    const uint32_t bit = type == kDmgrBool ? (ref.bit & 7u) : 0u;
    a.SetBitAddress((uint32_t(ref.address) * 8u + bit) & 0xFFFFFFu);
  }
  return a;
}

namespace {
// Count of elements of `width` bytes in `size`, at least one.
uint16_t Elements(uint16_t size, int width) { return static_cast<uint16_t>(std::max(1, size / width)); }
}  // namespace

// Returns the byte count written to `out`, or -1 for an unknown type or when `room` is too small.
// Nothing is written in either failing case. Counters and timers outside their own areas go out as
// BCD WORDs, while those inside their areas are written as binary counts.
int EncodeWriteItem(const TDMGR_VarRef& ref, int32_t value, s7_any* item, uint8_t* out, size_t room) {
  uint8_t type = ref.type;
  uint16_t count = 1;
  uint8_t head[4] = {};
  int headLen = 0;
  switch (ref.type) {
    case kDmgrBool:
      count = Elements(ref.size, 1);
      head[0] = value != 0 ? 1 : 0;
      headLen = 1;
      break;
    case kDmgrByte:
    case kDmgrChar:
      count = Elements(ref.size, 1);
      head[0] = static_cast<uint8_t>(value);
      headLen = 1;
      break;
    case kDmgrWord:
    case kDmgrInt:
    case kDmgrDate:
      count = Elements(ref.size, 2);
      PutBE16(head, static_cast<uint16_t>(value));
      headLen = 2;
      break;
    case kDmgrDWord:
    case kDmgrDInt:
    case kDmgrReal:
    case kDmgrTod:
    case kDmgrTime:
      count = Elements(ref.size, 4);
      PutBE32(head, static_cast<uint32_t>(value));
      headLen = 4;
      break;
    case kDmgrS5Time:
      count = Elements(ref.size, 2);
      PutBE16(head, MsToTimeWord(value, true));
      headLen = 2;
      break;
    case kDmgrCounter:
      if (ref.area == kDmgrAreaCounters) {
        PutBE16(head, static_cast<uint16_t>(std::clamp(value, 0, 999)));
      } else {
        type = kDmgrWord;
        PutBE16(head, ToBcd3(value));
      }
      headLen = 2;
      break;
    case kDmgrTimer:
      if (ref.area == kDmgrAreaTimers) {
        PutBE16(head, MsToTimeWord(value, false));
      } else {
        type = kDmgrWord;
        PutBE16(head, MsToTimeWord(value, true));
      }
      headLen = 2;
      break;
    default:
      return -1;
  }
  *item = RefAddress(ref, type, count);
  const int size = S7DataTypeSize(type, count);
  if (size <= 0 || static_cast<size_t>(size) > room) return -1;
  // A wider range than one element: the value goes into the first element.
  std::memset(out, 0, static_cast<size_t>(size));
  std::memcpy(out, head, static_cast<size_t>(std::min(headLen, size)));
  return size;
}

}  // namespace kv
