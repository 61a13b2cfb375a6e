/*
 * Sets up a test world for the archive mode. SetUp builds the project from Project() with the
 * pfbuild tool and copies it into a fresh project folder. It also creates empty medium and exports
 * folders and sends every modal dialog through a hook that records it and hands it to answer_.
 * Tests fill medium_ with PutTankArchive, WriteFile and Bread before calling OpenedFrame, which
 * starts the in-process PLC on that folder and opens the archive frame on it. TearDown rejects all
 * later dialogs and clears the export hooks, then destroys the frames before the PLC is stopped.
 */
#pragma once
// The archive mode as the user meets it: the real main window and archive
// frame, the real read-in and download dialogs, and a soft PLC in-process
// whose data medium is a folder the tests fill and inspect.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "GuiTest.h"
#include "app/CommandLine.h"
#include "app/Fm_main.h"
#include "app/Singletons.h"
#include "app/Utils.h"
#include "archives/ArchItem.h"
#include "archives/ArchTrends.h"
#include "archives/DataArchives.h"
#include "archives/Recipes.h"
#include "archives/TextExport.h"
#include "archives/ui/ArchQtDevice.h"
#include "archives/ui/ArchTreeView.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/ExportDialogs.h"
#include "archives/ui/FormDownload.h"
#include "archives/ui/FormUpload.h"
#include "archives/ui/FrameArchive.h"
#include "archives/ui/FrameDataArchives.h"
#include "archives/ui/FrameRecipe.h"
#include "archives/ui/FrameTrendArchive.h"
#include "components/PFHexView.h"
#include "components/PFTrendGraph.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/tests/RecipeTestProject.h"
#include "runtime/tests/PfBuild.h"
#include "runtime/trends/TrendArchive.h"
#include "tests/support/InProcessPlc.h"

