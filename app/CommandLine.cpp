/*
 * Parses the command line without Qt. A table maps "/mode=" values to mode codes and back,
 * switches are "name=value" pairs split at the first "=", and flags are compared as whole
 * arguments. The arguments are kept in one function-local static, set at start-up and read later
 * through ProgramArguments.
 */
#include "app/CommandLine.h"

#include <charconv>

namespace kv {
namespace {

struct ModeEntry {
  const char* name;
  int code;
};

constexpr ModeEntry kModes[] = {
    {"visu", MODE_VISU},
    {"archive", MODE_ARCHIVE},
    {"alarm_archive", MODE_ALARM_ARCHIVE},
    {"event_archive", MODE_EVENT_ARCHIVE},
    {"trend_archive", MODE_TREND_ARCHIVE},
    {"recipe", MODE_RECIPE},
    {"data_archive", MODE_DATA_ARCHIVE},
    {"recipe_download", MODE_RECIPE_DOWNLOAD},
    {"data_download", MODE_DATA_DOWNLOAD},
    {"main", MODE_MAIN},
};

// A decimal port number 0..65535; anything else (also a number out of range,
// which no connection could use) gives the default port.
int ParsePort(const std::string& text) {
  int value = 0;
  const char* b = text.data();
  const char* e = b + text.size();
  // A leading "+" is skipped because from_chars does not accept one, so "+102" gives 102.
  if (b != e && *b == '+') ++b;
  auto [p, ec] = std::from_chars(b, e, value);
  // "" and "abc" fail to parse, "80x" stops early, and "-1" and "70000" are out of range; all of
  // them give kIsoTcpPort.
  if (b == e || ec != std::errc() || p != e || value < 0 || value > 65535) return kIsoTcpPort;
  return value;
}

Arguments& StoredArguments() {
  static Arguments args;
  return args;
}

}  // namespace

void SetProgramArguments(Arguments args) { StoredArguments() = std::move(args); }
const Arguments& ProgramArguments() { return StoredArguments(); }

void SplitArgument(const std::string& arg, std::string& name, std::string& value) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos) {
    name = arg;
    value.clear();
  } else {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
  }
}

int ParseModeSwitch(const Arguments& args) {
  int mode = MODE_VISU;
  std::string name, value;
  for (const std::string& arg : args) {
    // Without "=" an argument cannot be a mode switch, so it is skipped before splitting.
    if (arg.find('=') == std::string::npos) continue;
    SplitArgument(arg, name, value);
    if (name != "/mode") continue;
    for (const ModeEntry& m : kModes)
      if (value == m.name) mode = m.code;
  }
  return mode;
}

std::string ModeName(int mode) {
  for (const ModeEntry& m : kModes)
    if (m.code == mode) return m.name;
  return {};
}

bool IsBatchMode(int mode) {
  switch (mode) {
    case MODE_ALARM_ARCHIVE:
    case MODE_EVENT_ARCHIVE:
    case MODE_TREND_ARCHIVE:
    case MODE_RECIPE:
    case MODE_DATA_ARCHIVE:
    case MODE_RECIPE_DOWNLOAD:
    case MODE_DATA_DOWNLOAD:
      return true;
    default:
      return false;
  }
}

TFrameSwitches ParseFrameSwitches(const Arguments& args) {
  TFrameSwitches s;
  std::string name, value;
  for (const std::string& arg : args) {
    // The flag is compared whole, so "/start=1" is not the start switch.
    if (arg == "/start") {
      s.start = true;
      continue;
    }
    if (arg == "/full") {
      s.full = true;
      continue;
    }
    if (arg.find('=') == std::string::npos) continue;
    SplitArgument(arg, name, value);
    if (name == "/v") {
      s.project = value;
    } else if (name == "/r") {
      s.address = value;
    } else if (name == "/p") {
      // hasPort is set even for an invalid value, so "/p=abc" gives kIsoTcpPort with hasPort true.
      s.port = ParsePort(value);
      s.hasPort = true;
    }
  }
  // The shell opens a project by passing only its path.
  if (args.size() == 1) {
    const std::string& arg = args[0];
    std::string n, v;
    SplitArgument(arg, n, v);
    // A lone "/v=a" or "/reconnect" stays a switch, while a lone "plant.prj", "/x" or "/x=1"
    // becomes the project.
    const bool isSwitch = arg == "/start" || arg == "/full" || arg == "/reconnect" ||
                          (arg.find('=') != std::string::npos && (n == "/r" || n == "/v" || n == "/p" || n == "/mode"));
    if (!isSwitch) s.project = arg;
  }
  return s;
}

bool ParseReconnectSwitch(const Arguments& args) {
  for (const std::string& arg : args)
    if (arg == "/reconnect") return true;
  return false;
}

}  // namespace kv
