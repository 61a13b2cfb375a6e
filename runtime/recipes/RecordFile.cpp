/*
 * Reads, checks, merges and writes recipe record files, and converts single values between packed
 * bytes and 32-bit numbers. LoadRecordFile reads a file and checks it with ParseRecordFile;
 * MergeRecordValues lays a checked file's values over the recipe's defaults. EncodeRecordFile
 * builds the bytes that SaveRecordFile writes to a path from RecordPath. ElementValue,
 * LimitToElement and StoreElementValue edit one element inside a packed values buffer, and
 * FormatRecipeValue turns its bytes into text.
 */
#include "runtime/recipes/RecordFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "runtime/ScreenRecord.h"
#include "runtime/format/ValueFormat.h"

namespace kv::recipes {

const char* RecordCheckText(RecordCheck c) {
  switch (c) {
    case RecordCheck::kOk:
      return "";
    case RecordCheck::kOtherRecipe:
      return "VISU: Invalid recipe id in record file";
    case RecordCheck::kTooShort:
    case RecordCheck::kBadSize:
    // The three size refusals share one message, as does any value outside the enum.
    case RecordCheck::kSizesMismatch:
      break;
  }
  return "VISU: Record file read error";
}

RecordCheck ParseRecordFile(std::span<const uint8_t> file, int recipeId, RecordFile* out) {
  const RecordReader r(file);
  if (!r.Has(0, kRecordHeaderSize)) return RecordCheck::kTooShort;
  RecordFile rec;
  rec.totalSize = r.U16(0);
  rec.signature = r.U16(2);
  rec.recipeId = r.U16(4);
  rec.position = r.U16(6);
  const size_t k = r.U16(8);
  // The recipe id is checked before any size, so a file of another recipe reports kOtherRecipe
  // even when its sizes are wrong too.
  if (recipeId >= 0 && rec.recipeId != recipeId) return RecordCheck::kOtherRecipe;
  // With k = 3, header and type table take 16 bytes, so a size field below 16 is refused before
  // any type entry is read.
  if (rec.totalSize < kRecordHeaderSize + 2 * k) return RecordCheck::kBadSize;
  // Bytes past totalSize are allowed; fewer than it promises are not, so every type entry read
  // below lies inside the file.
  if (file.size() < rec.totalSize) return RecordCheck::kTooShort;
  size_t sum = 0;
  rec.types.reserve(k);
  for (size_t i = 0; i < k; ++i) {
    const size_t at = kRecordHeaderSize + 2 * i;
    rec.types.push_back({r.U8(at), r.U8(at + 1)});
    sum += r.U8(at + 1);
  }
  const size_t valuesAt = kRecordHeaderSize + 2 * k;
  // The value sizes must fill exactly the rest: with k = 3, sizes 2, 4 and 12 and a size field of
  // 34, the file passes (16 + 18 = 34).
  if (valuesAt + sum != rec.totalSize) return RecordCheck::kSizesMismatch;
  rec.values = file.subspan(valuesAt, sum);
  *out = std::move(rec);
  return RecordCheck::kOk;
}

std::vector<uint8_t> MergeRecordValues(const Recipe& recipe, const RecordFile& rec) {
  // Starting from the defaults is what leaves elements past the stored count, or with another
  // type, at their default value.
  std::vector<uint8_t> values = recipe.defaults;
  size_t at = 0;
  const size_t n = std::min(rec.types.size(), recipe.elements.size());
  for (size_t i = 0; i < n; ++i) {
    const RecipeElement& e = recipe.elements[i];
    const RecordType t = rec.types[i];
    // A value of another type (the element changed in the project) is skipped.
    if (t.type == e.type() && at + t.size <= rec.values.size() && e.valueOffset + e.valueSize <= values.size()) {
      const uint8_t* from = rec.values.data() + at;
      uint8_t* to = values.data() + e.valueOffset;
      // Equal sizes copy the bytes as they are, strings included.
      if (t.size == e.valueSize) {
        std::memcpy(to, from, t.size);
      } else if (e.type() == kDmgrString && t.size >= 2 && e.valueSize >= 2) {
        // The string's declared length changed: its text is kept as far as
        // both the stored value and the element hold it.
        const size_t max = std::min<size_t>(e.valueSize - 2, 254);  // an S7 STRING holds at most 254
        // A stored 12-byte STRING going into an 8-byte element gets maximum 6 and at most 6
        // characters; a length byte beyond its own stored room is cut as well.
        const size_t len = std::min({size_t(from[1]), size_t(t.size) - 2, max});
        std::memset(to, 0, e.valueSize);
        to[0] = uint8_t(max);
        to[1] = uint8_t(len);
        std::memcpy(to + 2, from + 2, len);
      }
    }
    // The position advances by each stored size, skipped values included, so later values stay
    // aligned with their type entries.
    at += t.size;
  }
  return values;
}

std::vector<uint8_t> EncodeRecordFile(const Recipe& recipe, std::span<const uint8_t> values, uint16_t position) {
  const size_t m = recipe.elements.size();
  const size_t total = kRecordHeaderSize + 2 * m + recipe.ValuesSize();
  // A values buffer of the wrong length, or a file over 0xFFFF bytes, gives an empty vector; 3
  // elements with 8 value bytes make 10 + 6 + 8 = 24 bytes.
  if (values.size() != recipe.ValuesSize() || total > kMaxRecordFileSize) return {};
  std::vector<uint8_t> f(total);
  PutLE16(f.data(), uint16_t(total));
  PutLE16(f.data() + 2, kRecordSignature);
  PutLE16(f.data() + 4, recipe.id);
  PutLE16(f.data() + 6, position);
  PutLE16(f.data() + 8, uint16_t(m));
  for (size_t i = 0; i < m; ++i) {
    // The type table is taken from the recipe's current elements, so merging this file into the
    // same recipe matches every element.
    f[kRecordHeaderSize + 2 * i] = recipe.elements[i].type();
    f[kRecordHeaderSize + 2 * i + 1] = uint8_t(recipe.elements[i].valueSize);
  }
  // An empty span may have a null data pointer, which memcpy must not receive even for zero bytes.
  if (!values.empty()) std::memcpy(f.data() + kRecordHeaderSize + 2 * m, values.data(), values.size());
  return f;
}

// --- names and paths ----------------------------------------------------------------

bool IsSafeName(std::u16string_view name, size_t maxLength, const char** why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (name.empty()) return fail("the name is empty");
  if (name.size() > maxLength) return fail("the name is too long");
  // ".." is refused anywhere in the name, so "a..b" fails as well as "..".
  if (name.find(u"..") != std::u16string_view::npos) return fail("the name contains \"..\"");
  for (char16_t c : name) {
    // The listed characters are those Windows forbids in file names; without separators the name
    // cannot leave its folder.
    if (c < 0x20 || c == 0x7F) return fail("the name contains a control character");
    if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos)
      return fail("the name contains one of \\ / : * ? \" < > |");
  }
  return true;
}

