/*
 * Runs the on-screen text keyboard. Open reads the definition section and the starting text. Input
 * turns touches into presses and releases of keys, and HandleCode applies the released key's code,
 * or a mapped PC key, to the text buffer, the cursor or the key level. The text lives in a fixed
 * array bounded by length_, and DrawTextArea moves firstShown_ so the cursor stays in view. Each
 * key carries three codes, one per level, and level_ picks which one is drawn, allowed and acted
 * on. OpenTextObject builds an entry from a text field's string variable, and Confirm can write
 * the text back to it.
 */
#include "runtime/popups/Keyboard.h"

#include <algorithm>

#include "platform/Trace.h"
#include "runtime/HostWindow.h"
#include "runtime/PlcData.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/popups/PopupOpeners.h"

namespace kv::popups {

using namespace keyboard;

namespace {

constexpr uint16_t kBlack = 0x0000, kWhite = 0xFFFF;
constexpr uint16_t kTextLayout = 0x10;   // left, vertically centred
constexpr uint16_t kLabelLayout = 0x11;  // centred both ways

// Key codes of the keyboard below the characters.
enum Code : int {
  kConfirm = 13, kDeleteBefore = 14, kDeleteAt = 15, kLeft = 16, kRight = 17, kStart = 18, kEnd = 19, kClear = 20,
  kShift = 21, kLevel2 = 22, kEscape = 27, kFirstChar = 32
};

// True for the characters a record name may not contain; Allowed consults it only when the entry
// is a record name.
bool RefusedInName(int ch) {
  return ch == '\\' || ch == '/' || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' ||
         ch == '|';
}

// Type 87's variable (the vector text field layout).
constexpr size_t kObjVar = 42;

}  // namespace

// Refuses while this or any other popup is open, and when the section is shorter than kMinSize, so
// every fixed offset read later lies inside it.
bool Keyboard::Open(RuntimeContext& ctx, const TextEntry& entry, Continuation then) {
  if (open_ || AnyPopupOpen(ctx)) return false;
  const std::span<const uint8_t> def = PopupSection(ctx, kSectionKeyboard);
  if (def.size() < kMinSize) {
    TraceFmt("VISU: keyboard definition missing or too short (%zu bytes)", def.size());
    return false;
  }
  def_ = def;
  recordName_ = entry.recordName;
  var_ = entry.var;
  // A maxLength of 0 means kMaxText, and any limit is capped at kMaxText, and for record names at
  // kMaxRecordName; e.g. maxLength 300 for a record name gives 60. Starting text beyond the limit
  // is cut, and the cursor starts after it.
  max_ = entry.maxLength == 0 ? kMaxText : std::min(entry.maxLength, kMaxText);
  if (recordName_) max_ = std::min(max_, kMaxRecordName);
  length_ = std::min(entry.text.size(), max_);
  std::copy_n(entry.text.begin(), length_, text_.begin());
  cursor_ = length_;
  firstShown_ = 0;
  level_ = savedLevel_ = 0;
  pressed_.reset();
  const RecordReader r(def_);
  // Without the colours flag the popup and label colours keep fixed defaults; a font of 0 falls
  // back to 16.
  const bool coloursGiven = r.U8(kColoursGiven) != 0;
  popupColour_ = coloursGiven ? r.U16(kPopupColour) : 0x8410;
  labelColour_ = coloursGiven ? r.U16(kLabelColour) : 0xFFFF;
  const uint8_t font = r.U8(kFont);
  ctx.popupFont = font ? font : 16;
  Begin(ctx, then);
  return true;
}

// Reads key i into out, which is written only on success. It returns false at kKeyCount or when
// the record would run past the section, and that false is what ends the loops over the keys.
bool Keyboard::KeyAt(size_t i, Key* out) const {
  const size_t at = kKeys + i * kKeySize;
  const RecordReader r(def_);
  if (i >= kKeyCount || !r.Has(at, kKeySize)) return false;
  out->rect = r.RectAt(at + kKeyRect).Ordered();
  for (size_t l = 0; l < 3; ++l) out->codes[l] = r.U8(at + kKeyCodes + l);
  out->font = r.U8(at + kKeyFont);
  out->imageSize = r.U16(at + kKeyImageSize);
  out->released = r.U32(at + kKeyReleased);
  out->pressed = r.U32(at + kKeyPressed);
  return true;
}

// Characters a record name must not hold, and (for a STRING variable) those
// that have no 8-bit code, are refused; function codes always count.
bool Keyboard::Allowed(int code) const {
  if (code < kFirstChar) return true;
  if (recordName_ && RefusedInName(code)) return false;
  // The text of a variable is written back one byte per character, so codes above 0xFF are
  // refused. Key codes are bytes, so only typed characters can hit this.
  if (var_.IsVariable() && code > 0xFF) return false;
  return true;
}

void Keyboard::Draw(RuntimeContext& ctx) {
  const RecordReader r(def_);
  if (ctx.graphic) {
    ctx.graphic->DrawFrame(r.RectAt(kPopupRect), 2, 0x8410, true, popupColour_);
    ctx.graphic->DrawFrame(r.RectAt(kDisplayRect), 1, 0x8410, true, kWhite);
  }
  DrawKeys(ctx);
  DrawTextArea(ctx);
}

void Keyboard::DrawKey(RuntimeContext& ctx, const Key& key, bool pressed) {
  KeyRecord rec;
  rec.rect = key.rect;
  rec.imageSize = key.imageSize;
  rec.released = key.released;
  rec.pressed = key.pressed;
  if (key.imageSize != 0) kv::DrawKey(ctx, rec, pressed);
  // level_ is clamped to 0-2 before indexing the three codes. A code at or below kFirstChar (space
  // included) and a refused code get no label.
  const int code = key.codes[std::clamp(level_, 0, 2)];
  if (code > kFirstChar && Allowed(code) && ctx.graphic) {
    const char16_t label = char16_t(code);  // the 8-bit codes are Latin-1 characters
    ctx.graphic->DrawText(key.rect, key.font ? key.font : 16, kLabelLayout, labelColour_, popupColour_,
                          std::u16string_view(&label, 1));
  }
}

void Keyboard::DrawKeys(RuntimeContext& ctx) {
  Key key;
  // pressed_ == i is false when no key is pressed.
  for (size_t i = 0; KeyAt(i, &key); ++i) DrawKey(ctx, key, pressed_ == i);
}

// The text from the first character shown, scrolled so the cursor is in
// view, and the cursor as a line before the character it stands on.
void Keyboard::DrawTextArea(RuntimeContext& ctx) {
  const RecordReader r(def_);
  const Rect area = r.RectAt(kTextRect).Ordered();
  FillRect(ctx, area, kWhite);
  if (!ctx.graphic || area.Empty()) return;
  const int16_t font = ctx.popupFont;
  const auto width = [&](size_t from, size_t to) {
    return ctx.graphic->TextWidth(font, std::u16string_view(text_.data() + from, to - from));
  };
  if (cursor_ < firstShown_) firstShown_ = cursor_;
  while (firstShown_ < cursor_ && width(firstShown_, cursor_) >= area.Width()) ++firstShown_;
  ctx.graphic->DrawText(area, font, kTextLayout, kBlack, kWhite,
                        std::u16string_view(text_.data() + firstShown_, length_ - firstShown_));
  // The cursor is a 1-pixel line at most one line height tall, centred vertically; it is skipped
  // when it would fall on or past the right edge.
  const int x = area.left + width(firstShown_, cursor_);
  const std::optional<FontView> f = ctx.graphic->FindFont(font);
  const int h = f ? std::min(f->lineHeight(), area.Height()) : area.Height();
  const int top = area.top + (area.Height() - h) / 2;
  if (x < area.right) FillRect(ctx, Rect{x, top, x + 1, top + h}, kBlack);
}

void Keyboard::Input(RuntimeContext& ctx, const InputEvent& e) {
  Key key;
  // The key pressed earlier is looked up before the event, so each branch can redraw it released.
  const bool havePressed = pressed_ && KeyAt(*pressed_, &key);
  switch (e.kind) {
    case kInputPress: {
      if (havePressed) DrawKey(ctx, key, false);
      pressed_.reset();
      // Only the first key containing the point counts; a refused key there ends the search with
      // nothing pressed.
      for (size_t i = 0; KeyAt(i, &key); ++i) {
        if (!StrictlyInside(key.rect, e.x, e.y)) continue;
        // A key for a refused character cannot be pressed.
        if (!Allowed(key.codes[std::clamp(level_, 0, 2)])) break;
        pressed_ = i;
        DrawKey(ctx, key, true);
        Buzz(ctx, 1);
        break;
      }
      break;
    }
    case kInputMove:
      // Sliding off the key cancels it, and sliding back on does not press it again.
      if (havePressed && !StrictlyInside(key.rect, e.x, e.y)) {
        pressed_.reset();
        DrawKey(ctx, key, false);
      }
      break;
    case kInputRelease:
      if (!havePressed) break;
      pressed_.reset();
      DrawKey(ctx, key, false);
      // The code acts only when the release lands inside the pressed key; it uses the level in
      // force at release.
      if (StrictlyInside(key.rect, e.x, e.y)) HandleCode(ctx, key.codes[std::clamp(level_, 0, 2)]);
      break;
    default: break;
  }
}

int Keyboard::MapKeyDown(uint16_t key, uint8_t /*shift*/) {
  switch (key) {
    case keys::kDelete: return kDeleteAt;
    case keys::kLeft: return kLeft;
    case keys::kRight: return kRight;
    case keys::kHome: return kStart;
    case keys::kEnd: return kEnd;
    default: return -1;  // Backspace, Enter, Escape and the characters come as characters
  }
}

int Keyboard::MapChar(char16_t ch) {
  if (ch == 8) return kDeleteBefore;
  if (ch == 13) return kConfirm;
  // Ctrl+C (3) also cancels; DEL (0x7F) and the other control characters give -1 and are ignored.
  if (ch == 27 || ch == 3) return kEscape;
  if (ch >= kFirstChar && ch != 0x7F) return ch;
  return -1;
}

void Keyboard::Insert(char16_t ch) {
  if (length_ >= max_) return;
  // Shifts the text from the cursor one place right, copying backwards so overlapping characters
  // are moved before they are overwritten; a full buffer drops the character.
  std::copy_backward(text_.begin() + long(cursor_), text_.begin() + long(length_), text_.begin() + long(length_ + 1));
  text_[cursor_++] = ch;
  ++length_;
}

void Keyboard::HandleCode(RuntimeContext& ctx, int code) {
  if (code >= kFirstChar) {
    if (!Allowed(code)) return;
    Insert(char16_t(code));
    DrawTextArea(ctx);
    return;
  }
  switch (code) {
    case kConfirm: Confirm(ctx); return;
    case kEscape: {
      PopupResult none;
      none.value = -1;
      Finish(ctx, none);
      return;
    }
    case kDeleteBefore:
      if (cursor_ == 0) return;
      // Moves the text from the cursor one place left over the character before it.
      std::copy(text_.begin() + long(cursor_), text_.begin() + long(length_), text_.begin() + long(cursor_ - 1));
      --cursor_;
      --length_;
      break;
    case kDeleteAt:
      if (cursor_ >= length_) return;
      std::copy(text_.begin() + long(cursor_ + 1), text_.begin() + long(length_), text_.begin() + long(cursor_));
      --length_;
      break;
    case kLeft:
      if (cursor_ > 0) --cursor_;
      break;
    case kRight:
      if (cursor_ < length_) ++cursor_;
      break;
    case kStart: cursor_ = 0; break;
    case kEnd: cursor_ = length_; break;
    // Clear also resets the scroll start, because the text is empty.
    case kClear: length_ = cursor_ = firstShown_ = 0; break;
    case kShift:
      // Shift toggles between levels 0 and 1, and from level 2 returns to the level saved on
      // entering 2. E.g. at level 1, Level2 saves 1 and goes to 2, and Shift goes back to 1. Only
      // the keys are redrawn.
      level_ = level_ == 2 ? savedLevel_ : level_ == 0 ? 1 : 0;
      DrawKeys(ctx);
      return;
    case kLevel2:
      if (level_ == 2) {
        level_ = savedLevel_;
      } else {
        savedLevel_ = level_;
        level_ = 2;
      }
      DrawKeys(ctx);
      return;
    default: return;
  }
  DrawTextArea(ctx);
}

void Keyboard::Confirm(RuntimeContext& ctx) {
  PopupResult done;
  done.confirmed = true;
  done.text = text();
  // The write happens only when no continuation waits, the entry is a variable and a PLC is
  // present.
  if (!then_ && var_.IsVariable() && ctx.plc) {
    // The S7 form: maximum length, length, one byte per character.
    std::array<uint8_t, 2 + kMaxText> s7{};
    s7[0] = uint8_t(max_);
    s7[1] = uint8_t(length_);
    // Characters above 0xFF are written as '?'.
    for (size_t i = 0; i < length_; ++i) s7[2 + i] = text_[i] <= 0xFF ? uint8_t(text_[i]) : uint8_t('?');
    ctx.plc->BeginWrite();
    ctx.plc->WriteString(var_, s7.data(), 2 + length_);
    ctx.plc->EndWrite();
  }
  Finish(ctx, done);
}

bool OpenKeyboard(RuntimeContext& ctx, const TextEntry& entry, Continuation then) {
  // The keyboard must already be installed in its popup slot.
  auto* keyboard = dynamic_cast<Keyboard*>(ctx.popups[kPopupKeyboard]);
  if (keyboard == nullptr) {
    TraceLine("VISU: no keyboard installed");
    return false;
  }
  return keyboard->Open(ctx, entry, then);
}

bool OpenTextObject(RuntimeContext& ctx, const ObjectView& object) {
  const std::optional<TDMGR_VarRef> ref = RecordReader(object.bytes).Var(kObjVar);
  // Only a text field whose variable is a string variable opens the keyboard.
  if (!ref || !ref->IsVariable() || ref->type != kDmgrString) return false;
  uint8_t s7[2 + 256] = {};
  std::array<char16_t, kMaxText> chars{};
  TextEntry entry;
  entry.var = *ref;
  // The declared maximum of the string; the variable's own size when the
  // PLC has not answered yet.
  entry.maxLength = ref->size > 2 ? size_t(ref->size - 2) : kMaxText;
  // On a successful read (0), a nonzero maximum in byte 0 replaces the size-based limit, and byte
  // 1 gives the length of the starting text, capped at kMaxText. E.g. a size of 22 first gives 20.
  if (ctx.plc && ctx.plc->GetString(*ref, s7, sizeof s7) == 0) {
    if (s7[0] != 0) entry.maxLength = s7[0];
    const size_t n = std::min<size_t>({s7[1], kMaxText, sizeof s7 - 2});
    for (size_t i = 0; i < n; ++i) chars[i] = char16_t(s7[2 + i]);  // shown as the text field shows it
    entry.text = std::u16string_view(chars.data(), n);
  }
  // Opened with no continuation, so Confirm writes the text back to the variable.
  return OpenKeyboard(ctx, entry, {});
}

}  // namespace kv::popups
