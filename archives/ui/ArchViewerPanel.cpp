/*
 * Hosts the viewer widget of the selected archive item. Factories are registered by item kind.
 * CreateViewer builds the widget inside the panel and returns a WidgetViewer held by the item, and
 * destroying that viewer deletes the widget. TKVListColumns sizes a viewer list's columns on every
 * viewport resize and whenever its owner calls Fit.
 */
#include "archives/ui/ArchViewerPanel.h"

#include <QEvent>
#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

#include "archives/ArchItem.h"
#include "archives/ArchMessages.h"
#include "archives/ui/FrameDataArchives.h"
#include "archives/ui/FrameMessages.h"
#include "archives/ui/FrameRecipe.h"
#include "archives/ui/FrameTrendArchive.h"

namespace kv {

TKVListColumns::TKVListColumns(QTreeView* view, int fill, Minimum minimum)
    : QObject(view), view_(view), fill_(fill), minimum_(std::move(minimum)) {
  view->header()->setStretchLastSection(false);
  // Rows around the visible ones are measured, not all of a long archive.
  view->header()->setResizeContentsPrecision(200);
  view->viewport()->installEventFilter(this);
}

bool TKVListColumns::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_->viewport() && e->type() == QEvent::Resize) Fit();
  // Returning false lets the viewport still handle the resize itself.
  return false;
}

void TKVListColumns::Fit() {
  QTreeView* view = view_;
  const int fill = fill_;
  const std::vector<int> minimum = minimum_ ? minimum_() : std::vector<int>{};
  QHeaderView* header = view->header();
  const QAbstractItemView* rows = view;  // the tree view keeps its override protected
  const int columns = header->count();
  std::vector<int> widths(size_t(columns), 0);
  int others = 0;
  for (int c = 0; c < columns; ++c) {
    const int least = c < int(minimum.size()) ? minimum[size_t(c)] : 0;
    widths[size_t(c)] = std::max({header->sectionSizeHint(c), rows->sizeHintForColumn(c), least});
    if (c != fill) others += widths[size_t(c)];
  }
  // Example: the viewport is 500 wide, and two columns need 80 and 120 beside a fill column that
  // needs 100. Then others is 200, and the fill column gets max(100, 300) = 300. A fill index
  // outside the columns stretches none.
  if (fill >= 0 && fill < columns)
    widths[size_t(fill)] = std::max(widths[size_t(fill)], view->viewport()->width() - others);
  for (int c = 0; c < columns; ++c) header->resizeSection(c, widths[size_t(c)]);
}

namespace {

// The item's handle on its viewer widget. The panel may go first (it owns
// the widget as a child), so the handle only deletes a widget still alive.
class WidgetViewer final : public TKVViewer {
 public:
  explicit WidgetViewer(QWidget* widget) : widget_(widget) {}
  // The QPointer is null once the panel has deleted the widget, and then nothing is deleted here.
  ~WidgetViewer() override { delete widget_.data(); }
  void Refresh() override {
    // Only widgets that implement IArchViewerFrame refill; other widgets ignore Refresh.
    if (auto* frame = dynamic_cast<IArchViewerFrame*>(widget_.data())) frame->Refill();
  }

 private:
  QPointer<QWidget> widget_;
};

}  // namespace

TKVArchViewerPanel::TKVArchViewerPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pnViewer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  const Factory messages = [](TKVArchItem& item, QWidget* p) -> QWidget* {
    return new TFrameMessages(static_cast<TKVArchMessages&>(item), p);
  };
  // Alarms and events share one factory. Register replaces any factory already stored for a kind,
  // so a later Register for the same kind wins.
  Register(kArchKindAlarms, messages);
  Register(kArchKindEvents, messages);
  Register(kArchKindTrend, [](TKVArchItem& item, QWidget* p) -> QWidget* {
    return new TFrameTrendArchive(static_cast<TKVTrend&>(item), p);
  });
  RegisterRecordViewers(*this);
  RegisterDataArchiveViewers(*this);
}

void TKVArchViewerPanel::Register(int kind, Factory factory) { factories_[kind] = std::move(factory); }

std::unique_ptr<TKVViewer> TKVArchViewerPanel::CreateViewer(TKVArchItem& item) {
  auto it = factories_.find(item.Kind);
  // An unregistered kind, or a factory that returns null, gives no viewer.
  if (it == factories_.end()) return nullptr;
  QWidget* widget = it->second(item, this);
  if (!widget) return nullptr;
  layout()->addWidget(widget);
  widget->show();
  // current_ is a QPointer, so CurrentViewer turns null when the widget is deleted.
  current_ = widget;
  return std::make_unique<WidgetViewer>(widget);
}

}  // namespace kv
