// How a pressed button looks. While an object has the focus the screen update
// leaves it alone, so its pressed state is drawn here; on release the object
// is marked not drawn and the update draws it released again.
#include "runtime/input/PressedLook.h"

#include <optional>
#include <string>

#include "platform/ByteOrder.h"
#include "runtime/HostWindow.h"
#include "runtime/ProjectFile.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/input/InputObjects.h"

namespace kv {

namespace {

Rect ToRect(const Rect16& r) { return Rect{r.left, r.top, r.right, r.bottom}.Ordered(); }

// An image that covers `rect` exactly, from file offset `offset` and `size` bytes.
void DrawImage(RuntimeContext& ctx, const Rect& rect, uint32_t offset, uint32_t size) {
  if (ctx.project == nullptr || ctx.host == nullptr || size == 0 || rect.Empty()) return;
  HostScreen& screen = ctx.host->Screen();
  if (ctx.loaded.compressedBitmaps) {
    screen.DrawCompressedBitmap(rect, ctx.project->View(offset, size));
    return;
  }
  const RawBitmap bmp = ImageOfSize(ctx.project->View(offset, size), rect.Width(), rect.Height());
  screen.DrawRawBitmap(rect.left, rect.top, bmp, rect, std::nullopt);
}

// A picture block's picture for the current language, at the rectangle.
void DrawPictureBlock(RuntimeContext& ctx, const Rect& rect, uint32_t offset, uint16_t size) {
  if (ctx.project == nullptr || ctx.host == nullptr || size == 0) return;
  const std::span<const uint8_t> picture = ChoosePicture(ctx.project->View(offset, size), ctx.Language());
  if (picture.empty()) return;
  HostScreen& screen = ctx.host->Screen();
  if (ctx.loaded.compressedBitmaps) {
    screen.DrawCompressedBitmap(rect, picture);
    return;
  }
  if (const auto bmp = ParsePicture(picture)) screen.DrawRawBitmap(rect.left, rect.top, *bmp, rect, std::nullopt);
}

// A button label: rectangle, then a language image list, at `at` in the record.
void DrawLabel(RuntimeContext& ctx, std::span<const uint8_t> rec, uint16_t at) {
  Rect16 r;
  if (at == 0 || !ReadRect16(rec, at, &r)) return;
  ImageListView list;
  if (!ParseImageList(rec.subspan(at + 8), &list)) return;
  if (const ImageListEntry* e = ChooseImage(list, ctx.Language())) DrawImage(ctx, ToRect(r), e->offset, list.imageSize);
}

void DrawTextButtonPressed(RuntimeContext& ctx, const ObjectView& o) {
  const std::span<const uint8_t> rec = o.bytes;
  Rect16 textRect;
  uint8_t font = 0;
  uint16_t back = 0, text = 0, flags = 0;
  if (!ReadRect16(rec, 32, &textRect) || !ReadU8(rec, 43, &font) || !ReadU16(rec, 44, &back) ||
      !ReadU16(rec, 46, &text) || !ReadU16(rec, 48, &flags))
    return;
  ctx.graphic->DrawFrame(ToRect(o.rect), 1, back, true, back);
  if (ctx.project == nullptr || rec.size() < 70) return;
  // The text block in use (chosen by the last drawing), else the fixed one.
  uint32_t off = GetLE32(rec.data() + 62), size = GetLE32(rec.data() + 66);
  if (size == 0) {
    off = GetLE32(rec.data() + 50);
    size = GetLE32(rec.data() + 54);
  }
  std::u16string s = LookupText(ctx.project->View(off, size), ctx.Language());
  if (s.size() > 100) s.resize(100);
  ctx.graphic->DrawText(ToRect(textRect), font, flags, text, back, s);
}

}  // namespace

void DrawPressedLook(RuntimeContext& ctx, const ObjectView& o) {
  if (ctx.host == nullptr) return;
  const std::span<const uint8_t> rec = o.bytes;
  switch (o.type) {
    case 32: {
      int32_t off = 0;
      uint16_t size = 0;
      if (ReadI32(rec, 26, &off) && ReadU16(rec, 40, &size))
        DrawPictureBlock(ctx, ToRect(o.rect), static_cast<uint32_t>(off), size);
      break;
    }
    case 76:
    case 100: {
      uint16_t label1 = 0, label2 = 0;
      int32_t size = 0, pressed = 0;
      if (!ReadU16(rec, 22, &label1) || !ReadU16(rec, 24, &label2) || !ReadI32(rec, 26, &size) ||
          !ReadI32(rec, 34, &pressed))
        break;
      DrawImage(ctx, ToRect(o.rect), static_cast<uint32_t>(pressed), static_cast<uint32_t>(size));
      DrawLabel(ctx, rec, label1);
      DrawLabel(ctx, rec, label2);
      break;
    }
    case 101:
      if (ctx.graphic) ctx.graphic->DrawFrame(ToRect(o.rect), 1, 0, false, 0);
      break;
    case 106:
      if (ctx.graphic) DrawTextButtonPressed(ctx, o);
      break;
    default: break;
  }
}

void DrawReleasedLook(RuntimeContext& ctx, const ObjectView& o) {
  int32_t off = 0;
  uint16_t size = 0;
  if (o.type == 32 && ReadI32(o.bytes, 22, &off) && ReadU16(o.bytes, 38, &size))
    DrawPictureBlock(ctx, ToRect(o.rect), static_cast<uint32_t>(off), size);
}

void RequestRedraw(RuntimeContext& ctx, const ObjectView& o) {
  SetObjectState(ctx, o, static_cast<uint16_t>(o.state & ~kObjDrawn));
}

}  // namespace kv
