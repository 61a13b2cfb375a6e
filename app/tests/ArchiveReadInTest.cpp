// The archive mode end to end: the real frame in the main window reads trend
// archives, recipe records and data archives from the soft PLC's data medium
// through the read-in and download dialogs, shows them in the viewers,
// exports a trend and deletes a record on the device.
#include "app/tests/ArchiveModeFixture.h"

using namespace kv;
using namespace kvtest::archmode;
using kv::test::Json;
using kvtest::WaitFor;
namespace fs = std::filesystem;

namespace {

class ArchiveReadIn : public ArchiveModeTest {};

TEST_F(ArchiveReadIn, TrendArchiveIsDrawnAndItsExportEqualsTheBuildersText) {
  PutTankArchive();
  const std::vector<uint8_t> onMedium = ReadFile(medium_ / "trend_3.bin");
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(frame->acTrendUpload->isEnabled());

  ExpectSelfClosingUpload();
  frame->acTrendUpload->trigger();
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  ASSERT_NE(frame->Root(), nullptr);
  auto* trends = dynamic_cast<TKVTrends*>(frame->Root()->FindKind(kArchKindTrends));
  ASSERT_NE(trends, nullptr);
  // Both trends in one run of the dialog; the medium has no archive of Mixer.
  ASSERT_EQ(trends->Count, 2);
  TKVTrend* tank = trends->Trend(0);
  ASSERT_EQ(tank->TrendId, 3);
  ASSERT_EQ(trends->Trend(1)->TrendId, 5);
  EXPECT_FALSE(trends->Trend(1)->CanExport());
  EXPECT_EQ(tank->SourceKind, kArchSourceDevice);
  EXPECT_EQ(tank->FileSize, int32_t(onMedium.size()));
  // The trend with data is selected and drawn: three samples, oldest first.
  EXPECT_EQ(frame->Archives->SelectedItem(), tank);
  auto* viewer = qobject_cast<TFrameTrendArchive*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(viewer, nullptr);
  TPFTrendGraph* graph = viewer->Graph();
  ASSERT_EQ(graph->GetSamples(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(graph->GetSample(i)->stamp[5], 0x10 * i);
    EXPECT_EQ(graph->GetSample(i)->values, std::vector<int32_t>{kTankValues[i]});
  }
  EXPECT_EQ(graph->GetAxisLabel(0), QStringLiteral("Level"));

  // Export: the dialog's choices go into the builder; the file holds its text.
  ASSERT_TRUE(frame->acTrendExport->isEnabled());
  archives::ExportOptions chosen;
  bool shown = false;
  answer_ = [&](QDialog* d) {
    auto* form = qobject_cast<TFormTrdExport*>(d);
    ASSERT_NE(form, nullptr) << d->metaObject()->className();
    shown = true;
    chosen = form->Options();
    form->btnOk->click();
  };
  frame->acTrendExport->trigger();
  ASSERT_TRUE(shown);
  ASSERT_EQ(saveAsked_, QStringList{QStringLiteral("Tank.csv")});

  trends::ArchiveContents contents;
  ASSERT_TRUE(trends::ReadArchive(onMedium, &contents));
  TKVPictoformRT* rt = frame->Runtime();
  const auto def = rt->FindTrendDefinition(3);
  ASSERT_TRUE(def.has_value());
  archives::TrendExport source;
  source.trendId = 3;
  source.archive = &contents;
  source.dataType = def->dataType;
  for (const auto& c : def->channels) {
    source.decimals.push_back(c.decimals);
    source.channelTexts.push_back(rt->GetTrendChannelText(c, rt->GetLanguage()));
  }
  const std::u16string text = archives::TrendText(source, chosen);
  ASSERT_NE(text.find(u"1234567.89"), std::u16string::npos);
  const std::string encoded = archives::EncodeExportText(text);
  EXPECT_EQ(ReadFile(exports_ / "Tank.csv"), std::vector<uint8_t>(encoded.begin(), encoded.end()));
}

TEST_F(ArchiveReadIn, ATrendMissingOnTheDeviceIsSkippedAndTheNextOneRead) {
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  // Only Mixer (id 5) has an archive on the medium: two samples.
  const auto def = frame->Runtime()->FindTrendDefinition(5);
  ASSERT_TRUE(def.has_value());
  std::vector<uint8_t> ring(4 * size_t(def->recordSize), 0);
  for (size_t k = 0; k < 2; ++k) {
    uint8_t* r = ring.data() + k * def->recordSize;
    const uint8_t stamp[8] = {0x26, 0x12, 0x13, 0x09, 0x00, uint8_t(k), 0, 1};
    std::copy(stamp, stamp + 8, r);
    r[8] = 60;
    r[10] = uint8_t(10 + k);
  }
  const trends::ArchiveTarget target{5, 1, def->recordSize, 60, 4};
  const std::string bin = (medium_ / trends::ArchiveFileName(5)).string();
  ASSERT_EQ(trends::AppendToArchive(bin.c_str(), target, ring, 4, 0, 2), trends::WriteResult::kOk);

  // One run of the read-in dialog, which closes by itself after the last file.
  ExpectSelfClosingUpload();
  frame->acTrendUpload->trigger();
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  ASSERT_NE(frame->Root(), nullptr);
  auto* trends = dynamic_cast<TKVTrends*>(frame->Root()->FindKind(kArchKindTrends));
  ASSERT_NE(trends, nullptr);
  ASSERT_EQ(trends->Count, 2);
  EXPECT_FALSE(trends->Trend(0)->CanExport());
  TKVTrend* mixer = trends->Trend(1);
  EXPECT_TRUE(mixer->CanExport());
  EXPECT_EQ(mixer->FileSize, int32_t(std::filesystem::file_size(bin)));
  EXPECT_EQ(frame->Archives->SelectedItem(), mixer);
  auto* viewer = qobject_cast<TFrameTrendArchive*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(viewer, nullptr);
  ASSERT_EQ(viewer->Graph()->GetSamples(), 2);
  EXPECT_EQ(viewer->Graph()->GetSample(1)->values, std::vector<int32_t>{11});
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'|').toStdString();
}

TEST_F(ArchiveReadIn, RecipeRecordsAreListedAndOneIsDeletedOnTheDevice) {
  const fs::path bread = medium_ / "Recipes" / "Bread";
  WriteFile(bread / "Monday.rec", Bread(50));
  WriteFile(bread / "Tuesday.rec", Bread(60));
  WriteFile(bread / "Wednesday.rec", Bread(70));
  fs::create_directories(medium_ / "Recipes" / "Cake");
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);

