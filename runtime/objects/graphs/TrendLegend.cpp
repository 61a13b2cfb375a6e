// The trend legend (type 89): a language image drawn once, and over it image
// A while any of its channels is visible in the trend's graphs, else image B.
// A touch toggles those channels.
#include "runtime/RuntimeContext.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/trends/Trends.h"

namespace kv {

namespace {

namespace legend {
constexpr size_t kImageRect = 22, kSizeA = 30, kSizeB = 32, kImageA = 34, kImageB = 38, kTrendId = 42, kMask = 44,
                 kShown = 48,  // u16, run time: 1 image A, 0 image B, 0xFFFF none yet
                 kList = 50;
constexpr uint16_t kNotShown = 0xFFFF;
}  // namespace legend

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

bool UpdateTrendLegend(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, legend::kList) || call.ctx.graphic == nullptr) return false;
  bool drew = false;
  if (!Drawn(call)) {
    DrawImageList(call.ctx, call.record.subspan(legend::kList), ObjectRect(call.view));
    PutU16(call.record, legend::kShown, legend::kNotShown);
    drew = true;
  }
  const trends::TrendView t = trends::FindTrend(call.ctx, r.U16(legend::kTrendId));
  const uint16_t shown = t.valid() && (t.visibility() & r.U16(legend::kMask)) != 0 ? 1 : 0;
  if (shown == r.U16(legend::kShown)) return drew;
  const Rect rect = r.RectAt(legend::kImageRect).Ordered();
  if (shown)
    DrawImage(call.ctx, r.U32(legend::kImageA), r.U16(legend::kSizeA), rect);
  else
    DrawImage(call.ctx, r.U32(legend::kImageB), r.U16(legend::kSizeB), rect);
  PutU16(call.record, legend::kShown, shown);
  return true;
}

// A release inside toggles the legend's channels in the trend's visibility mask.
InputResult ReleaseTrendLegend(InputCall& c) {
  if (!ReleasedInside(c)) return InputResult::kNone;
  const RecordReader r(c.object.bytes);
  if (!r.Has(0, legend::kList)) return InputResult::kNone;
  const uint16_t id = r.U16(legend::kTrendId);
  const trends::TrendView t = trends::FindTrend(c.ctx, id);
  if (t.valid()) trends::SetVisibilityMask(c.ctx, id, uint16_t(t.visibility() ^ r.U16(legend::kMask)));
  return InputResult::kNone;
}

}  // namespace

const ObjectTypeOps kTrendLegendOps{
    .update = UpdateTrendLegend, .press = TakeFocus, .move = DropFocusWhenLeft, .release = ReleaseTrendLegend};

}  // namespace kv
