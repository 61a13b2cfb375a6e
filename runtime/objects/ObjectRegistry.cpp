// The one table from object type code to the type's operations.
#include <array>

#include "runtime/RuntimeContext.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/objects/controls/Controls.h"

namespace kv {

namespace {

using T = ObjectType;

// Each entry is copied into the registry in this order, and its type code is used unchecked as an
// index, so every type listed here must have a code below kCodes. Several codes share one
// operations table: the four picture codes, both picture lists, both text lists, both switches,
// and the two numeric fields.
constexpr ObjectTypeEntry kEntries[] = {
    {T::kPicture, &kPictureOps},
    {T::kPicture27, &kPictureOps},
    {T::kPicture28, &kPictureOps},
    {T::kPicture29, &kPictureOps},
    {T::kClockPicture, &controls::kPicClockOps},
    {T::kNumericPicture, &controls::kPicNumericOps},
    {T::kButtonPicture, &controls::kPicButtonOps},
    {T::kTwoStatePicture, &controls::kTwoStatePicOps},
    {T::kOptionPicture, &controls::kOptionPicOps},
    {T::kBarGraph, &controls::kBarOps},
    {T::kSlider, &controls::kSliderOps},
    {T::kBitPatternPicture, &controls::kBitPatternPicOps},
    {T::kMessageLinePicture, &kPictureMessageLineOps},
    {T::kMessageListPicture, &kMessageListPictureOps},
    {T::kMessageIndicatorPicture, &kPictureMessageIndicatorOps},
    {T::kTouchArea, &kTouchAreaOps},
    {T::kPictureList, &kPictureListOps},
    {T::kPictureList43, &kPictureListOps},
    {T::kStaticImage, &kStaticImageOps},
    {T::kTrendGraph, &kTrendGraphOps},
    {T::kArchiveTrendGraph, &kArchiveTrendGraphOps},
    {T::kMessageHistory, &kMessageHistoryOps},
    {T::kMaskIcon, &kMaskIconOps},
    {T::kFilledRect, &kFilledRectOps},
    {T::kStaticText, &kStaticTextOps},
    {T::kLine, &kLineOps},
    {T::kRectangle, &kRectangleOps},
    {T::kPanel, &kPanelOps},
    {T::kButton, &controls::kButtonOps},
    {T::kClock, &controls::kVecClockOps},
    {T::kNumericField, &controls::kVecFieldOps},
    {T::kTwoStateImage, &controls::kTwoStateImgOps},
    {T::kOptionImage, &controls::kOptionImgOps},
    {T::kMessageLine, &kMessageLineOps},
    {T::kMessageIndicator, &kMessageIndicatorOps},
    {T::kMessageList, &kMessageListOps},
    {T::kBitPatternText, &controls::kBitPatternTxtOps},
    {T::kTextList, &kTextListOps},
    {T::kTextList86, &kTextListOps},
    {T::kNumericTextField, &controls::kVecFieldOps},
    {T::kTrendLegend, &kTrendLegendOps},
    {T::kSelectionList, &kSelectionListOps},
    {T::kKeySelectionList, &kKeySelectionListOps},
    {T::kIpAddress, &controls::kIpAddressOps},
    {T::kButton2, &controls::kButton2Ops},
    {T::kImageButton, &controls::kImageButtonOps},
    {T::kSwitchPicture, &controls::kSwitchOps},
    {T::kSwitchText, &controls::kSwitchOps},
    {T::kTextButton, &controls::kTextButtonOps},
    {T::kVectorTextList, &kVectorTextListOps},
    {T::kTwoLevelSelectionList, &kTwoLevelSelectionListOps},
    {T::kXyGraph, &kXyGraphOps},
    {T::kPointer, &controls::kPointerOps},
    {T::kGroup, &controls::kGroupOps},
    {T::kBitmap, &kBitmapOps},
};

// Type codes stay below 128; the lookup is one index per object and cycle.
constexpr size_t kCodes = 128;
// Types installed from libraries above the popups (the recipe object).
constexpr size_t kInstallable = 4;

// The entries array holds the built-in entries followed by room for kInstallable installed ones,
// and count is the length of its used prefix. The index array maps a type code to its operations
// and stays null for every code that has no entry.
struct Registry {
  std::array<ObjectTypeEntry, std::size(kEntries) + kInstallable> entries{};
  size_t count = 0;
  std::array<const ObjectTypeOps*, kCodes> index{};
};

Registry& TheRegistry() {
  // This is built once, on the first call, by the initialiser of a function-local static. It
  // copies every built-in entry in table order into both the list and the index.
  static Registry r = [] {
    Registry made;
    for (const ObjectTypeEntry& e : kEntries) {
      made.entries[made.count++] = e;
      made.index[static_cast<size_t>(e.type)] = e.ops;
    }
    return made;
  }();
  return r;
}

}  // namespace

// Codes of 128 and above return null without touching the table. Unknown codes below 128 also
// return null, because the index starts value-initialised.
const ObjectTypeOps* FindObjectType(uint16_t type) { return type < kCodes ? TheRegistry().index[type] : nullptr; }

std::span<const ObjectTypeEntry> RegisteredObjectTypes() {
  const Registry& r = TheRegistry();
  // The span covers only the filled prefix: the built-in types in table order, then the installed
  // types in the order they were installed.
  return {r.entries.data(), r.count};
}

void InstallObjectType(ObjectType type, const ObjectTypeOps* ops) {
  Registry& r = TheRegistry();
  const size_t code = static_cast<size_t>(type);
  // Codes of 128 and above and a null ops pointer are ignored, so the index can never hold a null
  // for a registered type.
  if (code >= kCodes || ops == nullptr) return;
  // A type that is already present, whether built-in or installed earlier, is replaced in place in
  // both the list and the index, and it does not take a new slot.
  for (size_t i = 0; i < r.count; ++i)
    if (r.entries[i].type == type) {
      r.entries[i].ops = ops;
      r.index[code] = ops;
      return;
    }
  // When all kInstallable extra slots are used, a further new type is dropped without notice, and
  // FindObjectType keeps returning null for it.
  if (r.count == r.entries.size()) return;
  r.entries[r.count++] = {type, ops};
  r.index[code] = ops;
}

namespace controls {

size_t MainVariableOffset(uint16_t type) {
  const ObjectTypeOps* ops = FindObjectType(type);
  // The result is 0 both for an unknown type and for a type without a main variable.
  return ops ? ops->mainVariable : 0;
}

}  // namespace controls

// The object is read again at view.offset from the current screen copy. The result is nothing when
// the screen header fails to parse, when no object parses at that offset, or when the record there
// differs in size from the given view. The returned record is a writable part of the screen copy,
// and fullRedraw is always false.
std::optional<ObjectCall> CallOnScreen(RuntimeContext& ctx, const ObjectView& view) {
  const std::span<uint8_t> screen = ctx.Screen();
  ScreenHeader h;
  ObjectView v;
  // The object as the screen copy holds it now (its state may have changed).
  if (!ParseScreenHeader(screen, &h) || !ReadObjectAt(screen, view.offset, screen.size(), &v) ||
      v.bytes.size() != view.bytes.size())
    return std::nullopt;
  return ObjectCall{ctx, screen.subspan(v.offset, v.bytes.size()), v, h.background, false};
}

InputResult TakeFocus(InputCall& call) {
  // The object's record offset becomes the focus, while 0 means that no object holds the focus.
  call.ctx.focused = call.object.offset;
  return InputResult::kNone;
}

InputResult DropFocusWhenLeft(InputCall& call) {
  // A move that stays inside keeps the focus, and a move either way asks for no action.
  if (!call.inside) call.ctx.focused = 0;
  return InputResult::kNone;
}

bool ReleasedInside(InputCall& call) {
  // The focus is dropped on every release, whether it happens inside the rectangle or outside.
  call.ctx.focused = 0;
  return call.inside;
}

InputResult DropFocusWhenReleased(InputCall& call) {
  call.ctx.focused = 0;
  return InputResult::kNone;
}

InputResult OpenPopupWhenReleasedInside(InputCall& call) {
  // The focus is dropped in every case, and the popup is requested only for a release inside the
  // rectangle.
  return ReleasedInside(call) ? InputResult::kOpenPopup : InputResult::kNone;
}

}  // namespace kv
