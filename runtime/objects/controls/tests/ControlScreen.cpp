/*
 * Builds a one-screen project with kv-pfbuild, loads it and opens its first screen in a runtime
 * context, so tests can set PLC values, run one update pass and read pixels from the host frame.
 * The constructor must run first, since it gives the host its size and bitmap decoder before the
 * graphic engine is made over it. OpenDescription then wires the context to this object's members
 * and registers the screen's objects; Update works only after it succeeded.
 */
#include "runtime/objects/controls/tests/ControlScreen.h"

#include "runtime/ScreenRecord.h"
#include "runtime/objects/ScreenObjects.h"

namespace kv::test {

TDMGR_VarRef Var::Ref() const {
  struct T {
    const char* name;
    uint8_t code;
    uint16_t size;
  };
  static const T kTypes[] = {{"BOOL", 1, 1},  {"BYTE", 2, 1}, {"CHAR", 3, 1}, {"WORD", 4, 2}, {"INT", 5, 2},
                             {"DWORD", 6, 4}, {"DINT", 7, 4}, {"REAL", 8, 4}, {"TIME", 11, 4}};
  TDMGR_VarRef r;
  r.area = kDmgrAreaFlags;
  r.address = uint16_t(byte);
  // A name not in the table leaves type and size at TDMGR_VarRef's defaults.
  for (const T& t : kTypes)
    if (std::string(type) == t.name) {
      r.type = t.code;
      r.size = t.size;
    }
  // Only BOOL variables get a bit and mask; bit 2 gives mask 0x04.
  if (r.type == kDmgrBool) {
    r.bit = uint8_t(bit);
    r.mask = uint8_t(1u << bit);
  }
  return r;
}

Json Object(int type, std::initializer_list<int> rect, Json fields) {
  // {F(...)} with one field arrives as that field alone with some compilers.
  if (!fields.is_array()) fields = Json::array({std::move(fields)});
  return Json{{"type", type}, {"id", type}, {"rect", Json(std::vector<int>(rect))}, {"fields", std::move(fields)}};
}

Json TestFont() { return Json{{"id", 1}, {"family", "DejaVu Sans"}, {"pixelHeight", 12}, {"ascii", true}}; }

ControlScreen::ControlScreen() {
  host.SetScreenSize(320, 240);
  host.SetBitmapDecoder(&decoder);
  graphic = std::make_unique<TPFRT_Graphic>(host);
}

bool ControlScreen::Open(const Json& objects, const std::string& name, bool withFont, bool compressed) {
  Json d = MinimalProject(compressed ? 0x01010002 : 0x07000000);
  d["screens"][0]["objects"] = objects;
  if (withFont) d["fonts"] = Json::array({TestFont()});
  return OpenDescription(d, name);
}

bool ControlScreen::OpenDescription(const Json& d, const std::string& name) {
  const PfBuildResult r = RunPfBuild(d, name);
  if (r.exitCode != 0) {
    error = r.stderrText;
    return false;
  }
  if (project.LoadFromFile(r.path) != 0) return false;
  host.SetSwapPixelBytes(project.SwapPixels());
  graphic->SetProjectData(project.bytes());
  // The context is wired before LoadAtConnect, which fills ctx.loaded.
  ctx.project = &project;
  ctx.image = &image;
  ctx.retain = &retain;
  ctx.graphic = graphic.get();
  ctx.plc = &plc;
  ctx.fonts = &graphic->fonts();
  if (LoadAtConnect(project, image, retain, &ctx.loaded, &graphic->fonts()) != 0) return false;
  const std::span<uint8_t> screen = OpenScreenRecord(project, image, ctx.loaded, 1);
  ctx.screenSize = screen.size();
  if (screen.empty()) return false;
  // The region invalidated by opening is discarded, so the first Update reports only its own
  // drawing.
  RegisterScreenObjects(ctx, kChannelScreen);
  (void)host.frame().TakeInvalid();
  return true;
}

bool ControlScreen::Update() {
  UpdateScreenObjects(ctx, false);
  // TakeInvalid also clears the region, so each call reports just its own pass.
  return !host.frame().TakeInvalid().Empty();
}

}  // namespace kv::test
