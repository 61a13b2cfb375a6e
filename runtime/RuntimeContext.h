#pragma once
// The runtime's whole state: the loaded sections in the fixed image, the
// current screen and its history, the operator's level and focus, the popup
// windows. The runtime has no threads and allocates nothing once a project is
// loaded; the wrapper calls RuntimeCycle every 10 ms while the PLC runs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "datamgr/Dmgr_s7data.h"
#include "runtime/ProjectLoader.h"

namespace kv {

class ProjectFile;
class RetainStore;
class TPFRT_Graphic;
class HostWindow;
class PlcData;
class InputHooks;
struct RuntimeContext;
namespace trends {
class TrendRuntime;
}

// Run states (also the wrapper's): idle, connecting, PLC in STOP, PLC in RUN.
enum RunState : int { kRunIdle = 0, kRunConnecting = 1, kRunStopped = 2, kRunRunning = 3 };

// A popup window kind (keypads, dialogs). Checked in a fixed order each
// cycle; the first open one takes the cycle.
class PopupWindow {
 public:
  virtual ~PopupWindow() = default;
  virtual bool IsOpen() const = 0;
  // One cycle: input and drawing of the popup.
  virtual void Cycle(RuntimeContext& ctx) = 0;
  virtual void Close(RuntimeContext& ctx) = 0;
};

enum PopupKind : int {
  kPopupNumericKeypad = 0,
  kPopupLogin,
  kPopupDateTime,
  kPopupKeyboard,
  kPopupIpAddress,
  kPopupRecipeMessage,
  kPopupUserList,
  kPopupHexKeypad,
  kPopupKinds
};

constexpr int kHistorySize = 16;

// The subsystems that take their turn in every cycle (alarms, events, trend
// samples, archive files, the screen's objects, operator input). They sit in
// libraries above this one, so the owner installs each (WireRuntimeSteps does
// it for the whole runtime); an unset step is skipped.
struct RuntimeSteps {
  void (*alarms)(RuntimeContext& ctx) = nullptr;
  void (*events)(RuntimeContext& ctx) = nullptr;
  void (*trends)(RuntimeContext& ctx) = nullptr;
  void (*archives)(RuntimeContext& ctx) = nullptr;
  // Installs (at RUN) or removes (at STOP) the trend-sample notification.
  void (*trendNotification)(RuntimeContext& ctx, bool install) = nullptr;
  // Adds the open screen's object variables to a channel; one pass over the
  // objects (drawing); one queued input event.
  void (*registerObjects)(RuntimeContext& ctx, int channel) = nullptr;
  void (*updateObjects)(RuntimeContext& ctx, bool fullRedraw) = nullptr;
  void (*input)(RuntimeContext& ctx) = nullptr;
};

struct RuntimeContext {
  // --- services, set by the owner (wrapper, renderer, tests); not owned ---
  const ProjectFile* project = nullptr;
  RuntimeImage* image = nullptr;
  RetainStore* retain = nullptr;
  TPFRT_Graphic* graphic = nullptr;
  HostWindow* host = nullptr;
  PlcData* plc = nullptr;
  FontStore* fonts = nullptr;
  InputHooks* inputHooks = nullptr;  // popups, alarm state, list keys (operator input)
  std::string archiveFolder;          // where the message archive files live; empty = none

  // --- sections (offsets into the image), filled at connect ---
  LoadedProject loaded;
  // The current screen record: at loaded.screenBuffer in the image, size 0
  // while no screen is open. Objects keep their run-time state inside it.
  size_t screenSize = 0;
  // Offset of the focused object inside the current screen record, 0 = none.
  size_t focused = 0;

  int16_t requestedScreen = 0;
  int16_t pendingLanguage = 0;
  uint8_t accessLevel = 0;
  uint8_t popupFont = 16;
  std::array<PopupWindow*, kPopupKinds> popups{};

  uint32_t now = 0;  // millisecond clock, set before each cycle
  uint32_t lastActivity = 0;  // operator activity time (input events)

