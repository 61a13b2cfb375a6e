/*
 * Tests TPFHexView, which shows a byte source as rows of 16, against three kinds of source: a
 * pattern source that computes every byte and counts its reads, files made in a temporary folder,
 * and THexMemorySource. Expected lines come from RowText itself, so most tests check which bytes
 * land in which row rather than the layout. The large sources show three limits: a single read
 * covers at most one screen, scrolling reads only a handful of screens in all, and an unchanged
 * page is not read again.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "TestApp.h"
#include "components/PFHexView.h"

using namespace kv;

namespace {

// Far more than one screen, so a one-page bound on reads shows the view never loads the whole
// source.
constexpr uint64_t k50MB = 50ull * 1024 * 1024;

// The byte at each offset is known without storing the source; every read is
// counted so the tests see how much the view asked for.
class PatternSource : public IHexViewSource {
 public:
  explicit PatternSource(uint64_t size) : FSize(size) {}
  // Offset 0 gives 0 and offset 0x200 gives the low byte of 0xE00 ^ 1, that is 0x01, so the same
  // position in different 512-byte blocks differs.
  static uint8_t At(uint64_t offset) { return static_cast<uint8_t>((offset * 7) ^ (offset >> 9)); }
  uint64_t Size() const override { return FSize; }
  // Fills the buffer even when fail is set, so a view that shows no byte values after a false
  // return is honouring the result.
  bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override {
    EXPECT_LE(offset + size, FSize) << "read past the end";
    ++reads;
    bytesRead += size;
    largestRead = std::max<uint64_t>(largestRead, size);
    for (size_t i = 0; i < size; ++i) data[i] = At(offset + i);
    return !fail;
  }
  uint64_t FSize;
  int reads = 0;
  uint64_t bytesRead = 0;
  uint64_t largestRead = 0;
  bool fail = false;
};

// Feeds the pattern bytes of the row at offset to RowText; at offset 992 of 1000 only 8 bytes go
// in.
QString ExpectedRow(uint64_t offset, uint64_t size, int digits = 8) {
  uint8_t b[TPFHexView::kBytesPerRow];
  const size_t n = static_cast<size_t>(std::min<uint64_t>(TPFHexView::kBytesPerRow, size - offset));
  for (size_t i = 0; i < n; ++i) b[i] = PatternSource::At(offset + i);
  return TPFHexView::RowText(offset, b, n, digits);
}

// With sparseSize the file is first extended to that length and bytes become its last bytes, so
// everything before them reads as zeros without being written; sparseSize must then be at least
// bytes.size().
std::string WriteFile(const QTemporaryDir& dir, const char* name, const std::string& bytes, uint64_t sparseSize = 0) {
  const std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  if (sparseSize) {
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(sparseSize)), 0);
  }
  const off_t at = sparseSize ? static_cast<off_t>(sparseSize - bytes.size()) : 0;
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  return path;
}

// Layout: the offset digits, two spaces, the 16 hex bytes with an extra space after the eighth,
// two spaces, then the characters, where 0x00, 0x7F, 0x80, 0xFF and the codes 1 to 7 show as dots.
TEST(PFHexView, RowTextLayout) {
  const uint8_t bytes[] = {'A', 'B', 'C', 0x00, 0xFF, 0x7F, ' ', '~', 1, 2, 3, 4, 5, 6, 7, 0x80};
  EXPECT_EQ(TPFHexView::RowText(0x10, bytes, 16, 8).toStdString(),
            "00000010  41 42 43 00 FF 7F 20 7E  01 02 03 04 05 06 07 80  ABC... ~........");
  // A short last row keeps the character column in place.
  EXPECT_EQ(TPFHexView::RowText(0x20, bytes, 3, 8).toStdString(),
            "00000020  41 42 43                                          ABC");
  EXPECT_EQ(TPFHexView::RowText(0x123456789ull, bytes, 1, 9).toStdString().substr(0, 11), "123456789  ");
}

TEST(PFHexView, VisibleRowsShowTheSourceBytes) {
  TestApp();
  TPFHexView view;
  view.resize(700, 300);
  auto src = std::make_shared<PatternSource>(1000);
  view.SetSource(src);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

  // 1000 bytes are 62 full rows of 16 and one row of 8, so 63 rows.
  EXPECT_EQ(view.RowCount(), 63);
  const QStringList lines = view.VisibleLines();
  ASSERT_EQ(lines.size(), view.VisibleRowCount());
  ASSERT_GT(lines.size(), 3);
  for (int r = 0; r < lines.size(); ++r) EXPECT_EQ(lines[r], ExpectedRow(uint64_t(r) * 16, 1000)) << r;

  view.ScrollToRow(10);
  EXPECT_EQ(view.FirstVisibleRow(), 10);
  EXPECT_EQ(view.VisibleLines().first(), ExpectedRow(160, 1000));

  // The short last row: 1000 = 62 * 16 + 8.
  view.ScrollToEnd();
  const QStringList end = view.VisibleLines();
  EXPECT_EQ(end.last(), ExpectedRow(992, 1000));
  EXPECT_EQ(view.FirstVisibleRow() + end.size(), 63);
}

TEST(PFHexView, LargeSourceReadsOnlyTheVisiblePage) {
  TestApp();
  TPFHexView view;
  view.resize(700, 400);
  auto src = std::make_shared<PatternSource>(k50MB);
  view.SetSource(src);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Bytes of one screen, the bound for any single read.
  const uint64_t page = uint64_t(view.VisibleRowCount()) * TPFHexView::kBytesPerRow;

  view.viewport()->repaint();
  EXPECT_GT(src->reads, 0) << "painting reads the page";
  EXPECT_LE(src->largestRead, page);

  view.ScrollToRow(1'000'000);
  view.viewport()->repaint();
  EXPECT_EQ(view.VisibleLines().first(), ExpectedRow(16'000'000, k50MB));

  QTest::keyClick(&view, Qt::Key_End);
  view.viewport()->repaint();
  const QStringList end = view.VisibleLines();
  EXPECT_EQ(end.last(), ExpectedRow(k50MB - 16, k50MB));
  EXPECT_EQ(view.FirstVisibleRow() + end.size(), view.RowCount());

  QTest::keyClick(&view, Qt::Key_PageUp);
  EXPECT_LT(view.FirstVisibleRow() + end.size(), view.RowCount());
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.FirstVisibleRow(), 0);
  view.viewport()->repaint();

  EXPECT_LE(src->largestRead, page) << "no read beyond one screen";
  // 64 screens is a loose ceiling for the repaints above, still tiny against 50 MiB.
  EXPECT_LT(src->bytesRead, 64 * page) << "a handful of pages, never the file";
}

TEST(PFHexView, DecimalOffsets) {
  TestApp();
  const uint8_t bytes[] = {'a'};
  // The fifth argument prints the offset in decimal: 1000 becomes 00001000, not 000003E8.
  EXPECT_EQ(TPFHexView::RowText(1000, bytes, 1, 8, true).toStdString().substr(0, 14), "00001000  61  ");

  TPFHexView view;
  view.resize(700, 300);
  view.SetSource(std::make_shared<PatternSource>(1000));
  view.SetDecimalOffsets(true);
  ASSERT_TRUE(view.DecimalOffsets());
  const QStringList lines = view.VisibleLines();
  ASSERT_GT(lines.size(), 2);
  EXPECT_EQ(lines[2], ExpectedRow(32, 1000).replace(0, 8, QStringLiteral("00000032")));

  // The offset column widens for the last offset of the source.
  view.SetSource(std::make_shared<PatternSource>(1'000'000'000));
  view.ScrollToEnd();
  // The last row of 1,000,000,000 bytes starts at 999,999,984, which needs nine decimal digits; in
  // hex, 3B9AC9F0 still takes eight.
  EXPECT_TRUE(view.VisibleLines().last().startsWith(QStringLiteral("999999984  "))) << view.VisibleLines().last().toStdString();
  view.SetDecimalOffsets(false);
  EXPECT_TRUE(view.VisibleLines().last().startsWith(QStringLiteral("3B9AC9F0  ")));
}

// A larger pixel size gives fewer visible rows and a smaller page step, and ScrollToEnd must still
// end on the last row.
TEST(PFHexView, FontSetsTheRowsPerPage) {
  TestApp();
  TPFHexView view;
  view.resize(700, 300);
  view.SetSource(std::make_shared<PatternSource>(100000));
  QFont small = view.font();
  small.setPixelSize(10);
  view.setFont(small);
  const int rowsSmall = view.VisibleRowCount();
  const int pageSmall = view.verticalScrollBar()->pageStep();
  QFont large = small;
  large.setPixelSize(20);
  view.setFont(large);
  EXPECT_LT(view.VisibleRowCount(), rowsSmall);
  EXPECT_LT(view.verticalScrollBar()->pageStep(), pageSmall);
  view.ScrollToEnd();
  EXPECT_EQ(view.VisibleLines().last(), ExpectedRow(100000 - 16, 100000));
}

// Two more requests for the unchanged page must leave the read count where the first request left
// it.
TEST(PFHexView, RepaintOfTheSamePageReadsNothing) {
  TestApp();
  TPFHexView view;
  view.resize(600, 300);
  auto src = std::make_shared<PatternSource>(100000);
  view.SetSource(src);
  view.VisibleLines();
  const int reads = src->reads;
  view.VisibleLines();
  view.VisibleLines();
  EXPECT_EQ(src->reads, reads);
}

// Forty bytes make three rows, the last of 8. With every read failing no hex 00 appears, although
// the pattern source did write byte 0 as 0x00.
TEST(PFHexView, ReadErrorShowsUnknownBytes) {
  TestApp();
  TPFHexView view;
  view.resize(600, 200);
  auto src = std::make_shared<PatternSource>(40);
  src->fail = true;
  view.SetSource(src);
  const QStringList lines = view.VisibleLines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("00000000  ")));
  EXPECT_TRUE(lines[0].endsWith(QString(16, QLatin1Char('?'))));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" ????????"))) << lines[2].toStdString();
  EXPECT_FALSE(lines[0].contains(QStringLiteral(" 00 ")));
}

TEST(PFHexView, FileSources) {
  TestApp();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string empty = WriteFile(dir, "empty.bin", "");
  const std::string one = WriteFile(dir, "one.bin", "z");
  const std::string tail = "END!\x01";
  const std::string big = WriteFile(dir, "big.bin", tail, k50MB);

  TPFHexView view;
  view.resize(700, 300);
  view.show();

  auto e = std::make_shared<THexFileSource>(empty);
  ASSERT_TRUE(e->IsOpen());
  view.SetSource(e);
  EXPECT_EQ(view.RowCount(), 0);
  EXPECT_TRUE(view.VisibleLines().isEmpty());
  view.ScrollToEnd();
  view.viewport()->repaint();
  EXPECT_EQ(view.FirstVisibleRow(), 0);

  auto o = std::make_shared<THexFileSource>(one);
  view.SetSource(o);
  EXPECT_EQ(view.RowCount(), 1);
  EXPECT_EQ(view.VisibleLines(),
            QStringList{QStringLiteral("00000000  7A                                                z")});

  auto b = std::make_shared<THexFileSource>(big);
  ASSERT_EQ(b->Size(), k50MB);
  view.SetSource(b);
  view.ScrollToEnd();
  const QStringList end = view.VisibleLines();
  // 50 MiB is 0x3200000, so the last row starts at 0x31FFFF0 and ends with the five written bytes.
  EXPECT_TRUE(end.last().startsWith(QStringLiteral("031FFFF0  00 00 00 00 00 00 00 00  00 00 00 45 4E 44 21 01")))
      << end.last().toStdString();
  EXPECT_TRUE(end.last().endsWith(QStringLiteral("...........END!.")));

  uint8_t buf[8];
  // Eight bytes from 4 before the end would cross it; the same length ending exactly at the end is
  // read.
  EXPECT_FALSE(b->ReadAt(k50MB - 4, buf, 8)) << "past the end is refused";
  EXPECT_TRUE(b->ReadAt(k50MB - 8, buf, 8));

  EXPECT_FALSE(THexFileSource(dir.filePath(QStringLiteral("missing")).toStdString()).IsOpen());
  EXPECT_FALSE(THexFileSource(dir.path().toStdString()).IsOpen()) << "a folder is no source";

  // A null source clears the view to no rows, and the view must still paint.
  view.SetSource(nullptr);
  EXPECT_EQ(view.RowCount(), 0);
  view.viewport()->repaint();
}

// On three bytes: a read ending at the end succeeds and one crossing it fails. An offset of ~0,
// whose end wraps past 64 bits, also fails, and an empty read at the end succeeds.
TEST(PFHexView, MemorySourceBounds) {
  THexMemorySource m({1, 2, 3});
  uint8_t buf[4] = {};
  EXPECT_TRUE(m.ReadAt(1, buf, 2));
  EXPECT_EQ(buf[0], 2);
  EXPECT_EQ(buf[1], 3);
  EXPECT_FALSE(m.ReadAt(2, buf, 2));
  EXPECT_FALSE(m.ReadAt(~0ull, buf, 2));
  EXPECT_TRUE(m.ReadAt(3, buf, 0));
}

}  // namespace
