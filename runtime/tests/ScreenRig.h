#pragma once
// Test rig: a project made by kv-pfbuild, loaded and bound to a runtime
// context the way the wrapper does it at connect, with one screen open. Its
// PLC is a value table, its host window keeps the frame buffer, the input
// queue and the sounds in memory, and its input hooks record what input
// asked for. Also the description builders the screen tests share.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Decompress_bmp.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/RuntimeHost.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/popups/Popups.h"
#include "runtime/tests/PfBuild.h"

namespace kv::test {

// Device types: raw bitmaps (and the default), compressed bitmaps.
constexpr uint32_t kRawDevice = 0x07000000, kCompressedDevice = 0x01010002;

constexpr uint16_t kBg = 0x0841, kBlack = 0x0000, kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kYellow = 0xFFE0,
                   kCyan = 0x07FF, kMagenta = 0xF81F, kWhite = 0xFFFF;

// A variable as the description writes it and as the PLC table finds it.
struct Var {
  const char* area = "M";  // M, I, Q or DB
  const char* type = "INT";
  int byte = 0;
  int bit = 0;  // BOOL only
  int db = 1;   // area DB only
  Json json() const;
  TDMGR_VarRef ref() const;
};

// --- object descriptions ---------------------------------------------------
inline Json F(const char* key, Json v) { return Json{{key, std::move(v)}}; }
// A picture of one colour, `w` x `h` when given.
Json Fill(uint16_t colour, int w = 0, int h = 0);
// {"type", "id" (= type), "rect", "fields"}.
Json Obj(int type, std::vector<int> rect, Json fields);
// An object that takes input, with its press (150) and release (151) action
// lists; null = none.
Json InputObj(int type, int id, std::vector<int> rect, Json fields, const Json& press = nullptr,
              const Json& release = nullptr);
// An action list attribute (150 press, 151 release).
Json ActionAttr(int code, const Json& actions);
Json Store(const char* name, const char* kind, const Json& v);
Json StoreSized(const char* name, const char* kind, const Json& v, int w, int h);
// A condition record: flags, variable, low (or mask), high (or pattern).
Json Condition(int code, const Var& v, int32_t low, int32_t high, int flags = 0);
// A text list (type 85) over `var` whose value ranges give one colour each:
// value i -> colours[i], anything else -> colours[0].
Json ColourList(const char* name, const Var& var, std::vector<int> rect, const std::vector<uint16_t>& colours);

// The input types (fields in record order).
Json Button76(int id, std::vector<int> rect, const Json& press, const Json& release);
Json TouchArea(int id, std::vector<int> rect, const Json& press, const Json& release);
Json TextButton(int id, std::vector<int> rect, bool always, const Json& press, const Json& release);
Json Toggle79(int id, std::vector<int> rect, const Var& var, int first, int second);
Json Option80(int id, std::vector<int> rect, int group, const Var& var, int on, int off, int lastDrawn);
Json Slider36(int id, std::vector<int> rect, std::vector<int> touch, bool vertical, const Var& var, int32_t min,
              int32_t max, int travel);

// --- descriptions ------------------------------------------------------------
// One screen (number 1) holding `objects`.
Json ScreenProject(const Json& objects, uint32_t device = kRawDevice, uint16_t background = kBg);
// One font (id 1) for texts.
Json TestFont();
Json WithTestFont(Json description);

// Input hooks that remember what input asked of them.
struct RecordingHooks final : InputHooks {
  void OpenObjectPopup(RuntimeContext&, const ObjectView& o) override { popups.push_back(o.type); }
  void OpenLoginDialog(RuntimeContext&, const LoginRequest& r) override {
    ++loginDialogs;
    logins.push_back(r);
  }
  void ClearAlarms(RuntimeContext&) override { ++alarmClears; }
  void ClearEvents(RuntimeContext&) override { ++eventClears; }
  bool ObjectKey(RuntimeContext&, const ObjectView& o, uint16_t key) override {
    keys.push_back({o.id, key});
    return true;
  }
  std::vector<uint16_t> popups;
  int loginDialogs = 0, alarmClears = 0, eventClears = 0;
  std::vector<LoginRequest> logins;
  std::vector<std::pair<uint16_t, uint16_t>> keys;
};

// Input hooks that open the real popups and count what input asked of them.
struct PopupHooks final : InputHooks {
  void OpenObjectPopup(RuntimeContext& ctx, const ObjectView& o) override;
  void OpenLoginDialog(RuntimeContext& ctx, const LoginRequest& r) override;
  int objectPopups = 0, loginRequests = 0;
};

class ScreenRig {
 public:
  // The context is bound to the rig's parts from the start, so action lists
  // and the like run without a project too.
  ScreenRig();
  ScreenRig(const ScreenRig&) = delete;
  ScreenRig& operator=(const ScreenRig&) = delete;

  // Builds `description`, loads the file and the image and binds the context
  // as the wrapper does at connect, with values from `plc` (the rig's table
  // when null). No screen is open yet. False, with a test failure, when a
  // step fails.
  bool Load(const Json& description, const std::string& name, PlcData* plc = nullptr);
  // Load, then screen 1 opened as a screen change does it (without drawing
  // its background) and its objects' variables registered; the panel runs.
  bool Open(const Json& description, const std::string& name);

  // One pass over the objects, as a cycle does (the clock moves on 10 ms);
  // true when it touched any pixel.
  bool Update();
  // Every object drawn anew, as after a language change.
  bool Redraw();

  // The real popups instead of the recording hooks: input objects open their
  // keypads and dialogs, and while one is open events go to it.
  void UsePopups();
  // One whole runtime cycle (the clock moves on 10 ms).
  void Cycle();

  // One input event, processed like one cycle's input step (by the open
  // popup when there is one).
  void Event(int x, int y, uint8_t kind);
  void Press(int x, int y) { Event(x, y, kInputPress); }
  void Move(int x, int y) { Event(x, y, kInputMove); }
  void Release(int x, int y) { Event(x, y, kInputRelease); }
  void Click(int x, int y) {
    Press(x, y);
    Release(x, y);
  }

  // The object at `index` of the open screen: its view, its record (empty
  // when there is none) and its state word.
  ObjectView View(size_t index);
  std::span<uint8_t> Record(size_t index);
  uint16_t State(size_t index);
  void SetState(size_t index, uint16_t state);

  void Set(const Var& v, int32_t value) { plc.Set(v.ref(), value); }
  uint16_t Px(int x, int y) { return host.Screen().Pixel(x, y); }
  // Every pixel of the screen has the colour.
  bool Filled(uint16_t colour);

  ProjectFile project;
  ProjectBitmapDecoder decoder;
  RuntimeImage image;
  RetainStore retain;
  MemoryHostWindow host;
  TPFRT_Graphic graphic{host.Screen()};
  PlcValueTable plc;
  RecordingHooks hooks;
  RuntimeContext ctx;

  // With UsePopups: the hooks that open the real popups, and what they were asked.
  const PopupHooks& popupHooks() const { return popupHooks_; }

 private:
  std::unique_ptr<popups::PopupSet> popups_;
  PopupHooks popupHooks_;
};

}  // namespace kv::test