  // Both recipes' lists in one run of the read-in dialog.
  ExpectSelfClosingUpload();
  frame->acRecipeUpload->trigger();
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  ASSERT_NE(frame->Root(), nullptr);
  auto* list = dynamic_cast<TKVRecList*>(frame->Root()->FindKind(kArchKindRecList));
  ASSERT_NE(list, nullptr);
  TKVRecipe* breadItem = list->FindRecipe("Bread");
  ASSERT_NE(breadItem, nullptr);
  ASSERT_EQ(breadItem->Count, 3);
  EXPECT_EQ(list->FindRecipe("Cake")->Count, 0);
  EXPECT_EQ(frame->Archives->SelectedItem(), breadItem);
  auto* viewer = qobject_cast<TFrameRecipe*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(viewer, nullptr);
  QStringList names;
  for (int i = 0; i < viewer->lvRecords->topLevelItemCount(); ++i) names << viewer->lvRecords->topLevelItem(i)->text(0);
  names.sort();
  EXPECT_EQ(names, (QStringList{"Monday", "Tuesday", "Wednesday"}));
  for (int i = 0; i < viewer->lvRecords->topLevelItemCount(); ++i)
    EXPECT_EQ(viewer->lvRecords->topLevelItem(i)->text(TFrameRecipe::kColSize), QString::number(Bread(0).size()));