  // Blocks of the retain store and sections in the image; empty = absent.
  std::span<uint8_t> heartbeat;
  std::span<uint8_t> buzzer;
  std::span<uint8_t> login;
  bool ackThroughPlc = false;
  // Alarm and event state and their archive write buffers: retain blocks the
  // alarms library sets up at connect (its own layout); empty = inactive.
  std::span<uint8_t> alarmState;
  std::span<uint8_t> alarmArchiveBuffer;
  std::span<uint8_t> eventState;
  std::span<uint8_t> eventArchiveBuffer;
  // Definition positions by message number (0 none, else position + 1), built
  // by the alarms library at set-up so the cycle finds definitions without
  // scanning the table.
  std::vector<uint16_t> alarmDefinitionIndex;
  std::vector<uint16_t> eventDefinitionIndex;
  // archiveFolder + "alarm.bin" / "event.bin" (alarms::ArchivePath), made
  // again only when the folder changes, in fixed buffers: the cycle never
  // allocates for them.
  struct ArchivePaths {
    std::array<char, 4096> folder{}, alarm{}, event{};
  } archivePaths;
  // Message time stamps come from the PLC clock when set, else local time.
  bool timeSync = false;
  // Retain block 12: the trend table with the sample rings; empty = no trends.
  std::span<uint8_t> trendTable;
  // The trends library's own state (usable trends, sample notifications
  // from the connection's thread, archive paths), made at set-up. Shared
  // with the notification the data manager holds, which may outlive a run.
  std::shared_ptr<trends::TrendRuntime> trendRuntime;

  std::array<int16_t, kHistorySize> history{};
  int historyIndex = 0;
  bool historyRing = false;
  bool historyStep = false;
  bool reRegister = false;
  int runState = kRunIdle;
  RuntimeSteps steps;

  // The open screen record (empty while none is open).
  std::span<uint8_t> Screen();
  // The current language id: the first u16 of the directory copy.
  uint16_t Language() const;
  void SetLanguage(uint16_t lcid);
  // Scratch space above the current screen, overwritten by the next on-demand read.
  std::span<uint8_t> Scratch();
};

// All section pointers null, formats 0, flags cleared.
void ClearRuntimeState(RuntimeContext& ctx);
// After LoadAtConnect filled ctx.loaded: points the heartbeat, login and
// buzzer views at their sections and takes the start screen and flags.
void AttachLoadedProject(RuntimeContext& ctx);
// PLC RUN: start at the start screen with level 0.
void StartRuntime(RuntimeContext& ctx);
// PLC STOP: close popups, stop the channels, blank the screen.
void StopRuntime(RuntimeContext& ctx);
// One cycle, in the fixed order of its steps.
void RuntimeCycle(RuntimeContext& ctx);

// Opens `number` at the next cycle.
void RequestScreen(RuntimeContext& ctx, int16_t number);
// Makes `lcid` current at the next cycle and redraws the whole screen.
void RequestLanguage(RuntimeContext& ctx, uint16_t lcid);
// The history function's push and pop (the pop returns 0 when empty).
void PushHistory(RuntimeContext& ctx, int16_t number);
int16_t PopHistory(RuntimeContext& ctx);
// Plays a buzzer sound when its setting and the mute setting allow it
// (setting ids: 1 click, 2 alarm, 3 siren, 4 event).
void Buzz(RuntimeContext& ctx, int settingId);
// The 12-byte entry of buzzer setting `id` (u8 id, u8 flags with bit 7 = on,
// ...) in the retain copy; null when the project has no such setting.
uint8_t* FindBuzzerSetting(RuntimeContext& ctx, int id);
// A mute setting (id 0) is on: no sound plays.
bool SoundMuted(RuntimeContext& ctx);
constexpr uint8_t kBuzzerSettingOn = 0x80;

// The shared condition rule over a condition record (flags, variable,
// low/mask, high/compare). False when it cannot be evaluated (the caller
// keeps its state); otherwise *result holds the condition, not yet inverted.
enum class ConditionRead { Ok, ReadFailed, NotComparable, BadRecord };
ConditionRead EvaluateCondition(PlcData& plc, std::span<const uint8_t> record, bool* result);

// Bit k of an area addressed by `ref` (alarm acknowledgement and the like).
TDMGR_VarRef AddBitOffset(const TDMGR_VarRef& ref, int k);

}  // namespace kv
