// The archive trend graph (type 49) over real trend archive files written by
// the runtime's archive writer: the pages shown and paged by the keys, rings
// that wrapped in the file, pages longer than one 512-byte read, missing and
// broken files with their trace lines, and damaged records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "runtime/objects/ObjectTypes.h"
#include "runtime/tests/ScreenRig.h"
#include "runtime/tests/TraceCapture.h"
#include "runtime/trends/TrendArchive.h"
#include "runtime/trends/Trends.h"

using namespace kv;
using namespace kv::test;
namespace fs = std::filesystem;
namespace tr = kv::trends;

namespace {

constexpr uint16_t kTrendId = 9;
constexpr uint16_t kPaper = kBlue, kFrame = kWhite, kInk = kRed, kKeyArea = kCyan;
constexpr uint16_t kReleasedKey = 0x8410, kPressedKey = kBlack;
constexpr uint8_t kRecordSize = 12;  // stamp, interval, one INT
const Rect kPlot{20, 20, 120, 70};
// Keys below the plot sending 36, 38, 40 and 35.
const std::vector<std::vector<int>> kKeyRects{{20, 100, 60, 120}, {70, 100, 110, 120}, {120, 100, 160, 120},
                                              {170, 100, 210, 120}};
const std::vector<int> kKeyCodes{36, 38, 40, 35};
const std::vector<int> kChannelLabel{130, 20, 230, 36};

// Offsets of the run-time fields.
constexpr size_t kPositionAt = 104, kRecordsAt = 106, kPointsAt = 108, kSelectedAt = 101;

// The value record number i carries: rows spread over the plot.
int64_t ValueOf(size_t i) { return int64_t(i * 7 % 101); }

Json KeyFields(const std::string& name, const std::vector<int>& rect, int code) {
  const int w = rect[2] - rect[0], h = rect[3] - rect[1];
  return Json::array({StoreSized((name + "r").c_str(), "image", Fill(kReleasedKey), w, h),
                      StoreSized((name + "p").c_str(), "image", Fill(kPressedKey), w, h), F("rect", rect),
                      F("u8", code), F("u8", 0), F("size16", name + "r"), F("offset", name + "r"),
                      F("offset", name + "p")});
}

struct GraphSetup {
  int pageSize = 5;
  int keys = 4;
  uint16_t flags = 0x0011;  // channel text label and keys
  int channels = 1;
};

Json Graph(const GraphSetup& o) {
  Json fields = Json::array(
      {F("color", kPaper), F("color", kFrame), F("u8", 1), F("u8", 1), F("color", kWhite), F("color", kWhite),
       F("u16", o.flags), F("rect", kChannelLabel), F("rect", {0, 0, 0, 0}), F("rect", {0, 0, 0, 0}),
       F("rect", {20, 76, 220, 92}), F("rect", {12, 96, 230, 124}),
       F("rect", {kPlot.left, kPlot.top, kPlot.right, kPlot.bottom}), F("u16", kTrendId), F("u8", 2), F("u8", 0),
       F("u16", 0), F("u16", 0), F("u32", 0), F("u32", 0), F("u16", o.pageSize), F("u8", o.channels), F("u8", 0),
       F("u16", 0), F("u16", 0), F("u16", 0), F("u16", 0), F("color", kKeyArea), F("u8", o.keys), F("u8", 255)});
  for (size_t k = 0; k < 4; ++k)
    for (const Json& f : KeyFields("key" + std::to_string(k), kKeyRects[k], kKeyCodes[k])) fields.push_back(f);
  return InputObj(49, 3, {10, 10, 240, 130}, fields);
}

Json Project(const GraphSetup& o) {
  Json d = WithTestFont(ScreenProject(Json::array({Graph(o)}), kRawDevice, kBlack));
  Json channels = Json::array();
  for (int c = 0; c < o.channels; ++c)
    channels.push_back(Json{{"var", Var{"M", "INT", 20 + 2 * c}.json()},
                            {"upper", 100},
                            {"lower", 0},
                            {"color", c == 0 ? "#ff0000" : "#00ff00"},
                            {"text", Json{{"1033", c == 0 ? "Level" : "Flow"}}}});
  d["trends"] = Json::array({Json{{"id", kTrendId}, {"dataType", "INT"}, {"ringCapacity", 10}, {"channels", channels}}});
  return d;
}

class ArchiveTrendGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ::testing::TempDir() + "kv_archive_trend_graph_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Path() const { return folder_ + tr::ArchiveFileName(kTrendId); }

