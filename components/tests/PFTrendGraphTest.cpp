// The trend graph control drawn offscreen: axes and labels, curves at known
// pixels, the per-column minimum and maximum of dense archives, and the
// wheel's zoom and scroll.
#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QWheelEvent>
#include <functional>

#include "TestApp.h"
#include "components/PFTrendGraph.h"

using namespace kv;

namespace {

// Data-type codes passed to AddAxis and kAxisDataType; SampleRecordsAreReadByEachAxisType shows
// how many bytes each one reads and whether it is signed.
constexpr int kByte = 2, kChar = 3, kWord = 4, kInt = 5, kDWord = 6, kDInt = 7, kReal = 8;

// A sample record: the stamp 2024-05-17 13:45:ss, two skipped bytes, then
// the values little-endian in the given widths.
std::vector<uint8_t> Record(int second, const std::vector<std::pair<int64_t, int>>& values) {
  // The seconds are packed two digits to a byte, tens in the high nibble, so second 37 becomes
  // 0x37 and second 9 becomes 0x09; the values start after these ten bytes.
  std::vector<uint8_t> r = {0x24, 0x05, 0x17, 0x13, 0x45, uint8_t((second / 10) << 4 | second % 10), 0, 6, 0, 0};
  for (auto [v, width] : values)
    for (int b = 0; b < width; ++b) r.push_back(uint8_t(uint64_t(v) >> (8 * b)));
  return r;
}

void AddInts(TPFTrendGraph& g, const std::vector<int>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    // i % 60 keeps the packed seconds valid for long runs; each value is written in 2 bytes to
    // match a kInt axis.
    const auto r = Record(int(i % 60), {{values[i], 2}});
    g.AddSample(r.data(), r.size());
  }
}

QImage Render(TPFTrendGraph& g) {
  // Filling with gray first means any pixel that PaintTo leaves untouched is neither the white
  // background nor a curve colour.
  QImage img(g.size(), QImage::Format_RGB32);
  img.fill(Qt::gray);
  QPainter p(&img);
  g.PaintTo(p);
  return img;
}

// Members are initialised in declaration order, so app is created before g is built; the
// constructor then sizes the widget and makes the Base colour white, so the background compares
// exactly against Qt::white.
struct Graph {
  Graph(int w = 400, int h = 300) {
    g.resize(w, h);
    QPalette pal = g.palette();
    pal.setColor(QPalette::Base, Qt::white);
    g.setPalette(pal);
  }
  QApplication* app = TestApp();  // before the widget
  TPFTrendGraph g;
};

bool Is(const QImage& img, int x, int y, QColor c) { return img.pixelColor(x, y) == c; }

// Text pixels are smoothed: count those clearly tinted towards `c`.
bool Tinted(QColor px, QColor c) {
  if (px == Qt::white) return false;
  // A pixel counts if it is closer to c than to white by summed channel difference. For red, a
  // pixel (255,0,0) scores 0 < 510 and counts, while a light pink (255,200,200) scores 400 against
  // 110 and does not.
  const int dr = px.red() - c.red(), dg = px.green() - c.green(), db = px.blue() - c.blue();
  const int dw = std::abs(px.red() - 255) + std::abs(px.green() - 255) + std::abs(px.blue() - 255);
  return std::abs(dr) + std::abs(dg) + std::abs(db) < dw;
}

bool Wheel(TPFTrendGraph& g, QPoint at, int delta, Qt::KeyboardModifiers mods) {
  QWheelEvent e(QPointF(at), QPointF(g.mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                Qt::NoScrollPhase, false);
  // The accepted flag is cleared before sending, so true is returned only if the graph's wheel
  // handler accepts the event.
  e.setAccepted(false);
  QCoreApplication::sendEvent(&g, &e);
  return e.isAccepted();
}

}  // namespace

