/*
 * Builds JSON project descriptions for screen tests and drives a runtime context bound to
 * in-memory parts through build, load, screen opening, update passes and input events. `Var` turns
 * one variable into both its description form and the `TDMGR_VarRef` the PLC table uses. Object
 * builders layer on `Obj`, with `InputObj` adding id, input flag and press or release action
 * attributes. `ScreenProject` puts those objects into screen 1 of a minimal project. `ScreenRig`
 * must `Load` or `Open` before `View`, `Record` or `State` read the open screen's records, and
 * every `Update`, `Redraw` and `Cycle` moves `ctx.now` on by 10.
 */
#include "runtime/tests/ScreenRig.h"

#include <string_view>

#include "platform/ByteOrder.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/objects/ScreenObjects.h"

namespace kv::test {

Json Var::json() const {
  Json v{{"area", area}, {"type", type}, {"byte", byte}, {"bit", bit}};
  // The `db` key is written only for area DB, so other areas carry no block number.
  if (std::string_view(area) == "DB") v["db"] = db;
  return v;
}

TDMGR_VarRef Var::ref() const {
  struct Type {
    const char* name;
    uint8_t code;
    uint16_t size;
  };
  // Maps each type name to the code and byte size stored in the reference.
  static const Type kTypes[] = {{"BOOL", 1, 1},  {"BYTE", 2, 1}, {"CHAR", 3, 1}, {"WORD", 4, 2}, {"INT", 5, 2},
                                {"DWORD", 6, 4}, {"DINT", 7, 4}, {"REAL", 8, 4}, {"DATE", 9, 2}, {"TOD", 10, 4},
                                {"TIME", 11, 4}};
  const std::string_view a = area;
  TDMGR_VarRef r;
  // Any area other than I, Q or DB, including M and unknown strings, maps to the flags area.
  r.area = a == "I" ? kDmgrAreaInputs : a == "Q" ? kDmgrAreaOutputs : a == "DB" ? kDmgrAreaDataBlock : kDmgrAreaFlags;
  // A type name with no match leaves `r.type` and `r.size` as `TDMGR_VarRef` initialises them; the
  // names are distinct, so at most one entry matches.
  for (const Type& t : kTypes)
    if (std::string_view(type) == t.name) {
      r.type = t.code;
      r.size = t.size;
    }
  r.db = a == "DB" ? uint16_t(db) : 0;
  r.address = uint16_t(byte);
  // Bit and mask are set only for BOOL, for example bit 3 gives mask 0x08.
  if (r.type == kDmgrBool) {
    r.bit = uint8_t(bit);
    r.mask = uint8_t(1u << bit);
  }
  return r;
}

Json Fill(uint16_t colour, int w, int h) {
  Json j{{"fill", colour}};
  // A zero width or height leaves that key out of the picture.
  if (w) j["width"] = w;
  if (h) j["height"] = h;
  return j;
}

Json Obj(int type, std::vector<int> rect, Json fields) {
  // A one-field list written as {F(...)} reaches here as that field alone with
  // some compilers (brace initialisation of a single json copies it).
  if (!fields.is_array()) fields = Json::array({std::move(fields)});
  // `id` starts equal to `type`; `InputObj` overwrites it with its own id.
  return Json{{"type", type}, {"id", type}, {"rect", std::move(rect)}, {"fields", std::move(fields)}};
}

Json ActionAttr(int code, const Json& actions) {
  return Json{{"code", code}, {"fields", Json::array({F("actions", actions)})}};
}

Json InputObj(int type, int id, std::vector<int> rect, Json fields, const Json& press, const Json& release) {
  Json o = Obj(type, std::move(rect), std::move(fields));
  o["id"] = id;
  o["input"] = true;
  Json attrs = Json::array();
  // The attributes key is added only when at least one of the two lists is non-null.
  if (!press.is_null()) attrs.push_back(ActionAttr(150, press));
  if (!release.is_null()) attrs.push_back(ActionAttr(151, release));
  if (!attrs.empty()) o["attributes"] = attrs;
  return o;
}

Json Store(const char* name, const char* kind, const Json& v) { return F("store", Json{{"name", name}, {kind, v}}); }

Json StoreSized(const char* name, const char* kind, const Json& v, int w, int h) {
  return F("store", Json{{"name", name}, {"size", {w, h}}, {kind, v}});
}

Json Condition(int code, const Var& v, int32_t low, int32_t high, int flags) {
  return Json{{"code", code},
              {"fields", Json::array({F("u8", flags), F("var", v.json()), F("i32", low), F("i32", high)})}};
}

Json ColourList(const char* name, const Var& var, std::vector<int> rect, const std::vector<uint16_t>& colours) {
  Json ranges = Json::array();
  // Each colour i gets a range with low and high both i, so for colours {kRed, kGreen} value 0
  // selects red and value 1 selects green.
  for (size_t i = 0; i < colours.size(); ++i)
    ranges.push_back(Json{{"low", int(i)}, {"high", int(i)}, {"images", Fill(colours[i])}});
  // The `size16` and `offset` fields name the same store that holds the ranges.
  return Obj(
      85, std::move(rect),
      {Store(name, "valueRanges", ranges), F("size16", name), F("offset", name), F("var", var.json()), F("u32", 0)});
}

Json Button76(int id, std::vector<int> rect, const Json& press, const Json& release) {
  return InputObj(76, id, std::move(rect),
                  Json::array({F("u16", 0), F("u16", 0), F("u32", 0), F("u32", 0), F("u32", 0)}), press, release);
}

Json TouchArea(int id, std::vector<int> rect, const Json& press, const Json& release) {
  return InputObj(41, id, std::move(rect), Json::array(), press, release);
}

Json TextButton(int id, std::vector<int> rect, bool always, const Json& press, const Json& release) {
  // The inner rectangle is the object rectangle shrunk by 2 on every side, e.g. {10,20,110,60}
  // gives {12,22,108,58}; `rect` needs four entries.
  const Json inner = Json::array({rect[0] + 2, rect[1] + 2, rect[2] - 2, rect[3] - 2});
  return InputObj(106, id, rect,
                  Json::array({F("var", nullptr), F("rect", inner), F("u8", always ? 0x82 : 0x02), F("u8", 0),
                               F("u8", 0), F("u8", 1), F("color", "#c0c0c0"), F("color", "#000000"), F("u16", "0x0011"),
                               F("text32", {{"1033", "Go"}}), F("zeros", 12)}),
                  press, release);
}

Json Toggle79(int id, std::vector<int> rect, const Var& var, int first, int second) {
  // The object rectangle is written twice: as the object's rect and again as its first field.
  return InputObj(79, id, rect,
                  Json::array({F("rect", rect), F("u16", 0), F("u16", 0), F("u32", 0), F("u32", 0),
                               F("var", var.json()), F("i32", first), F("i32", second), F("u32", 0), F("zeros", 6)}));
}

Json Option80(int id, std::vector<int> rect, int group, const Var& var, int on, int off, int lastDrawn) {
  return InputObj(80, id, rect,
                  Json::array({F("rect", rect), F("u16", group), F("u16", 0), F("u16", 0), F("u32", 0), F("u32", 0),
                               F("var", var.json()), F("i32", on), F("i32", off), F("i32", lastDrawn), F("zeros", 6)}));
}

Json Slider36(int id, std::vector<int> rect, std::vector<int> touch, bool vertical, const Var& var, int32_t min,
              int32_t max, int travel) {
  // The touch rectangle appears twice before the object rectangle, and `max` is written before
  // `min`.
  return InputObj(36, id, rect,
                  Json::array({F("u8", vertical ? 1 : 0), F("u8", 0), F("rect", touch), F("rect", touch),
                               F("rect", rect), F("i32", max), F("i32", min), F("u16", 0), F("u16", 0),
                               F("var", var.json()), F("u16", travel), F("u16", 0), F("u32", 0)}));
}

Json ScreenProject(const Json& objects, uint32_t device, uint16_t background) {
  Json d = MinimalProject(device);
  // Only the first screen of the minimal project is changed.
  d["screens"][0]["background"] = background;
  d["screens"][0]["objects"] = objects;
  return d;
}

Json TestFont() { return Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}, {"ascii", true}}; }