  // The archive file after `records` samples numbered 0.. were archived
  // into a file of `capacity` records (the oldest overwritten once full).
  void Write(size_t records, uint16_t capacity, size_t channels = 1) {
    const size_t rs = 10 + 2 * channels;
    oldest_ = records > capacity ? records - capacity : 0;
    std::vector<uint8_t> ring((records + 1) * rs);
    for (size_t i = 0; i < records; ++i) {
      uint8_t* r = ring.data() + i * rs;
      r[0] = 0x24;
      r[1] = 0x05;
      r[2] = 0x17;
      for (size_t c = 0; c < channels; ++c) PutLE16(r + 10 + 2 * c, uint16_t(c == 0 ? ValueOf(i) : 100 - ValueOf(i)));
    }
    const tr::ArchiveTarget target{kTrendId, uint8_t(channels), uint8_t(rs), 1, capacity};
    ASSERT_EQ(tr::AppendToArchive(Path().c_str(), target, ring, records + 1, 0, records), tr::WriteResult::kOk);
  }

  bool Open(const GraphSetup& o = {}) {
    rig_ = std::make_unique<ScreenRig>();
    if (!S().Open(Project(o), "archive-trend-graph")) return false;
    S().ctx.archiveFolder = folder_;
    return true;
  }
  ScreenRig& S() { return *rig_; }

  // The plot shows exactly the records numbered first.. joined by lines,
  // spaced for a page of `page` records; `records` of them (all by default)
  // are in the file.
  void ExpectPage(size_t first, size_t page, size_t records = 0) {
    if (records == 0) records = page;
    std::vector<uint16_t> shown = Grab();
    S().host.Screen().FillRect(kPlot.left, kPlot.top, kPlot.right, kPlot.bottom, kPaper);
    auto x = [&](size_t k) { return kPlot.left + int((kPlot.Width() - 1) * int64_t(k) / int64_t(page - 1)); };
    auto y = [&](size_t k) { return 69 - int(49 * ValueOf(first + k) / 100); };
    for (size_t k = 1; k < records; ++k) S().host.Screen().Line(x(k - 1), y(k - 1), x(k), y(k), kInk);
    const std::vector<uint16_t> want = Grab();
    EXPECT_TRUE(shown == want) << "expected the page from record " << first;
    for (size_t i = 0; i < want.size(); ++i)
      if (want[i] != shown[i]) {
        ADD_FAILURE() << "first difference at x " << kPlot.left + int(i) % kPlot.Width() << " y "
                      << kPlot.top + int(i) / kPlot.Width();
        break;
      }
    EXPECT_EQ(GetLE16(S().Record(0).data() + kPositionAt), first - oldest_) << "page position";
    (void)S().host.Screen().frame().TakeInvalid();  // the test's own drawing
  }
  std::vector<uint16_t> Grab() {
    std::vector<uint16_t> px;
    for (int y = kPlot.top; y < kPlot.bottom; ++y)
      for (int x = kPlot.left; x < kPlot.right; ++x) px.push_back(S().Px(x, y));
    return px;
  }
  bool PlotBlank() {
    for (const uint16_t p : Grab())
      if (p != kPaper) return false;
    return true;
  }
  void Key(size_t i) {
    S().Click(kKeyRects[i][0] + 5, kKeyRects[i][1] + 5);
    S().Update();
  }

  std::string folder_;
  size_t oldest_ = 0;  // number of the oldest record the file keeps
  std::unique_ptr<ScreenRig> rig_;
};

}  // namespace

