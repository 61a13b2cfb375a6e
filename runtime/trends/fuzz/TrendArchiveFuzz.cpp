// Fuzzes the trend archive reader with the input as a whole trend_<id>.bin,
// and the trend table with the input as a retain block: every record and
// every trend found must lie inside the input, and sampling into the rings
// of such a block must stay inside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "runtime/PlcValueTable.h"
#include "runtime/RuntimeContext.h"
#include "runtime/trends/Trends.h"

using namespace kv;
using namespace kv::trends;

namespace {

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  ArchiveContents contents;
  if (ReadArchive(file, &contents)) {
    if (contents.header.count > contents.header.capacity || contents.records.size() != contents.header.count)
      std::abort();
    for (const auto& r : contents.records) {
      if (!Inside(r, file) || r.size() != contents.header.recordSize) std::abort();
      if (r.data() < data + kArchiveDataStart) std::abort();
      Sample s;
      DecodeSample(r, 5, (r.size() - kSampleHeaderSize) / 2, &s);
    }
  } else if (!contents.records.empty()) {
    std::abort();
  }

  // The same bytes as a retain block 12 (a copy: the steps write into it).
  std::vector<uint8_t> block(data, data + std::min<size_t>(size, 65535));
  const std::vector<uint8_t> copy = block;
  const TrendTable table(block, block.size());
  for (size_t i : UsableTrends(table, nullptr)) {
    const TrendView v = table.At(i);
    if (!Inside(v.definition(), block) || !Inside(v.ring(), block)) std::abort();
  }
  PlcValueTable plc;
  RuntimeContext ctx;
  ctx.plc = &plc;
  SetUpTrends(ctx, block);
  SampleNotification(ctx, true);
  for (size_t i = 0; i < TrendCount(ctx) && i < 8; ++i) {
    const TrendView v = table.At(UsableTrends(table, nullptr)[i]);
    StartRequest r;
    r.trendId = v.id();
    r.mode = RunMode::kCounted;
    r.intervalSeconds = 1;
    r.count = 3;
    StartTrend(ctx, r);
    for (int k = 0; k < 4; ++k) {
      plc.FireTrendSample(v.id());
      ctx.now += 1000;
      SamplingStep(ctx);
    }
  }
  ArchiveStep(ctx);  // no archive folder: never a file, only the open failure
  if (block.size() != copy.size()) std::abort();
  return 0;
}
