#pragma once
// Test helper: a host window that keeps the frame buffer in memory, queues
// input like the real window and records the sounds it is asked to play.
#include <vector>

#include "runtime/HostWindow.h"
#include "runtime/draw/HostScreen.h"

namespace kv::test {

class MemoryHost final : public HostWindow {
 public:
  HostScreen screen;
  InputQueue queue;
  bool inputEnabled = false;
  std::vector<int> sounds;
  int fullRepaints = 0;

  HostScreen& Screen() override { return screen; }
  void SetScreenSize(int width, int height) override { screen.SetScreenSize(width, height); }
  void EnableInput(bool on) override {
    if (on != inputEnabled) queue.Flush();
    inputEnabled = on;
  }
  void FlushInput() override { queue.Flush(); }
  int NextInputEvent(InputEvent* e) override { return queue.Next(e); }
  void RepaintChanged() override { (void)screen.frame().TakeInvalid(); }
  void RepaintAll() override { ++fullRepaints; }
  void PlaySound(int kind) override { sounds.push_back(kind); }
  void SetPopupKeyHandler(PopupKeyHandler*) override {}

  // Every pixel of the screen has the colour.
  bool Filled(uint16_t colour) const {
    for (uint16_t p : screen.frame().pixels())
      if (p != colour) return false;
    return true;
  }
};

}  // namespace kv::test
