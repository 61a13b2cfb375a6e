#pragma once
// Small builders of object descriptions shared by the object tests.
#include <vector>

#include "runtime/objects/tests/ObjectScreen.h"

namespace kv::test {

constexpr uint16_t kBg = 0x0841, kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kYellow = 0xFFE0, kCyan = 0x07FF,
                   kMagenta = 0xF81F, kWhite = 0xFFFF;

inline Json F(const char* key, const Json& v) { return Json{{key, v}}; }
inline Json Fill(uint16_t c, int w = 0, int h = 0) {
  Json j{{"fill", c}};
  if (w) j["width"] = w;
  if (h) j["height"] = h;
  return j;
}
// A one-field list written as {F(...)} reaches here as that field alone with
// some compilers (brace initialisation of a single json copies it).
inline Json FieldList(Json fields) { return fields.is_array() ? fields : Json::array({std::move(fields)}); }
inline Json Obj(int type, std::vector<int> rect, Json fields) {
  fields = FieldList(std::move(fields));
  return Json{{"type", type}, {"id", type}, {"rect", rect}, {"fields", std::move(fields)}};
}
inline Json Store(const char* name, const char* kind, const Json& v) {
  return F("store", Json{{"name", name}, {kind, v}});
}
inline Json StoreSized(const char* name, const char* kind, const Json& v, int w, int h) {
  return F("store", Json{{"name", name}, {"size", {w, h}}, {kind, v}});
}
// A condition record: flags, variable, low (or mask), high (or pattern).
inline Json Condition(int code, const Var& v, int32_t low, int32_t high, int flags = 0) {
  return Json{{"code", code}, {"fields", Json::array({F("u8", flags), F("var", v.json()), F("i32", low), F("i32", high)})}};
}
// A text list (type 85) over `var` whose value ranges give one colour each:
// value i -> colours[i], anything else -> colours[0].
inline Json ColourList(const char* name, const Var& var, std::vector<int> rect, const std::vector<uint16_t>& colours) {
  Json ranges = Json::array();
  for (size_t i = 0; i < colours.size(); ++i)
    ranges.push_back(Json{{"low", int(i)}, {"high", int(i)}, {"images", Fill(colours[i])}});
  return Obj(85, std::move(rect),
             {Store(name, "valueRanges", ranges), F("size16", name), F("offset", name), F("var", var.json()), F("u32", 0)});
}

}  // namespace kv::test
