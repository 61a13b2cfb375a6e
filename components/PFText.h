#pragma once
// String-table texts for the user interface, in the current language.
#include <QString>

namespace kv {

// The text of a string id through the installed translator (English when no
// language module is loaded); an empty text for an unknown id.
QString LoadText(int id);
// The text of `id` as a format: its first %s or %d becomes `arg` ("%%" is a percent sign).
QString LoadTextFmt(int id, const QString& arg);
QString LoadTextFmtInt(int id, int value);

// Forms and frames that show string-table texts implement this; the language
// switch calls it on every open window after a new module was loaded.
class IPFTexts {
 public:
  virtual ~IPFTexts() = default;
  virtual void LoadTexts() = 0;
};

}  // namespace kv
