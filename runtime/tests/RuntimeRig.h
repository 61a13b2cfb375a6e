#pragma once
// Test helper: the parts of a running panel owned by one test (a project made
// by kv-pfbuild, a host window in memory, the image and the graphics) and the
// runtime context wired to them the way the wrapper does it at connect.
#include <gtest/gtest.h>

#include <string>

#include "runtime/Decompress_bmp.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/draw/Graphic.h"
#include "runtime/tests/PfBuild.h"

namespace kv::test {

struct RuntimeRig {
  // Builds `description`, loads the file and the image, with values from
  // `plc`; call through ASSERT_NO_FATAL_FAILURE.
  void LoadRuntime(const Json& description, const std::string& name, PlcData& plc) {
    const auto r = RunPfBuild(description, name);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    ASSERT_EQ(project.LoadFromFile(r.path), 0);
    host.SetScreenSize(int(description["project"]["width"]), int(description["project"]["height"]));
    host.Screen().SetSwapPixelBytes(project.SwapPixels());
    host.Screen().SetBitmapDecoder(&decoder);
    graphic.SetProjectData(project.bytes());
    ClearRuntimeState(ctx);
    BindRuntimeContext(ctx, &project, &image, &retain, &graphic, &host, &plc);
    ASSERT_EQ(LoadRuntimeImage(ctx), 0);
  }

  // Every pixel of the screen has the colour.
  bool Filled(uint16_t colour) {
    for (uint16_t p : host.Screen().frame().pixels())
      if (p != colour) return false;
    return true;
  }

  ProjectFile project;
  ProjectBitmapDecoder decoder;
  RuntimeImage image;
  RetainStore retain;
  MemoryHostWindow host;
  TPFRT_Graphic graphic{host.Screen()};
  RuntimeContext ctx;
};

}  // namespace kv::test
