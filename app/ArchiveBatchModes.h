#pragma once
// Registers the command-line archive operations with the batch mode registry.
namespace kv {

void RegisterArchiveBatchModes();

// A display for a message box: an X11 or Wayland display, and a Qt platform
// that shows windows on it (offscreen and minimal do not).
bool DisplayAvailable();

}  // namespace kv
