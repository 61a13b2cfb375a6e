/*
 * Reads the recipe table and the recipe records out of a project file's bytes, checking each
 * field's position with RecordReader before reading it. ProjectRecipeTable finds the table section
 * in the file directory, and ParseRecipeTable turns it into entries of id, record size and file
 * offset. ProjectRecipe and FindProjectRecipe cut an entry's bytes from the file and hand them to
 * ParseRecipe. ParseRecipe gives each element its place in the packed default values by adding up
 * ValueSize in element order.
 */
#include "runtime/recipes/RecipeTable.h"

#include <algorithm>

#include "runtime/ProjectFile.h"
#include "runtime/ScreenRecord.h"

namespace kv::recipes {

std::vector<RecipeEntry> ParseRecipeTable(std::span<const uint8_t> section) {
  const RecordReader r(section);
  std::vector<RecipeEntry> out;
  // Without the whole header there is no count to read, so the table is empty.
  if (!r.Has(0, kTableHeaderSize)) return out;
  const size_t n = r.U16(6);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = kTableHeaderSize + i * kTableEntrySize;
    // Entry i starts at 8 + 8 * i, and the loop stops at the first entry not wholly inside the
    // section, so an oversized count yields only the entries that fit.
    if (!r.Has(at, kTableEntrySize)) break;
    out.push_back({r.U16(at), r.U16(at + 2), r.U32(at + 4)});
  }
  return out;
}

size_t ValueSize(const TDMGR_VarRef& var) {
  switch (var.type) {
    case kDmgrS5Time:
    case kDmgrTimer:
      return 4;
    case kDmgrCounter:
      return 2;
    default:
      // Only the low byte of the variable's size counts, so a size field of 0x0104 gives 4.
      return var.size & 0xFF;
  }
}

std::string NameField(std::span<const uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
  return std::string(bytes.begin(), end);
}

bool ParseRecipe(std::span<const uint8_t> record, uint16_t id, Recipe* out, const char** why) {
  auto fail = [&](const char* text) {
    if (why) *why = text;
    return false;
  };
  const RecordReader r(record);
  if (!r.Has(0, kRecipeHeaderSize)) return fail("recipe record shorter than its 60-byte header");
  Recipe rc;
  rc.id = id;
  rc.name = NameField(record.subspan(8, kRecipeNameBytes));
  rc.textSize = r.U16(48);
  rc.textOffset = r.U32(52);
  const size_t m = r.U16(6);
  // Elements follow the header back to back; with m = 2 they take 144 bytes and the defaults start
  // at 60 + 144 = 204.
  if (!r.Has(kRecipeHeaderSize, m * kElementSize)) return fail("recipe elements run past the record");
  size_t values = 0;
  for (size_t i = 0; i < m; ++i) {
    const size_t at = kRecipeHeaderSize + i * kElementSize;
    RecipeElement e;
    e.textSize = r.U16(at);
    e.textOffset = r.U32(at + 4);
    e.name = NameField(record.subspan(at + 12, kElementNameBytes));
    r.Get(at + 52, &e.var);
    e.decimals = r.U8(at + 62);
    e.lower = r.I32(at + 64);
    e.upper = r.I32(at + 68);
    // Offsets accumulate in element order: value sizes 2, 4 and 1 give offsets 0, 2 and 6, and 7
    // default bytes.
    e.valueSize = ValueSize(e.var);
    e.valueOffset = values;
    values += e.valueSize;
    rc.elements.push_back(std::move(e));
  }
  const size_t defaultsAt = kRecipeHeaderSize + m * kElementSize;
  if (!r.Has(defaultsAt, values)) return fail("default values run past the record");
  rc.defaults.assign(record.begin() + ptrdiff_t(defaultsAt), record.begin() + ptrdiff_t(defaultsAt + values));
  // The copy ends at the last default byte, so any bytes after the defaults are left out.
  rc.elementBytes.assign(record.begin() + ptrdiff_t(kRecipeHeaderSize),
                         record.begin() + ptrdiff_t(defaultsAt + values));
  *out = std::move(rc);
  return true;
}

std::vector<RecipeEntry> ProjectRecipeTable(const ProjectFile& project) {
  // The loader copies both ids to the same place, so the later entry wins.
  const DirectoryEntry* found = nullptr;
  for (const DirectoryEntry& e : project.entries())
    if (e.id == kSectionRecipes96 || e.id == kSectionRecipes102) found = &e;
  if (!found) return {};
  return ParseRecipeTable(project.View(found->offset, found->size));
}

std::optional<Recipe> ProjectRecipe(const ProjectFile& project, size_t index) {
  const std::vector<RecipeEntry> table = ProjectRecipeTable(project);
  if (index >= table.size()) return std::nullopt;
  const RecipeEntry& e = table[index];
  Recipe r;
  // The table is parsed again on each call.
  if (!ParseRecipe(project.View(e.offset, e.size), e.id, &r)) return std::nullopt;
  return r;
}

std::optional<Recipe> FindProjectRecipe(const ProjectFile& project, uint16_t id) {
  const std::vector<RecipeEntry> table = ProjectRecipeTable(project);
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].id == id) return ProjectRecipe(project, i);
  return std::nullopt;
}

namespace {

char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
  // Latin-1 capitals map to the small letters 32 above them; 0xD7 is the multiplication sign, not
  // a letter, and stays.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return char16_t(c + 32);
  return c;
}

}  // namespace

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

}  // namespace kv::recipes