// Pages of a file that has not wrapped: first, next, a clamped last page,
// back and home, each read again and drawn whole.
TEST_F(ArchiveTrendGraph, KeysPageThroughTheFile) {
  KV_REQUIRE_PFBUILD();
  Write(12, 20);
  ASSERT_TRUE(Open());
  EXPECT_TRUE(S().Update());
  EXPECT_EQ(S().Px(kKeyRects[0][0], kKeyRects[0][1]), kReleasedKey);
  EXPECT_EQ(S().Px(14, 98), kKeyArea);
  EXPECT_EQ(GetLE16(S().Record(0).data() + kRecordsAt), 12);
  ExpectPage(0, 5);
  EXPECT_FALSE(S().Update()) << "no reading without a reason";

  S().Press(kKeyRects[2][0] + 5, kKeyRects[2][1] + 5);
  EXPECT_EQ(S().Px(kKeyRects[2][0], kKeyRects[2][1]), kPressedKey);
  S().Release(kKeyRects[2][0] + 5, kKeyRects[2][1] + 5);
  EXPECT_EQ(S().Px(kKeyRects[2][0], kKeyRects[2][1]), kReleasedKey);
  S().Update();
  ExpectPage(5, 5);
  Key(2);  // 10 would run past the end: the last page ends at the last record
  ExpectPage(7, 5);
  Key(1);
  ExpectPage(2, 5);
  Key(1);
  ExpectPage(0, 5);
  Key(3);
  ExpectPage(7, 5);
  Key(0);
  ExpectPage(0, 5);
  // A press that leaves the key before the release does nothing.
  S().Press(kKeyRects[2][0] + 5, kKeyRects[2][1] + 5);
  S().Move(5, 5);
  S().Release(5, 5);
  S().Update();
  EXPECT_EQ(GetLE16(S().Record(0).data() + kPositionAt), 0);
}

// A file whose ring wrapped: the oldest record lies at the next-write offset
// and a page may run across the end of the ring back to its start.
TEST_F(ArchiveTrendGraph, WrappedFilesStartAtTheOldestRecord) {
  KV_REQUIRE_PFBUILD();
  Write(30, 20);  // records 10..29 kept, 10 at slot 10
  GraphSetup o;
  o.pageSize = 6;
  ASSERT_TRUE(Open(o));
  S().Update();
  ExpectPage(10, 6);
  Key(2);  // records 16..21: slots 16..19, then 0 and 1
  ExpectPage(16, 6);
  Key(3);
  ExpectPage(24, 6);
}

// A file with fewer records than a page shows them all, spaced as a whole
// page would be: the curve covers the left part of the plot only.
TEST_F(ArchiveTrendGraph, FewerRecordsThanAPageKeepThePageSpacing) {
  KV_REQUIRE_PFBUILD();
  Write(3, 20);
  GraphSetup o;
  o.pageSize = 9;
  ASSERT_TRUE(Open(o));
  S().Update();
  EXPECT_EQ(GetLE16(S().Record(0).data() + kRecordsAt), 3);
  ExpectPage(0, 9, 3);
  EXPECT_EQ(GetLE16(S().Record(0).data() + kPointsAt), 3);
  Key(3);  // the last page is the same one
  ExpectPage(0, 9, 3);
}

// A page longer than one 512-byte read (42 records of 12 bytes) is read in
// pieces and drawn as one curve.
TEST_F(ArchiveTrendGraph, LongPagesAreReadInPieces) {
  KV_REQUIRE_PFBUILD();
  Write(120, 100);  // records 20..119
  GraphSetup o;
  o.pageSize = 90;
  ASSERT_TRUE(Open(o));
  S().Update();
  ExpectPage(20, 90);
  EXPECT_EQ(GetLE16(S().Record(0).data() + kPointsAt), 90);
  Key(2);
  ExpectPage(30, 90);
}

