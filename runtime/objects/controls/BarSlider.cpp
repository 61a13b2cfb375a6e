// Bar graphs and sliders: a value placed along a rectangle.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/controls/ControlDraw.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/controls/Controls.h"

namespace kv::controls {

namespace {

namespace bar {
// Byte offsets of the bar record's fields. kSize is the length that UpdateBar and HiddenBar
// require before they read any of them.
constexpr size_t kPictureSize = 22, kPicture = 24, kHidden = 28, kHiddenSize = 32, kFlags = 34, kBarRect = 36,
                 kBack = 44, kZone2 = 46, kVar = 48, kUpper = 58, kLower = 62, kRange = 66, kLast = 70,
                 kGradientEnd = 74, kZone1 = 76, kZone3 = 78, kBoundary1 = 80, kBoundary2 = 82, kSize = 84;
// Bits of the flags word at kFlags. Bits 4 and 5, reached through kOriginShift, choose where the
// filled part of the bar starts.
constexpr uint16_t kVertical = 0x01, kPictureBack = 0x02, kGradient = 0x04, kZones = 0x08;
constexpr int kOriginShift = 4;
}  // namespace bar

// Reinterprets the 32 bits of a stored REAL as a float without changing them.
float FloatOf(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Pixels from the bar's start for `value`: clamped to [lower, upper], scaled
// by the stored range, kept within the bar.
int BarPosition(Compare kind, int32_t value, int32_t lower, int32_t upper, uint32_t range, int length) {
  // A type that does not compare, or a bar with no length, puts every value at the start.
  if (kind == Compare::None || length <= 0) return 0;
  // The value is clamped to the limits first, so values outside them land at the bar's ends.
  if (CompareValues(kind, value, lower) < 0) value = lower;
  if (CompareValues(kind, value, upper) > 0) value = upper;
  double p = 0;
  if (kind == Compare::Float) {
    const double r = FloatOf(range);
    // The float range comes from the record, not from upper minus lower. A zero range or a
    // non-finite result gives position 0.
    p = r != 0 ? (double(FloatOf(uint32_t(value))) - FloatOf(uint32_t(lower))) * length / r : 0;
    if (!std::isfinite(p)) p = 0;
  } else {
    const bool sign = kind == Compare::Signed;
    const int64_t v = sign ? int64_t(value) : int64_t(uint32_t(value));
    const int64_t lo = sign ? int64_t(lower) : int64_t(uint32_t(lower));
    // Integer types scale in 64 bits so the product cannot overflow. For example, lower 0, range
    // 1000, length 200 and value 250 give 250 * 200 / 1000 = 50. UpdateBar rules out range 0
    // before calling.
    p = double((v - lo) * length / int64_t(range));
  }
  // The fraction is dropped, and the clamp keeps the result within [0, length].
  return int(std::clamp(std::trunc(p), 0.0, double(length)));
}

// A piece [a, b) of the bar, counted from its start, as a screen rectangle.
Rect Piece(const Rect& bar, bool vertical, int a, int b) {
  // Vertical bars count from the bottom edge upward. With bar.bottom 200, the piece [10, 30)
  // covers rows 170 to 190.
  if (vertical) return {bar.left, bar.bottom - b, bar.right, bar.bottom - a};
  return {bar.left + a, bar.top, bar.left + b, bar.bottom};
}

// Fills the piece [a, b) in one colour, or as a gradient between `colour` and `end` when
// `gradient` is set. An empty or reversed piece draws nothing.
void FillPiece(RuntimeContext& ctx, const Rect& bar, bool vertical, int a, int b, uint16_t colour, bool gradient,
               uint16_t end) {
  if (b <= a) return;
  const Rect r = Piece(bar, vertical, a, b);
  HostPrimitives& host = ctx.graphic->host();
  if (!gradient)
    host.FillRect(r.left, r.top, r.right, r.bottom, colour);
  else if (vertical)
    host.GradientV(r.left, r.top, r.right, r.bottom, end, colour);  // from the bottom up
  else
    host.GradientH(r.left, r.top, r.right, r.bottom, colour, end);
}

void RegisterBar(ObjectCall& call, int channel) { RegisterVarAt(call, channel, bar::kVar); }

// Draws the background first, then the filled pieces over it. Returns false when the record is
// short, the variable cannot be read, or nothing changed.
bool UpdateBar(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, bar::kSize)) return false;
  const std::optional<TDMGR_VarRef> ref = r.Var(bar::kVar);
  int32_t value = 0;
  if (!ref || !ReadVarAt(call, bar::kVar, &value)) return false;
  // An object already drawn whose value equals the stored kLast is left as it is.
  if (IsDrawn(call) && uint32_t(value) == r.U32(bar::kLast)) return false;

