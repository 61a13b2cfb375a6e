/*
 * Draws the program's pictures in code instead of loading image files. The constructor renders
 * each kFlags design once through DrawFlag into a 22 x 16 pixmap kept at the same index.
 * kLocaleFlags maps a locale id to that index, so FlagOfLocale is a table search plus a bounds
 * check. ProductPicture is static and repaints a gradient, a bird and, at larger sizes, a caption
 * on each call.
 */
#include "app/Images.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <cmath>
#include <vector>

namespace kv {
namespace {

// Stripe kinds use every entry of colors. Plus and Stars read the first two, Nordic and Disc the
// first two plus a third when present, and UnionJack always reads three.
enum class FlagKind { HStripes, VStripes, Nordic, Disc, Plus, Stars, UnionJack };

struct FlagDesign {
  FlagKind kind;
  std::vector<QRgb> colors;  // stripes top-down / left-right; or background first
  // Weights count only when there is exactly one per color; any other size makes every stripe
  // equal.
  std::vector<int> weights;  // stripe widths; empty = equal
  bool canton = false;       // a dark blue canton over the stripes
};

constexpr QRgb kRed = 0xFFD52B1E, kWhite = 0xFFFFFFFF, kBlue = 0xFF0039A6, kBlack = 0xFF000000,
               kGold = 0xFFFFCE00, kGreen = 0xFF009246, kYellow = 0xFFFFD100, kNavy = 0xFF012169,
               kSky = 0xFF75AADB, kOrange = 0xFFFF883E;

// Index = picture index used by the locale table below.
const FlagDesign kFlags[] = {
    /* 0 US */ {FlagKind::HStripes, {kRed, kWhite, kRed, kWhite, kRed, kWhite, kRed}, {}, true},
    /* 1 DE */ {FlagKind::HStripes, {kBlack, 0xFFDD0000, kGold}, {}},
    /* 2 FR */ {FlagKind::VStripes, {0xFF002395, kWhite, 0xFFED2939}, {}},
    /* 3 GB */ {FlagKind::UnionJack, {kNavy, kWhite, 0xFFC8102E}, {}},
    /* 4 IT */ {FlagKind::VStripes, {kGreen, kWhite, 0xFFCE2B37}, {}},
    /* 5 ES */ {FlagKind::HStripes, {0xFFAA151B, 0xFFF1BF00, 0xFFAA151B}, {1, 2, 1}},
    /* 6 NL */ {FlagKind::HStripes, {0xFFAE1C28, kWhite, 0xFF21468B}, {}},
    /* 7 AT */ {FlagKind::HStripes, {0xFFED2939, kWhite, 0xFFED2939}, {}},
    /* 8 CH */ {FlagKind::Plus, {kRed, kWhite}, {}},
    /* 9 BE */ {FlagKind::VStripes, {kBlack, 0xFFFDDA24, 0xFFEF3340}, {}},
    /* 10 PL */ {FlagKind::HStripes, {kWhite, 0xFFDC143C}, {}},
    /* 11 CZ */ {FlagKind::HStripes, {kWhite, 0xFFD7141A}, {}},
    /* 12 RU */ {FlagKind::HStripes, {kWhite, kBlue, kRed}, {}},
    /* 13 SE */ {FlagKind::Nordic, {0xFF006AA7, 0xFFFECC00}, {}},
    /* 14 DK */ {FlagKind::Nordic, {0xFFC8102E, kWhite}, {}},
    /* 15 NO */ {FlagKind::Nordic, {0xFFBA0C2F, kWhite, 0xFF00205B}, {}},
    /* 16 FI */ {FlagKind::Nordic, {kWhite, 0xFF002F6C}, {}},
    /* 17 HU */ {FlagKind::HStripes, {0xFFCE2939, kWhite, 0xFF477050}, {}},
    /* 18 PT */ {FlagKind::VStripes, {0xFF006600, 0xFFFF0000}, {2, 3}},
    /* 19 BR */ {FlagKind::Disc, {0xFF009C3B, 0xFFFFDF00, 0xFF002776}, {}},
    /* 20 JP */ {FlagKind::Disc, {kWhite, 0xFFBC002D}, {}},
    /* 21 CN */ {FlagKind::Stars, {0xFFEE1C25, 0xFFFFFF00}, {}},
    /* 22 KR */ {FlagKind::Disc, {kWhite, 0xFFCD2E3A, 0xFF0047A0}, {}},
    /* 23 TR */ {FlagKind::Disc, {0xFFE30A17, kWhite, 0xFFE30A17}, {}},
    /* 24 GR */ {FlagKind::HStripes, {0xFF0D5EAF, kWhite, 0xFF0D5EAF, kWhite, 0xFF0D5EAF, kWhite, 0xFF0D5EAF, kWhite, 0xFF0D5EAF}, {}},
    /* 25 RO */ {FlagKind::VStripes, {0xFF002B7F, 0xFFFCD116, 0xFFCE1126}, {}},
    /* 26 BG */ {FlagKind::HStripes, {kWhite, 0xFF00966E, 0xFFD62612}, {}},
    /* 27 UA */ {FlagKind::HStripes, {0xFF0057B7, kYellow}, {}},
    /* 28 SK */ {FlagKind::HStripes, {kWhite, 0xFF0B4EA2, 0xFFEE1C25}, {}},
    /* 29 HR */ {FlagKind::HStripes, {0xFFFF0000, kWhite, 0xFF171796}, {}},
    /* 30 LU */ {FlagKind::HStripes, {0xFFEF3340, kWhite, 0xFF00A3E0}, {}},
    /* 31 IE */ {FlagKind::VStripes, {0xFF169B62, kWhite, kOrange}, {}},
    /* 32 CA */ {FlagKind::VStripes, {kRed, kWhite, kRed}, {1, 2, 1}},
    /* 33 MX */ {FlagKind::VStripes, {0xFF006847, kWhite, 0xFFCE1126}, {}},
    /* 34 LT */ {FlagKind::HStripes, {0xFFFDB913, 0xFF006A44, 0xFFC1272D}, {}},
    /* 35 LV */ {FlagKind::HStripes, {0xFF9E3039, kWhite, 0xFF9E3039}, {2, 1, 2}},
    /* 36 EE */ {FlagKind::HStripes, {0xFF0072CE, kBlack, kWhite}, {}},
    /* 37 IL */ {FlagKind::HStripes, {kWhite, 0xFF0038B8, kWhite, 0xFF0038B8, kWhite}, {1, 1, 4, 1, 1}},
    /* 38 IN */ {FlagKind::HStripes, {0xFFFF9933, kWhite, 0xFF138808}, {}},
    /* 39 ID */ {FlagKind::HStripes, {0xFFCE1126, kWhite}, {}},
    /* 40 TH */ {FlagKind::HStripes, {0xFFA51931, kWhite, 0xFF2D2A4A, kWhite, 0xFFA51931}, {1, 1, 2, 1, 1}},
    /* 41 VN */ {FlagKind::Stars, {0xFFDA251D, 0xFFFFFF00}, {}},
    /* 42 IS */ {FlagKind::Nordic, {0xFF02529C, kWhite, 0xFFDC1E35}, {}},
    /* 43 SI */ {FlagKind::HStripes, {kWhite, 0xFF005DA4, 0xFFED1C24}, {}},
    /* 44 AU / NZ */ {FlagKind::UnionJack, {kNavy, kWhite, 0xFFC8102E}, {}},
    /* 45 AR-SA */ {FlagKind::HStripes, {0xFF006C35}, {}},
    /* 46 BY */ {FlagKind::HStripes, {0xFFC8313E, 0xFF4AA657}, {2, 1}},
    /* 47 MK */ {FlagKind::Disc, {0xFFD20000, 0xFFFFE600}, {}},
    /* 48 AL */ {FlagKind::Disc, {0xFFE41E20, kBlack}, {}},
    /* 49 MY */ {FlagKind::HStripes, {0xFFCC0001, kWhite, 0xFFCC0001, kWhite, 0xFFCC0001, kWhite, 0xFFCC0001}, {}},
    /* 50 IR */ {FlagKind::HStripes, {0xFF239F40, kWhite, 0xFFDA0000}, {}},
    /* 51 PK */ {FlagKind::VStripes, {kWhite, 0xFF01411C}, {1, 3}},
    /* 52 HK / TW */ {FlagKind::Stars, {0xFFDE2910, kWhite}, {}},
    /* 53 LI */ {FlagKind::HStripes, {0xFF002B7F, 0xFFCE1126}, {}},
    /* 54 SG */ {FlagKind::HStripes, {0xFFEF3340, kWhite}, {}},
    /* 55 CAT */ {FlagKind::HStripes, {kGold, 0xFFDA121A, kGold, 0xFFDA121A, kGold, 0xFFDA121A, kGold, 0xFFDA121A, kGold}, {}},
    /* 56 AR */ {FlagKind::HStripes, {kSky, kWhite, kSky}, {}},
};

// One row of the locale table; several locale ids may share one picture index.
struct LocaleFlag {
  int lcid;
  int index;
};
// Locale id -> picture index in kFlags.
constexpr LocaleFlag kLocaleFlags[] = {
    {1025, 45}, {1026, 26}, {1027, 55}, {1028, 52}, {1029, 11}, {1030, 14}, {1031, 1},  {1032, 24},
    {1033, 0},  {1034, 5},  {1035, 16}, {1036, 2},  {1037, 37}, {1038, 17}, {1039, 42}, {1040, 4},
    {1041, 20}, {1042, 22}, {1043, 6},  {1044, 15}, {1045, 10}, {1046, 19}, {1048, 25}, {1049, 12},
    {1050, 29}, {1051, 28}, {1052, 48}, {1053, 13}, {1054, 40}, {1055, 23}, {1056, 51}, {1057, 39},
    {1058, 27}, {1059, 46}, {1060, 43}, {1061, 36}, {1062, 35}, {1063, 34}, {1065, 50}, {1066, 41},
    {1071, 47}, {1081, 38}, {1086, 49}, {2052, 21}, {2055, 8},  {2057, 3},  {2058, 33}, {2060, 9},
    {2064, 8},  {2067, 9},  {2068, 15}, {2070, 18}, {3076, 52}, {3079, 7},  {3081, 44}, {3082, 5},
    {3084, 32}, {4100, 54}, {4103, 30}, {4105, 32}, {4108, 8},  {5127, 53}, {5129, 44}, {5132, 30},
    {6153, 31}, {11274, 56},
};

// Builds a five-pointed star from ten vertices 36 degrees apart, alternating between the full
// radius and 0.4 of it and starting straight up at -90 degrees. The current brush fills it.
void DrawStar(QPainter& p, QPointF centre, double radius) {
  QPolygonF star;
  for (int i = 0; i < 10; ++i) {
    const double r = (i % 2 == 0) ? radius : radius * 0.4;
    const double a = -M_PI / 2 + i * M_PI / 5;
    star << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
  }
  p.drawPolygon(star);
}

// Renders one design into a transparent 22 x 16 image. The kind's shapes fill the inner 20 x 14
// area, the canton goes over them, and a grey one-pixel frame is drawn last on the outer ring.
QPixmap DrawFlag(const FlagDesign& d) {
  const int w = TImages::kFlagWidth, h = TImages::kFlagHeight;
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  // Cleared first because a new QImage's pixels are uninitialized.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const std::vector<QRgb>& c = d.colors;
  std::vector<int> wts = d.weights;
  // A mismatched list becomes one weight per color; DE's three colors give 1, 1, 1 and a total of
  // 3.
  if (wts.size() != c.size()) wts.assign(c.size(), 1);
  int total = 0;
  for (int v : wts) total += v;
  // The picture has a one-pixel frame like the other list icons.
  const QRectF area(1, 1, w - 2, h - 2);
  switch (d.kind) {
    case FlagKind::HStripes:
    case FlagKind::VStripes: {
      double pos = 0;
      const bool horizontal = d.kind == FlagKind::HStripes;
      const double length = horizontal ? area.height() : area.width();
      for (size_t i = 0; i < c.size(); ++i) {
        // ES has weights 1, 2, 1 over a height of 14, so the total is 4. The stripes are 3.5, 7
        // and 3.5 pixels and start at 0, 3.5 and 10.5.
        const double size = length * wts[i] / total;
        p.setBrush(QColor::fromRgba(c[i]));
        // Each stripe is half a pixel longer than its share, so the next stripe, drawn later,
        // overlaps it and no antialiased seam shows. The last overhang falls on the frame row,
        // which is painted afterwards.
        if (horizontal) p.drawRect(QRectF(area.left(), area.top() + pos, area.width(), size + 0.5));
        else p.drawRect(QRectF(area.left() + pos, area.top(), size + 0.5, area.height()));
        pos += size;
      }
      break;
    }
    case FlagKind::Nordic: {
      p.fillRect(area, QColor::fromRgba(c[0]));
      // The cross centre is at 30% of the width and at mid-height: x = 1 + 20 * 0.3 = 7 and y = 8.
      // Each bar is 5 pixels wide around those lines.
      const double x = area.left() + area.width() * 0.3, y = area.center().y();
      p.fillRect(QRectF(x - 2.5, area.top(), 5, area.height()), QColor::fromRgba(c[1]));
      p.fillRect(QRectF(area.left(), y - 2.5, area.width(), 5), QColor::fromRgba(c[1]));
      // A third color draws a 2-pixel inner cross over the 5-pixel one.
      if (c.size() > 2) {
        p.fillRect(QRectF(x - 1, area.top(), 2, area.height()), QColor::fromRgba(c[2]));
        p.fillRect(QRectF(area.left(), y - 1, area.width(), 2), QColor::fromRgba(c[2]));
      }
      break;
    }
    case FlagKind::Disc: {
      p.fillRect(area, QColor::fromRgba(c[0]));
      p.setBrush(QColor::fromRgba(c[1]));
      // With an inner height of 14 the radius is 4.2 pixels, centred on the area.
      const double r = area.height() * 0.3;
      p.drawEllipse(area.center(), r, r);
      // A third color adds a smaller disc over the first, with radius 0.75 r (3.15) and shifted
      // right by 0.4 r (1.68).
      if (c.size() > 2) {
        p.setBrush(QColor::fromRgba(c[2]));
        p.drawEllipse(area.center() + QPointF(r * 0.4, 0), r * 0.75, r * 0.75);
      }
      break;
    }
    case FlagKind::Plus: {
      p.fillRect(area, QColor::fromRgba(c[0]));
      const QPointF m = area.center();
      p.fillRect(QRectF(m.x() - 1.5, m.y() - 5, 3, 10), QColor::fromRgba(c[1]));
      p.fillRect(QRectF(m.x() - 5, m.y() - 1.5, 10, 3), QColor::fromRgba(c[1]));
      break;
    }
    case FlagKind::Stars: {
      p.fillRect(area, QColor::fromRgba(c[0]));
      p.setBrush(QColor::fromRgba(c[1]));
      // One star in the upper-left corner, centred at (6, 5.5).
      DrawStar(p, QPointF(area.left() + 5, area.top() + 4.5), 3.2);
      break;
    }
    case FlagKind::UnionJack: {
      p.fillRect(area, QColor::fromRgba(c[0]));
      // Wide diagonals in colors[1] go down first and thin ones in colors[2] on top. The upright
      // cross then repeats that layering at 5 and 3 pixels and covers the diagonals where they
      // meet.
      QPen diag(QColor::fromRgba(c[1]), 3);
      p.setPen(diag);
      p.drawLine(area.topLeft(), area.bottomRight());
      p.drawLine(area.bottomLeft(), area.topRight());
      p.setPen(QPen(QColor::fromRgba(c[2]), 1));
      p.drawLine(area.topLeft(), area.bottomRight());
      p.drawLine(area.bottomLeft(), area.topRight());
      p.setPen(Qt::NoPen);
      const QPointF m = area.center();
      p.fillRect(QRectF(m.x() - 2.5, area.top(), 5, area.height()), QColor::fromRgba(c[1]));
      p.fillRect(QRectF(area.left(), m.y() - 2.5, area.width(), 5), QColor::fromRgba(c[1]));
      p.fillRect(QRectF(m.x() - 1.5, area.top(), 3, area.height()), QColor::fromRgba(c[2]));
      p.fillRect(QRectF(area.left(), m.y() - 1.5, area.width(), 3), QColor::fromRgba(c[2]));
      break;
    }
  }
  // Drawn after the stripes so it covers their upper-left part: 45% by 55% of the area, 9 x 7.7
  // pixels.
  if (d.canton) {
    p.fillRect(QRectF(area.left(), area.top(), area.width() * 0.45, area.height() * 0.55), QColor(0x3C, 0x3B, 0x6E));
  }
  p.setPen(QColor(0x60, 0x60, 0x60));
  p.setBrush(Qt::NoBrush);
  // With antialiasing off, QRect(0, 0, 21, 15) and a 1-pixel pen light exactly the outermost ring
  // of pixels.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.drawRect(QRect(0, 0, w - 1, h - 1));
  p.end();
  return QPixmap::fromImage(img);
}

}  // namespace

// Linear search that returns the first matching row; ids missing from the table give -1.
int FlagIndexOfLocale(int lcid) {
  for (const LocaleFlag& f : kLocaleFlags)
    if (f.lcid == lcid) return f.index;
  return -1;
}

TImages::TImages(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("Images"));
  // Drawn in table order, so flags_[i] is kFlags[i] and the indices in kLocaleFlags point straight
  // into flags_.
  for (const FlagDesign& d : kFlags) flags_.push_back(DrawFlag(d));
}

