#pragma once
// The viewer of a trend archive: its samples as curves in a trend graph, one
// value axis per channel of the project's definition.
#include <QPointer>
#include <QWidget>

#include "archives/ArchTrends.h"
#include "archives/ui/ArchViewerPanel.h"
#include "components/PFTrendGraph.h"

namespace kv {

class TFrameTrendArchive : public QWidget, public IArchViewerFrame {
  Q_OBJECT
 public:
  TFrameTrendArchive(TKVTrend& trend, QWidget* parent = nullptr);

  // New data draws the graph again; otherwise (a change of the text
  // language) only the axis labels change.
  void Refill() override;
  // Throws the graph away and draws it from the trend's data; without
  // runtime, data or definition the frame stays empty.
  void Redraw();

  // The graph, null while the frame is empty.
  TPFTrendGraph* Graph() const { return graph_; }
  TKVTrend& trend() const { return trend_; }

  // The 16-bit 5-6-5 colour of a channel with 8-bit components.
  static QColor ChannelColor(uint16_t rgb565);

 private:
  void SetLabels();
  void Fill(TPFTrendGraph& graph, TKVPictoformRT& runtime, const trends::TrendDefinition& def,
            const trends::ArchiveContents& contents);
  TKVTrend& trend_;
  QPointer<TPFTrendGraph> graph_;
  uint64_t drawn_ = ~uint64_t(0);
};

}  // namespace kv
