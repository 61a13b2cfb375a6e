#pragma once
// What the runtime needs from the window that shows its screen: the drawing
// primitives over the frame buffer, the queue of mouse events in screen
// coordinates, the buzzer and the keyboard while a popup is open. The Qt
// widget implements it; the runtime itself stays free of Qt.
#include <array>
#include <cstdint>

#include "runtime/draw/HostScreen.h"

namespace kv {

// Mouse event kinds as the runtime reads them.
enum InputKind : uint8_t { kInputRelease = 0, kInputPress = 1, kInputMove = 2 };

struct InputEvent {
  int32_t x = 0;  // screen pixels; a release after dragging out may lie outside
  int32_t y = 0;
  uint8_t kind = kInputRelease;
  bool operator==(const InputEvent&) const = default;
};

// Ring of 16 events. Writing onto the read index drops the oldest event, so at
// most 15 wait: a burst of input keeps its newest part.
class InputQueue {
 public:
  static constexpr int kSize = 16;
  void Push(const InputEvent& e);
  // 1 and the oldest event, or 0 when none waits; with no destination it only
  // reports whether one waits.
  int Next(InputEvent* e);
  void Flush() { read_ = write_; }
  int Waiting() const { return (write_ - read_ + kSize) % kSize; }

 private:
  std::array<InputEvent, kSize> ring_{};
  int write_ = 0;
  int read_ = 0;
};

// The left button over the host window: client points scaled to screen points
// and turned into the three event kinds, queued while input is enabled.
class MouseInput {
 public:
  void SetScreenSize(int width, int height);
  void SetClientSize(int width, int height);
  // Client point to screen point: x * screen width / client width, integer
  // division, the same for y.
  void Map(int clientX, int clientY, int* x, int* y) const;
  bool InsideClient(int clientX, int clientY) const;

  // On a change the queue is flushed; while disabled nothing is queued.
  void Enable(bool on);
  bool enabled() const { return enabled_; }
  bool buttonDown() const { return buttonDown_; }

  void Press(int clientX, int clientY);
  void Move(int clientX, int clientY);
  void Release(int clientX, int clientY);

  InputQueue& queue() { return queue_; }

 private:
  void Queue(int clientX, int clientY, uint8_t kind);

  int screenW_ = FrameBuffer::kDefaultWidth, screenH_ = FrameBuffer::kDefaultHeight;
  int clientW_ = FrameBuffer::kDefaultWidth, clientH_ = FrameBuffer::kDefaultHeight;
  bool enabled_ = false;
  bool buttonDown_ = false;
  InputQueue queue_;
};

// Key codes given to a popup's key-down handler (the usual PC virtual key
// numbering: letters and digits are their upper-case character codes).
namespace keys {
constexpr uint16_t kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27, kSpace = 32;
constexpr uint16_t kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr uint16_t kLeft = 37, kUp = 38, kRight = 39, kDown = 40, kInsert = 45, kDelete = 46;
constexpr uint16_t kF1 = 112;  // F1 to F12 follow in order
}  // namespace keys

enum KeyShift : uint8_t { kShiftKey = 1, kCtrlKey = 2, kAltKey = 4 };

// Installed by the runtime while a keypad, keyboard or dialog popup is open.
class PopupKeyHandler {
 public:
  virtual ~PopupKeyHandler() = default;
  // A key went down. True when the popup used it; then no character follows.
  virtual bool KeyDown(uint16_t key, uint8_t shift) = 0;
  // The character a key typed: printable characters, 8 Backspace, 13 Enter,
  // 27 Escape, 1-26 for Ctrl with a letter (Ctrl+C is 3).
  virtual void KeyPress(char16_t ch) = 0;
};

// Buzzer sounds by kind: 1 click, 2 and 4 alarm, 3 siren; others are silent.
enum BuzzerSound : int { kSoundNone = 0, kSoundClick = 1, kSoundAlarm = 2, kSoundSiren = 3 };
BuzzerSound BuzzerSoundOfKind(int kind);

class HostWindow {
 public:
  virtual ~HostWindow() = default;
  // The primitives over the frame buffer (also the graphic engine's host).
  virtual HostScreen& Screen() = 0;
  // Rebuilds the frame buffer, zeroed, and repaints.
  virtual void SetScreenSize(int width, int height) = 0;
  virtual void EnableInput(bool on) = 0;
  virtual void FlushInput() = 0;
  virtual int NextInputEvent(InputEvent* e) = 0;
  // Shows what the primitives changed since the last call.
  virtual void RepaintChanged() = 0;
  // Shows the whole screen again.
  virtual void RepaintAll() = 0;
  virtual void PlaySound(int kind) = 0;
  // Gives the popup the keyboard (and the window the focus); null removes it.
  virtual void SetPopupKeyHandler(PopupKeyHandler* handler) = 0;
};

}  // namespace kv
