// The demo plant as the README tells a new user to try it, in the real frame
// against its own soft PLC: the setpoint on the keypad, the engineer's
// button that asks for a login first, the trend screen with its live
// curves and the archive graph paging through the trend file, and the
// recipe screen with its records.
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "VisuPlcFixture.h"
#include "runtime/TKVPictoformRT.h"
#include "tests/support/InputPlantProject.h"

using namespace kv;
using kv::test::input_plant::DbInt;
using kv::test::input_plant::SetDbInt;

namespace {

namespace fs = std::filesystem;
using kvtest::WaitFor;

// Where the demo description puts things (screen pixels of the overview).
constexpr int kSetpointX = 442, kSetpointY = 79;      // the setpoint field, DB1.DBW12
constexpr int kEngineerX = 442, kEngineerY = 105;     // "= 65.0", level 2
constexpr int kSetpointByte = 12, kLevelByte = 14;    // DB1.DBW12, DB1.DBW14
// The trend screen (4): its button on the overview's title bar, the plots of
// the live and the archive graph, the level legend and two archive keys.
constexpr int kTrendsX = 440, kTrendsY = 17;
constexpr int kLivePlot[4] = {12, 42, 312, 114}, kArchivePlot[4] = {12, 140, 312, 192};
constexpr int kLegendX = 334, kLegendY = 53;
constexpr int kFirstPageX = 34, kLastPageX = 166, kKeyY = 219;
constexpr uint16_t kLevelInk = 0x1B7A;  // #1f6fd0

class VisuDemo : public kvtest::VisuPlcFixture {
 protected:
  void SetUp() override {
    VisuPlcFixture::SetUp();
    const fs::path examples = fs::path(std::getenv("KV_SOURCE_DIR")) / "examples";
    std::ifstream projectFile(examples / "demo-plant.json");
    std::ifstream plantFile(examples / "demo-plcsim.json");
    ASSERT_TRUE(projectFile && plantFile);
    ASSERT_NO_FATAL_FAILURE(
        Start(kv::test::Json::parse(projectFile), "demo-plant", nlohmann::json::parse(plantFile)));
    if (IsSkipped()) return;
    // The overview is drawn: the setpoint field's white face is on screen.
    ASSERT_TRUE(WaitFor([&] { return Px(kSetpointX, kSetpointY - 8) == 0xFFFF; }, 5000));
    background_ = Px(300, 150);
    ASSERT_FALSE(PopupShown());
  }
  plcsim::PlcMemory& Memory() { return plc_->server().Memory(); }
  uint16_t Px(int x, int y) { return screen_->Screen().Pixel(x, y); }
  // Every popup of the demo covers the strip of background between the
  // value fields and the tank.
  bool PopupShown() {
    for (int y : {100, 150, 200})
      if (Px(300, y) != background_) return true;
    return false;
  }
  // One event per cycle: give the runtime time for press and release.
  void Tap(int x, int y) {
    Click(x, y);
    QTest::qWait(60);
  }
  // The pixels of a plot rectangle, and how many show the level curve.
  std::vector<uint16_t> Plot(const int (&r)[4]) {
    std::vector<uint16_t> px;
    for (int y = r[1]; y < r[3]; ++y)
      for (int x = r[0]; x < r[2]; ++x) px.push_back(Px(x, y));
    return px;
  }
  int LevelPixels(const int (&r)[4]) {
    int n = 0;
    for (uint16_t p : Plot(r)) n += p == kLevelInk;
    return n;
  }
  // Records in the trend archive file, 0 while there is none.
  int ArchivedRecords() {
    kv::TKVPictoformRT* rt = frame_->Runtime()->PanelRuntime();
    if (rt == nullptr) return 0;
    std::ifstream in(rt->archiveFolder() + "trend_1.bin", std::ios::binary);
    const std::vector<uint8_t> head((std::istreambuf_iterator<char>(in)), {});
    return head.size() >= 16 && head[0] == 'T' && head[1] == 'R' ? head[14] | head[15] << 8 : 0;
  }
  uint16_t background_ = 0;
};

}  // namespace

TEST_F(VisuDemo, SetpointOnTheKeypad) {
  Tap(kSetpointX, kSetpointY);
  ASSERT_TRUE(WaitFor([&] { return PopupShown(); }));
  QTest::keyClicks(screen_, "72.5");
  QTest::keyClick(screen_, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), kSetpointByte) == 725; }));
  EXPECT_TRUE(WaitFor([&] { return !PopupShown(); }));
}

TEST_F(VisuDemo, EngineerButtonAsksForTheEngineersLogin) {
  SetDbInt(Memory(), kSetpointByte, 123);
  // At level 0 the button opens the user list and writes nothing.
  Tap(kEngineerX, kEngineerY);
  ASSERT_TRUE(WaitFor([&] { return PopupShown(); }));
  QTest::qWait(200);
  EXPECT_EQ(DbInt(Memory(), kSetpointByte), 123);

  // The second row is the engineer; the login dialog follows with its keys
  // 1-9 in three rows, then Escape, 0 and Enter.
  Tap(240, 115);
  QTest::qWait(100);
  for (int i = 0; i < 4; ++i) Tap(240, 108);  // "2"
  Tap(304, 222);                              // Enter
  ASSERT_TRUE(WaitFor([&] { return DbInt(Memory(), kLevelByte) == 2; })) << "the level variable";
  ASSERT_TRUE(WaitFor([&] { return !PopupShown(); }));

  Tap(kEngineerX, kEngineerY);
  EXPECT_TRUE(WaitFor([&] { return DbInt(Memory(), kSetpointByte) == 650; }));
}

