// The runtime over a real data manager and the soft PLC on loopback: RUN
// starts at the start screen, a screen change polls the new screen's
// variables, STOP blanks the screen, RUN again starts over. The mode reports
// arrive on the connection's thread and are handed to the test thread, which
// runs them between cycles as the host does.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <functional>
#include <vector>

#include "datamgr/Datamgr.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "runtime/Decompress_bmp.h"
#include "runtime/PlcData.h"
#include "runtime/ProjectFile.h"
#include "runtime/ProjectLoader.h"
#include "runtime/RetainStore.h"
#include "runtime/RuntimeContext.h"
#include "runtime/ScreenRecord.h"
#include "runtime/draw/Graphic.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/tests/ScreenRig.h"
#include "tests/support/HostLoop.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using kv::test::Json;
using kv::test::Var;
using namespace std::chrono_literals;

namespace {

constexpr uint16_t kStartColour = 0x001F, kSecondColour = 0xF800;
constexpr uint16_t kLampColours[3] = {0x0000, 0xFFE0, 0x07FF};
constexpr auto kLimit = 30s;  // generous: the machine may be loaded

// Two screens, a life bit in DB1 toggled every 100 ms and an operator level
// written to MW30.
Json PlantProject() {
  Json d = kv::test::MinimalProject(0x07000000);
  // Screen 8 shows MW40 as a colour: 0 black, 1 yellow, 2 cyan.
  const Json lamp = kv::test::ColourList("lamp", Var{"M", "INT", 40}, {10, 10, 60, 40},
                                         {kLampColours[0], kLampColours[1], kLampColours[2]});
  d["screens"] = Json::array({Json{{"number", 5}, {"background", kStartColour}},
                              Json{{"number", 8}, {"background", kSecondColour}, {"objects", Json::array({lamp})}}});
  d["heartbeat"] = Json{{"interval", 10}, {"variable", Var{"DB", "BOOL", 50, 0, 1}.json()}};
  d["sections"] = Json::array(
      {Json{{"id", 53},
            {"fields",
             Json::array({Json{{"zeros", 4}}, Json{{"i16", 0}}, Json{{"i16", 0}}, Json{{"u32", 0}}, Json{{"u32", 0}},
                          Json{{"var", Var{"M", "INT", 30}.json()}}, Json{{"u8", 0}}, Json{{"u8", 0}}})}}});
  return d;
}

class RuntimePlcSim : public ::testing::Test, protected kv::test::ScreenRig {
 protected:
  void SetUp() override {
    KV_REQUIRE_PFBUILD();
    plc_ = std::make_unique<kv::test::InProcessPlc>(plcsim::test::BaseConfig());
    mgr_ = std::make_unique<TKVDataManager>(clock_);
    data_ = std::make_unique<DataManagerPlcData>(*mgr_);
    // The connection's thread only posts; the runtime acts on the test thread.
    loop_ = std::make_unique<kv::test::HostLoop>(ctx, *mgr_, clock_);

    ASSERT_TRUE(Load(PlantProject(), "plcsim-runtime", data_.get()));
    ASSERT_FALSE(ctx.login.empty());
    ASSERT_FALSE(ctx.heartbeat.empty());

    mgr_->SetAddress("127.0.0.1");
    mgr_->SetPort(plc_->port());
    mgr_->SetConnect(true);
  }

  void TearDown() override {
    loop_.reset();
    mgr_.reset();  // ends the connection's thread before the soft PLC goes
    plc_.reset();
  }

  void Tick() { loop_->Tick(); }
  bool PumpUntil(const std::function<bool()>& pred) { return loop_->PumpUntil(pred, kLimit); }

  int16_t Current() {
    ScreenHeader h;
    return ParseScreenHeader(ctx.Screen(), &h) ? h.number : int16_t{0};
  }

