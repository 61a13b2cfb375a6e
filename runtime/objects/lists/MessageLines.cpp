// Message lines: one active alarm or event, formatted as a message line,
// in a frame (type 81, in the colours of the message's state) or over a
// background picture (type 38, in the object's own colours). The text is
// drawn anew whenever the alarm or event list changed.
#include <string_view>

#include "runtime/RuntimeContext.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/draw/Graphic.h"
#include "runtime/objects/ObjectAttributes.h"
#include "runtime/objects/ObjectDrawing.h"
#include "runtime/objects/ObjectTables.h"
#include "runtime/objects/lists/StateColours.h"

namespace kv {

namespace {

using alarms::MessageKind;

// Record layouts (offsets from the object start).
namespace msgline {  // type 81
constexpr size_t kTextRect = 22, kFrameStyle = 30,
                 kFlags = 31,  // bit 6 the oldest message, bit 7 wrapped text
                 kFrameColour = 32, kTextColour = 34, kBack = 36, kFont = 38, kColumns = 39,
                 kTable = 40,  // 20 = alarms, else events
                 kSize = 42;
constexpr uint8_t kOldest = 0x40, kWrap = 0x80;
}  // namespace msgline

namespace picline {  // type 38
constexpr size_t kTextRect = 22, kTextColour = 30, kBack = 32, kFont = 34, kColumns = 35,
                 kPictureSize = 36,  // u16
                 kPicture = 38,      // u32 file offset of the background picture block
                 kHidden = 42,       // u32 file offset of the hidden-state picture block
                 kHiddenSize = 46,   // u16
                 kTable = 48,        // 20 = alarms, else events
                 kSize = 50;
}  // namespace picline

// Longer lines are cut; no message line of a table comes near it.
constexpr size_t kLineChars = 256;

bool Drawn(const ObjectCall& call) { return (ObjectState(call) & kObjDrawn) != 0; }

struct LineLook {
  MessageKind kind = MessageKind::kAlarm;
  Rect text;
  int16_t font = 0;
  uint8_t columns = 0;
  uint16_t layoutFlags = layout::kFill;
  uint16_t textColour = 0, back = 0;
  bool oldest = false;
  bool stateColours = false;  // the line's state chooses its colours (attribute 157)
};

// The newest (or oldest) active message into the text rectangle; with none
// the rectangle is blank.
void DrawMessageText(ObjectCall& call, const LineLook& look) {
  const size_t n = alarms::ActiveCount(call.ctx, look.kind);
  if (n == 0) {
    FillRect(call.ctx, look.text, look.back);
    return;
  }
  char16_t line[kLineChars];
  int state = 0;
  const size_t length = alarms::FormatEntryLine(call.ctx, look.kind, look.oldest ? 0 : n - 1, look.columns, line, &state);
  uint16_t text = look.textColour, back = look.back;
  if (look.stateColours) StateColours(call, uint8_t(state), &text, &back);
  call.ctx.graphic->DrawText(look.text, look.font, look.layoutFlags, text, back, std::u16string_view(line, length));
}

// Drawn first, and again each time the list changed.
bool TextDue(const ObjectCall& call, MessageKind kind) {
  return !Drawn(call) || alarms::ListChanged(call.ctx, kind);
}

// ---- type 81 ---------------------------------------------------------------

bool UpdateMessageLine(ObjectCall& call) {
  namespace m = msgline;
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, m::kSize) || call.ctx.graphic == nullptr) return false;
  const uint8_t flags = r.U8(m::kFlags);
  LineLook look;
  look.kind = MessageKindOf(r.U16(m::kTable));
  if (!TextDue(call, look.kind)) return false;
  look.text = r.RectAt(m::kTextRect).Ordered();
  look.font = int16_t(r.U8(m::kFont));
  look.columns = r.U8(m::kColumns);
  look.layoutFlags = (flags & m::kWrap) ? uint16_t(layout::kFill | layout::kMultiLine) : layout::kFill;
  look.textColour = r.U16(m::kTextColour);
  look.back = r.U16(m::kBack);
  look.oldest = (flags & m::kOldest) != 0;
  look.stateColours = true;
  if (!Drawn(call))
    call.ctx.graphic->DrawFrame(ObjectRect(call.view), r.U8(m::kFrameStyle), r.U16(m::kFrameColour), true, look.back);
  DrawMessageText(call, look);
  return true;
}

// ---- type 38 ---------------------------------------------------------------

bool UpdatePictureMessageLine(ObjectCall& call) {
  namespace p = picline;
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, p::kSize) || call.ctx.graphic == nullptr) return false;
  LineLook look;
  look.kind = MessageKindOf(r.U16(p::kTable));
  if (!TextDue(call, look.kind)) return false;
  look.text = r.RectAt(p::kTextRect).Ordered();
  look.font = int16_t(r.U8(p::kFont));
  look.columns = r.U8(p::kColumns);
  look.textColour = r.U16(p::kTextColour);
  look.back = r.U16(p::kBack);
  if (!Drawn(call)) DrawPictureBlock(call.ctx, r.U32(p::kPicture), r.U16(p::kPictureSize), ObjectRect(call.view));
  DrawMessageText(call, look);
  return true;
}

bool HiddenPictureMessageLine(ObjectCall& call) {
  namespace p = picline;
  const RecordReader r = RecordOf(call);
  if (!r.Has(0, p::kSize) || r.U16(p::kHiddenSize) == 0) return false;
  return DrawPictureBlock(call.ctx, r.U32(p::kHidden), r.U16(p::kHiddenSize), ObjectRect(call.view));
}

}  // namespace

const ObjectTypeOps kMessageLineOps{.update = UpdateMessageLine};
const ObjectTypeOps kPictureMessageLineOps{.update = UpdatePictureMessageLine, .drawHidden = HiddenPictureMessageLine};

}  // namespace kv
