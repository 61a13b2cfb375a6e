#include "archives/ui/ArchViewerPanel.h"

#include <QVBoxLayout>

#include "archives/ArchItem.h"
#include "archives/ArchMessages.h"
#include "archives/ui/FrameDataArchives.h"
#include "archives/ui/FrameMessages.h"
#include "archives/ui/FrameRecipe.h"
#include "archives/ui/FrameTrendArchive.h"

namespace kv {
namespace {

// The item's handle on its viewer widget. The panel may go first (it owns
// the widget as a child), so the handle only deletes a widget still alive.
class WidgetViewer final : public TKVViewer {
 public:
  explicit WidgetViewer(QWidget* widget) : widget_(widget) {}
  ~WidgetViewer() override { delete widget_.data(); }
  void Refresh() override {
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
  if (it == factories_.end()) return nullptr;
  QWidget* widget = it->second(item, this);
  if (!widget) return nullptr;
  layout()->addWidget(widget);
  widget->show();
  current_ = widget;
  return std::make_unique<WidgetViewer>(widget);
}

}  // namespace kv