std::string RecipeFolder(const std::string& archiveFolder, std::u16string_view recipe) {
  // The length limit counts UTF-16 code units.
  if (!IsSafeName(recipe, kRecipeNameBytes)) return {};
  std::string p = archiveFolder;
  // "/data/arch" and "Pump" give "/data/arch/Recipes/Pump/".
  if (!p.empty() && p.back() != '/') p += '/';
  return p + "Recipes/" + Utf16ToUtf8(recipe) + "/";
}

std::string RecordPath(const std::string& archiveFolder, std::u16string_view recipe, std::u16string_view record) {
  const std::string folder = RecipeFolder(archiveFolder, recipe);
  if (folder.empty() || !IsSafeRecordName(record)) return {};
  return folder + Utf16ToUtf8(record) + ".rec";
}

// --- files ----------------------------------------------------------------------------

const char* FileResultText(FileResult r) {
  switch (r) {
    case FileResult::kOk:
      return "";
    case FileResult::kOpenFailed:
      return "VISU: Error open record file";
    case FileResult::kReadRefused:
      return "VISU: Record file read error";
    case FileResult::kFolderFailed:
      return "VISU: Could not create recipe dir";
    case FileResult::kCreateFailed:
      break;
  }
  return "VISU: Error recipe file create";
}

FileResult LoadRecordFile(const std::string& path, int recipeId, std::vector<uint8_t>* bytes, RecordFile* out,
                          RecordCheck* check) {
  // The check is reset first, so a failed open reports kOk: the file was never parsed.
  if (check) *check = RecordCheck::kOk;
  std::string data;
  // Anything longer than the size field can say is not a record file; read
  // one byte more to tell.
  if (path.empty() || !ReadWholeFile(path, data, nullptr, kMaxRecordFileSize + 1)) return FileResult::kOpenFailed;
  std::vector<uint8_t> b(data.begin(), data.end());
  RecordFile rec;
  const RecordCheck c = ParseRecordFile(b, recipeId, &rec);
  if (check) *check = c;
  // Each refusal maps to kReadRefused; *check tells which one.
  if (c != RecordCheck::kOk) return FileResult::kReadRefused;
  // The view moves with the vector's buffer.
  const size_t valuesAt = size_t(rec.values.data() - b.data());
  *bytes = std::move(b);
  // The offset was taken before the move, and the view is rebuilt on *bytes, so it stays valid
  // while the caller's vector keeps its buffer.
  rec.values = std::span<const uint8_t>(bytes->data() + valuesAt, rec.values.size());
  *out = std::move(rec);
  return FileResult::kOk;
}

FileResult SaveRecordFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  if (path.empty()) return FileResult::kCreateFailed;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::filesystem::create_directories(folder, ec);
  // is_directory is checked as well; when no error code was set, the message is "not a folder".
  if (ec || !std::filesystem::is_directory(folder)) {
    if (error) *error = ec ? ec.message() : "not a folder";
    return FileResult::kFolderFailed;
  }
  if (!WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error))
    return FileResult::kCreateFailed;
  return FileResult::kOk;
}