Json WithTestFont(Json description) {
  description["fonts"] = Json::array({TestFont()});
  return description;
}

ScreenRig::ScreenRig() {
  // 320x240 holds until `Load` resizes the screen to the description's project size.
  host.SetScreenSize(320, 240);
  host.Screen().SetBitmapDecoder(&decoder);
  ClearRuntimeState(ctx);
  // The rig's own PLC table is bound here; `Load` may bind a caller's table instead.
  BindRuntimeContext(ctx, &project, &image, &retain, &graphic, &host, &plc);
  ctx.inputHooks = &hooks;
}

bool ScreenRig::Load(const Json& description, const std::string& name, PlcData* plcData) {
  const PfBuildResult r = RunPfBuild(description, name);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // `EXPECT_EQ` does not stop the test, so each failed step returns explicitly before later steps
  // use its output.
  if (r.exitCode != 0) return false;
  const int loaded = project.LoadFromFile(r.path);
  EXPECT_EQ(loaded, 0) << r.path;
  if (loaded != 0) return false;
  // The description must carry integer `project.width` and `project.height`.
  host.SetScreenSize(int(description["project"]["width"]), int(description["project"]["height"]));
  host.Screen().SetSwapPixelBytes(project.SwapPixels());
  host.Screen().SetBitmapDecoder(&decoder);
  graphic.SetProjectData(project.bytes());
  // Clearing and rebinding drops all runtime state from any earlier load.
  ClearRuntimeState(ctx);
  BindRuntimeContext(ctx, &project, &image, &retain, &graphic, &host, plcData ? plcData : &plc);
  // When `UsePopups` ran earlier, the popups are installed into the freshly bound context and
  // input goes to `popupHooks_` again.
  if (popups_) {
    popups_->Install(ctx);
    ctx.inputHooks = &popupHooks_;
  }
  const int rc = LoadRuntimeImage(ctx);
  EXPECT_EQ(rc, 0);
  return rc == 0;
}

