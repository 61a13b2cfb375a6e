/*
 * Shared pieces for popups with screen keys. SlotFree checks before opening, CheckedDefinition
 * refuses sections that are too short or whose rectangles or keys lie off screen, and
 * DrawCursorText paints a text field with a caret or a highlighted character. KeyedPopup's Load,
 * Draw, Input and Confirm build on these. KeyEvent turns one input event into a key code through
 * PopupKeys. CommonKeyDown and CommonChar give the codes 13, 27 and 14, which the numeric keypad
 * uses to confirm, cancel and delete.
 */
#include "runtime/popups/PopupParts.h"

#include "platform/Trace.h"
#include "runtime/HostWindow.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

bool SlotFree(const RuntimeContext& ctx, PopupKind kind, const char* what) {
  // A missing popup object is checked before an open one, so the trace names that cause first.
  if (ctx.popups[size_t(kind)] == nullptr) {
    TraceFmt("VISU: %s not available", what);
    return false;
  }
  if (AnyPopupOpen(ctx)) {
    TraceFmt("VISU: %s not opened: another popup is open", what);
    return false;
  }
  return true;
}

std::span<const uint8_t> CheckedDefinition(const RuntimeContext& ctx, uint16_t id, const char* what, size_t need,
                                           std::span<const size_t> rectOffsets, const KeyArea& keys) {
  const std::span<const uint8_t> def = PopupSection(ctx, id);
  // An absent section has size 0 and so fails here for any nonzero need.
  if (def.size() < need) {
    TraceFmt("VISU: %s refused: section %u holds %zu bytes, it needs %zu", what, unsigned(id), def.size(), need);
    return {};
  }
  const RecordReader r(def);
  int width = 0, height = 0;
  // Without a host the screen counts as 0 by 0, so only a rectangle of no extent at the origin
  // passes.
  if (ctx.host != nullptr) {
    width = ctx.host->Screen().Width();
    height = ctx.host->Screen().Height();
  }
  const auto onScreen = [&](const Rect& raw) {
    const Rect o = raw.Ordered();
    // right and bottom may equal the screen size: on an 800-wide screen a rectangle ending at 800
    // passes and one ending at 801 fails.
    return o.left >= 0 && o.top >= 0 && o.right <= width && o.bottom <= height;
  };
  for (size_t at : rectOffsets)
    if (!onScreen(r.RectAt(at))) {
      TraceFmt("VISU: %s refused: the rectangle at %zu of section %u lies outside the screen", what, at, unsigned(id));
      return {};
    }
  KeyRecord key;
  // Every key the area describes is checked with the same ReadKey the popup uses later.
  for (size_t i = 0; ReadKey(r, keys, i, &key); ++i)
    if (!onScreen(key.rect)) {
      TraceFmt("VISU: %s refused: key %zu of section %u lies outside the screen", what, i, unsigned(id));
      return {};
    }
  return def;
}

void DrawCursorText(RuntimeContext& ctx, const Rect& rect, int16_t font, uint16_t flags, std::string_view text,
                    size_t cursor, bool caret) {
  if (ctx.graphic == nullptr) return;
  TPFRT_Graphic& g = *ctx.graphic;
  const Rect r = rect.Ordered();
  g.DrawTextAnsi(r, font, flags, 0x0000, 0xFFFF, text);
  // A cursor past the text draws nothing more. At the end of the text only a caret has a place,
  // since there is no character to invert.
  if (cursor > text.size() || (!caret && cursor == text.size())) return;
  const auto f = g.FindFont(font);
  if (!f) return;
  // The same placement as the text's own: centring truncates toward zero.
  const int width = g.TextWidth(font, TextRef::Ansi(text));
  const int hAlign = flags & layout::kHAlignMask;
  const int space = r.Width() - width;
  // Example: text 60 wide, centred in a 101-wide rectangle: space 41, so x0 = left + 20.
  const int x0 = r.left + (hAlign == layout::kCentre ? space / 2 : hAlign == layout::kRight ? space : 0);
  const int x = x0 + g.TextWidth(font, TextRef::Ansi(text.substr(0, cursor)));
  const int vAlign = (flags & layout::kVAlignMask) >> 4;
  const int lh = f->lineHeight();
  const int y = r.top + (vAlign == layout::kMiddle ? (r.Height() - lh) / 2 : vAlign == layout::kBottom ? r.Height() - lh : 0);
  if (caret) {
    // The caret is one pixel wide and clipped to the field.
    FillRect(ctx, Rect{x, y, x + 1, y + lh}.Intersect(r), 0x0000);
    return;
  }
  const std::string_view ch = text.substr(cursor, 1);
  // The character under the cursor is drawn again, white on black, in a cell as wide as it. Only
  // the vertical alignment is kept, so the character starts at x.
  const Rect cell = Rect{x, r.top, x + g.TextWidth(font, TextRef::Ansi(ch)), r.bottom}.Intersect(r);
  if (!cell.Empty()) g.DrawTextAnsi(cell, font, uint16_t(flags & layout::kVAlignMask), 0xFFFF, 0x0000, ch);
}

