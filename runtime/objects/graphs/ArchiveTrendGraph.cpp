// The archive trend graph (type 49): one page of a trend's archive file as
// curves. The file is read when the object is first drawn, when the trend's
// visibility mask changes and after every paging key, in pieces of at most
// 512 bytes of whole records, each piece plotted as it arrives.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/Trace.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/Keys.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/graphs/TrendPlot.h"
#include "runtime/trends/TrendArchive.h"
#include "runtime/trends/Trends.h"

namespace kv {

namespace {

using namespace graphs;

namespace archive {
constexpr size_t kKeyArea = 66, kPlot = 74, kTrendId = 82, kDateFormat = 84, kUpperListSize = 86, kUpperList = 90,
                 kPageSize = 98,       // u16 records
                 kLabelChannels = 100, kSelected = 101,
                 kMask = 102,          // i16, run time
                 kPosition = 104,      // u16, run time: first record of the page, 0 = the oldest
                 kRecords = 106,       // u16, run time: records in the file at the last reading
                 kPoints = 108,        // u16, run time: points drawn by the last reading
                 kKeyColour = 110, kKeyCount = 112, kPressedKey = 113, kKeys = 114, kEnd = 194;
constexpr size_t kMaxKeys = 4;
constexpr uint16_t kShowKeys = 1u << 4, kReadAgain = 1u << 14;
}  // namespace archive

constexpr PlotLayout kLayout{archive::kPlot,      archive::kTrendId,       archive::kDateFormat, archive::kUpperListSize,
                             archive::kUpperList, archive::kLabelChannels, archive::kSelected,   archive::kMask};

// Bytes read from the file at a time.
constexpr size_t kPieceBytes = 512;

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

KeyArea KeysOf(const RecordReader& r) {
  const size_t n = (r.U16(plot::kFlags) & archive::kShowKeys) ? r.U8(archive::kKeyCount) : 0;
  return {archive::kKeys, std::min(n, archive::kMaxKeys), archive::kPressedKey};
}

void DrawStatic(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  DrawPlotFrame(call);
  const KeyArea keys = KeysOf(r);
  if (r.U16(plot::kFlags) & archive::kShowKeys) {
    const uint16_t keyColour = r.U16(archive::kKeyColour);
    if (keyColour != r.U16(plot::kBack)) FillRect(call.ctx, r.RectAt(archive::kKeyArea).Ordered(), keyColour);
    DrawKeysReleased(call, keys);
  }
  call.record[archive::kPressedKey] = kNoKey;
  PutU16(call.record, archive::kMask, 0xFFFF);
  PutU16(call.record, archive::kPosition, 0);
  PutU16(call.record, archive::kRecords, 0);
  PutU16(call.record, archive::kPoints, 0);
  SetPlotFlags(call, archive::kReadAgain | plot::kRedrawLabels);
}

// --- the file ---------------------------------------------------------------------

class File {
 public:
  ~File() {
    if (f_) std::fclose(f_);
  }
  std::FILE* f_ = nullptr;
};

// Clears the plot when the last reading drew records.
void ClearPlot(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (r.U16(archive::kPoints) > 0) FillRect(call.ctx, r.RectAt(archive::kPlot).Ordered(), r.U16(plot::kBack));
  PutU16(call.record, archive::kPoints, 0);
}

// The channels a reading plots: visible, with limits that differ.
struct Curves {
  size_t channels = 0;
  uint16_t mask = 0;
  std::array<int64_t, kMaxPlotChannels> lower{}, upper{};
  std::array<uint16_t, kMaxPlotChannels> colour{};
  std::array<int, kMaxPlotChannels> x{}, y{};
};

// Plots the records of `piece` as points k.. of a page spaced for `page` points.
void PlotPiece(ObjectCall& call, const trends::TrendView& t, Curves& c, std::span<const uint8_t> piece,
               size_t recordSize, size_t k, size_t page) {
  const RecordReader r = RecordOf(call);
  const Rect p = r.RectAt(archive::kPlot).Ordered();
  for (size_t i = 0; i * recordSize < piece.size(); ++i, ++k) {
    const std::span<const uint8_t> record = piece.subspan(i * recordSize, recordSize);
    const int x = PointColumn(p, k, page);
    for (size_t ch = 0; ch < c.channels; ++ch) {
      int64_t v;
      if (!(c.mask & (1u << ch)) || c.lower[ch] == c.upper[ch] || !SampleValue(record, t.dataType(), ch, &v))
        continue;
      const int y = ValueRow(p, v, c.lower[ch], c.upper[ch]);
      if (k > 0) call.ctx.graphic->host().Line(c.x[ch], c.y[ch], x, y, c.colour[ch]);
      c.x[ch] = x;
      c.y[ch] = y;
    }
  }
}

// One reading of the page. A missing file clears the plot; errors leave what
// is drawn and say why in the trace. True when it drew.
bool ReadPage(ObjectCall& call, const trends::TrendView& t) {
  const RecordReader r = RecordOf(call);
  const char* path = trends::ArchivePath(call.ctx, t.id());
  if (*path == '\0') {
    ClearPlot(call);
    return true;
  }
  File file;
  file.f_ = std::fopen(path, "rb");
  if (!file.f_) {
    if (errno == ENOENT) {
      ClearPlot(call);
      PutU16(call.record, archive::kRecords, 0);
      return true;
    }
    TraceLine("VISU: Error trend archive file open");
    return false;
  }
  std::array<uint8_t, kPieceBytes> buffer;
  if (std::fread(buffer.data(), 1, trends::kArchiveHeaderBytes, file.f_) != trends::kArchiveHeaderBytes) {
    TraceLine("VISU: Error trend file head read");
    return false;
  }
  const trends::ArchiveHeader h =
      trends::DecodeArchiveHeader(std::span<const uint8_t, trends::kArchiveHeaderBytes>(buffer.data(), trends::kArchiveHeaderBytes));
  long size = -1;
  if (std::fseek(file.f_, 0, SEEK_END) != 0 || (size = std::ftell(file.f_)) < 0) {
    TraceLine("VISU: Error trend archive pos set");
    return false;
  }
  // Beside the definition's fields, the file must hold the ring its header promises.
  if (h.signature != trends::kArchiveSignature || h.trendId != t.id() || h.channels != t.channelCount() ||
      h.recordSize != t.recordSize() || h.next < trends::kArchiveDataStart ||
      trends::CheckArchiveHeader(h, uint64_t(size)) != trends::HeaderCheck::kOk) {
    TraceLine("VISU: Invalid trend archive header");
    return false;
  }
  ClearPlot(call);
  const size_t n = std::min(h.capacity, h.count), pageSize = r.U16(archive::kPageSize);
  PutU16(call.record, archive::kRecords, uint16_t(n));
  const size_t page = std::min(pageSize, n);
  if (n < 2 || page < 2) return true;
  const size_t position = std::min<size_t>(r.U16(archive::kPosition), n - page);
  PutU16(call.record, archive::kPosition, uint16_t(position));

  Curves c;
  c.channels = std::min<size_t>(t.channelCount(), kMaxPlotChannels);
  c.mask = t.visibility();
  for (size_t ch = 0; ch < c.channels; ++ch) {
    const trends::TrendChannel channel = t.Channel(ch);
    ChannelLimits(channel, t.dataType(), &c.lower[ch], &c.upper[ch]);
    c.colour[ch] = channel.colour;
  }
  const size_t rs = h.recordSize, perPiece = kPieceBytes / rs;
  const uint64_t ringEnd = trends::ArchiveFileSize(h);
  const bool stamps = (r.U16(plot::kFlags) & plot::kShowTimes) != 0;
  for (size_t k = 0; k < page;) {
    const uint64_t at = trends::RecordOffset(h, position + k);
    // Whole records up to the piece's size, never past the end of the ring.
    const size_t run = std::min<size_t>({perPiece, page - k, size_t((ringEnd - at) / rs)});
    const std::span<const uint8_t> piece(buffer.data(), run * rs);
    if (run == 0 || std::fseek(file.f_, long(at), SEEK_SET) != 0) {
      TraceLine("VISU: Error trend archive pos set");
      return true;
    }
    if (std::fread(buffer.data(), 1, piece.size(), file.f_) != piece.size()) {
      TraceLine("VISU: Error trend archive read");
      return true;
    }
    // Spaced for the object's page size, also when the file holds fewer records.
    PlotPiece(call, t, c, piece, rs, k, pageSize);
    if (stamps && k == 0) DrawStampLabel(call, kLayout, piece.first(rs), true);
    k += run;
    if (stamps && k == page) DrawStampLabel(call, kLayout, piece.last(rs), false);
    PutU16(call.record, archive::kPoints, uint16_t(k));
  }
  return true;
}

bool UpdateArchiveGraph(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, archive::kEnd) || call.ctx.graphic == nullptr) return false;
  bool drew = false;
  if (!Drawn(call)) {
    DrawStatic(call);
    drew = true;
  }
  const trends::TrendView t = trends::FindTrend(call.ctx, r.U16(archive::kTrendId));
  if (!t.valid()) return drew;
  const uint16_t mask = t.visibility();
  if (mask != r.U16(archive::kMask)) {
    call.record[archive::kSelected] = FirstVisibleChannel(r, kLayout, t, r.U8(archive::kSelected), mask);
    PutU16(call.record, archive::kMask, mask);
    SetPlotFlags(call, plot::kRedrawLabels | archive::kReadAgain);
  }
  if (r.U16(plot::kFlags) & plot::kRedrawLabels) {
    DrawPlotLabels(call, kLayout, t);
    SetPlotFlags(call, 0, plot::kRedrawLabels);
    drew = true;
  }
  if (r.U16(plot::kFlags) & archive::kReadAgain) {
    SetPlotFlags(call, 0, archive::kReadAgain);
    drew |= ReadPage(call, t);
  }
  return drew;
}

