/*
 * Resizes the screen: a zeroed frame buffer, a matching staging area, no pixel window.
 */
#include "runtime/draw/HostScreen.h"

namespace kv {

void HostScreen::SetScreenSize(int width, int height) {
  fb_.SetSize(width, height);
  staging_.assign(static_cast<size_t>(fb_.width()) * fb_.height(), 0);
  window_ = {};
}

}  // namespace kv