bool KeyedPopup::Load(RuntimeContext& ctx, uint16_t id, const char* what, size_t need,
                      std::span<const size_t> rectOffsets, const KeyArea& keys) {
  // Fewer than two rectangle offsets load nothing, since the popup and display rectangles are both
  // read below.
  def_ = rectOffsets.size() >= 2 ? CheckedDefinition(ctx, id, what, need, rectOffsets, keys) : std::span<const uint8_t>{};
  if (def_.empty()) return false;
  keys_.Attach(def_, keys);
  const RecordReader r(def_);
  popup_ = r.RectAt(rectOffsets[0]).Ordered();
  display_ = r.RectAt(rectOffsets[1]).Ordered();
  return true;
}

void KeyedPopup::Draw(RuntimeContext& ctx) {
  DrawBackground(ctx);
  keys_.DrawAll(ctx);
  DrawDisplay(ctx);
}

void KeyedPopup::Input(RuntimeContext& ctx, const InputEvent& e) {
  // TouchArea is virtual, so a popup can narrow the part of its window that counts.
  const int code = KeyEvent(ctx, keys_, TouchArea(), e, movesRelease_);
  if (code >= 0) HandleCode(ctx, code);
}

void KeyedPopup::DrawRaisedBackground(RuntimeContext& ctx, uint16_t colour) const {
  if (ctx.graphic) ctx.graphic->DrawFrame(popup_, 2, 0x8410, true, colour);
}

void KeyedPopup::Confirm(RuntimeContext& ctx, int32_t value) {
  PopupResult result;
  result.confirmed = true;
  result.value = value;
  // With no continuation waiting, the popup writes its variable itself before closing; with one,
  // the opener receives the value instead.
  if (!then_) WriteVarValue(ctx, var_, value);
  Finish(ctx, result);
}

int KeyEvent(RuntimeContext& ctx, PopupKeys& keys, const Rect& area, const InputEvent& e, bool movesRelease) {
  // Any event outside the area drops a pressed key, even a release, so the key never fires.
  if (!StrictlyInside(area, e.x, e.y)) {
    keys.Cancel(ctx);
    return -1;
  }
  switch (e.kind) {
    case kInputPress:
      keys.Press(ctx, e.x, e.y);
      return -1;
    case kInputMove:
      if (movesRelease) keys.Move(ctx, e.x, e.y);
      return -1;
    case kInputRelease:
      // Release yields nothing when none is pressed or when the release is off the pressed key.
      if (const std::optional<uint8_t> code = keys.Release(ctx, e.x, e.y)) return *code;
      return -1;
    default:
      return -1;
  }
}

int CommonKeyDown(uint16_t key, uint8_t shift) {
  switch (key) {
    case keys::kEnter: return 13;
    case keys::kEscape: return 27;
    case keys::kBackspace: return 14;
    // Ctrl+C cancels like Escape; a plain C is unused.
    case 'C': return (shift & kCtrlKey) ? 27 : -1;
    default: return -1;
  }
}

int CommonChar(char16_t ch) {
  switch (ch) {
    case 3: return 27;  // Ctrl+C
    // Character 8 is backspace, mapped to the delete code as the Backspace key is.
    case 8: return 14;
    case 13: return 13;
    case 27: return 27;
    default: return -1;
  }
}

}  // namespace kv::popups
