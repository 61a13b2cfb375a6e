// Fuzzes the record file reader with the input as a whole .rec file, against
// a recipe of every element type, and the recipe record reader with the same
// bytes as a recipe record: the values read must lie inside the input, and
// merging, formatting and re-encoding must stay inside their buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "runtime/recipes/RecordFile.h"

using namespace kv;
using namespace kv::recipes;

namespace {

Recipe MakeRecipe() {
  Recipe r;
  r.id = 7;
  const uint8_t types[][2] = {{1, 1}, {2, 1}, {5, 2}, {7, 4}, {8, 4}, {12, 2}, {19, 12}, {28, 2}, {29, 2}, {14, 8}};
  size_t at = 0;
  for (const auto& t : types) {
    RecipeElement e;
    e.var.area = kDmgrAreaFlags;
    e.var.type = t[0];
    e.var.size = t[1];
    e.valueSize = ValueSize(e.var);
    e.valueOffset = at;
    e.lower = 0;
    e.upper = 100;
    at += e.valueSize;
    r.elements.push_back(e);
  }
  r.defaults.assign(at, 0);
  r.defaults[r.elements[6].valueOffset] = 10;
  return r;
}

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Recipe recipe = MakeRecipe();
  const std::span<const uint8_t> file(data, size);
  RecordFile rec;
  if (ParseRecordFile(file, -1, &rec) == RecordCheck::kOk) {
    if (!Inside(rec.values, file) || rec.totalSize > size) std::abort();
    std::vector<uint8_t> values = MergeRecordValues(recipe, rec);
    if (values.size() != recipe.ValuesSize()) std::abort();
    for (size_t i = 0; i < recipe.elements.size(); ++i) {
      const RecipeElement& e = recipe.elements[i];
      FormatRecipeValue(e.type(), e.valueSize, 2, std::span(values).subspan(e.valueOffset, e.valueSize));
      StoreElementValue(recipe, values, i, ElementValue(recipe, values, i) + 1);
    }
    const std::vector<uint8_t> again = EncodeRecordFile(recipe, values);
    RecordFile back;
    if (ParseRecordFile(again, recipe.id, &back) != RecordCheck::kOk) std::abort();
  }
  // Each value of the type table formatted straight from the file.
  if (size >= 2) FormatRecipeValue(data[0], data[1], 3, file.subspan(2));

  // The same bytes as a recipe record and as a recipe table.
  Recipe r;
  if (ParseRecipe(file, 1, &r)) {
    size_t sum = 0;
    for (const RecipeElement& e : r.elements) sum += e.valueSize;
    if (sum != r.defaults.size() || kRecipeHeaderSize + r.elementBytes.size() > size) std::abort();
    EncodeRecordFile(r, r.defaults);
  }
  for (const RecipeEntry& e : ParseRecipeTable(file)) (void)e;
  return 0;
}
