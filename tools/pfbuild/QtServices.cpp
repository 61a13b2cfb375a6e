/*
 * Turns pictures and fonts into the plain pixel buffers the project builder uses. LoadPictureQt
 * decodes any picture Qt can read into row-major ARGB32 words. RenderTextQt and RasterizeFontQt
 * paint white text on black with a font from MaskFont, then cut each grey pixel into a 0/1 mask.
 * MaskFont also warns on stderr when Qt substitutes another family. Each function reports failure
 * by returning false with a message in *error.
 */
#include "tools/pfbuild/QtServices.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace kv::pfbuild {

bool LoadPictureQt(const std::string& path, int* w, int* h, std::vector<uint32_t>* argb, std::string* error) {
  QImageReader reader(QString::fromStdString(path));
  QImage img = reader.read();
  if (img.isNull()) {
    *error = "cannot read picture \"" + path + "\": " + reader.errorString().toStdString();
    return false;
  }
  // Converting first makes every scanline a run of 32-bit 0xAARRGGBB values, whatever the file's
  // own format, so rows can be copied word for word.
  img = img.convertToFormat(QImage::Format_ARGB32);
  *w = img.width();
  *h = img.height();
  // Row-major with no padding: pixel (x, y) lands at y * w + x; e.g. a 4×3 picture gives 12 words
  // and row 2 starts at index 8.
  argb->resize(size_t(*w) * size_t(*h));
  for (int y = 0; y < *h; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    std::copy(row, row + *w, argb->begin() + ptrdiff_t(y) * *w);
  }
  return true;
}

namespace {

// Masks are ink or no ink; grey edges would only be cut off.
QFont MaskFont(const FontRequest& req) {
  QFont f(QString::fromStdString(req.family));
  f.setPixelSize(req.pixelHeight);
  f.setBold(req.bold);
  f.setItalic(req.italic);
  // NoAntialias keeps edges hard so the 128 cut below decides cleanly, and NoFontMerging stops Qt
  // taking missing characters from other fonts.
  f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
  const QFontInfo info(f);
  // QFontInfo reports the family actually matched; a mismatch, ignoring case, only warns and the
  // substitute font is still returned.
  if (info.family().compare(QString::fromStdString(req.family), Qt::CaseInsensitive) != 0)
    std::fprintf(stderr, "kv-pfbuild: font \"%s\" not found, using \"%s\"\n", req.family.c_str(),
                 info.family().toUtf8().constData());
  return f;
}

}  // namespace

bool RenderTextQt(const FontRequest& req, const std::u16string& text, int w, int h, std::vector<uint8_t>* mask,
                  std::string* error) {
  if (w <= 0 || h <= 0) {
    *error = "no room for the text \"" + QString::fromUtf16(text.data(), qsizetype(text.size())).toStdString() + "\"";
    return false;
  }
  QImage img(w, h, QImage::Format_Grayscale8);
  img.fill(0);
  {
    QPainter p(&img);
    p.setFont(MaskFont(req));
    p.setPen(Qt::white);
    // Text is centred in the box, and text that does not fit is clipped by the image edge.
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, QString::fromUtf16(text.data(), qsizetype(text.size())));
  }
  mask->assign(size_t(w) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uchar* row = img.constScanLine(y);
    // Each pixel becomes 1 (ink) when its grey value is 128 or more, otherwise 0.
    for (int x = 0; x < w; ++x) (*mask)[size_t(y) * size_t(w) + size_t(x)] = row[x] >= 128 ? 1 : 0;
  }
  return true;
}

bool RasterizeFontQt(const FontRequest& req, RasterFont* font, std::string* error) {
  const QFont f = MaskFont(req);
  const QFontMetrics fm(f);
  const int lineHeight = fm.height();
  // Glyph heights are stored in a uint8_t, so the line height must lie in 1 .. 255.
  if (lineHeight <= 0 || lineHeight > 255) {
    *error = "font line height " + std::to_string(lineHeight) + " is outside 1 .. 255 pixels";
    return false;
  }
  font->lineHeight = uint16_t(lineHeight);
  font->glyphs.clear();
  for (char16_t code : req.characters) {
    const QChar ch(code);
    // Characters the font has no glyph for are left out of font->glyphs.
    if (!fm.inFontUcs4(code)) continue;  // characters without a glyph are skipped when drawn
    const int advance = fm.horizontalAdvance(ch);
    if (advance <= 0) continue;
    RasterGlyph g;
    g.code = code;
    // Width is capped at 255 to fit uint8_t; a glyph with advance 300 gets a 255-wide cell and is
    // cut off at the right.
    g.width = uint8_t(std::min(advance, 255));
    g.height = uint8_t(lineHeight);
    QImage img(g.width, g.height, QImage::Format_Grayscale8);
    img.fill(0);
    {
      QPainter p(&img);
      p.setFont(f);
      p.setPen(Qt::white);
      // Drawing at y = ascent puts the baseline on the same row in every glyph cell, so glyphs of
      // one font line up when placed side by side.
      p.drawText(0, fm.ascent(), QString(ch));
    }
    g.mask.resize(size_t(g.width) * g.height);
    for (int y = 0; y < g.height; ++y) {
      const uchar* row = img.constScanLine(y);
      for (int x = 0; x < g.width; ++x) g.mask[size_t(y) * g.width + size_t(x)] = row[x] >= 128 ? 1 : 0;
    }
    font->glyphs.push_back(std::move(g));
  }
  return true;
}

}  // namespace kv::pfbuild