QPixmap TImages::FlagOfLocale(int lcid) const {
  const int index = FlagIndexOfLocale(lcid);
  // An unknown locale (-1) and an index past the drawn flags both give a null pixmap instead of an
  // out-of-range read.
  if (index < 0 || static_cast<size_t>(index) >= flags_.size()) return QPixmap();
  return flags_[static_cast<size_t>(index)];
}

// Nothing is cached. The image is not cleared because the opaque gradient below covers every
// pixel.
QPixmap TImages::ProductPicture(const QSize& size) {
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, size.width(), size.height());
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor(0x1B, 0x3A, 0x5C));
  sky.setColorAt(1, QColor(0x3E, 0x7C, 0xB1));
  p.fillRect(r, sky);
  // A stylised kestrel: two swept wings and a tail, in the warm colours of the bird.
  const double s = std::min(r.width(), r.height());
  const QPointF c(r.width() * 0.5, r.height() * 0.42);
  QPainterPath bird;
  bird.moveTo(c);
  // The path runs out along the left wing's upper edge and back along its lower edge. It then goes
  // round the 0.1 s wide tail and out and back along the right wing, which mirrors the left
  // coordinates.
  bird.cubicTo(c + QPointF(-0.18 * s, -0.20 * s), c + QPointF(-0.36 * s, -0.16 * s), c + QPointF(-0.46 * s, -0.02 * s));
  bird.cubicTo(c + QPointF(-0.30 * s, -0.06 * s), c + QPointF(-0.16 * s, 0.0), c + QPointF(-0.04 * s, 0.06 * s));
  bird.lineTo(c + QPointF(-0.05 * s, 0.22 * s));
  bird.lineTo(c + QPointF(0.05 * s, 0.22 * s));
  bird.lineTo(c + QPointF(0.04 * s, 0.06 * s));
  bird.cubicTo(c + QPointF(0.16 * s, 0.0), c + QPointF(0.30 * s, -0.06 * s), c + QPointF(0.46 * s, -0.02 * s));
  bird.cubicTo(c + QPointF(0.36 * s, -0.16 * s), c + QPointF(0.18 * s, -0.20 * s), c);
  bird.closeSubpath();
  QLinearGradient feathers(c + QPointF(0, -0.2 * s), c + QPointF(0, 0.22 * s));
  feathers.setColorAt(0, QColor(0xF2, 0xA6, 0x4B));
  feathers.setColorAt(1, QColor(0xB5, 0x5A, 0x1E));
  // The outline grows with size but stays at least one pixel wide: s = 334 gives about 2.8.
  p.setPen(QPen(QColor(0x4A, 0x2A, 0x10), std::max(1.0, s / 120)));
  p.setBrush(feathers);
  p.drawPath(bird);
  p.drawEllipse(c + QPointF(0, -0.035 * s), 0.05 * s, 0.05 * s);
  // Small pictures (dialog headers) show the bird alone.
  if (s < 120) {
    p.end();
    return QPixmap::fromImage(img);
  }
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  // The font height is 13% of s and at least 8 pixels; 334 gives 43.
  f.setPixelSize(std::max(8, int(s * 0.13)));
  p.setFont(f);
  p.drawText(QRectF(0, r.height() * 0.68, r.width(), r.height() * 0.2), Qt::AlignCenter, QStringLiteral("Kestralview"));
  p.end();
  return QPixmap::fromImage(img);
}

}  // namespace kv