namespace kvtest::archmode {

using namespace kv;
using kv::test::Json;
namespace fs = std::filesystem;

// Matches the byte layout PutTankArchive writes: bytes 0–7 are the stamp, 8–9 the interval, and
// 10–13 the value, so a ring of four records is 56 bytes.
inline constexpr uint8_t kTankRecord = 14;  // stamp 8, interval 2, one DINT

// The recipes "Bread" and "Cake" and the trends "Tank" (id 3) and "Mixer" (id 5).
inline Json Project() {
  Json d = kv::test::RecipeProject();
  const Json channel{{"var", {{"area", "M"}, {"type", "DINT"}, {"byte", 200}}},
                     {"upper", 500},
                     {"lower", -5},
                     {"decimals", 2},
                     {"text", {{"1033", "Level"}, {"1031", "Füllstand"}}}};
  // Mixer's channel copies Tank's limits and two decimals and replaces only the variable and the
  // text, so both trends scale their values the same way.
  Json speed = channel;
  speed["var"] = {{"area", "M"}, {"type", "INT"}, {"byte", 210}};
  speed["text"] = {{"1033", "Speed"}};
  // A ringCapacity of 4 matches the four-record rings that PutTankArchive and the tests write.
  d["trends"] = Json::array(
      {Json{{"id", 3}, {"dataType", "DINT"}, {"ringCapacity", 4}, {"name", "Tank"}, {"channels", Json::array({channel})}},
       Json{{"id", 5}, {"dataType", "INT"}, {"ringCapacity", 4}, {"name", "Mixer"}, {"channels", Json::array({speed})}}});
  return d;
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads the whole file byte for byte in binary mode, so line ends in the file are not
  // translated.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // Creates missing parent folders, so a test can write medium_/Recipes/Bread/Monday.rec into an
  // empty medium.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> Bread(uint8_t water) {
  kv::test::RecBytes v;
  // Only the second byte depends on water, so every Bread record has the same length; the recipe
  // test compares each listed size against Bread(0).size().
  v.U8(1).U8(water).U8(65).U16(1000).U16(2500).U32(70000).U32(uint32_t(-20000)).F32(180.5f);
  v.U16(1000).U32(3600000).U32(90000).U32(1500).U16(123).U32(2500).Str(10, "rye");
  return kv::test::RecordFileBytes(kv::test::kBreadId, kv::test::BreadTypes(), v.b);
}

// The three Tank samples in the order they are written. With two decimals, 123456789 is exported
// as 1234567.89.
inline constexpr int32_t kTankValues[] = {123456789, -5, 50000};

class ArchiveModeTest : public kvtest::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    KV_REQUIRE_PFBUILD();
    // The build must exit with 0; its stderr goes into the failure message.
    const test::PfBuildResult built = test::RunPfBuild(Project(), "archive-read-in");
    ASSERT_EQ(built.exitCode, 0) << built.stderrText;
    project_ = QString::fromStdString((kvtest::FreshFolder("project") / "plant.pfbin").string());
    fs::copy_file(built.path, project_.toStdString());
    medium_ = kvtest::FreshFolder("medium");
    exports_ = kvtest::FreshFolder("exports");
    // Clears the program arguments so that no command-line switch affects the main window.
    SetProgramArguments({});
    // Records each dialog's class name, and a message box's text, before answering. When answer_
    // is empty, the dialog fails the test and is rejected so that it cannot block the test.
    SetModalDialogHook([this](QDialog* d) {
      dialogs_ << d->metaObject()->className();
      if (auto* box = qobject_cast<QMessageBox*>(d)) messages_ << box->text();
      if (answer_) {
        answer_(d);
        return;
      }
      ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
      d->reject();
    });
    // The export dialogs as the program installs them; the save dialog answers the test's path.
    InstallExportDialogs();
    TKVExportHooks hooks;
    // Records the proposed name, then points it into exports_ (for example "Tank.csv" becomes
    // exports_/Tank.csv) and returns true as if the user had confirmed.
    hooks.saveFile = [this](QWidget*, TKVSaveRequest& r) {
      saveAsked_ << r.fileName;
      r.fileName = QString::fromStdString((exports_ / r.fileName.toStdString()).string());
      return true;
    };
    SetExportHooks(hooks);
    // Created after the hooks are installed, so the dialogs of the main window already go through
    // them.
    main_ = FormMain();
    main_->show();
  }
  void TearDown() override {
    // A test's answer_ may capture locals that no longer exist, so from here on every dialog is
    // rejected without calling answer_.
    SetModalDialogHook([](QDialog* d) { d->reject(); });
    SetExportHooks({});
    if (main_ != nullptr) main_->DestroyFrames();
    plc_.reset();
    SetProgramArguments({});
    AppFixture::TearDown();
  }

  // The soft PLC serving the medium as the test left it; the frame opened on it.
  TFrameArchive* OpenedFrame(const nlohmann::json& faults = nlohmann::json::object()) {
    // The CPU runs in RUN on the medium folder. Faults are added only when given, for example
    // {"service_errors": {"file_list": 0xF002}}.
    nlohmann::json config{{"cpu", {{"mode", "RUN"}}}, {"medium", {{"folder", medium_.string()}}}};
    if (!faults.empty()) config["faults"] = faults;
    plc_ = std::make_unique<test::InProcessPlc>(config);
    main_->SetMode(MODE_ARCHIVE);
    TFrameArchive* frame = FrameArchive();
    if (frame == nullptr) return nullptr;
    frame->OpenProject(project_, QStringLiteral("127.0.0.1"), plc_->port());
    // setCurrentIndex does not emit activated, so the signal is emitted by hand, as if the user
    // had chosen; texts such as "Level" then come in English (1033).
    const int english = frame->cbLang->findData(1033);
    frame->cbLang->setCurrentIndex(english);
    emit frame->cbLang->activated(english);
    return frame;
  }

  // The trend archive as the panel's writer leaves it: three samples in a ring of four.
  void PutTankArchive() {
    // All four slots start as zeros; the fourth is never filled.
    std::vector<uint8_t> ring(4 * kTankRecord, 0);
    for (size_t k = 0; k < 3; ++k) {
      uint8_t* r = ring.data() + k * kTankRecord;
      // Only byte 5 changes with k (0x00, 0x10, 0x20), and the test checks that byte against 0x10
      // * i.
      const uint8_t stamp[8] = {0x26, 0x12, 0x13, 0x08, 0x00, uint8_t(0x10 * k), 0, 1};
      std::copy(stamp, stamp + 8, r);
      r[8] = 60;
      // Stores the value little-endian in bytes 10–13; for example, -5 becomes FB FF FF FF.
      for (int b = 0; b < 4; ++b) r[10 + b] = uint8_t(uint32_t(kTankValues[k]) >> (8 * b));
    }
    const trends::ArchiveTarget target{3, 1, kTankRecord, 60, 4};
    const std::string bin = (medium_ / trends::ArchiveFileName(3)).string();
    // Writes the three filled records. An ASSERT in this helper leaves only the helper, so the
    // caller goes on after a failure.
    ASSERT_EQ(trends::AppendToArchive(bin.c_str(), target, ring, 4, 0, 3), trends::WriteResult::kOk);
  }

  // The read-in dialog closes by itself on success.
  void ExpectSelfClosingUpload() {
    // Only checks the dialog's type and does not close it; the test relies on the read-in closing
    // by itself.
    answer_ = [](QDialog* d) { EXPECT_NE(qobject_cast<TFormUpload*>(d), nullptr) << d->metaObject()->className(); };
  }

  TFormMain* main_ = nullptr;
  QString project_;
  fs::path medium_, exports_;
  std::unique_ptr<test::InProcessPlc> plc_;
  // The class names of the dialogs shown, in order, the message box texts, and the file names the
  // save dialog proposed before they were rewritten.
  QStringList dialogs_, messages_, saveAsked_;
  // When empty, any dialog makes the test fail.
  std::function<void(QDialog*)> answer_;
};

}  // namespace kvtest::archmode
