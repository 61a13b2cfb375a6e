#include "runtime/draw/Graphic.h"

#include <cstring>

namespace kv {

TPFRT_Graphic::TPFRT_Graphic(HostPrimitives& host)
    : host_(host),
      store_(new uint8_t[kFontStoreSize]()),
      coverage_(std::make_unique<std::array<int32_t, kMaxPolygonWidth + 1>>()) {
  // Every record has at least a 12-byte header, which bounds the count.
  fonts_.reserve(kFontStoreSize / FontView::kHeaderSize);
}

void TPFRT_Graphic::ClearFonts() {
  fonts_.clear();
  storeUsed_ = 0;
}

bool TPFRT_Graphic::AddFont(std::span<const uint8_t> record) {
  if (!FontView::Parse(record)) return false;
  if (record.size() > kFontStoreSize - storeUsed_) return false;
  std::memcpy(store_.get() + storeUsed_, record.data(), record.size());
  fonts_.push_back({static_cast<uint32_t>(storeUsed_), static_cast<uint32_t>(record.size())});
  storeUsed_ += record.size();
  return true;
}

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

std::optional<FontView> TPFRT_Graphic::FindFont(int16_t id) const {
  for (const FontSlot& s : fonts_) {
    auto f = FontView::Parse({store_.get() + s.offset, s.size});
    if (f && f->id() == id) return f;
  }
  return std::nullopt;
}

}  // namespace kv
