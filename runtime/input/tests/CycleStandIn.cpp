// Screen, language and sound requests as the runtime cycle makes them, for
// builds in which the cycle is not present yet.
#include "runtime/HostWindow.h"
#include "runtime/RuntimeContext.h"

namespace kv {

void RequestScreen(RuntimeContext& ctx, int16_t number) { ctx.requestedScreen = number; }
void RequestLanguage(RuntimeContext& ctx, uint16_t lcid) { ctx.pendingLanguage = static_cast<int16_t>(lcid); }

// Screen 0 is never pushed, nor anything while a ring history is stepping back; in a ring the
// index moves on only past an occupied slot, wrapping at kHistorySize.
void PushHistory(RuntimeContext& ctx, int16_t number) {
  if (number == 0 || (ctx.historyRing && ctx.historyStep)) return;
  if (ctx.historyRing && ctx.history[ctx.historyIndex] != 0) ctx.historyIndex = (ctx.historyIndex + 1) % kHistorySize;
  ctx.history[ctx.historyIndex] = number;
}

// Returns the entry at the index; in a ring it also clears that slot and steps back one, so index
// 0 goes to kHistorySize - 1.
int16_t PopHistory(RuntimeContext& ctx) {
  const int16_t n = ctx.history[ctx.historyIndex];
  if (ctx.historyRing) {
    ctx.history[ctx.historyIndex] = 0;
    ctx.historyIndex = (ctx.historyIndex + kHistorySize - 1) % kHistorySize;
  }
  return n;
}

// Any setting with id 0 and its on bit mutes all sound; otherwise the sound plays only when the
// requested setting's on bit is set.
void Buzz(RuntimeContext& ctx, int settingId) {
  if (ctx.host == nullptr) return;
  bool on = false, muted = false;
  const auto b = ctx.buzzer;
  for (size_t at = 4; at + 12 <= b.size(); at += 12) {
    if (b[at] == 0 && (b[at + 1] & 0x80)) muted = true;
    if (b[at] == settingId && (b[at + 1] & 0x80)) on = true;
  }
  if (on && !muted) ctx.host->PlaySound(settingId);
}

}  // namespace kv
