#pragma once
// What the trend graph (type 47) and the archive trend graph (type 49) share:
// the frame, the label lines of the selected channel, the axis line, the
// mapping of a sample value to a pixel row and the time stamp labels. The two
// records agree up to the time label rectangle; the fields behind it lie at
// offsets of their own, given by a PlotLayout.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/draw/Rect.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/trends/TrendTable.h"

namespace kv::graphs {

// Fields both records hold at the same offsets.
namespace plot {
constexpr size_t kBack = 22,  // u16, also the plot area's colour
    kFrameColour = 24,        // u16
    kFrameStyle = 26,         // u8: style + 1, 0 = filled without a frame
    kFont = 27,               // u8
    kTimeColour = 28,         // u16
    kAxisColour = 30,         // u16
    kFlags = 32,              // u16
    kChannelLabel = 34,       // 4 x i16
    kUpperLabel = 42, kLowerLabel = 50, kTimeLabel = 58;
constexpr uint16_t kShowChannelText = 1u << 0, kShowUpper = 1u << 1, kShowLower = 1u << 2, kShowTimes = 1u << 3,
                   kClearPlot = 1u << 14, kRedrawLabels = 1u << 15;
// Text layout of the time stamps: left half and right half of their line.
constexpr uint16_t kFirstStampLayout = 0x110, kLastStampLayout = 0x112;
}  // namespace plot

// The offsets that differ between the two records.
struct PlotLayout {
  size_t plot;           // 4 x i16
  size_t trendId;        // u16
  size_t dateFormat;     // u8, the time format follows
  size_t upperListSize;  // u16, the lower list's size follows
  size_t upperList;      // u32 file offset, the lower list's follows
  size_t labelChannels;  // u8: channels the labels cover
  size_t selected;       // u8, run time: channel the labels show
  size_t mask;           // i16, run time: visibility mask last drawn
};

// Channels a visibility mask can name.
constexpr size_t kMaxPlotChannels = 16;

// Frame (or fill) of the whole object.
void DrawPlotFrame(ObjectCall& call);
// The channels the labels choose among: the record's count, at most the
// trend's channels and the mask's bits.
size_t LabelChannels(const RecordReader& r, const PlotLayout& l, const trends::TrendView& trend);
// The first channel from `from` on (wrapping) whose bit is set in `mask`;
// the record's label channel count when there is none.
uint8_t FirstVisibleChannel(const RecordReader& r, const PlotLayout& l, const trends::TrendView& trend, size_t from,
                            uint16_t mask);
// The limit labels, the axis line and the channel text of the selected
// channel (or their rectangles filled when none is selected).
void DrawPlotLabels(ObjectCall& call, const PlotLayout& l, const trends::TrendView& trend);
// The channel text label holds the point and the object shows it.
bool InChannelLabel(const RecordReader& r, int x, int y);
// Moves the label selection on to the next visible channel and asks for the
// labels to be drawn again. False when the trend is not there.
bool SelectNextChannel(ObjectCall& call, const PlotLayout& l);

// Sets or clears run-time bits of the flags word.
void SetPlotFlags(ObjectCall& call, uint16_t set, uint16_t clear = 0);

// A channel's value in a sample record, signed or unsigned by the data type;
// false when the record is too short.
bool SampleValue(std::span<const uint8_t> record, uint8_t dataType, size_t channel, int64_t* value);
// The channel's limits as the data type compares them.
void ChannelLimits(const trends::TrendChannel& c, uint8_t dataType, int64_t* lower, int64_t* upper);
// Row of a value: the bottom row at or below the lower limit, the top row at
// or above the upper one, in between proportionally.
int ValueRow(const Rect& plot, int64_t value, int64_t lower, int64_t upper);
// Column of point k of `points` across the plot.
int PointColumn(const Rect& plot, size_t k, size_t points);

// The time stamp of a sample record in the left (first) or right half of the
// time label line.
void DrawStampLabel(ObjectCall& call, const PlotLayout& l, std::span<const uint8_t> record, bool first);

}  // namespace kv::graphs