  const uint16_t flags = r.U16(bar::kFlags);
  const bool vertical = (flags & bar::kVertical) != 0;
  const Rect barRect = r.RectAt(bar::kBarRect).Ordered();
  const uint16_t back = r.U16(bar::kBack);
  // With the picture flag set, the background is the picture block. When that block cannot be
  // drawn, or the flag is clear, the background colour is painted instead.
  const bool backFilled = !(flags & bar::kPictureBack) ||
                          !DrawPictureBlock(call.ctx, r.U32(bar::kPicture), r.U16(bar::kPictureSize), ObjectRect(call));
  // The value is stored before the range check, so a bar without a usable range still counts as up
  // to date.
  PutU32(call.record, bar::kLast, uint32_t(value));

  const uint32_t range = r.U32(bar::kRange);
  const Compare kind = CompareOf(ref->type);
  // Without a range or a comparable type there is nothing to scale, so only the background is
  // shown.
  if (range == 0 || kind == Compare::None) {
    if (backFilled) FillRect(call.ctx, barRect, back);
    return true;
  }
  const int length = vertical ? barRect.Height() : barRect.Width();
  const int32_t lower = r.I32(bar::kLower), upper = r.I32(bar::kUpper);
  const int pos = BarPosition(kind, value, lower, upper, range, length);
  int a = 0, b = pos;
  // Origin 0 fills between the position of the value 0 and the value's position. With lower -50,
  // upper 50, range 100, length 100 and value 20, zero sits at 50 and the value at 70, so [50, 70)
  // is filled. Origin 2 fills from the value to the bar's end. Origins 1 and 3 keep [0, pos).
  switch ((flags >> bar::kOriginShift) & 3) {
    case 0: {  // from the value 0
      const int zero = BarPosition(kind, 0, lower, upper, range, length);
      a = std::min(zero, pos);
      b = std::max(zero, pos);
      break;
    }
    case 2:  // from the upper limit
      a = pos;
      b = length;
      break;
    default:
      break;
  }
  // The bar's pieces cover [a, b) whole, so the background colour goes only
  // where they leave the bar free: every pixel is written once.
  if (backFilled) {
    if (b > a) {
      FillPiece(call.ctx, barRect, vertical, 0, a, back, false, back);
      FillPiece(call.ctx, barRect, vertical, b, length, back, false, back);
    } else {
      // An empty filled part leaves the whole bar to the background.
      FillRect(call.ctx, barRect, back);
    }
  }
  const bool gradient = (flags & bar::kGradient) != 0;
  const uint16_t end = r.U16(bar::kGradientEnd);
  // Zone boundaries are pixels from the bar's start, clamped so that b1 <= b2 <= length. Each zone
  // fills its share of [a, b) in its own colour. With b1 30, b2 60 and [0, 70), zone 1 gets [0,
  // 30), zone 2 gets [30, 60) and zone 3 gets [60, 70).
  if (flags & bar::kZones) {
    const int b1 = std::min<int>(r.U16(bar::kBoundary1), length);
    const int b2 = std::clamp<int>(r.U16(bar::kBoundary2), b1, length);
    FillPiece(call.ctx, barRect, vertical, std::max(a, 0), std::min(b, b1), r.U16(bar::kZone1), gradient, end);
    FillPiece(call.ctx, barRect, vertical, std::max(a, b1), std::min(b, b2), r.U16(bar::kZone2), gradient, end);
    FillPiece(call.ctx, barRect, vertical, std::max(a, b2), b, r.U16(bar::kZone3), gradient, end);
  } else {
    FillPiece(call.ctx, barRect, vertical, a, b, r.U16(bar::kZone1), gradient, end);
  }
  return true;
}

// A hidden bar shows only the picture block at kHidden.
bool HiddenBar(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, bar::kSize)) return false;
  return DrawPictureBlock(call.ctx, r.U32(bar::kHidden), r.U16(bar::kHiddenSize), ObjectRect(call));
}

namespace slider {
// Byte offsets of the slider record's fields. ReadSlider requires kSize bytes.
constexpr size_t kFlags = 22, kTouch = 24, kKnob0 = 32, kBackRect = 40, kMax = 48, kMin = 52, kBackList = 56,
                 kKnobList = 58, kVar = 60, kTravel = 70, kKnobOffset = 72, kLast = 74, kSize = 78;
}  // namespace slider

void RegisterSlider(ObjectCall& call, int channel) { RegisterVarAt(call, channel, slider::kVar); }

// The background image list is drawn before the knob list, so the knob lies on top. A list offset
// of 0 skips that list.
bool UpdateSlider(ObjectCall& call) {
  SliderInfo s;
  if (!ReadSlider(call.record, &s)) return false;
  const RecordReader r = RecordOf(call);
  int32_t value = 0;
  if (!ReadVarAt(call, slider::kVar, &value)) return false;
  if (IsDrawn(call) && uint32_t(value) == r.U32(slider::kLast)) return false;
  if (r.U16(slider::kBackList) != 0) DrawImageListAt(call.ctx, call.record, r.U16(slider::kBackList), s.background);
  if (r.U16(slider::kKnobList) != 0)
    DrawImageListAt(call.ctx, call.record, r.U16(slider::kKnobList), SliderKnobRect(s, s.var.type, value));
  // The value is stored only after drawing; the next cycle compares against it to skip an
  // unchanged slider.
  PutU32(call.record, slider::kLast, uint32_t(value));
  return true;
}