TEST(PFTrendGraph, ValueAxesSideBySideWithRotatedLabelsAndATimeAxis) {
  Graph t;
  t.g.AddAxis("Temperature", Qt::red, kInt, 0, 100, 0);
  t.g.AddAxis("Flow", Qt::blue, kInt, -500, 500, 1);
  for (int i = 0; i < 10; ++i) {
    const auto r = Record(i, {{10 * i, 2}, {0, 2}});
    t.g.AddSample(r.data(), r.size());
  }
  t.g.SetXSamples(10);
  const QImage img = Render(t.g);
  const QRect plot = t.g.plotRect();
  ASSERT_GT(plot.height(), 100);
  ASSERT_GT(plot.width(), 100);

  // The last axis line sits just left of the plot; the first one further left.
  int redLine = -1;
  // Ends holding the rightmost column left of the plot edge that is red over the whole plot
  // height.
  for (int x = 0; x < plot.left() - 1; ++x) {
    int run = 0;
    for (int y = plot.top(); y <= plot.bottom(); ++y) run += Is(img, x, y, Qt::red);
    if (run == plot.height()) redLine = x;
  }
  ASSERT_GE(redLine, 0) << "no red axis line";
  for (int y = plot.top(); y <= plot.bottom(); ++y) ASSERT_TRUE(Is(img, plot.left() - 1, y, Qt::blue)) << y;
  // The first axis line lies more than 20 pixels left of the plot, so the two axes do not share a
  // column.
  EXPECT_LT(redLine, plot.left() - 20);

  // The red label stands upright in the strip at the far left: taller than wide.
  const QFontMetrics fm(t.g.font());
  const int w8 = fm.horizontalAdvance("8");
  QRect label;
  // Only a strip one digit plus one line height wide at the left edge is searched, so red marks
  // further right are not counted.
  for (int x = 0; x < w8 + fm.height(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (Tinted(img.pixelColor(x, y), Qt::red)) label |= QRect(x, y, 1, 1);
  ASSERT_FALSE(label.isEmpty());
  EXPECT_GT(label.height(), 2 * label.width());
  // Rotated upright, the label's height should match the horizontal advance of its text within 4
  // pixels.
  EXPECT_NEAR(label.height(), fm.horizontalAdvance("Temperature"), 4);

  // Time axis: a black line under the plot and stamps below it.
  for (int x = plot.left(); x <= plot.right(); ++x) ASSERT_TRUE(Is(img, x, plot.bottom() + 1, Qt::black)) << x;
  int dark = 0;
  // The stamp area is searched from three digit widths below the plot and from 20 pixels left of
  // it, where the first stamp, centred on the first tick, can reach.
  for (int y = plot.bottom() + 3 * w8; y < img.height(); ++y)
    for (int x = plot.left() - 20; x < img.width(); ++x) dark += Tinted(img.pixelColor(x, y), Qt::black);
  EXPECT_GT(dark, 50);
  EXPECT_GT(t.g.step(), 0);
}

// Rows under the time axis where the stamps stand, in columns [x0, x1).
int LabelDifferences(const QImage& a, const QImage& b, const QRect& plot, int x0, int x1) {
  // Starts two rows below the plot, past the black time-axis line at bottom()+1; the column range
  // is clamped to the image.
  int diff = 0;
  for (int y = plot.bottom() + 2; y < a.height(); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, a.width()); ++x) diff += a.pixel(x, y) != b.pixel(x, y);
  return diff;
}

TEST(PFTrendGraph, TimeLabelsComeFromTheShownSamplesStamps) {
  // Two graphs alike but for one sample's hour: only the label of that
  // sample's tick differs.
  auto make = [](Graph& t, int changed) {
    t.g.AddAxis("", Qt::red, kInt, 0, 100, 0);
    for (int i = 0; i < 20; ++i) {
      auto r = Record(i, {{50, 2}});
      // Byte 3 is the hour of the stamp, so this moves one sample from 13:45 to 17:45 and leaves
      // everything else equal.
      if (i == changed) r[3] = 0x17;
      t.g.AddSample(r.data(), r.size());
    }
  };
  Graph plain, first, sixth;
  make(plain, -1);
  make(first, 0);
  make(sixth, 5);
  for (Graph* t : {&plain, &first, &sixth}) t->g.SetXSamples(20);
  QImage a = Render(plain.g), b = Render(first.g);
  QRect plot = plain.g.plotRect();
  // With six slots across the plot, the window of half a slot either side of plot.left() holds
  // only the first tick's stamp.
  const int slot = plot.width() / 6;
  EXPECT_GT(LabelDifferences(a, b, plot, plot.left() - slot / 2, plot.left() + slot / 2), 0);
  EXPECT_EQ(LabelDifferences(a, b, plot, plot.left() + slot / 2, plot.right() + slot), 0);

  // Scrolled so that sample 5 is the first shown: its stamp labels the first tick.
  for (Graph* t : {&plain, &sixth}) {
    t->g.SetXSamples(10);
    // Showing 10 samples from index 5 makes sample 5 the one at plot.left(), so its changed hour
    // must appear in that first window.
    t->g.SetXStart(5);
  }
  a = Render(plain.g);
  b = Render(sixth.g);
  plot = plain.g.plotRect();
  EXPECT_GT(LabelDifferences(a, b, plot, plot.left() - slot / 2, plot.left() + slot / 2), 0);
  EXPECT_EQ(LabelDifferences(a, b, plot, plot.left() + slot / 2, plot.right() + slot), 0);
}

TEST(PFTrendGraph, AKnownCurveMeetsItsPixels) {
  Graph t;
  t.g.AddAxis("", Qt::red, kInt, 0, 100, 0);
  // Below the minimum lies on the bottom, above the maximum on the top.
  AddInts(t.g, {-50, 200, 0, 100, 50});
  t.g.SetXSamples(5);
  const QImage img = Render(t.g);
  const QRect plot = t.g.plotRect();
  const int P = plot.right() - plot.left(), H = plot.bottom() - plot.top();
  // Five samples spread the full width over four gaps: sample i sits at left + i*P/4.
  auto x = [&](int i) { return plot.left() + i * P / 4; };
  EXPECT_TRUE(Is(img, x(0), plot.bottom(), Qt::red));
  EXPECT_TRUE(Is(img, x(1), plot.top(), Qt::red));
  EXPECT_TRUE(Is(img, x(2), plot.bottom(), Qt::red));
  EXPECT_TRUE(Is(img, x(3), plot.top(), Qt::red));
  EXPECT_TRUE(Is(img, x(4), plot.bottom() - H / 2, Qt::red));
  // Half way along the first segment the line is half way up (within a pixel).
  const int mx = (x(0) + x(1)) / 2;
  bool near = false;
  for (int dy = -1; dy <= 1; ++dy) near |= Is(img, mx, plot.top() + H / 2 + dy, Qt::red);
  EXPECT_TRUE(near);
  // Nowhere else in that column.
  EXPECT_FALSE(Is(img, mx, plot.top() + 5, Qt::red));
  EXPECT_FALSE(Is(img, mx, plot.bottom() - 5, Qt::red));
}

TEST(PFTrendGraph, DenseArchiveKeepsASingleSampleSpike) {
  for (const bool spike : {false, true}) {
    Graph t(1000, 300);
    // 65535 samples on a plot under 1000 pixels wide put dozens of samples in each column; the
    // steady value 1000000000 is a quarter of the range, and the one spike equals the maximum.
    t.g.AddAxis("Level", Qt::red, kDWord, 0, 4000000000, 0);
    std::vector<uint8_t> r;
    for (int i = 0; i < 65535; ++i) {
      const int64_t v = (spike && i == 40001) ? 4000000000 : 1000000000;
      r = Record(i % 60, {{v, 4}});
      t.g.AddSample(r.data(), r.size());
    }
    t.g.SetXSamples(65535);
    const QImage img = Render(t.g);
    const QRect plot = t.g.plotRect();
    ASSERT_LT(plot.width(), 65535);
    int topRow = 0, columnsWithCurve = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
      topRow += Is(img, x, plot.top(), Qt::red);
      bool any = false;
      for (int y = plot.top(); y <= plot.bottom(); ++y) any |= Is(img, x, y, Qt::red);
      columnsWithCurve += any;
    }
    EXPECT_EQ(topRow > 0, spike) << "spike " << spike;
    EXPECT_EQ(columnsWithCurve, plot.width()) << "every column carries the curve";
    // The spike sits in the column its index falls into.
    if (spike) {
      // Index i maps to left + i*(right-left)/(n-1), with n-1 = 65534 the last index, so the
      // spike's column follows from 40001.
      const int col = plot.left() + int(int64_t(40001) * (plot.right() - plot.left()) / 65534);
      EXPECT_TRUE(Is(img, col, plot.top(), Qt::red));
    }
  }
}

