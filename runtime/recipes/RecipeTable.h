#pragma once
// Recipes as the project file defines them: the recipe table (section 96 or
// 102, the later one wins) and the recipe records it points to, each with
// its elements (PLC variables with limits) and their default values. Every
// read is checked against the bytes it comes from: a record whose elements
// or default values run past its end is not used, never read beyond.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "datamgr/Dmgr_s7data.h"

namespace kv {
class ProjectFile;
}

namespace kv::recipes {

constexpr size_t kTableHeaderSize = 8;   // 6 bytes, u16 count
constexpr size_t kTableEntrySize = 8;    // u16 id, u16 record size, u32 file offset
constexpr size_t kRecipeHeaderSize = 60;
constexpr size_t kElementSize = 72;
constexpr size_t kRecipeNameBytes = 40;
constexpr size_t kElementNameBytes = 40;

struct RecipeEntry {
  uint16_t id = 0;
  uint16_t size = 0;
  uint32_t offset = 0;
};

// The entries of a recipe table that lie inside the section (at most its count).
std::vector<RecipeEntry> ParseRecipeTable(std::span<const uint8_t> section);

struct RecipeElement {
  uint16_t textSize = 0;  // multi-language text block; 0 = the name is the text
  uint32_t textOffset = 0;
  std::string name;  // ANSI bytes
  TDMGR_VarRef var;
  uint8_t decimals = 0;
  int32_t lower = 0;  // REAL elements: float bits
  int32_t upper = 0;
  size_t valueSize = 0;    // bytes of the value in records (see ValueSize)
  size_t valueOffset = 0;  // of the value in the packed values
  uint8_t type() const { return var.type; }
};

// Bytes an element's value takes in a record: 4 for S5TIME and TIMER (as
// milliseconds), 2 for COUNTER, else the low byte of the variable's length.
size_t ValueSize(const TDMGR_VarRef& var);

struct Recipe {
  uint16_t id = 0;
  std::string name;  // ANSI bytes, at most 40
  uint16_t textSize = 0;
  uint32_t textOffset = 0;
  std::vector<RecipeElement> elements;
  std::vector<uint8_t> defaults;  // packed in element order
  // The record from offset 60 on: elements and default values, exactly.
  std::vector<uint8_t> elementBytes;
  size_t ValuesSize() const { return defaults.size(); }
};

// A recipe record read out; false (and *why, when given) when it is shorter
// than its header, its elements or its default values. The id is the one of
// the table entry that points to the record.
bool ParseRecipe(std::span<const uint8_t> record, uint16_t id, Recipe* out, const char** why = nullptr);

// A recipe name from the record's 40 bytes: up to the first zero byte.
std::string NameField(std::span<const uint8_t> bytes);

// --- the project file's recipes ---------------------------------------------------
// The table of the last directory entry with id 96 or 102; empty without one.
std::vector<RecipeEntry> ProjectRecipeTable(const ProjectFile& project);
// Recipe `index` of the table; nothing when the index is beyond the table
// or its record is damaged or outside the file.
std::optional<Recipe> ProjectRecipe(const ProjectFile& project, size_t index);
// The first recipe of the table with `id`.
std::optional<Recipe> FindProjectRecipe(const ProjectFile& project, uint16_t id);

// Letter case folded for name comparison (ASCII and Latin-1 letters).
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace kv::recipes