bool ScreenRig::Open(const Json& description, const std::string& name) {
  if (!Load(description, name)) return false;
  const std::span<uint8_t> record = OpenScreenRecord(project, image, ctx.loaded, 1);
  EXPECT_FALSE(record.empty()) << "screen 1";
  if (record.empty()) return false;
  ctx.screenSize = record.size();
  ctx.requestedScreen = 0;
  ctx.runState = kRunRunning;
  RegisterScreenObjects(ctx, kChannelScreen);
  (void)host.Screen().frame().TakeInvalid();
  return true;
}

bool ScreenRig::Update() {
  ctx.now += 10;
  UpdateScreenObjects(ctx, false);
  // Taking the invalid region also empties it, so each call reports only what changed since the
  // last take.
  return !host.Screen().frame().TakeInvalid().Empty();
}

bool ScreenRig::Redraw() {
  ctx.now += 10;
  UpdateScreenObjects(ctx, true);
  return !host.Screen().frame().TakeInvalid().Empty();
}

void PopupHooks::OpenObjectPopup(RuntimeContext& ctx, const ObjectView& o) {
  ++objectPopups;
  popups::OpenObjectPopup(ctx, o);
}

void PopupHooks::OpenLoginDialog(RuntimeContext& ctx, const LoginRequest& r) {
  ++loginRequests;
  popups::OpenLogin(ctx, r);
}

void ScreenRig::UsePopups() {
  // Replaces any earlier popup set and may be called before or after `Load`.
  popups_ = std::make_unique<popups::PopupSet>();
  popups_->Install(ctx);
  ctx.inputHooks = &popupHooks_;
}

void ScreenRig::Cycle() {
  ctx.now += 10;
  RuntimeCycle(ctx);
}

void ScreenRig::Event(int x, int y, uint8_t kind) {
  // The event is always queued first; the first open popup consumes it in its own cycle and normal
  // input processing is skipped.
  host.mouse().queue().Push({x, y, kind});
  for (PopupWindow* p : ctx.popups)
    if (p && p->IsOpen()) {
      p->Cycle(ctx);
      return;
    }
  ProcessInputEvent(ctx);
}

ObjectView ScreenRig::View(size_t index) {
  ObjectWalk walk(ctx.Screen());
  ObjectView o;
  // Walks from the first object on every call; an index past the end adds a non-fatal failure and
  // returns an empty view.
  for (size_t i = 0; walk.Next(&o); ++i)
    if (i == index) return o;
  ADD_FAILURE() << "no object " << index;
  return {};
}

std::span<uint8_t> ScreenRig::Record(size_t index) {
  const ObjectView o = View(index);
  // The span points into the live screen, so writes through it change the record the runtime uses.
  return o.bytes.empty() ? std::span<uint8_t>{} : ctx.Screen().subspan(o.offset, o.bytes.size());
}

uint16_t ScreenRig::State(size_t index) {
  const std::span<uint8_t> o = Record(index);
  // The state word is little-endian at bytes 6 and 7; a record shorter than 8 bytes gives 0xFFFF.
  return o.size() >= 8 ? GetLE16(o.data() + 6) : 0xFFFF;
}

void ScreenRig::SetState(size_t index, uint16_t state) {
  const std::span<uint8_t> o = Record(index);
  // Records shorter than 8 bytes are left unchanged without a failure.
  if (o.size() >= 8) PutLE16(o.data() + 6, state);
}

bool ScreenRig::Filled(uint16_t colour) {
  // Stops at the first pixel that differs from `colour`.
  for (uint16_t p : host.Screen().frame().pixels())
    if (p != colour) return false;
  return true;
}

}  // namespace kv::test
