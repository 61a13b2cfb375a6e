#pragma once
// Splits a text into lines for multi-line drawing and measuring.
#include <cstddef>

#include "runtime/draw/Font.h"
#include "runtime/draw/Graphic.h"

namespace kv::detail {

struct TextLine {
  size_t begin = 0, end = 0;  // code units [begin, end)
  int width = 0;              // pixels
};

// Line breaks: CR LF, CR, LF, form feed, NEL, line and paragraph separator.
bool IsLineBreak(char16_t c);
// Scripts that break between any two characters.
bool IsBreakAnywhere(char16_t c);

class LineBreaker {
 public:
  // availableWidth <= 0: no wrapping, only line breaks end lines.
  LineBreaker(const FontView& font, TextRef text, int availableWidth)
      : font_(font), text_(text), available_(availableWidth), more_(text.size() > 0) {}
  bool Next(TextLine& line);

 private:
  const FontView& font_;
  TextRef text_;
  int available_;
  size_t pos_ = 0;
  bool afterWrap_ = false;
  bool more_;
};

}  // namespace kv::detail
