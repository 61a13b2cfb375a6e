#pragma once
// Test helpers: fonts built in memory from glyph pictures, and screens read
// back as rows of characters.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/draw/HostScreen.h"

namespace kv::test {

struct TestGlyph {
  char16_t code;
  std::vector<std::string> rows;  // '#' ink, anything else no ink; all rows one width
};

// Appends the glyph masks to `file` and returns the font record pointing at
// them. Glyphs must be given in ascending code order.
inline std::vector<uint8_t> BuildFontRecord(std::vector<uint8_t>& file, int16_t id,
                                            int lineHeight, const std::vector<TestGlyph>& glyphs) {
  std::vector<uint8_t> rec(12 + glyphs.size() * 8);
  PutLE16(rec.data() + 0, static_cast<uint16_t>(rec.size()));
  PutLE16(rec.data() + 4, static_cast<uint16_t>(id));
  PutLE16(rec.data() + 6, static_cast<uint16_t>(lineHeight));
  PutLE16(rec.data() + 10, static_cast<uint16_t>(glyphs.size()));
  for (size_t i = 0; i < glyphs.size(); ++i) {
    const TestGlyph& g = glyphs[i];
    const size_t width = g.rows.empty() ? 0 : g.rows[0].size();
    uint8_t* e = rec.data() + 12 + i * 8;
    PutLE16(e, g.code);
    e[2] = static_cast<uint8_t>(width);
    e[3] = static_cast<uint8_t>(g.rows.size());
    PutLE32(e + 4, static_cast<uint32_t>(file.size()));
    for (const std::string& row : g.rows)
      for (char c : row) file.push_back(c == '#' ? 0xFF : 0);
  }
  return rec;
}

// Solid glyph of the given width and height.
inline TestGlyph Block(char16_t code, int width, int height) {
  return {code, std::vector<std::string>(height, std::string(width, '#'))};
}
inline TestGlyph Blank(char16_t code, int width, int height) {
  return {code, std::vector<std::string>(height, std::string(width, '.'))};
}

// Screen rows as text: each colour of `names` as its character, '?' else.
inline std::vector<std::string> Rows(const HostScreen& s, const std::map<uint16_t, char>& names,
                                     int y0 = 0, int y1 = -1) {
  if (y1 < 0) y1 = s.Height();
  std::vector<std::string> out;
  for (int y = y0; y < y1; ++y) {
    std::string row;
    for (int x = 0; x < s.Width(); ++x) {
      const auto it = names.find(s.Pixel(x, y));
      row += it == names.end() ? '?' : it->second;
    }
    out.push_back(row);
  }
  return out;
}

inline std::string Join(const std::vector<std::string>& rows) {
  std::string s;
  for (const auto& r : rows) s += r + "\n";
  return s;
}

}  // namespace kv::test
