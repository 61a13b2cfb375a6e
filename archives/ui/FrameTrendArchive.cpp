/*
 * Shows a trend's archived samples as curves in a trend graph. Redraw builds a new graph from the
 * trend's runtime, definition and contents. Refill rebuilds the graph only when the trend's data
 * generation differs from drawn_; otherwise it just relabels the axes. The graph is held through a
 * QPointer, which reads as null once that widget is gone.
 */
#include "archives/ui/FrameTrendArchive.h"

#include <QVBoxLayout>

#include "runtime/TKVPictoformRT.h"

namespace kv {

TFrameTrendArchive::TFrameTrendArchive(TKVTrend& trend, QWidget* parent) : QWidget(parent), trend_(trend) {
  setObjectName(QStringLiteral("FrameTrendArchive"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Redraw();
}

// Each 5-6-5 field is widened to 8 bits by shifting. For example, 0xF800 gives red 31<<3 = 248
// with green and blue 0, and 0xFFFF gives 248, 252, 248, so full white never reaches 255.
QColor TFrameTrendArchive::ChannelColor(uint16_t c) {
  return QColor((c >> 11) << 3, ((c >> 5) & 0x3F) << 2, (c & 0x1F) << 3);
}

void TFrameTrendArchive::Refill() {
  if (graph_ && drawn_ == trend_.DataGeneration()) {
    SetLabels();
    return;
  }
  Redraw();
}

void TFrameTrendArchive::Redraw() {
  // Deleting through a null QPointer does nothing, so both the first call and a frame that is
  // still empty pass this line.
  delete graph_.data();
  drawn_ = trend_.DataGeneration();
  TKVPictoformRT* runtime = trend_.Runtime;
  const trends::ArchiveContents* contents = trend_.Contents();
  if (!runtime || !contents) return;
  const auto def = trend_.Definition();
  if (!def) return;

  auto* graph = new TPFTrendGraph(this);
  try {
    Fill(*graph, *runtime, *def, *contents);
  } catch (...) {
    delete graph;  // whatever failed, the frame stays empty rather than half drawn
    return;
  }
  layout()->addWidget(graph);
  graph->show();
  graph_ = graph;
}

void TFrameTrendArchive::Fill(TPFTrendGraph& graph, TKVPictoformRT& runtime, const trends::TrendDefinition& def,
                              const trends::ArchiveContents& contents) {
  graph.setObjectName(QStringLiteral("TrendGraph"));
  // The graph stays hidden while axes and samples are added; Redraw shows it only after it is in
  // the layout.
  graph.hide();
  const uint16_t lcid = runtime.GetLanguage();
  for (const trends::TrendChannel& c : def.channels)
    graph.AddAxis(QString::fromStdU16String(runtime.GetTrendChannelText(c, lcid)), ChannelColor(c.colour),
                   def.dataType, c.lower, c.upper, c.decimals);
  for (std::span<const uint8_t> record : contents.records) graph.AddSample(record.data(), record.size());
  graph.SetXSamples(int(contents.records.size()));
  graph.SetXStart(0);
  QPalette pal = graph.palette();
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::Window, Qt::white);
  graph.setPalette(pal);
  graph.trendId = trend_.TrendId;
  graph.trendName = QString::fromStdString(trend_.Name);
  graph.interval = contents.header.intervalSeconds;
}

void TFrameTrendArchive::SetLabels() {
  TKVPictoformRT* runtime = trend_.Runtime;
  const auto def = trend_.Definition();
  if (!graph_ || !runtime || !def) return;
  const uint16_t lcid = runtime->GetLanguage();
  // The loop stops at the shorter of the channel list and the graph's axes, so a definition with
  // more channels than were drawn cannot index past the axes.
  for (size_t i = 0; i < def->channels.size() && int(i) < graph_->GetAxisCount(); ++i)
    graph_->SetAxisLabel(int(i), QString::fromStdU16String(runtime->GetTrendChannelText(def->channels[i], lcid)));
  graph_->update();
}

}  // namespace kv
