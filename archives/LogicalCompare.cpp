#include "archives/LogicalCompare.h"

#include <algorithm>
#include <string>

#include "platform/Text.h"

namespace kv {
namespace {

// Lower case for the letters of the Latin alphabets the projects use.
char16_t Fold(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178) {
    // Latin Extended-A pairs its letters as even upper / odd lower, with the
    // run 0x139..0x148 and 0x179..0x17E shifted by one.
    const bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    const bool upper = shifted ? (c & 1) != 0 : (c & 1) == 0;
    return upper ? c + 1 : c;
  }
  return c;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

int CompareLogical(std::u16string_view a, std::u16string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Compare the numbers' values: skip leading zeros, then the longer run
      // is the larger, else the first differing digit decides.
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == u'0') ++si;
      while (sj < b.size() && b[sj] == u'0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      for (size_t k = 0; k < ei - si; ++k)
        if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? -1 : 1;
      // Equal values: the one with fewer leading zeros first.
      if ((si - i) != (sj - j)) return (si - i) < (sj - j) ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const char16_t x = Fold(a[i]), y = Fold(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  return Sign(int(a.size() - i) - int(b.size() - j));
}

int CompareLogical(std::string_view a, std::string_view b) {
  return CompareLogical(std::u16string_view(Utf8ToUtf16(a)), std::u16string_view(Utf8ToUtf16(b)));
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::u16string x = Utf8ToUtf16(a), y = Utf8ToUtf16(b);
  const size_t n = std::min(x.size(), y.size());
  for (size_t k = 0; k < n; ++k) {
    const char16_t p = Fold(x[k]), q = Fold(y[k]);
    if (p != q) return p < q ? -1 : 1;
  }
  return Sign(int(x.size()) - int(y.size()));
}

}  // namespace kv