TEST(PFTrendGraph, ShiftCtrlWheelZoomsShiftWheelScrolls) {
  Graph t;
  t.g.AddAxis("", Qt::red, kInt, 0, 100, 0);
  AddInts(t.g, std::vector<int>(100, 50));
  t.g.SetXSamples(100);
  Render(t.g);
  const QPoint inside = t.g.plotRect().center();
  const int step = t.g.step();
  ASSERT_GT(step, 0);
  // step is only known after a paint; the bounds leave room for both a zoom and a scroll inside
  // 100 samples.
  ASSERT_LT(step, 50);

  // Outside the plot the wheel is left to others; without Shift nothing moves.
  EXPECT_FALSE(Wheel(t.g, QPoint(1, 1), 120, Qt::ShiftModifier));
  EXPECT_TRUE(Wheel(t.g, inside, 120, Qt::NoModifier));
  EXPECT_EQ(t.g.XSamples(), 100);
  EXPECT_EQ(t.g.XStart(), 0);

  EXPECT_TRUE(Wheel(t.g, inside, 120, Qt::ShiftModifier | Qt::ControlModifier));
  // Shift+Ctrl with a positive delta narrows the view by one step and keeps the start.
  EXPECT_EQ(t.g.XSamples(), 100 - step);
  EXPECT_EQ(t.g.XStart(), 0);

  Render(t.g);
  const int step2 = t.g.step();
  EXPECT_TRUE(Wheel(t.g, inside, 120, Qt::ShiftModifier));
  // With 100-step samples shown the start can be at most step, so a move of step2 is taken only
  // when step2 <= step; otherwise it is refused and the start stays 0.
  EXPECT_EQ(t.g.XStart(), step2 <= step ? step2 : 0);
  const int start = t.g.XStart();
  // Earlier again, then past the end is refused.
  EXPECT_TRUE(Wheel(t.g, inside, -120, Qt::ShiftModifier));
  EXPECT_EQ(t.g.XStart(), 0);
  for (int i = 0; i < 10; ++i) Wheel(t.g, inside, 120, Qt::ShiftModifier);
  // Repeated forward scrolls never push the view's end past the last sample, and a further scroll
  // once at the end leaves the start unchanged.
  EXPECT_LE(t.g.XStart() + t.g.XSamples(), 100);
  EXPECT_GE(t.g.XStart(), start);
  const int last = t.g.XStart();
  Wheel(t.g, inside, 120, Qt::ShiftModifier);
  EXPECT_EQ(t.g.XStart(), last);

  // Zooming out again (by the step of the last paint) pulls the start back
  // so the view stays inside.
  const int wider = t.g.XSamples() + step2;
  EXPECT_TRUE(Wheel(t.g, inside, -120, Qt::ShiftModifier | Qt::ControlModifier));
  EXPECT_EQ(t.g.XSamples(), wider);
  ASSERT_LE(wider, 100);
  // Widening by step2 while at the end would pass sample 100, so the start is pulled back to 100 -
  // wider whenever last is larger.
  EXPECT_EQ(t.g.XStart(), std::min(last, 100 - wider));

  // The shown range moves the curve: a view of the later half shows other values.
  Graph u;
  u.g.AddAxis("", Qt::red, kInt, 0, 100, 0);
  std::vector<int> v(100, 0);
  for (int i = 50; i < 100; ++i) v[size_t(i)] = 100;
  AddInts(u.g, v);
  // The first 50 samples are 0 and the rest are 100, so a view starting at 50 must open at the
  // top, not the bottom.
  u.g.SetXSamples(50);
  u.g.SetXStart(50);
  const QImage img = Render(u.g);
  const QRect plot = u.g.plotRect();
  EXPECT_TRUE(Is(img, plot.left(), plot.top(), Qt::red));
  EXPECT_FALSE(Is(img, plot.left(), plot.bottom(), Qt::red));
}

