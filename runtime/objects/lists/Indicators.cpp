// Message indicators: a lamp for the alarms or the events. With nothing
// active it is off; alarms that are all acknowledged keep it on; while
// alarms wait for acknowledgement (or any events are active) it blinks.
// The picture family shows its on or off picture; type 82 shows its image
// while on and hides itself while off, so the common erase and the redraw
// of the objects under it take over.
#include "runtime/RuntimeContext.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/lists/StateColours.h"

namespace kv {

namespace {

using alarms::MessageKind;

// Record layouts (offsets from the object start).
namespace picind {  // type 40
constexpr size_t kOnSize = 22,  // u16
    kOn = 24,                   // u32 file offset of the on picture block
    kOff = 28,                  // u32 file offset of the off picture block
    kOffSize = 32,              // u16
    kTable = 34,                // 20 = alarms, else events
    kFlags = 36,                // run time: indicator flags below
    kLastStep = 38,             // run time: millisecond time of the last blink step
    kSize = 40;
}  // namespace picind

namespace ind {  // type 82
constexpr size_t kTable = 22, kFlags = 24, kLastStep = 26,
                 kImages = 28;  // language image list shown while on
}  // namespace ind

// Indicator flags.
constexpr uint16_t kLit = 0x01, kBlinking = 0x02;
constexpr uint16_t kBlinkMs = 200;
bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

// One blink step of the indicator whose flags and step time lie at `flagsAt`
// and `lastAt` (the caller checked the record holds them). Returns the flags
// before the step. Blinking starts lit, so a new alarm shows at once.
uint16_t BlinkStep(ObjectCall& call, MessageKind kind, size_t flagsAt, size_t lastAt) {
  const RecordReader r = RecordOf(call);
  const uint16_t before = r.U16(flagsAt);
  const uint16_t now = uint16_t(call.ctx.now);
  uint16_t after = 0;
  if (alarms::ActiveCount(call.ctx, kind) == 0) {
    after = 0;
  } else if (kind == MessageKind::kAlarm && alarms::UnacknowledgedCount(call.ctx) == 0) {
    after = kLit;
  } else if (!(before & kBlinking)) {
    after = kLit | kBlinking;
    PutU16(call.record, lastAt, now);
  } else if (uint16_t(now - r.U16(lastAt)) >= kBlinkMs) {
    after = uint16_t((before ^ kLit) & (kLit | kBlinking));
    PutU16(call.record, lastAt, now);
  } else {
    after = before;
  }
  PutU16(call.record, flagsAt, after);
  return before;
}

// ---- type 40 ---------------------------------------------------------------

bool UpdatePictureIndicator(ObjectCall& call) {
  namespace p = picind;
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, p::kSize) || call.ctx.graphic == nullptr) return false;
  const uint16_t before = BlinkStep(call, MessageKindOf(r.U16(p::kTable)), p::kFlags, p::kLastStep);
  const bool lit = (r.U16(p::kFlags) & kLit) != 0;
  if (Drawn(call) && lit == ((before & kLit) != 0)) return false;
  if (lit)
    DrawPictureBlock(call.ctx, r.U32(p::kOn), r.U16(p::kOnSize), ObjectRect(call.view));
  else
    DrawPictureBlock(call.ctx, r.U32(p::kOff), r.U16(p::kOffSize), ObjectRect(call.view));
  return true;
}

// Hidden, the indicator shows its off picture.
bool HiddenPictureIndicator(ObjectCall& call) {
  namespace p = picind;
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, p::kSize) || r.U16(p::kOffSize) == 0) return false;
  return DrawPictureBlock(call.ctx, r.U32(p::kOff), r.U16(p::kOffSize), ObjectRect(call.view));
}

// ---- type 82 ---------------------------------------------------------------

// Off is the hidden state: the common protocol erases the object and lets
// the objects under it redraw. Lit again, it is drawn anew, unless its
// visibility condition keeps it hidden (that condition shows a hidden object
// itself when it holds).
void ShowOrHideIndicator(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, ind::kImages)) return;
  const uint16_t before = BlinkStep(call, MessageKindOf(r.U16(ind::kTable)), ind::kFlags, ind::kLastStep);
  const bool lit = (r.U16(ind::kFlags) & kLit) != 0;
  uint16_t state = ObjectState(call);
  if (!lit)
    state |= kObjHidden;
  else if (!(before & kLit) && !(call.view.attributeFlags & kAttrVisibility))
    state &= uint16_t(~(kObjHidden | kObjDrawn));
  SetObjectState(call, state);
}

bool UpdateIndicator(ObjectCall& call) {
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, ind::kImages) || call.ctx.graphic == nullptr || Drawn(call)) return false;
  DrawImageList(call.ctx, call.record.subspan(ind::kImages), ObjectRect(call.view));
  return true;
}

}  // namespace

const ObjectTypeOps kPictureMessageIndicatorOps{.update = UpdatePictureIndicator,
                                                .drawHidden = HiddenPictureIndicator};
const ObjectTypeOps kMessageIndicatorOps{.update = UpdateIndicator, .showOrHide = ShowOrHideIndicator};

}  // namespace kv
