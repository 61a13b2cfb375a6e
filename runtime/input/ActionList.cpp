/*
 * Runs the action lists stored in object attributes. RunObjectActions checks the object's flag bit
 * for press or release lists and finds the list, and RunActionList wraps the whole list in one PLC
 * write bracket while ForEachAction hands each action code and its data to RunOne. RunOne reads
 * each code's fixed little-endian layout, skips an action whose reads fail or whose reference is
 * not a variable, and dispatches to screen and language changes, variable writes, steps and bit
 * operations, login hooks, buzzer settings, archive deletion and trend actions. StepValue computes
 * increase and decrease results with wrap or clamp limits.
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <string>

#include "platform/ByteOrder.h"
#include "runtime/LoginSection.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeContext.h"
#include "runtime/alarms/Alarms.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/trends/Trends.h"

namespace kv {

namespace {

// Char, Int, DInt and Time compare as signed; StepValue treats every other non-Real type as
// unsigned 32-bit.
bool SignedType(uint8_t type) {
  return type == kDmgrChar || type == kDmgrInt || type == kDmgrDInt || type == kDmgrTime;
}

// The screen number is the i16 at byte 4 of the header; a record shorter than the header gives 0.
int16_t CurrentScreenNumber(RuntimeContext& ctx) {
  const std::span<uint8_t> s = ctx.Screen();
  return s.size() >= kScreenHeaderSize ? static_cast<int16_t>(GetLE16(s.data() + 4)) : int16_t{0};
}

void ChangeScreen(RuntimeContext& ctx, int16_t number) {
  bool back = false;
  // Number 0 means go back, so the target comes from the history instead.
  if (number == 0) {
    number = PopHistory(ctx);
    back = true;
  }
  // A history that yields 0, or a target that is already open, changes nothing.
  if (number == 0 || number == CurrentScreenNumber(ctx)) return;
  // A screen reached by going back is not pushed again (ring history).
  ctx.historyStep = back;
  RequestScreen(ctx, number);
}

// A key code for an object: its type's key reaction, else the input hooks.
void SendKey(RuntimeContext& ctx, const ObjectView& o, uint16_t key) {
  // A type with its own key handler always takes the key; if the object cannot be called on
  // screen, the key is dropped and never reaches the input hooks.
  const ObjectTypeOps* ops = FindObjectType(o.type);
  if (ops && ops->key) {
    if (std::optional<ObjectCall> call = CallOnScreen(ctx, o)) ops->key(*call, key);
    return;
  }
  if (ctx.inputHooks) ctx.inputHooks->ObjectKey(ctx, o, key);
}

void Logout(RuntimeContext& ctx, int16_t screen) {
  // With no one logged in, logout does nothing, not even a screen change.
  if (ctx.accessLevel == 0) return;
  SetAccessLevel(ctx, 0);
  if (screen == 0) screen = LoginSection(ctx.login).LogoutScreen();
  if (screen != 0) {
    RequestScreen(ctx, screen);
  } else {
    RequestLanguage(ctx, ctx.Language());  // redraw the current screen completely
  }
}

void AskForLogin(RuntimeContext& ctx, const LoginRequest& request) {
  if (ctx.inputHooks) ctx.inputHooks->OpenLoginDialog(ctx, request);
}

// Level screen: u8 flags (bit 0 = stay on this screen), u8 count n, n x i16
// the screen of level 1 .. n. A logged-in operator goes to the screen of the
// level now; after a login the screen of the new level opens.
void LevelScreen(RuntimeContext& ctx, std::span<const uint8_t> d) {
  if (d.size() < 2) return;
  // n is the smaller of the declared count and the pairs that fit: d = {0, 5, a, b, c, d} gives
  // min(5, 2) = 2.
  const size_t n = std::min<size_t>(d[1], (d.size() - 2) / 2);
  const std::span<const uint8_t> screens = d.subspan(2, 2 * n);
  // The access level must be within n before indexing; level 3 with n = 2 does not move. The login
  // dialog is asked for in every case.
  if (ctx.accessLevel != 0 && (d[0] & 0x01) == 0 && ctx.accessLevel <= n) {
    const auto screen = static_cast<int16_t>(GetLE16(screens.data() + 2 * (ctx.accessLevel - 1)));
    if (screen != 0) ChangeScreen(ctx, screen);
  }
  LoginRequest request;
  request.toLevelScreen = true;
  request.levelScreens = screens;
  AskForLogin(ctx, request);
}

void DeleteArchive(RuntimeContext& ctx, alarms::MessageKind kind) {
  const char* path = alarms::ArchivePath(ctx, kind);
  // An empty path means no archive for this kind; a failing remove is ignored.
  if (*path != '\0') std::remove(path);
}

// A variable and a 32-bit constant, or the step action's variable, step,
// limits and flags.
struct VarAction {
  TDMGR_VarRef ref;
  int32_t a = 0, low = 0, high = 0;
  uint8_t flags = 0;
};

// Data layouts: variable at byte 0, constant or step at 10, then low at 14, high at 18 and flags
// at 22 for steps.
void RunOne(RuntimeContext& ctx, uint8_t code, std::span<const uint8_t> d) {
  PlcData* plc = ctx.plc;
  const RecordReader r(d);
  VarAction v;
  switch (code) {
    case kActChangeScreen:
      if (d.size() >= 2) ChangeScreen(ctx, static_cast<int16_t>(GetLE16(d.data())));
      break;
    case kActLanguage:
      if (d.size() >= 2) RequestLanguage(ctx, GetLE16(d.data()));
      break;
    case kActWrite:
      if (plc && r.Get(0, &v.ref) && r.Get(10, &v.a) && v.ref.IsVariable()) plc->WriteValue(v.ref, v.a);
      break;
    case kActIncrease:
    case kActDecrease: {
      if (!plc || !r.Get(0, &v.ref) || !r.Get(10, &v.a) || !r.Get(14, &v.low) ||
          !r.Get(18, &v.high) || !r.Get(22, &v.flags) || !v.ref.IsVariable())
        break;
      int32_t value = 0;
      // A failed read leaves the variable unwritten.
      if (plc->GetValue(v.ref, &value) != 0) break;
      plc->WriteValue(v.ref, StepValue(v.ref.type, value, v.a, code == kActIncrease, v.low, v.high, v.flags));
      break;
    }
    case kActSetBits:
    case kActMaskBits:
    case kActToggleBits: {
      if (!plc || !r.Get(0, &v.ref) || !r.Get(10, &v.a) || !v.ref.IsVariable()) break;
      int32_t value = 0;
      if (plc->GetValue(v.ref, &value) != 0) break;
      // With value 0x0C and constant 0x0A: set gives 0x0E, mask gives 0x08, toggle gives 0x06.
      const int32_t out = code == kActSetBits ? (value | v.a) : code == kActMaskBits ? (value & v.a) : (value ^ v.a);
      plc->WriteValue(v.ref, out);
      break;
    }
    case kActClearAlarms:
      if (ctx.inputHooks) ctx.inputHooks->ClearAlarms(ctx);
      break;
    case kActClearEvents:
      if (ctx.inputHooks) ctx.inputHooks->ClearEvents(ctx);
      break;
    case kActSendKey: {
      uint16_t id = 0, key = 0;
      if (!r.Get(0, &id) || !r.Get(2, &key)) break;
      // Only the first object with the id counts; if it is hidden or disabled the key is dropped
      // and the search still stops.
      ObjectWalk walk(ctx.Screen());
      ObjectView o;
      while (walk.Next(&o)) {
        if (o.id != id) continue;
        if ((o.state & (kObjHidden | kObjDisabled)) == 0) SendKey(ctx, o, key);
        break;
      }
      break;
    }
    case kActLogin: {
      // u8 level (0 = any user), u8 not used, i16 screen after the login (0 = stay).
      LoginRequest request;
      // With no data the level is 0; the screen is read only when at least 4 bytes are present.
      request.level = d.empty() ? uint8_t{0} : d[0];
      if (d.size() >= 4) request.screen = static_cast<int16_t>(GetLE16(d.data() + 2));
      AskForLogin(ctx, request);
      break;
    }
    case kActChangePassword: {
      LoginRequest request;
      request.changePassword = true;
      AskForLogin(ctx, request);
      break;
    }
    case kActLevelScreen: LevelScreen(ctx, d); break;
    case kActLogout: Logout(ctx, d.size() >= 2 ? static_cast<int16_t>(GetLE16(d.data())) : int16_t{0}); break;
    case kActBuzzer: {
      if (d.size() < 2) break;
      // d[0] selects the setting. d[1] = 0 sets bit 7 of its second byte, 1 clears it, 2 toggles
      // it, and any other value leaves it.
      uint8_t* e = FindBuzzerSetting(ctx, d[0]);
      if (e == nullptr) break;
      if (d[1] == 0)
        e[1] |= 0x80;
      else if (d[1] == 1)
        e[1] &= 0x7F;
      else if (d[1] == 2)
        e[1] ^= 0x80;
      break;
    }
    case kActDeleteAlarmArchive: DeleteArchive(ctx, alarms::MessageKind::kAlarm); break;
    case kActDeleteEventArchive: DeleteArchive(ctx, alarms::MessageKind::kEvent); break;
    case kActStartTrend:
    case kActStopTrend:
    case kActContinueTrend:
    case kActDeleteTrendArchive:
    case kActTrendChannels: trends::RunTrendAction(ctx, code, d); break;
    default: break;  // actions of other parts, or unknown: skipped
  }
}

}  // namespace

// Real values, steps and limits arrive as float bit patterns. Wrap jumps to the opposite limit
// once one is passed, and clamp stops at the limit. Wrap wins when both flags are set, and with
// neither flag the result goes unchecked.
int32_t StepValue(uint8_t type, int32_t value, int32_t step, bool up, int32_t low, int32_t high, uint8_t flags) {
  const bool wrap = (flags & kStepWrap) != 0;
  const bool clamp = (flags & kStepClamp) != 0;
  if (type == kDmgrReal) {
    const float v = std::bit_cast<float>(value), s = std::bit_cast<float>(step);
    const float lo = std::bit_cast<float>(low), hi = std::bit_cast<float>(high);
    float n = up ? v + s : v - s;
    if (wrap)
      n = n > hi ? lo : n < lo ? hi : n;
    else if (clamp)
      n = n > hi ? hi : n < lo ? lo : n;
    return std::bit_cast<int32_t>(n);
  }
  // 64 bits hold every sum of two 32-bit values, so nothing overflows before
  // the comparison with the limits.
  int64_t n, lo, hi;
  if (SignedType(type)) {
    n = up ? int64_t{value} + step : int64_t{value} - step;
    lo = low;
    hi = high;
  } else {
    const int64_t v = static_cast<uint32_t>(value), s = static_cast<uint32_t>(step);
    // Unsigned example: value 2, step 5, down gives -3, which is below lo 0. Wrap yields hi, clamp
    // yields 0, and with neither flag the result becomes 0xFFFFFFFD.
    n = up ? v + s : v - s;
    lo = static_cast<uint32_t>(low);
    hi = static_cast<uint32_t>(high);
  }
  if (wrap)
    n = n > hi ? lo : n < lo ? hi : n;
  else if (clamp)
    n = n > hi ? hi : n < lo ? lo : n;
  // Keeps the low 32 bits of the 64-bit result.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

void RunActionList(RuntimeContext& ctx, std::span<const uint8_t> list) {
  // An empty list returns before BeginWrite, so it opens no write bracket.
  if (list.empty()) return;
  if (ctx.plc) ctx.plc->BeginWrite();
  ForEachAction(list, [&](uint8_t code, std::span<const uint8_t> d) { RunOne(ctx, code, d); });
  if (ctx.plc) ctx.plc->EndWrite();
}

void RunObjectActions(RuntimeContext& ctx, const ObjectView& object, uint8_t code) {
  // Press lists are enabled by flag bit 0x0002; any other code uses bit 0x0004.
  const uint16_t bit = code == kAttrCodePressActions ? 0x0002 : 0x0004;
  if ((object.attributeFlags & bit) == 0) return;
  std::span<const uint8_t> list;
  if (FindAttribute(object, code, &list)) RunActionList(ctx, list);
}

}  // namespace kv
