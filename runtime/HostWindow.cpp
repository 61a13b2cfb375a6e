#include "runtime/HostWindow.h"

namespace kv {

void InputQueue::Push(const InputEvent& e) {
  ring_[static_cast<size_t>(write_)] = e;
  write_ = (write_ + 1) % kSize;
  if (write_ == read_) read_ = (read_ + 1) % kSize;
}

int InputQueue::Next(InputEvent* e) {
  if (read_ == write_) return 0;
  if (!e) return 1;
  *e = ring_[static_cast<size_t>(read_)];
  read_ = (read_ + 1) % kSize;
  return 1;
}

void MouseInput::SetScreenSize(int width, int height) {
  screenW_ = width > 0 ? width : 0;
  screenH_ = height > 0 ? height : 0;
}

void MouseInput::SetClientSize(int width, int height) {
  clientW_ = width > 0 ? width : 0;
  clientH_ = height > 0 ? height : 0;
}

void MouseInput::Map(int clientX, int clientY, int* x, int* y) const {
  // 64-bit products: a large window times a large screen must not overflow.
  *x = clientW_ ? static_cast<int>(int64_t(clientX) * screenW_ / clientW_) : 0;
  *y = clientH_ ? static_cast<int>(int64_t(clientY) * screenH_ / clientH_) : 0;
}

bool MouseInput::InsideClient(int clientX, int clientY) const {
  return clientX >= 0 && clientY >= 0 && clientX < clientW_ && clientY < clientH_;
}

void MouseInput::Enable(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  queue_.Flush();
}

void MouseInput::Queue(int clientX, int clientY, uint8_t kind) {
  InputEvent e;
  Map(clientX, clientY, &e.x, &e.y);
  e.kind = kind;
  queue_.Push(e);
}

void MouseInput::Press(int clientX, int clientY) {
  if (!enabled_ || !InsideClient(clientX, clientY)) return;
  buttonDown_ = true;
  Queue(clientX, clientY, kInputPress);
}

void MouseInput::Move(int clientX, int clientY) {
  if (!enabled_ || !buttonDown_) return;
  if (InsideClient(clientX, clientY)) {
    Queue(clientX, clientY, kInputMove);
  } else {
    // Dragged out: the runtime sees the button released where it left.
    buttonDown_ = false;
    Queue(clientX, clientY, kInputRelease);
  }
}

void MouseInput::Release(int clientX, int clientY) {
  if (!enabled_ || !buttonDown_) return;
  // A release outside without a move first still ends the press, so no
  // button stays down in the runtime.
  buttonDown_ = false;
  Queue(clientX, clientY, kInputRelease);
}

BuzzerSound BuzzerSoundOfKind(int kind) {
  switch (kind) {
    case 1: return kSoundClick;
    case 2:
    case 4: return kSoundAlarm;
    case 3: return kSoundSiren;
    default: return kSoundNone;
  }
}

}  // namespace kv
