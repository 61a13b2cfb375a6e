// Start, stop and the 10 ms cycle of the runtime: screen changes with their
// history, the screen background, automatic logout, the life bit and the
// buzzer. Nothing here allocates; every read goes into the fixed image.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/ByteOrder.h"
#include "runtime/HostWindow.h"
#include "runtime/LoginSection.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/HostScreen.h"

namespace kv {

namespace {

// Heartbeat section: u16 interval (ms) at 4, life bit at 8, u32 last toggle at 18.
constexpr size_t kHeartbeatInterval = 4;
constexpr size_t kHeartbeatVariable = 8;
constexpr size_t kHeartbeatLastToggle = 18;
constexpr size_t kHeartbeatSize = 22;

// The login section up to its level variable.
constexpr size_t kLoginMinSize = login::kLevelVariable + TDMGR_VarRef::kSize;

// Buzzer settings: u16 count, then 12-byte entries from offset 4 (u8 id, u8 flags).
constexpr size_t kBuzzerFirstEntry = 4;
constexpr size_t kBuzzerEntrySize = 12;
constexpr uint8_t kBuzzerOn = 0x80;
constexpr int kBuzzerMute = 0;  // setting 0 on silences every sound

std::optional<TDMGR_VarRef> RefAt(std::span<const uint8_t> block, size_t offset) {
  return RecordReader(block).Var(offset);
}

// Every later heartbeat access reads fixed offsets up to the 4-byte last-toggle time at 18, so a
// section shorter than 22 bytes disables the heartbeat completely.
bool HaveHeartbeat(const RuntimeContext& ctx) { return ctx.heartbeat.size() >= kHeartbeatSize; }
bool HaveLogin(const RuntimeContext& ctx) { return ctx.login.size() >= kLoginMinSize; }

// Returns an empty view when there is no image or the project has no screen table, so count() is 0
// and Find fails.
ScreenTableView ScreenTable(RuntimeContext& ctx) {
  if (!ctx.image || !ctx.loaded.screenTable.present()) return ScreenTableView({});
  return ScreenTableView(ctx.image->At(ctx.loaded.screenTable.offset, ctx.loaded.screenTable.size));
}

// The first table entry is the start screen; an empty table gives 0, which as a request means no
// screen change.
int16_t StartScreen(RuntimeContext& ctx) {
  const ScreenTableView table = ScreenTable(ctx);
  return table.count() ? table.At(0).number : int16_t{0};
}

// Number of the screen in the current-screen area (0 while none is open: the
// loader leaves 0 there).
int16_t CurrentScreenNumber(RuntimeContext& ctx) {
  if (!ctx.image) return 0;
  const std::span<uint8_t> head = ctx.image->At(ctx.loaded.screenBuffer, 6);
  return head.empty() ? int16_t{0} : static_cast<int16_t>(GetLE16(head.data() + 4));
}

// Each open popup is closed with the context, so its own close handling runs before the caller
// changes the level, the screen or the run state.
void CloseAllPopups(RuntimeContext& ctx) {
  for (PopupWindow* p : ctx.popups)
    if (p && p->IsOpen()) p->Close(ctx);
}

// Colour fill of the screen rectangle, or the background picture of the
// current language drawn into it.
void DrawScreenBackground(RuntimeContext& ctx) {
  if (!ctx.host) return;
  ScreenHeader h;
  if (!ParseScreenHeader(ctx.Screen(), &h)) return;
  HostScreen& screen = ctx.host->Screen();
  const Rect rect = Rect{h.rect.left, h.rect.top, h.rect.right, h.rect.bottom}.Ordered();
  // The compressed path returns only when DrawCompressedBitmap reports 0; any other result, a
  // missing entry or a picture that ParsePicture rejects falls through to the colour fill.
  if (h.DrawsPicture() && ctx.project) {
    const std::span<const uint8_t> image =
        ChoosePicture(ctx.project->View(h.pictureOffset, h.pictureSize), ctx.Language());
    if (!image.empty()) {
      if (ctx.loaded.compressedBitmaps) {
        if (screen.DrawCompressedBitmap(rect, image) == 0) return;
      } else if (const std::optional<RawBitmap> bmp = ParsePicture(image)) {
        screen.DrawRawBitmap(rect.left, rect.top, *bmp, rect, std::nullopt);
        return;
      }
    }
    // A picture that cannot be drawn leaves the colour, not the old screen.
  }
  screen.FillRect(rect.left, rect.top, rect.right, rect.bottom, h.background);
}

bool ScreenHasObjects(RuntimeContext& ctx) {
  ScreenHeader h;
  return ParseScreenHeader(ctx.Screen(), &h) && h.hasObjects != 0;
}

// Objects are registered first, then the login level and life-bit variables are added to the same
// screen channel, and only then is the channel started, so the start covers every variable of the
// new screen.
void OpenScreen(RuntimeContext& ctx) {
  if (ScreenHasObjects(ctx) && ctx.steps.registerObjects) ctx.steps.registerObjects(ctx, kChannelScreen);
  if (ctx.plc) {
    if (HaveLogin(ctx))
      if (const auto ref = LoginSection(ctx.login).LevelVariable()) ctx.plc->AddVariable(kChannelScreen, *ref);
    if (HaveHeartbeat(ctx))
      if (const auto ref = RefAt(ctx.heartbeat, kHeartbeatVariable)) ctx.plc->AddVariable(kChannelScreen, *ref);
    ctx.plc->StartChannel(kChannelScreen, true);
  }
  DrawScreenBackground(ctx);
  if (ctx.host) ctx.host->FlushInput();
}

// A pending language (nonzero) switches the language, repaints the background and makes
// updateObjects do a full redraw. A reRegister request stops and empties the popup channel, lets
// the screen objects register into it again and restarts it.
void UpdateScreen(RuntimeContext& ctx) {
  const bool fullRedraw = ctx.pendingLanguage != 0;
  if (fullRedraw) {
    ctx.SetLanguage(static_cast<uint16_t>(ctx.pendingLanguage));
    ctx.pendingLanguage = 0;
    DrawScreenBackground(ctx);
    if (ctx.host) ctx.host->FlushInput();
  }
  const bool hasObjects = ScreenHasObjects(ctx);
  if (hasObjects && ctx.steps.updateObjects) ctx.steps.updateObjects(ctx, fullRedraw);
  if (ctx.reRegister) {
    if (ctx.plc) {
      ctx.plc->StartChannel(kChannelPopup, false);
      ctx.plc->ResetChannel(kChannelPopup);
    }
    if (hasObjects && ctx.steps.registerObjects) ctx.steps.registerObjects(ctx, kChannelPopup);
    if (ctx.plc) ctx.plc->StartChannel(kChannelPopup, true);
    ctx.reRegister = false;
  }
}

// The history push must come before the copy, because CurrentScreenNumber reads the number from
// the screen buffer that the copy overwrites. Both channels are stopped and emptied before
// OpenScreen registers the new screen's variables.
void ChangeScreen(RuntimeContext& ctx) {
  const int16_t number = ctx.requestedScreen;
  ScreenTableEntry e;
  std::span<const uint8_t> record;
  if (ScreenTable(ctx).Find(number, &e) && ctx.project && ctx.image && e.size >= kScreenHeaderSize)
    record = ctx.project->View(e.offset, e.size);
  std::span<uint8_t> dst = record.empty() ? std::span<uint8_t>{} : ctx.image->At(ctx.loaded.screenBuffer, e.size);
  if (dst.empty()) {
    // Unknown, or a record that lies outside the file or the image: the
    // current screen stays.
    ctx.requestedScreen = 0;
    ctx.historyStep = false;
    return;
  }
  PushHistory(ctx, CurrentScreenNumber(ctx));
  std::memcpy(dst.data(), record.data(), record.size());
  ctx.screenSize = e.size;
  ctx.requestedScreen = 0;
  ctx.historyStep = false;
  ctx.focused = 0;
  if (ctx.plc) {
    ctx.plc->StartChannel(kChannelScreen, false);
    ctx.plc->StartChannel(kChannelPopup, false);
    ctx.plc->ResetChannel(kChannelScreen);
    ctx.plc->ResetChannel(kChannelPopup);
    ctx.plc->ResetOnceRequest(0);  // a read of the old screen's objects
  }
  OpenScreen(ctx);
}

// Runs only while someone is logged in (level above 0) and a nonzero logout time is set. After
// more than that time without activity, it closes the popups, drops to level 0 and requests the
// logout screen.
void AutomaticLogout(RuntimeContext& ctx) {
  if (!HaveLogin(ctx) || ctx.accessLevel == 0) return;
  const LoginSection login(ctx.login);
  const uint32_t logoutTime = login.LogoutTime();
  if (logoutTime == 0 || ctx.now - ctx.lastActivity <= logoutTime) return;
  CloseAllPopups(ctx);
  ctx.focused = 0;
  SetAccessLevel(ctx, 0);
  ctx.requestedScreen = login.LogoutScreen();
  ctx.historyStep = false;
  // Staying on the screen: everything is drawn again for level 0.
  if (ctx.requestedScreen == 0) ctx.pendingLanguage = static_cast<int16_t>(ctx.Language());
}

// Example: a low 16-bit clock of 0x0010 and a stored toggle time of 0xFFF0 give an elapsed time of
// 0x0020 = 32 ms. With an interval of 50 ms, nothing happens until a later cycle. The toggle time
// is stored even without a PLC, so the interval restarts either way.
void Heartbeat(RuntimeContext& ctx) {
  if (!HaveHeartbeat(ctx)) return;
  uint8_t* hb = ctx.heartbeat.data();
  const uint16_t interval = GetLE16(hb + kHeartbeatInterval);
  // The clock's low 16 bits wrap every 65.5 s; the difference survives that.
  const uint16_t elapsed =
      static_cast<uint16_t>(static_cast<uint16_t>(ctx.now) - static_cast<uint16_t>(GetLE32(hb + kHeartbeatLastToggle)));
  if (elapsed < interval) return;
  if (ctx.plc) {
    if (const auto ref = RefAt(ctx.heartbeat, kHeartbeatVariable); ref && ref->IsVariable()) {
      int32_t value = 0;
      ctx.plc->GetValue(*ref, &value);  // unknown yet: taken as 0
      // Any nonzero value becomes 0 and 0 becomes 1, so the PLC sees the bit alternate once per
      // interval.
      ctx.plc->WriteValue(*ref, value ? 0 : 1);
    }
  }
  PutLE32(hb + kHeartbeatLastToggle, ctx.now);
}

void RunStep(void (*step)(RuntimeContext&), RuntimeContext& ctx) {
  if (step) step(ctx);
}

// The popup of the first open kind takes the cycle.
bool CyclePopups(RuntimeContext& ctx) {
  for (PopupWindow* p : ctx.popups)
    if (p && p->IsOpen()) {
      p->Cycle(ctx);
      return true;
    }
  return false;
}

// The order is fixed. Alarms, events, trends, logout, archives and the life bit run on every
// cycle. An open popup then takes the rest of the cycle. A pending screen change replaces the
// update and input for that cycle, so the new screen is first updated on the next cycle.
void CycleBody(RuntimeContext& ctx) {
  RunStep(ctx.steps.alarms, ctx);
  RunStep(ctx.steps.events, ctx);
  RunStep(ctx.steps.trends, ctx);
  AutomaticLogout(ctx);
  RunStep(ctx.steps.archives, ctx);
  Heartbeat(ctx);
  if (CyclePopups(ctx)) return;
  if (ctx.requestedScreen != 0) {
    ChangeScreen(ctx);
    return;
  }
  UpdateScreen(ctx);
  RunStep(ctx.steps.input, ctx);
}

// The whole frame is cleared and repainted, not just the changed parts, so nothing of the previous
// project or screen remains visible.
void BlankScreen(RuntimeContext& ctx) {
  if (!ctx.host) return;
  ctx.host->Screen().Clear();
  ctx.host->RepaintAll();
}

}  // namespace

// Resets everything that a loaded project fills in, including the section views into the image and
// retain store. The popup font goes back to 16.
void ClearRuntimeState(RuntimeContext& ctx) {
  ctx.loaded = LoadedProject{};
  ctx.screenSize = 0;
  ctx.focused = 0;
  ctx.requestedScreen = 0;
  ctx.pendingLanguage = 0;
  ctx.accessLevel = 0;
  ctx.popupFont = 16;
  ctx.lastActivity = 0;
  ctx.heartbeat = {};
  ctx.buzzer = {};
  ctx.login = {};
  ctx.ackThroughPlc = false;
  ctx.alarmState = {};
  ctx.alarmArchiveBuffer = {};
  ctx.eventState = {};
  ctx.eventArchiveBuffer = {};
  ctx.trendTable = {};
  ctx.alarmDefinitionIndex.clear();
  ctx.eventDefinitionIndex.clear();
  ctx.history.fill(0);
  ctx.historyIndex = 0;
  ctx.historyRing = false;
  ctx.historyStep = false;
  ctx.reRegister = false;
}

// Copies the loader's results into the context. The heartbeat view points into the image, while
// login and buzzer point into the retain store, and each stays empty when its source or section is
// missing.
void AttachLoadedProject(RuntimeContext& ctx) {
  const LoadedProject& lp = ctx.loaded;
  ctx.heartbeat = ctx.image && lp.heartbeat.present() ? ctx.image->At(lp.heartbeat.offset, lp.heartbeat.size)
                                                      : std::span<uint8_t>{};
  ctx.login = ctx.retain && lp.haveLogin ? ctx.retain->Find(kSectionLogin) : std::span<uint8_t>{};
  ctx.buzzer = ctx.retain && lp.haveBuzzer ? ctx.retain->Find(kSectionBuzzer) : std::span<uint8_t>{};
  ctx.requestedScreen = lp.requestedScreen;
  ctx.historyRing = lp.historyRing;
  ctx.historyStep = false;
  ctx.ackThroughPlc = lp.ackThroughPlc;
  ctx.screenSize = 0;
  ctx.accessLevel = 0;
}

// Sets requestedScreen to the start screen, so the first RuntimeCycle without an open popup goes
// through ChangeScreen and opens it. Noting activity before setting level 0 keeps automatic logout
// from firing at once on a stale lastActivity. Storing the toggle time makes the first life-bit
// toggle come one interval after the start.
void StartRuntime(RuntimeContext& ctx) {
  ctx.historyStep = false;
  ctx.focused = 0;
  ctx.accessLevel = 0;
  ctx.reRegister = false;
  ctx.requestedScreen = StartScreen(ctx);

  if (HaveLogin(ctx)) {
    NoteOperatorActivity(ctx);
    SetAccessLevel(ctx, 0);
  }
  if (HaveHeartbeat(ctx)) PutLE32(ctx.heartbeat.data() + kHeartbeatLastToggle, ctx.now);

  ctx.history.fill(0);
  ctx.historyIndex = 0;

  if (ctx.plc) ctx.plc->StartChannel(kChannelBackground, true);
  if (ctx.steps.trendNotification) ctx.steps.trendNotification(ctx, true);

  BlankScreen(ctx);
  if (ctx.host) {
    ctx.host->EnableInput(true);
    ctx.host->FlushInput();
  }
  ctx.runState = kRunRunning;
}

// The popups are closed first, while channels and input are still live. After that, both channels
// are stopped and emptied, and any pending once-read is dropped.
void StopRuntime(RuntimeContext& ctx) {
  CloseAllPopups(ctx);
  if (ctx.plc) {
    ctx.plc->StartChannel(kChannelBackground, false);
    ctx.plc->StartChannel(kChannelScreen, false);
  }
  if (ctx.steps.trendNotification) ctx.steps.trendNotification(ctx, false);
  if (ctx.plc) {
    ctx.plc->ResetChannel(kChannelScreen);
    ctx.plc->ResetChannel(kChannelPopup);
    ctx.plc->ResetOnceRequest(0);
  }
  if (ctx.host) ctx.host->EnableInput(false);
  BlankScreen(ctx);
  ctx.runState = kRunStopped;
}

// Only the areas marked changed during the cycle are repainted, once per cycle.
void RuntimeCycle(RuntimeContext& ctx) {
  CycleBody(ctx);
  if (ctx.host) ctx.host->RepaintChanged();
}

void RequestScreen(RuntimeContext& ctx, int16_t number) { ctx.requestedScreen = number; }

// An lcid above 0x7FFF becomes negative here but is still nonzero, and UpdateScreen casts it back
// to uint16_t, so it arrives unchanged.
void RequestLanguage(RuntimeContext& ctx, uint16_t lcid) { ctx.pendingLanguage = static_cast<int16_t>(lcid); }

// A 0 number (no screen open) is never stored. In ring mode the write moves to the next slot when
// the current one is occupied. For example, an empty ring at index 0 takes A in slot 0, then B in
// slot 1 with index 1. Without ring mode the same slot is overwritten, so only the last screen is
// kept.
void PushHistory(RuntimeContext& ctx, int16_t number) {
  if (number == 0) return;
  if (ctx.historyRing && ctx.historyStep) return;
  int i = ctx.historyIndex % kHistorySize;
  if (ctx.historyRing && ctx.history[size_t(i)] != 0) i = (i + 1) % kHistorySize;
  ctx.history[size_t(i)] = number;
  ctx.historyIndex = i;
}

// In ring mode the top entry is cleared and the index steps back one slot with wraparound. Without
// ring mode, or on an empty slot, the number stays, so repeated pops return the same screen or 0.
int16_t PopHistory(RuntimeContext& ctx) {
  const int i = ctx.historyIndex % kHistorySize;
  const int16_t number = ctx.history[size_t(i)];
  if (ctx.historyRing && number != 0) {
    ctx.history[size_t(i)] = 0;
    ctx.historyIndex = (i + kHistorySize - 1) % kHistorySize;
  }
  return number;
}

namespace {

// Calls fn(entry) for each buzzer setting that lies inside the block until it
// returns true; that entry, else null.
template <typename Fn>
uint8_t* FindBuzzerEntry(RuntimeContext& ctx, Fn&& fn) {
  // The stated count is clipped to the entries that fit. For example, a count of 5 in a 40-byte
  // block gives (40 - 4) / 12 = 3 entries.
  if (ctx.buzzer.size() < kBuzzerFirstEntry) return nullptr;
  const size_t n =
      std::min<size_t>(GetLE16(ctx.buzzer.data()), (ctx.buzzer.size() - kBuzzerFirstEntry) / kBuzzerEntrySize);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* e = ctx.buzzer.data() + kBuzzerFirstEntry + i * kBuzzerEntrySize;
    if (fn(e)) return e;
  }
  return nullptr;
}

}  // namespace

uint8_t* FindBuzzerSetting(RuntimeContext& ctx, int id) {
  return FindBuzzerEntry(ctx, [id](const uint8_t* e) { return e[0] == id; });
}

// Sound is muted when a setting with id 0 exists and has its on flag (0x80 in the flags byte) set.
bool SoundMuted(RuntimeContext& ctx) {
  return FindBuzzerEntry(ctx, [](const uint8_t* e) { return e[0] == kBuzzerMute && (e[1] & kBuzzerOn); }) != nullptr;
}

// Plays only when the host exists, no mute setting is on, and the requested setting exists with
// its on flag set.
void Buzz(RuntimeContext& ctx, int settingId) {
  if (!ctx.host || SoundMuted(ctx)) return;
  const uint8_t* e = FindBuzzerSetting(ctx, settingId);
  if (e && (e[1] & kBuzzerOn)) ctx.host->PlaySound(settingId);
}

}  // namespace kv