// The paging keys: 36 the first page, 35 the last, 37 and 38 one page back,
// 39 and 40 one page on while records follow. The reading keeps the page
// inside the file.
bool ArchiveGraphKey(ObjectCall& call, uint16_t code) {
  const RecordReader r = RecordOf(call);
  if (code < keys::kEnd || code > keys::kDown || !r.Has(0, archive::kEnd)) return false;
  const size_t n = r.U16(archive::kRecords), position = r.U16(archive::kPosition);
  const size_t page = std::min<size_t>(r.U16(archive::kPageSize), n);
  size_t to = position;
  switch (code) {
    case keys::kHome: to = 0; break;
    case keys::kEnd: to = n > page ? n - page : 0; break;
    case keys::kLeft:
    case keys::kUp: to = position > page ? position - page : 0; break;
    case keys::kRight:
    case keys::kDown: to = position + page < n ? position + page : position; break;
    default: break;
  }
  PutU16(call.record, archive::kPosition, uint16_t(to));
  SetPlotFlags(call, archive::kReadAgain);
  return true;
}

// A touched key is drawn pressed and keeps the focus; so does a touch on the
// channel text label.
InputResult PressArchiveGraph(InputCall& c) {
  const RecordReader r(c.object.bytes);
  if (!r.Has(0, archive::kEnd)) return InputResult::kNone;
  if (!PressKey(c, KeysOf(r)) && InChannelLabel(r, c.event.x, c.event.y)) c.ctx.focused = c.object.offset;
  return InputResult::kNone;
}