  // With the list focused and one row selected the viewer decides the edit
  // actions: Rename and Copy need one row, which the tree's recipe node cannot do.
  QTreeWidgetItem* tuesday = nullptr;
  for (int i = 0; i < viewer->lvRecords->topLevelItemCount(); ++i)
    if (viewer->lvRecords->topLevelItem(i)->text(0) == QStringLiteral("Tuesday")) tuesday = viewer->lvRecords->topLevelItem(i);
  ASSERT_NE(tuesday, nullptr);
  main_->activateWindow();
  ASSERT_TRUE(WaitFor([this] { return main_->isActiveWindow(); }, 2000));
  viewer->lvRecords->setFocus();
  ASSERT_TRUE(WaitFor([viewer] { return viewer->lvRecords->hasFocus(); }, 2000));
  viewer->lvRecords->setCurrentItem(tuesday);
  frame->UpdateActions();
  for (QAction* a : {frame->acArchDel, frame->acArchRename, frame->acArchCopy})
    EXPECT_EQ(a->isEnabled(), viewer->CanAction(a->data().toInt())) << a->objectName().toStdString();
  EXPECT_TRUE(frame->acArchRename->isEnabled());
  EXPECT_FALSE(breadItem->CanAction(kArchActionRename));
  ASSERT_TRUE(frame->acArchDel->isEnabled());

  // Delete: Yes to the question, then the download dialog shows its outcome until closed.
  dialogs_.clear();
  int downloadState = -100;
  answer_ = [&](QDialog* d) {
    if (auto* box = qobject_cast<QMessageBox*>(d)) {
      ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
      box->button(QMessageBox::Yes)->click();
      return;
    }
    auto* form = qobject_cast<TFormDownload*>(d);
    ASSERT_NE(form, nullptr) << d->metaObject()->className();
    ASSERT_TRUE(WaitFor([form] { return form->ErrorState() != -8 && form->btClose->isEnabled(); }, 10000));
    downloadState = form->ErrorState();
    form->btClose->click();
  };
  frame->acArchDel->trigger();
  EXPECT_EQ(dialogs_, (QStringList{"QMessageBox", "kv::TFormDownload"}));
  EXPECT_EQ(downloadState, 0);
  EXPECT_FALSE(fs::exists(bread / "Tuesday.rec"));
  EXPECT_TRUE(fs::exists(bread / "Monday.rec"));
  EXPECT_TRUE(fs::exists(bread / "Wednesday.rec"));
  EXPECT_EQ(breadItem->Count, 2);
  EXPECT_EQ(breadItem->FindRecord("Tuesday.rec"), nullptr);
  EXPECT_EQ(viewer->lvRecords->topLevelItemCount(), 2);
}

TEST_F(ArchiveReadIn, DataArchivesAreListedAndABinaryOneOpensInTheHexView) {
  const std::vector<uint8_t> binary = {'K', 'V', 0x00, 0x81, 0xFF, 0x10};
  WriteFile(medium_ / "UserData" / "dump.bin", binary);
  WriteFile(medium_ / "UserData" / "log.csv", {'a', ';', 'b', '\r', '\n'});
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);

  ExpectSelfClosingUpload();
  frame->acDataUpload->trigger();
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  ASSERT_NE(frame->Root(), nullptr);
  auto* list = dynamic_cast<TKVArchDataList*>(frame->Root()->FindKind(kArchKindDataList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 2);
  // The list node itself is selected, expanded, and its viewer lists both files.
  EXPECT_EQ(frame->Archives->SelectedItem(), list);
  EXPECT_TRUE(frame->Archives->NodeOf(list)->isExpanded());
  auto* listViewer = qobject_cast<TFrameDataArchives*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(listViewer, nullptr);
  EXPECT_EQ(listViewer->lvDataArchs->topLevelItemCount(), 2);

  // Selecting the binary file reads its content from the device into the hex view.
  TKVArchData* dump = nullptr;
  for (int i = 0; i < list->Count; ++i)
    if (list->Data(i)->Name == "dump.bin") dump = list->Data(i);
  ASSERT_NE(dump, nullptr);
  dialogs_.clear();
  frame->Archives->setCurrentItem(frame->Archives->NodeOf(dump));
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  auto* fileViewer = qobject_cast<TFrameDataArchive*>(frame->Viewers->CurrentViewer());
  ASSERT_NE(fileViewer, nullptr);
  EXPECT_EQ(fileViewer->lbTitle->text(), QStringLiteral("dump.bin"));
  EXPECT_TRUE(fileViewer->ViewerText->isHidden());
  ASSERT_FALSE(fileViewer->ViewerHex->isHidden());
  const QStringList lines = fileViewer->ViewerHex->VisibleLines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("00000000  4B 56 00 81 FF 10"))) << lines[0].toStdString();
}

