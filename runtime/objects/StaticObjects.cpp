// Objects drawn once when they become visible: shapes, static texts and
// images, bitmaps, mask icons; and the touch area, which is never drawn.
#include "platform/ByteOrder.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"

namespace kv {

namespace {

// Record layouts (offsets from the object start).
namespace fillrect {
constexpr size_t kColour = 22;
}  // namespace fillrect
namespace line {
constexpr size_t kColour = 22;
}  // namespace line
namespace rectangle {
constexpr size_t kBorder = 22, kFill = 24, kWidth = 26, kFilled = 27;
}  // namespace rectangle
namespace panel {
constexpr size_t kStyle = 22, kFilled = 23, kFill = 24;
}  // namespace panel
namespace bitmap {
constexpr size_t kFlags = 22, kKey = 24, kImage = 26;
}  // namespace bitmap
namespace mask {
constexpr size_t kColour = 22, kBlock = 24, kBlockSize = 28;
}  // namespace mask
constexpr size_t kStaticTextList = 22, kStaticImageList = 26;

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

HostPrimitives& Host(ObjectCall& call) { return call.ctx.graphic->host(); }

bool CanDraw(const ObjectCall& call) { return call.ctx.graphic != nullptr && !Drawn(call); }

// Type 71: the rectangle in one colour.
bool UpdateFilledRect(ObjectCall& call) {
  const RecordReader f = RecordOf(call);
  uint16_t colour = 0;
  if (!CanDraw(call) || !f.Get(fillrect::kColour, &colour)) return false;
  FillRect(call.ctx, ObjectRect(call.view).Ordered(), colour);
  return true;
}

// Types 72 and 48: an image list.
template <size_t kList>
bool UpdateStaticImage(ObjectCall& call) {
  if (!CanDraw(call) || call.record.size() < kList) return false;
  DrawImageList(call.ctx, call.record.subspan(kList), ObjectRect(call.view));
  return true;
}

// Type 73: from the left-top to the right-bottom field, both ends drawn.
bool UpdateLine(ObjectCall& call) {
  const RecordReader f = RecordOf(call);
  uint16_t colour = 0;
  if (!CanDraw(call) || !f.Get(line::kColour, &colour)) return false;
  const Rect16& r = call.view.rect;
  Host(call).Line(r.left, r.top, r.right, r.bottom, colour);
  return true;
}

// Type 74: four border strips of the border width, the inside filled only
// with the fill flag.
bool UpdateRectangle(ObjectCall& call) {
  const RecordReader f = RecordOf(call);
  uint16_t border = 0, fill = 0;
  uint8_t width = 0, filled = 0;
  if (!CanDraw(call) || !f.Get(rectangle::kBorder, &border) || !f.Get(rectangle::kFill, &fill) ||
      !f.Get(rectangle::kWidth, &width) || !f.Get(rectangle::kFilled, &filled))
    return false;
  const Rect r = ObjectRect(call.view).Ordered();
  const int w = std::min<int>(width, std::min(r.Width(), r.Height()));
  const Rect inner{r.left + w, r.top + w, r.right - w, r.bottom - w};
  if (w > 0) {
    FillRect(call.ctx, {r.left, r.top, r.right, r.top + w}, border);
    FillRect(call.ctx, {r.left, r.bottom - w, r.right, r.bottom}, border);
    FillRect(call.ctx, {r.left, inner.top, inner.left, inner.bottom}, border);
    FillRect(call.ctx, {inner.right, inner.top, r.right, inner.bottom}, border);
  }
  if (filled) FillRect(call.ctx, inner, fill);
  return true;
}

// Type 75: a frame of a frame style, optionally filled.
bool UpdatePanel(ObjectCall& call) {
  const RecordReader f = RecordOf(call);
  uint8_t style = 0, filled = 0;
  uint16_t fill = 0;
  if (!CanDraw(call) || !f.Get(panel::kStyle, &style) || !f.Get(panel::kFilled, &filled) ||
      !f.Get(panel::kFill, &fill))
    return false;
  constexpr uint16_t kBlack = 0x0000;
  call.ctx.graphic->DrawFrame(ObjectRect(call.view).Ordered(), style, kBlack, filled != 0, fill);
  return true;
}

// Type 121: the image covering the rectangle, with a transparent key colour
// when flag bit 0 is set.
bool UpdateBitmap(ObjectCall& call) {
  const RecordReader f = RecordOf(call);
  uint8_t flags = 0;
  uint16_t key = 0;
  uint32_t offset = 0;
  if (!CanDraw(call) || !f.Get(bitmap::kFlags, &flags) || !f.Get(bitmap::kKey, &key) ||
      !f.Get(bitmap::kImage, &offset))
    return false;
  DrawImage(call.ctx, offset, 0, ObjectRect(call.view),
            (flags & 0x01) ? std::optional<uint16_t>(key) : std::nullopt);
  return true;
}

// Type 67: a byte mask (i16 width, i16 height, 4 bytes, rows) in one colour.
bool UpdateMaskIcon(ObjectCall& call) {
  const RecordReader f = RecordOf(call);
  uint16_t colour = 0;
  uint32_t offset = 0, size = 0;
  if (!CanDraw(call) || !f.Get(mask::kColour, &colour) || !f.Get(mask::kBlock, &offset) ||
      !f.Get(mask::kBlockSize, &size) || call.ctx.project == nullptr)
    return false;
  const std::span<const uint8_t> block = call.ctx.project->View(offset, size);
  if (block.size() < 8) return true;
  const int w = int16_t(GetLE16(block.data())), h = int16_t(GetLE16(block.data() + 2));
  if (w <= 0 || h <= 0 || size_t(w) * size_t(h) > block.size() - 8) return true;
  call.ctx.graphic->DrawMask(call.view.rect.left, call.view.rect.top, block.first(8),
                             block.subspan(8, size_t(w) * size_t(h)), colour);
  return true;
}

// The touch area's reactions: its press and release action lists.
InputResult PressTouchArea(InputCall& call) {
  call.ctx.focused = call.object.offset;
  return InputResult::kRunPressActions;
}

InputResult ReleaseTouchArea(InputCall& call) {
  return ReleasedInside(call) ? InputResult::kRunReleaseActions : InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kFilledRectOps{.update = UpdateFilledRect};
const ObjectTypeOps kStaticTextOps{.update = UpdateStaticImage<kStaticTextList>};
// The static image also opens the login dialog of its parameters when touched.
const ObjectTypeOps kStaticImageOps{.update = UpdateStaticImage<kStaticImageList>,
                                    .press = TakeFocus,
                                    .move = DropFocusWhenLeft,
                                    .release = OpenPopupWhenReleasedInside,
                                    .popup = ObjectPopup::kLogin};
const ObjectTypeOps kLineOps{.update = UpdateLine};
const ObjectTypeOps kRectangleOps{.update = UpdateRectangle};
const ObjectTypeOps kPanelOps{.update = UpdatePanel};
const ObjectTypeOps kBitmapOps{.update = UpdateBitmap};
const ObjectTypeOps kMaskIconOps{.update = UpdateMaskIcon};
// Never drawn: its operability still counts for input.
const ObjectTypeOps kTouchAreaOps{.press = PressTouchArea, .move = DropFocusWhenLeft, .release = ReleaseTouchArea};

}  // namespace kv
