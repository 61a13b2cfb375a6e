/*
 * Shows a byte source as hex-dump rows of kBytesPerRow bytes, each row an offset, the bytes in hex
 * with a gap at the half, and their printable characters. A source is a file read with positioned
 * reads or an in-memory vector behind ReadAt, which refuses any range reaching past the end. The
 * vertical scroll bar counts rows. Painting asks VisibleLines for the rows in view, and it reads
 * them through LoadPage into one cached page that is reused while the rows fit inside it.
 * SetSource, offset-base changes, resizes and font changes recompute the scroll ranges.
 */
#include "components/PFHexView.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "platform/FileIo.h"

namespace kv {

THexFileSource::THexFileSource(const std::string& path) {
  // On any failure FFd stays negative, so every later ReadAt returns false.
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0) return;
  struct stat st{};
  // Only regular files are kept; anything else is closed, since its st_size does not give a byte
  // count to page through.
  if (::fstat(FFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(FFd);
    FFd = -1;
    return;
  }
  FSize = static_cast<uint64_t>(st.st_size);
}

THexFileSource::~THexFileSource() {
  if (FFd >= 0) ::close(FFd);
}

bool THexFileSource::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
  // Checked as size > FSize - offset after offset <= FSize, so offset + size cannot overflow; with
  // FSize 100, offset 90 and size 20, 20 > 10 refuses the read.
  if (FFd < 0 || offset > FSize || size > FSize - offset) return false;
  return ReadAllAt(FFd, data, size, static_cast<off_t>(offset)) == FileIoResult::kOk;
}

bool THexMemorySource::ReadAt(uint64_t offset, uint8_t* data, size_t size) {
  if (offset > FBytes.size() || size > FBytes.size() - offset) return false;
  std::copy_n(FBytes.begin() + static_cast<ptrdiff_t>(offset), size, data);
  return true;
}

TPFHexView::TPFHexView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  verticalScrollBar()->setSingleStep(1);
  // Moving either scroll bar repaints the viewport.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

