// Recipe records against the soft PLC's data medium through the device's file
// services: read in every record of a recipe, edit a REAL and a STRING
// element, download, read back and compare bytes; new, rename, copy and
// delete on the device.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archives/Recipes.h"
#include "archives/tests/ArchTestSupport.h"
#include "archives/tests/S7RecordDevice.h"
#include "runtime/recipes/tests/RecipeTestProject.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
using kv::test::BreadDefaults;
using kv::test::BreadTypes;
using kv::test::kBreadId;
using kv::test::RecBytes;
using kv::test::RecordFileBytes;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing file gives an empty vector, so a byte comparison
// against it fails instead of throwing.
std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// Parent folders are made first, so a record can go into a recipe folder that does not exist yet.
// The stream is a temporary, so it is flushed and closed by the end of the statement.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// Builds a complete Bread record file in which every element has a fixed value except the REAL
// temperature and the 10-byte STRING label. The chained writes follow element order and must match
// BreadTypes() one for one.
std::vector<uint8_t> Record(float temp, const std::string& label) {
  RecBytes v;
  v.U8(1).U8(50).U8(65).U16(1000).U16(2500).U32(70000).U32(uint32_t(-20000)).F32(temp);
  v.U16(1000).U32(3600000).U32(90000).U32(1500).U16(123).U32(2500).Str(10, label);
  return RecordFileBytes(kBreadId, BreadTypes(), v.b);
}

class RecipeRecordsPlcSim : public kv::test::ArchFixture {
 protected:
  // The project is loaded before the medium is seeded. The in-process PLC starts only after the
  // three records exist, and its medium folder is the same directory the tests later inspect
  // directly on disk.
  void SetUp() override {
    ArchFixture::SetUp();
    KV_REQUIRE_PFBUILD();
    ASSERT_TRUE(Load(kv::test::RecipeProject(), "records-plcsim"));
    medium_ = Folder("medium");
    bread_ = fs::path(medium_) / "Recipes" / "Bread";
    // Seeds r0.rec, r1.rec and r2.rec with temperatures 0.5, 1.5 and 2.5 and the label "r".
    for (int i = 0; i < 3; ++i) WriteFile(bread_ / ("r" + std::to_string(i) + ".rec"), Record(float(i) + 0.5f, "r"));
    // Cake's folder is created but left empty, so the listing later gives Cake a count of 0.
    fs::create_directories(fs::path(medium_) / "Recipes" / "Cake");
    nlohmann::json cfg = plcsim::test::BaseConfig();
    cfg["medium"] = {{"folder", medium_}};
    plc_ = std::make_unique<kv::test::InProcessPlc>(cfg);
    ASSERT_TRUE(s7_.Connect(plc_->port()));
    // Archive device operations go through the S7 client connected to the in-process PLC. TearDown
    // clears this device before the base fixture's teardown.
    SetArchDevice(&s7_);
  }
  void TearDown() override {
    SetArchDevice(nullptr);
    ArchFixture::TearDown();
  }
  std::string medium_;
  fs::path bread_;
  std::unique_ptr<kv::test::InProcessPlc> plc_;
  kv::test::S7RecordDevice s7_;
};

TEST_F(RecipeRecordsPlcSim, ReadInEditDownloadAndCompareBytes) {
  TKVRecList list(rt_.get());
  ASSERT_EQ(list.ReadIn("127.0.0.1", plc_->port(), false), kArchOk);
  TKVRecipe* bread = list.FindRecipe("Bread");
  ASSERT_EQ(bread->Count, 3);
  EXPECT_EQ(list.FindRecipe("Cake")->Count, 0);
  for (int i = 0; i < 3; ++i) {
    TKVRecord* r = bread->FindRecord("r" + std::to_string(i) + ".rec");
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->FetchContent());
    EXPECT_EQ(*r->RawData, Record(float(i) + 0.5f, "r"));
    // Every record has the same size whatever its temperature, because a REAL has a fixed width
    // and the label is padded to 10 bytes. That is why Record(0, "r") serves as the size
    // reference.
    EXPECT_EQ(r->FileSize, int32_t(Record(0, "r").size()));
  }
  TKVRecord* r1 = bread->FindRecord("r1.rec");
  ASSERT_TRUE(r1->BuildWorkRecord());
  r1->SetElementValueText(7, u"42.5");       // Temp, REAL
  r1->SetElementValueText(14, u"pumpernik");  // Label, STRING
  // The download asks for confirmation, and the scripted UI answers yes.
  ui_.answer = kArchAnswerYes;
  ASSERT_EQ(r1->DoAction(kArchActionDownload), kArchOk);
  // The PLC writes the downloaded record to its medium. Comparing the file on disk checks the
  // whole path from element text to stored bytes.
  EXPECT_EQ(ReadFile(bread_ / "r1.rec"), Record(42.5f, "pumpernik"));

  // A second list reads the device again, so the read-back does not rest on bytes cached by the
  // first list.
  TKVRecList again(rt_.get());
  ASSERT_EQ(again.ReadIn("127.0.0.1", plc_->port(), false), kArchOk);
  TKVRecord* back = again.FindRecipe("Bread")->FindRecord("r1.rec");
  ASSERT_TRUE(back && back->BuildWorkRecord());
  EXPECT_EQ(*back->RawData, Record(42.5f, "pumpernik"));
  EXPECT_EQ(back->ElementValueText(7), u"42.5");
  EXPECT_EQ(back->ElementValueText(14), u"pumpernik");
}

TEST_F(RecipeRecordsPlcSim, NewRenameCopyDeleteOnTheMedium) {
  TKVRecList list(rt_.get());
  ASSERT_EQ(list.ReadIn("127.0.0.1", plc_->port(), false), kArchOk);
  TKVRecipe* bread = list.FindRecipe("Bread");
  ui_.answer = kArchAnswerYes;

  ui_.inputs = {"fresh"};
  ASSERT_EQ(bread->DoAction(kArchActionNew), kArchOk);
  EXPECT_EQ(ReadFile(bread_ / "fresh.rec"), RecordFileBytes(kBreadId, BreadTypes(), BreadDefaults()));
  TKVRecord* fresh = bread->FindRecord("fresh.rec");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->FileSize, int32_t(fs::file_size(bread_ / "fresh.rec")));

  ui_.inputs = {"renamed"};
  ASSERT_EQ(fresh->DoAction(kArchActionRename), kArchOk);
  EXPECT_FALSE(fs::exists(bread_ / "fresh.rec"));
  EXPECT_TRUE(fs::exists(bread_ / "renamed.rec"));

  ui_.inputs = {"copy"};
  ASSERT_EQ(bread->FindRecord("r2.rec")->DoAction(kArchActionCopy), kArchOk);
  EXPECT_EQ(ReadFile(bread_ / "copy.rec"), Record(2.5f, "r"));
  // The 5 records are r0, r1, r2, the renamed new record and the copy.
  EXPECT_EQ(bread->Count, 5);

  ASSERT_EQ(bread->FindRecord("r0.rec")->DoAction(kArchActionDelete), kArchOk);
  EXPECT_FALSE(fs::exists(bread_ / "r0.rec"));
  // Deleting the whole recipe removes its remaining records after one confirmation. The folder
  // itself stays, now empty.
  ASSERT_EQ(bread->DoAction(kArchActionDelete), kArchOk);
  EXPECT_EQ(bread->Count, 0);
  EXPECT_TRUE(fs::is_empty(bread_));
}

}  // namespace
