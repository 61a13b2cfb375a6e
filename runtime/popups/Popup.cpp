/*
 * Runs the shared life of every popup. Begin remembers the context and continuation, marks the
 * popup open, flushes input, optionally takes the host keyboard and draws. Cycle feeds at most one
 * queued input event per call to Input, while KeyDown and KeyPress map PC keys to codes for
 * HandleCode. Finish undoes Begin, calls Closed, requests a redraw in the current language and
 * only then calls the continuation. PopupKeys turns presses, moves and releases on the
 * definition's key records into one pressed key and a fired function byte.
 */
#include "runtime/popups/Popup.h"

#include "runtime/LoginSection.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/objects/ObjectDrawing.h"

namespace kv::popups {

std::span<const uint8_t> PopupSection(const RuntimeContext& ctx, uint16_t id) {
  if (ctx.project == nullptr) return {};
  const DirectoryEntry* e = ctx.project->FindEntry(id);
  // A missing entry or a zero size gives an empty span, which callers treat as no definition.
  if (e == nullptr || e->size == 0) return {};
  return ctx.project->View(e->offset, e->size);
}

bool StrictlyInside(const Rect& r, int x, int y) {
  const Rect o = r.Ordered();
  // Points on an edge are outside: for left 10, x = 10 misses and x = 11 hits.
  return x > o.left && x < o.right && y > o.top && y < o.bottom;
}

bool DrawPopupPicture(RuntimeContext& ctx, uint32_t offset, uint32_t size, const Rect& rect) {
  if (ctx.project == nullptr || size == 0) return false;
  const std::span<const uint8_t> picture = ctx.project->View(offset, size);
  // A view shorter than the asked size draws nothing.
  return picture.size() == size && DrawPicture(ctx, picture, rect);
}

namespace {

// Popup keys with picture looks hold one picture per look; image keys are
// drawn as every other key record.
bool DrawPopupKey(RuntimeContext& ctx, const KeyRecord& key, bool pressed) {
  if (key.look != KeyLook::kPictures) return DrawKey(ctx, key, pressed);
  return DrawPopupPicture(ctx, pressed ? key.pressed : key.released, pressed ? key.pressedSize : key.imageSize,
                          key.rect);
}

}  // namespace

void Popup::Cycle(RuntimeContext& ctx) {
  if (!open_ || ctx.host == nullptr) return;
  // While a PLC write is busy, no event is taken, so events wait for a later cycle.
  if (ctx.plc != nullptr && ctx.plc->IsWriteBusy()) return;
  InputEvent e;
  if (ctx.host->NextInputEvent(&e) == 0) return;
  // Touches and keys on a popup are operator activity too (automatic logout).
  NoteOperatorActivity(ctx);
  Input(ctx, e);
}

void Popup::Close(RuntimeContext& ctx) {
  if (!open_) return;
  PopupResult none;
  // A value of -1 tells a message box opener that no button was chosen; confirmed stays false.
  none.value = -1;
  Finish(ctx, none);
}

bool Popup::KeyDown(uint16_t key, uint8_t shift) {
  if (!open_ || ctx_ == nullptr) return false;
  const int code = MapKeyDown(key, shift);
  // false reports the key as unused by this popup.
  if (code < 0) return false;
  NoteOperatorActivity(*ctx_);
  HandleCode(*ctx_, code);
  return true;
}

void Popup::KeyPress(char16_t ch) {
  if (!open_ || ctx_ == nullptr) return;
  const int code = MapChar(ch);
  if (code < 0) return;
  NoteOperatorActivity(*ctx_);
  HandleCode(*ctx_, code);
}

void Popup::Begin(RuntimeContext& ctx, Continuation then, bool takesKeys) {
  ctx_ = &ctx;
  then_ = then;
  open_ = true;
  ctx.focused = 0;
  if (ctx.host) {
    // Input queued before opening is discarded, so a touch meant for the screen below never
    // reaches the popup.
    ctx.host->FlushInput();
    if (takesKeys) ctx.host->SetPopupKeyHandler(this);
  }
  Draw(ctx);
}

void Popup::Finish(RuntimeContext& ctx, const PopupResult& result) {
  if (!open_) return;
  // open_ drops first, so a second Finish, or a Close from inside the continuation, returns at
  // once.
  open_ = false;
  if (ctx.host) {
    ctx.host->SetPopupKeyHandler(nullptr);
    ctx.host->FlushInput();
  }
  Closed(ctx);
  // Everything under the popup is drawn again in the current language.
  RequestLanguage(ctx, ctx.Language());
  // The continuation is copied and cleared before it runs, so it may open a popup again, even this
  // one, whose Begin then sets then_ and ctx_ afresh.
  const Continuation then = then_;
  then_ = {};
  ctx_ = nullptr;
  if (then) then.fn(ctx, result, then.cookie);
}

void PopupKeys::Attach(std::span<const uint8_t> definition, const KeyArea& area) {
  def_ = definition;
  area_ = area;
  // Attach forgets any pressed key without drawing it released.
  pressed_.reset();
}

bool PopupKeys::ReadAt(size_t i, KeyRecord* out) const { return ReadKey(RecordReader(def_), area_, i, out); }

void PopupKeys::DrawAll(RuntimeContext& ctx) const {
  KeyRecord key;
  // Keys are read until ReadAt fails, so the number drawn comes from ReadKey and the area.
  for (size_t i = 0; ReadAt(i, &key); ++i) DrawPopupKey(ctx, key, pressed_ == i);
}

std::optional<size_t> PopupKeys::Hit(int x, int y) const {
  KeyRecord key;
  for (size_t i = 0; ReadAt(i, &key); ++i)
    if (StrictlyInside(key.rect, x, y)) return i;
  return std::nullopt;
}

bool PopupKeys::Press(RuntimeContext& ctx, int x, int y) {
  // Any earlier pressed key is drawn released first; a press off every key leaves none pressed.
  Cancel(ctx);
  const std::optional<size_t> hit = Hit(x, y);
  KeyRecord key;
  if (!hit || !ReadAt(*hit, &key)) return false;
  pressed_ = hit;
  DrawPopupKey(ctx, key, true);
  Buzz(ctx, 1);
  return true;
}

void PopupKeys::Move(RuntimeContext& ctx, int x, int y) {
  KeyRecord key;
  if (!pressed_ || !ReadAt(*pressed_, &key)) return;
  if (!StrictlyInside(key.rect, x, y)) Cancel(ctx);
}

std::optional<uint8_t> PopupKeys::Release(RuntimeContext& ctx, int x, int y) {
  KeyRecord key;
  if (!pressed_ || !ReadAt(*pressed_, &key)) return std::nullopt;
  // Cancel runs before the position check, so the key is drawn up whether or not it fires.
  Cancel(ctx);
  if (!StrictlyInside(key.rect, x, y)) return std::nullopt;
  return key.function;
}

void PopupKeys::Cancel(RuntimeContext& ctx) {
  KeyRecord key;
  if (pressed_ && ReadAt(*pressed_, &key)) DrawPopupKey(ctx, key, false);
  pressed_.reset();
}

}  // namespace kv::popups
