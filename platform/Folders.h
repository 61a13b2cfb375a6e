#pragma once
#include <string>

namespace kv {

// Folder for machine-wide settings: KESTRALVIEW_CONFIG_DIR when set; else the
// first XDG system configuration folder when it is writable; else the user's
// configuration folder. With `create`, the folder is created when missing.
// Returns an empty text when no folder can be found or made.
std::string ConfigFolder(bool create);
std::string UserConfigFolder();
std::string TempFolder();
std::string ExecutablePath();
// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

}  // namespace kv
