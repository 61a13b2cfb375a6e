#pragma once
// String-table texts for the user interface, in the current language.
#include <QString>

namespace kv {

// The text of a string id through the installed translator (English when no
// language module is loaded); an empty text for an unknown id.
QString LoadText(int id);

// Forms and frames that show string-table texts implement this; the language
// switch calls it on every open window after a new module was loaded.
class IPFTexts {
 public:
  virtual ~IPFTexts() = default;
  virtual void LoadTexts() = 0;
};

}  // namespace kv
