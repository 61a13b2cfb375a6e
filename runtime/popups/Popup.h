#pragma once
// The base of every popup window (keypads, dialogs, the user list and the
// message box): while one is open it takes the cycle's input event and the
// PC keyboard, and the screen below stands still; closing it redraws the
// whole screen. Definitions are read in place from the project file, so a
// popup keeps its own run-time state and never writes into the project.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "runtime/HostWindow.h"
#include "runtime/RuntimeContext.h"
#include "runtime/objects/Keys.h"

namespace kv::popups {

// What the popup hands to whoever opened it.
struct PopupResult {
  bool confirmed = false;     // false: closed without a value (Escape, stop, logout)
  int32_t value = 0;          // the typed number (float bits for REAL), or the message box button (-1 = none)
  std::u16string_view text;   // the keyboard's text; valid only during the call
  const uint8_t* stamp = nullptr;  // the date and time dialog's 8-byte stamp; valid only during the call
};

// An opener that waits for the value (the recipe object, the user list)
// installs a continuation; without one the popup writes its variable itself.
struct Continuation {
  void (*fn)(RuntimeContext& ctx, const PopupResult& result, uintptr_t cookie) = nullptr;
  uintptr_t cookie = 0;
  explicit operator bool() const { return fn != nullptr; }
};

// A popup definition section read in place from the project file; empty
// when the project has none or it lies outside the file.
std::span<const uint8_t> PopupSection(const RuntimeContext& ctx, uint16_t id);

// Inside a rectangle without its edges (popups count only such touches).
bool StrictlyInside(const Rect& r, int x, int y);

// A popup picture (a single picture, as the keypads' pictures and keys hold
// them, not a language block) drawn into `rect`; false when nothing drew.
bool DrawPopupPicture(RuntimeContext& ctx, uint32_t offset, uint32_t size, const Rect& rect);

class Popup : public PopupWindow, public PopupKeyHandler {
 public:
  bool IsOpen() const override { return open_; }
  // Takes one queued input event (none while a write is being sent).
  void Cycle(RuntimeContext& ctx) override;
  // Closed from outside (PLC stop, logout): the opener learns it got nothing.
  void Close(RuntimeContext& ctx) override;
  // The host window's keyboard, mapped by the popup to its key codes.
  bool KeyDown(uint16_t key, uint8_t shift) override;
  void KeyPress(char16_t ch) override;

 protected:
  // Marks the popup open, gives it the keyboard when it takes keys, draws it.
  void Begin(RuntimeContext& ctx, Continuation then, bool takesKeys = true);
  // Closes: the keyboard goes back, the screen is redrawn whole, and the
  // opener (when one waits) receives the result.
  void Finish(RuntimeContext& ctx, const PopupResult& result);

  virtual void Draw(RuntimeContext& ctx) = 0;
  virtual void Input(RuntimeContext& ctx, const InputEvent& e) = 0;
  // PC keys to the popup's key codes; -1 = not used (then KeyPress may map
  // the character). Both default to nothing.
  virtual int MapKeyDown(uint16_t /*key*/, uint8_t /*shift*/) { return -1; }
  virtual int MapChar(char16_t /*ch*/) { return -1; }
  // A key code from the screen keys or the PC keyboard.
  virtual void HandleCode(RuntimeContext& /*ctx*/, int /*code*/) {}
  // Called when the popup closes in any way, before the opener hears of it.
  virtual void Closed(RuntimeContext& /*ctx*/) {}

  RuntimeContext* ctx_ = nullptr;  // set while open: the keyboard arrives between cycles
  bool open_ = false;
  Continuation then_;
};

// The screen keys of a popup: a run of key records in its definition and
// the one being pressed. Touches count strictly inside a key; a press draws
// the key pressed with a click, a move off it (when the popup wants that) or
// a release draws it released again, and a release on the pressed key fires.
class PopupKeys {
 public:
  void Attach(std::span<const uint8_t> definition, const KeyArea& area);
  void DrawAll(RuntimeContext& ctx) const;
  // A press: true when it hit a key (drawn pressed, click played).
  bool Press(RuntimeContext& ctx, int x, int y);
  // A move: releases the pressed key when the point left it.
  void Move(RuntimeContext& ctx, int x, int y);
  // A release: the function byte of the key released on, if it was the pressed one.
  std::optional<uint8_t> Release(RuntimeContext& ctx, int x, int y);
  // Draws a pressed key released again and forgets it.
  void Cancel(RuntimeContext& ctx);
  bool ReadAt(size_t i, KeyRecord* out) const;
  size_t count() const { return area_.count; }

 private:
  std::optional<size_t> Hit(int x, int y) const;
  std::span<const uint8_t> def_;
  KeyArea area_;
  std::optional<size_t> pressed_;
};

}  // namespace kv::popups
