#pragma once
// A loaded project with one open screen, a PLC value table and a host that
// queues input events and records sounds: enough to drive operator input
// without a window or a PLC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/HostWindow.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/input/OperatorInput.h"
#include "runtime/tests/PfBuild.h"

namespace kv::test {

class RecordingHost final : public HostWindow {
 public:
  HostScreen& Screen() override { return screen; }
  void SetScreenSize(int w, int h) override { screen.SetScreenSize(w, h); }
  void EnableInput(bool) override {}
  void FlushInput() override { queue.Flush(); }
  int NextInputEvent(InputEvent* e) override { return queue.Next(e); }
  void RepaintChanged() override {}
  void RepaintAll() override {}
  void PlaySound(int kind) override { sounds.push_back(kind); }
  void SetPopupKeyHandler(PopupKeyHandler*) override {}

  HostScreen screen;
  InputQueue queue;
  std::vector<int> sounds;
};

// Hooks that remember what input asked of them.
struct RecordingHooks final : InputHooks {
  void OpenObjectPopup(RuntimeContext&, const ObjectView& o) override { popups.push_back(o.type); }
  void OpenLoginDialog(RuntimeContext&) override { ++loginDialogs; }
  void ClearAlarms(RuntimeContext&) override { ++alarmClears; }
  void ClearEvents(RuntimeContext&) override { ++eventClears; }
  bool ObjectKey(RuntimeContext&, const ObjectView& o, uint16_t key) override {
    keys.push_back({o.id, key});
    return true;
  }
  std::vector<uint16_t> popups;
  int loginDialogs = 0, alarmClears = 0, eventClears = 0;
  std::vector<std::pair<uint16_t, uint16_t>> keys;
};

// Variables in the description's form and in the runtime's.
inline Json VarJson(const char* area, const char* type, int byte, int bit = 0, int db = 1) {
  Json v{{"area", area}, {"type", type}, {"byte", byte}};
  if (std::string(area) == "DB") v["db"] = db;
  if (std::string(type) == "BOOL") v["bit"] = bit;
  return v;
}
TDMGR_VarRef VarOf(const Json& v);

// Object descriptions for the input types (fields in record order).
Json Button76(int id, std::vector<int> rect, const Json& press, const Json& release);
Json TouchArea(int id, std::vector<int> rect, const Json& press, const Json& release);
Json TextButton(int id, std::vector<int> rect, bool always, const Json& press, const Json& release);
Json Toggle79(int id, std::vector<int> rect, const Json& var, int first, int second);
Json Option80(int id, std::vector<int> rect, int group, const Json& var, int on, int off, int lastDrawn);
Json Slider36(int id, std::vector<int> rect, std::vector<int> touch, bool vertical, const Json& var, int32_t min,
              int32_t max, int travel);
// An action list attribute (150 press, 151 release); null = none.
Json ActionAttr(int code, const Json& actions);

class InputRig {
 public:
  InputRig();
  // Builds `d` with kv-pfbuild, loads it and opens screen `screen`.
  void Load(const Json& d, const std::string& name, int16_t screen = 1);
  // A press, moves and a release, each processed like one cycle's input step.
  void Event(int x, int y, uint8_t kind);
  void Click(int x, int y) {
    Event(x, y, kInputPress);
    Event(x, y, kInputRelease);
  }
  ObjectView Object(size_t index);
  void SetState(size_t index, uint16_t state);

  ProjectFile project;
  RuntimeImage image;
  RetainStore retain;
  PlcValueTable plc;
  RecordingHost host;
  RecordingHooks hooks;
  TPFRT_Graphic graphic{host.screen};
  RuntimeContext ctx;
};

}  // namespace kv::test
