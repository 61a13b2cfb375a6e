#include "runtime/objects/controls/ControlDraw.h"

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

uint16_t Record::U16(size_t o) const { return Has(o, 2) ? GetLE16(b.data() + o) : 0; }
uint32_t Record::U32(size_t o) const { return Has(o, 4) ? GetLE32(b.data() + o) : 0; }

Rect Record::RectAt(size_t o) const { return {I16(o), I16(o + 2), I16(o + 4), I16(o + 6)}; }

std::optional<TDMGR_VarRef> Record::Var(size_t o) const {
  if (!Has(o, TDMGR_VarRef::kSize)) return std::nullopt;
  return TDMGR_VarRef::FromBytes(b.subspan(o, TDMGR_VarRef::kSize));
}

void PutU32(std::span<uint8_t> record, size_t offset, uint32_t value) {
  if (offset <= record.size() && record.size() - offset >= 4) PutLE32(record.data() + offset, value);
}

uint16_t StateOf(const ObjectCall& call) {
  return call.record.size() >= 8 ? GetLE16(call.record.data() + 6) : call.view.state;
}

Rect ObjectRect(const ObjectCall& call) {
  return {call.view.rect.left, call.view.rect.top, call.view.rect.right, call.view.rect.bottom};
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

bool InRange(Compare kind, int32_t value, int32_t low, int32_t high) {
  if (kind == Compare::None) return false;
  return CompareValues(kind, low, value) <= 0 && CompareValues(kind, value, high) <= 0;
}

int ScaledPosition(Compare kind, int32_t value, int32_t low, int32_t high, int length) {
  if (length <= 0) return 0;
  if (kind == Compare::Float) {
    const double v = AsFloat(value), lo = AsFloat(low), hi = AsFloat(high);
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
  const int64_t p = (v - lo) * length / (hi - lo);
  return int(std::clamp<int64_t>(p, 0, length));
}

void RegisterVarAt(ObjectCall& call, int channel, size_t offset) {
  const std::optional<TDMGR_VarRef> ref = RecordOf(call).Var(offset);
  if (ref && ref->IsVariable() && call.ctx.plc) call.ctx.plc->AddVariable(channel, *ref);
}

bool ReadVarAt(ObjectCall& call, size_t offset, int32_t* value, bool raw) {
  const std::optional<TDMGR_VarRef> ref = RecordOf(call).Var(offset);
  if (!ref || !ref->IsVariable() || !call.ctx.plc) return false;
  return (raw ? call.ctx.plc->GetRawValue(*ref, value) : call.ctx.plc->GetValue(*ref, value)) == 0;
}

namespace {
// Bytes from `offset`: `size` of them when they are in the file, else what
// is left of the file (the bitmap decoders stop at their own end).
std::span<const uint8_t> FileBytes(const ProjectFile& p, uint32_t offset, uint32_t size) {
  std::span<const uint8_t> v = p.View(offset, size);
  return v.empty() ? p.Tail(offset) : v;
}

bool DrawPicture(RuntimeContext& ctx, std::span<const uint8_t> picture, const Rect& rect) {
  if (picture.empty() || !ctx.graphic || !ctx.project) return false;
  HostPrimitives& host = ctx.graphic->host();
  if (ctx.project->CompressedBitmaps()) return host.DrawCompressedBitmap(rect, picture) == 0;
  const std::optional<RawBitmap> bm = ParsePicture(picture);
  if (!bm) return false;
  host.DrawRawBitmap(rect.left, rect.top, *bm, rect, std::nullopt);
  return true;
}
}  // namespace

bool DrawPictureBlock(RuntimeContext& ctx, uint32_t fileOffset, uint32_t size, const Rect& rect) {
  if (size == 0 || !ctx.project) return false;
  const std::span<const uint8_t> block = ctx.project->View(fileOffset, size);
  return DrawPicture(ctx, ChoosePicture(block, ctx.Language()), rect);
}

bool DrawImage(RuntimeContext& ctx, uint32_t fileOffset, uint32_t imageSize, const Rect& rect) {
  if (imageSize == 0 || !ctx.project || !ctx.graphic || rect.Empty()) return false;
  const std::span<const uint8_t> bytes = FileBytes(*ctx.project, fileOffset, imageSize);
  if (bytes.empty()) return false;
  HostPrimitives& host = ctx.graphic->host();
  if (ctx.project->CompressedBitmaps()) return host.DrawCompressedBitmap(rect, bytes) == 0;
  host.DrawRawBitmap(rect.left, rect.top, ImageOfSize(bytes, rect.Width(), rect.Height()), rect, std::nullopt);
  return true;
}

bool DrawImageListAt(RuntimeContext& ctx, std::span<const uint8_t> record, size_t offset, const Rect& rect) {
  if (offset < kObjectHeaderSize || offset >= record.size()) return false;
  ImageListView list;
  if (!ParseImageList(record.subspan(offset), &list)) return false;
  const ImageListEntry* e = ChooseImage(list, ctx.Language());
  return e && DrawImage(ctx, e->offset, list.imageSize, rect);
}

void DrawTextBlock(RuntimeContext& ctx, uint32_t fileOffset, uint32_t size, const Rect& rect, int16_t font,
                   uint16_t flags, uint16_t textColour, uint16_t backColour, size_t maxChars) {
  if (!ctx.project || !ctx.graphic) return;
  std::u16string text = ctx.project->GetText(fileOffset, size, ctx.Language());
  if (text.size() > maxChars) text.resize(maxChars);
  ctx.graphic->DrawText(rect, font, flags, textColour, backColour, text);
}

void FillRect(RuntimeContext& ctx, const Rect& rect, uint16_t colour) {
  if (ctx.graphic) ctx.graphic->host().FillRect(rect.left, rect.top, rect.right, rect.bottom, colour);
}

}  // namespace kv::controls
