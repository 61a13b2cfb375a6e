#pragma once
// The locales the program knows by Windows locale id, with the three-letter
// abbreviations that name the language modules (kestralview.DEU, ...).
#include <QLocale>
#include <QString>

namespace kv {

struct TPFLocale {
  int lcid;
  const char* abbrev;  // three upper-case letters
  const char* qtName;  // the matching Qt locale
};

// nullptr when unknown.
const TPFLocale* FindLocaleById(int lcid);
// Compares the abbreviation ignoring case; nullptr when unknown.
const TPFLocale* FindLocaleByAbbrev(const QString& abbrev);
// The language's name in that language, as a menu shows it ("Deutsch",
// "Français", "English"); empty when the locale is unknown.
QString NativeLanguageName(int lcid);

}  // namespace kv
