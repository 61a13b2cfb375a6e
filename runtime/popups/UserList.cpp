/*
 * Lets the operator pick a user from the login section's users before logging in, drawn from
 * section 113's definition. The definition is a list of top-level element offsets; each element
 * has a head (size, kind, flags, rectangle) followed by its own data. Open saves the request,
 * reads the visible row count and resets scrolling and the pressed key. Input tracks one pressed
 * key by its offset, and releasing on that key hands its code to HandleCode. Choose closes the
 * list and opens the login dialog for the chosen user's level.
 */
#include "runtime/popups/UserList.h"

#include <algorithm>

#include "platform/Trace.h"
#include "runtime/HostWindow.h"
#include "runtime/LoginSection.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupOpeners.h"
#include "runtime/popups/Popups.h"

namespace kv::popups {

using namespace userlist;

namespace {

// Frame: u8 style, u8 fill flag, u16 frame colour, u16 fill colour.
constexpr size_t kFrameStyle = 12, kFrameFill = 13, kFrameColour = 14, kFrameFillColour = 16;
// Text: u8 font, u8 row, u16 layout, u16 text colour, u16 background, u16 size, u32 offset.
constexpr size_t kTextFont = 12, kTextRow = 13, kTextLayout = 14, kTextColour = 16, kTextBack = 18, kTextSize = 20,
                 kTextOffset = 22;
// Image: u16 size, u32 offset.
constexpr size_t kImageSize = 12, kImageOffset = 14;
// Key: u8 code, u8 row, u16 released count, u16 pressed count, then the offsets.
constexpr size_t kKeyCode = 12, kKeyRow = 13, kKeyReleased = 14, kKeyPressed = 16, kKeyList = 18;

// Room, in UTF-16 units, of the buffer a static text is read into.
constexpr size_t kMaxText = 100;

}  // namespace

// Refused while this or any other popup is open. The section must reach at least the start of the
// offset list.
bool UserList::Open(RuntimeContext& ctx, const LoginRequest& request) {
  if (open_ || AnyPopupOpen(ctx)) return false;
  const std::span<const uint8_t> def = PopupSection(ctx, kSectionUserList);
  if (def.size() < kMinSize) {
    TraceFmt("VISU: user list definition missing or too short (%zu bytes)", def.size());
    return false;
  }
  def_ = def;
  request_.Save(request);
  // The number of name rows shown at once; it bounds scrolling down.
  rows_ = RecordReader(def_).U16(kRows);
  first_ = 0;
  pressed_.reset();
  Begin(ctx, {});
  return true;
}

// The element must hold its whole head, and its declared size must be at least the head and fit in
// the section. Example: offset 40, size 26 gives bytes 40..65, and a text's u32 at 22 ends exactly
// at 26. Field offsets of a kind are relative to the element's start.
bool UserList::ElementAt(size_t offset, Element* out) const {
  const RecordReader r(def_);
  if (!r.Has(offset, kElemHead)) return false;
  const size_t size = r.U16(offset + kElemSize);
  if (size < kElemHead || !r.Has(offset, size)) return false;
  out->offset = offset;
  out->kind = r.U8(offset + kElemKind);
  out->flags = r.U8(offset + kElemFlags);
  out->rect = r.RectAt(offset + kElemRect).Ordered();
  out->bytes = def_.subspan(offset, size);
  return true;
}

// A count past the section reads only the offsets that fit.
size_t UserList::TopCount() const {
  // Example: a 40-byte section holds (40 - 32) / 2 = 4 offsets, so a declared count of 10 gives 4.
  // Open's minimum size keeps the subtraction from going below zero.
  return std::min<size_t>(RecordReader(def_).U16(kElementCount), (def_.size() - kElements) / 2);
}

bool UserList::TopElement(size_t i, Element* out) const {
  // Offset i lies at 32 + 2i. An offset that fails ElementAt makes this false, and Draw skips it.
  return i < TopCount() && ElementAt(RecordReader(def_).U16(kElements + 2 * i), out);
}

// Elements are drawn in list order, so later ones cover earlier ones. Only the key at pressed_
// uses its pressed look.
void UserList::Draw(RuntimeContext& ctx) {
  Element e;
  for (size_t i = 0; i < TopCount(); ++i)
    if (TopElement(i, &e)) DrawElement(ctx, e, pressed_ == e.offset);
}

void UserList::DrawElement(RuntimeContext& ctx, const Element& e, bool pressed) {
  const RecordReader r(e.bytes);
  switch (e.kind) {
    case kFrame:
      if (ctx.graphic)
        ctx.graphic->DrawFrame(e.rect, r.U8(kFrameStyle), r.U16(kFrameColour), r.U8(kFrameFill) != 0,
                               r.U16(kFrameFillColour));
      break;
    case kText: DrawText(ctx, e); break;
    case kImage: DrawImage(ctx, r.U32(kImageOffset), r.U16(kImageSize), e.rect); break;
    case kKey: {
      // The key's looks are lists of other elements; a key inside them is not
      // drawn, so a list can never lead back to itself.
      const size_t released = r.U16(kKeyReleased), pressedCount = r.U16(kKeyPressed);
      // Both looks share one offset list: the released entries come first, then the pressed ones.
      // Example: 2 released and 3 pressed read the released offsets at 18 and 20 and the pressed
      // offsets at 22, 24 and 26.
      const size_t from = pressed ? released : 0, count = pressed ? pressedCount : released;
      for (size_t k = 0; k < count; ++k) {
        const size_t at = kKeyList + 2 * (from + k);
        Element part;
        // Stops at the first offset that lies past the element's bytes.
        if (!r.Has(at, 2)) break;
        if (ElementAt(r.U16(at), &part) && part.kind != kKey) DrawElement(ctx, part, false);
      }
      break;
    }
    default: break;
  }
}

void UserList::DrawText(RuntimeContext& ctx, const Element& e) {
  if (!ctx.graphic) return;
  const RecordReader r(e.bytes);
  const uint8_t font = r.U8(kTextFont);
  // Font 0 stands for font 16.
  const int16_t fontId = font ? font : 16;
  const uint16_t layoutFlags = r.U16(kTextLayout), colour = r.U16(kTextColour), back = r.U16(kTextBack);
  if (e.flags & kDynamic) {
    LoginUser user;
    // The row is counted from the first row shown. Example: first_ 2 and row 1 give user 3.
    if (!LoginSection(ctx.login).User(first_ + r.U8(kTextRow), &user)) {
      FillRect(ctx, e.rect, back);  // no user on this row: the row stays empty
      return;
    }
    ctx.graphic->DrawText(e.rect, fontId, layoutFlags, colour, back, user.Name());
    return;
  }
  char16_t buffer[kMaxText];
  const std::u16string_view text = TextOfLanguage(ctx, r.U32(kTextOffset), r.U16(kTextSize), buffer);
  ctx.graphic->DrawText(e.rect, fontId, layoutFlags, colour, back, text);
}

void UserList::Input(RuntimeContext& ctx, const InputEvent& e) {
  Element key;
  const bool havePressed = pressed_ && ElementAt(*pressed_, &key);
  switch (e.kind) {
    case kInputPress: {
      // A new press redraws any key still pressed as released, even if its release never arrived.
      if (havePressed) DrawElement(ctx, key, false);
      pressed_.reset();
      Element el;
      for (size_t i = 0; i < TopCount(); ++i) {
        // Only pressable top-level keys count, and the first one in list order under the point
        // wins.
        if (!TopElement(i, &el) || el.kind != kKey || !(el.flags & kPressable) || !StrictlyInside(el.rect, e.x, e.y)) continue;
        pressed_ = el.offset;
        DrawElement(ctx, el, true);
        Buzz(ctx, 1);
        break;
      }
      break;
    }
    case kInputMove:
      // Moving off the key lets it go without a code; moving back does not press it again.
      if (havePressed && !StrictlyInside(key.rect, e.x, e.y)) {
        pressed_.reset();
        DrawElement(ctx, key, false);
      }
      break;
    case kInputRelease:
      if (!havePressed) break;
      pressed_.reset();
      DrawElement(ctx, key, false);
      // A code comes only when the release lands on the same key. The row is stored first because
      // Choose reads it.
      if (StrictlyInside(key.rect, e.x, e.y)) {
        const RecordReader r(key.bytes);
        pressedRow_ = r.U8(kKeyRow);
        HandleCode(ctx, r.U8(kKeyCode));
      }
      break;
    default: break;
  }
}

// Enter is not mapped, so choosing a user takes a screen key.
int UserList::MapKeyDown(uint16_t key, uint8_t /*shift*/) {
  if (key == keys::kUp || key == keys::kDown) return key;
  return -1;
}

// Escape and Ctrl+C both close the list.
int UserList::MapChar(char16_t ch) { return ch == 27 || ch == 3 ? 27 : -1; }

void UserList::HandleCode(RuntimeContext& ctx, int code) {
  const size_t users = LoginSection(ctx.login).UserCount();
  switch (code) {
    case 13: Choose(ctx, pressedRow_); break;
    case 27: Finish(ctx, PopupResult{}); break;
    // Example: with 6 users and 4 rows, first_ can go 0, 1, 2. At 2, 2 + 4 = 6 is not below 6, so
    // scrolling stops. Each step redraws the whole list.
    case 38:
      if (first_ > 0) {
        --first_;
        Draw(ctx);
      }
      break;
    case 40:
      if (first_ + rows_ < users) {
        ++first_;
        Draw(ctx);
      }
      break;
    default: break;
  }
}

void UserList::Choose(RuntimeContext& ctx, uint8_t row) {
  LoginUser user;
  // An empty row does nothing, and the list stays open.
  if (!LoginSection(ctx.login).User(first_ + row, &user)) return;
  // The request's level screens stay ours until the dialog has copied them.
  LoginRequest request = request_.Get();
  request.level = user.level;
  // Finish comes before the dialog opens, since an open is refused while another popup is open.
  Finish(ctx, PopupResult{});
  OpenLoginDialog(ctx, request);
}

bool OpenLogin(RuntimeContext& ctx, const LoginRequest& request) {
  const LoginSection login(ctx.login);
  // The list comes first only when the login section is valid, has the user-list flag, no level is
  // given and the password is not being changed. Choose opens the dialog directly, so a chosen
  // level, even 0, never leads back here.
  if (login.valid() && (login.Flags() & login::kFlagShowUserList) && request.level == 0 && !request.changePassword) {
    // The slot holds a PopupWindow; a slot that is empty or holds another type gives null.
    auto* list = dynamic_cast<UserList*>(ctx.popups[kPopupUserList]);
    if (list == nullptr) {
      TraceLine("VISU: no user list installed");
      return false;
    }
    return list->Open(ctx, request);
  }
  return OpenLoginDialog(ctx, request);
}

}  // namespace kv::popups