InputResult MoveArchiveGraph(InputCall& c) {
  const RecordReader r(c.object.bytes);
  if (!r.Has(0, archive::kEnd)) return InputResult::kNone;
  if (!PressedKey(r, KeysOf(r))) {
    if (!InChannelLabel(r, c.event.x, c.event.y)) c.ctx.focused = 0;
    return InputResult::kNone;
  }
  MoveOffKey(c, KeysOf(r));
  return InputResult::kNone;
}

InputResult ReleaseArchiveGraph(InputCall& c) {
  const RecordReader r(c.object.bytes);
  if (!r.Has(0, archive::kEnd)) {
    c.ctx.focused = 0;
    return InputResult::kNone;
  }
  const KeyArea area = KeysOf(r);
  const bool keyHeld = PressedKey(r, area).has_value();
  const std::optional<size_t> fired = ReleaseKey(c, area);
  std::optional<ObjectCall> call = CallOnScreen(c.ctx, c.object);
  if (!call) return InputResult::kNone;
  KeyRecord key;
  if (fired && ReadKey(RecordOf(*call), area, *fired, &key))
    ArchiveGraphKey(*call, key.function);
  else if (!keyHeld && InChannelLabel(r, c.event.x, c.event.y))
    SelectNextChannel(*call, kLayout);
  return InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kArchiveTrendGraphOps{.update = UpdateArchiveGraph,
                                          .press = PressArchiveGraph,
                                          .move = MoveArchiveGraph,
                                          .release = ReleaseArchiveGraph,
                                          .key = ArchiveGraphKey};

}  // namespace kv
