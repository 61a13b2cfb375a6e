/*
 * Writes record files for a project's recipes from a JSON array in which each entry names a
 * recipe, a record name and optional element values. For each record it finds the recipe by name
 * and starts from that recipe's default value bytes. It then overwrites the listed elements,
 * encodes the result and saves it to the path RecordPath derives from the folder, recipe and
 * record name. Errors carry a JSON-pointer style location such as /2/values/Speed. The first
 * failure stops the loop, and files of earlier records stay written.
 */
#include "tools/pfbuild/RecordWriter.h"

#include <cstring>
#include <optional>
#include <vector>

#include "platform/Text.h"
#include "runtime/ProjectFile.h"
#include "runtime/recipes/RecipeTable.h"
#include "runtime/recipes/RecordFile.h"

namespace kv::pfbuild {

namespace {

bool Fail(std::string* error, const std::string& path, const std::string& what) {
  if (error) *error = path + ": " + what;
  return false;
}

std::optional<recipes::Recipe> RecipeNamed(const ProjectFile& project, const std::u16string& name) {
  // Linear search over the project's recipe table; entries ProjectRecipe cannot give are skipped,
  // and the first whose CP-1252 name converts to the requested UTF-16 name is returned.
  const size_t n = recipes::ProjectRecipeTable(project).size();
  for (size_t i = 0; i < n; ++i) {
    std::optional<recipes::Recipe> r = recipes::ProjectRecipe(project, i);
    if (r && Cp1252ToUtf16(r->name) == name) return r;
  }
  return std::nullopt;
}

}  // namespace

bool WriteRecords(const ProjectFile& project, const nlohmann::json& records, const std::string& folder,
                  std::string* error) {
  if (!records.is_array()) return Fail(error, "/", "expected an array of records");
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string p = "/" + std::to_string(i);
    const nlohmann::json& rec = records[i];
    if (!rec.is_object() || !rec.contains("recipe") || !rec.contains("name") || !rec["recipe"].is_string() ||
        !rec["name"].is_string())
      return Fail(error, p, "a record needs \"recipe\" and \"name\"");
    const std::u16string recipeName = Utf8ToUtf16(rec["recipe"].get<std::string>());
    const std::u16string name = Utf8ToUtf16(rec["name"].get<std::string>());
    const std::optional<recipes::Recipe> r = RecipeNamed(project, recipeName);
    if (!r) return Fail(error, p + "/recipe", "no recipe of that name in the project");
    const std::string path = recipes::RecordPath(folder, recipeName, name);
    if (path.empty()) return Fail(error, p + "/name", "not a name a record file may have");
    // A record without "values" keeps every element at the recipe default.
    std::vector<uint8_t> values = r->defaults;
    const nlohmann::json values_json = rec.value("values", nlohmann::json::object());
    for (const auto& [key, v] : values_json.items()) {
      const std::string vp = p + "/values/" + key;
      size_t e = 0;
      while (e < r->elements.size() && r->elements[e].name != Utf16ToCp1252(Utf8ToUtf16(key))) ++e;
      if (e == r->elements.size()) return Fail(error, vp, "no element of that name");
      const recipes::RecipeElement& el = r->elements[e];
      if (el.type() == kDmgrString) {
        if (!v.is_string()) return Fail(error, vp, "expected a text");
        const std::string text = Utf16ToCp1252(Utf8ToUtf16(v.get<std::string>()));
        // The valueSize < 2 test comes first, so valueSize - 2 is only taken when there is room
        // for the two header bytes.
        if (el.valueSize < 2 || text.size() > el.valueSize - 2) return Fail(error, vp, "longer than the string");
        uint8_t* d = values.data() + el.valueOffset;
        std::memset(d + 2, 0, el.valueSize - 2);
        // String layout: byte 0 holds the capacity, byte 1 the used length, then the text padded
        // with zeros; e.g. valueSize 10 and "abc" give 8, 3, 'a', 'b', 'c' and five zero bytes.
        d[0] = uint8_t(el.valueSize - 2);
        d[1] = uint8_t(text.size());
        std::memcpy(d + 2, text.data(), text.size());
        continue;
      }
      if (!v.is_number()) return Fail(error, vp, "expected a number");
      int32_t raw = 0;
      if (el.type() == kDmgrReal) {
        // A real is passed on as the bit pattern of the float, not converted to an integer.
        const float f = v.get<float>();
        std::memcpy(&raw, &f, 4);
      } else {
        // Integer values are read as 64 bits and then truncated to 32 bits.
        raw = int32_t(v.get<int64_t>());
      }
      // Values outside the element's limits are stored limited, as the panel would.
      recipes::StoreElementValue(*r, values, e, raw);
    }
    const std::vector<uint8_t> bytes = recipes::EncodeRecordFile(*r, values);
    std::string why;
    // An empty encoding also counts as failure; the save error text is added only when
    // SaveRecordFile gave one.
    if (bytes.empty() || recipes::SaveRecordFile(path, bytes, &why) != recipes::FileResult::kOk)
      return Fail(error, p, "cannot write " + path + (why.empty() ? "" : ": " + why));
  }
  return true;
}

}  // namespace kv::pfbuild
