/*
 * Draws text with a project bitmap font inside a rectangle. Single-line text is placed by its
 * measured width, while multi-line text is split by the line breaker and each line is aligned on
 * its own. DrawText finds the font and works out positions with AlignOffset, then hands each line
 * to DrawLine. DrawLine walks the characters and calls DrawGlyph, which clips a glyph's mask, read
 * from the project file, and passes it to the host. With the fill flag, only the bands outside
 * each line's run of glyphs are filled. MeasureText runs the same line breaker to get the widest
 * line and the total height.
 */
#include "runtime/draw/Graphic.h"
#include "runtime/draw/TextLayout.h"

namespace kv {
namespace {

// For space 100 and used 30, centre gives 35, right gives 70, and any other align value gives 0.
int AlignOffset(int align, int space, int used) {
  // Centring truncates toward zero, so a text wider than its rectangle
  // starts left of it.
  if (align == 1) return (space - used) / 2;
  if (align == 2) return space - used;
  return 0;
}

// The band is clipped to the clip rectangle first, so a band of zero width or one lying outside
// draws nothing.
void FillInside(HostPrimitives& host, const Rect& clip, const Rect& part, uint16_t colour) {
  const Rect r = part.Intersect(clip);
  if (!r.Empty()) host.FillRect(r.left, r.top, r.right, r.bottom, colour);
}

// Characters without a glyph add 0, which matches DrawLine skipping them.
int LineWidth(const FontView& font, TextRef text, size_t begin, size_t end) {
  int w = 0;
  for (size_t i = begin; i < end; ++i) w += font.Advance(text[i]);
  return w;
}

}  // namespace

void TPFRT_Graphic::DrawGlyph(const Rect& rect, const Glyph& g, int x, int y,
                              uint16_t textColour, uint16_t backColour) {
  const Rect box = Rect{x, y, x + g.width, y + g.height}.Intersect(rect);
  if (box.Empty()) return;
  const size_t maskSize = static_cast<size_t>(g.width) * g.height;
  // A mask outside the project file is not read; the glyph stays undrawn.
  if (g.maskOffset > file_.size() || maskSize > file_.size() - g.maskOffset) return;
  const uint8_t* mask = file_.data() + g.maskOffset;
  // g.width stays the row stride, so the mask pointer moves to the first visible row and column. A
  // glyph at x = 5 in a box starting at 8 skips 3 bytes on each row.
  host_.WriteMask(box, mask + static_cast<size_t>(box.top - y) * g.width + (box.left - x), g.width, textColour,
                  backColour);
}

void TPFRT_Graphic::DrawLine(const Rect& rect, const FontView& font, int x, int y, TextRef text,
                             size_t begin, size_t end, uint16_t textColour,
                             uint16_t backColour) {
  // Stops once the pen reaches the right edge; glyphs left of the rectangle are still walked but
  // clipped away.
  for (size_t i = begin; i < end && x < rect.right; ++i) {
    const auto g = font.Find(text[i]);
    if (!g) continue;  // characters without a glyph are skipped
    DrawGlyph(rect, *g, x, y, textColour, backColour);
    x += g->width;
  }
}

void TPFRT_Graphic::DrawText(const Rect& rect, int16_t fontId, uint16_t flags,
                             uint16_t textColour, uint16_t backColour, TextRef text) {
  const Rect r = rect.Ordered();
  if (r.Empty()) return;
  const bool fill = flags & layout::kFill;
  const auto font = FindFont(fontId);
  if (!font) {
    if (fill) FillInside(host_, r, r, backColour);
    return;
  }
  const int hAlign = flags & layout::kHAlignMask;
  const int vAlign = (flags & layout::kVAlignMask) >> 4;
  const int lineHeight = font->lineHeight();

  if (!(flags & layout::kMultiLine)) {
    // Width is measured only when alignment or fill needs it; left-aligned text without fill
    // starts at r.left.
    const int width = (hAlign != 0 || fill) ? LineWidth(*font, text, 0, text.size()) : 0;
    const int x = r.left + AlignOffset(hAlign, r.Width(), width);
    const int y = r.top + AlignOffset(vAlign, r.Height(), lineHeight);
    if (fill) {
      // Left and right bands run the full rectangle height; they meet the text at x and at x +
      // width.
      FillInside(host_, r, {r.left, r.top, x, r.bottom}, backColour);
      FillInside(host_, r, {x + width, r.top, r.right, r.bottom}, backColour);
    }
    DrawLine(r, *font, x, y, text, 0, text.size(), textColour, backColour);
    return;
  }

  int yOffset = 0;
  if (vAlign != 0) {
    // Bottom or centre alignment needs the laid-out height, so the text is broken into lines once
    // here and again below.
    yOffset = AlignOffset(vAlign, r.Height(), MeasureText(fontId, text, r.Width()).height);
  }
  int y = r.top + yOffset;
  if (fill) FillInside(host_, r, {r.left, r.top, r.right, y}, backColour);
  detail::LineBreaker lines(*font, text, r.Width());
  detail::TextLine line;
  // Lines starting at or below the bottom edge are never broken or drawn; the fill after the loop
  // covers what remains under the last line.
  while (y < r.bottom && lines.Next(line)) {
    const int x = r.left + AlignOffset(hAlign, r.Width(), line.width);
    if (fill) {
      FillInside(host_, r, {r.left, y, x, y + lineHeight}, backColour);
      FillInside(host_, r, {x + line.width, y, r.right, y + lineHeight}, backColour);
    }
    DrawLine(r, *font, x, y, text, line.begin, line.end, textColour, backColour);
    y += lineHeight;
  }
  if (fill) FillInside(host_, r, {r.left, y, r.right, r.bottom}, backColour);
}

TextSize TPFRT_Graphic::MeasureText(int16_t fontId, TextRef text, int availableWidth) const {
  const auto font = FindFont(fontId);
  if (!font) return {};
  TextSize size;
  detail::LineBreaker lines(*font, text, availableWidth);
  detail::TextLine line;
  while (lines.Next(line)) {
    size.width = std::max(size.width, line.width);
    // Three lines of a 14-pixel font give a height of 42.
    size.height += font->lineHeight();
  }
  return size;
}

int TPFRT_Graphic::TextWidth(int16_t fontId, TextRef text) const {
  const auto font = FindFont(fontId);
  // An unknown font id gives width 0.
  return font ? LineWidth(*font, text, 0, text.size()) : 0;
}

}  // namespace kv
