// A record's values to the soft PLC and back, over a real data manager on
// loopback, with the project made by kv-pfbuild. The PLC's memory is checked
// in its own byte order, and saved records against bytes the test writes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>

#include "datamgr/Datamgr.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "runtime/PlcData.h"
#include "runtime/RuntimeHost.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/RecipeTransfer.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/recipes/tests/RecipeTestProject.h"
#include "runtime/tests/ScreenRig.h"
#include "tests/support/HostLoop.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using namespace kv::recipes;
using kv::test::BreadTypes;
using kv::test::RecBytes;
using kv::test::RecordFileBytes;
using kv::test::kBreadId;
using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class RecipesPlcSim : public ::testing::Test, protected kv::test::ScreenRig {
 protected:
  void SetUp() override {
    KV_REQUIRE_PFBUILD();
    plc_ = std::make_unique<kv::test::InProcessPlc>(plcsim::test::BaseConfig());
    mgr_ = std::make_unique<TKVDataManager>(clock_);
    data_ = std::make_unique<DataManagerPlcData>(*mgr_);
    loop_ = std::make_unique<kv::test::HostLoop>(ctx, *mgr_, clock_);
    for (int slot : {TKVDataManager::kScreenSlot, TKVDataManager::kBackgroundSlot, TKVDataManager::kPopupSlot})
      mgr_->SetPollInterval(slot, 20);
    const kv::test::Json d = kv::test::RecipeProject();
    ASSERT_TRUE(Load(d, "plcsim-recipes", data_.get()));
    // The look-ups come from an archive-mode wrapper on the same project.
    const auto built = kv::test::RunPfBuild(d, "plcsim-recipes-lookup");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    ASSERT_TRUE(rt_.LoadProject(built.path));
    auto r = rt_.GetRecipe(kBreadId);
    ASSERT_TRUE(r.has_value());
    bread_ = *r;
    folder_ = kv::test::ScratchFolder("plcsim-recipes") + "/";

    mgr_->SetAddress("127.0.0.1");
    mgr_->SetPort(plc_->port());
    mgr_->SetConnect(true);
    ASSERT_TRUE(loop_->PumpUntil([&] { return ctx.runState == kRunRunning; }, 30s)) << "no RUN";
  }
  void TearDown() override {
    loop_.reset();
    mgr_.reset();  // ends the connection's thread before the soft PLC goes
    plc_.reset();
  }

  std::vector<uint8_t> Flags(size_t byte, size_t n) {
    std::vector<uint8_t> b(n);
    EXPECT_TRUE(plc_->server().Memory().Load(kDmgrAreaFlags, 0, byte, b));
    return b;
  }
  void SetFlags(size_t byte, const std::vector<uint8_t>& b) {
    ASSERT_TRUE(plc_->server().Memory().Store(kDmgrAreaFlags, 0, byte, b));
  }
  // Reads every element through the one-time read channel into `values`.
  bool ReadRecord(std::vector<uint8_t>* values) {
    constexpr uintptr_t kOwner = 1;
    if (!StartRecordRead(*data_, bread_, kOwner)) return false;
    if (!loop_->PumpUntil([&] { return data_->OnceRequestArrived(kOwner); }, 30s)) return false;
    *values = bread_.defaults;
    const bool taken = TakeRecordValues(*data_, bread_, *values);
    data_->ResetOnceRequest(kOwner);
    return taken;
  }

  SystemClock sysClock_;
  ManualRuntimeHost host_{sysClock_};
  TKVPictoformRT rt_{host_};
  std::unique_ptr<kv::test::InProcessPlc> plc_;
  ManualClock clock_;
  std::unique_ptr<TKVDataManager> mgr_;
  std::unique_ptr<DataManagerPlcData> data_;
  std::unique_ptr<kv::test::HostLoop> loop_;
  Recipe bread_;
  std::string folder_;
};

