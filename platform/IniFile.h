#pragma once
// A plain INI file ("[Section]" and "key=value" lines) that keeps every line it
// does not change, so keys and comments of other tools survive a rewrite.
// Section and key names compare without regard to case, as Windows does.
#include <optional>
#include <string>
#include <vector>

namespace kv {

class IniFile {
 public:
  enum class LoadResult { Ok, Missing, Error };

  // Missing: the file does not exist (not an error). Error: it cannot be read
  // or is not an INI file; `error` says what and where.
  LoadResult Load(const std::string& path, std::string* error = nullptr);
  // Parses text; false with `error` when it is not an INI text.
  bool Parse(const std::string& text, std::string* error = nullptr);
  std::string ToText() const;
  // Written whole or not at all.
  bool Save(const std::string& path, std::string* error = nullptr) const;

  bool HasKey(const std::string& section, const std::string& key) const;
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // A value that is not a decimal integer gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  // Any integer other than 0 is true.
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteBool(const std::string& section, const std::string& key, bool value);  // "1" / "0"

 private:
  struct Line {
    std::string text;     // the line as read (for untouched lines)
    std::string section;  // section this line belongs to
    std::string key;      // non-empty for key=value lines
    std::string value;
    bool isHeader = false;
  };
  int FindKey(const std::string& section, const std::string& key) const;
  std::vector<Line> lines_;
};

}  // namespace kv
