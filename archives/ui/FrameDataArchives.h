#pragma once
// The viewers of the data archives: the list of the files of the "UserData"
// folder (name, created, modified, size; multi-select, sortable by every
// column) with its context menu, and the content of one file, as text or as
// a hex dump that reads only the rows on screen.
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QWidget>
#include <vector>

#include "archives/DataArchives.h"
#include "archives/ui/ArchViewerPanel.h"
#include "components/PFHexView.h"

namespace kv {

// The content of a data archive as the hex view reads it: a page at a time
// from the file on the PC or from the bytes received from the device.
class TDataArchiveHexSource final : public IHexViewSource {
 public:
  explicit TDataArchiveHexSource(const TKVArchData& item) : item_(item), size_(item.ContentSize()) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* data, size_t size) override { return item_.ReadAt(offset, data, size); }

 private:
  const TKVArchData& item_;
  uint64_t size_;
};

class TFrameDataArchives : public QWidget, public IArchViewerFrame, public TKVDataListView {
  Q_OBJECT
 public:
  enum Column { kColName = 0, kColCreated = 1, kColModified = 2, kColSize = 3 };

  explicit TFrameDataArchives(TKVArchDataList& list, QWidget* parent = nullptr);
  ~TFrameDataArchives() override;

  // Fills the rows again from the list (unsorted until a header is clicked).
  void Refill() override;

  // The archive actions while the list has the focus: 6 delete, 7 rename and
  // 8 copy act on the selected rows.
  bool CanAction(int tag) const;
  int DoAction(int tag);

  bool TreeHasFocus() const override;
  std::vector<TKVArchData*> SelectedItems() const override;
  TKVArchData* RowItem(int row) const;

  // A wall-clock time stamp (seconds since 1970, no zone) as the lists show
  // date and time.
  static QString DateTimeText(int64_t stamp);

  QTreeWidget* lvDataArchs = nullptr;
  QMenu* mnArch = nullptr;
  QAction* acCopy = nullptr;
  QAction* acRename = nullptr;
  QAction* acDelete = nullptr;
  TKVArchDataList& list() const { return list_; }

 signals:
  // A row was double-clicked: the tree should select this item's node.
  void ItemActivated(kv::TKVArchItem* item);

 protected:
  void changeEvent(QEvent* e) override;
  // The Del key on the list deletes the selected files.
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  std::vector<int> LeastWidths() const;
  void LoadTexts();
  void UpdateActions();
  void ShowMenu(const QPoint& pos);
  TKVArchDataList& list_;
  TKVListColumns* columns_ = nullptr;
};

class TFrameDataArchive : public QWidget, public IArchViewerFrame {
  Q_OBJECT
 public:
  explicit TFrameDataArchive(TKVArchData& item, QWidget* parent = nullptr);

  // Title, and the content in the view that fits it.
  void Refill() override;

  static constexpr int kHexFontPixels = 13;

  QLabel* lbTitle = nullptr;
  QPlainTextEdit* ViewerText = nullptr;
  TPFHexView* ViewerHex = nullptr;
  TKVArchData& item() const { return item_; }

 private:
  TKVArchData& item_;
};

// Lets the panel make these viewers for the data archive kinds.
void RegisterDataArchiveViewers(TKVArchViewerPanel& panel);

}  // namespace kv