TEST_F(VisuDemo, TrendScreenDrawsTheSamplesAndPagesTheArchive) {
  // The button starts the trend (every second, with its archive) and opens the screen.
  Tap(kTrendsX, kTrendsY);
  ASSERT_TRUE(WaitFor([&] { return Px(kLegendX, kLegendY) == kLevelInk; }, 5000)) << "no trend screen";
  ASSERT_TRUE(WaitFor([&] { return LevelPixels(kLivePlot) > 0; }, 10000)) << "no level curve";
  // The tank fills and empties as the samples come in: the curve grows.
  const std::vector<uint16_t> first = Plot(kLivePlot);
  ASSERT_TRUE(WaitFor([&] { return Plot(kLivePlot) != first; }, 10000)) << "the curve did not change";

  // The archive graph read the file when it was first drawn, before the
  // file had records; the first-page key reads it again.
  ASSERT_TRUE(WaitFor([&] { return ArchivedRecords() >= 3; }, 10000)) << "no archive records";
  Tap(kFirstPageX, kKeyY);
  ASSERT_TRUE(WaitFor([&] { return LevelPixels(kArchivePlot) > 0; }, 5000)) << "no archived curve";
  const std::vector<uint16_t> page = Plot(kArchivePlot);
  const int records = ArchivedRecords();
  ASSERT_TRUE(WaitFor([&] { return ArchivedRecords() >= records + 2; }, 10000));
  // The page holds 60 records, so the last page is the whole file: read
  // again with the newer records it is drawn anew.
  Tap(kLastPageX, kKeyY);
  EXPECT_TRUE(WaitFor([&] { return Plot(kArchivePlot) != page && LevelPixels(kArchivePlot) > 0; }, 5000));

  // The level legend hides its curve from the live graph.
  Tap(kLegendX, kLegendY);
  EXPECT_TRUE(WaitFor([&] { return LevelPixels(kLivePlot) == 0 && Px(kLegendX, kLegendY) != kLevelInk; }, 5000));
}

// The recipe screen: its list of the "Mix" records shipped with the demo,
// and a value edited on the keypad and saved into the record file.
namespace {

constexpr int kRecipesX = 362, kRecipesY = 17;       // the overview's "Recipes" button
constexpr int kListLeft = 10, kListTop = 66, kRowHeight = 18, kListRight = 332;
constexpr int kSaveX = 404, kSaveY = 87;             // "Save" beside the list

class VisuDemoRecipes : public VisuDemo {
 protected:
  void SetUp() override {
    VisuDemo::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const fs::path examples = fs::path(std::getenv("KV_SOURCE_DIR")) / "examples";
    std::string out, err;
    ASSERT_EQ(kv::test::RunPfBuildArgs({"--records", projectPath_.string(), (examples / "demo-records.json").string(),
                                        projectPath_.parent_path().string() + "/"},
                                       &out, &err),
              0)
        << err;
    records_ = projectPath_.parent_path() / "Recipes" / "Mix";
  }
  // A release on row i of the list (on the selected row it opens).
  void TapRow(int i) { Tap(kListLeft + 40, kListTop + i * kRowHeight + kRowHeight / 2); }
  // Pixels of the list text colour (black) in row i.
  int Ink(int i) {
    int n = 0;
    for (int x = kListLeft + 2; x < kListRight - 2; ++x)
      for (int y = kListTop + 2 + i * kRowHeight; y < kListTop + 2 + (i + 1) * kRowHeight; ++y) n += Px(x, y) == 0;
    return n;
  }
  // The keypad covers the empty white part of the list.
  bool KeypadShown() { return Px(300, 150) != 0xFFFF; }
  fs::path records_;
};

}  // namespace

TEST_F(VisuDemoRecipes, ListsTheTwoRecordsOfMix) {
  ASSERT_TRUE(fs::exists(records_ / "Summer batch.rec"));
  ASSERT_TRUE(fs::exists(records_ / "Winter batch.rec"));
  Tap(kRecipesX, kRecipesY);
  // The recipe list shows "Mix" selected (black row); a release on it opens it.
  ASSERT_TRUE(WaitFor([&] { return Ink(0) > 200; }));
  TapRow(0);
  // Two records: the first selected, the second in black on white, nothing below.
  ASSERT_TRUE(WaitFor([&] { return Ink(1) > 20 && Ink(2) == 0; }));
  EXPECT_GT(Ink(0), 200);
}

TEST_F(VisuDemoRecipes, EditsAValueOnTheKeypadAndSavesTheRecord) {
  const fs::path summer = records_ / "Summer batch.rec";
  std::ifstream before(summer, std::ios::binary);
  const std::string old((std::istreambuf_iterator<char>(before)), {});
  ASSERT_GE(old.size(), 20u);
  Tap(kRecipesX, kRecipesY);
  ASSERT_TRUE(WaitFor([&] { return Ink(0) > 200; }));
  TapRow(0);                                           // open Mix
  ASSERT_TRUE(WaitFor([&] { return Ink(1) > 20; }));
  TapRow(0);                                           // open "Summer batch"
  QTest::qWait(100);
  // The values are sorted by their texts: Batch, Stirrer on, Temperature,
  // Water. A release selects Water, a second one edits it on the keypad.
  TapRow(3);
  QTest::qWait(100);
  TapRow(3);
  ASSERT_TRUE(WaitFor([&] { return KeypadShown(); }));
  QTest::keyClicks(screen_, "1500");
  QTest::keyClick(screen_, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return !KeypadShown(); }));
  Tap(kSaveX, kSaveY);
  ASSERT_TRUE(WaitFor([&] {
    std::ifstream in(summer, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), {});
    return now.size() == old.size() && uint8_t(now[18]) == (1500 & 0xFF) && uint8_t(now[19]) == (1500 >> 8);
  })) << "Water is the first value after the header and the type table";
}
