#include "runtime/draw/TextLayout.h"

namespace kv::detail {

bool IsLineBreak(char16_t c) {
  return c == u'\r' || c == u'\n' || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool IsBreakAnywhere(char16_t c) { return c >= 0x2D01 && c <= 0xFAFF; }

bool LineBreaker::Next(TextLine& line) {
  if (!more_) return false;
  const size_t n = text_.size();
  if (afterWrap_) {
    // A line made by wrapping does not start with the blanks at the break.
    while (pos_ < n && text_[pos_] == u' ') ++pos_;
    if (pos_ == n) {
      more_ = false;
      return false;
    }
  }
  const size_t begin = pos_;
  int width = 0;
  size_t lastSpaceEnd = 0;  // 0: no blank on this line yet
  int widthAtSpace = 0;
  for (size_t pos = begin; pos < n; ++pos) {
    const char16_t c = text_[pos];
    if (IsLineBreak(c)) {
      line = {begin, pos, width};
      pos_ = pos + 1;
      if (c == u'\r' && pos_ < n && text_[pos_] == u'\n') ++pos_;
      afterWrap_ = false;
      return true;  // a break at the very end still leaves an empty last line
    }
    const int advance = font_.Advance(c);
    if (available_ > 0 && pos > begin && width + advance > available_) {
      // End the line after its last blank; a blank, an ideographic character
      // or a word with no blank before it on the line starts the next line.
      if (c == u' ' || IsBreakAnywhere(c) || lastSpaceEnd == 0) {
        line = {begin, pos, width};
        pos_ = pos;
      } else {
        line = {begin, lastSpaceEnd, widthAtSpace};
        pos_ = lastSpaceEnd;
      }
      afterWrap_ = true;
      return true;
    }
    width += advance;
    if (c == u' ') {
      lastSpaceEnd = pos + 1;
      widthAtSpace = width;
    }
  }
  line = {begin, n, width};
  more_ = false;
  return true;
}

}  // namespace kv::detail
