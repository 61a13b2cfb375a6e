#include "runtime/draw/Graphic.h"

#include <cstring>

namespace kv {

TPFRT_Graphic::TPFRT_Graphic(HostPrimitives& host)
    : host_(host),
      coverage_(std::make_unique<std::array<int32_t, kMaxPolygonWidth + 1>>()) {}

void TPFRT_Graphic::ClearFonts() { fonts_.Clear(); }

bool TPFRT_Graphic::AddFont(std::span<const uint8_t> record) { return fonts_.Add(record); }

int TPFRT_Graphic::LoadFontTable(std::span<const uint8_t> table) {
  ClearFonts();
  int added = 0;
  const int n = FontTableCount(table);
  for (int i = 0; i < n; ++i) {
    const auto e = FontTableAt(table, i);
    if (!e || e->fileOffset > file_.size() || e->recordSize > file_.size() - e->fileOffset) {
      continue;  // record outside the file: nothing is copied
    }
    if (AddFont(file_.subspan(e->fileOffset, e->recordSize))) ++added;
  }
  return added;
}

}  // namespace kv
