#pragma once
// Language modules: Qt translation files beside the executable named like it
// with a three-letter abbreviation as extension (kestralview.DEU). The user's
// choice is remembered per executable path.
#include <QString>
#include <vector>

namespace kv {

// The executable whose modules and stored choice are meant (tests point it
// elsewhere); by default this program's own.
QString LanguageExecutable();
void SetLanguageExecutable(const QString& path);

// The module file of an abbreviation.
QString LanguageModulePath(const QString& abbrev);
// Upper-case extensions of the files named like the executable, in the order
// the folder listing returns them.
std::vector<QString> ListLanguageModules();

// The stored abbreviation for this executable; empty when none.
QString StoredLanguage();
// False when the per-user store cannot be written.
bool StoreLanguage(const QString& abbrev);

// Makes the texts of `abbrev` current: "ENU" is the built-in English; any
// other needs its module file. False (and nothing changed) when the module
// cannot be loaded.
bool ActivateLanguage(const QString& abbrev);
// At start-up, before any window exists: the stored choice, when its module
// can be loaded.
void LoadStoredLanguage();
// The abbreviation of the texts in use (string 6005, "ENU" when empty).
QString CurrentLanguage();

}  // namespace kv