// A device that answers the listing with "Archive file not found" leaves the
// list empty, and the read-in dialog closes by itself as after a success.
TEST_F(ArchiveReadIn, ADataListNotFoundOnTheDeviceClosesTheReadInByItself) {
  TFrameArchive* frame = OpenedFrame({{"service_errors", {{"file_list", 0xF002}}}});
  ASSERT_NE(frame, nullptr);
  bool closedByItself = false;
  QString status;
  answer_ = [&](QDialog* d) {
    auto* up = qobject_cast<TFormUpload*>(d);
    ASSERT_NE(up, nullptr) << d->metaObject()->className();
    WaitFor([up] { return !up->isVisible() || (up->aniBusy->isHidden() && up->btClose->isEnabled()); });
    closedByItself = !up->isVisible();
    status = up->lbStatus->text();
    if (up->isVisible()) up->btClose->click();
  };
  frame->acDataUpload->trigger();
  EXPECT_EQ(dialogs_, QStringList{QStringLiteral("kv::TFormUpload")});
  EXPECT_EQ(status, QStringLiteral("Archive file not found"));
  EXPECT_TRUE(closedByItself);
  ASSERT_NE(frame->Root(), nullptr);
  auto* list = dynamic_cast<TKVArchDataList*>(frame->Root()->FindKind(kArchKindDataList));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count, 0);
  EXPECT_EQ(list->SourceKind, kArchSourceDevice);
  EXPECT_EQ(frame->Archives->SelectedItem(), list);
  // The dialog is the program's long-lived one: the next read-in has no handler left over.
  EXPECT_FALSE(static_cast<bool>(FormUpload()->OnFileReceived));
}

// "Save data archive" writes the device's bytes to the file the program's
// save dialog chose (the test's hook answers it, as the user would).
TEST_F(ArchiveReadIn, ADataArchiveIsSavedWhereTheSaveDialogSays) {
  const std::vector<uint8_t> binary = {'K', 'V', 0x00, 0x81, 0xFF, 0x10, '\r', '\n'};
  WriteFile(medium_ / "UserData" / "dump.bin", binary);
  TFrameArchive* frame = OpenedFrame();
  ASSERT_NE(frame, nullptr);
  ExpectSelfClosingUpload();
  frame->acDataUpload->trigger();
  auto* list = dynamic_cast<TKVArchDataList*>(frame->Root()->FindKind(kArchKindDataList));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count, 1);
  frame->Archives->setCurrentItem(frame->Archives->NodeOf(list->Data(0)));
  frame->UpdateActions();
  ASSERT_TRUE(frame->acDataExport->isEnabled());
  dialogs_.clear();
  frame->acDataExport->trigger();
  EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u',').toStdString();
  EXPECT_EQ(saveAsked_, QStringList{QStringLiteral("dump.bin")});
  EXPECT_EQ(ReadFile(exports_ / "dump.bin"), binary);
}

// Data archive paths reach the dialogs only as a file below "UserData";
// anything else is refused before a dialog opens (the fixture fails on any).
TEST_F(ArchiveReadIn, DataArchivePathsOutsideTheDataFolderAreRefusedWithoutADialog) {
  TKVArchQtDevice device([] { return FormUpload(); }, [] { return FormDownload(); });
  const char* const bad[] = {"", "UserData\\", "UserData", "userdata\\log.csv", "Recipes\\Bread\\r.rec",
                             "alarm.bin", "\\UserData\\log.csv",
                             "UserData\\..\\alarm.bin", "UserData\\sub\\x.txt", "UserData\\a/b", "UserData\\..",
                             "UserData\\C:x"};
  for (const char* path : bad) {
    SCOPED_TRACE(path);
    EXPECT_EQ(device.ReadInDataFile("127.0.0.1", 102, path).errorState, -1);
    EXPECT_EQ(device.RenameArchive("127.0.0.1", 102, "UserData\\a.txt", path, false), -1);
    EXPECT_EQ(device.CopyArchive("127.0.0.1", 102, path, "UserData\\a.txt", false), -1);
    size_t done = 0;
    EXPECT_EQ(device.DeleteArchives("127.0.0.1", 102, {"UserData\\a.txt", path}, false, [&](size_t) { ++done; }), -1);
    EXPECT_EQ(done, 0u);
  }
  EXPECT_EQ(device.DeleteArchives("127.0.0.1", 102, {}, false, nullptr), -1);
  EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join(u',').toStdString();
}

}  // namespace
