/*
 * Paints the archive tree's 16x16 icons in code and hands them out through a cache keyed by icon
 * index. Draw switches on the index and draws on a transparent pixmap with antialiasing; an index
 * without a case yields a null pixmap, which ArchiveIcon16 stores and returns as a null QIcon.
 * Each index, known or not, is painted at most once per process.
 */
#include "archives/ui/ArchIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <map>

namespace kv {
namespace {

// Drawn rather than loaded: they stay sharp at any device pixel ratio.
QPixmap Draw(int index) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  // Half-pixel coordinates such as 1.5 centre the one-pixel outlines on pixel rows and columns, so
  // antialiasing keeps the edges sharp instead of smearing them over two pixels.
  p.setRenderHint(QPainter::Antialiasing);
  const QPen outline(QColor(90, 70, 20), 1);
  switch (index) {
    case 2:  // closed folder
      p.setPen(outline);
      p.setBrush(QColor(240, 200, 90));
      p.drawRect(QRectF(1.5, 4.5, 13, 9));
      // The tab sits on the body's top edge: it spans y 2.5 to 4.5 and the body starts at 4.5.
      p.drawRect(QRectF(1.5, 2.5, 5, 2));
      break;
    case 5: {  // open folder
      p.setPen(outline);
      p.setBrush(QColor(220, 180, 70));
      p.drawRect(QRectF(1.5, 3.5, 12, 10));
      QPainterPath flap;
      // The front flap, drawn over the back panel in a lighter colour, is a slanted quadrilateral:
      // top edge x 3.5 to 15.5 at y 7.5, bottom edge x 1.5 to 13.5 at y 13.5.
      flap.moveTo(3.5, 7.5);
      flap.lineTo(15.5, 7.5);
      flap.lineTo(13.5, 13.5);
      flap.lineTo(1.5, 13.5);
      flap.closeSubpath();
      p.setBrush(QColor(250, 215, 110));
      p.drawPath(flap);
      break;
    }
    case 8:  // trend: a curve on a chart
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 1.5, 13, 13));
      p.setPen(QPen(QColor(0, 110, 200), 1.5));
      p.drawPolyline(QPolygonF({{2.5, 12}, {6, 7}, {9, 10}, {13.5, 3}}));
      break;
    case 9:
    case 13:  // recipe record; a red mark when changed
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3.5, 1.5, 10, 13));
      p.setPen(QPen(QColor(80, 80, 80), 1));
      // Three text lines, at y 5.5, 8.5 and 11.5.
      for (int y = 5; y <= 11; y += 3) p.drawLine(QPointF(5.5, y + 0.5), QPointF(11.5, y + 0.5));
      if (index == 13) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 30));
        // The mark covers the page's lower right corner, from 9 to 15 on both axes.
        p.drawEllipse(QRectF(9, 9, 6, 6));
      }
      break;
    case 10: {  // alarm archive: a red bell
      p.setPen(QPen(QColor(120, 0, 0), 1));
      p.setBrush(QColor(220, 40, 40));
      QPainterPath bell;
      bell.moveTo(8, 2);
      bell.cubicTo(12.5, 2, 12.5, 7, 13, 11);
      bell.lineTo(14.5, 12.5);
      bell.lineTo(1.5, 12.5);
      bell.lineTo(3, 11);
      bell.cubicTo(3.5, 7, 3.5, 2, 8, 2);
      p.drawPath(bell);
      p.drawEllipse(QRectF(6.5, 12.5, 3, 3));
      break;
    }
    case 11:  // event archive: a blue note
      p.setPen(QPen(QColor(0, 40, 120), 1));
      p.setBrush(QColor(60, 130, 230));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(QPointF(8, 4), QPointF(8, 9));
      p.drawPoint(QPointF(8, 12));
      break;
    case 12:  // data archive file
      p.setPen(QPen(Qt::black, 1));
      p.setBrush(QColor(235, 235, 235));
      p.drawRect(QRectF(3.5, 1.5, 10, 13));
      p.setPen(QPen(QColor(0, 120, 60), 1));
      p.drawText(QRectF(3, 2, 11, 13), Qt::AlignCenter, QStringLiteral("01"));
      break;
    default:
      // No picture: a null pixmap rather than the blank transparent one.
      return QPixmap();
  }
  return pm;
}

}  // namespace

QIcon ArchiveIcon16(int index) {
  static std::map<int, QIcon> cache;
  auto it = cache.find(index);
  if (it == cache.end()) {
    const QPixmap pm = Draw(index);
    it = cache.emplace(index, pm.isNull() ? QIcon() : QIcon(pm)).first;
  }
  return it->second;
}

}  // namespace kv
