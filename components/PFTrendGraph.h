#pragma once
// TPFTrendGraph: the samples of one recorded trend as curves, one value axis
// per channel side by side at the left (own range, decimals, colour and a
// rotated label) and a time axis labelled from the samples' time stamps.
// Shift + wheel scrolls along the time axis, Shift + Ctrl + wheel zooms.
//
// When more samples are shown than the plot has pixel columns, each column
// draws the lowest and highest value of the samples that fall into it, so a
// long archive paints as fast as a short one and a one-sample peak stays.
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace kv {

// One value axis (one per channel).
struct TPFAxis {
  int32_t minimum = 0;  // raw value at the bottom of the plot
  int32_t maximum = 0;  // raw value at the top
  int decimals = 0;     // shown value = raw x 10^-decimals
  int dataType = 0;     // S7 type code: 2 BYTE, 3 CHAR, 4 WORD, 5 INT, 6 DWORD, 7 DINT
  QColor color;
  QString label;
};

// One sample as added.
struct TPFSample {
  std::array<uint8_t, 8> stamp{};  // S7 DATE_AND_TIME as received (BCD)
  QDateTime dateTime;              // the stamp decoded, milliseconds 0
  std::vector<int32_t> values;     // one per axis present when it was added
};

class TPFTrendGraph : public QWidget {
  Q_OBJECT
 public:
  // Fields of GetAxis / SetAxis.
  enum AxisField { kAxisMinimum = 0, kAxisMaximum = 1, kAxisDecimals = 2, kAxisDataType = 3 };

  explicit TPFTrendGraph(QWidget* parent = nullptr);
  ~TPFTrendGraph() override;

  void AddAxis(const QString& label, const QColor& color, int dataType, int32_t minimum, int32_t maximum,
               int decimals);
  // A sample record: bytes 0-7 the time stamp, 8-9 skipped, from 10 one
  // little-endian value per axis sized by its data type (other types: value
  // 0, no bytes). `size` bounds the read; values past it are 0.
  void AddSample(const uint8_t* record, size_t size);
  void ClearSamples();

  void SetXSamples(int count);
  void SetXStart(int index);
  int XSamples() const { return xSamples_; }
  int XStart() const { return xStart_; }
  int GetSamples() const { return int(samples_.size()); }
  const TPFSample* GetSample(int index) const;

  int GetAxisCount() const { return int(axes_.size()); }
  // Removes axes from the end or appends empty ones.
  void SetAxisCount(int count);
  QString GetAxisLabel(int index) const;
  void SetAxisLabel(int index, const QString& text);
  int GetAxis(int index, int field) const;
  void SetAxis(int index, int field, int value);
  QColor GetAxisColor(int index) const;
  void SetAxisColor(int index, const QColor& color);

  // raw x 10^-decimals, fixed-point with the locale's decimal separator and
  // without digit grouping.
  static QString ValueToStr(int64_t raw, int decimals);
  // Sample texts: "hh:mm:ss\ndd.mm.yy" (BCD digits as stored, the locale's
  // separators), "yy.mm.dd", "hh:mm:ss", and the locale's short date and time.
  QString GetStamp(int index) const;
  QString GetDateStamp(int index) const;
  QString GetTimeStamp(int index) const;
  QString GetDateStr(int index) const;
  QString GetTimeStr(int index) const;

  void SetMargins(int left, int top, int right, int bottom);
  void SetAxisLineColor(const QColor& c) { axisColor_ = c; update(); }
  void SetLabelLines(int lines) { labelLines_ = lines < 1 ? 1 : lines; update(); }

  // Owner's values, not used for drawing.
  int trendId = 0;
  QString trendName;
  uint32_t interval = 0;

  // Results of the last paint: the plot rectangle and the time-axis label
  // step, which is also the wheel step.
  QRect plotRect() const { return plot_; }
  int step() const { return step_; }
  // Paints the whole control into `p` (also what paintEvent does).
  void PaintTo(QPainter& p);

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  struct Area {
    int left, top, right, bottom;
  };
  int TimeAxisHeight(const QFontMetrics& fm) const;
  void DrawValueAxes(QPainter& p, Area& a) const;
  void DrawTimeAxis(QPainter& p, Area& a, int areaLeft);
  void PlotSamples(QPainter& p, const Area& a) const;
  int YOf(const TPFAxis& axis, int32_t v, const Area& a) const;

  std::vector<std::unique_ptr<TPFAxis>> axes_;
  std::vector<TPFSample> samples_;
  int marginLeft_ = 0, marginTop_ = 0, marginRight_ = 0, marginBottom_ = 0;
  QColor axisColor_ = Qt::black;
  int labelLines_ = 2;
  int xSamples_ = 0;
  int xStart_ = 0;
  int step_ = 0;
  QRect plot_;
};

}  // namespace kv
