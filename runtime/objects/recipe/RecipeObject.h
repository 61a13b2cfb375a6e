#pragma once
// The recipe object (type 51): the operator's recipe browser. It lists the
// project's recipes, the record files of one recipe and the values of one
// record, and opens, edits, saves, renames, copies and deletes record files
// and sends a record to the PLC or reads one from it. It opens keypads, the
// keyboard and message boxes, so it sits above the popups library and joins
// the object-type registry through InstallRecipeObject.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/objects/ObjectTypes.h"

namespace kv {

struct RuntimeContext;

namespace recipeobj {

// Record layout (offsets from the object start).
constexpr size_t kOptions = 22, kStartRecipe = 24, kRecipeVar = 26, kNameVar = 36, kFrameStyle = 46,
                 kFrameColour = 48, kListBack = 50, kListArea = 52, kListText = 60, kListFont = 62,
                 kVisibleRows = 63, kElementColumn = 64, kTitleArea = 66, kTitleSize = 74, kTitleOffset = 76,
                 kTitleBack = 80, kTitleText = 82, kTitleLayout = 84, kTitleFont = 86, kScrollArea = 88,
                 kScrollKeys = 96, kScrollColour = 136, kPanelArea = 138, kPanelColour = 146, kMessageSize = 148,
                 kMessageMask = 150, kMessageTable = 152, kPanelKeys = 156,
                 // run time
                 kPressedScroll = 456, kPressedPanel = 457, kFlags = 468, kShown = 470, kRecordOffset = 472,
                 kElementCount = 476, kPosition = 478, kLevel = 482, kPreviousLevel = 483, kRowToSelect = 484,
                 kRows = 486, kSelected = 488, kFirstVisible = 490, kEnd = 498;

// Options (offset 22).
constexpr uint16_t kOptBackToRecipes = 0x01, kOptEdit = 0x02, kOptTitle = 0x04, kOptScrollKeys = 0x08,
                   kOptNoContents = 0x10, kOptSorted = 0x20;
// Run-time flags (offset 468). kReading and kStarted are the object's own:
// a read from the PLC was started, the run-time fields were set up.
constexpr uint16_t kRebuild = 0x01, kRedraw = 0x02, kPopupOpen = 0x04, kReadDone = 0x08, kChanged = 0x10,
                   kSaveOnRead = 0x20, kReading = 0x40, kStarted = 0x8000;

// Levels.
constexpr uint8_t kLevelRecipes = 0, kLevelRecords = 1, kLevelValues = 2;

// Panel keys: 0-1 at level 0, 2-7 at level 1, 8-13 at level 2.
constexpr size_t kPanelKeyCount = 14;

// The list memory: the last bytes of the runtime image. The names of the
// recipe and record shown and a name waiting for a question's answer (ANSI,
// zero-terminated), then the list.
constexpr size_t kListMemorySize = 52224;
constexpr size_t kMemRecipeName = 0, kMemRecordName = 42, kMemPendingName = 104, kMemList = 166;
constexpr size_t kMaxEntries = 413, kEntrySize = 126, kElementEntrySize = 138;
constexpr size_t kMaxText = 60;

// Message indices.
enum Message : uint8_t {
  kMsgReplace = 0,
  kMsgDelete = 1,
  kMsgDeleted = 2,
  kMsgDeleteFailed = 3,
  kMsgOverwrite = 4,
  kMsgSave = 5,
  kMsgSaved = 6,
  kMsgFailed = 7,
  kMsgWritePlc = 8,
  kMsgReadPlc = 9,
  kMsgLeave = 11,
};

}  // namespace recipeobj

extern const ObjectTypeOps kRecipeOps;

// Puts the recipe object into the object-type registry.
void InstallRecipeObject();

// The list memory of the context's image (empty without one).
std::span<uint8_t> RecipeListMemory(RuntimeContext& ctx);

}  // namespace kv
