// The trend graph (type 47): the sample ring of one trend as curves. New
// samples are added to what is on the screen; once the ring has wrapped past
// the points drawn or the points reach the plot's width, the plot is cleared
// and the newest 90 % are drawn again, so the curve keeps room to grow.
#include <algorithm>
#include <array>

#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/graphs/TrendPlot.h"
#include "runtime/trends/Trends.h"

namespace kv {

namespace {

using namespace graphs;

namespace trend {
constexpr size_t kPlot = 66, kTrendId = 74, kDateFormat = 76, kUpperListSize = 78, kUpperList = 82,
                 kLabelChannels = 90, kSelected = 91,
                 kMask = 92,       // i16, run time
                 kCount = 94,      // u16, run time: valid samples last drawn
                 kWrite = 96,      // u16, run time: ring write index last drawn
                 kPoints = 98,     // u16, run time: points since the plot was cleared
                 kLastPoints = 100,  // run time: u16 x, u16 y per channel
                 kEnd = 100;
}  // namespace trend

constexpr PlotLayout kLayout{trend::kPlot,           trend::kTrendId,       trend::kDateFormat, trend::kUpperListSize,
                             trend::kUpperList,      trend::kLabelChannels, trend::kSelected,   trend::kMask};

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

// Channels whose last point the record has room for.
size_t PointSlots(const RecordReader& r) {
  return std::min((r.size() - trend::kLastPoints) / 4, kMaxPlotChannels);
}

void DrawStatic(ObjectCall& call) {
  DrawPlotFrame(call);
  call.record[trend::kSelected] = 0;
  PutU16(call.record, trend::kMask, 0xFFFF);
  PutU16(call.record, trend::kCount, 0);
  PutU16(call.record, trend::kWrite, 0);
  PutU16(call.record, trend::kPoints, 0);
  SetPlotFlags(call, plot::kClearPlot | plot::kRedrawLabels);
}

// Draws `n` samples of the ring ending before the write index, each as the
// next point of the curves. The channels' colours, limits and last points
// are taken out of the records once: a full redraw draws tens of thousands
// of points.
void DrawSamples(ObjectCall& call, const trends::TrendView& t, size_t n) {
  const RecordReader r = RecordOf(call);
  const Rect p = r.RectAt(trend::kPlot).Ordered();
  const size_t capacity = t.ringCapacity(), channels = std::min<size_t>(t.channelCount(), PointSlots(r));
  const uint16_t mask = t.visibility();
  const uint8_t type = t.dataType();
  std::array<int64_t, kMaxPlotChannels> lower{}, upper{};
  std::array<uint16_t, kMaxPlotChannels> colour{};
  std::array<int, kMaxPlotChannels> lastX{}, lastY{};
  std::array<bool, kMaxPlotChannels> shown{};
  for (size_t c = 0; c < channels; ++c) {
    const trends::TrendChannel ch = t.Channel(c);
    ChannelLimits(ch, type, &lower[c], &upper[c]);
    colour[c] = ch.colour;
    shown[c] = (mask & (1u << c)) && lower[c] != upper[c];
    lastX[c] = r.I16(trend::kLastPoints + 4 * c);
    lastY[c] = r.I16(trend::kLastPoints + 4 * c + 2);
  }
  HostPrimitives& host = call.ctx.graphic->host();
  const size_t first = t.writeIndex() + capacity - n;
  size_t points = r.U16(trend::kPoints);
  for (size_t i = 0; i < n; ++i, ++points) {
    const std::span<const uint8_t> sample = t.Slot((first + i) % capacity);
    const int x = PointColumn(p, points, capacity);
    for (size_t c = 0; c < channels; ++c) {
      int64_t v;
      if (!shown[c] || !SampleValue(sample, type, c, &v)) continue;
      const int y = ValueRow(p, v, lower[c], upper[c]);
      if (points > 0) host.Line(lastX[c], lastY[c], x, y, colour[c]);
      lastX[c] = x;
      lastY[c] = y;
    }
  }
  // The record keeps each channel's last point for the next cycle.
  for (size_t c = 0; c < channels; ++c) {
    PutU16(call.record, trend::kLastPoints + 4 * c, uint16_t(lastX[c]));
    PutU16(call.record, trend::kLastPoints + 4 * c + 2, uint16_t(lastY[c]));
  }
  PutU16(call.record, trend::kPoints, uint16_t(points));
}

bool UpdateTrendGraph(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, trend::kEnd) || call.ctx.graphic == nullptr) return false;
  bool drew = false;
  if (!Drawn(call)) {
    DrawStatic(call);
    drew = true;
  }
  const trends::TrendView t = trends::FindTrend(call.ctx, r.U16(trend::kTrendId));
  if (!t.valid()) return drew;
  const uint16_t mask = t.visibility();
  if (mask != r.U16(trend::kMask)) {
    call.record[trend::kSelected] = FirstVisibleChannel(r, kLayout, t, r.U8(trend::kSelected), mask);
    SetPlotFlags(call, plot::kRedrawLabels);
  }
  if (r.U16(plot::kFlags) & plot::kRedrawLabels) {
    DrawPlotLabels(call, kLayout, t);
    SetPlotFlags(call, 0, plot::kRedrawLabels);
    drew = true;
  }

