// The object-type registry against the catalogue of object types: exactly one
// entry for every type the runtime builds, none for the others.
#include <gtest/gtest.h>

#include <map>

#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/recipe/RecipeObject.h"

namespace kv {
namespace {

// One catalogue row: the 16-bit type code, a name that only appears in failure messages, and
// whether the registry must hold an entry for that code.
struct CatalogueType {
  uint16_t code;
  const char* object;
  bool built;
};

// Several codes share a name, such as 26 to 29 for "picture", but each code appears only once.
// Codes absent from the table, such as 44 to 46, must have no registry entry and must not be found
// by lookup.
constexpr CatalogueType kCatalogue[] = {
    {26, "picture", true},
    {27, "picture", true},
    {28, "picture", true},
    {29, "picture", true},
    {30, "clock (picture family)", true},
    {31, "numeric field (picture family)", true},
    {32, "button (picture family)", true},
    {33, "two-state picture", true},
    {34, "option picture", true},
    {35, "bar graph", true},
    {36, "slider", true},
    {37, "bit-pattern picture", true},
    {38, "message line (picture family)", true},
    {39, "message list (picture family)", true},
    {40, "message indicator (picture family)", true},
    {41, "touch area", true},
    {42, "picture list", true},
    {43, "picture list", true},
    {47, "trend graph", true},
    {48, "static image", true},
    {49, "archive trend graph", true},
    {50, "message history", true},
    {51, "recipe object", true},
    {67, "mask icon", true},
    {71, "filled rectangle", true},
    {72, "static text", true},
    {73, "line", true},
    {74, "rectangle", true},
    {75, "panel", true},
    {76, "button", true},
    {77, "clock", true},
    {78, "numeric field", true},
    {79, "two-state image", true},
    {80, "option image", true},
    {81, "message line", true},
    {82, "message indicator", true},
    {83, "message list", true},
    {84, "bit-pattern text", true},
    {85, "text list", true},
    {86, "text list", true},
    {87, "numeric or text field", true},
    {89, "trend legend (input)", true},
    {90, "selection list", true},
    {91, "selection list (keys only)", true},
    {95, "IP address", true},
    {100, "button", true},
    {101, "image button", true},
    {104, "switch picture", true},
    {105, "switch text", true},
    {106, "text button", true},
    {107, "text list (vector)", true},
    {108, "two-level selection list", true},
    {111, "XY graph", true},
    {118, "pointer", true},
    {119, "group", true},
    {121, "bitmap", true},
};

TEST(ObjectRegistry, OneEntryForEveryBuiltTypeAndNoneForTheOthers) {
  // The wrapper installs the recipe object when it wires the cycle; twice
  // leaves one entry.
  InstallRecipeObject();
  // The second call shows that installing is idempotent; if it appended again, code 51 would be
  // counted twice and the count check below would fail.
  InstallRecipeObject();
  // Entries are counted per code rather than looked up, so a duplicate shows as 2 instead of being
  // hidden by a lookup that returns the first match.
  std::map<uint16_t, int> entries;
  for (const ObjectTypeEntry& e : RegisteredObjectTypes()) {
    ++entries[TypeCode(e.type)];
    EXPECT_NE(e.ops, nullptr) << TypeCode(e.type);
  }
  std::map<uint16_t, const CatalogueType*> catalogue;
  for (const CatalogueType& c : kCatalogue) {
    catalogue[c.code] = &c;
    EXPECT_EQ(entries[c.code], c.built ? 1 : 0) << c.code << " " << c.object;
    // Lookup by code must agree with the enumeration: every built type must be findable, and every
    // unbuilt one must not be.
    EXPECT_EQ(FindObjectType(c.code) != nullptr, c.built) << c.code << " " << c.object;
  }
  for (const auto& [code, count] : entries) {
    // Entries with count 0 come only from operator[] in the loop above, which inserted catalogue
    // codes; any other code seen here is a registry entry outside the catalogue.
    EXPECT_TRUE(count == 0 || catalogue.contains(code)) << code << " is no catalogue type";
  }
  // The counter is uint32_t because a uint16_t would wrap from 0xFFFF back to 0 and the loop would
  // never end. ASSERT stops at the first stray code rather than reporting thousands of failures.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (catalogue.contains(uint16_t(code))) continue;
    ASSERT_EQ(FindObjectType(uint16_t(code)), nullptr) << code;
  }
}

// Every entry does something: draws, or reacts to input.
TEST(ObjectRegistry, EveryEntryDrawsOrTakesInput) {
  for (const ObjectTypeEntry& e : RegisteredObjectTypes()) {
    const ObjectTypeOps& ops = *e.ops;
    // An entry with neither an update nor a press callback would neither draw nor react to touch.
    EXPECT_TRUE(ops.update != nullptr || ops.press != nullptr) << TypeCode(e.type);
  }
}

}  // namespace
}  // namespace kv
