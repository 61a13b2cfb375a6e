/*
 * Turns configuration address texts into TextAddress values. Normalise removes all whitespace and
 * uppercases the text. ParseTextAddress then walks the result with Cursor, reading an area prefix,
 * an optional width letter, a byte or timer/counter number and, for bit addresses, a bit. Leftover
 * text or an out-of-range number rejects the whole address.
 */
#include "tools/plcsim/PlcAddress.h"

#include <cctype>
#include <string>

#include "tools/plcsim/PlcProtocol.h"

namespace kv::plcsim {

namespace {

// Walks a normalised address text; never reads past its end.
class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool Eat(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  std::optional<uint32_t> Number() {
    size_t start = pos_;
    uint64_t v = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      v = v * 10 + static_cast<uint64_t>(s_[pos_] - '0');
      // The cap at 0xFFFFFF stops a long digit run from overflowing; callers apply their own
      // tighter limits.
      if (v > 0xFFFFFF) return std::nullopt;
      ++pos_;
    }
    // A text with no digits fails rather than reading as 0.
    if (pos_ == start) return std::nullopt;
    return static_cast<uint32_t>(v);
  }
  std::optional<char> Width() {
    if (pos_ < s_.size() && std::string_view("XBWD").find(s_[pos_]) != std::string_view::npos) return s_[pos_++];
    return std::nullopt;
  }
  bool AtEnd() const { return pos_ == s_.size(); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

std::string Normalise(std::string_view text) {
  std::string s;
  for (char c : text) {
    // For example, " db1 . dbw 4" becomes "DB1.DBW4".
    if (!std::isspace(static_cast<unsigned char>(c))) s.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return s;
}

}  // namespace

std::optional<TextAddress> ParseTextAddress(std::string_view text) {
  const std::string norm = Normalise(text);
  if (norm.empty()) return std::nullopt;
  Cursor c(norm);
  TextAddress a;
  // DB is tried before the one-letter areas. After the number the text must read ".DB", so
  // "DB1.DBW4" continues at "W4".
  if (c.Eat("DB")) {
    auto n = c.Number();
    if (!n || *n > 0xFFFF || !c.Eat(".DB")) return std::nullopt;
    a.area = kAreaDB;
    a.db = static_cast<uint16_t>(*n);
  } else if (c.Eat("T") || c.Eat("C") || c.Eat("Z")) {
    // Decided below by looking at the first letter again.
  } else if (c.Eat("I") || c.Eat("E")) {
    a.area = kAreaInputs;
  } else if (c.Eat("Q") || c.Eat("A")) {
    a.area = kAreaOutputs;
  } else if (c.Eat("M")) {
    a.area = kAreaFlags;
  } else {
    return std::nullopt;
  }
  // An area still at 0 means T, C or Z. The number is then the timer or counter number and nothing
  // may follow it; Z maps to a counter like C.
  if (a.area == 0) {
    const char first = norm[0];
    auto n = c.Number();
    if (!n || *n > 0xFFFF || !c.AtEnd()) return std::nullopt;
    a.area = first == 'T' ? kAreaTimer : kAreaCounter;
    a.width = first == 'T' ? 'T' : 'C';
    a.byte = *n;
    return a;
  }
  // With no width letter the address is a bit address, so "M3.1" needs its ".bit" part and "MW10"
  // must not have one.
  a.width = c.Width().value_or('X');
  auto byte = c.Number();
  if (!byte || *byte > 0xFFFF) return std::nullopt;
  a.byte = *byte;
  if (a.width == 'X') {
    if (!c.Eat(".")) return std::nullopt;
    auto bit = c.Number();
    if (!bit || *bit > 7) return std::nullopt;
    a.bit = static_cast<uint8_t>(*bit);
  }
  if (!c.AtEnd()) return std::nullopt;
  return a;
}

}  // namespace kv::plcsim