  int16_t PlcWord(uint8_t area, uint16_t db, size_t offset) {
    uint8_t b[2] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(area, db, offset, b));
    return static_cast<int16_t>(GetBE16(b));
  }
  bool PlcBit(uint16_t db, size_t byte, uint8_t bit) {
    uint8_t b[1] = {};
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaDataBlock, db, byte, b));
    return (b[0] >> bit) & 1;
  }
  void SetPlcWord(uint8_t area, uint16_t db, size_t offset, int16_t v) {
    uint8_t b[2];
    PutBE16(b, static_cast<uint16_t>(v));
    ASSERT_TRUE(plc_->server().Memory().Store(area, db, offset, b));
  }
  TDMGR_VarRef LevelRef() { return *TDMGR_VarRef::FromBytes(ctx.login.subspan(16, 10)); }

  // Waits for RUN at the start screen, drawn, with level 0 written to the PLC.
  void ExpectStartScreen() {
    ASSERT_TRUE(PumpUntil([&] { return ctx.runState == kRunRunning && Current() == 5 && Filled(kStartColour); }))
        << "run state " << ctx.runState << ", screen " << Current();
    EXPECT_EQ(ctx.accessLevel, 0);
    ASSERT_TRUE(PumpUntil([&] { return PlcWord(kDmgrAreaFlags, 0, 30) == 0; })) << "level 0 reaches the PLC";
  }

  std::unique_ptr<kv::test::InProcessPlc> plc_;
  ManualClock clock_;
  std::unique_ptr<TKVDataManager> mgr_;
  std::unique_ptr<DataManagerPlcData> data_;
  std::unique_ptr<kv::test::HostLoop> loop_;
};

TEST_F(RuntimePlcSim, RunScreenChangeStopAndRunAgain) {
  SetPlcWord(kDmgrAreaFlags, 0, 30, 7);
  ASSERT_NO_FATAL_FAILURE(ExpectStartScreen());

  // The life bit goes to the PLC, toggling both ways.
  const bool first = PlcBit(1, 50, 0);
  ASSERT_TRUE(PumpUntil([&] { return PlcBit(1, 50, 0) != first; }));
  ASSERT_TRUE(PumpUntil([&] { return PlcBit(1, 50, 0) == first; }));

  // Another screen: its variables are read from the soft PLC once it is
  // open, and its object shows what the PLC holds.
  const uint32_t reads = mgr_->ReadsStarted();
  SetPlcWord(kDmgrAreaFlags, 0, 30, 4321);
  SetPlcWord(kDmgrAreaFlags, 0, 40, 2);
  RequestScreen(ctx, 8);
  ASSERT_TRUE(PumpUntil([&] {
    int32_t v = 0;
    return Current() == 8 && data_->GetValue(LevelRef(), &v) == 0 && v == 4321;
  }));
  ASSERT_TRUE(PumpUntil([&] { return host.Screen().Pixel(20, 20) == kLampColours[2]; }));
  EXPECT_EQ(host.Screen().Pixel(5, 5), kSecondColour);
  EXPECT_GT(mgr_->ReadsStarted(), reads);
  EXPECT_EQ(ctx.history[0], 5);
  SetPlcWord(kDmgrAreaFlags, 0, 40, 1);
  ASSERT_TRUE(PumpUntil([&] { return host.Screen().Pixel(20, 20) == kLampColours[1]; }));

  // STOP: the runtime stops and blanks the screen; nothing is drawn in STOP.
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Stop));
  ASSERT_TRUE(PumpUntil([&] { return ctx.runState == kRunStopped; }));
  EXPECT_TRUE(Filled(0));
  EXPECT_FALSE(host.mouse().enabled());
  RequestScreen(ctx, 8);
  for (int i = 0; i < 50; ++i) Tick();
  EXPECT_TRUE(Filled(0));

  // RUN again: the start screen, logged out.
  SetPlcWord(kDmgrAreaFlags, 0, 30, 9);
  ctx.accessLevel = 3;
  ASSERT_TRUE(plc_->server().RequestMode(plcsim::CpuMode::Run));
  ASSERT_NO_FATAL_FAILURE(ExpectStartScreen());
  EXPECT_TRUE(host.mouse().enabled());
}

