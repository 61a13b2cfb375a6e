/*
 * Keeps a settings text as a list of Line entries, each with its original text and, for headers
 * and key=value lines, its section, key and value. Load and Parse fill the list; reads find a key
 * by a case-blind scan; writes change or insert entries and rebuild only their text. ToText joins
 * every entry's text with LF, so untouched lines come out as read, apart from a dropped CR.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <charconv>
#include <strings.h>
#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Text.h"

namespace kv {
namespace {
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}
// strcasecmp folds only ASCII letters.
bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }
}  // namespace

IniFile::LoadResult IniFile::Load(const std::string& path, std::string* error) {
  lines_.clear();
  struct stat st {};
  // Only a file that does not exist is Missing; any other stat failure goes on to the read, which
  // reports the error.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return LoadResult::Missing;
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error, 16u << 20)) return LoadResult::Error;
  std::string why;
  if (!Parse(bytes, &why)) {
    if (error != nullptr) *error = "'" + path + "' is not a valid settings file: " + why;
    lines_.clear();
    return LoadResult::Error;
  }
  return LoadResult::Ok;
}

bool IniFile::Parse(const std::string& input, std::string* error) {
  lines_.clear();
  std::string text = input;
  // A leading UTF-8 byte order mark is dropped and is not written back.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // A NUL byte or invalid UTF-8 rejects the whole text.
  if (text.find('\0') != std::string::npos || !IsValidUtf8(text)) {
    if (error != nullptr) *error = "it holds binary data";
    return false;
  }
  std::string section;
  size_t start = 0;
  int lineNo = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    // CRLF line ends are taken as LF.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line line;
    line.text = raw;
    std::string t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      if (close == std::string::npos) {
        if (error != nullptr) *error = "line " + std::to_string(lineNo) + " opens a section without closing it";
        lines_.clear();
        return false;
      }
      // Text after the first "]" is not part of the name, e.g. "[Net] ; main" gives section "Net";
      // the line's text keeps it all.
      section = Trim(t.substr(1, close - 1));
      line.isHeader = true;
    } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
      size_t eq = t.find('=');
      // A line without "=" or starting with "=" keeps an empty key, so it is written back but
      // never found.
      if (eq != std::string::npos && eq > 0) {
        line.key = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    // Lines before the first header belong to the section "".
    line.section = section;
    lines_.push_back(std::move(line));
  }
  return true;
}

std::string IniFile::ToText() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.text;
    out += '\n';
  }
  return out;
}

bool IniFile::Save(const std::string& path, std::string* error) const {
  return WriteFileAtomic(path, ToText(), error);
}

int IniFile::FindKey(const std::string& section, const std::string& key) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    // With a duplicate key the first line wins, for reads and for writes.
    if (!l.isHeader && !l.key.empty() && SameName(l.section, section) && SameName(l.key, key))
      return static_cast<int>(i);
  }
  return -1;
}

bool IniFile::HasKey(const std::string& section, const std::string& key) const { return FindKey(section, key) >= 0; }

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
  int i = FindKey(section, key);
  if (i < 0) return std::nullopt;
  return lines_[static_cast<size_t>(i)].value;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const {
  auto v = Get(section, key);
  return v ? *v : def;
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  auto v = Get(section, key);
  // An empty value gives the default.
  if (!v || v->empty()) return def;
  const char* b = v->data();
  const char* e = b + v->size();
  // from_chars does not take a leading "+", so it is skipped here: "+12" reads as 12.
  if (*b == '+') ++b;
  int out = 0;
  auto [p, ec] = std::from_chars(b, e, out);
  // Leftover characters or a value out of int range give the default, e.g. "12abc", "0x10" or
  // "99999999999".
  if (ec != std::errc() || p != e) return def;
  return out;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  // A value such as "true" is not an integer, so it gives the default.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  int i = FindKey(section, key);
  if (i >= 0) {
    Line& l = lines_[static_cast<size_t>(i)];
    l.value = value;
    // The line is rebuilt as key=value with the key spelled as in the file; spacing and text after
    // the value are lost.
    l.text = l.key + "=" + value;
    return;
  }
  Line line;
  line.section = section;
  line.key = key;
  line.value = value;
  line.text = key + "=" + value;
  // Append after the last line of the section, or start the section at the end.
  int last = -1;
  // The last header or non-blank line of the section, so the new key goes before any blank lines
  // that end the section.
  for (size_t k = 0; k < lines_.size(); ++k)
    if (SameName(lines_[k].section, section) && (lines_[k].isHeader || !Trim(lines_[k].text).empty()))
      last = static_cast<int>(k);
  if (last < 0) {
    // A new section is set off by a blank line; the blank takes the previous section's name so it
    // never counts as a line of the new section.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) {
      Line blank;
      blank.section = lines_.back().section;
      lines_.push_back(blank);
    }
    Line header;
    header.text = "[" + section + "]";
    header.section = section;
    header.isHeader = true;
    lines_.push_back(header);
    lines_.push_back(line);
  } else {
    lines_.insert(lines_.begin() + last + 1, line);
  }
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

}  // namespace kv
