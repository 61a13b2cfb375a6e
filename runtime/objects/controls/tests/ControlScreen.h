#pragma once
// A screen of a project made by kv-pfbuild, opened in a runtime context
// with a value table for its PLC and drawn into a frame buffer.
#include <memory>
#include <string>

#include "runtime/Decompress_bmp.h"
#include "runtime/PlcValueTable.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/draw/Graphic.h"
#include "runtime/draw/HostScreen.h"
#include "runtime/tests/PfBuild.h"

namespace kv::test {

// A variable reference in the description's form and the runtime's.
struct Var {
  const char* type;
  int byte;
  int bit = 0;
  Json ToJson() const { return Json{{"area", "M"}, {"type", type}, {"byte", byte}, {"bit", bit}}; }
  TDMGR_VarRef Ref() const;
};

// An object description: {"type", "id", "rect", "fields"}.
Json Object(int type, std::initializer_list<int> rect, Json fields);

// One font (id 1) for texts.
Json TestFont();

class ControlScreen {
 public:
  ControlScreen();
  // Builds `objects` on one screen (background black) and opens it. With
  // compressed storage the device type is a compressed-bitmap one.
  bool Open(const Json& objects, const std::string& name, bool withFont = false, bool compressed = false);
  bool OpenDescription(const Json& description, const std::string& name);

  // One pass over the objects, as the cycle does; returns whether any pixel
  // was touched.
  bool Update();
  void Set(const Var& v, int32_t value) { plc.Set(v.Ref(), value); }

  uint16_t Px(int x, int y) const { return host.Pixel(x, y); }
  std::span<uint8_t> Screen() { return ctx.Screen(); }

  ProjectFile project;
  HostScreen host;
  ProjectBitmapDecoder decoder;
  std::unique_ptr<TPFRT_Graphic> graphic;
  RuntimeImage image;
  RetainStore retain;
  PlcValueTable plc;
  RuntimeContext ctx;
  std::string error;
};

}  // namespace kv::test