// A missing file clears the plot without a word; a file that cannot serve
// leaves the plot and says why.
TEST_F(ArchiveTrendGraph, MissingAndBrokenFiles) {
  KV_REQUIRE_PFBUILD();
  TraceCapture trace;
  Write(12, 20);
  ASSERT_TRUE(Open());
  S().Update();
  ExpectPage(0, 5);
  fs::remove(Path());
  Key(0);
  EXPECT_TRUE(PlotBlank());
  EXPECT_TRUE(trace.lines.empty());

  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* line;
  };
  auto patch = [](size_t at, uint8_t value) {
    return [at, value](const std::string& path) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff(at));
      f.put(char(value));
    };
  };
  const Case cases[] = {
      {"head cut short", [](const std::string& p) { fs::resize_file(p, 10); }, "VISU: Error trend file head read"},
      {"a folder", [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "VISU: Error trend file head read"},
      {"another signature", patch(0, 'X'), "VISU: Invalid trend archive header"},
      {"another trend", patch(2, 8), "VISU: Invalid trend archive header"},
      {"another channel count", patch(4, 2), "VISU: Invalid trend archive header"},
      {"another record size", patch(5, 14), "VISU: Invalid trend archive header"},
      {"next offset in the head", patch(17, 0), "VISU: Invalid trend archive header"},
      {"ring past the file's end", patch(12, 200), "VISU: Invalid trend archive header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Path());
    Write(12, 20);
    Key(0);
    ExpectPage(0, 5);
    c.make(Path());
    trace.lines.clear();
    Key(0);
    EXPECT_EQ(trace.lines, std::vector<std::string>{c.line});
    ExpectPage(0, 5);  // left as it was
  }
  // Fewer than two records draw nothing.
  fs::remove_all(Path());
  Write(1, 20);
  Key(0);
  EXPECT_TRUE(PlotBlank());
}

// Touching the channel text label selects the next visible channel; the
// trend's visibility mask decides which curves a page shows.
TEST_F(ArchiveTrendGraph, ChannelLabelAndVisibility) {
  KV_REQUIRE_PFBUILD();
  Write(12, 20, 2);
  GraphSetup o;
  o.channels = 2;
  ASSERT_TRUE(Open(o));
  S().Update();
  int red = 0, green = 0;
  auto count = [&] {
    red = green = 0;
    for (int y = kPlot.top; y < kPlot.bottom; ++y)
      for (int x = kPlot.left; x < kPlot.right; ++x) red += S().Px(x, y) == kRed, green += S().Px(x, y) == kGreen;
  };
  count();
  EXPECT_GT(red, 0);
  EXPECT_GT(green, 0);
  S().Click(kChannelLabel[0] + 5, kChannelLabel[1] + 5);
  EXPECT_EQ(S().Record(0)[kSelectedAt], 1);
  tr::FindTrend(S().ctx, kTrendId).setVisibility(0x0001);
  S().Update();
  count();
  EXPECT_GT(red, 0);
  EXPECT_EQ(green, 0) << "the hidden channel's curve is gone after the reading";
  EXPECT_EQ(S().Record(0)[kSelectedAt], 0);
}

// Damaged records: page sizes of 0 and 1, a key count beyond the four
// records and a record cut short never read outside their bounds.
TEST_F(ArchiveTrendGraph, DamagedRecordsStayInside) {
  KV_REQUIRE_PFBUILD();
  Write(12, 20);
  for (const int page : {0, 1}) {
    GraphSetup o;
    o.pageSize = page;
    o.keys = 200;
    ASSERT_TRUE(Open(o));
    S().Update();
    EXPECT_TRUE(PlotBlank()) << page;
    Key(3);
    EXPECT_TRUE(PlotBlank()) << page;
  }
  {
    ScreenRig s;
    Json d = Project({});
    d["screens"][0]["objects"][0]["fields"] = Json::array({F("color", kPaper), F("zeros", 100)});
    ASSERT_TRUE(s.Open(d, "archive-trend-graph-short"));
    s.ctx.archiveFolder = folder_;
    s.Update();
    s.Click(30, 105);
    EXPECT_EQ(s.Px(15, 15), 0);
  }
}
