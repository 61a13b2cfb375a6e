#pragma once
// The operations of each object type, defined in the file of its family and
// listed by type code in ObjectRegistry.cpp; and the input reactions that
// several families share.
#include "runtime/objects/ObjectTypes.h"

namespace kv {

// Shapes, static texts and images, bitmaps, mask icons, the touch area.
extern const ObjectTypeOps kFilledRectOps, kStaticTextOps, kStaticImageOps, kLineOps, kRectangleOps, kPanelOps,
    kBitmapOps, kMaskIconOps, kTouchAreaOps;
// Pictures, picture and text lists.
extern const ObjectTypeOps kPictureOps, kPictureListOps, kTextListOps, kVectorTextListOps;
// Selection lists: by value and keys, by key codes only, two-level.
extern const ObjectTypeOps kSelectionListOps, kKeySelectionListOps, kTwoLevelSelectionListOps;
// Message lines and indicators, by the vector and the picture family.
extern const ObjectTypeOps kMessageLineOps, kPictureMessageLineOps, kMessageIndicatorOps,
    kPictureMessageIndicatorOps;
// The message history: a page of the alarm or event archive file.
extern const ObjectTypeOps kMessageHistoryOps;
// The active message lists: with keys and a frame, and the picture family.
extern const ObjectTypeOps kMessageListOps, kMessageListPictureOps;
// The trend legend (input only so far), the trend graph over a trend's ring
// and the archive trend graph over a page of its archive file.
extern const ObjectTypeOps kTrendLegendOps, kTrendGraphOps, kArchiveTrendGraphOps;
// The XY graph: a curve of points read from a data block.
extern const ObjectTypeOps kXyGraphOps;

namespace controls {
// Fields and clocks.
extern const ObjectTypeOps kPicClockOps, kPicNumericOps, kVecClockOps, kVecFieldOps, kIpAddressOps;
// Bar graph and slider.
extern const ObjectTypeOps kBarOps, kSliderOps;
// Buttons, two-state and option buttons, bit patterns, switches.
extern const ObjectTypeOps kPicButtonOps, kButtonOps, kButton2Ops, kTwoStatePicOps, kTwoStateImgOps,
    kOptionPicOps, kOptionImgOps, kBitPatternPicOps, kBitPatternTxtOps, kSwitchOps, kImageButtonOps,
    kTextButtonOps;
// Pointer and group.
extern const ObjectTypeOps kPointerOps, kGroupOps;
}  // namespace controls

// The objects that keep the focus from press to release: the press takes it,
// a move out of the rectangle drops it.
InputResult TakeFocus(InputCall& call);
InputResult DropFocusWhenLeft(InputCall& call);
// Their release: the focus goes; true when released inside.
bool ReleasedInside(InputCall& call);
// The release of the objects that open their keypad or dialog.
InputResult OpenPopupWhenReleasedInside(InputCall& call);
// A release that only lets go of the focus.
InputResult DropFocusWhenReleased(InputCall& call);

}  // namespace kv
