// The parts the two trend graphs draw alike.
#include "runtime/objects/graphs/TrendPlot.h"

#include <algorithm>
#include <array>

#include "platform/ByteOrder.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/format/DateTimeFormat.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/trends/Trends.h"

namespace kv::graphs {

namespace {

// A label list: u16 entries, u32 image size, then entries of u16 channel and
// u32 image offset.
constexpr size_t kListHead = 6, kListEntry = 6;
// Characters of a channel text on its label.
constexpr size_t kChannelTextChars = 128;

// The trend id sits at an offset the layout gives, so both graph records find their trend the same
// way; the view may be invalid, which callers check with valid().
trends::TrendView TrendOf(const ObjectCall& call, const PlotLayout& l) {
  return trends::FindTrend(call.ctx, RecordOf(call).U16(l.trendId));
}

// The image of `channel` in the label list at `offset`; false when the list
// has no entry for it or does not lie inside the file.
bool DrawLabelImage(RuntimeContext& ctx, uint32_t offset, uint16_t size, size_t channel, const Rect& rect) {
  // A list shorter than its head has no room for the entry count and the image size, so it is
  // refused before the file is asked for it.
  if (ctx.project == nullptr || size < kListHead) return false;
  const std::span<const uint8_t> list = ctx.project->View(offset, size);
  // The span View hands back is checked again, since only its own size tells what can be read.
  if (list.size() < kListHead) return false;
  // The declared count is cut to the entries that fit: a 20-byte list that claims 5 entries holds
  // (20 - 6) / 6 = 2, so only 2 are searched.
  const size_t entries = std::min<size_t>(GetLE16(list.data()), (list.size() - kListHead) / kListEntry);
  // One image size serves every entry of the list.
  const uint32_t imageSize = GetLE32(list.data() + 2);
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* e = list.data() + kListHead + i * kListEntry;
    // The first entry for the channel wins, and DrawImage's result is returned, so a failed draw
    // makes the caller fill the rectangle.
    if (GetLE16(e) == channel) return DrawImage(ctx, GetLE32(e + 2), imageSize, rect);
  }
  return false;
}

}  // namespace

// Set bits are applied before clear bits, so a bit named in both ends up cleared.
void SetPlotFlags(ObjectCall& call, uint16_t set, uint16_t clear) {
  const uint16_t flags = RecordOf(call).U16(plot::kFlags);
  PutU16(call.record, plot::kFlags, uint16_t((flags | set) & ~clear));
}

void DrawPlotFrame(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  const Rect rect = ObjectRect(call.view).Ordered();
  const uint8_t style = r.U8(plot::kFrameStyle);
  // Style 0 means a plain fill in the background colour; any other value is one more than the
  // style passed to DrawFrame, so 3 draws style 2.
  if (style == 0)
    FillRect(call.ctx, rect, r.U16(plot::kBack));
  else
    call.ctx.graphic->DrawFrame(rect, style - 1, r.U16(plot::kFrameColour), true, r.U16(plot::kBack));
}

size_t LabelChannels(const RecordReader& r, const PlotLayout& l, const trends::TrendView& trend) {
  // The least of three limits: a record count of 8, a trend of 5 channels and the 16 mask bits
  // give 5; an invalid trend gives 0.
  return std::min<size_t>({size_t(r.U8(l.labelChannels)), trend.valid() ? size_t(trend.channelCount()) : 0, kMaxPlotChannels});
}

uint8_t FirstVisibleChannel(const RecordReader& r, const PlotLayout& l, const trends::TrendView& trend, size_t from,
                            uint16_t mask) {
  const size_t n = LabelChannels(r, l, trend);
  for (size_t i = 0; i < n; ++i) {
    // The search wraps: from = 3 with n = 5 tries 3, 4, 0, 1, 2. With n = 0 the loop never runs,
    // so the modulo never divides by zero.
    const size_t c = (from + i) % n;
    if (mask & (1u << c)) return uint8_t(c);
  }
  // With no visible channel the record's count comes back; it is at least LabelChannels, so
  // DrawPlotLabels treats it as nothing chosen.
  return r.U8(l.labelChannels);
}

