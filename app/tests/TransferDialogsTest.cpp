// The transfer dialogs against the soft PLC with a folder as its data medium:
// reads, chained reads, record downloads, deletes, renames and copies, the
// visualization binary with and without PIN, and links that fail or drop.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <memory>

#include "GuiTest.h"
#include "app/dialogs/FormPass.h"
#include "archives/TransferFiles.h"
#include "archives/ui/FormDownload.h"
#include "archives/ui/FormUpload.h"
#include "tests/support/InProcessPlc.h"
#include "tools/plcsim/tests/PlcSimTestConfig.h"

using namespace kv;
namespace fs = std::filesystem;

namespace {

using kvtest::WaitFor;

// Bytes as hex pairs separated by spaces, the form used for the contents of a simulated block.
std::string HexOf(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }

// Deterministic filler where byte i is (i*31 + seed) mod 256, so Pattern(3, 1) is 01 20 3F.
// Different seeds give different contents, which shows which file arrived.
QByteArray Pattern(int n, int seed) {
  QByteArray b(n, '\0');
  for (int i = 0; i < n; ++i) b[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return b;
}

// Creates the parent folders and writes raw bytes; used to place files on the simulated data
// medium.
void WriteFile(const fs::path& p, const QByteArray& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.constData(), bytes.size());
}

// A missing file reads as an empty array.
QByteArray ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), {});
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Every file and folder below dir as a path relative to it, sorted so that listings compare the
// same whatever order the traversal took.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

// What one run of a dialog looked like when it ended.
struct Seen {
  // The status text at the moment the watch ended.
  QString status;
  // Caption of the close button at that moment; the language test checks it.
  QString close;
  // True when the dialog hid without the test clicking Close.
  bool closedByItself = false;
  // True when the busy animation was no longer visible.
  bool busyHidden = false;
  std::vector<QString> texts;  // every status text, in order
};

// Fixture pairing the application with an in-process simulated PLC whose data medium is a fresh
// folder; local_ is a separate fresh folder for files saved on this side.
class Transfer : public kvtest::AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    medium_ = kvtest::FreshFolder("medium");
    local_ = kvtest::FreshFolder("local");
  }
  void TearDown() override {
    plc_.reset();
    AppFixture::TearDown();
  }
  // Builds the simulator configuration from the shared base, then sets the PDU size and the medium
  // folder; a smaller PDU splits a file into more pieces. Each key in extra replaces the whole
  // top-level entry, so a medium given there must repeat the folder, as the device-error test
  // does.
  void StartPlc(const nlohmann::json& extra = nlohmann::json::object(), int pdu = 960) {
    auto j = plcsim::test::BaseConfig();
    j["cpu"]["pdu_size"] = pdu;
    j["medium"] = {{"folder", medium_.string()}};
    for (auto& [k, v] : extra.items()) j[k] = v;
    plc_ = std::make_unique<test::InProcessPlc>(j);
  }
  // Answers the dialogs of one run: PIN dialogs get `pin` (empty: cancel);
  // the transfer dialog is watched until it closes or shows its end, and
  // then closed with its button.
  void Answer(const std::string& pin = {}) {
    // Reset for each run, so values from an earlier dialog cannot leak into the checks.
    seen_ = Seen{};
    // The hook receives each modal dialog as it opens. A PIN dialog is answered and the hook
    // returns; anything else must be a transfer dialog.
    SetModalDialogHook([this, pin](QDialog* d) {
      if (auto* pass = qobject_cast<TFormPass*>(d)) {
        ++pinDialogs_;
        if (pin.empty()) {
          pass->btCancel->click();
        } else {
          QTest::keyClicks(pass->edPin, QString::fromStdString(pin));
          pass->btOk->click();
        }
        return;
      }
      auto* t = qobject_cast<TFormTransfer*>(d);
      ASSERT_NE(t, nullptr) << d->objectName().toStdString();
      // Polls the dialog and appends the status text only when it differs from the last one
      // recorded. The watch ends when the dialog hides, or when it shows its end state: busy
      // animation hidden and Close enabled.
      WaitFor([&] {
        if (seen_.texts.empty() || seen_.texts.back() != t->lbStatus->text()) seen_.texts.push_back(t->lbStatus->text());
        return !t->isVisible() || (t->aniBusy->isHidden() && t->btClose->isEnabled());
      });
      seen_.status = t->lbStatus->text();
      seen_.close = t->btClose->text();
      seen_.busyHidden = !t->aniBusy->isVisible();
      seen_.closedByItself = !t->isVisible();
      // A dialog that has finished but stays open is waiting for the user, so the test clicks
      // Close to let the modal run return.
      if (t->isVisible()) t->btClose->click();
    });
  }
  QString Address() const { return QStringLiteral("127.0.0.1"); }
  // The port the simulator listens on; valid only while plc_ exists.
  int Port() const { return plc_->port(); }

  fs::path medium_, local_;
  std::unique_ptr<test::InProcessPlc> plc_;
  Seen seen_;
  int pinDialogs_ = 0;
};