// The runtime's channel numbers reach the data manager's slots, and writes
// between BeginWrite and EndWrite travel as one job.
TEST_F(RuntimePlcSim, ChannelsAndWriteBatchesReachTheDataManager) {
  ASSERT_NO_FATAL_FAILURE(ExpectStartScreen());
  const TDMGR_VarRef a{kDmgrAreaFlags, kDmgrByte, 0, 100, 1, 0, 0};
  const TDMGR_VarRef b{kDmgrAreaFlags, kDmgrByte, 0, 101, 1, 0, 0};
  const TDMGR_VarRef c{kDmgrAreaDataBlock, kDmgrInt, 1, 60, 2, 0, 0};
  data_->AddVariable(kChannelBackground, a);
  data_->AddVariable(kChannelPopup, b);
  data_->AddVariable(kChannelScreen, c);
  EXPECT_GE(mgr_->Channel(TKVDataManager::kBackgroundSlot)->Find(a), 0);
  EXPECT_GE(mgr_->Channel(TKVDataManager::kPopupSlot)->Find(b), 0);
  EXPECT_GE(mgr_->Channel(TKVDataManager::kScreenSlot)->Find(c), 0);
  data_->ResetChannel(kChannelPopup);
  EXPECT_EQ(mgr_->Channel(TKVDataManager::kPopupSlot)->ItemCount(), 0);

  // As operator input does: a batch starts only when the last one has gone.
  ASSERT_TRUE(PumpUntil([&] { return !data_->IsWriteBusy(); }));
  data_->BeginWrite();
  data_->WriteValue(a, 0x5A);
  data_->WriteValue(c, -300);
  EXPECT_TRUE(data_->IsWriteBusy());
  data_->EndWrite();
  ASSERT_TRUE(PumpUntil([&] { return !data_->IsWriteBusy() && PlcWord(kDmgrAreaDataBlock, 1, 60) == -300; }))
      << "busy " << data_->IsWriteBusy() << " value " << PlcWord(kDmgrAreaDataBlock, 1, 60) << " paused "
      << mgr_->Paused() << " job " << mgr_->JobRunning() << " writes " << mgr_->WriteCount();
  uint8_t mb[1] = {};
  ASSERT_TRUE(plc_->server().Memory().Load(kDmgrAreaFlags, 0, 100, mb));
  EXPECT_EQ(mb[0], 0x5A);
  // The life bit and the level go alone; the two values went in one request.
  EXPECT_EQ(plc_->CountLinesWhenAtLeast("write 2 items", 1), 1);
}

// The XY graph's reads: bytes polled with the screen, and a one-time read
// that belongs to one owner until it lets go.
TEST_F(RuntimePlcSim, ScreenBytesAndOneTimeReads) {
  ASSERT_NO_FATAL_FAILURE(ExpectStartScreen());
  const uint8_t block[8] = {'F', 'G', 'R', 'P', 0, 1, 0, 2};
  ASSERT_TRUE(plc_->server().Memory().Store(kDmgrAreaDataBlock, 2, 100, block));
  const TDMGR_VarRef header{kDmgrAreaDataBlock, kDmgrByte, 2, 100, 8, 0, 0};
  // As a screen change does it: the channel emptied, the variable
  // registered, then the channel started.
  data_->StartChannel(kChannelScreen, false);
  data_->ResetChannel(kChannelScreen);
  data_->AddVariable(kChannelScreen, header);
  data_->StartChannel(kChannelScreen, true);
  uint8_t polled[8] = {};
  ASSERT_TRUE(PumpUntil([&] { return data_->GetScreenBytes(header, polled) == 0; }));
  EXPECT_TRUE(std::equal(std::begin(block), std::end(block), std::begin(polled)));

  // Channels polled back to back would leave no turn to the one-time read.
  for (int slot : {TKVDataManager::kScreenSlot, TKVDataManager::kBackgroundSlot, TKVDataManager::kPopupSlot})
    mgr_->SetPollInterval(slot, 20);
  const TDMGR_VarRef points{kDmgrAreaDataBlock, kDmgrByte, 2, 104, 4, 0, 0};
  constexpr uintptr_t kFirst = 64, kSecond = 128;
  ASSERT_TRUE(data_->RequestOnce(points, kFirst));
  EXPECT_FALSE(data_->RequestOnce(points, kSecond)) << "one read at a time";
  ASSERT_TRUE(PumpUntil([&] { return data_->OnceRequestArrived(kFirst); }))
      << "reads " << mgr_->ReadsStarted() << " paused " << mgr_->Paused() << " job " << mgr_->JobRunning();
  EXPECT_FALSE(data_->OnceRequestArrived(kSecond));
  const std::span<const uint8_t> got = data_->OnceRequestBytes();
  ASSERT_GE(got.size(), 4u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 4, block + 4));
  // The second owner's turn once the first lets go; a screen change ends any read.
  data_->ResetOnceRequest(kSecond);
  EXPECT_FALSE(data_->RequestOnce(points, kSecond)) << "only the owner lets go";
  data_->ResetOnceRequest(kFirst);
  EXPECT_FALSE(data_->OnceRequestArrived(kFirst));
  ASSERT_TRUE(data_->RequestOnce(points, kSecond));
  data_->ResetOnceRequest(0);
  ASSERT_TRUE(data_->RequestOnce(points, kFirst));
  ASSERT_TRUE(PumpUntil([&] { return data_->OnceRequestArrived(kFirst); }));
}

}  // namespace