// The slider takes the focus anew with every press or move inside its touch
// rectangle, writing the value there; the release writes and lets go.
InputResult SlideTo(InputCall& c) {
  // The focus is cleared first, so an unreadable record or a touch outside the rectangle releases
  // the slider.
  c.ctx.focused = 0;
  SliderInfo s;
  if (!ReadSlider(c.object.bytes, &s)) return InputResult::kNone;
  const Rect& t = s.touch;
  const InputEvent& e = c.event;
  // Points on the rectangle's edges count as inside.
  if (e.x < t.left || e.x > t.right || e.y < t.top || e.y > t.bottom) return InputResult::kNone;
  // Vertical sliders measure from the touch rectangle's bottom, so moving up raises the value.
  const int32_t offset = s.vertical ? t.bottom - e.y : e.x - t.left;
  if (s.travel != 0) WriteVarValue(c.ctx, s.var, SliderValue(s.var.type, s.minimum, s.maximum, offset, s.travel));
  // Press and move keep the focus on this object by its offset. A release writes its value and
  // leaves the focus cleared.
  if (e.kind != kInputRelease) c.ctx.focused = c.object.offset;
  return InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kBarOps{
    .registerVars = RegisterBar, .update = UpdateBar, .drawHidden = HiddenBar, .mainVariable = bar::kVar};
const ObjectTypeOps kSliderOps{.registerVars = RegisterSlider,
                               .update = UpdateSlider,
                               .mainVariable = slider::kVar,
                               .updatedWhileFocused = true,
                               .press = SlideTo,
                               .move = SlideTo,
                               .release = SlideTo};

int32_t SliderValue(uint8_t type, int32_t min, int32_t max, int32_t offset, int32_t travel) {
  // Zero travel yields the minimum instead of dividing by zero.
  if (travel == 0) return min;
  if (type == kDmgrReal) {
    const float lo = std::bit_cast<float>(min), hi = std::bit_cast<float>(max);
    // REAL limits are float bits. They are interpolated in float and returned as bits.
    return std::bit_cast<int32_t>(lo + (hi - lo) * static_cast<float>(offset) / static_cast<float>(travel));
  }
  const bool isSigned = type == kDmgrChar || type == kDmgrInt || type == kDmgrDInt || type == kDmgrTime;
  if (isSigned) {
    // Signed types interpolate in 64 bits. For example, min -100, max 100, offset 30 and travel 60
    // give -100 + 200 * 30 / 60 = 0. Only the low 32 bits of the result are returned.
    const int64_t v = int64_t{min} + (int64_t{max} - min) * offset / travel;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
  }
  // Other types work unsigned. The span is taken modulo 2^32, a negative offset counts as 0, and
  // the sum is cut to 32 bits.
  const uint64_t lo = static_cast<uint32_t>(min), hi = static_cast<uint32_t>(max);
  const uint64_t span = static_cast<uint32_t>(hi - lo);
  const uint64_t off = offset < 0 ? 0 : static_cast<uint64_t>(offset);
  return static_cast<int32_t>(static_cast<uint32_t>(lo + span * off / static_cast<uint32_t>(travel)));
}

// Fills `out` from the record. It is reset first, so a false return (record shorter than kSize, or
// no variable reference) leaves the defaults.
bool ReadSlider(std::span<const uint8_t> record, SliderInfo* out) {
  const RecordReader r{record};
  *out = SliderInfo{};
  if (!r.Has(0, slider::kSize)) return false;
  const std::optional<TDMGR_VarRef> ref = r.Var(slider::kVar);
  if (!ref) return false;
  // Only the low bit of the flags byte is read; it selects a vertical slider.
  out->vertical = (r.U8(slider::kFlags) & 1) != 0;
  out->touch = r.RectAt(slider::kTouch);
  out->knob0 = r.RectAt(slider::kKnob0);
  out->background = r.RectAt(slider::kBackRect);
  out->maximum = r.I32(slider::kMax);
  out->minimum = r.I32(slider::kMin);
  out->travel = r.U16(slider::kTravel);
  out->knobOffset = r.U16(slider::kKnobOffset);
  out->var = *ref;
  return true;
}

// The knob moves from knob0 by the scaled position (0 to travel) minus knobOffset. For example,
// position 40 with knobOffset 10 moves it 30 pixels right, or 30 pixels up on a vertical slider.
Rect SliderKnobRect(const SliderInfo& s, uint8_t dataType, int32_t value) {
  const int pos = ScaledPosition(CompareOf(dataType), value, s.minimum, s.maximum, s.travel);
  const int shift = pos - int(s.knobOffset);
  Rect k = s.knob0;
  if (s.vertical) {
    k.top -= shift;
    k.bottom -= shift;
    // A knob that reaches the background's top edge (vertical) or right edge (horizontal) is moved
    // back by one pixel.
    if (k.top <= s.background.top) {
      ++k.top;
      ++k.bottom;
    }
  } else {
    k.left += shift;
    k.right += shift;
    if (k.right >= s.background.right) {
      --k.left;
      --k.right;
    }
  }
  return k;
}

}  // namespace kv::controls