void DrawPlotLabels(ObjectCall& call, const PlotLayout& l, const trends::TrendView& trend) {
  const RecordReader r = RecordOf(call);
  const uint16_t flags = r.U16(plot::kFlags), back = r.U16(plot::kBack);
  const size_t selected = r.U8(l.selected);
  // A selection at or past the label channels means no channel is chosen, and each shown label
  // rectangle is filled instead.
  const bool chosen = selected < LabelChannels(r, l, trend);
  for (int i = 0; i < 2; ++i) {
    if (!(flags & (i == 0 ? plot::kShowUpper : plot::kShowLower))) continue;
    const Rect rect = r.RectAt(i == 0 ? plot::kUpperLabel : plot::kLowerLabel).Ordered();
    // The lower list's size and offset follow the upper's: i = 0 reads the u16 at upperListSize
    // and the u32 at upperList, i = 1 the ones two and four bytes further on.
    const size_t sizeAt = l.upperListSize + 2 * size_t(i), listAt = l.upperList + 4 * size_t(i);
    // The rectangle is filled when nothing is chosen or the list has no image for the channel, so
    // an old label does not stay on screen.
    if (!chosen || !DrawLabelImage(call.ctx, r.U32(listAt), r.U16(sizeAt), selected, rect))
      FillRect(call.ctx, rect, back);
  }
  if (flags & (plot::kShowUpper | plot::kShowLower)) {
    const Rect p = r.RectAt(l.plot).Ordered();
    // The axis line is the one row just under the plot, a pixel wider on each side.
    FillRect(call.ctx, Rect{p.left - 1, p.bottom, p.right + 1, p.bottom + 1}, r.U16(plot::kAxisColour));
  }
  if (flags & plot::kShowChannelText) {
    const Rect rect = r.RectAt(plot::kChannelLabel).Ordered();
    if (!chosen) {
      FillRect(call.ctx, rect, back);
    } else {
      const trends::TrendChannel c = trend.Channel(selected);
      std::array<char16_t, kChannelTextChars> buffer;
      const std::u16string_view text = TextOfLanguage(call.ctx, c.textOffset, c.textSize, buffer);
      // The channel text is drawn in the channel's own colour on the background, with the same
      // layout value as the first time stamp.
      call.ctx.graphic->DrawText(rect, int16_t(r.U8(plot::kFont)), plot::kFirstStampLayout, c.colour, back, text);
    }
  }
}

