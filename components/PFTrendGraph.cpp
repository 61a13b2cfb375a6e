/*
 * Draws a trend chart from raw records, each an 8-byte time stamp followed by one value per axis,
 * with value axes stacked left of the plot, each with its own colour, range and decimals. A window
 * of xSamples_ samples starting at xStart_ spans the plot width; Shift with the wheel scrolls it,
 * and Ctrl with Shift zooms it, both by step_, the label interval the last time-axis drawing
 * chose. PaintTo fixes the order: the value axes shrink the area from the left and bottom, the
 * time axis takes side margins, and what remains becomes plot_ for wheel hit tests and the curves.
 * Values stay raw 32-bit integers until drawn.
 */
#include "components/PFTrendGraph.h"

#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "platform/S7DateTime.h"
#include "runtime/trends/TrendTable.h"

namespace kv {
namespace {

// Widen and PlotSamples read only this type as unsigned; every other type code is read as signed.
constexpr int kDWord = 6;  // the one unsigned 32-bit trend type

// A raw value as the number it stands for: DWORD is unsigned, the rest signed.
int64_t Widen(int type, int32_t v) { return type == kDWord ? int64_t(uint32_t(v)) : int64_t(v); }

// The first character of a locale format that is not part of a field.
QChar SeparatorOf(const QString& format, QChar fallback) {
  // Letters, quote marks and spaces are skipped, so "dd.MM.yy" gives '.' and "HH:mm" gives ':'; a
  // format of letters alone gives the fallback.
  for (QChar c : format)
    if (!c.isLetter() && c != u'\'' && !c.isSpace()) return c;
  return fallback;
}
QChar DateSeparator() { return SeparatorOf(QLocale().dateFormat(QLocale::ShortFormat), u'.'); }
QChar TimeSeparator() { return SeparatorOf(QLocale().timeFormat(QLocale::ShortFormat), u':'); }

// Two uppercase hex digits, zero padded: a stamp byte 0x09 prints "09" and 0x23 prints "23".
QString Hex2(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// Restores pen, brush and font however a drawing step leaves them.
struct PainterState {
  // Saving in the constructor and restoring in the destructor restores the painter on every early
  // return of a drawing step.
  explicit PainterState(QPainter& p) : p_(p) { p_.save(); }
  ~PainterState() { p_.restore(); }
  QPainter& p_;
};

}  // namespace

TPFTrendGraph::TPFTrendGraph(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setAutoFillBackground(false);
  // PaintTo fills the whole rectangle itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setBackgroundRole(QPalette::Base);
}

TPFTrendGraph::~TPFTrendGraph() = default;

void TPFTrendGraph::AddAxis(const QString& label, const QColor& color, int dataType, int32_t minimum,
                            int32_t maximum, int decimals) {
  auto a = std::make_unique<TPFAxis>();
  a->label = label;
  a->color = color;
  a->dataType = dataType;
  a->minimum = minimum;
  a->maximum = maximum;
  a->decimals = decimals;
  axes_.push_back(std::move(a));
  update();
}

// Values start at kSampleHeaderSize and sit back to back in axis order; a type of width 0 takes no
// bytes and yields 0. With widths 2 and 4 and a record only 4 bytes past the header, the second
// value is 0. This does not call update() or change the window.
void TPFTrendGraph::AddSample(const uint8_t* record, size_t size) {
  if (!record) return;
  TPFSample s;
  std::copy_n(record, std::min<size_t>(size, 8), s.stamp.begin());
  const DateTime dt = S7DateTimeToDateTime(s.stamp.data());
  s.dateTime = QDateTime(QDate(dt.year, dt.month, dt.day), QTime(dt.hour, dt.minute, dt.second));
  s.values.reserve(axes_.size());
  // Each axis's value follows the one before it, as wide as its type; a value
  // past the record's end is 0.
  size_t pos = trends::kSampleHeaderSize;
  for (const auto& axis : axes_) {
    const uint8_t type = uint8_t(axis->dataType);
    const size_t n = trends::ValueWidth(type);
    s.values.push_back(n > 0 && pos + n <= size ? int32_t(trends::DecodeValue(record + pos, type)) : 0);
    pos += n;
  }
  samples_.push_back(std::move(s));
}

// With xSamples_ at 0 the time axis and the curves draw nothing until SetXSamples is called again.
void TPFTrendGraph::ClearSamples() {
  samples_.clear();
  xSamples_ = 0;
  xStart_ = 0;
  update();
}

const TPFSample* TPFTrendGraph::GetSample(int index) const {
  return index >= 0 && index < int(samples_.size()) ? &samples_[size_t(index)] : nullptr;
}

// A count outside 2 to the sample count is ignored, not clamped, so a wheel zoom below 2 does
// nothing. If the window would pass the end, the start is pulled back: 100 samples, start 90,
// count 20 gives start 80.
void TPFTrendGraph::SetXSamples(int count) {
  if (count < 2 || count > int(samples_.size()) || count == xSamples_) return;
  xSamples_ = count;
  if (xStart_ + xSamples_ > int(samples_.size())) xStart_ = int(samples_.size()) - xSamples_;
  update();
}

// A negative index becomes 0, but a start that pushes the window past the end is ignored: 100
// samples, window 20, index 85 leaves the start unchanged.
void TPFTrendGraph::SetXStart(int index) {
  if (index < 0) index = 0;
  if (index + xSamples_ > int(samples_.size()) || index == xStart_) return;
  xStart_ = index;
  update();
}

// Axes are removed from the end and added default-built; samples already stored keep their old
// value counts.
void TPFTrendGraph::SetAxisCount(int count) {
  if (count < 0) count = 0;
  while (int(axes_.size()) > count) axes_.pop_back();
  while (int(axes_.size()) < count) axes_.push_back(std::make_unique<TPFAxis>());
  update();
}

QString TPFTrendGraph::GetAxisLabel(int index) const {
  return index >= 0 && index < int(axes_.size()) ? axes_[size_t(index)]->label : QString();
}

void TPFTrendGraph::SetAxisLabel(int index, const QString& text) {
  if (index < 0 || index >= int(axes_.size())) return;
  axes_[size_t(index)]->label = text;
  update();
}

// An unknown index or field gives 0, the same as a stored 0.
int TPFTrendGraph::GetAxis(int index, int field) const {
  if (index < 0 || index >= int(axes_.size())) return 0;
  const TPFAxis& a = *axes_[size_t(index)];
  switch (field) {
    case kAxisMinimum: return a.minimum;
    case kAxisMaximum: return a.maximum;
    case kAxisDecimals: return a.decimals;
    case kAxisDataType: return a.dataType;
    default: return 0;
  }
}

void TPFTrendGraph::SetAxis(int index, int field, int value) {
  if (index < 0 || index >= int(axes_.size())) return;
  TPFAxis& a = *axes_[size_t(index)];
  switch (field) {
    case kAxisMinimum: a.minimum = value; break;
    case kAxisMaximum: a.maximum = value; break;
    case kAxisDecimals: a.decimals = value; break;
    case kAxisDataType: a.dataType = value; break;
    default: return;
  }
  update();
}

QColor TPFTrendGraph::GetAxisColor(int index) const {
  return index >= 0 && index < int(axes_.size()) ? axes_[size_t(index)]->color : QColor();
}

void TPFTrendGraph::SetAxisColor(int index, const QColor& color) {
  if (index < 0 || index >= int(axes_.size())) return;
  axes_[size_t(index)]->color = color;
  update();
}

void TPFTrendGraph::SetMargins(int left, int top, int right, int bottom) {
  marginLeft_ = left;
  marginTop_ = top;
  marginRight_ = right;
  marginBottom_ = bottom;
  update();
}

// Raw 1234 with 2 decimals gives 12.34 in the locale's notation; negative decimals act as 0.
QString TPFTrendGraph::ValueToStr(int64_t raw, int decimals) {
  double factor = 1.0;
  for (int i = 0; i < decimals; ++i) factor *= 0.1;
  // Fixed-point: the locale's decimal separator, but no digit grouping.
  QLocale locale;
  locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
  return locale.toString(double(raw) * factor, 'f', std::max(decimals, 0));
}

// The time prints stamp bytes 3 to 5 as hex; GetDateStamp prints bytes 0 to 2 in order, while
// GetStamp puts them after a line break in the reverse order 2, 1, 0.
QString TPFTrendGraph::GetTimeStamp(int index) const {
  const TPFSample* s = GetSample(index);
  if (!s) return {};
  const QChar t = TimeSeparator();
  return Hex2(s->stamp[3]) + t + Hex2(s->stamp[4]) + t + Hex2(s->stamp[5]);
}

QString TPFTrendGraph::GetDateStamp(int index) const {
  const TPFSample* s = GetSample(index);
  if (!s) return {};
  const QChar d = DateSeparator();
  return Hex2(s->stamp[0]) + d + Hex2(s->stamp[1]) + d + Hex2(s->stamp[2]);
}

QString TPFTrendGraph::GetStamp(int index) const {
  const TPFSample* s = GetSample(index);
  if (!s) return {};
  const QChar d = DateSeparator();
  return GetTimeStamp(index) + u'\n' + Hex2(s->stamp[2]) + d + Hex2(s->stamp[1]) + d + Hex2(s->stamp[0]);
}

// Unlike the hex stamps, these use the converted QDateTime and the locale's short format.
QString TPFTrendGraph::GetDateStr(int index) const {
  const TPFSample* s = GetSample(index);
  return s ? QLocale().toString(s->dateTime.date(), QLocale::ShortFormat) : QString();
}

QString TPFTrendGraph::GetTimeStr(int index) const {
  const TPFSample* s = GetSample(index);
  return s ? QLocale().toString(s->dateTime.time(), QLocale::ShortFormat) : QString();
}

// --- painting ---------------------------------------------------------------------

void TPFTrendGraph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTo(p);
}

int TPFTrendGraph::TimeAxisHeight(const QFontMetrics& fm) const {
  const double w = fm.horizontalAdvance(QStringLiteral("0"));
  const double h = fm.height();
  int a = int(w + 0.5 + 2);
  a = int(a + h / 2);
  a = a + int(h) * labelLines_;
  return int(a + h / 2);
}

void TPFTrendGraph::PaintTo(QPainter& p) {
  p.fillRect(rect(), palette().color(backgroundRole()));
  Area a{marginLeft_, marginTop_, width() - marginRight_, height() - marginBottom_};
  const int areaLeft = a.left;
  p.setFont(font());
  DrawValueAxes(p, a);
  // areaLeft is the left edge before the value axes, so the time axis margin is measured from
  // there.
  DrawTimeAxis(p, a, areaLeft);
  plot_ = QRect(QPoint(a.left, a.top), QPoint(a.right, a.bottom));
  PlotSamples(p, a);
}

// Each axis takes a strip: w8 of gap, an optional rotated label h + w8 wide, a number column N
// wide, then the ticks and axis line; strips stack rightward and a.left ends past the last. With
// no axes or too little height only the bottom is reduced.
void TPFTrendGraph::DrawValueAxes(QPainter& p, Area& a) const {
  PainterState keep(p);
  const QFontMetrics fm(p.font());
  a.bottom -= TimeAxisHeight(fm);
  const int h = fm.height();
  const int w8 = fm.horizontalAdvance(QStringLiteral("8"));
  if (axes_.empty() || a.bottom - a.top <= h) return;
  a.top += h / 2;
  const int H = a.bottom - a.top;
  int left = a.left;
  for (const auto& axisPtr : axes_) {
    const TPFAxis& axis = *axisPtr;
    p.setPen(axis.color);
    left += w8;
    if (!axis.label.isEmpty()) {
      const int lw = fm.horizontalAdvance(axis.label);
      p.save();
      // Rotating by -90 makes the label read upward, centred on the axis height.
      p.translate(left, a.top + (lw + H) / 2);
      p.rotate(-90);
      p.drawText(0, fm.ascent(), axis.label);
      p.restore();
      left += h + w8;
    }
    const int64_t lo = Widen(axis.dataType, axis.minimum);
    const QString minText = ValueToStr(lo, axis.decimals);
    const QString maxText = ValueToStr(Widen(axis.dataType, axis.maximum), axis.decimals);
    const int N = std::max(fm.horizontalAdvance(minText), fm.horizontalAdvance(maxText));
    // x1 starts the major ticks (w8 long), x2 the minor ones (half that), x3 is the axis line.
    const int x1 = left + N + w8 / 2, x2 = x1 + w8 / 2, x3 = x1 + w8;
    p.drawLine(x3, a.top, x3, a.bottom + 1);

    // The range is taken in unsigned 32 bits, so it works for signed and DWORD axes alike: minimum
    // -100, maximum 100 gives 200. A range of 0 becomes 1 so no division is by zero.
    uint64_t R = uint32_t(axis.maximum) - uint32_t(axis.minimum);
    if (R == 0) R = 1;
    uint64_t s, L;
    // s is the tick step and L the label step, both in raw units. With H 200 and R 50, g is 4
    // pixels per unit, s 1 and L ceil(14 / 4) = 4. With H 100 and R 1000, g is 10 units per pixel,
    // s 20 and L 140.
    if (uint64_t(H) >= R) {
      const double g = double(H) / double(R);
      s = g > 1 ? 1 : 2;
      L = uint64_t(std::ceil(h / g));
    } else {
      const uint64_t g = R / uint64_t(std::max(H, 1));
      s = 2 * g;
      L = g * uint64_t(h);
    }
    // Labelled values must lie on the loop's steps.
    L = std::max<uint64_t>(1, (L + s - 1) / s * s);
    // When labels at every L would be closer than a text height, only every second label text is
    // drawn; R 50, L 4, H 200 and h 14 give 12.5 < 14.3, so all are drawn.
    const bool alternate = H > 0 && double(R) / double(L) >= double(H) / h;
    // A minor tick is drawn only above the last one, so ticks falling on the same pixel row are
    // drawn once.
    int lastMinor = a.bottom + 1;
    uint64_t labelled = 0;
    for (uint64_t v = 0; v <= R; v += s) {
      const int y = a.bottom - int(int64_t(v) * H / int64_t(R));
      if (v % L == 0) {
        p.drawLine(x1, y, x3, y);
        if (!alternate || labelled % 2 == 0) {
          const QRect box(left, y - h / 2, N, h);
          // A label shows the minimum plus the offset: minimum -100 at offset 40 reads -60.
          p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, ValueToStr(lo + int64_t(v), axis.decimals));
        }
        ++labelled;
      } else if (y < lastMinor) {
        p.drawLine(x2, y, x3, y);
        lastMinor = y;
      }
    }
    left = x3 + 1;
  }
  a.left = left;
}

