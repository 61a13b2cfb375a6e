#pragma once
// Application modes and the command line. Plain C++: the mode is decided
// before any window exists, so batch modes run without a display.
#include <string>
#include <vector>

#include "s7/S7Results.h"

namespace kv {

enum AppMode : int {
  MODE_MAIN = 0,
  MODE_VISU = 6006,
  MODE_ARCHIVE = 6007,
  MODE_ALARM_ARCHIVE = 6015,
  MODE_EVENT_ARCHIVE = 6016,
  MODE_TREND_ARCHIVE = 6017,
  MODE_RECIPE = 6022,
  MODE_DATA_ARCHIVE = 6024,
  MODE_RECIPE_DOWNLOAD = 6026,
  MODE_DATA_DOWNLOAD = 6027,
};

// The program's arguments without the program name.
using Arguments = std::vector<std::string>;

// The arguments the program was started with (set once at start-up).
void SetProgramArguments(Arguments args);
const Arguments& ProgramArguments();

// "/mode=" values compared exactly; the last recognised one wins, unknown
// ones are ignored; without any the mode is MODE_VISU.
int ParseModeSwitch(const Arguments& args);
// The "/mode=" value of a mode code ("visu"); empty for an unknown code.
std::string ModeName(int mode);
bool IsBatchMode(int mode);

// The switches a frame reads when the program has started.
struct TFrameSwitches {
  std::string project;   // "/v=", or a lone argument that is no switch
  std::string address;   // "/r="
  int port = kIsoTcpPort;  // "/p="; a value that is not a port number gives 102
  bool hasPort = false;
  bool start = false;    // "/start"
  bool full = false;     // "/full"
};
TFrameSwitches ParseFrameSwitches(const Arguments& args);
// "/reconnect": lost links are connected again on their own, for this run.
bool ParseReconnectSwitch(const Arguments& args);

// Splits "name=value" at the first "="; an argument without "=" is all name.
void SplitArgument(const std::string& arg, std::string& name, std::string& value);

}  // namespace kv