TEST(PFTrendGraph, ShownRangeStaysWithinTheSamples) {
  Graph t;
  t.g.AddAxis("", Qt::red, kInt, 0, 100, 0);
  AddInts(t.g, std::vector<int>(20, 1));
  t.g.SetXSamples(20);
  // Both 1 and 21 are refused and leave the 20 samples shown, so the count stays within 2 and the
  // number of samples for every case tried.
  t.g.SetXSamples(1);
  EXPECT_EQ(t.g.XSamples(), 20);
  t.g.SetXSamples(21);
  EXPECT_EQ(t.g.XSamples(), 20);
  t.g.SetXSamples(5);
  t.g.SetXStart(15);
  EXPECT_EQ(t.g.XStart(), 15);
  // 5 shown from 16 would end at 21, past the 20 samples, so the start stays at 15.
  t.g.SetXStart(16);
  EXPECT_EQ(t.g.XStart(), 15);
  t.g.SetXSamples(10);
  // Widening to 10 from start 15 would end at 25, so the start is pulled back to 20 - 10 = 10.
  EXPECT_EQ(t.g.XStart(), 10);
  t.g.SetXStart(-4);
  EXPECT_EQ(t.g.XStart(), 0);
}

TEST(PFTrendGraph, FewerThanTwoSamplesDrawOnlyTheAxes) {
  Graph t;
  t.g.AddAxis("A", Qt::red, kInt, 0, 100, 0);
  // With a single sample there is no segment to draw, and no time axis or stamps either.
  AddInts(t.g, {50});
  t.g.SetXSamples(1);
  const QImage img = Render(t.g);
  const QRect plot = t.g.plotRect();
  int marks = 0;
  for (int y = plot.top(); y < img.height(); ++y)
    for (int x = plot.left(); x < img.width(); ++x) marks += img.pixelColor(x, y) != Qt::white;
  EXPECT_EQ(marks, 0);
  int axis = 0;
  for (int y = plot.top(); y <= plot.bottom(); ++y) axis += Is(img, plot.left() - 1, y, Qt::red);
  EXPECT_EQ(axis, plot.height());
}