void TPFTrendGraph::DrawTimeAxis(QPainter& p, Area& a, int areaLeft) {
  PainterState keep(p);
  const QFontMetrics fm(p.font());
  const int w8 = fm.horizontalAdvance(QStringLiteral("8"));
  const int h = fm.height();
  const QString dateSample = QStringLiteral("88") + DateSeparator() + QStringLiteral("88") + DateSeparator() +
                             QStringLiteral("88");
  const QString timeSample = QStringLiteral("88") + TimeSeparator() + QStringLiteral("88") + TimeSeparator() +
                             QStringLiteral("88");
  const int W = std::max(fm.horizontalAdvance(dateSample), fm.horizontalAdvance(timeSample));
  const int slot = W + w8;
  const int margin = int(W / 2.0 + w8);
  // Half a label plus w8 on each side keeps the first and last centred labels inside the control;
  // the left edge moves only when the value axes left less room.
  if (a.left - areaLeft < margin) a.left = areaLeft + margin;
  a.right -= margin;
  const int P = a.right - a.left;
  // Returning here leaves step_ at its previous value.
  if (P < margin || xSamples_ < 2) return;

  p.setPen(axisColor_);
  const int y0 = a.bottom + 1;
  p.drawLine(a.left, y0, a.right + 1, y0);
  const int minorEnd = int(y0 + 0.8 * w8 + 1), majorEnd = int(y0 + 1.6 * w8 + 1);
  const int labelTop = int(majorEnd + h / 2.0);

  int64_t s, L;
  // Same choice as the value axes, in samples: P 400 with 101 samples gives g 4, s 1 and, with
  // slot 60, L 15; P 300 with 1000 samples gives g 3, s 6 and L 180.
  if (P < xSamples_) {
    const int64_t g = xSamples_ / P;
    s = 2 * g;
    L = g * slot;
  } else {
    const double g = double(P) / (xSamples_ - 1);
    s = g > 1 ? 1 : 2;
    L = int64_t(std::ceil(slot / g));
  }
  L = std::max<int64_t>(1, (L + s - 1) / s * s);
  // The wheel scrolls and zooms by this label step.
  step_ = int(L);
  const bool alternate = double(xSamples_) / double(L) >= double(P) / slot;
  int lastMinor = a.left - 2;
  int64_t labelled = 0;
  for (int64_t r = 0; r <= xSamples_ - 1; r += s) {
    const int x = a.left + int(P * r / (xSamples_ - 1));
    if (r % L == 0) {
      p.drawLine(x, y0, x, majorEnd);
      if (!alternate || labelled % 2 == 0) {
        const QRect box(x - slot / 2, labelTop, slot, h * labelLines_);
        // Each label is the two-line stamp of the sample at xStart_ + r, centred under its tick.
        p.drawText(box, Qt::AlignHCenter | Qt::AlignTop, GetStamp(xStart_ + int(r)));
      }
      ++labelled;
    } else if (x > lastMinor + 1) {
      p.drawLine(x, y0, x, minorEnd);
      lastMinor = x;
    }
  }
}

