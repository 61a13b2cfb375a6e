#pragma once
// The program's start-up and message loop.
#include "app/CommandLine.h"

namespace kv {

// Runs the program; returns the process exit code (a batch result in the
// batch modes, else 0).
int KestralviewMain(int argc, char** argv);

// Start-up inside a running QApplication: stored language, the long-lived
// objects, application-level settings, the mode of the command line, the
// splash window (when the settings say so), MSG_STARTUP posted to the main
// window. In a batch mode the main window is not shown. Returns the mode.
int StartUp(const Arguments& args);

class TFormMain;
// When KESTRALVIEW_SCREENSHOT names a file, the main window is saved there as
// PNG after KESTRALVIEW_SCREENSHOT_DELAY ms (default 2000) and the program
// ends (exit code 0, or 1 when the file could not be written).
void ArmScreenshot(TFormMain* window);

// KESTRALVIEW_DEMO_ACTIONS names actions of the main window and its frame
// (object names, comma-separated) that are triggered one after the other,
// half a second apart, once the program runs: the demo uses it to show a
// frame with something done in it.
void ArmDemoActions(TFormMain* window);

}  // namespace kv