TEST(PFTrendGraph, TooSmallForAPlotDrawsWithoutCurves) {
  for (const QSize size : {QSize(1, 1), QSize(30, 20), QSize(60, 300), QSize(400, 12)}) {
    Graph t(size.width(), size.height());
    // The minimum above the maximum and the axis position 3 with only one axis are painted too;
    // the only check is that painting completes on an image of the requested size.
    t.g.AddAxis("Level", Qt::red, kDWord, 0, -1, 3);
    std::vector<uint8_t> r;
    for (int i = 0; i < 5000; ++i) {
      r = Record(i % 60, {{i, 4}});
      t.g.AddSample(r.data(), r.size());
    }
    t.g.SetXSamples(5000);
    const QImage img = Render(t.g);
    EXPECT_EQ(img.size(), size);
  }
}

TEST(PFTrendGraph, ARealTrendLiesFlatOnTheBottom) {
  Graph t;
  t.g.AddAxis("", Qt::red, kReal, 0, 100, 0);
  for (int i = 0; i < 4; ++i) {
    // A kReal axis reads every value as 0 and consumes no bytes, as
    // SampleRecordsAreReadByEachAxisType shows, so all four samples lie on the minimum row
    // whatever these bytes hold.
    const auto r = Record(i, {{0x42C80000, 4}});
    t.g.AddSample(r.data(), r.size());
  }
  t.g.SetXSamples(4);
  const QImage img = Render(t.g);
  const QRect plot = t.g.plotRect();
  for (int x = plot.left(); x <= plot.right(); ++x) ASSERT_TRUE(Is(img, x, plot.bottom(), Qt::red)) << x;
  EXPECT_FALSE(Is(img, plot.center().x(), plot.center().y(), Qt::red));
}

TEST(PFTrendGraph, SampleRecordsAreReadByEachAxisType) {
  Graph t;
  const int types[] = {kByte, kChar, kWord, kInt, kReal, kDWord, kDInt};
  for (int type : types) t.g.AddAxis("", Qt::red, type, 0, 1, 0);
  // REAL takes no bytes, so the DWORD follows the INT directly.
  const auto r = Record(9, {{0xFF, 1}, {0x80, 1}, {0xFFFF, 2}, {-2, 2}, {0xFFFFFFFF, 4}, {-7, 4}});
  t.g.AddSample(r.data(), r.size());
  const TPFSample* s = t.g.GetSample(0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->values, (std::vector<int32_t>{255, -128, 65535, -2, 0, -1, -7}));
  EXPECT_EQ(s->dateTime, QDateTime(QDate(2024, 5, 17), QTime(13, 45, 9)));
  // A short record leaves the values it cannot hold at 0.
  t.g.AddSample(r.data(), 13);
  EXPECT_EQ(t.g.GetSample(1)->values, (std::vector<int32_t>{255, -128, 0, 0, 0, 0, 0}));
  // An index past the stored samples gives nullptr rather than a sample.
  EXPECT_EQ(t.g.GetSample(2), nullptr);
}

