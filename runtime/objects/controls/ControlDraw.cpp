/*
 * Helpers shared by the control types: reading an object's state word, choosing how a data type's
 * values compare, comparing and scaling raw 32-bit values into pixel positions, reading a variable
 * through the PLC, and drawing image lists, images and text blocks. REAL values travel as int32
 * bits and are reinterpreted only where they are compared or scaled.
 */
#include "runtime/objects/controls/ControlDraw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/format/ValueFormat.h"

namespace kv::controls {

uint16_t StateOf(const ObjectCall& call) {
  // The state word is read little-endian from bytes 6 and 7 of the record when the record holds at
  // least 8 bytes; otherwise it comes from the view.
  return call.record.size() >= 8 ? GetLE16(call.record.data() + 6) : call.view.state;
}

Compare CompareOf(uint8_t t) {
  switch (t) {
    case kDmgrChar:
    case kDmgrInt:
    case kDmgrDInt:
    case kDmgrTime:
      return Compare::Signed;
    case kDmgrReal:
      return Compare::Float;
    default:
      return IsDisplayableType(t) ? Compare::Unsigned : Compare::None;
  }
}

namespace {
float AsFloat(int32_t v) {
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}
}  // namespace

// A NaN on either side compares equal, since both < and > are false for it.
int CompareValues(Compare kind, int32_t a, int32_t b) {
  switch (kind) {
    case Compare::Signed:
      return a < b ? -1 : a > b ? 1 : 0;
    case Compare::Unsigned:
      return uint32_t(a) < uint32_t(b) ? -1 : uint32_t(a) > uint32_t(b) ? 1 : 0;
    case Compare::Float: {
      const float x = AsFloat(a), y = AsFloat(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    case Compare::None:
      break;
  }
  return 0;
}

int ScaledPosition(Compare kind, int32_t value, int32_t low, int32_t high, int length) {
  if (length <= 0) return 0;
  if (kind == Compare::Float) {
    const double v = AsFloat(value), lo = AsFloat(low), hi = AsFloat(high);
    // The test !(v > lo) also catches NaN. The test !(v < hi) sends +inf and anything at or above
    // high to length. So the division runs only when lo < v < hi, which keeps hi - lo positive.
    // For example, low 0, high 10, length 100 and value 3 give 30.
    if (!std::isfinite(v) || !(v > lo)) return 0;
    if (!(v < hi)) return length;
    const double p = (v - lo) * length / (hi - lo);
    if (!(p > 0)) return 0;
    return p >= length ? length : int(p);
  }
  const bool sign = kind == Compare::Signed;
  const int64_t v = sign ? int64_t(value) : int64_t(uint32_t(value));
  const int64_t lo = sign ? int64_t(low) : int64_t(uint32_t(low));
  const int64_t hi = sign ? int64_t(high) : int64_t(uint32_t(high));
  if (v <= lo) return 0;
  if (v >= hi) return length;
  // Here too the divisor is positive, and 64 bits keep the product from overflowing.
  const int64_t p = (v - lo) * length / (hi - lo);
  return int(std::clamp<int64_t>(p, 0, length));
}

void RegisterVarAt(ObjectCall& call, int channel, size_t offset) {
  kv::RegisterVarAt(call.ctx, call.record, offset, channel);
}

bool ReadVarAt(ObjectCall& call, size_t offset, int32_t* value, bool raw) {
  if (!raw) return ReadVarValue(call.ctx, call.record, offset, value);
  const std::optional<TDMGR_VarRef> ref = RecordOf(call).Var(offset);
  // A raw read needs a variable reference, a PLC, and GetRawValue returning 0.
  return ref && ref->IsVariable() && call.ctx.plc && call.ctx.plc->GetRawValue(*ref, value) == 0;
}

bool DrawImageListAt(RuntimeContext& ctx, std::span<const uint8_t> record, size_t offset, const Rect& rect) {
  // Offsets inside the object header, including 0 for none, and offsets past the record's end draw
  // nothing.
  if (offset < kObjectHeaderSize || offset >= record.size()) return false;
  return DrawImageList(ctx, record.subspan(offset), rect);
}

bool DrawSizedImage(RuntimeContext& ctx, uint32_t fileOffset, uint32_t size, const Rect& rect) {
  return size != 0 && DrawImage(ctx, fileOffset, size, rect);
}

void DrawTextBlock(RuntimeContext& ctx, uint32_t fileOffset, uint32_t size, const Rect& rect, int16_t font,
                   uint16_t flags, uint16_t textColour, uint16_t backColour, size_t maxChars) {
  if (!ctx.graphic) return;
  std::array<char16_t, 256> buffer;
  // The text is cut to maxChars characters, and never to more than the 256-character buffer.
  const std::span<char16_t> room(buffer.data(), std::min(maxChars, buffer.size()));
  ctx.graphic->DrawText(rect, font, flags, textColour, backColour, TextOfLanguage(ctx, fileOffset, size, room));
}

}  // namespace kv::controls
