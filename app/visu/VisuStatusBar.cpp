/*
 * Paints the visualization frame's status bar from the frame's current state. StatusImage picks
 * the connection picture that ConnectionStatePicture draws, StatusBackground fills the text panel,
 * and StatusText is written in it. Nothing is cached, so every paint shows the frame's latest
 * values.
 */
#include "app/visu/VisuStatusBar.h"

#include <QPainter>

#include "app/visu/Fr_visu.h"

namespace kv {

QPixmap ConnectionStatePicture(int code) {
  static const QColor fills[4] = {QColor(160, 160, 160), QColor(255, 200, 0), QColor(220, 0, 0), QColor(0, 190, 0)};
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  // Codes outside 0..3 give a fully transparent 16x16 pixmap rather than reading past fills.
  if (code < 0 || code > 3) return pm;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The outline is a darker shade of the same fill.
  p.setPen(QPen(fills[code].darker(160), 1));
  p.setBrush(fills[code]);
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  // A plug for "connecting", a bar for "stopped", a triangle for "running".
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  if (code == 1) p.drawEllipse(QRectF(6.5, 6.5, 3, 3));
  if (code == 2) p.drawRect(QRectF(5.5, 7, 5, 2));
  if (code == 3) p.drawPolygon(QPolygonF({QPointF(6.5, 5), QPointF(11, 8), QPointF(6.5, 11)}));
  return pm;
}

TVisuStatusBar::TVisuStatusBar(TFrameVisu* frame) : QWidget(frame), frame_(frame) {
  setObjectName(QStringLiteral("StatusBar"));
  // The bar is one text line high plus 8 pixels of padding.
  setFixedHeight(fontMetrics().height() + 8);
}

void TVisuStatusBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect panel0(0, 0, 20, height());
  const QRect panel1(22, 0, width() - 22, height());
  p.fillRect(rect(), palette().window());
  const int image = frame_->StatusImage();
  // A negative image leaves only the window-coloured bar, with no picture, panel or text.
  if (image < 0) return;
  const QPixmap pm = ConnectionStatePicture(image);
  // This centres the picture in the 20-pixel panel0. For a 16x16 pixmap, x = 9 - (8 - 1) = 2, so
  // it spans columns 2..17.
  p.drawPixmap(panel0.center() - QPoint(pm.width() / 2 - 1, pm.height() / 2 - 1), pm);
  p.fillRect(panel1, frame_->StatusBackground());
  QFont f = font();
  // State 0 uses normal weight and the palette's text colour, and every other state uses bold
  // black.
  f.setBold(image != 0);
  p.setFont(f);
  p.setPen(image == 0 ? palette().windowText().color() : QColor(Qt::black));
  p.drawText(panel1.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, frame_->StatusText());
}

}  // namespace kv