TEST(PFTrendGraph, StampTextsShowTheStoredDigits) {
  Graph t;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  t.g.AddAxis("", Qt::red, kInt, 0, 1, 0);
  // The stamp digits 98-12-31 23:59:58 followed by a 2-byte INT of 1; the year 98 is read as 1998.
  const std::vector<uint8_t> r = {0x98, 0x12, 0x31, 0x23, 0x59, 0x58, 0, 1, 0, 0, 1, 0};
  t.g.AddSample(r.data(), r.size());
  EXPECT_EQ(t.g.GetStamp(0), "23:59:58\n31.12.98");
  // GetStamp puts time and date on two lines with the date as day.month.year, while GetDateStamp
  // orders the same digits year.month.day.
  EXPECT_EQ(t.g.GetDateStamp(0), "98.12.31");
  EXPECT_EQ(t.g.GetTimeStamp(0), "23:59:58");
  EXPECT_EQ(t.g.GetSample(0)->dateTime.date(), QDate(1998, 12, 31));
  EXPECT_EQ(t.g.GetDateStr(0), QLocale().toString(QDate(1998, 12, 31), QLocale::ShortFormat));
  EXPECT_EQ(TPFTrendGraph::ValueToStr(-1234, 2), "-12,34");
  // A sample index that does not exist gives an empty stamp.
  EXPECT_EQ(t.g.GetStamp(1), "");
  // Fixed-point texts: the locale's decimal separator, never a digit grouping.
  struct Case {
    QLocale locale;
    int64_t raw;
    int decimals;
    const char* text;
  };
  // The decimals are split off the raw integer with the locale's separator, e.g. -123456 with 2
  // gives -1234.56 in US English; values under one get a leading zero, as in 0.5.
  const Case cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), 4294967295LL, 0, "4294967295"},
      {QLocale(QLocale::German, QLocale::Germany), -2147483648LL, 3, "-2147483,648"},
      {QLocale(QLocale::English, QLocale::UnitedStates), 1000000, 0, "1000000"},
      {QLocale(QLocale::English, QLocale::UnitedStates), -123456, 2, "-1234.56"},
      {QLocale(QLocale::French, QLocale::France), 98765432, 1, "9876543,2"},
      {QLocale::c(), 5, 1, "0.5"},
  };
  for (const Case& c : cases) {
    QLocale::setDefault(c.locale);
    EXPECT_EQ(TPFTrendGraph::ValueToStr(c.raw, c.decimals), c.text) << c.locale.name().toStdString();
  }
  // setDefault is process-wide, so the C locale is restored for the tests that run after this one.
  QLocale::setDefault(QLocale::c());
}

TEST(PFTrendGraph, AxisAccessorsIgnoreIndexesOutOfRange) {
  Graph t;
  t.g.SetAxisCount(2);
  EXPECT_EQ(t.g.GetAxisCount(), 2);
  t.g.SetAxis(1, TPFTrendGraph::kAxisMaximum, 77);
  t.g.SetAxis(1, TPFTrendGraph::kAxisDataType, kDInt);
  t.g.SetAxisLabel(1, "B");
  t.g.SetAxisColor(1, Qt::green);
  EXPECT_EQ(t.g.GetAxis(1, TPFTrendGraph::kAxisMaximum), 77);
  EXPECT_EQ(t.g.GetAxis(1, TPFTrendGraph::kAxisDataType), kDInt);
  EXPECT_EQ(t.g.GetAxisLabel(1), "B");
  EXPECT_EQ(t.g.GetAxisColor(1), QColor(Qt::green));
  // Indexes 2, -1, 5 and 9 are outside the two axes: setters leave nothing behind, and getters
  // return 0, an empty label or an invalid colour.
  t.g.SetAxis(2, TPFTrendGraph::kAxisMinimum, 5);
  t.g.SetAxisLabel(-1, "x");
  EXPECT_EQ(t.g.GetAxis(2, TPFTrendGraph::kAxisMinimum), 0);
  EXPECT_EQ(t.g.GetAxisLabel(5), "");
  EXPECT_FALSE(t.g.GetAxisColor(9).isValid());
  // Shrinking to one axis drops axis 1, so its label reads as empty again.
  t.g.SetAxisCount(1);
  EXPECT_EQ(t.g.GetAxisCount(), 1);
  EXPECT_EQ(t.g.GetAxisLabel(1), "");
}