// --- values ---------------------------------------------------------------------------

namespace {

bool SignedType(uint8_t type) {
  // Only these types are sign-extended when read; the others are zero-extended.
  return type == kDmgrChar || type == kDmgrInt || type == kDmgrDInt || type == kDmgrTime;
}

// Types whose limits are compared as unsigned numbers.
bool UnsignedLimitedType(uint8_t type) {
  switch (type) {
    case kDmgrByte:
    case kDmgrWord:
    case kDmgrDate:
    case kDmgrCounter:
    case kDmgrDWord:
    case kDmgrTod:
    case kDmgrS5Time:
    case kDmgrTimer:
      return true;
    default:
      return false;
  }
}

int32_t ReadNumber(std::span<const uint8_t> raw, size_t size, bool isSigned) {
  if (raw.size() < size) return 0;
  switch (size) {
    case 1:
      return isSigned ? int32_t(int8_t(raw[0])) : int32_t(raw[0]);
    case 2:
      return isSigned ? int32_t(int16_t(GetLE16(raw.data()))) : int32_t(GetLE16(raw.data()));
    case 4:
      // Four bytes fill the result, so sign makes no difference; other sizes, or a span shorter
      // than size, read as 0.
      return int32_t(GetLE32(raw.data()));
    default:
      return 0;
  }
}

float AsFloat(int32_t bits) {
  float f;
  // The 32 bits are reinterpreted as a float without conversion, which is how REAL limits are
  // stored.
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

int32_t ElementValue(const Recipe& recipe, std::span<const uint8_t> values, size_t i) {
  if (i >= recipe.elements.size()) return 0;
  const RecipeElement& e = recipe.elements[i];
  if (e.valueOffset + e.valueSize > values.size()) return 0;
  return ReadNumber(values.subspan(e.valueOffset, e.valueSize), e.valueSize, SignedType(e.type()));
}

int32_t LimitToElement(const RecipeElement& e, int32_t value) {
  const uint8_t t = e.type();
  if (t == kDmgrBool) return value != 0 ? 1 : 0;
  if (SignedType(t)) {
    // Limits are inclusive and the lower one is tested first: with 0 and 100, -5 becomes 0.
    if (value <= e.lower) return e.lower;
    if (value >= e.upper) return e.upper;
    return value;
  }
  if (t == kDmgrReal) {
    const float v = AsFloat(value);
    // A NaN value compares false with both limits and passes unchanged.
    if (v <= AsFloat(e.lower)) return e.lower;
    if (v >= AsFloat(e.upper)) return e.upper;
    return value;
  }
  if (UnsignedLimitedType(t)) {
    // Compared as unsigned, -1 is 0xFFFFFFFF, so with limits 0 to 100 it becomes 100, not 0.
    if (uint32_t(value) <= uint32_t(e.lower)) return e.lower;
    if (uint32_t(value) >= uint32_t(e.upper)) return e.upper;
  }
  // Types in none of the groups, STRING among them, come back unchanged.
  return value;
}

bool StoreElementValue(const Recipe& recipe, std::span<uint8_t> values, size_t i, int32_t value) {
  if (i >= recipe.elements.size()) return false;
  const RecipeElement& e = recipe.elements[i];
  if (e.valueOffset + e.valueSize > values.size()) return false;
  // Limited first: 300 into a BYTE with limits 0 to 255 is stored as 255.
  const uint32_t v = uint32_t(LimitToElement(e, value));
  uint8_t* p = values.data() + e.valueOffset;
  uint8_t b[4];
  PutLE32(b, v);
  if (e.valueSize != 1 && e.valueSize != 2 && e.valueSize != 4) return false;
  // False when the bytes already match, so the caller can tell whether anything changed.
  if (std::memcmp(p, b, e.valueSize) == 0) return false;
  std::memcpy(p, b, e.valueSize);
  return true;
}

std::string FormatRecipeValue(uint8_t type, size_t size, int decimals, std::span<const uint8_t> raw) {
  if (type == kDmgrString) {
    if (raw.size() < 2 || size < 2) return {};
    // The room is bounded by both the declared size and the bytes given, and the length byte is
    // cut to it.
    const size_t room = std::min(size, raw.size()) - 2;
    const size_t n = std::min<size_t>(raw[1], room);
    return std::string(reinterpret_cast<const char*>(raw.data() + 2), n);
  }
  if (type == 0 || (type >= 13 && type <= 27) || type > 29) return {};
  if (size != 1 && size != 2 && size != 4) return {};
  const int32_t v = ReadNumber(raw, size, SignedType(type));
  if (raw.size() < size) return {};
  char text[kFormatTextMin + 4];
  const size_t n = FormatValue(type, uint32_t(v), 0, 0, decimals, text);
  return std::string(text, n);
}

}  // namespace kv::recipes
