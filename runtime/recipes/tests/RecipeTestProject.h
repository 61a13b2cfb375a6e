#pragma once
// The recipe project both test files build with kv-pfbuild, and a record
// file writer of their own, independent of the library's.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/tests/PfBuild.h"

namespace kv::test {

// Little-endian value bytes and whole record files, written out by hand.
struct RecBytes {
  std::vector<uint8_t> b;
  RecBytes& U8(unsigned v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  RecBytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
  RecBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  RecBytes& F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  // An S7 string of `max` characters holding `text`.
  RecBytes& Str(unsigned max, const std::string& text) {
    U8(max).U8(unsigned(text.size()));
    for (char c : text) U8(uint8_t(c));
    for (size_t i = text.size(); i < max; ++i) U8(0);
    return *this;
  }
};

struct TypeSize {
  uint8_t type, size;
};

inline std::vector<uint8_t> RecordFileBytes(uint16_t recipeId, const std::vector<TypeSize>& types,
                                            const std::vector<uint8_t>& values, uint16_t position = 0) {
  RecBytes f;
  f.U16(unsigned(10 + 2 * types.size() + values.size())).U16(97).U16(recipeId).U16(position).U16(unsigned(types.size()));
  for (const TypeSize& t : types) f.U8(t.type).U8(t.size);
  f.b.insert(f.b.end(), values.begin(), values.end());
  return f.b;
}

constexpr uint16_t kBreadId = 3, kCakeId = 9;

// Recipe "Bread" (id 3): one element of every type the record stores, all
// in the flag area; recipe "Cake" (id 9): two elements.
inline Json RecipeProject() {
  Json d = MinimalProject(0x07000000);
  auto el = [](const char* name, Json var, Json lower, Json upper, Json def, int decimals = 0) {
    return Json{{"name", name}, {"var", std::move(var)}, {"lower", std::move(lower)}, {"upper", std::move(upper)},
                {"default", std::move(def)}, {"decimals", decimals}};
  };
  auto m = [](const char* type, int byte) { return Json{{"area", "M"}, {"type", type}, {"byte", byte}}; };
  Json bread = Json::array();
  bread.push_back(el("Mixer", Json{{"area", "M"}, {"type", "BOOL"}, {"byte", 0}, {"bit", 3}}, 0, 1, 1));
  bread.push_back(el("Water", m("BYTE", 1), 0, 200, 50));
  bread.push_back(el("Grade", m("CHAR", 2), -10, 100, 65));
  bread.push_back(el("Speed", m("WORD", 4), 10, 60000, 1000));
  bread.push_back(el("Flour", m("INT", 6), -500, 5000, 2500, 1));
  bread.push_back(el("Batch", m("DWORD", 8), 0, 4000000000LL, 70000));
  bread.push_back(el("Offset", m("DINT", 12), -100000, 100000, -20000, 2));
  bread.push_back(el("Temp", m("REAL", 16), 0.0, 250.5, 180.5, 1));
  bread.push_back(el("Baked", m("DATE", 20), 0, 65535, 1000));
  bread.push_back(el("Start", m("TOD", 22), 0, 86399999, 3600000));
  bread.push_back(el("Rest", m("TIME", 26), -60000, 600000, 90000));
  bread.push_back(el("Knead", m("S5TIME", 30), 0, 9990000, 1500));
  bread.push_back(el("Loaves", m("COUNTER", 32), 0, 999, 123));
  bread.push_back(el("Proof", m("TIMER", 34), 0, 9990000, 2500));
  bread.push_back(el("Label", Json{{"area", "M"}, {"type", "STRING"}, {"byte", 40}, {"stringLength", 10}}, 0, 0,
                     "rye"));
  bread[4]["text"] = Json{{"1033", "Flour"}, {"1031", "Mehl"}};
  Json cake = Json::array({el("Sugar", m("INT", 100), 0, 1000, 300), el("Eggs", m("BYTE", 102), 1, 12, 4)});
  d["recipes"] = Json::array({Json{{"id", kBreadId}, {"name", "Bread"}, {"elements", bread}},
                              Json{{"id", kCakeId}, {"name", "Cake"}, {"elements", cake}}});
  return d;
}

// The type table of Bread and its default values, as the format says.
inline std::vector<TypeSize> BreadTypes() {
  return {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 4}, {7, 4}, {8, 4},
          {9, 2}, {10, 4}, {11, 4}, {12, 4}, {28, 2}, {29, 4}, {19, 12}};
}
inline std::vector<uint8_t> BreadDefaults() {
  RecBytes v;
  v.U8(1).U8(50).U8(65).U16(1000).U16(2500).U32(70000).U32(uint32_t(-20000)).F32(180.5f);
  v.U16(1000).U32(3600000).U32(90000).U32(1500).U16(123).U32(2500).Str(10, "rye");
  return v.b;
}

}  // namespace kv::test