// Values other than the defaults, every type at or near an edge.
std::vector<uint8_t> MondayValues() {
  RecBytes v;
  v.U8(1).U8(200).U8(uint8_t(-10)).U16(60000).U16(uint16_t(-500)).U32(4000000000u).U32(uint32_t(-100000));
  v.F32(250.5f).U16(365).U32(86399999).U32(uint32_t(-60000)).U32(9990).U16(999).U32(2500).Str(10, "sourdough");
  return v.b;
}

TEST_F(RecipesPlcSim, ARecordWrittenToThePlcReadsBackTheSame) {
  const std::vector<uint8_t> monday = MondayValues();
  WriteRecordToPlc(*data_, bread_, monday);
  ASSERT_TRUE(loop_->PumpUntil([&] { return !data_->IsWriteBusy(); }, 30s)) << "write not sent";

  // In the PLC, big-endian, counters and S5TIME in BCD.
  EXPECT_EQ(Flags(0, 1)[0] & 0x08, 0x08);
  EXPECT_EQ(Flags(1, 2), (std::vector<uint8_t>{200, 0xF6}));
  EXPECT_EQ(Flags(4, 4), (std::vector<uint8_t>{0xEA, 0x60, 0xFE, 0x0C}));
  EXPECT_EQ(Flags(8, 4), (std::vector<uint8_t>{0xEE, 0x6B, 0x28, 0x00}));
  EXPECT_EQ(Flags(16, 4), (std::vector<uint8_t>{0x43, 0x7A, 0x80, 0x00}));  // 250.5f
  EXPECT_EQ(GetBE16(Flags(30, 2).data()), MsToTimeWord(9990, true));
  EXPECT_EQ(Flags(32, 2), (std::vector<uint8_t>{0x09, 0x99}));
  EXPECT_EQ(Flags(40, 12), (std::vector<uint8_t>{10, 9, 's', 'o', 'u', 'r', 'd', 'o', 'u', 'g', 'h', 0}));

  std::vector<uint8_t> back;
  ASSERT_TRUE(ReadRecord(&back));
  EXPECT_EQ(back, monday);
}

TEST_F(RecipesPlcSim, ThePlcsValuesMakeANewRecordFile) {
  // The PLC program's values, in its own byte order.
  SetFlags(0, {0x08, 7, uint8_t(-3)});
  SetFlags(4, {0x01, 0x02, 0xFF, 0x38});              // WORD 258, INT -200
  SetFlags(8, {0x00, 0x01, 0x86, 0xA0});              // DWORD 100000
  SetFlags(12, {0xFF, 0xFF, 0xFF, 0x9C});             // DINT -100
  SetFlags(16, {0x42, 0xC8, 0x00, 0x00});             // REAL 100.0
  SetFlags(20, {0x01, 0x00});                         // DATE 256
  SetFlags(22, {0x00, 0x36, 0xEE, 0x80});             // TOD 3600000
  SetFlags(26, {0xFF, 0xFF, 0xFC, 0x18});             // TIME -1000
  SetFlags(30, {0x12, 0x50});                         // S5TIME 250 x 100 ms
  SetFlags(32, {0x04, 0x56});                         // COUNTER 456 in BCD
  SetFlags(34, {0x00, 0x75});                         // TIMER 75 x 10 ms
  SetFlags(40, {10, 14, 'w', 'h', 'e', 'a', 't', 'e', 'n', '-', 'x', 'y'});  // length past the maximum

  std::vector<uint8_t> values;
  ASSERT_TRUE(ReadRecord(&values));
  const std::vector<uint8_t> file = EncodeRecordFile(bread_, values);
  const std::string path = RecordPath(folder_, u"Bread", u"From the PLC");
  ASSERT_EQ(SaveRecordFile(path, file), FileResult::kOk);

  RecBytes v;
  v.U8(1).U8(7).U8(uint8_t(-3)).U16(258).U16(uint16_t(-200)).U32(100000).U32(uint32_t(-100)).F32(100.0f);
  v.U16(256).U32(3600000).U32(uint32_t(-1000)).U32(25000).U16(456).U32(750).Str(10, "wheaten-xy");
  EXPECT_EQ(ReadFile(path), RecordFileBytes(kBreadId, BreadTypes(), v.b));
}

}  // namespace