void TPFHexView::SetSource(std::shared_ptr<IHexViewSource> source) {
  FSource = std::move(source);
  // A null source shows as an empty view.
  FSize = FSource ? FSource->Size() : 0;
  FPage.clear();
  FPageValid = false;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

int64_t TPFHexView::RowCount() const {
  // Rounds up, so a partial last row still counts as a row.
  return static_cast<int64_t>((FSize + kBytesPerRow - 1) / kBytesPerRow);
}

int64_t TPFHexView::FirstVisibleRow() const { return verticalScrollBar()->value(); }

int TPFHexView::LineHeight() const { return std::max(1, QFontMetrics(font()).lineSpacing()); }

int TPFHexView::VisibleRowCount() const {
  const int h = LineHeight();
  // Rounds up, so a partly visible last line is included.
  return (viewport()->height() + h - 1) / h;
}

int TPFHexView::OffsetDigits() const {
  // Wide enough for the last offset, never fewer than 8 digits.
  const uint64_t last = FSize == 0 ? 0 : FSize - 1;
  const uint64_t base = FDecimalOffsets ? 10 : 16;
  int digits = 1;
  // Counts the digits of the last offset; FSize 0x100000000 gives last 0xFFFFFFFF, which is 8 hex
  // digits or 10 decimal ones.
  for (uint64_t v = last / base; v != 0; v /= base) ++digits;
  return std::max(digits, 8);
}

void TPFHexView::SetDecimalOffsets(bool decimal) {
  FDecimalOffsets = decimal;
  UpdateScrollBars();
  viewport()->update();
}

void TPFHexView::ScrollToRow(int64_t row) {
  // Clamped to int here; setValue also clamps to the bar's own range.
  verticalScrollBar()->setValue(static_cast<int>(std::clamp<int64_t>(row, 0, INT_MAX)));
}

void TPFHexView::ScrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void TPFHexView::UpdateScrollBars() {
  // Only rows that fit whole count, so the maximum rows - fullRows lets the last row reach the
  // bottom, and ScrollToEnd shows the last full page.
  const int fullRows = std::max(1, viewport()->height() / LineHeight());
  // The scroll bar counts rows in an int: sources past 32 GB show their first 32 GB.
  const int64_t rows = std::min<int64_t>(RowCount(), INT_MAX);
  verticalScrollBar()->setRange(0, static_cast<int>(std::max<int64_t>(0, rows - fullRows)));
  verticalScrollBar()->setPageStep(fullRows);

  const QFontMetrics fm(font());
  const int lineWidth =
      fm.horizontalAdvance(QLatin1Char('0')) * (OffsetDigits() + 2 + kBytesPerRow * 3 + 1 + 2 + kBytesPerRow) + 8;
  horizontalScrollBar()->setRange(0, std::max(0, lineWidth - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

QString TPFHexView::RowText(uint64_t offset, const uint8_t* bytes, size_t count, int offsetDigits,
                            bool decimalOffset) {
  count = std::min<size_t>(count, kBytesPerRow);
  // 20 is the widest offset allowed, enough for any 64-bit value in decimal; the final + 1 is
  // snprintf's terminator.
  char line[20 + 2 + kBytesPerRow * 3 + 1 + 2 + kBytesPerRow + 1];
  int n = std::snprintf(line, sizeof line, decimalOffset ? "%0*llu  " : "%0*llX  ", std::clamp(offsetDigits, 8, 20),
                        static_cast<unsigned long long>(offset));
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < kBytesPerRow; ++i) {
    if (i == kBytesPerRow / 2) line[n++] = ' ';
    if (i < count) {
      line[n++] = kHex[bytes[i] >> 4];
      line[n++] = kHex[bytes[i] & 0x0F];
    } else {
      line[n++] = ' ';
      line[n++] = ' ';
    }
    line[n++] = ' ';
  }
  line[n++] = ' ';
  for (size_t i = 0; i < count; ++i) line[n++] = bytes[i] >= 32 && bytes[i] < 127 ? char(bytes[i]) : '.';
  // n excludes the terminator.
  return QString::fromLatin1(line, n);
}

bool TPFHexView::LoadPage(int64_t first, int count) {
  const uint64_t from = static_cast<uint64_t>(first) * kBytesPerRow;
  // Nothing to read: an empty page that still counts as success.
  if (!FSource || from >= FSize) {
    FPage.clear();
    return true;
  }
  const uint64_t size = std::min<uint64_t>(uint64_t(count) * kBytesPerRow, FSize - from);
  // The cached page is reused when the requested range lies wholly inside it.
  if (FPageValid && from >= FPageOffset && from + size <= FPageOffset + FPage.size()) return true;
  FPage.resize(size);
  FPageOffset = from;
  // A failed read leaves the page invalid, so the next call reads again.
  FPageValid = FSource->ReadAt(from, FPage.data(), FPage.size());
  return FPageValid;
}

QStringList TPFHexView::VisibleLines() {
  QStringList lines;
  const int64_t first = FirstVisibleRow();
  // Clipped to the rows that exist past first.
  const int64_t rows = std::min<int64_t>(VisibleRowCount(), RowCount() - first);
  if (rows <= 0) return lines;
  const bool ok = LoadPage(first, static_cast<int>(rows));
  const int digits = OffsetDigits();
  for (int64_t r = 0; r < rows; ++r) {
    const uint64_t offset = static_cast<uint64_t>(first + r) * kBytesPerRow;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBytesPerRow, FSize - offset));
    if (ok) {
      // The cached page can start before the first visible row, so each row is indexed from
      // FPageOffset.
      lines << RowText(offset, FPage.data() + (offset - FPageOffset), count, digits, FDecimalOffsets);
    } else {
      // A failed read shows its rows as unknown rather than stale bytes.
      QString line = RowText(offset, nullptr, 0, digits, FDecimalOffsets);
      // The offset is followed by one '?' for each byte the row would hold.
      lines << line + QString(count, QLatin1Char('?'));
    }
  }
  return lines;
}

void TPFHexView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  p.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  p.setPen(palette().color(QPalette::Text));
  p.setFont(font());
  const int h = LineHeight();
  const int ascent = QFontMetrics(font()).ascent();
  // The horizontal scroll shifts the text left from a 4-pixel margin.
  const int x = 4 - horizontalScrollBar()->value();
  // The first baseline sits at the ascent, so the top row starts at the viewport's top edge.
  int y = ascent;
  for (const QString& line : VisibleLines()) {
    p.drawText(x, y, line);
    y += h;
  }
}

void TPFHexView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The base class runs first, so the viewport already has its new size.
  UpdateScrollBars();
}

void TPFHexView::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  // Row height and line width follow the font.
  if (e->type() == QEvent::FontChange) {
    UpdateScrollBars();
    viewport()->update();
  }
}

void TPFHexView::keyPressEvent(QKeyEvent* e) {
  // Home and End jump to the first row and the last page; other keys get the default scrolling.
  if (e->key() == Qt::Key_Home) {
    verticalScrollBar()->setValue(0);
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_End) {
    ScrollToEnd();
    e->accept();
    return;
  }
  QAbstractScrollArea::keyPressEvent(e);
}

}  // namespace kv