// A type of width 0 sits at the bottom; values at or past a limit are pinned to it, so the
// division runs only when lo < x < hi and never divides by zero. Range 0 to 100 over 200 pixels
// puts 25 at 50 above the bottom.
int TPFTrendGraph::YOf(const TPFAxis& axis, int32_t v, const Area& a) const {
  const int H = a.bottom - a.top;
  if (trends::ValueWidth(uint8_t(axis.dataType)) == 0) return a.bottom;
  const int64_t lo = Widen(axis.dataType, axis.minimum), hi = Widen(axis.dataType, axis.maximum);
  const int64_t x = Widen(axis.dataType, v);
  if (x <= lo) return a.bottom;
  if (x >= hi) return a.top;
  return a.bottom - int(int64_t(H) * (x - lo) / (hi - lo));
}

void TPFTrendGraph::PlotSamples(QPainter& p, const Area& a) const {
  if (samples_.size() < 2 || xSamples_ < 2 || xStart_ + xSamples_ > int(samples_.size())) return;
  const int P = a.right - a.left;
  const int n = xSamples_;
  if (P <= 0 || a.bottom < a.top) return;  // a control too small for a plot
  PainterState keep(p);
  p.setRenderHint(QPainter::Antialiasing, false);
  const size_t axisCount = axes_.size();
  auto valueAt = [&](int i, size_t ai) {
    const auto& vals = samples_[size_t(xStart_ + i)].values;
    return ai < vals.size() ? vals[ai] : 0;
  };

  // When every sample gets its own column, one polyline per axis is drawn: 101 samples over 400
  // pixels step 4 pixels apart.
  if (n <= P + 1) {
    QPolygon line(n);
    for (size_t ai = 0; ai < axisCount; ++ai) {
      const TPFAxis& axis = *axes_[ai];
      for (int i = 0; i < n; ++i)
        line[i] = QPoint(a.left + int(int64_t(i) * P / (n - 1)), YOf(axis, valueAt(i, ai), a));
      p.setPen(QPen(axis.color, 0));
      p.drawPolyline(line);
    }
    return;
  }

  // Several samples per column: each column strokes once from its lowest to
  // its highest value, so every peak shows. Raw values are
  // compared while the samples are walked once for all axes; only four per
  // column and axis become pixels.
  struct Run {
    // low and high keep the raw values for YOf, lowW and highW their widened forms for comparing;
    // prevY is the y of the previous column's last value.
    int32_t last = 0, low = 0, high = 0;
    int64_t lowW = 0, highW = 0;
    int prevY = 0;
    std::vector<QLine> strokes;
  };
  std::vector<Run> runs(axisCount);
  std::vector<uint8_t> unsignedValues(axisCount);
  for (size_t ai = 0; ai < axisCount; ++ai) {
    runs[ai].strokes.reserve(size_t(P + 1));
    unsignedValues[ai] = axes_[ai]->dataType == kDWord;
  }
  int col = -1;
  auto flush = [&] {
    const int x = a.left + col;
    for (size_t ai = 0; ai < axisCount; ++ai) {
      const TPFAxis& axis = *axes_[ai];
      Run& r = runs[ai];
      // The stroke also reaches the previous column's last value, so the
      // curve stays joined with one line per column instead of two.
      int top = YOf(axis, r.high, a), bottom = YOf(axis, r.low, a);
      // The first column has no previous value to reach.
      if (col > 0) top = std::min(top, r.prevY), bottom = std::max(bottom, r.prevY);
      r.strokes.emplace_back(x, top, x, bottom);
      r.prevY = YOf(axis, r.last, a);
    }
  };
  // Column c takes the samples i with i * P / (n - 1) == c; where it ends is
  // worked out once per column, not by a division per sample.
  int nextColumnAt = 0;
  for (int i = 0; i < n; ++i) {
    const bool newColumn = i >= nextColumnAt;
    if (newColumn) {
      if (col >= 0) flush();
      col = int(int64_t(i) * P / (n - 1));
      // The first sample of the next column is ceil((col + 1) * (n - 1) / P). With 1001 samples
      // over 400 pixels: samples 0 to 2 go to column 0, 3 and 4 to column 1, 5 to 7 to column 2.
      nextColumnAt = int(((int64_t(col) + 1) * (n - 1) + P - 1) / P);
    }
    const auto& vals = samples_[size_t(xStart_ + i)].values;
    const size_t have = std::min(vals.size(), axisCount);
    for (size_t ai = 0; ai < axisCount; ++ai) {
      const int32_t v = ai < have ? vals[ai] : 0;
      const int64_t w = unsignedValues[ai] ? int64_t(uint32_t(v)) : int64_t(v);
      Run& r = runs[ai];
      if (newColumn) {
        r.last = r.low = r.high = v;
        r.lowW = r.highW = w;
      } else {
        r.last = v;
        // Comparing widened values keeps large DWORD values above small ones.
        if (w < r.lowW) r.lowW = w, r.low = v;
        if (w > r.highW) r.highW = w, r.high = v;
      }
    }
  }
  // The last column has no following sample to trigger its flush.
  flush();
  // Thousands of one-pixel-wide vertical strokes cost the raster engine far
  // more than setting their pixels: they go into one transparent image of the
  // plot, later axes over earlier ones, which is then drawn once.
  QImage strokes(P + 1, a.bottom - a.top + 1, QImage::Format_ARGB32_Premultiplied);
  // A transparent fill lets the background and axes show wherever no stroke lands.
  strokes.fill(Qt::transparent);
  for (size_t ai = 0; ai < axisCount; ++ai) {
    const QRgb color = qPremultiply(axes_[ai]->color.rgba());
    for (const QLine& l : runs[ai].strokes) {
      const int x = l.x1() - a.left;
      // Strokes are clipped to the image rows; the colour is written straight into the pixels,
      // replacing what was there.
      const int y1 = std::clamp(std::min(l.y1(), l.y2()) - a.top, 0, strokes.height() - 1);
      const int y2 = std::clamp(std::max(l.y1(), l.y2()) - a.top, 0, strokes.height() - 1);
      if (x < 0 || x >= strokes.width()) continue;
      for (int y = y1; y <= y2; ++y) reinterpret_cast<QRgb*>(strokes.scanLine(y))[x] = color;
    }
  }
  p.drawImage(a.left, a.top, strokes);
}

// --- input ------------------------------------------------------------------------

void TPFTrendGraph::wheelEvent(QWheelEvent* e) {
  // Ignoring a wheel outside the plot lets the parent handle it.
  if (!plot_.contains(e->position().toPoint())) {
    e->ignore();
    return;
  }
  e->accept();
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  // Some platforms turn Shift + wheel into a horizontal turn.
  const QPoint d = e->angleDelta();
  const int turn = d.y() != 0 ? d.y() : d.x();
  // Without Shift the wheel only takes focus. Turning up with Ctrl shows fewer samples; without
  // Ctrl it moves the window later.
  if (turn == 0 || !(e->modifiers() & Qt::ShiftModifier)) return;
  const bool up = turn > 0;
  if (e->modifiers() & Qt::ControlModifier)
    SetXSamples(up ? xSamples_ - step_ : xSamples_ + step_);
  else
    SetXStart(up ? xStart_ + step_ : xStart_ - step_);
}

void TPFTrendGraph::mousePressEvent(QMouseEvent* e) {
  // Taking focus before the base handler makes a click on the graph focus it.
  if (focusPolicy() != Qt::NoFocus) setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(e);
}

}  // namespace kv