bool InChannelLabel(const RecordReader& r, int x, int y) {
  // A channel text that is not shown takes no touch; the rectangle's edges count as inside on all
  // four sides.
  if (!(r.U16(plot::kFlags) & plot::kShowChannelText)) return false;
  const Rect rect = r.RectAt(plot::kChannelLabel).Ordered();
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

bool SelectNextChannel(ObjectCall& call, const PlotLayout& l) {
  const trends::TrendView trend = TrendOf(call, l);
  if (!trend.valid()) return false;
  const RecordReader r = RecordOf(call);
  // The search starts one past the current selection, so repeated touches cycle through the
  // visible channels; with none visible the selection becomes the none-chosen value.
  call.record[l.selected] = FirstVisibleChannel(r, l, trend, size_t(r.U8(l.selected)) + 1, trend.visibility());
  SetPlotFlags(call, plot::kRedrawLabels);
  return true;
}

bool SampleValue(std::span<const uint8_t> record, uint8_t dataType, size_t channel, int64_t* value) {
  const size_t width = trends::ValueWidth(dataType);
  // Values sit after the sample header, one width per channel: with width 2, channel 3 starts 6
  // bytes past the header.
  const size_t at = trends::kSampleHeaderSize + channel * width;
  // A zero width, for a data type ValueWidth gives none, or a value running past the record's end
  // gives false and the point is skipped.
  if (width == 0 || at + width > record.size()) return false;
  const uint8_t* p = record.data() + at;
  const bool sign = trends::SignedValues(dataType);
  switch (width) {
    case 1: *value = sign ? int64_t(int8_t(p[0])) : int64_t(p[0]); break;
    case 2: *value = sign ? int64_t(int16_t(GetLE16(p))) : int64_t(GetLE16(p)); break;
    // Any width but 1 and 2 is read as four little-endian bytes.
    default: *value = sign ? int64_t(int32_t(GetLE32(p))) : int64_t(GetLE32(p)); break;
  }
  return true;
}

void ChannelLimits(const trends::TrendChannel& c, uint8_t dataType, int64_t* lower, int64_t* upper) {
  // For unsigned types the stored limits are taken as u32, so a lower limit of -1 becomes
  // 4294967295 and compares like the unsigned sample values.
  if (trends::SignedValues(dataType)) {
    *lower = c.lower;
    *upper = c.upper;
  } else {
    *lower = int64_t(uint32_t(c.lower));
    *upper = int64_t(uint32_t(c.upper));
  }
}

int ValueRow(const Rect& plot, int64_t value, int64_t lower, int64_t upper) {
  // Values at or past a limit pin to the edge rows, which keeps the span below positive. Example:
  // top 10, bottom 110, limits 0 and 100, value 50: num = 99 * 50 = 4950, rows = 49, row 109 - 49
  // = 60.
  if (value <= lower) return plot.bottom - 1;
  if (value >= upper) return plot.top;
  // Here lower < value < upper, so the span is positive. Values of one or two
  // bytes divide in 32 bits, which is much quicker for the thousands of points
  // of a redraw.
  const uint64_t num = uint64_t(std::max(plot.bottom - plot.top - 1, 0)) * uint64_t(value - lower);
  const uint64_t den = uint64_t(upper - lower);
  // Both operands fit in 32 bits only when their OR has no bit above bit 31.
  const uint64_t rows = (num | den) >> 32 == 0 ? uint32_t(num) / uint32_t(den) : num / den;
  return int(plot.bottom - 1 - int64_t(rows));
}

int PointColumn(const Rect& plot, size_t k, size_t points) {
  // With fewer than two points every point is at the left edge, which also keeps the division from
  // dividing by zero.
  if (points < 2) return plot.left;
  return int(plot.left + int64_t(plot.right - plot.left - 1) * int64_t(k) / int64_t(points - 1));
}

void DrawStampLabel(ObjectCall& call, const PlotLayout& l, std::span<const uint8_t> record, bool first) {
  const RecordReader r = RecordOf(call);
  // A record shorter than a time stamp draws nothing.
  if (record.size() < trends::kStampSize) return;
  const Rect line = r.RectAt(plot::kTimeLabel).Ordered();
  // The time line is split at its middle: the first stamp goes in the left half, the last in the
  // right.
  const int middle = line.left + line.Width() / 2;
  const Rect half = first ? Rect{line.left, line.top, middle, line.bottom} : Rect{middle, line.top, line.right, line.bottom};
  std::array<char, 64> text;
  // The date format byte and the time format byte right after it both come from the layout's
  // dateFormat offset; the returned length bounds the text drawn.
  const size_t n = FormatTimeStamp(record.data(), r.U8(l.dateFormat), r.U8(l.dateFormat + 1), text);
  call.ctx.graphic->DrawTextAnsi(half, int16_t(r.U8(plot::kFont)), first ? plot::kFirstStampLayout : plot::kLastStampLayout,
                                 r.U16(plot::kTimeColour), r.U16(plot::kBack), std::string_view(text.data(), n));
}

}  // namespace kv::graphs
