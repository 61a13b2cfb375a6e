#pragma once
// The program's options and the last connection parameters of a project, and
// which INI file keeps which of them. Plain C++; the dialog (TFormSettings)
// derives from this and reports errors to the user.
#include <string>

#include "s7/S7Results.h"

namespace kv {

struct TWindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // screen pixels, right/bottom exclusive
  bool operator==(const TWindowRect&) const = default;
};

class TSettings {
 public:
  // Application level: "global" always; the view options and the window
  // rectangle while StoreGlobal is set.
  bool StoreGlobal = true;
  bool ShowSplash = true;
  bool ShowStatusBar = true;
  bool ShowMenu = true;
  bool ShowToolbar = true;
  bool StoreWindow = true;
  TWindowRect WindowRect;

  // Application level always, section [Connection]: a lost link is connected
  // again on its own ("reconnect", off by default), and how long a request
  // may go unanswered before the link counts as lost ("response_timeout").
  bool Reconnect = false;
  int ResponseTimeout = kDefaultResponseTimeout;  // seconds
  static constexpr int kDefaultResponseTimeout = 10;
  static constexpr int kMinResponseTimeout = 1, kMaxResponseTimeout = 300;
  // Reconnection asked for on the command line: this session only, never saved.
  bool ReconnectForSession = false;
  bool ReconnectEnabled() const { return Reconnect || ReconnectForSession; }

  // Project level.
  int Zoom = 100;               // percent
  std::string ArchivePath;      // empty: the project's own folder
  std::string RemoteAddr;
  std::string RemoteTsap = "0202";
  std::string LocalTsap = "0100";
  int RemotePort = kIsoTcpPort;
  bool RemoteTime = false;

  // Passed from one mode to the other; never written to a file.
  std::string HandoverProject;
  std::string HandoverAddress;
  int HandoverPort = kIsoTcpPort;

  virtual ~TSettings() = default;

  // The application-level file: <configuration folder>/TARQUEL/Kestralview/Settings.ini.
  // Empty when no configuration folder can be found (or, with `create`, made).
  static std::string GlobalFileName(bool create);
  // The project binary's path with its extension replaced by ".ini".
  static std::string ProjectFileName(const std::string& project);

  // A missing file is no error; values keep their current state. On an error
  // the values read so far stay and `error` says what happened.
  bool LoadGlobal(std::string* error = nullptr);
  bool SaveGlobal(std::string* error = nullptr);
  // Errors at project level are silent by design (a read-only project folder
  // is common); the result only tells tests what happened.
  bool LoadProjectSettings(const std::string& project);
  bool SaveProjectSettings(const std::string& project);

  bool Load(bool projectLevel, const std::string& project, std::string* error = nullptr);
  bool Save(bool projectLevel, const std::string& project, std::string* error = nullptr);

 protected:
  // The main window's bounds now; the saves record them first.
  virtual TWindowRect CurrentWindowRect() const { return WindowRect; }
};

}  // namespace kv