  const size_t count = t.validCount(), write = t.writeIndex(), capacity = t.ringCapacity();
  if (count < r.U16(trend::kCount)) {
    PutU16(call.record, trend::kMask, mask);
    PutU16(call.record, trend::kCount, 0);
    PutU16(call.record, trend::kPoints, 0);
    SetPlotFlags(call, plot::kClearPlot);
  }
  if (count == 0) return drew;
  if (count == r.U16(trend::kCount) && mask == r.U16(trend::kMask) && write == r.U16(trend::kWrite)) return drew;

  // Samples added since the last cycle (more than a ring's worth cannot be told apart).
  size_t added = std::min((write + capacity - r.U16(trend::kWrite)) % capacity, count);
  if (added == 0) added = std::min(count - std::min<size_t>(count, r.U16(trend::kCount)), capacity);
  const bool wrapped = write < r.U16(trend::kWrite);
  // The points would run past the plot's right edge.
  const bool filled = r.U16(trend::kPoints) + (wrapped ? 0 : added) > capacity || r.U16(trend::kPoints) >= capacity;
  const bool clear = wrapped || filled || (r.U16(plot::kFlags) & plot::kClearPlot) || mask != r.U16(trend::kMask);
  size_t n;
  if (clear) {
    FillRect(call.ctx, r.RectAt(trend::kPlot).Ordered(), r.U16(plot::kBack));
    n = (wrapped || filled) ? count - count * 10 / 100 : count;
    PutU16(call.record, trend::kPoints, 0);
    SetPlotFlags(call, 0, plot::kClearPlot);
  } else {
    n = added;
  }
  DrawSamples(call, t, n);
  if (r.U16(plot::kFlags) & plot::kShowTimes) {
    if (clear && n > 0) DrawStampLabel(call, kLayout, t.Slot((write + capacity - n) % capacity), true);
    DrawStampLabel(call, kLayout, t.Slot((write + capacity - 1) % capacity), false);
  }
  PutU16(call.record, trend::kMask, mask);
  PutU16(call.record, trend::kCount, uint16_t(count));
  PutU16(call.record, trend::kWrite, uint16_t(write));
  return true;
}

// A touch on the channel text label moves the labels on to the next visible
// channel; the label keeps the focus from press to release.
InputResult PressTrendGraph(InputCall& c) {
  if (InChannelLabel(RecordReader(c.object.bytes), c.event.x, c.event.y)) c.ctx.focused = c.object.offset;
  return InputResult::kNone;
}

InputResult MoveTrendGraph(InputCall& c) {
  if (!InChannelLabel(RecordReader(c.object.bytes), c.event.x, c.event.y)) c.ctx.focused = 0;
  return InputResult::kNone;
}

InputResult ReleaseTrendGraph(InputCall& c) {
  c.ctx.focused = 0;
  if (!InChannelLabel(RecordReader(c.object.bytes), c.event.x, c.event.y)) return InputResult::kNone;
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (call && RecordOf(*call).Has(0, trend::kEnd)) SelectNextChannel(*call, kLayout);
  return InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kTrendGraphOps{
    .update = UpdateTrendGraph, .press = PressTrendGraph, .move = MoveTrendGraph, .release = ReleaseTrendGraph};

}  // namespace kv
