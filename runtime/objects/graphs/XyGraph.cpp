// The XY graph (type 111): a curve of (x, y) points that the PLC keeps in a
// data block, with axes on any side, reference lines and keys that scroll
// and zoom the horizontal axis. The block's 14-byte header is polled with the
// screen; the points are read once each time the header changes. Every part
// of the record is found through its part table and checked against the
// record before it is read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/ByteOrder.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"

namespace kv {

namespace {

namespace xy {
// Fixed offsets of the record's head; everything past kEnd is reached through the part table, four
// bytes per entry.
constexpr size_t kOptions = 22,  // u8: bit 0 the object has keys
    kRun = 23,                   // u8, run time (bits below)
    kBack = 24, kFrameColour = 26,
    kFrameStyle = 28,  // u8: style + 1
    kFont = 29,        // u8
    kDb = 30, kAddress = 32,
    kPlot = 34,        // 4 x i16
    kPartCount = 58,   // u16
    kParts = 60,       // 4 bytes each: u8 code, u8, u16 offset from the object start
    kEnd = 60;
constexpr uint8_t kHasKeys = 1u << 0;
// Run-time bits of kRun: the first three ask for parts to be drawn; kReadPoints asks for the
// points, kReading marks a one-time request sent, kArrived that its bytes are there, kHeaderSeen
// that the header is watched for changes.
constexpr uint8_t kDrawHorizontal = 1u << 0, kDrawVertical = 1u << 1, kDrawReferences = 1u << 2,
                  kReadPoints = 1u << 3, kHeaderSeen = 1u << 4, kReading = 1u << 5, kArrived = 1u << 6;
enum PartCode : uint8_t { kAxesPart = 0, kReferencePart = 1, kKeysPart = 2, kHeaderCopyPart = 3 };

// Axis records (36 bytes) from 2 bytes into the axes part.
namespace axis {
// kMin and kMax hold the axis's whole range; kFrom and kTo the range shown, set to the whole range
// when the screen is drawn and moved by the keys.
constexpr size_t kRect = 0, kColour = 8, kLabelText = 10, kLabelBack = 12, kDecimals = 14, kFlags = 15,
                 kDistance = 16, kMajor = 17, kMinor = 18, kGap = 19, kMin = 20, kMax = 24, kFrom = 28, kTo = 32,
                 kSize = 36;
// The low two bits give the side; the odd sides, left and right, are vertical.
constexpr uint8_t kPositionMask = 3, kDrawn = 1u << 2, kLabels = 1u << 3, kMinorTicks = 1u << 4;
enum Position : uint8_t { kBottom = 0, kLeft = 1, kTop = 2, kRight = 3 };
}  // namespace axis
// Reference lines (8 bytes each) from 2 bytes into their part.
constexpr size_t kReferenceSize = 8;
// Keys part: key area, its colour, count, pressed key, key records.
constexpr size_t kKeyAreaRect = 4, kKeyAreaColour = 12, kKeyCount = 14, kKeyPressed = 15, kKeyRecords = 16;
// Header copy part.
constexpr size_t kCopyValid = 0, kCopyBytes8 = 2, kCopyVersion = 4, kCopyCount = 6, kCopyXType = 8, kCopyYType = 9,
                 kCopyColour = 10, kCopySize = 12;
}  // namespace xy

// The point block header in the PLC (big-endian).
namespace block {
// Offsets in the 14-byte header; the points follow it in the block at the address plus 14.
constexpr size_t kVersion = 4, kCount = 6, kBytes8 = 8, kXType = 10, kYType = 11, kColour = 12, kHeader = 14;
}

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

// The offset of the first part with `code`, when the part's first `bytes`
// lie inside the record.
std::optional<size_t> PartOf(const RecordReader& r, uint8_t code, size_t bytes) {
  // The table is walked only while its next 4-byte entry lies in the record, so a count that is
  // too large stops at the record's end.
  const size_t n = r.U16(xy::kPartCount);
  for (size_t i = 0; i < n && r.Has(xy::kParts + 4 * i, 4); ++i) {
    if (r.U8(xy::kParts + 4 * i) != code) continue;
    const size_t at = r.U16(xy::kParts + 4 * i + 2);
    // Only the first entry with the code counts: if its offset points into the fixed head or its
    // first bytes leave the record, no later entry is tried.
    if (at < xy::kEnd || !r.Has(at, bytes)) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

// A run of fixed-size entries after a 2-byte head whose second byte counts
// them: the entries that lie inside the record.
struct Table {
  size_t first = 0, count = 0;
};
Table TableOf(const RecordReader& r, uint8_t code, size_t entrySize) {
  const std::optional<size_t> at = PartOf(r, code, 2);
  if (!at) return {};
  // PartOf has checked the 2-byte head, so this cannot go below zero. Example: 80 bytes after the
  // head with 36-byte axes fit 2, so a count byte of 3 yields 2.
  const size_t fit = (r.size() - *at - 2) / entrySize;
  return {*at + 2, std::min<size_t>(r.U8(*at + 1), fit)};
}

size_t AxisAt(const Table& axes, size_t i) { return axes.first + i * xy::axis::kSize; }
uint8_t PositionOf(const RecordReader& r, size_t a) { return r.U8(a + xy::axis::kFlags) & xy::axis::kPositionMask; }
// Left (1) and right (3) are vertical, bottom (0) and top (2) horizontal.
bool Vertical(uint8_t position) { return (position & 1) != 0; }

// The first axis at `position`, or the first horizontal / vertical one.
std::optional<size_t> FirstAxis(const RecordReader& r, const Table& axes, bool vertical) {
  for (size_t i = 0; i < axes.count; ++i)
    if (Vertical(PositionOf(r, AxisAt(axes, i))) == vertical) return AxisAt(axes, i);
  return std::nullopt;
}
std::optional<size_t> AxisWithPosition(const RecordReader& r, const Table& axes, uint8_t position) {
  // Only the first axis at a side is found, so reference lines and keys act on that one.
  for (size_t i = 0; i < axes.count; ++i)
    if (PositionOf(r, AxisAt(axes, i)) == position) return AxisAt(axes, i);
  return std::nullopt;
}

// Pixel of a value along an axis, truncated toward zero and clamped to the
// axis's pixels.
int AxisPixel(const RecordReader& r, size_t a, double value) {
  const Rect rect = r.RectAt(a + xy::axis::kRect).Ordered();
  // from and to are signed 32-bit and may run either way; the span's size scales the axis and the
  // offset is measured from from.
  const double from = r.I32(a + xy::axis::kFrom), to = r.I32(a + xy::axis::kTo);
  const double span = std::fabs(to - from);
  const bool vertical = Vertical(PositionOf(r, a));
  const double length = vertical ? rect.Height() : rect.Width();
  // Example: a horizontal axis 200 pixels wide showing 0 to 1000; value 250 gives trunc(250 * 0.2)
  // = 50, so pixel left + 50. A zero span puts every value at the start.
  const double offset = span > 0 ? std::trunc((value - from) * (length / span)) : 0;
  if (vertical) {
    // Vertical axes grow upward from the bottom row; the max keeps the clamp's upper bound at or
    // above its lower one when the rectangle has no height, as std::clamp requires.
    const double y = std::clamp(double(rect.bottom - 1) - offset, double(rect.top), double(std::max(rect.top, rect.bottom - 1)));
    return int(y);
  }
  return int(std::clamp(double(rect.left) + offset, double(rect.left), double(std::max(rect.left, rect.right - 1))));
}

// --- axes -------------------------------------------------------------------------

// "%d", or the value divided by 10^decimals with exactly that many digits.
size_t LabelText(int64_t value, uint8_t decimals, std::span<char> out) {
  int n;
  if (decimals == 0) {
    n = std::snprintf(out.data(), out.size(), "%lld", static_cast<long long>(value));
  } else {
    // At most nine decimals, so the scale stays at or under 10^9.
    const uint8_t d = std::min<uint8_t>(decimals, 9);
    uint64_t scale = 1;
    for (uint8_t i = 0; i < d; ++i) scale *= 10;
    // The magnitude is taken as -(value + 1) + 1 so the most negative int64 does not overflow when
    // negated; value -5 with 2 decimals prints as -0.05.
    const uint64_t mag = value < 0 ? uint64_t(-(value + 1)) + 1 : uint64_t(value);
    n = std::snprintf(out.data(), out.size(), "%s%llu.%0*llu", value < 0 ? "-" : "",
                      static_cast<unsigned long long>(mag / scale), int(d), static_cast<unsigned long long>(mag % scale));
  }
  // A snprintf error gives no characters; a cut-off result counts only what fits before the
  // terminator.
  return n < 0 ? 0 : std::min(size_t(n), out.size() - 1);
}

struct LabelBox {
  int width = 0, height = 0;
};

// Measures the label a value would get, so the step between labels can be chosen before anything
// is drawn.
LabelBox MeasureLabel(RuntimeContext& ctx, int16_t font, int64_t value, uint8_t decimals) {
  std::array<char, 48> text;
  const size_t n = LabelText(value, decimals, text);
  const TextSize s = ctx.graphic->MeasureText(font, TextRef::Ansi(std::string_view(text.data(), n)), 0);
  return {s.width, s.height};
}

// A tick of `length` pixels at `pos` along the axis, `distance` away from the
// axis line and pointing away from the plot.
void DrawTick(RuntimeContext& ctx, const Rect& rect, uint8_t position, int pos, int distance, int length,
              uint16_t colour) {
  if (length <= 0) return;
  HostPrimitives& host = ctx.graphic->host();
  switch (position) {
    // A bottom axis has its line on its rectangle's top row, so its ticks start distance below it
    // and go down; the top axis mirrors this from the bottom row, left and right axes run their
    // ticks sideways from the right and left edges.
    case xy::axis::kBottom: host.Line(pos, rect.top + distance, pos, rect.top + distance + length - 1, colour); break;
    case xy::axis::kTop: host.Line(pos, rect.bottom - 1 - distance, pos, rect.bottom - distance - length, colour); break;
    case xy::axis::kLeft: host.Line(rect.right - 1 - distance, pos, rect.right - distance - length, pos, colour); break;
    default: host.Line(rect.left + distance, pos, rect.left + distance + length - 1, pos, colour); break;
  }
}

void DrawLabel(ObjectCall& call, size_t a, const Rect& rect, uint8_t position, int pos, int64_t value, bool first) {
  const RecordReader r = RecordOf(call);
  const int16_t font = int16_t(r.U8(xy::kFont));
  std::array<char, 48> text;
  const size_t n = LabelText(value, r.U8(a + xy::axis::kDecimals), text);
  const std::string_view label(text.data(), n);
  const TextSize size = call.ctx.graphic->MeasureText(font, TextRef::Ansi(label), 0);
  // Labels start past the distance, the major tick and the gap, so they clear the longest tick.
  const int away = r.U8(a + xy::axis::kDistance) + r.U8(a + xy::axis::kMajor) + r.U8(a + xy::axis::kGap);
  Rect box;
  if (!Vertical(position)) {
    // The first label starts at its tick and the others are centred on theirs; the clamp keeps the
    // box inside the axis rectangle.
    int left = first ? pos : pos - size.width / 2;
    left = std::clamp(left, rect.left, std::max(rect.left, rect.right - size.width));
    const int top = position == xy::axis::kBottom ? rect.top + away : rect.bottom - away - size.height;
    box = {left, top, left + size.width, top + size.height};
  } else {
    // On a vertical axis the first label ends on its tick's row and the others are centred on
    // theirs.
    int top = first ? pos - size.height + 1 : pos - size.height / 2;
    top = std::clamp(top, rect.top, std::max(rect.top, rect.bottom - size.height));
    const int left = position == xy::axis::kLeft ? rect.right - away - size.width : rect.left + away;
    box = {left, top, left + size.width, top + size.height};
  }
  call.ctx.graphic->DrawText(box, font, 0x100, r.U16(a + xy::axis::kLabelText), r.U16(a + xy::axis::kLabelBack),
                             TextRef::Ansi(label));
}

void DrawAxis(ObjectCall& call, size_t a) {
  const RecordReader r = RecordOf(call);
  const uint8_t flags = r.U8(a + xy::axis::kFlags), position = flags & xy::axis::kPositionMask;
  // An axis not marked as drawn is left as it is, not even filled.
  if (!(flags & xy::axis::kDrawn)) return;
  const Rect rect = r.RectAt(a + xy::axis::kRect).Ordered();
  FillRect(call.ctx, rect, r.U16(xy::kBack));
  const double from = r.I32(a + xy::axis::kFrom), to = r.I32(a + xy::axis::kTo);
  // The rectangle is cleared first; an empty range or rectangle leaves only that fill.
  if (from == to || rect.Empty()) return;
  const uint16_t colour = r.U16(a + xy::axis::kColour);
  const bool vertical = Vertical(position);

  // The step between labels: as many as fit the wider label (or its height).
  const int16_t font = int16_t(r.U8(xy::kFont));
  const uint8_t decimals = r.U8(a + xy::axis::kDecimals);
  const LabelBox lo = MeasureLabel(call.ctx, font, r.I32(a + xy::axis::kMin), decimals),
                 hi = MeasureLabel(call.ctx, font, r.I32(a + xy::axis::kMax), decimals);
  // room is the pixels one label needs along the axis, taken from the larger of the labels for the
  // minimum and the maximum.
  const double room = vertical ? std::max(lo.height, hi.height) : std::max(lo.width, hi.width);
  const double length = vertical ? rect.Height() : rect.Width();
  const double n = room > 0 ? length / room : length;
  const double span = std::fabs(to - from);
  // b is the power of ten at or below the span, c the span in those units, d the labels that fit
  // per unit. Example: span 1000, length 300, room 30: n = 10, b = 1000, c = 1, d = 10, so the
  // step is 0.5 * 1000 = 500.
  const double b = std::pow(10.0, std::floor(std::log10(span)));
  const double c = span / b, d = n / c;
  double step = b * (d > 40 ? 0.05 : d > 20 ? 0.1 : d > 10 ? 0.2 : d > 4 ? 0.5 : d > 2 ? 1 : 2);
  // When at most one label fits per two units, the step becomes the span rounded up to whole
  // units.
  if (d <= 0.5) step = b * std::ceil(c);
  // Labels are printed as whole numbers, so the step is never under 1.
  if (step < 1) step = 1;
  // first and last are the step multiples around the range: from 30 to 970 with step 500 gives
  // first 0 and last 1000 + 5.
  const double first = std::floor(from / step) * step;
  const double last = std::ceil(to / step) * step + step / 100;
  // When |from| + |to| exceeds a step the range is widened by a hundredth of a step, so ticks
  // exactly at from or to survive rounding.
  const double widen = std::fabs(from) + std::fabs(to) > step ? step / 100 : 0;
  const double low = from - widen, high = to + widen;
  // Values too large for the step to change them: one label at each end.
  if ((first + step) - first < step / 4) step = last - first;
  const double m = std::pow(10.0, std::floor(std::log10(step)));
  // A step whose leading digit is 2 gets minor ticks at halves, any other at fifths: step 200
  // gives 100, step 500 gives 100.
  const double minor = int64_t(step / m) == 2 ? step * 0.5 : step * 0.2;

  HostPrimitives& host = call.ctx.graphic->host();
  // The axis line lies along the rectangle's side facing the plot.
  switch (position) {
    case xy::axis::kBottom: host.Line(rect.left, rect.top, rect.right - 1, rect.top, colour); break;
    case xy::axis::kTop: host.Line(rect.left, rect.bottom - 1, rect.right - 1, rect.bottom - 1, colour); break;
    case xy::axis::kLeft: host.Line(rect.right - 1, rect.top, rect.right - 1, rect.bottom - 1, colour); break;
    default: host.Line(rect.left, rect.top, rect.left, rect.bottom - 1, colour); break;
  }
  const int distance = r.U8(a + xy::axis::kDistance);
  // Never more labels than pixels, whatever the numbers say.
  const int limit = int(length) + 2;
  bool firstLabel = true;
  int count = 0;
  for (double v = first; v <= last && v <= high && count < limit; v += step, ++count) {
    // Step values below the widened range get no tick or label, but minor ticks after them are
    // still tried.
    if (v >= low) {
      DrawTick(call.ctx, rect, position, AxisPixel(r, a, v), distance, r.U8(a + xy::axis::kMajor), colour);
      if (flags & xy::axis::kLabels) DrawLabel(call, a, rect, position, AxisPixel(r, a, v), int64_t(v), firstLabel);
      firstLabel = false;
    }
    if (!(flags & xy::axis::kMinorTicks) || minor <= 0) continue;
    // Minor ticks stop just short of the next major one, and only those inside the widened range
    // are drawn.
    for (double t = v + minor; t < v + step - minor / 100 && t <= last + step / 100; t += minor)
      if (t >= first - step / 100 && t >= low && t <= high)
        DrawTick(call.ctx, rect, position, AxisPixel(r, a, t), distance, r.U8(a + xy::axis::kMinor), colour);
  }
}

void DrawAxes(ObjectCall& call, bool vertical) {
  const RecordReader r = RecordOf(call);
  // Horizontal and vertical axes are drawn apart, so a key can redraw only the horizontal ones.
  const Table axes = TableOf(r, xy::kAxesPart, xy::axis::kSize);
  for (size_t i = 0; i < axes.count; ++i)
    if (Vertical(PositionOf(r, AxisAt(axes, i))) == vertical) DrawAxis(call, AxisAt(axes, i));
}

void DrawReferenceLines(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  const Table axes = TableOf(r, xy::kAxesPart, xy::axis::kSize);
  const Table lines = TableOf(r, xy::kReferencePart, xy::kReferenceSize);
  const Rect plot = r.RectAt(xy::kPlot).Ordered();
  HostPrimitives& host = call.ctx.graphic->host();
  for (size_t i = 0; i < lines.count; ++i) {
    const size_t e = lines.first + i * xy::kReferenceSize;
    // A reference line uses the first axis at its side; with no axis there it is skipped.
    const std::optional<size_t> a = AxisWithPosition(r, axes, r.U8(e) & xy::axis::kPositionMask);
    if (!a) continue;
    const int32_t value = r.I32(e + 4), from = r.I32(*a + xy::axis::kFrom), to = r.I32(*a + xy::axis::kTo);
    // Values on or outside the axis's current range are not drawn.
    if (value <= std::min(from, to) || value >= std::max(from, to)) continue;
    const int p = AxisPixel(r, *a, value);
    // A value on a vertical axis gives a horizontal line across the plot, one on a horizontal axis
    // a vertical line.
    if (Vertical(r.U8(e) & xy::axis::kPositionMask))
      host.Line(plot.left, p, plot.right - 1, p, r.U16(e + 2));
    else
      host.Line(p, plot.top, p, plot.bottom - 1, r.U16(e + 2));
  }
}

// --- the point block -------------------------------------------------------------

size_t TypeSize(uint8_t type) {
  // Byte sizes of the type codes the header uses; any other code gives 0, and the graph then reads
  // no points.
  switch (type) {
    case 2:
    case 3: return 1;
    case 4:
    case 5: return 2;
    case 6:
    case 7:
    case 8: return 4;
    default: return 0;
  }
}

// The header variable: 14 bytes at the block's address.
TDMGR_VarRef HeaderVar(const RecordReader& r) {
  TDMGR_VarRef v;
  v.area = kDmgrAreaDataBlock;
  v.type = 2;  // BYTE
  v.db = r.U16(xy::kDb);
  v.address = r.U16(xy::kAddress);
  v.size = block::kHeader;
  return v;
}

struct BlockHeader {
  std::array<uint8_t, block::kHeader> bytes{};
  // Every header field is big-endian.
  uint16_t version() const { return GetBE16(bytes.data() + block::kVersion); }
  uint16_t count() const { return GetBE16(bytes.data() + block::kCount); }
  uint16_t bytes8() const { return GetBE16(bytes.data() + block::kBytes8); }
  uint8_t xType() const { return bytes[block::kXType]; }
  uint8_t yType() const { return bytes[block::kYType]; }
  uint16_t colour() const { return GetBE16(bytes.data() + block::kColour); }
  // Bytes of one point: x, then y at an even offset when it has 2 or 4 bytes.
  size_t Stride() const { return (TypeSize(xType()) + TypeSize(yType()) + 1) / 2 * 2; }
  // Each point is rounded up to whole 2-byte words; the word total is kept to 15 bits before
  // doubling. Example: 100 points of 1 + 2 bytes: 100 * 2 = 200 words, 400 bytes.
  size_t DataSize() const { return ((count() * ((TypeSize(xType()) + TypeSize(yType()) + 1) / 2)) & 0x7FFF) * 2; }
};

bool PolledHeader(RuntimeContext& ctx, const RecordReader& r, BlockHeader* h) {
  // GetScreenBytes returning 0 counts as success; without a PLC nothing is read.
  return ctx.plc != nullptr && ctx.plc->GetScreenBytes(HeaderVar(r), h->bytes) == 0;
}

// A value by its type, big-endian; REAL truncated toward zero, an infinite
// one becomes `infinite`, NaN 0.
double ReadValue(const uint8_t* p, uint8_t type, double infinite) {
  switch (type) {
    case 2: return p[0];
    case 3: return int8_t(p[0]);
    case 4: return GetBE16(p);
    case 5: return int16_t(GetBE16(p));
    case 6: return GetBE32(p);
    case 7: return int32_t(GetBE32(p));
    default: {
      const uint32_t bits = GetBE32(p);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      // NaN points are placed at 0, infinite ones at the value the caller gives, which DrawCurve
      // sets one below the axis minimum.
      if (std::isnan(f)) return 0;
      if (std::isinf(f)) return infinite;
      return std::trunc(double(f));
    }
  }
}

void DrawCurve(ObjectCall& call, const BlockHeader& h, std::span<const uint8_t> data) {
  const RecordReader r = RecordOf(call);
  const Table axes = TableOf(r, xy::kAxesPart, xy::axis::kSize);
  const std::optional<size_t> ax = FirstAxis(r, axes, false), ay = FirstAxis(r, axes, true);
  if (!ax || !ay) return;
  const size_t xs = TypeSize(h.xType()), ys = TypeSize(h.yType()), stride = h.Stride();
  if (xs == 0 || ys == 0) return;
  // y follows x, at the next even offset when it has 2 or 4 bytes: x of 1 byte and y of 2 put y at
  // 2; x and y of 1 byte put y at 1.
  const size_t yAt = ys >= 2 ? (xs + 1) / 2 * 2 : xs;
  // Points are bounded by the count, by the declared data size and by the bytes actually
  // delivered.
  const size_t points = std::min<size_t>(h.count(), std::min(data.size(), h.DataSize()) / stride);
  const double xFrom = r.I32(*ax + xy::axis::kFrom), xTo = r.I32(*ax + xy::axis::kTo);
  const double yFrom = r.I32(*ay + xy::axis::kFrom), yTo = r.I32(*ay + xy::axis::kTo);
  // An x outside the shown range breaks the curve rather than being drawn; y is clamped to its
  // range, so an infinite y is pinned to an edge.
  const double xMissing = double(r.I32(*ax + xy::axis::kMin)) - 1, yMissing = double(r.I32(*ay + xy::axis::kMin)) - 1;
  HostPrimitives& host = call.ctx.graphic->host();
  bool joined = false;
  int px = 0, py = 0;
  for (size_t i = 0; i < points; ++i) {
    const uint8_t* p = data.data() + i * stride;
    const double x = ReadValue(p, h.xType(), xMissing);
    if (x < std::min(xFrom, xTo) || x > std::max(xFrom, xTo)) {
      joined = false;
      continue;
    }
    const double y = std::clamp(ReadValue(p + yAt, h.yType(), yMissing), std::min(yFrom, yTo), std::max(yFrom, yTo));
    const int cx = AxisPixel(r, *ax, x), cy = AxisPixel(r, *ay, y);
    // Only consecutive points that both lie in the x range are joined.
    if (joined) host.Line(px, py, cx, cy, h.colour());
    px = cx;
    py = cy;
    joined = true;
  }
}

void StoreHeaderCopy(ObjectCall& call, const BlockHeader& h, bool valid) {
  // With no copy part nothing is stored.
  const std::optional<size_t> at = PartOf(RecordOf(call), xy::kHeaderCopyPart, xy::kCopySize);
  if (!at) return;
  PutU16(call.record, *at + xy::kCopyValid, valid ? 1 : 0);
  PutU16(call.record, *at + xy::kCopyBytes8, h.bytes8());
  PutU16(call.record, *at + xy::kCopyVersion, h.version());
  PutU16(call.record, *at + xy::kCopyCount, h.count());
  call.record[*at + xy::kCopyXType] = h.xType();
  call.record[*at + xy::kCopyYType] = h.yType();
  PutU16(call.record, *at + xy::kCopyColour, h.colour());
}

bool CopyValid(const RecordReader& r) {
  const std::optional<size_t> at = PartOf(r, xy::kHeaderCopyPart, xy::kCopySize);
  return at && (r.U16(*at + xy::kCopyValid) & 1);
}

bool DiffersFromCopy(const RecordReader& r, const BlockHeader& h) {
  // Without a copy there is nothing to compare: the points are read once.
  const std::optional<size_t> at = PartOf(r, xy::kHeaderCopyPart, xy::kCopySize);
  if (!at) return false;
  // A copy marked invalid counts as changed, so a read follows.
  if (!(r.U16(*at + xy::kCopyValid) & 1)) return true;
  return r.U16(*at + xy::kCopyVersion) != h.version() || r.U16(*at + xy::kCopyBytes8) != h.bytes8() ||
         r.U16(*at + xy::kCopyCount) != h.count() || r.U8(*at + xy::kCopyXType) != h.xType() ||
         r.U8(*at + xy::kCopyYType) != h.yType() || r.U16(*at + xy::kCopyColour) != h.colour();
}

// --- keys --------------------------------------------------------------------------

KeyArea KeysOf(const RecordReader& r) {
  // Keys need both the option bit and a keys part long enough for its fixed fields; the empty
  // KeyArea has first 0.
  if (!(r.U8(xy::kOptions) & xy::kHasKeys)) return {};
  const std::optional<size_t> at = PartOf(r, xy::kKeysPart, xy::kKeyRecords);
  if (!at) return {};
  return {*at + xy::kKeyRecords, r.U8(*at + xy::kKeyCount), *at + xy::kKeyPressed};
}

void SetRun(ObjectCall& call, uint8_t set, uint8_t clear = 0) {
  // Set before clear: a bit named in both ends up cleared.
  call.record[xy::kRun] = uint8_t((call.record[xy::kRun] | set) & ~clear);
}

// The key functions on the first bottom axis: to the start, back, forward,
// to the end, zoom in, zoom out, read again.
void KeyFunction(ObjectCall& call, uint8_t function) {
  const RecordReader r = RecordOf(call);
  // Function 6 only asks for a fresh read and needs no axis.
  if (function == 6) {
    SetRun(call, xy::kReadPoints);
    return;
  }
  const std::optional<size_t> a = AxisWithPosition(r, TableOf(r, xy::kAxesPart, xy::axis::kSize), xy::axis::kBottom);
  if (!a) return;
  const int64_t min = r.I32(*a + xy::axis::kMin), max = r.I32(*a + xy::axis::kMax);
  int64_t from = r.I32(*a + xy::axis::kFrom), to = r.I32(*a + xy::axis::kTo);
  // span is the width shown and full the whole range, both taken as positive.
  const int64_t span = to > from ? to - from : from - to, full = max > min ? max - min : min - max;
  const int64_t oldFrom = from, oldTo = to;
  switch (function) {
    case 0:
      // Example: min 0, max 1000, from 400, to 600: function 0 gives 0-200, 1 gives 300-500, 2
      // gives 500-700, 3 gives 800-1000, 4 gives 400-550, 5 gives 400-650.
      if (from != min) from = min, to = min + span;
      break;
    case 1:
      if (from != min) {
        // A span of 1 moves by 1, since half of it would be 0.
        const int64_t step = span == 1 ? span : span / 2;
        from = std::max(from - step, min);
        to = from + span;
      }
      break;
    case 2:
      if (to != max) {
        const int64_t step = span == 1 ? span : span / 2;
        to = std::min(to + step, max);
        from = to - span;
      }
      break;
    case 3:
      if (to != max) to = max, from = max - span;
      break;
    case 4:
      // Zooming in keeps from and cuts the span to three quarters; spans under 2 stay as they are.
      if (span >= 2) to = from + 3 * span / 4;
      break;
    case 5:
      if (span < full) {
        // Zooming out widens by a quarter, at most to the full range, and shifts left when it
        // would pass the maximum.
        const int64_t c = std::min<int64_t>(int64_t(std::ceil(1.25 * double(span))), full);
        to = from + c;
        if (to > max) to = max, from = max - c;
      }
      break;
    default: return;
  }
  // At an end, or with nothing to zoom, the range is unchanged and nothing is redrawn or read.
  if (from == oldFrom && to == oldTo) return;
  PutU32(call.record, *a + xy::axis::kFrom, uint32_t(int32_t(from)));
  PutU32(call.record, *a + xy::axis::kTo, uint32_t(int32_t(to)));
  // The new range needs the horizontal axes drawn again and the points read and drawn again.
  SetRun(call, xy::kDrawHorizontal | xy::kReadPoints);
}

// --- the object ----------------------------------------------------------------------

// The graph's one-time reads are known by its place in the screen.
uintptr_t Owner(const ObjectCall& call) { return call.view.offset; }

void RegisterXy(ObjectCall& call, int channel) {
  const RecordReader r = RecordOf(call);
  // Only the header is registered for polling with the screen; the points come through a separate
  // one-time request.
  if (r.Has(0, xy::kEnd) && call.ctx.plc) call.ctx.plc->AddVariable(channel, HeaderVar(r));
}

void DrawStatic(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  const Rect rect = ObjectRect(call.view).Ordered();
  const uint16_t back = r.U16(xy::kBack);
  const uint8_t style = r.U8(xy::kFrameStyle);
  if (style == 0)
    FillRect(call.ctx, rect, back);
  else
    call.ctx.graphic->DrawFrame(rect, style - 1, r.U16(xy::kFrameColour), true, back);
  const KeyArea keys = KeysOf(r);
  // keys.first is 0 when the object has no keys.
  if (keys.first != 0) {
    // The keys part's start, found back from where its key records begin.
    const size_t at = keys.first - xy::kKeyRecords;
    // The key area is filled only when its colour differs from the background already drawn.
    if (r.U16(at + xy::kKeyAreaColour) != back)
      FillRect(call.ctx, r.RectAt(at + xy::kKeyAreaRect).Ordered(), r.U16(at + xy::kKeyAreaColour));
    DrawKeysReleased(call, keys);
    // No key counts as pressed after the screen is drawn.
    call.record[keys.pressedAt] = kNoKey;
  }
  const Table axes = TableOf(r, xy::kAxesPart, xy::axis::kSize);
  for (size_t i = 0; i < axes.count; ++i) {
    const size_t a = AxisAt(axes, i);
    // Each axis starts on its whole range; the keys change from and to later.
    PutU32(call.record, a + xy::axis::kFrom, r.U32(a + xy::axis::kMin));
    PutU32(call.record, a + xy::axis::kTo, r.U32(a + xy::axis::kMax));
  }
  // Any one-time request of this graph is reset before the run bits start afresh.
  if (call.ctx.plc) call.ctx.plc->ResetOnceRequest(Owner(call));
  // Every part is drawn and the points read on this pass; the header-watch and reading bits start
  // clear.
  call.record[xy::kRun] = xy::kDrawHorizontal | xy::kDrawVertical | xy::kDrawReferences | xy::kReadPoints;
}

bool UpdateXy(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, xy::kEnd) || call.ctx.graphic == nullptr) return false;
  bool drew = false;
  if (!Drawn(call)) {
    DrawStatic(call);
    drew = true;
  }
  const uint8_t run = r.U8(xy::kRun);
  // Axes come first, then the reference lines, then the curve, so later parts lie over earlier
  // ones.
  if (run & (xy::kDrawHorizontal | xy::kDrawVertical)) {
    if (run & xy::kDrawHorizontal) DrawAxes(call, false);
    if (run & xy::kDrawVertical) DrawAxes(call, true);
    SetRun(call, 0, xy::kDrawHorizontal | xy::kDrawVertical);
    drew = true;
  }
  if (r.U8(xy::kRun) & xy::kDrawReferences) {
    DrawReferenceLines(call);
    SetRun(call, 0, xy::kDrawReferences);
    drew = true;
  }
  PlcData* plc = call.ctx.plc;
  if (plc == nullptr) return drew;
  // kArrived is set and handled in the same pass once this graph's request has arrived.
  if ((r.U8(xy::kRun) & xy::kReading) && plc->OnceRequestArrived(Owner(call))) SetRun(call, xy::kArrived);
  BlockHeader h;
  if (r.U8(xy::kRun) & xy::kArrived) {
    const std::span<const uint8_t> data = plc->OnceRequestBytes();
    // The header is polled again so the curve uses this cycle's colour and types; with no header
    // or no bytes nothing is drawn, yet the request is reset and the read ends.
    if (PolledHeader(call.ctx, r, &h) && !data.empty()) {
      DrawCurve(call, h, data);
      StoreHeaderCopy(call, h, true);
      drew = true;
    }
    plc->ResetOnceRequest(Owner(call));
    SetRun(call, 0, xy::kReadPoints | xy::kReading | xy::kArrived);
  }
  uint8_t now = r.U8(xy::kRun);
  // While no read is pending, each cycle polls the header and asks for the points when it differs
  // from the stored copy.
  if ((now & xy::kHeaderSeen) && !(now & (xy::kReadPoints | xy::kReading))) {
    if (PolledHeader(call.ctx, r, &h) && DiffersFromCopy(r, h)) SetRun(call, xy::kReadPoints);
  }
  now = r.U8(xy::kRun);
  if ((now & xy::kReadPoints) && !(now & xy::kReading)) {
    // A valid copy means a curve is on screen, so the plot is cleared and the reference lines
    // redrawn before it is replaced.
    if (CopyValid(r)) {
      FillRect(call.ctx, r.RectAt(xy::kPlot).Ordered(), r.U16(xy::kBack));
      DrawReferenceLines(call);
      drew = true;
    }
    // The copy stays invalid until new points are drawn, so a failed read counts as a changed
    // header and is tried again.
    if (const std::optional<size_t> at = PartOf(r, xy::kHeaderCopyPart, xy::kCopySize))
      PutU16(call.record, *at + xy::kCopyValid, 0);
    SetRun(call, xy::kHeaderSeen);
    // The header must start with the tag compared here and have version 1, points, known types, a
    // colour unlike the background and a data size above 0; otherwise no request goes out and the
    // plot stays empty.
    if (PolledHeader(call.ctx, r, &h) && std::memcmp(h.bytes.data(), "FGRP", 4) == 0 && h.version() == 1 &&
        h.count() != 0 && TypeSize(h.xType()) != 0 && TypeSize(h.yType()) != 0 && h.colour() != r.U16(xy::kBack) &&
        h.DataSize() != 0) {
      TDMGR_VarRef points = HeaderVar(r);
      // The points start right after the 14-byte header and span DataSize bytes.
      points.address = uint16_t(points.address + block::kHeader);
      points.size = uint16_t(h.DataSize());
      // Another graph's read still under way: this one asks again next cycle.
      if (!plc->RequestOnce(points, Owner(call))) return drew;
      SetRun(call, xy::kReading);
    }
    // kReadPoints is cleared whether or not a request went out; only the early return above keeps
    // it.
    SetRun(call, 0, xy::kReadPoints);
  }
  return drew;
}

}  // namespace

// Press, move and release go through the shared key handlers, with KeysOf finding the keys and
// KeyFunction acting on a released one.
const ObjectTypeOps kXyGraphOps{.registerVars = RegisterXy,
                                .update = UpdateXy,
                                .press = PressOnKeys<KeysOf>,
                                .move = MoveOffKeys<KeysOf>,
                                .release = ReleaseOnKeys<KeysOf, KeyFunction>};

}  // namespace kv
