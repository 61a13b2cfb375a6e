/*
 * Reads and writes settings in two INI files: a per-user global file and one file beside each
 * project. StoreGlobal decides which of the two holds the view options. Connection options always
 * go to the global file, and viewer and remote options go to the project file. Every read falls
 * back to the field's present value or to a fixed default, so a missing key never clears anything.
 */
#include "app/Settings.h"

#include <cstdio>

#include "platform/Folders.h"
#include "platform/IniFile.h"

namespace kv {
namespace {

constexpr char kApplication[] = "Application";
constexpr char kWindow[] = "Window";
constexpr char kViewer[] = "Viewer";
constexpr char kPictoform[] = "Pictoform";
constexpr char kConnection[] = "Connection";

// Each key defaults to the field's present value, so a file without it leaves that option as it
// was. The rectangle is read only when the file's own storewin is true.
void ReadViewOptions(const IniFile& ini, TSettings& s) {
  s.ShowSplash = ini.ReadBool(kApplication, "splash", s.ShowSplash);
  s.ShowStatusBar = ini.ReadBool(kApplication, "statusbar", s.ShowStatusBar);
  s.ShowMenu = ini.ReadBool(kApplication, "menu", s.ShowMenu);
  s.ShowToolbar = ini.ReadBool(kApplication, "toolbar", s.ShowToolbar);
  s.StoreWindow = ini.ReadBool(kApplication, "storewin", s.StoreWindow);
  if (s.StoreWindow) {
    s.WindowRect.left = ini.ReadInteger(kWindow, "left", s.WindowRect.left);
    s.WindowRect.top = ini.ReadInteger(kWindow, "top", s.WindowRect.top);
    s.WindowRect.right = ini.ReadInteger(kWindow, "right", s.WindowRect.right);
    s.WindowRect.bottom = ini.ReadInteger(kWindow, "bottom", s.WindowRect.bottom);
  }
}

void WriteViewOptions(IniFile& ini, const TSettings& s) {
  ini.WriteBool(kApplication, "splash", s.ShowSplash);
  ini.WriteBool(kApplication, "statusbar", s.ShowStatusBar);
  ini.WriteBool(kApplication, "menu", s.ShowMenu);
  ini.WriteBool(kApplication, "toolbar", s.ShowToolbar);
  ini.WriteBool(kApplication, "storewin", s.StoreWindow);
  // With storewin off, no rectangle keys are written, and any already in the file stay untouched.
  if (s.StoreWindow) {
    ini.WriteInteger(kWindow, "left", s.WindowRect.left);
    ini.WriteInteger(kWindow, "top", s.WindowRect.top);
    ini.WriteInteger(kWindow, "right", s.WindowRect.right);
    ini.WriteInteger(kWindow, "bottom", s.WindowRect.bottom);
  }
}

}  // namespace

// Empty when no configuration folder is known, or when `create` is set and the subfolder cannot be
// made; callers treat empty as no file.
std::string TSettings::GlobalFileName(bool create) {
  std::string base = ConfigFolder(create);
  if (base.empty()) return {};
  std::string folder = base + "/TARQUEL/Kestralview";
  if (create && !MakeFolders(folder)) return {};
  return folder + "/Settings.ini";
}

std::string TSettings::ProjectFileName(const std::string& project) {
  size_t slash = project.find_last_of('/');
  size_t dot = project.find_last_of('.');
  // Only a dot after the last slash is an extension: "a/plant.kvp" gives "a/plant.ini" and
  // "a.b/plant" gives "a.b/plant.ini".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return project + ".ini";
  return project.substr(0, dot) + ".ini";
}

bool TSettings::LoadGlobal(std::string* error) {
  const std::string file = GlobalFileName(false);
  // No folder means no file, which counts as success and keeps the defaults.
  if (file.empty()) return true;
  IniFile ini;
  std::string why;
  switch (ini.Load(file, &why)) {
    case IniFile::LoadResult::Missing:
      return true;
    case IniFile::LoadResult::Error:
      // A parse error changes no field and passes its reason to `error` when one is given.
      if (error != nullptr) *error = why;
      return false;
    case IniFile::LoadResult::Ok:
      break;
  }
  // StoreGlobal is overwritten only when the key exists, so a file without it keeps the current
  // choice.
  if (ini.HasKey(kApplication, "global")) StoreGlobal = ini.ReadBool(kApplication, "global", true);
  if (StoreGlobal) ReadViewOptions(ini, *this);
  Reconnect = ini.ReadBool(kConnection, "reconnect", Reconnect);
  // A value nobody could mean (0, negative, hours) gives the default.
  const int timeout = ini.ReadInteger(kConnection, "response_timeout", ResponseTimeout);
  // Out-of-range values such as 0 or negatives are not clamped to the nearest limit; they become
  // kDefaultResponseTimeout.
  ResponseTimeout = timeout >= kMinResponseTimeout && timeout <= kMaxResponseTimeout ? timeout : kDefaultResponseTimeout;
  return true;
}

bool TSettings::SaveGlobal(std::string* error) {
  // The rectangle is captured before anything can fail, so the field holds it even when the save
  // is refused.
  WindowRect = CurrentWindowRect();
  const std::string file = GlobalFileName(true);
  if (file.empty()) {
    if (error != nullptr) *error = "no folder for the settings could be found or created";
    return false;
  }
  // Start from the file as it is, so keys of other tools and versions survive.
  // A file that cannot be parsed was reported when it was loaded; it is kept
  // beside the new one as "Settings.ini.bad" so nothing the user wrote is lost.
  IniFile ini;
  std::string why;
  if (ini.Load(file, &why) == IniFile::LoadResult::Error) {
    // The unreadable original is renamed beside the file, so starting over from an empty file
    // loses nothing.
    ini = IniFile();
    if (FileExists(file)) std::rename(file.c_str(), (file + ".bad").c_str());
  }
  ini.WriteBool(kApplication, "global", StoreGlobal);
  if (StoreGlobal) WriteViewOptions(ini, *this);
  // Written once they differ from the defaults (or are there already), so a
  // file of a user who never touched them stays as it always was.
  if (Reconnect || ini.HasKey(kConnection, "reconnect")) ini.WriteBool(kConnection, "reconnect", Reconnect);
  if (ResponseTimeout != kDefaultResponseTimeout || ini.HasKey(kConnection, "response_timeout"))
    ini.WriteInteger(kConnection, "response_timeout", ResponseTimeout);
  if (!ini.Save(file, &why)) {
    if (error != nullptr) *error = why;
    return false;
  }
  return true;
}

bool TSettings::LoadProjectSettings(const std::string& project) {
  if (project.empty()) return false;
  // These fields are reset before reading, so a project with a missing or unreadable file gets the
  // defaults, not the previous project's values.
  RemoteTsap = "0202";
  LocalTsap = "0100";
  RemotePort = kIsoTcpPort;
  IniFile ini;
  if (ini.Load(ProjectFileName(project)) != IniFile::LoadResult::Ok) return false;
  // View options come from the project file only when the global file does not hold them.
  if (!StoreGlobal) ReadViewOptions(ini, *this);
  Zoom = ini.ReadInteger(kViewer, "zoom", Zoom);
  ArchivePath = ini.ReadString(kPictoform, "archive_path", ArchivePath);
  RemoteAddr = ini.ReadString(kPictoform, "remote_addr", RemoteAddr);
  // Unlike zoom, path and address, which keep their current values, these keys fall back to fixed
  // defaults.
  RemoteTsap = ini.ReadString(kPictoform, "remote_tsap", "0202");
  LocalTsap = ini.ReadString(kPictoform, "local_tsap", "0100");
  RemotePort = ini.ReadInteger(kPictoform, "remote_port", kIsoTcpPort);
  RemoteTime = ini.ReadBool(kPictoform, "remote_time", false);
  return true;
}

bool TSettings::SaveProjectSettings(const std::string& project) {
  WindowRect = CurrentWindowRect();
  if (project.empty()) return false;
  const std::string file = ProjectFileName(project);
  IniFile ini;
  // An unreadable project file is replaced by a fresh one, and no backup copy is kept.
  if (ini.Load(file) == IniFile::LoadResult::Error) ini = IniFile();
  if (!StoreGlobal) WriteViewOptions(ini, *this);
  ini.WriteInteger(kViewer, "zoom", Zoom);
  // An empty value keeps what the file had, so a custom folder comes back later.
  if (!ArchivePath.empty()) ini.WriteString(kPictoform, "archive_path", ArchivePath);
  if (!RemoteAddr.empty()) ini.WriteString(kPictoform, "remote_addr", RemoteAddr);
  if (!RemoteTsap.empty()) ini.WriteString(kPictoform, "remote_tsap", RemoteTsap);
  if (!LocalTsap.empty()) ini.WriteString(kPictoform, "local_tsap", LocalTsap);
  ini.WriteInteger(kPictoform, "remote_port", RemotePort);
  ini.WriteBool(kPictoform, "remote_time", RemoteTime);
  return ini.Save(file);
}

bool TSettings::Load(bool projectLevel, const std::string& project, std::string* error) {
  // Only the global level reports a reason through `error`; a failed project load or save leaves
  // it untouched.
  return projectLevel ? LoadProjectSettings(project) : LoadGlobal(error);
}

bool TSettings::Save(bool projectLevel, const std::string& project, std::string* error) {
  return projectLevel ? SaveProjectSettings(project) : SaveGlobal(error);
}

}  // namespace kv
