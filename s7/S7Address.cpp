/*
 * Converts between S7 address text such as "DB5.DBW10", "M3.2" or "T7" and the s7_any record, and
 * gives byte sizes for S7 data types. It maps block type codes to names and two-character ASCII
 * words, and adjusts records by clamping a count to a byte budget or advancing past consumed
 * elements. S7StrToAny upper-cases the text and walks it with Cursor to choose area, width and
 * address. S7AnyToStr prints a record in a form that S7StrToAny accepts again.
 */
#include "s7/S7Address.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "s7/S7Protocol.h"

namespace kv {
using namespace s7proto;

// Packs byte and bit into one bit address, e.g. byte 10, bit 3 gives 83. The 24-bit mask drops
// anything above, so byte addresses past 0x1FFFFF wrap.
s7_any s7_any::Make(uint8_t area, uint16_t dbNumber, uint8_t type, uint16_t n, uint32_t byteAddress, uint8_t bit) {
  s7_any a;
  a.type = type;
  a.SetCount(n);
  a.SetDbNumber(dbNumber);
  a.area = area;
  a.SetBitAddress(((byteAddress << 3) | (bit & 7u)) & 0xFFFFFFu);
  return a;
}

// A count of zero or less is treated as one. BOOL rounds bits up to bytes, e.g. 10 BOOLs take 2
// bytes. Unknown types give 0.
int S7DataTypeSize(int type, int count) {
  if (count <= 0) count = 1;
  switch (type) {
    case kTypeBool: return (count + 7) / 8;
    case kTypeByte:
    case kTypeChar: return count;
    case kTypeWord:
    case kTypeInt:
    case kTypeDate:
    case kTypeS5Time:
    case kTypeCounter:
    case kTypeTimer: return 2 * count;
    case kTypeDWord:
    case kTypeDInt:
    case kTypeReal:
    case kTypeTod:
    case kTypeTime: return 4 * count;
    case kTypeDateTime: return 8 * count;
    case kTypeString: return 62 * count;  // two length bytes and 60 characters
    default: return 0;
  }
}

namespace {
// One row per block kind: the numeric code, that code as two hex characters, and the display name.
struct BlockType {
  int code;
  char ascii[3];
  const char* name;
};
constexpr BlockType kBlockTypes[] = {
    {8, "08", "OB"}, {10, "0A", "DB"}, {11, "0B", "SDB"}, {12, "0C", "FC"},
    {13, "0D", "SFC"}, {14, "0E", "FB"}, {15, "0F", "SFB"},
};

// Copies the two characters in host memory order, so the value depends on endianness.
// BlockTypeAscii and BlockTypeHex both use it, so they stay consistent with each other.
uint16_t AsciiWord(const char* two) {
  uint16_t v;
  std::memcpy(&v, two, 2);
  return v;
}
}  // namespace

// Returns 0 when the code is not in the table.
uint16_t BlockTypeAscii(int code) {
  for (const auto& b : kBlockTypes)
    if (b.code == code) return AsciiWord(b.ascii);
  return 0;
}

// Returns 0 when no table entry matches.
int BlockTypeHex(uint16_t ascii) {
  for (const auto& b : kBlockTypes)
    if (AsciiWord(b.ascii) == ascii) return b.code;
  return 0;
}

// For example, code 10 with number 5 gives "DB5". An unknown code gives an empty string.
std::string BlockName(int code, int number) {
  for (const auto& b : kBlockTypes)
    if (b.code == code) return std::string(b.name) + std::to_string(number);
  return {};
}

namespace {
// Unlike AsciiWord, the first character is always the high byte, e.g. "0A" gives 0x3041 on any
// host.
uint16_t AsciiWordBE(const BlockType& b) {
  return static_cast<uint16_t>((uint8_t(b.ascii[0]) << 8) | uint8_t(b.ascii[1]));
}
}  // namespace

std::string BlockTypeNameAsc(uint16_t typeWordBE) {
  for (const auto& b : kBlockTypes)
    if (AsciiWordBE(b) == typeWordBE) return b.name;
  return {};
}

// The match is exact and case-sensitive, so "db" gives 0.
uint16_t BlockTypeAscOfName(std::string_view name) {
  for (const auto& b : kBlockTypes)
    if (name == b.name) return AsciiWordBE(b);
  return 0;
}

// An unknown type word still yields text, e.g. "UNK3".
std::string BlockNameAsc(uint16_t typeWordBE, int number) {
  std::string name = BlockTypeNameAsc(typeWordBE);
  return (name.empty() ? "UNK" : name) + std::to_string(number);
}

namespace {

// A small cursor over the upper-cased address text.
class Cursor {
 public:
  explicit Cursor(std::string t) : text_(std::move(t)) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void SkipBlanks() {
    while (!AtEnd() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
  }
  // Does not skip blanks first. A word that runs past the end of the text never matches, because
  // compare sees a shorter substring.
  bool Take(std::string_view word) {
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }
  // Decimal number up to `max`; false when there are no digits or it is too big.
  bool Number(uint32_t max, uint32_t* out) {
    size_t start = pos_;
    uint64_t v = 0;
    while (!AtEnd() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      v = v * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      if (v > max) return false;
      ++pos_;
    }
    if (pos_ == start) return false;
    *out = static_cast<uint32_t>(v);
    return true;
  }
  // Next blank-separated word.
  std::string Word() {
    size_t start = pos_;
    while (!AtEnd() && static_cast<unsigned char>(text_[pos_]) > ' ') ++pos_;
    return text_.substr(start, pos_ - start);
  }

 private:
  std::string text_;
  size_t pos_ = 0;
};

struct TypeName {
  const char* name;
  uint8_t type;
};
constexpr TypeName kTypeNames[] = {
    {"BOOL", kTypeBool},   {"BYTE", kTypeByte},        {"CHAR", kTypeChar},    {"WORD", kTypeWord},
    {"INT", kTypeInt},     {"DWORD", kTypeDWord},      {"DINT", kTypeDInt},    {"REAL", kTypeReal},
    {"DATE", kTypeDate},   {"TOD", kTypeTod},          {"TIME", kTypeTime},    {"S5TIME", kTypeS5Time},
    {"DT", kTypeDateTime}, {"DATE_AND_TIME", kTypeDateTime}, {"TIMER", kTypeTimer}, {"COUNTER", kTypeCounter},
};

// CHAR prints as "BYTE". STRING has a print name here but is not among kTypeNames.
const char* TypeWord(uint8_t type) {
  switch (type) {
    case kTypeBool: return "BOOL";
    case kTypeByte:
    case kTypeChar: return "BYTE";
    case kTypeWord: return "WORD";
    case kTypeInt: return "INT";
    case kTypeDWord: return "DWORD";
    case kTypeDInt: return "DINT";
    case kTypeReal: return "REAL";
    case kTypeDate: return "DATE";
    case kTypeTod: return "TOD";
    case kTypeTime: return "TIME";
    case kTypeS5Time: return "S5TIME";
    case kTypeDateTime: return "DT";
    case kTypeString: return "STRING";
    case kTypeCounter: return "COUNTER";
    case kTypeTimer: return "TIMER";
    default: return nullptr;
  }
}

constexpr uint32_t kMaxByteAddress = 0xFFFF;  // 19-bit bit address / 8
}  // namespace

// Returns 0 after filling `rec` and, if given, `size` with the byte count. Any syntax error
// returns -1.
int S7StrToAny(const char* text, s7_any* rec, int* size) {
  if (text == nullptr || rec == nullptr) return -1;
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Cursor cur(std::move(upper));
  cur.SkipBlanks();

  uint8_t area = 0;
  uint32_t dbNumber = 0;
  bool timer = false, counter = false;
  // "SDB" is tried before "DB". Both "C" and "Z" mean counter, "I" and "E" mean inputs, and "Q"
  // and "A" mean outputs.
  if (cur.Take("SDB")) {
    area = kAreaSDB;
  } else if (cur.Take("DB")) {
    area = kAreaDB;
  } else if (cur.Take("T")) {
    timer = true;
  } else if (cur.Take("C") || cur.Take("Z")) {
    counter = true;
  }
  if (area == kAreaDB || area == kAreaSDB) {
    // The block number must be 1 to 65535, followed directly by ".DB" with no blank, as in
    // "DB5.DBW10".
    if (!cur.Number(0xFFFF, &dbNumber) || dbNumber == 0) return -1;
    if (!cur.Take(".DB")) return -1;
  } else if (timer || counter) {
    // Timers and counters are complete with their number.
    uint32_t number = 0;
    cur.SkipBlanks();
    if (!cur.Number(0xFFFF, &number)) return -1;
    cur.SkipBlanks();
    if (!cur.AtEnd()) return -1;
    // For example, "T 12" gives address bytes 00 00 0C and a size of 2.
    s7_any a;
    a.type = timer ? kTypeTimer : kTypeCounter;
    a.SetCount(1);
    a.area = timer ? kAreaTimer : kAreaCounter;
    a.address[0] = 0;
    a.address[1] = static_cast<uint8_t>(number >> 8);
    a.address[2] = static_cast<uint8_t>(number);
    *rec = a;
    if (size != nullptr) *size = 2;
    return 0;
  } else if (cur.Take("I") || cur.Take("E")) {
    area = kAreaInputs;
  } else if (cur.Take("Q") || cur.Take("A")) {
    area = kAreaOutputs;
  } else if (cur.Take("M")) {
    area = kAreaFlags;
  } else {
    return -1;
  }

  uint8_t type = kTypeBool;
  int elementSize = 1;
  // After the area comes an optional width letter. A missing letter, or "X", means a bit address
  // such as "M3.2".
  if (cur.Take("B")) {
    type = kTypeByte;
  } else if (cur.Take("W")) {
    type = kTypeWord;
    elementSize = 2;
  } else if (cur.Take("D")) {
    type = kTypeDWord;
    elementSize = 4;
  } else {
    cur.Take("X");
  }
  cur.SkipBlanks();
  uint32_t byteAddress = 0, bit = 0;
  if (!cur.Number(kMaxByteAddress, &byteAddress)) return -1;
  uint32_t count = 1;
  int bytes = elementSize;
  // Only the bit form may carry a trailing type and count. "DB1.DBX0.0 REAL 4" gives REAL with
  // count 4, bit address 0 and size 16. Without a type word the result is one BOOL of 1 byte.
  if (type == kTypeBool) {
    if (!cur.Take(".")) return -1;
    if (!cur.Number(7, &bit)) return -1;
    cur.SkipBlanks();
    if (!cur.AtEnd()) {
      std::string word = cur.Word();
      bool found = false;
      for (const auto& tn : kTypeNames) {
        if (word == tn.name) {
          type = tn.type;
          found = true;
          break;
        }
      }
      if (!found) return -1;
      cur.SkipBlanks();
      // A count is optional but must be 1 to 65535 when present.
      if (!cur.AtEnd() && (!cur.Number(0xFFFF, &count) || count == 0)) return -1;
    }
    bytes = S7DataTypeSize(type, static_cast<int>(count));
  }
  cur.SkipBlanks();
  if (!cur.AtEnd()) return -1;

  s7_any a;
  a.type = type;
  a.SetCount(static_cast<uint16_t>(count));
  a.SetDbNumber(static_cast<uint16_t>(dbNumber));
  a.area = area;
  // The largest value, 65535 * 8 + 7 = 0x7FFFF, fits the 19 bits that S7AnyToStr reads back.
  a.SetBitAddress(byteAddress * 8 + bit);
  *rec = a;
  if (size != nullptr) *size = bytes;
  return 0;
}

// Returns an empty string for a foreign syntax ID, an unknown area, a zero count or a type without
// a print word. Block areas insert "X" before the bit form.
std::string S7AnyToStr(const s7_any& rec) {
  if (rec.syntax != kAnySyntaxId) return {};
  char buf[64];
  std::string prefix;
  bool blockArea = false;
  switch (rec.area) {
    case kAreaInputs: prefix = "I"; break;
    case kAreaOutputs: prefix = "Q"; break;
    case kAreaFlags: prefix = "M"; break;
    case kAreaDB:
      std::snprintf(buf, sizeof buf, "DB%u.DB", unsigned(rec.DbNumber()));
      prefix = buf;
      blockArea = true;
      break;
    case kAreaDI:
      std::snprintf(buf, sizeof buf, "DI%u.DB", unsigned(rec.DbNumber()));
      prefix = buf;
      blockArea = true;
      break;
    case kAreaSDB:
      std::snprintf(buf, sizeof buf, "SDB%u.DB", unsigned(rec.DbNumber()));
      prefix = buf;
      blockArea = true;
      break;
    // Timers and counters print under the project codes and the S7 codes, so
    // that a parsed timer or counter prints back as it was written.
    case kAreaProjectTimer:
    case kAreaTimer:
      std::snprintf(buf, sizeof buf, "T%u", unsigned(rec.Number()));
      return buf;
    case kAreaProjectCounter:
    case kAreaCounter:
      std::snprintf(buf, sizeof buf, "C%u", unsigned(rec.Number()));
      return buf;
    default: return {};
  }
  unsigned count = rec.Count();
  const char* word = TypeWord(rec.type);
  if (count == 0 || word == nullptr) return {};
  // Only 19 bits are used, the range that S7StrToAny can produce.
  unsigned bitAddr = rec.BitAddress() & 0x7FFFF;
  unsigned byteAddr = bitAddr >> 3, bit = bitAddr & 7;
  const char* x = blockArea ? "X" : "";
  // Single BOOL, BYTE, CHAR, WORD and DWORD elements use the short forms, e.g. "DB1.DBB10" or
  // "MW4". CHAR therefore reads back as BYTE.
  if (count == 1) {
    switch (rec.type) {
      case kTypeBool: std::snprintf(buf, sizeof buf, "%s%u.%u", x, byteAddr, bit); return prefix + buf;
      case kTypeByte:
      case kTypeChar: std::snprintf(buf, sizeof buf, "B%u", byteAddr); return prefix + buf;
      case kTypeWord: std::snprintf(buf, sizeof buf, "W%u", byteAddr); return prefix + buf;
      case kTypeDWord: std::snprintf(buf, sizeof buf, "D%u", byteAddr); return prefix + buf;
      default: break;
    }
  }
  // Other types and counts print as "byte.bit TYPE count", e.g. "DB1.DBX0.0 REAL 4", which
  // S7StrToAny parses back.
  std::snprintf(buf, sizeof buf, "%s%u.%u %s %u", x, byteAddr, bit, word, count);
  return prefix + buf;
}

namespace {
bool ConvertibleType(uint8_t t) {
  return !(t == 0 || t == 13 || (t >= 15 && t <= 27) || t >= 30);
}
}  // namespace

// Copies `src` and lowers its count so the elements fit `byteBudget`. It never raises the count.
// For example, REAL with count 100 and a budget of 222 gives a limit of 55, so the count becomes
// 55. BOOL counts bits, and types not listed in the switch are taken as 2 bytes each.
int S7AnyConvert(const s7_any* src, s7_any* dst, int byteBudget, int* newCount) {
  if (src == nullptr || dst == nullptr || byteBudget <= 0 || src->syntax != kAnySyntaxId) return kS7AnyBadArgument;
  if (!ConvertibleType(src->type)) return kS7AnyBadType;
  *dst = *src;
  long limit;
  long bytes = byteBudget;
  switch (src->type) {
    case kTypeBool: limit = bytes * 8; break;
    case kTypeByte:
    case kTypeChar: limit = bytes; break;
    case kTypeDWord:
    case kTypeDInt:
    case kTypeReal:
    case kTypeTod:
    case kTypeTime: limit = bytes / 4; break;
    case kTypeDateTime: limit = bytes / 8; break;
    default: limit = bytes / 2; break;
  }
  long count = src->Count();
  if (count > limit) count = limit;
  dst->SetCount(static_cast<uint16_t>(count));
  if (newCount != nullptr) *newCount = static_cast<int>(count);
  return 0;
}

// Consumes up to `n` elements, capped at the count, and moves the address past them. BOOL advances
// n bits, timers and counters advance n numbers, and the other accepted types advance n bytes. For
// example, BYTE with count 10 at byte 4 and n 3 gives count 7 at byte 7.
int S7AnyDecrement(s7_any* rec, unsigned n) {
  if (rec == nullptr || rec->syntax != kAnySyntaxId) return kS7AnyBadArgument;
  uint8_t t = rec->type;
  bool byteAddressed = (t >= 1 && t <= 12) || t == kTypeDateTime;
  bool numbered = t == kTypeCounter || t == kTypeTimer;
  if (!byteAddressed && !numbered) return kS7AnyBadType;
  unsigned count = rec->Count();
  if (n > count) n = count;
  rec->SetCount(static_cast<uint16_t>(count - n));
  // The area byte sits above the address so that one add and one mask update both fields.
  uint32_t full = (uint32_t(rec->area) << 24) | rec->BitAddress();
  uint32_t step = t == kTypeBool ? n : (numbered ? n : 8u * n);
  full += step;
  // The mask keeps the area byte and the low 19 address bits, or 16 for numbered types. It clears
  // the bits in between, so a carry out of the address field is dropped.
  full &= numbered ? 0xFF00FFFFu : 0xFF07FFFFu;
  rec->area = static_cast<uint8_t>(full >> 24);
  rec->SetBitAddress(full & 0xFFFFFFu);
  return 0;
}

}  // namespace kv
