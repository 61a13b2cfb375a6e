/*
 * Builds JSON object descriptions for the input object types and drives a loaded project through
 * the runtime's input step. Each object helper goes through Obj, which adds the keys every input
 * object shares and turns the press and release action lists into attributes 150 and 151. The
 * InputRig constructor points the context at the rig's own image, retain store, host, PLC table,
 * graphic and hooks. Load fills the project, loaded data, screen size and buzzer record in the
 * context, so it must run before Event, Object or SetState, which act on the opened screen.
 */
#include "runtime/input/tests/InputRig.h"

#include "platform/ByteOrder.h"

namespace kv::test {

// Maps a description-form variable to the runtime's reference: area "M" gives flags, "DB" a data
// block, "Q" outputs, and any other area string falls through to inputs.
TDMGR_VarRef VarOf(const Json& v) {
  TDMGR_VarRef r;
  const std::string area = v["area"];
  r.area = area == "M"    ? kDmgrAreaFlags
           : area == "DB" ? kDmgrAreaDataBlock
           : area == "Q"  ? kDmgrAreaOutputs
                          : kDmgrAreaInputs;
  // The table gives each type name a code and a byte size; a name not in the table matches no row,
  // so type and size keep the values r was declared with.
  const std::string type = v["type"];
  struct T {
    const char* name;
    uint8_t code, size;
  } types[] = {{"BOOL", 1, 1},  {"BYTE", 2, 1}, {"CHAR", 3, 1}, {"WORD", 4, 2}, {"INT", 5, 2},
               {"DWORD", 6, 4}, {"DINT", 7, 4}, {"REAL", 8, 4}, {"TIME", 11, 4}};
  // There is no break, but the names are distinct, so at most one row is applied.
  for (const T& t : types)
    if (type == t.name) {
      r.type = t.code;
      r.size = t.size;
    }
  // VarJson adds "db" only for the DB area, so every other area gets block 0 here.
  r.db = v.contains("db") ? uint16_t(v["db"].get<int>()) : 0;
  r.address = uint16_t(v["byte"].get<int>());
  // Bit and mask are set only for BOOL; kBit in the object tests, bit 3, gets mask 1 << 3 = 0x08.
  if (r.type == kDmgrBool) {
    r.bit = uint8_t(v["bit"].get<int>());
    r.mask = uint8_t(1u << r.bit);
  }
  return r;
}

// One attribute whose single field holds the whole action list, so a list of several actions stays
// one attribute.
Json ActionAttr(int code, const Json& actions) {
  return Json{{"code", code}, {"fields", Json::array({Json{{"actions", actions}}})}};
}

namespace {

// Every object is marked as taking input; a null press or release list adds no attribute, and with
// neither the "attributes" key is left out entirely.
Json Obj(int type, int id, std::vector<int> rect, Json fields, const Json& press = nullptr,
         const Json& release = nullptr) {
  Json o{{"type", type}, {"id", id}, {"rect", rect}, {"input", true}, {"fields", std::move(fields)}};
  Json attrs = Json::array();
  if (!press.is_null()) attrs.push_back(ActionAttr(150, press));
  if (!release.is_null()) attrs.push_back(ActionAttr(151, release));
  if (!attrs.empty()) o["attributes"] = attrs;
  return o;
}

}  // namespace

// Five zero fields, two u16 and three u32, in record order ahead of the action attributes.
Json Button76(int id, std::vector<int> rect, const Json& press, const Json& release) {
  return Obj(76, id, rect,
             Json::array({Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}}}),
             press, release);
}

// Type 41 carries no fields: its behaviour comes only from its rectangle and action lists.
Json TouchArea(int id, std::vector<int> rect, const Json& press, const Json& release) {
  return Obj(41, id, rect, Json::array(), press, release);
}

// The inner rectangle is inset by 2 on every side, so {10, 10, 60, 40} gives {12, 12, 58, 38}; the
// third field differs only in bit 0x80 between the always and normal forms, and with it set the
// release actions run even when released outside.
Json TextButton(int id, std::vector<int> rect, bool always, const Json& press, const Json& release) {
  return Obj(106, id, rect,
             Json::array({Json{{"var", nullptr}}, Json{{"rect", {rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2}}},
                          Json{{"u8", always ? 0x82 : 0x02}}, Json{{"u8", 0}}, Json{{"u8", 0}}, Json{{"u8", 1}},
                          Json{{"color", "#c0c0c0"}}, Json{{"color", "#000000"}}, Json{{"u16", "0x0011"}},
                          Json{{"text32", {{"1033", "Go"}}}}, Json{{"zeros", 12}}}),
             press, release);
}