TEST_F(Transfer, TheDialogsAreTheProgramsLongLivedOnes) {
  ASSERT_NE(FormUpload(), nullptr);
  ASSERT_NE(FormDownload(), nullptr);
  EXPECT_EQ(FormUpload()->objectName(), "FormUpload");
  EXPECT_EQ(FormDownload()->objectName(), "FormDownload");
  EXPECT_FALSE(FormUpload()->isVisible());
  // A title without window buttons; the read-in dialog stays on top.
  for (TFormTransfer* form : {static_cast<TFormTransfer*>(FormUpload()), static_cast<TFormTransfer*>(FormDownload())}) {
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint) << form->objectName().toStdString();
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint | Qt::WindowSystemMenuHint))
        << form->objectName().toStdString();
  }
  EXPECT_TRUE(FormUpload()->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(FormDownload()->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(Transfer, ReadsAnArchiveFile) {
  const QByteArray alarms = Pattern(5000, 1);
  WriteFile(medium_ / "alarm.bin", alarms);
  // Several pieces, slow enough for the watcher to see each text.
  StartPlc({{"faults", {{"delay_ms", 40}}}}, 240);
  Answer();
  TFormUpload* up = FormUpload();
  // Result 1 with ErrorState 0 is success, and the stream holds all 5000 bytes.
  EXPECT_EQ(up->ReadInAlarms(Address(), Port()), 1);
  EXPECT_EQ(up->ErrorState(), 0);
  EXPECT_EQ(up->Stream(), alarms);
  // On success, and with no handler set, the dialog closes by itself.
  EXPECT_TRUE(seen_.closedByItself);
  EXPECT_EQ(seen_.status, "Successfully loaded.");
  EXPECT_EQ(up->windowTitle(), "Read in alarm archive");
  auto shown = [&](const char* text) {
    return std::find(seen_.texts.begin(), seen_.texts.end(), text) != seen_.texts.end();
  };
  EXPECT_TRUE(shown("Connecting to '127.0.0.1' ..."));
  // The count grows with each piece; the last one is followed at once by the end.
  int pieces = 0;
  // Counts the status texts that start with the progress wording; each is a distinct step because
  // the watcher drops repeats, so two or more show the file arrived in several pieces.
  for (const QString& t : seen_.texts) pieces += t.startsWith("Reading in archive file (received ");
  EXPECT_GE(pieces, 2);
  EXPECT_TRUE(seen_.busyHidden);
}

TEST_F(Transfer, EveryReadNamesItsDevicePath) {
  WriteFile(medium_ / "event.bin", "events");
  WriteFile(medium_ / "trend_3.bin", "trend three");
  WriteFile(medium_ / "Recipes" / "Mix" / "R1.rec", "record one");
  WriteFile(medium_ / "UserData" / "log.csv", "a;b");
  StartPlc();
  TFormUpload* up = FormUpload();
  const QString a = Address();
  const int p = Port();
  // Each read fetches a different file from the medium as laid out above: the event archive, trend
  // 3, record R1 in recipe folder Mix, and a file in UserData.
  const struct {
    std::function<int()> run;
    const char* caption;
    QByteArray bytes;
  } cases[] = {
      {[&] { return up->ReadInEvents(a, p); }, "Read in event archive", "events"},
      {[&] { return up->ReadInTrend(a, p, 3); }, "Read in trend archive", "trend three"},
      {[&] { return up->ReadInRecord(a, p, "Mix", "R1"); }, "Read in recipe record file", "record one"},
      {[&] { return up->ReadInDataFile(a, p, "log.csv"); }, "Read in data archive file", "a;b"},
  };
  for (const auto& c : cases) {
    Answer();
    EXPECT_EQ(c.run(), 1) << c.caption << ": " << seen_.status.toStdString();
    EXPECT_EQ(up->Stream(), c.bytes) << c.caption;
    EXPECT_EQ(up->windowTitle(), c.caption);
  }
  // Listings and the information record come back as the device sends them.
  for (auto run : {std::function<int()>([&] { return up->ReadInRecordList(a, p, "Mix"); }),
                   std::function<int()>([&] { return up->ReadInDataList(a, p); }),
                   std::function<int()>([&] { return up->ReadInFileInfo(a, p, "event.bin"); })}) {
    Answer();
    EXPECT_EQ(run(), 1) << seen_.status.toStdString();
    EXPECT_FALSE(up->Stream().isEmpty());
  }
  // The last read of the loop is the file information request, whose record is 16 bytes.
  EXPECT_EQ(up->Stream().size(), 16);  // the file information record
}

TEST_F(Transfer, MissingArchiveIsNotAnError) {
  StartPlc();
  TFormUpload* up = FormUpload();
  // Without a handler the dialog waits for the user.
  Answer();
  // Result 2 with ErrorState 0: a missing file ends the run without counting as an error, and the
  // dialog stays open for the user.
  EXPECT_EQ(up->ReadInAlarms(Address(), Port()), 2);
  EXPECT_EQ(up->ErrorState(), 0);
  EXPECT_TRUE(up->Stream().isEmpty());
  EXPECT_EQ(seen_.status, "Archive file not found");
  EXPECT_FALSE(seen_.closedByItself);
  EXPECT_TRUE(seen_.busyHidden);
  // A handler, even one that does nothing, is told and the dialog closes by itself.
  int calls = 0;
  // Any handler, called with the file name and an empty stream, makes the dialog close by itself.
  up->OnFileReceived = [&](const QString& name, QByteArray& stream, bool&) {
    ++calls;
    EXPECT_EQ(name, "alarm.bin");
    EXPECT_TRUE(stream.isEmpty());
  };
  Answer();
  EXPECT_EQ(up->ReadInAlarms(Address(), Port()), 2);
  // Cleared because the dialogs outlive the test and the lambda captures locals.
  up->OnFileReceived = nullptr;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(up->ErrorState(), 0);
  EXPECT_TRUE(seen_.closedByItself);
  EXPECT_EQ(seen_.status, "Archive file not found");
}

TEST_F(Transfer, OneRunReadsSeveralTrends) {
  WriteFile(medium_ / "trend_1.bin", "first");
  WriteFile(medium_ / "trend_2.bin", "second");
  StartPlc();
  TFormUpload* up = FormUpload();
  std::vector<std::pair<QString, QByteArray>> got;
  // Setting repeat together with a new trend number makes the same run fetch another file. Trends
  // 2 and 3 are requested this way. The missing third still reaches the handler with an empty
  // stream, and the run ends with result 2.
  up->OnFileReceived = [&](const QString& name, QByteArray& stream, bool& repeat) {
    got.emplace_back(name, stream);
    const int next = static_cast<int>(got.size()) + 1;
    if (next <= 3) {
      up->SetTrendFile(next);
      repeat = true;
    }
  };
  Answer();
  EXPECT_EQ(up->ReadInTrend(Address(), Port(), 1), 2);  // the third one is missing
  up->OnFileReceived = nullptr;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(QString("trend_1.bin"), QByteArray("first")));
  EXPECT_EQ(got[1], std::make_pair(QString("trend_2.bin"), QByteArray("second")));
  EXPECT_EQ(got[2], std::make_pair(QString("trend_3.bin"), QByteArray()));
  EXPECT_EQ(up->ErrorState(), 0);
}

TEST_F(Transfer, DeviceErrorsOfAReadHaveTheirTexts) {
  const struct {
    nlohmann::json medium;
    const char* text;
    int state;
  } cases[] = {
      {{{"present", false}}, "SD card not inserted in remote device.", -7},
      {{{"disabled_services", {"file_read"}}}, "Remote device does not support read in service.", -5},
  };
  // Each case gets its own simulator, because the medium settings are part of its start
  // configuration.
  for (const auto& c : cases) {
    auto m = c.medium;
    m["folder"] = medium_.string();
    StartPlc({{"medium", m}});
    Answer();
    EXPECT_EQ(FormUpload()->ReadInAlarms(Address(), Port()), 2) << c.text;
    EXPECT_EQ(seen_.status, c.text);
    EXPECT_EQ(FormUpload()->ErrorState(), c.state) << c.text;
    EXPECT_FALSE(seen_.closedByItself);
    plc_.reset();
  }
}

TEST_F(Transfer, ALinkDroppedMidwayLeavesNoLocalFile) {
  WriteFile(medium_ / "alarm.bin", Pattern(6000, 2));
  // The setup and the read request are answered; the first follow-up drops the link.
  StartPlc({{"faults", {{"close_after_pdus", 2}}}}, 240);
  TFormUpload* up = FormUpload();
  int saved = 0;
  up->OnFileReceived = [&](const QString& name, QByteArray& stream, bool&) {
    // Counts successful saves. Zero saves and an empty local_ show that no partial file reached
    // the disk.
    saved += SaveDeviceFile(local_.string(), name.toStdString(), stream.toStdString()) == 0;
  };
  Answer();
  EXPECT_EQ(up->ReadInAlarms(Address(), Port()), 2);
  up->OnFileReceived = nullptr;
  EXPECT_EQ(seen_.status, "Connection is disconnected.");
  EXPECT_EQ(up->ErrorState(), -4);
  // The first piece had arrived before the link went.
  EXPECT_GT(up->Stream().size(), 0);
  EXPECT_LT(up->Stream().size(), 6000);
  EXPECT_EQ(saved, 0);
  EXPECT_TRUE(Names(local_).empty());
}

TEST_F(Transfer, AReadLargerThanTheLimitIsRefused) {
  WriteFile(medium_ / "event.bin", Pattern(5000, 7));
  StartPlc({}, 240);
  TFormUpload* up = FormUpload();
  // With a limit below the 5000-byte file, the read fails with -5 after at most 1000 bytes. The
  // default limit is set back at once, so later uses of the long-lived dialog are unaffected.
  up->SetReceiveLimit(1000);
  Answer();
  const int result = up->ReadInEvents(Address(), Port());
  up->SetReceiveLimit(TFormUpload::kDefaultReceiveLimit);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(seen_.status, "Could not read in archive file.");
  EXPECT_EQ(up->ErrorState(), -5);
  EXPECT_LE(up->Stream().size(), 1000);
  // The same file within the limit.
  Answer();
  EXPECT_EQ(up->ReadInEvents(Address(), Port()), 1);
  EXPECT_EQ(up->Stream().size(), 5000);
}

TEST_F(Transfer, ConnectionFailuresHaveTheirTexts) {
  StartPlc();
  const int port = Port();
  plc_.reset();  // nothing listens there now
  Answer();
  EXPECT_EQ(FormUpload()->ReadInAlarms(Address(), port), 2);
  EXPECT_EQ(seen_.status, "Could not connect to '127.0.0.1.'");
  EXPECT_EQ(FormUpload()->ErrorState(), -3);
  Answer();
  EXPECT_EQ(FormDownload()->DeleteMessageArchive(Address(), port, true), 2);
  EXPECT_EQ(seen_.status, "Could not connect to '127.0.0.1.'");
  EXPECT_EQ(FormDownload()->ErrorState(), -3);
  Answer();
  // The .invalid top-level domain never resolves, which gives ErrorState -2 with the name on a
  // second line.
  EXPECT_EQ(FormUpload()->ReadInEvents("no.such.host.invalid", port), 2);
  EXPECT_EQ(seen_.status, "Invalid address.\r\n'no.such.host.invalid'");
  EXPECT_EQ(FormUpload()->ErrorState(), -2);
}

TEST_F(Transfer, RecordDownloadRunsItsThreeSteps) {
  const QByteArray record = Pattern(3000, 3);
  // Runs twice, once with the recipe folder already on the medium and once without. R7.rec must
  // arrive in both cases.
  for (bool foldersExist : {true, false}) {
    fs::remove_all(medium_ / "Recipes");
    if (foldersExist) fs::create_directories(medium_ / "Recipes" / "Mix");
    StartPlc({}, 240);
    TFormDownload* down = FormDownload();
    int done = 0;
    down->OnFileDone = [&](QString& first, QString&, QString& folder, bool&, QByteArray&) {
      ++done;
      EXPECT_EQ(first, "R7");
      EXPECT_EQ(folder, "Mix");
    };
    // AutoClose lets the dialog close after success without a click.
    down->AutoClose = true;
    Answer();
    EXPECT_EQ(down->DownloadRecord(Address(), Port(), "Mix", "R7", record), 1) << seen_.status.toStdString();
    down->OnFileDone = nullptr;
    down->AutoClose = false;
    // Step 2 is the last of the three steps, counted from 0.
    EXPECT_EQ(down->Step(), 2);
    EXPECT_EQ(down->ErrorState(), 0);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(seen_.closedByItself);
    EXPECT_EQ(down->windowTitle(), "Download recipe record file");
    EXPECT_EQ(ReadFile(medium_ / "Recipes" / "Mix" / "R7.rec"), record) << foldersExist;
    EXPECT_EQ(plc_->CountLinesWhenAtLeast("operation 1 ", 2), 2) << foldersExist;
    plc_.reset();
  }
}

TEST_F(Transfer, WithoutAutoCloseTheUserClosesAfterSuccess) {
  StartPlc();
  // The device does not make the folder of a file.
  Answer();
  // The backslash separates folder and file name. With UserData absent, the download fails.
  EXPECT_EQ(FormDownload()->DownloadArchiveFile(Address(), Port(), "UserData\\new.csv", "x;y"), 2);
  EXPECT_EQ(seen_.status, "Could not download archive file.");
  fs::create_directories(medium_ / "UserData");
  Answer();
  EXPECT_EQ(FormDownload()->DownloadArchiveFile(Address(), Port(), "UserData\\new.csv", "x;y"), 1);
  // Without AutoClose the dialog stays open after success, and Answer clicks Close.
  EXPECT_FALSE(seen_.closedByItself);
  EXPECT_EQ(seen_.status, "Successful downloaded.");
  EXPECT_EQ(ReadFile(medium_ / "UserData" / "new.csv"), "x;y");
}

TEST_F(Transfer, DeletesRenamesAndCopiesOnTheDevice) {
  WriteFile(medium_ / "alarm.bin", "a");
  WriteFile(medium_ / "trend_4.bin", "t");
  WriteFile(medium_ / "UserData" / "d1.csv", "d1");
  WriteFile(medium_ / "UserData" / "d2.csv", "d2");
  WriteFile(medium_ / "Recipes" / "Mix" / "R1.rec", "r1");
  StartPlc();
  TFormDownload* down = FormDownload();
  const QString a = Address();
  const int p = Port();
  const struct {
    std::function<int()> run;
    const char* caption;
    const char* text;
  } cases[] = {
      {[&] { return down->DeleteMessageArchive(a, p, true); }, "Delete archive file",
       "Archive file successfully deleted."},
      {[&] { return down->DeleteTrendArchive(a, p, 4); }, "Delete archive file", "Archive file successfully deleted."},
      {[&] { return down->RenameArchive(a, p, "d1.csv", "d3.csv"); }, "Rename the archive file",
       "Archive file successfully renamed."},
      {[&] { return down->CopyArchive(a, p, "d2.csv", "d4.csv"); }, "Copy the archive file",
       "Archive file successfully copied."},
      {[&] { return down->DeleteArchive(a, p, "d2.csv"); }, "Delete archive file", "Archive file successfully deleted."},
      {[&] { return down->CopyRecord(a, p, "Mix", "R1", "R2"); }, "Copy the recipe record file",
       "Record file successfully copied."},
      {[&] { return down->RenameRecord(a, p, "Mix", "R1", "R3"); }, "Rename the recipe record file",
       "Record file successfully renamed."},
      {[&] { return down->DeleteRecord(a, p, "Mix", "R2"); }, "Delete recipe record file",
       "Record file successfully deleted."},
  };
  // The cases run in order on the same medium, so each sees what the earlier ones did. d1 becomes
  // d3, d2 is copied to d4 and then deleted, R1 is copied to R2 and renamed to R3, and R2 is
  // deleted.
  for (const auto& c : cases) {
    Answer();
    EXPECT_EQ(c.run(), 1) << c.text << ": " << seen_.status.toStdString();
    EXPECT_EQ(seen_.status, c.text);
    EXPECT_EQ(down->windowTitle(), c.caption);
  }
  // Only the folders, R3, d3 and d4 remain; the alarm and trend files were deleted by the first
  // two cases.
  EXPECT_EQ(Names(medium_), (std::vector<std::string>{"Recipes", "Recipes/Mix", "Recipes/Mix/R3.rec", "UserData",
                                                      "UserData/d3.csv", "UserData/d4.csv"}));
  // The device's refusals.
  const struct {
    std::function<int()> run;
    const char* text;
    int state;
  } refusals[] = {
      {[&] { return down->DeleteMessageArchive(a, p, false); }, "Could not delete archive file.", -11},
      {[&] { return down->RenameArchive(a, p, "d3.csv", "d4.csv"); }, "Archive with name 'd3.csv' exists already.", -9},
      {[&] { return down->CopyRecord(a, p, "Mix", "R3", "R3"); }, "The recipe record with name 'R3' exists already.",
       -9},
      {[&] { return down->DeleteRecord(a, p, "Nope", "R1"); }, "Could not delete archive file.", -11},
  };
  // Each refusal gives result 2 and its own ErrorState: -11 when the device could not delete, and
  // -9 when the target name is already taken.
  for (const auto& c : refusals) {
    Answer();
    EXPECT_EQ(c.run(), 2) << c.text;
    EXPECT_EQ(seen_.status, c.text);
    EXPECT_EQ(down->ErrorState(), c.state) << c.text;
  }
}

TEST_F(Transfer, OneRunDeletesSeveralArchives) {
  for (const char* n : {"a.csv", "b.csv", "c.csv"}) WriteFile(medium_ / "UserData" / n, n);
  StartPlc();
  TFormDownload* down = FormDownload();
  QStringList rest = {"b.csv", "c.csv"};
  // After each delete the handler supplies the next name and asks for a repeat. Once the list is
  // empty it leaves repeat alone, and the run ends.
  down->OnFileDone = [&](QString& first, QString&, QString&, bool& repeat, QByteArray&) {
    if (rest.isEmpty()) return;
    first = rest.takeFirst();
    repeat = true;
  };
  Answer();
  EXPECT_EQ(down->DeleteArchive(Address(), Port(), "a.csv"), 1);
  down->OnFileDone = nullptr;
  // Only the emptied UserData folder remains.
  EXPECT_EQ(Names(medium_), std::vector<std::string>{"UserData"});
}

TEST_F(Transfer, VisuBinaryTriesBothBlocksInOrder) {
  const QByteArray first = Pattern(4000, 4), second = Pattern(3000, 5);
  // A simulated block of type 0F with the given number and contents.
  auto block = [](int number, const QByteArray& bytes) {
    return nlohmann::json{{"type", "0F"}, {"number", number}, {"bytes", HexOf(bytes)}};
  };
  const struct {
    nlohmann::json blocks;
    int result;
    QByteArray bytes;
    const char* text;
  } cases[] = {
      {nlohmann::json::array({block(20550, first), block(18000, second)}), 1, first, "Successfully loaded."},
      {nlohmann::json::array({block(18000, second)}), 1, second, "Successfully loaded."},
      {nlohmann::json::array(), 2, QByteArray(), "Visualization binary is not available in the device."},
  };
  // With both blocks, block 20550 is tried first and wins. With only block 18000, the upload falls
  // back to it. With neither, the text says the binary is missing.
  for (const auto& c : cases) {
    StartPlc({{"blocks", c.blocks}});
    Answer();
    EXPECT_EQ(FormUpload()->UploadVisuBinary(Address(), Port()), c.result) << c.text;
    EXPECT_EQ(seen_.status, c.text);
    EXPECT_EQ(FormUpload()->windowTitle(), "Upload visualization binary");
    if (c.result == 1) {
      EXPECT_EQ(FormUpload()->Stream(), c.bytes) << c.text;
    }
    plc_.reset();
  }
  // Both were asked for, the second last.
  EXPECT_EQ(FormUpload()->VisuBlock(), 18000);
  EXPECT_EQ(FormUpload()->ErrorState(), -5);
}

TEST_F(Transfer, ProtectedBinaryAsksForThePin) {
  const QByteArray bin = Pattern(2500, 6);
  StartPlc({{"blocks", nlohmann::json::array({{{"type", "0F"}, {"number", 20550}, {"bytes", HexOf(bin)},
                                                {"pin", "4711"}}})}});
  // The PIN dialog appears once per upload, and the right PIN gives success.
  Answer("4711");
  EXPECT_EQ(FormUpload()->UploadVisuBinary(Address(), Port()), 1) << seen_.status.toStdString();
  EXPECT_EQ(pinDialogs_, 1);
  // A wrong PIN.
  Answer("1234");
  EXPECT_EQ(FormUpload()->UploadVisuBinary(Address(), Port()), 2);
  EXPECT_EQ(seen_.status, "PIN code is invalid.");
  // Cancelled: modal result 2 and the upload's failure text.
  pinDialogs_ = 0;
  Answer();
  // Cancelling the PIN dialog ends with result 2, while the transfer dialog stays open showing the
  // upload's failure text.
  EXPECT_EQ(FormUpload()->UploadVisuBinary(Address(), Port()), 2);
  EXPECT_EQ(pinDialogs_, 1);
  EXPECT_EQ(seen_.status, "Could not upload visualization binary.");
  EXPECT_FALSE(seen_.closedByItself);
}

TEST_F(Transfer, ResultTextsOfTheReads) {
  const struct {
    int result;
    bool connected;
    const char* text;
    int state;
  } cases[] = {
      {0, true, "Successfully loaded.", 0},
      {0x8104, true, "Remote device does not support read in service.", -5},
      {0x8404, true, "Not enough resource in remote device.", -6},
      {0xD0A5, true, "Invalid request", -5},
      {0xD804, true, "Invalid parameter in request", -5},
      {0xF001, true, "SD card not inserted in remote device.", -7},
      {0xF002, true, "Archive file not found", 0},
      {-1, false, "Could not connect to '10.0.0.9.'", -3},
      {-1, true, "Connection is disconnected.", -4},
      {0x1234, true, "Could not read in archive file.", -5},
  };
  // ReadResultText is static, and state starts at 99 so every case must overwrite it. Result -1
  // gives different texts depending on whether the link had been made. Among the device results,
  // only the missing-file one gives state 0.
  for (const auto& c : cases) {
    int state = 99;
    EXPECT_EQ(TFormUpload::ReadResultText(c.result, c.connected, "10.0.0.9", &state), c.text) << c.result;
    EXPECT_EQ(state, c.state) << c.result;
  }
}

TEST_F(Transfer, ResultTextsOfTheBinaryUpload) {
  const struct {
    int result;
    bool connected;
    const char* text;
  } cases[] = {
      {0xD206, true, "PIN code is invalid."},
      {0xD240, true, "Visualization binary upload is not enabled."},
      {0x8104, true, "Remote device does not support read in service."},
      {0x8404, true, "Not enough resource in remote device."},
      {0xD0A2, true, "Not enough resource in remote device."},
      {0xD0A5, true, "Invalid request"},
      {0xD804, true, "Invalid parameter in request"},
      {0xF001, true, "SD card not inserted in remote device."},
      {0xF002, true, "Archive file not found"},
      {-5, false, "Could not connect to '10.0.0.9.'"},
      {-5, true, "Connection is disconnected."},
      {-3, false, "Invalid address.\r\n'10.0.0.9'"},
      {0x1234, true, "Could not upload visualization binary."},
  };
  for (const auto& c : cases) {
    int state = 0;
    EXPECT_EQ(TFormUpload::VisuResultText(c.result, c.connected, "10.0.0.9", &state), c.text) << c.result;
    // Only checks that some non-zero state is set. The texts match the read's texts except for the
    // PIN and enable results.
    EXPECT_NE(state, 0) << c.result;
  }
}

TEST_F(Transfer, ResultTextsOfTheDeviceChanges) {
  using Op = TFormDownload::Operation;
  const struct {
    Op op;
    int result;
    const char* text;
    int state;
  } cases[] = {
      {Op::RecordDownload, 0, "Successful downloaded.", 0},
      {Op::FileDownload, 0, "Successful downloaded.", 0},
      {Op::RecordDelete, 0, "Record file successfully deleted.", 0},
      {Op::ArchiveDelete, 0, "Archive file successfully deleted.", 0},
      {Op::RecordRename, 0, "Record file successfully renamed.", 0},
      {Op::ArchiveRename, 0, "Archive file successfully renamed.", 0},
      {Op::RecordCopy, 0, "Record file successfully copied.", 0},
      {Op::ArchiveCopy, 0, "Archive file successfully copied.", 0},
      {Op::FileDownload, 0x8104, "Remote device does not support downloading archive.", -5},
      {Op::ArchiveDelete, 0x8104, "Remote device does not support deleting archive.", -5},
      {Op::RecordRename, 0x8104, "Remote device does not support renaming archive.", -5},
      {Op::ArchiveCopy, 0x8104, "Remote device does not support coping archive.", -5},
      {Op::RecordCopy, 0x8404, "Not enough resource in remote device.", -6},
      {Op::RecordDelete, 0xD0A5, "Invalid request", -5},
      {Op::RecordDelete, 0xD804, "Invalid parameter in request", -5},
      {Op::ArchiveRename, 0xF001, "SD card not inserted in remote device.", -7},
      {Op::RecordDownload, 0xF002, "Could not download archive file.", -11},
      {Op::RecordDelete, 0xF002, "Could not delete archive file.", -11},
      {Op::ArchiveRename, 0xF002, "Could not rename archive file.", -11},
      {Op::RecordCopy, 0xF002, "Could not copy archive file.", -11},
      {Op::FileDownload, 0xF003, "SD card is full", -8},
      {Op::ArchiveCopy, 0xF003, "SD card is full", -8},
      {Op::ArchiveDelete, 0xF003, "Could not delete archive file.", -5},
      {Op::RecordDownload, 0xF004, "The recipe record with name 'N1' exists already.", -9},
      {Op::RecordRename, 0xF004, "The recipe record with name 'N1' exists already.", -9},
      {Op::FileDownload, 0xF004, "File with name 'N1' exists already.", -9},
      {Op::ArchiveCopy, 0xF004, "Archive with name 'N1' exists already.", -9},
      {Op::RecordCopy, 0xF006, "The recipe record 'N1' is not found.", -12},
      {Op::ArchiveDelete, 0xF006, "The archive 'N1' is not found.", -12},
      {Op::FileDownload, 0xF006, "Could not download archive file.", -5},
      {Op::ArchiveCopy, -1, "Connection is disconnected.", -4},
      {Op::ArchiveCopy, 0x4242, "Could not copy archive file.", -5},
  };
  // N1 appears only in the texts for a name already taken or not found. The same device result
  // gives different texts and states depending on the operation.
  for (const auto& c : cases) {
    int state = 99;
    EXPECT_EQ(TFormDownload::ResultText(c.op, c.result, true, "N1", "10.0.0.9", &state), c.text)
        << static_cast<int>(c.op) << " " << c.result;
    EXPECT_EQ(state, c.state) << static_cast<int>(c.op) << " " << c.result;
  }
  // Not connected gives the connect failure and state -3.
  int state = 0;
  EXPECT_EQ(TFormDownload::ResultText(Op::RecordDelete, -1, false, "N1", "10.0.0.9", &state),
            "Could not connect to '10.0.0.9.'");
  EXPECT_EQ(state, -3);
}

TEST_F(Transfer, TextsFollowTheLanguage) {
  // Copies a built German module next to the fixture's executable, so ActivateLanguage can find
  // it.
  fs::copy_file(kvtest::BuiltModule("DEU"), exeDir_ / "kestralview.DEU");
  ASSERT_TRUE(ActivateLanguage("DEU"));
  StartPlc();
  Answer();
  FormUpload()->ReadInAlarms(Address(), Port());
  // English is restored right after the run, so later tests see English texts; the captured status
  // and caption are already in German.
  ActivateLanguage("ENU");
  EXPECT_EQ(seen_.status, "Archivdatei nicht gefunden");
  EXPECT_EQ(seen_.close, "&Schließen");
}

}  // namespace
