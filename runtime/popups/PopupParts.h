#pragma once
// What the keypads and dialogs share: the checks a definition passes before
// it is used, the popup font, the display text with its edit cursor, and the
// PC keys every one of them understands.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Rect.h"
#include "runtime/objects/Keys.h"
#include "runtime/popups/Popup.h"

namespace kv::popups {

// The popups of this library, made for PopupSet's slots.
std::unique_ptr<PopupWindow> MakeNumericKeypad();
std::unique_ptr<PopupWindow> MakeHexKeypad();
std::unique_ptr<PopupWindow> MakeDateTimeDialog();
std::unique_ptr<PopupWindow> MakeIpAddressDialog();

// The date and time dialog for the DATE or TOD value of a numeric field,
// written to `var` on confirmation; false for other data types.
bool OpenDateTimeForVariable(RuntimeContext& ctx, const TDMGR_VarRef& var, int32_t value);

// `kind`'s slot can open now: it is filled and no popup is open. Otherwise
// false, with a trace line.
bool SlotFree(const RuntimeContext& ctx, PopupKind kind, const char* what);

// The definition of section `id` when it holds at least `need` bytes and
// its rectangles and keys lie on the screen; empty, with a trace line,
// otherwise. Rectangles are given as offsets into the definition.
std::span<const uint8_t> CheckedDefinition(const RuntimeContext& ctx, uint16_t id, const char* what, size_t need,
                                           std::span<const size_t> rectOffsets, const KeyArea& keys);

// Font ids of popup texts: 0 stands for font 16.
inline int16_t PopupFontId(unsigned id) { return id == 0 || id > 0x7FFF ? int16_t{16} : int16_t(id); }

// A text in `rect` by the layout `flags` (no fill), black on white; the
// character at `cursor` (none when past the end) drawn white on black, or,
// with `caret`, a bar before it.
void DrawCursorText(RuntimeContext& ctx, const Rect& rect, int16_t font, uint16_t flags, std::string_view text,
                    size_t cursor, bool caret = false);

// The keys of a keypad or dialog as its events reach them: only events
// strictly inside `area` count (others let go of a pressed key); a press
// presses a key, a move off it lets go when `movesRelease`, a release on it
// gives its code (-1 for none).
int KeyEvent(RuntimeContext& ctx, PopupKeys& keys, const Rect& area, const InputEvent& e, bool movesRelease);

// A keypad or dialog of a definition section: a background, screen keys and
// a display, drawn in that order; touches on the keys become key codes.
class KeyedPopup : public Popup {
 protected:
  // Reads section `id` (see CheckedDefinition); its first two rectangle
  // offsets are the popup and the display. False when it is refused.
  bool Load(RuntimeContext& ctx, uint16_t id, const char* what, size_t need, std::span<const size_t> rectOffsets,
            const KeyArea& keys);
  void Draw(RuntimeContext& ctx) override;
  void Input(RuntimeContext& ctx, const InputEvent& e) override;
  virtual void DrawBackground(RuntimeContext& ctx) = 0;
  virtual void DrawDisplay(RuntimeContext& ctx) = 0;
  // Where touches count (the whole popup unless said otherwise).
  virtual Rect TouchArea() const { return popup_; }
  // The popup rectangle as a raised frame filled with `colour`.
  void DrawRaisedBackground(RuntimeContext& ctx, uint16_t colour) const;
  // Enter: the value goes to the opener that waits for it, else to the variable.
  void Confirm(RuntimeContext& ctx, int32_t value);

  std::span<const uint8_t> def_;
  PopupKeys keys_;
  Rect popup_, display_;
  TDMGR_VarRef var_;
  bool movesRelease_ = true;  // a move off a pressed key lets go of it
};

// The keys all popups take the same way: Enter 13, Escape and Ctrl+C 27,
// Backspace 14; -1 for any other.
int CommonKeyDown(uint16_t key, uint8_t shift);
int CommonChar(char16_t ch);

}  // namespace kv::popups
