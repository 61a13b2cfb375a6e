#pragma once
// Read-only hex and character view of a byte source of any size. Only the
// rows on screen are read, one page per repaint, so large files scroll at the
// same speed as small ones.
#include <QAbstractScrollArea>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv {

// What the view reads from. Sizes are fixed while the view shows the source.
class IHexViewSource {
 public:
  virtual ~IHexViewSource() = default;
  virtual uint64_t Size() const = 0;
  // Fills `data` with `size` bytes from `offset`; the range lies inside
  // Size(). False when the bytes cannot be read.
  virtual bool ReadAt(uint64_t offset, uint8_t* data, size_t size) = 0;
};

// A file opened read-only; its size is taken when it is opened.
class THexFileSource : public IHexViewSource {
 public:
  explicit THexFileSource(const std::string& path);
  ~THexFileSource() override;
  THexFileSource(const THexFileSource&) = delete;
  THexFileSource& operator=(const THexFileSource&) = delete;

  bool IsOpen() const { return FFd >= 0; }
  uint64_t Size() const override { return FSize; }
  bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override;

 private:
  int FFd = -1;
  uint64_t FSize = 0;
};

// Bytes already in memory (a small file read whole, a device answer).
class THexMemorySource : public IHexViewSource {
 public:
  explicit THexMemorySource(std::vector<uint8_t> bytes) : FBytes(std::move(bytes)) {}
  uint64_t Size() const override { return FBytes.size(); }
  bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override;

 private:
  std::vector<uint8_t> FBytes;
};

class TPFHexView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  static constexpr int kBytesPerRow = 16;

  explicit TPFHexView(QWidget* parent = nullptr);

  // An empty pointer shows nothing.
  void SetSource(std::shared_ptr<IHexViewSource> source);
  const std::shared_ptr<IHexViewSource>& Source() const { return FSource; }

  // Rows of the whole source (the last one may be short).
  int64_t RowCount() const;
  int64_t FirstVisibleRow() const;
  // Rows that fit the viewport, the partly visible last one included.
  int VisibleRowCount() const;
  void ScrollToRow(int64_t row);
  void ScrollToEnd();
  // Offsets in decimal instead of hex (the data archive viewer shows them so).
  bool DecimalOffsets() const { return FDecimalOffsets; }
  void SetDecimalOffsets(bool decimal);

  // One row as shown: offset, the bytes in hex, the bytes as characters.
  // `bytes` holds up to kBytesPerRow bytes; offsetDigits is 8 to 20.
  static QString RowText(uint64_t offset, const uint8_t* bytes, size_t count, int offsetDigits,
                         bool decimalOffset = false);
  // The lines on screen now, read from the source (what the next paint draws).
  QStringList VisibleLines();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void UpdateScrollBars();
  int LineHeight() const;
  int OffsetDigits() const;
  // Makes the page cache hold rows [first, first + count); false on a read error.
  bool LoadPage(int64_t first, int count);

  std::shared_ptr<IHexViewSource> FSource;
  uint64_t FSize = 0;
  std::vector<uint8_t> FPage;
  uint64_t FPageOffset = 0;
  bool FPageValid = false;
  bool FDecimalOffsets = false;
};

}  // namespace kv
