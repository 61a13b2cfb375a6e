#pragma once
// The program's side of the archive frame's host: its settings object, main
// window, address dialog and message boxes.
namespace kv {

// Installs the program's host for archive frames (once, at start-up).
void InstallArchiveFrameHost();

}  // namespace kv
