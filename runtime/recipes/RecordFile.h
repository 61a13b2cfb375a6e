#pragma once
// Recipe record files ("<record>.rec" in "Recipes/<recipe>/" below the
// archive folder): a 10-byte header, a type table (data type and value size
// per value) and the packed values. The runtime's recipe object and the
// archive mode read and write them through these functions only.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/recipes/RecipeTable.h"

namespace kv::recipes {

constexpr size_t kRecordHeaderSize = 10;
constexpr uint16_t kRecordSignature = 97;
constexpr size_t kMaxRecordName = 60;
constexpr size_t kMaxRecordFileSize = 0xFFFF;  // the size field is 16 bits

struct RecordType {
  uint8_t type = 0;
  uint8_t size = 0;
  bool operator==(const RecordType&) const = default;
};

struct RecordFile {
  uint16_t totalSize = 0;
  uint16_t signature = 0;
  uint16_t recipeId = 0;
  uint16_t position = 0;  // 1 + list position when opened from a file, else 0
  std::vector<RecordType> types;
  std::span<const uint8_t> values;  // into the file's bytes, Σ sizes of the type table
};

enum class RecordCheck : uint8_t {
  kOk,
  kTooShort,       // not even the header, or fewer bytes than the size field says
  kBadSize,        // the size field is below header and type table
  kOtherRecipe,    // another recipe id than the one asked for
  kSizesMismatch,  // header, type table and value sizes do not add up to the size field
};
// The debugger text of a refusal ("VISU: ..."); empty for kOk.
const char* RecordCheckText(RecordCheck c);

// Reads a whole record file. `recipeId` -1 accepts any recipe. Bytes after
// the size the header gives are ignored. Never reads outside `file`.
RecordCheck ParseRecordFile(std::span<const uint8_t> file, int recipeId, RecordFile* out);

// The values of `rec` in the recipe's layout: the first min(k, m) values go
// to their elements where the data type matches the element and the value
// size too; a STRING of another length keeps its text as far as the element
// holds it (lengths set anew). Every other element keeps its default value.
std::vector<uint8_t> MergeRecordValues(const Recipe& recipe, const RecordFile& rec);

// A whole record file for `values` in the recipe's layout (values.size()
// must equal recipe.ValuesSize()); empty when it does not fit the 16-bit size.
std::vector<uint8_t> EncodeRecordFile(const Recipe& recipe, std::span<const uint8_t> values, uint16_t position = 0);

// --- names and paths ----------------------------------------------------------------
// A record or recipe name that may become one path component below
// "Recipes": 1 to `maxLength` characters, no "..", none of \ / : * ? " < > |
// and no control characters. *why (when given) says what is wrong.
bool IsSafeName(std::u16string_view name, size_t maxLength, const char** why = nullptr);
inline bool IsSafeRecordName(std::u16string_view name, const char** why = nullptr) {
  return IsSafeName(name, kMaxRecordName, why);
}
// archiveFolder + "Recipes/" + recipe + "/" (UTF-8); empty when the recipe
// name is not safe. A missing trailing separator of the folder is added.
std::string RecipeFolder(const std::string& archiveFolder, std::u16string_view recipe);
// RecipeFolder + record + ".rec"; empty when a name is not safe.
std::string RecordPath(const std::string& archiveFolder, std::u16string_view recipe, std::u16string_view record);

// --- files ----------------------------------------------------------------------------
enum class FileResult : uint8_t { kOk, kOpenFailed, kReadRefused, kFolderFailed, kCreateFailed };
// "VISU: Error open record file", "VISU: Could not create recipe dir", ...;
// kReadRefused takes its text from the RecordCheck.
const char* FileResultText(FileResult r);

// Reads and checks `path`; on success `bytes` hold the file and `out` views them.
FileResult LoadRecordFile(const std::string& path, int recipeId, std::vector<uint8_t>* bytes, RecordFile* out,
                          RecordCheck* check = nullptr);
// Writes `bytes` whole or not at all (temporary file, then rename), creating
// the recipe's folder first.
FileResult SaveRecordFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error = nullptr);

// --- values ---------------------------------------------------------------------------
// Element i's value as a 32-bit exchange value (little-endian, 1, 2 or 4
// bytes, signed for CHAR, INT, DINT and TIME); 0 for other sizes.
int32_t ElementValue(const Recipe& recipe, std::span<const uint8_t> values, size_t i);
// `value` limited to the element's limits (unsigned, signed or as floats by
// type; BOOL becomes 0 or 1).
int32_t LimitToElement(const RecipeElement& e, int32_t value);
// Stores the limited value in the element's size (1, 2 or 4 bytes; other
// sizes are not numbers and stay). True when the stored bytes changed.
bool StoreElementValue(const Recipe& recipe, std::span<uint8_t> values, size_t i, int32_t value);

// The text of one raw value: STRING gives its characters (current length,
// within the value), numbers are read by size (signed for CHAR, INT, DINT,
// TIME) and formatted by type; types 0, 13-27 (but STRING) and above 29 and
// sizes other than 1, 2, 4 give an empty text.
std::string FormatRecipeValue(uint8_t type, size_t size, int decimals, std::span<const uint8_t> raw);

}  // namespace kv::recipes
