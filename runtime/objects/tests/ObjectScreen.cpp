/*
 * Builds a project with the pfbuild tool, loads it, and points a RuntimeContext at the fixture's
 * own project, image, retain store, graphic engine, fonts and PLC table, so the runtime's object
 * pass draws into a 320 by 240 host screen. Open must succeed before Cycle, Object or State are
 * used, because those read the screen record that Open sets up. Each Cycle first moves ctx.now on
 * by 10, so time-driven objects see time pass. Object and State list the screen's objects again on
 * every call and return views into the live record, so bytes written through them are what the
 * next pass reads.
 */
#include "runtime/objects/tests/ObjectScreen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ByteOrder.h"
#include "runtime/objects/ScreenObjects.h"

namespace kv::test {

Json Var::json() const { return Json{{"area", area}, {"type", type}, {"byte", byte}, {"bit", bit}}; }

TDMGR_VarRef Var::ref() const {
  TDMGR_VarRef r;
  const std::string a = area, t = type;
  // Any area name other than I, Q or DB, including the default "M", gives 0x83.
  r.area = a == "I" ? 0x81 : a == "Q" ? 0x82 : a == "DB" ? 0x84 : 0x83;
  struct {
    const char* name;
    uint8_t code, size;
  } const kTypes[] = {{"BOOL", 1, 1}, {"BYTE", 2, 1}, {"CHAR", 3, 1}, {"WORD", 4, 2},
                      {"INT", 5, 2},  {"DWORD", 6, 4}, {"DINT", 7, 4}, {"REAL", 8, 4}};
  // A type name not in the table leaves r.type and r.size unassigned by this loop.
  for (const auto& k : kTypes)
    if (t == k.name) {
      r.type = k.code;
      r.size = k.size;
    }
  r.address = uint16_t(byte);
  // Only BOOL, code 1, gets a mask and bit number; for example, bit 3 gives mask 0x08.
  if (r.type == 1) {
    r.mask = uint8_t(1u << bit);
    r.bit = uint8_t(bit);
  }
  return r;
}

Json ScreenProject(const Json& objects, uint32_t device, uint16_t background) {
  Json d = MinimalProject(device);
  d["screens"][0]["background"] = background;
  d["screens"][0]["objects"] = objects;
  return d;
}

ObjectScreen::ObjectScreen() {
  screen.SetScreenSize(320, 240);
  screen.SetBitmapDecoder(&decoder);
  graphic = std::make_unique<TPFRT_Graphic>(screen);
}

bool ObjectScreen::Open(const Json& description, const std::string& name) {
  const PfBuildResult r = RunPfBuild(description, name);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // A failed build stops here; the EXPECT above has already recorded the failure together with the
  // tool's stderr.
  if (r.exitCode != 0) return false;
  EXPECT_EQ(project.LoadFromFile(r.path), 0);
  screen.SetSwapPixelBytes(project.SwapPixels());
  graphic->SetProjectData(project.bytes());
  ctx.project = &project;
  ctx.image = &image;
  ctx.retain = &retain;
  ctx.graphic = graphic.get();
  ctx.plc = &plc;
  ctx.fonts = &graphic->fonts();
  EXPECT_EQ(LoadAtConnect(project, image, retain, &ctx.loaded, &graphic->fonts()), 0);
  // Screen 1 is the only screen that ScreenProject writes.
  const std::span<uint8_t> rec = OpenScreenRecord(project, image, ctx.loaded, 1);
  EXPECT_FALSE(rec.empty());
  if (rec.empty()) return false;
  ctx.screenSize = rec.size();
  RegisterScreenObjects(ctx, kChannelScreen);
  return true;
}

void ObjectScreen::UpdateScreenObjects(bool fullRedraw) {
  ctx.now += 10;
  kv::UpdateScreenObjects(ctx, fullRedraw);
}

std::span<uint8_t> ObjectScreen::Object(size_t index) {
  std::span<uint8_t> s = ctx.Screen();
  const ScreenObjects list = ListScreenObjects(s);
  if (index >= list.objects.size()) return {};
  return s.subspan(list.objects[index].offset, list.objects[index].bytes.size());
}

uint16_t ObjectScreen::State(size_t index) {
  const std::span<uint8_t> o = Object(index);
  // The state is the little-endian word at byte 6 of the record. A record shorter than 8 bytes,
  // which includes the empty span for an index past the end, gives 0xFFFF.
  return o.size() >= 8 ? GetLE16(o.data() + 6) : 0xFFFF;
}

}  // namespace kv::test
