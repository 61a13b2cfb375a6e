#pragma once
// A project with a recipe object (type 51) on screen 1, the "Mix" and
// "Bread" recipes, a message table, the standard keypad and keyboard, and a
// rig with the real popups whose archive folder is a fresh folder of its own.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/objects/recipe/RecipeObject.h"
#include "runtime/popups/tests/PopupFixture.h"
#include "runtime/recipes/RecipeTable.h"

namespace kv::test::recipe {

constexpr uint16_t kListBg = 0x0010, kListFg = 0xFFFF, kTitleBg = 0x4000, kTitleFg = 0xFFE0,
                   kPanelBg = 0x0400, kScrollBg = 0x0200, kKeyFaceUp = 0xAAAA, kKeyFaceDown = 0x5555,
                   kFrameFg = 0xF800;
constexpr int kMixId = 7, kBreadId = 3;
constexpr int kRowHeight = 16;  // the list font's id
constexpr Rect kListRect{10, 30, 230, 160};  // 8 rows of 16 pixels
constexpr Rect kTitleRect{10, 4, 230, 26};
constexpr Rect kPanelRect{240, 4, 316, 236};
constexpr Rect kScrollRect{10, 164, 230, 236};
constexpr Rect kUpKey{12, 166, 60, 184}, kDownKey{12, 216, 60, 234};

// Panel key i (0-13) with its function, or none (no image).
struct PanelKey {
  int function = -1;  // -1 = absent
};

struct RecipeSpec {
  uint16_t options = recipeobj::kOptBackToRecipes | recipeobj::kOptEdit | recipeobj::kOptTitle |
                     recipeobj::kOptScrollKeys;
  uint16_t startRecipe = 0;
  uint16_t mask = 0;  // messages enabled
  int visibleRows = 8;
  // Functions of the panel keys: level 0 (0-1), 1 (2-7), 2 (8-13).
  std::vector<int> functions = {0, -1, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 5, -1};
  // The second recipe's name (UTF-8); it has no text of its own.
  std::string breadName = "Bread";
};

// The PLC variables of the object and of the Mix recipe's elements.
inline Var RecipeIdVar() { return {"DB", "INT", 20, 0, 9}; }
inline Var WaterVar() { return {"DB", "INT", 0, 0, 5}; }
inline Var TempVar() { return {"DB", "REAL", 2, 0, 5}; }
inline Var StirVar() { return {"DB", "BOOL", 6, 0, 5}; }

Json RecipeObjectJson(const RecipeSpec& spec);
Json RecipeProject(const RecipeSpec& spec);

// Panel key i's rectangle.
Rect PanelKeyRect(size_t i);

struct RecipeRig : PopupRig {
  RecipeRig();
  ~RecipeRig();
  bool Start(const RecipeSpec& spec = {});
  std::filesystem::path folder;  // the archive folder
  std::filesystem::path MixFolder() const { return folder / "Recipes" / "Mix"; }
  recipes::Recipe Mix();
  // A record file of Mix with these values (Water, Temp, Stir, Label).
  void WriteMix(const std::string& name, int16_t water, float temp, bool stir, const std::string& label);
  std::vector<uint8_t> FileBytes(const std::string& name) const;

  std::span<uint8_t> Object() { return Record(0); }
  uint16_t Field(size_t at) { return uint16_t(Object()[at] | Object()[at + 1] << 8); }
  uint8_t Level() { return Object()[recipeobj::kLevel]; }
  uint16_t Flags() { return Field(recipeobj::kFlags); }
  // A key code sent to the object, then a cycle.
  bool Key(uint16_t code);
  // Text of list row i as the list memory holds it (levels 0 and 1).
  std::u16string RowText(size_t i);
  // Element row i's value bytes.
  std::vector<uint8_t> ValueBytes();
  // The row's rectangle on screen.
  static Rect RowRect(int visibleRow);
  void ClickRow(int visibleRow);
  void ClickPanelKey(size_t i);
  // The open message box's button with `value` clicked; false when none.
  bool Answer(uint16_t value);
  bool MessageOpen();
  // The record-name variable (a STRING of 20) as the object holds it.
  TDMGR_VarRef NameRef();
  void Run(int cycles = 2) {
    for (int i = 0; i < cycles; ++i) Cycle();
  }
};

}  // namespace kv::test::recipe