// The variable and the two values come after the rectangle and four zero fields; no action lists
// are attached, as the toggle writes its variable itself.
Json Toggle79(int id, std::vector<int> rect, const Json& var, int first, int second) {
  return Obj(79, id, rect,
             Json::array({Json{{"rect", rect}}, Json{{"u16", 0}}, Json{{"u16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}},
                          Json{{"var", var}}, Json{{"i32", first}}, Json{{"i32", second}}, Json{{"u32", 0}},
                          Json{{"zeros", 6}}}));
}

// lastDrawn is the value the button last showed; the option test sets it per button to decide
// which group members get cleared.
Json Option80(int id, std::vector<int> rect, int group, const Json& var, int on, int off, int lastDrawn) {
  return Obj(80, id, rect,
             Json::array({Json{{"rect", rect}}, Json{{"u16", group}}, Json{{"u16", 0}}, Json{{"u16", 0}},
                          Json{{"u32", 0}}, Json{{"u32", 0}}, Json{{"var", var}}, Json{{"i32", on}}, Json{{"i32", off}},
                          Json{{"i32", lastDrawn}}, Json{{"zeros", 6}}}));
}

// The touch rectangle is stored twice, max precedes min, and travel is kept as a u16, so it must
// fit in 0..65535.
Json Slider36(int id, std::vector<int> rect, std::vector<int> touch, bool vertical, const Json& var, int32_t min,
              int32_t max, int travel) {
  return Obj(
      36, id, rect,
      Json::array({Json{{"u8", vertical ? 1 : 0}}, Json{{"u8", 0}}, Json{{"rect", touch}}, Json{{"rect", touch}},
                   Json{{"rect", rect}}, Json{{"i32", max}}, Json{{"i32", min}}, Json{{"u16", 0}}, Json{{"u16", 0}},
                   Json{{"var", var}}, Json{{"u16", travel}}, Json{{"u16", 0}}, Json{{"u32", 0}}}));
}

// Every pointer refers to a member of this rig, so the context is only usable while the rig lives;
// the host screen is fixed at 320 by 240.
InputRig::InputRig() {
  ctx.image = &image;
  ctx.retain = &retain;
  ctx.host = &host;
  ctx.plc = &plc;
  ctx.graphic = &graphic;
  ctx.inputHooks = &hooks;
  ctx.runState = kRunRunning;
  host.screen.SetScreenSize(320, 240);
}

// The ASSERT macros return from Load at the first failure, leaving the context partly filled;
// callers learn of it only through gtest's fatal-failure state.
void InputRig::Load(const Json& d, const std::string& name, int16_t screen) {
  const auto r = RunPfBuild(d, name);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  ASSERT_EQ(project.LoadFromFile(r.path), 0);
  // Loading at connect fills ctx.loaded, which the screen record lookup below needs, so the order
  // of these steps matters.
  ASSERT_EQ(LoadAtConnect(project, image, retain, &ctx.loaded, &graphic.fonts()), 0);
  ctx.project = &project;
  const std::span<uint8_t> rec = OpenScreenRecord(project, image, ctx.loaded, screen);
  ASSERT_FALSE(rec.empty());
  ctx.screenSize = rec.size();
  // The buzzer record is the retain entry 250; the buzzer switch tests read their on flags from
  // it.
  ctx.buzzer = retain.Find(250);
}

// Each call is one full input step: the event is queued and processed at once, so a press and its
// release take two calls.
void InputRig::Event(int x, int y, uint8_t kind) {
  host.queue.Push({x, y, kind});
  ProcessInputEvent(ctx);
}

// The index counts objects in walk order from zero, not their ids; an index past the last object
// records a test failure and returns an empty view.
ObjectView InputRig::Object(size_t index) {
  ObjectWalk walk(ctx.Screen());
  ObjectView o;
  for (size_t i = 0; walk.Next(&o); ++i)
    if (i == index) return o;
  ADD_FAILURE() << "no object " << index;
  return {};
}

// Overwrites the 16-bit state at byte 6 of the object's record, so hidden or disabled flags take
// effect without a screen update.
void InputRig::SetState(size_t index, uint16_t state) {
  const ObjectView o = Object(index);
  PutU16(ctx.Screen().subspan(o.offset), 6, state);
}

}  // namespace kv::test
