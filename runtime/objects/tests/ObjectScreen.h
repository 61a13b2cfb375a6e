#pragma once
// A project made by kv-pfbuild, opened at one screen and drawn through the
// runtime's object pass into a host screen, with PLC values from a table.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "runtime/Decompress_bmp.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/tests/PfBuild.h"

namespace kv::test {

// A variable as the description writes it and as the PLC table finds it.
struct Var {
  const char* area = "M";
  const char* type = "INT";
  int byte = 0;
  int bit = 0;
  Json json() const;
  TDMGR_VarRef ref() const;
};

// A screen description with one screen (number 1) holding `objects`.
Json ScreenProject(const Json& objects, uint32_t device = 0x07000000, uint16_t background = 0x0841);

class ObjectScreen {
 public:
  ObjectScreen();
  // Builds, loads and opens screen 1; registers its objects. False with a
  // test failure when any step fails.
  bool Open(const Json& description, const std::string& name);
  void Cycle(bool fullRedraw = false) { UpdateScreenObjects(fullRedraw); }
  uint16_t Px(int x, int y) const { return screen.Pixel(x, y); }
  // The record of the object at `index` in the open screen (empty if none).
  std::span<uint8_t> Object(size_t index);
  uint16_t State(size_t index);
  void Set(const Var& v, int32_t value) { plc.Set(v.ref(), value); }

  ProjectFile project;
  RuntimeImage image;
  RetainStore retain;
  HostScreen screen;
  ProjectBitmapDecoder decoder;
  std::unique_ptr<TPFRT_Graphic> graphic;
  PlcValueTable plc;
  RuntimeContext ctx;

 private:
  void UpdateScreenObjects(bool fullRedraw);
};

}  // namespace kv::test
