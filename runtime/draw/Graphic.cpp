/*
 * Builds the engine over a host, allocating the zeroed coverage row once, and forwards font calls
 * to the store. LoadFontTable reads records from the file given to SetProjectData.
 */
#include "runtime/draw/Graphic.h"

#include <cstring>

namespace kv {

TPFRT_Graphic::TPFRT_Graphic(HostPrimitives& host)
    : host_(host),
      coverage_(std::make_unique<std::array<int32_t, kMaxPolygonWidth + 1>>()) {}

void TPFRT_Graphic::ClearFonts() { fonts_.Clear(); }

bool TPFRT_Graphic::AddFont(std::span<const uint8_t> record) { return fonts_.Add(record); }

int TPFRT_Graphic::LoadFontTable(std::span<const uint8_t> table) {
  return fonts_.LoadTable(table, file_);
}

}  // namespace kv
