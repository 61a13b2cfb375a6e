// The archive mode's edit actions end to end: recipe records and data
// archives are renamed, copied, deleted and downloaded on the soft PLC's data
// medium through the real frame, its viewers, the name input dialog, the
// questions and the download dialog.
#include <QLineEdit>
#include <QTableWidget>
#include <map>
#include <optional>

#include "app/dialogs/FormInputQuery.h"
#include "app/tests/ArchiveModeFixture.h"
#include "components/PFText.h"
#include "resources/StringTable.h"

using namespace kv;
using namespace kvtest::archmode;
using kvtest::WaitFor;
namespace fs = std::filesystem;

namespace {

using Step = std::function<void(QDialog*)>;
using Medium = std::map<std::string, std::vector<uint8_t>>;

// Bread with its water (BYTE) and flour (INT, one decimal) values as given.
std::vector<uint8_t> BreadWith(uint8_t water, uint16_t flour) {
  kv::test::RecBytes v;
  v.U8(1).U8(water).U8(65).U16(1000).U16(flour).U32(70000).U32(uint32_t(-20000)).F32(180.5f);
  v.U16(1000).U32(3600000).U32(90000).U32(1500).U16(123).U32(2500).Str(10, "rye");
  return kv::test::RecordFileBytes(kv::test::kBreadId, kv::test::BreadTypes(), v.b);
}

// A message box text as the box shows it.
QString BoxText(int id, const QString& arg) {
  return LoadTextFmt(id, arg).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QStringList RowNames(QTreeWidget* list) {
  QStringList names;
  for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
  names.sort();
  return names;
}

QTreeWidgetItem* Row(QTreeWidget* list, const QString& name) {
  for (int i = 0; i < list->topLevelItemCount(); ++i)
    if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i);
  return nullptr;
}

// What the download dialog showed at its end.
struct Outcome {
  int state = -100;
  QString status;
  bool closedItself = false;
};

class ArchiveEdit : public ArchiveModeTest {
 protected:
  // The dialogs are answered in this order; one more fails the test.
  void Script(std::vector<Step> steps) {
    steps_ = std::move(steps);
    next_ = 0;
    dialogs_.clear();
    messages_.clear();
    answer_ = [this](QDialog* d) {
      if (next_ >= steps_.size()) {
        ADD_FAILURE() << "unexpected dialog " << d->metaObject()->className();
        d->reject();
        return;
      }
      steps_[next_++](d);
    };
  }
  bool ScriptDone() const { return next_ == steps_.size(); }

  // The name input: its caption, prompt and pre-filled text are checked;
  // the name is typed and OK pressed, or Cancel pressed without a name.
  static Step Name(int caption, int prompt, const QString& initial, std::optional<QString> typed) {
    return [=](QDialog* d) {
      auto* form = qobject_cast<TFormInputQuery*>(d);
      ASSERT_NE(form, nullptr) << d->metaObject()->className();
      EXPECT_EQ(form->windowTitle(), LoadText(caption));
      EXPECT_EQ(form->lbPrompt->text(), LoadText(prompt));
      EXPECT_EQ(form->edPrompt->text(), initial);
      if (!typed) {
        form->btCancel->click();
        return;
      }
      form->edPrompt->selectAll();
      QTest::keyClicks(form->edPrompt, *typed);
      EXPECT_EQ(form->edPrompt->text(), *typed);
      form->btOk->click();
    };
  }
  static Step Press(QMessageBox::StandardButton button) {
    return [=](QDialog* d) {
      auto* box = qobject_cast<QMessageBox*>(d);
      ASSERT_NE(box, nullptr) << d->metaObject()->className();
      ASSERT_NE(box->button(button), nullptr);
      box->button(button)->click();
    };
  }
  // The download dialog: waits for its end, notes it and closes it when it stayed open.
  static Step Download(Outcome* out) {
    return [=](QDialog* d) {
      auto* form = qobject_cast<TFormDownload*>(d);
      ASSERT_NE(form, nullptr) << d->metaObject()->className();
      ASSERT_TRUE(WaitFor([form] { return form->ErrorState() != -8 && form->btClose->isEnabled(); }, 10000));
      out->state = form->ErrorState();
      out->status = form->lbStatus->text();
      out->closedItself = !form->isVisible();
      if (form->isVisible()) form->btClose->click();
    };
  }
  // The read-in dialog, which closes by itself on success.
  static Step Upload() {
    return [](QDialog* d) {
      auto* form = qobject_cast<TFormUpload*>(d);
      ASSERT_NE(form, nullptr) << d->metaObject()->className();
      ASSERT_TRUE(WaitFor([form] { return form->ErrorState() != -8; }, 10000));
      EXPECT_EQ(form->ErrorState(), 0);
      if (form->isVisible()) form->btClose->click();
    };
  }

  // The keyboard focus on `w` in the active main window, and the frame's actions updated.
  void Focus(TFrameArchive* frame, QWidget* w) {
    main_->activateWindow();
    ASSERT_TRUE(WaitFor([this] { return main_->isActiveWindow(); }, 2000));
    w->setFocus();
    ASSERT_TRUE(WaitFor([w] { return w->hasFocus(); }, 2000));
    frame->UpdateActions();
  }

  // Every file below `folder` on the medium with its bytes.
  Medium Files(const fs::path& folder) const {
    Medium out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = ReadFile(e.path());
    return out;
  }

  // One refused rename, copy or delete: the dialogs it shows, the download
  // dialog's outcome when one runs, and the text of an error box.
  struct RefusedCase {
    const char* what;
    int tag;
    std::vector<Step> steps;
    QStringList dialogs;
    int downloadState;  // -100: no download dialog
    QString status;     // the download dialog's outcome text
    QString message;    // an error box's text
  };
  const QStringList inputOnly{"kv::TFormInputQuery"};
  const QStringList inputAndDownload{"kv::TFormInputQuery", "kv::TFormDownload"};
  const QStringList inputAndBox{"kv::TFormInputQuery", "QMessageBox"};

  // Runs the case's action with its script; a refusal leaves the download
  // dialog (if any) open for the user to read, even when started from a list.
  void RunRefused(TFrameArchive* frame, const RefusedCase& c, Outcome& out) {
    QAction* action = c.tag == kArchActionRename ? frame->acArchRename
                      : c.tag == kArchActionCopy ? frame->acArchCopy
                                                 : frame->acArchDel;
    ASSERT_TRUE(action->isEnabled());
    out = Outcome{};
    Script(c.steps);
    action->trigger();
    EXPECT_TRUE(ScriptDone());
    EXPECT_EQ(dialogs_, c.dialogs);
    EXPECT_EQ(out.state, c.downloadState);
    if (c.downloadState != -100) {
      EXPECT_EQ(out.status, c.status);
      EXPECT_FALSE(out.closedItself);
    }
    EXPECT_EQ(messages_, c.message.isEmpty() ? QStringList{} : QStringList{c.message});
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
};

// --- recipe records ---------------------------------------------------------------

class ArchiveEditRecords : public ArchiveEdit {
 protected:
  void SetUp() override {
    ArchiveEdit::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    bread_ = medium_ / "Recipes" / "Bread";
    WriteFile(bread_ / "Monday.rec", Bread(50));
    WriteFile(bread_ / "Tuesday.rec", Bread(60));
    fs::create_directories(medium_ / "Recipes" / "Cake");
    frame_ = OpenedFrame();
    ASSERT_NE(frame_, nullptr);
    ExpectSelfClosingUpload();
    frame_->acRecipeUpload->trigger();
    ASSERT_NE(frame_->Root(), nullptr);
    auto* list = dynamic_cast<TKVRecList*>(frame_->Root()->FindKind(kArchKindRecList));
    ASSERT_NE(list, nullptr);
    recipe_ = list->FindRecipe("Bread");
    ASSERT_NE(recipe_, nullptr);
    ASSERT_EQ(recipe_->Count, 2);
    ASSERT_EQ(frame_->Archives->SelectedItem(), recipe_);
    viewer_ = qobject_cast<TFrameRecipe*>(frame_->Viewers->CurrentViewer());
    ASSERT_NE(viewer_, nullptr);
  }

  // The record's row alone selected in the focused list.
  void SelectRow(const QString& name) {
    QTreeWidgetItem* row = Row(viewer_->lvRecords, name);
    ASSERT_NE(row, nullptr) << name.toStdString();
    Focus(frame_, viewer_->lvRecords);
    viewer_->lvRecords->setCurrentItem(row);
    frame_->UpdateActions();
  }

  QStringList TreeNames() const {
    QStringList names;
    QTreeWidgetItem* node = frame_->Archives->NodeOf(recipe_);
    for (int i = 0; node != nullptr && i < node->childCount(); ++i) names << node->child(i)->text(0);
    names.sort();
    return names;
  }

  fs::path bread_;
  TFrameArchive* frame_ = nullptr;
  TKVRecipe* recipe_ = nullptr;
  TFrameRecipe* viewer_ = nullptr;
};

TEST_F(ArchiveEditRecords, ARecordIsRenamedAndCopiedOnTheDevice) {
  // Rename: the name asked with the old name filled in; the dialog shows its outcome until closed.
  SelectRow("Monday");
  ASSERT_TRUE(frame_->acArchRename->isEnabled());
  Outcome renamed;
  Script({Name(IDS_REC_RENAME_CAPTION, IDS_REC_RENAME_PROMPT, "Monday", QStringLiteral("Friday")), Download(&renamed)});
  frame_->acArchRename->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload"}));
  EXPECT_EQ(renamed.state, 0);
  EXPECT_EQ(renamed.status, LoadText(IDS_XFER_RECORD_RENAMED));
  EXPECT_FALSE(renamed.closedItself);
  EXPECT_EQ(Files(bread_), (Medium{{"Friday.rec", Bread(50)}, {"Tuesday.rec", Bread(60)}}));
  EXPECT_EQ(recipe_->FindRecord("Monday.rec"), nullptr);
  TKVRecord* friday = recipe_->FindRecord("Friday.rec");
  ASSERT_NE(friday, nullptr);
  EXPECT_EQ(recipe_->Count, 2);
  EXPECT_EQ(TreeNames(), (QStringList{"Friday", "Tuesday"}));
  EXPECT_EQ(RowNames(viewer_->lvRecords), (QStringList{"Friday", "Tuesday"}));

  // Copy: asked with the record's name; the copy is read back from the device.
  SelectRow("Tuesday");
  ASSERT_TRUE(frame_->acArchCopy->isEnabled());
  Outcome copied;
  Script({Name(IDS_REC_COPY_CAPTION, IDS_REC_COPY_PROMPT, "Tuesday", QStringLiteral("Sunday")), Download(&copied),
          Upload(), Upload()});
  frame_->acArchCopy->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload", "kv::TFormUpload", "kv::TFormUpload"}));
  EXPECT_EQ(copied.state, 0);
  EXPECT_EQ(copied.status, LoadText(IDS_XFER_RECORD_COPIED));
  EXPECT_FALSE(copied.closedItself);
  EXPECT_EQ(Files(bread_),
            (Medium{{"Friday.rec", Bread(50)}, {"Sunday.rec", Bread(60)}, {"Tuesday.rec", Bread(60)}}));
  EXPECT_EQ(recipe_->Count, 3);
  TKVRecord* sunday = recipe_->FindRecord("Sunday.rec");
  ASSERT_NE(sunday, nullptr);
  EXPECT_EQ(sunday->SourceKind, kArchSourceDevice);
  ASSERT_NE(sunday->CurrentData(), nullptr);
  EXPECT_EQ(*sunday->CurrentData(), Bread(60));
  EXPECT_EQ(sunday->FileSize, int32_t(Bread(60).size()));
  EXPECT_EQ(TreeNames(), (QStringList{"Friday", "Sunday", "Tuesday"}));
  EXPECT_EQ(RowNames(viewer_->lvRecords), (QStringList{"Friday", "Sunday", "Tuesday"}));
  QTreeWidgetItem* row = Row(viewer_->lvRecords, "Sunday");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(TFrameRecipe::kColSize), QString::number(Bread(60).size()));
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join(u'|').toStdString();
}

// Every refused rename, copy or delete leaves the device, the tree and the list as they were.
TEST_F(ArchiveEditRecords, RefusedNamesAndAnswersChangeNothingOnTheDevice) {
  const Medium before = Files(bread_);
  Outcome out;
  const auto rename = [](std::optional<QString> typed) {
    return Name(IDS_REC_RENAME_CAPTION, IDS_REC_RENAME_PROMPT, "Monday", std::move(typed));
  };
  const auto copy = [](std::optional<QString> typed) {
    return Name(IDS_REC_COPY_CAPTION, IDS_REC_COPY_PROMPT, "Monday", std::move(typed));
  };
  const std::vector<RefusedCase> cases = {
      {"rename cancelled", kArchActionRename, {rename(std::nullopt)}, inputOnly, -100, {}, {}},
      {"rename to the same name", kArchActionRename, {rename(QStringLiteral("Monday"))}, inputOnly, -100, {}, {}},
      {"rename to a device name", kArchActionRename,
       {rename(QStringLiteral("COM1")), Press(QMessageBox::Ok)}, inputAndBox, -100, {},
       BoxText(IDS_REC_INVALID_NAME, "COM1")},
      {"rename to a name with a separator", kArchActionRename,
       {rename(QStringLiteral("a\\b")), Press(QMessageBox::Ok)}, inputAndBox, -100, {},
       BoxText(IDS_REC_INVALID_NAME, "a\\b")},
      {"rename to an existing record", kArchActionRename, {rename(QStringLiteral("Tuesday")), Download(&out)},
       inputAndDownload, -9, LoadTextFmt(IDS_XFER_RECORD_EXISTS, "Monday"), {}},
      {"copy cancelled", kArchActionCopy, {copy(std::nullopt)}, inputOnly, -100, {}, {}},
      {"copy to the same name", kArchActionCopy, {copy(QStringLiteral("Monday"))}, inputOnly, -100, {}, {}},
      {"copy to an invalid name", kArchActionCopy, {copy(QStringLiteral("x?")), Press(QMessageBox::Ok)},
       inputAndBox, -100, {}, BoxText(IDS_REC_INVALID_NAME, "x?")},
      {"copy onto an existing record", kArchActionCopy, {copy(QStringLiteral("Tuesday")), Download(&out)},
       inputAndDownload, -9, LoadTextFmt(IDS_XFER_RECORD_EXISTS, "Monday"), {}},
      {"delete answered No", kArchActionDelete, {Press(QMessageBox::No)}, {"QMessageBox"}, -100, {},
       BoxText(IDS_REC_DELETE_CONFIRM, {})},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    SelectRow("Monday");
    RunRefused(frame_, c, out);
    EXPECT_EQ(Files(bread_), before);
    EXPECT_EQ(recipe_->Count, 2);
    ASSERT_NE(recipe_->FindRecord("Monday.rec"), nullptr);
    ASSERT_NE(recipe_->FindRecord("Tuesday.rec"), nullptr);
    EXPECT_EQ(TreeNames(), (QStringList{"Monday", "Tuesday"}));
    EXPECT_EQ(RowNames(viewer_->lvRecords), (QStringList{"Monday", "Tuesday"}));
  }
}

TEST_F(ArchiveEditRecords, AnEditedRecordIsDownloadedAndKeepsItsEditsWhenTheDownloadFails) {
  // Selecting the record reads its content and opens the element editor.
  TKVRecord* monday = recipe_->FindRecord("Monday.rec");
  ASSERT_NE(monday, nullptr);
  Script({Upload()});
  frame_->Archives->setCurrentItem(frame_->Archives->NodeOf(monday));
  EXPECT_TRUE(ScriptDone());
  auto* editor = qobject_cast<TFrameRecord*>(frame_->Viewers->CurrentViewer());
  ASSERT_NE(editor, nullptr);
  QTableWidget* grid = editor->grElements;
  ASSERT_EQ(grid->rowCount(), int(kv::test::BreadTypes().size()));
  ASSERT_EQ(grid->item(1, 0)->text(), QStringLiteral("Water"));
  ASSERT_EQ(grid->item(1, 1)->text(), QStringLiteral("50"));
  ASSERT_EQ(grid->item(4, 0)->text(), QStringLiteral("Flour"));

  // Values are typed into the value column's editor and committed with Enter.
  const auto type = [&](int row, const QString& keys) {
    Focus(frame_, grid);
    QTableWidgetItem* cell = grid->item(row, 1);
    grid->setCurrentItem(cell);
    grid->editItem(cell);
    auto* box = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(row, 1)));
    ASSERT_NE(box, nullptr);
    box->selectAll();
    QTest::keyClicks(box, keys);
    // The delegate commits and closes its editor on Enter through the event loop.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return grid->indexWidget(grid->model()->index(row, 1)) == nullptr; }, 2000))
        << "the editor is still open";
  };
  type(1, QStringLiteral("250"));   // above the maximum 200
  type(4, QStringLiteral("12,5"));  // "," becomes the decimal point
  EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("200"));
  EXPECT_EQ(grid->item(4, 1)->text(), QStringLiteral("12.5"));
  EXPECT_TRUE(monday->Changed());
  EXPECT_EQ(monday->ImageIndex, kArchIconRecordChanged);
  EXPECT_EQ(ReadFile(bread_ / "Monday.rec"), Bread(50));

  // An edited record is neither renamed nor copied.
  Focus(frame_, frame_->Archives);
  EXPECT_FALSE(frame_->acArchRename->isEnabled());
  EXPECT_FALSE(frame_->acArchCopy->isEnabled());

  // Download from the editor: No to the question sends nothing.
  Focus(frame_, grid);
  ASSERT_TRUE(frame_->acArchDown->isEnabled());
  Script({Press(QMessageBox::No)});
  frame_->acArchDown->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, QStringList{"QMessageBox"});
  EXPECT_EQ(messages_, QStringList{BoxText(IDS_REC_DOWNLOAD_CONFIRM, {})});
  EXPECT_EQ(ReadFile(bread_ / "Monday.rec"), Bread(50));
  EXPECT_TRUE(monday->Changed());

  // Yes: the edited record replaces the file; the dialog stays until closed.
  Focus(frame_, grid);
  Outcome sent;
  Script({Press(QMessageBox::Yes), Download(&sent)});
  frame_->acArchDown->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"QMessageBox", "kv::TFormDownload"}));
  EXPECT_EQ(sent.state, 0);
  EXPECT_EQ(sent.status, LoadText(IDS_XFER_DOWNLOADED));
  EXPECT_FALSE(sent.closedItself);
  EXPECT_EQ(ReadFile(bread_ / "Monday.rec"), BreadWith(200, 125));
  EXPECT_EQ(Files(bread_), (Medium{{"Monday.rec", BreadWith(200, 125)}, {"Tuesday.rec", Bread(60)}}));
  EXPECT_FALSE(monday->Changed());
  EXPECT_EQ(monday->ImageIndex, kArchIconRecord);
  Focus(frame_, frame_->Archives);
  EXPECT_TRUE(frame_->acArchRename->isEnabled());

  // Another edit, and the device is gone: the dialog reports it and the edit stays.
  type(1, QStringLiteral("7"));
  EXPECT_TRUE(monday->Changed());
  plc_.reset();
  Focus(frame_, grid);
  Outcome failed;
  Script({Press(QMessageBox::Yes), Download(&failed)});
  frame_->acArchDown->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(failed.state, -3);
  EXPECT_FALSE(failed.closedItself);
  EXPECT_TRUE(monday->Changed());
  EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("7"));
  EXPECT_EQ(ReadFile(bread_ / "Monday.rec"), BreadWith(200, 125));
}

// A new record is made on the device with the project's defaults; the same name again is refused.
TEST_F(ArchiveEditRecords, ANewRecordIsMadeOnTheDeviceOnceUnderItsName) {
  SelectRow("Monday");
  ASSERT_TRUE(frame_->acArchNew->isEnabled());
  const std::vector<uint8_t> fresh =
      kv::test::RecordFileBytes(kv::test::kBreadId, kv::test::BreadTypes(), kv::test::BreadDefaults());
  // The download of a new record closes by itself; the record is then read back.
  Outcome made;
  Script({Name(IDS_REC_NEW_CAPTION, IDS_REC_NEW_PROMPT, "record", QStringLiteral("record")), Download(&made), Upload(),
          Upload()});
  frame_->acArchNew->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload", "kv::TFormUpload", "kv::TFormUpload"}));
  EXPECT_EQ(made.state, 0);
  EXPECT_TRUE(made.closedItself);
  EXPECT_EQ(Files(bread_), (Medium{{"Monday.rec", Bread(50)}, {"Tuesday.rec", Bread(60)}, {"record.rec", fresh}}));
  TKVRecord* record = recipe_->FindRecord("record.rec");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->CurrentData(), nullptr);
  EXPECT_EQ(*record->CurrentData(), fresh);
  EXPECT_EQ(TreeNames(), (QStringList{"Monday", "Tuesday", "record"}));
  EXPECT_EQ(RowNames(viewer_->lvRecords), (QStringList{"Monday", "Tuesday", "record"}));

  SelectRow("Monday");
  Script({Name(IDS_REC_NEW_CAPTION, IDS_REC_NEW_PROMPT, "record", QStringLiteral("record")), Press(QMessageBox::Ok)});
  frame_->acArchNew->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "QMessageBox"}));
  EXPECT_EQ(messages_, QStringList{BoxText(IDS_REC_EXISTS, "record")});
  EXPECT_EQ(Files(bread_), (Medium{{"Monday.rec", Bread(50)}, {"Tuesday.rec", Bread(60)}, {"record.rec", fresh}}));
  EXPECT_EQ(recipe_->Count, 3);
}

// Several selected records go to the device in one run of the download dialog,
// each as the program holds it.
TEST_F(ArchiveEditRecords, SelectedRecordsAreDownloadedInOneRun) {
  // Both records are read: selecting a record's node fetches its content.
  for (const char* name : {"Monday.rec", "Tuesday.rec"}) {
    Script({Upload()});
    frame_->Archives->setCurrentItem(frame_->Archives->NodeOf(recipe_->FindRecord(name)));
    EXPECT_TRUE(ScriptDone()) << name;
  }
  // Meanwhile the panel rewrites both files.
  WriteFile(bread_ / "Monday.rec", Bread(1));
  WriteFile(bread_ / "Tuesday.rec", Bread(2));

  Script({});
  frame_->Archives->setCurrentItem(frame_->Archives->NodeOf(recipe_));
  viewer_ = qobject_cast<TFrameRecipe*>(frame_->Viewers->CurrentViewer());
  ASSERT_NE(viewer_, nullptr);
  Focus(frame_, viewer_->lvRecords);
  viewer_->lvRecords->selectAll();
  frame_->UpdateActions();
  ASSERT_TRUE(frame_->acArchDown->isEnabled());
  Outcome sent;
  Script({Press(QMessageBox::Yes), Download(&sent)});
  frame_->acArchDown->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"QMessageBox", "kv::TFormDownload"}));
  EXPECT_EQ(messages_, QStringList{BoxText(IDS_REC_DOWNLOAD_CONFIRM, {})});
  EXPECT_EQ(sent.state, 0);
  EXPECT_FALSE(sent.closedItself);
  EXPECT_EQ(Files(bread_), (Medium{{"Monday.rec", Bread(50)}, {"Tuesday.rec", Bread(60)}}));
}

// --- data archives ----------------------------------------------------------------

class ArchiveEditData : public ArchiveEdit {
 protected:
  void SetUp() override {
    ArchiveEdit::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    data_ = medium_ / "UserData";
    WriteFile(data_ / "log.csv", log_);
    WriteFile(data_ / "dump.bin", dump_);
    WriteFile(data_ / "notes.txt", notes_);
    frame_ = OpenedFrame();
    ASSERT_NE(frame_, nullptr);
    ExpectSelfClosingUpload();
    frame_->acDataUpload->trigger();
    ASSERT_NE(frame_->Root(), nullptr);
    list_ = dynamic_cast<TKVArchDataList*>(frame_->Root()->FindKind(kArchKindDataList));
    ASSERT_NE(list_, nullptr);
    ASSERT_EQ(list_->Count, 3);
    viewer_ = qobject_cast<TFrameDataArchives*>(frame_->Viewers->CurrentViewer());
    ASSERT_NE(viewer_, nullptr);
  }

  // Exactly these rows selected in the focused list.
  void SelectRows(const QStringList& names) {
    Focus(frame_, viewer_->lvDataArchs);
    viewer_->lvDataArchs->clearSelection();
    for (const QString& name : names) {
      QTreeWidgetItem* row = Row(viewer_->lvDataArchs, name);
      ASSERT_NE(row, nullptr) << name.toStdString();
      row->setSelected(true);
    }
    frame_->UpdateActions();
  }

  QStringList ItemNames() const {
    QStringList names;
    for (int i = 0; i < list_->Count; ++i) names << QString::fromStdString(list_->Data(i)->Name);
    names.sort();
    return names;
  }
  QStringList TreeNames() const {
    QStringList names;
    QTreeWidgetItem* node = frame_->Archives->NodeOf(list_);
    for (int i = 0; node != nullptr && i < node->childCount(); ++i) names << node->child(i)->text(0);
    names.sort();
    return names;
  }

  const std::vector<uint8_t> log_{'a', ';', 'b', '\r', '\n'};
  const std::vector<uint8_t> dump_{'K', 'V', 0x00, 0x81, 0xFF, 0x10};
  const std::vector<uint8_t> notes_{'n', 'o', 't', 'e'};
  fs::path data_;
  TFrameArchive* frame_ = nullptr;
  TKVArchDataList* list_ = nullptr;
  TFrameDataArchives* viewer_ = nullptr;
};

// From the list viewer the download dialog closes by itself on success.
TEST_F(ArchiveEditData, ArchivesAreRenamedCopiedAndDeletedOnTheDeviceFromTheList) {
  // Rename: asked with the current name.
  SelectRows({"log.csv"});
  ASSERT_TRUE(frame_->acArchRename->isEnabled());
  Outcome renamed;
  Script({Name(IDS_ARCH_RENAME_DATA, IDS_ARCH_RENAME_DATA_PROMPT, "log.csv", QStringLiteral("week.csv")),
          Download(&renamed)});
  frame_->acArchRename->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload"}));
  EXPECT_EQ(renamed.state, 0);
  EXPECT_EQ(renamed.status, LoadText(IDS_XFER_ARCHIVE_RENAMED));
  EXPECT_TRUE(renamed.closedItself);
  EXPECT_EQ(Files(data_), (Medium{{"week.csv", log_}, {"dump.bin", dump_}, {"notes.txt", notes_}}));
  const QStringList afterRename{"dump.bin", "notes.txt", "week.csv"};
  EXPECT_EQ(ItemNames(), afterRename);
  EXPECT_EQ(TreeNames(), afterRename);
  EXPECT_EQ(RowNames(viewer_->lvDataArchs), afterRename);

  // Copy: asked with an empty name; the copy is read back from the device.
  SelectRows({"dump.bin"});
  ASSERT_TRUE(frame_->acArchCopy->isEnabled());
  Outcome copied;
  Script({Name(IDS_ARCH_COPY_DATA, IDS_ARCH_COPY_DATA_PROMPT, QString(), QStringLiteral("dump 2.bin")),
          Download(&copied), Upload(), Upload()});
  frame_->acArchCopy->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload", "kv::TFormUpload", "kv::TFormUpload"}));
  EXPECT_EQ(copied.state, 0);
  EXPECT_EQ(copied.status, LoadText(IDS_XFER_ARCHIVE_COPIED));
  EXPECT_TRUE(copied.closedItself);
  EXPECT_EQ(Files(data_),
            (Medium{{"week.csv", log_}, {"dump.bin", dump_}, {"dump 2.bin", dump_}, {"notes.txt", notes_}}));
  const QStringList afterCopy{"dump 2.bin", "dump.bin", "notes.txt", "week.csv"};
  EXPECT_EQ(ItemNames(), afterCopy);
  EXPECT_EQ(TreeNames(), afterCopy);
  EXPECT_EQ(RowNames(viewer_->lvDataArchs), afterCopy);
  QTreeWidgetItem* row = Row(viewer_->lvDataArchs, "dump 2.bin");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(TFrameDataArchives::kColSize), QString::number(dump_.size()));
  const int copyIndex = list_->IndexOfName("dump 2.bin");
  ASSERT_GE(copyIndex, 0);
  std::string content;
  ASSERT_TRUE(list_->Data(copyIndex)->ReadAll(content));
  EXPECT_EQ(std::vector<uint8_t>(content.begin(), content.end()), dump_);

  // Delete two rows in one run of the dialog after Yes to the question.
  SelectRows({"week.csv", "dump.bin"});
  ASSERT_TRUE(frame_->acArchDel->isEnabled());
  Outcome deleted;
  Script({Press(QMessageBox::Yes), Download(&deleted)});
  frame_->acArchDel->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"QMessageBox", "kv::TFormDownload"}));
  EXPECT_EQ(messages_, QStringList{BoxText(IDS_ARCH_DELETE_CONFIRM, {})});
  EXPECT_EQ(deleted.state, 0);
  EXPECT_EQ(deleted.status, LoadText(IDS_XFER_ARCHIVE_DELETED));
  EXPECT_TRUE(deleted.closedItself);
  EXPECT_EQ(Files(data_), (Medium{{"dump 2.bin", dump_}, {"notes.txt", notes_}}));
  const QStringList afterDelete{"dump 2.bin", "notes.txt"};
  EXPECT_EQ(ItemNames(), afterDelete);
  EXPECT_EQ(TreeNames(), afterDelete);
  EXPECT_EQ(RowNames(viewer_->lvDataArchs), afterDelete);
}

TEST_F(ArchiveEditData, RefusedNamesAndAnswersChangeNothingOnTheDevice) {
  const Medium before = Files(data_);
  const QStringList names{"dump.bin", "log.csv", "notes.txt"};
  Outcome out;
  const auto rename = [](std::optional<QString> typed) {
    return Name(IDS_ARCH_RENAME_DATA, IDS_ARCH_RENAME_DATA_PROMPT, "log.csv", std::move(typed));
  };
  const auto copy = [](std::optional<QString> typed) {
    return Name(IDS_ARCH_COPY_DATA, IDS_ARCH_COPY_DATA_PROMPT, QString(), std::move(typed));
  };
  const std::vector<RefusedCase> cases = {
      {"rename cancelled", kArchActionRename, {rename(std::nullopt)}, inputOnly, -100, {}, {}},
      {"rename to the same name", kArchActionRename, {rename(QStringLiteral("log.csv"))}, inputOnly, -100, {}, {}},
      {"rename to a name with a colon", kArchActionRename,
       {rename(QStringLiteral("c:log.csv")), Press(QMessageBox::Ok)}, inputAndBox, -100, {},
       BoxText(IDS_ARCH_INVALID_NAME, "c:log.csv")},
      {"rename to a device name", kArchActionRename, {rename(QStringLiteral("NUL")), Press(QMessageBox::Ok)},
       inputAndBox, -100, {}, BoxText(IDS_ARCH_INVALID_NAME, "NUL")},
      {"rename to an existing archive", kArchActionRename, {rename(QStringLiteral("dump.bin")), Download(&out)},
       inputAndDownload, -9, LoadTextFmt(IDS_XFER_ARCHIVE_EXISTS, "log.csv"), {}},
      {"copy cancelled", kArchActionCopy, {copy(std::nullopt)}, inputOnly, -100, {}, {}},
      {"copy to its own name", kArchActionCopy, {copy(QStringLiteral("log.csv"))}, inputOnly, -100, {}, {}},
      {"copy to an invalid name", kArchActionCopy, {copy(QStringLiteral("a|b")), Press(QMessageBox::Ok)},
       inputAndBox, -100, {}, BoxText(IDS_ARCH_INVALID_NAME, "a|b")},
      {"copy onto an existing archive", kArchActionCopy, {copy(QStringLiteral("notes.txt")), Download(&out)},
       inputAndDownload, -9, LoadTextFmt(IDS_XFER_ARCHIVE_EXISTS, "log.csv"), {}},
      {"delete answered No", kArchActionDelete, {Press(QMessageBox::No)}, {"QMessageBox"}, -100, {},
       BoxText(IDS_ARCH_DELETE_CONFIRM, {})},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    SelectRows({"log.csv"});
    RunRefused(frame_, c, out);
    EXPECT_EQ(Files(data_), before);
    EXPECT_EQ(ItemNames(), names);
    EXPECT_EQ(TreeNames(), names);
    EXPECT_EQ(RowNames(viewer_->lvDataArchs), names);
  }
}

// From the tree's archive actions the download dialog shows its outcome until it is closed.
TEST_F(ArchiveEditData, FromTheTreeTheDialogStaysOpenUntilClosed) {
  const int index = list_->IndexOfName("notes.txt");
  ASSERT_GE(index, 0);
  TKVArchData* notes = list_->Data(index);
  Script({Upload()});
  frame_->Archives->setCurrentItem(frame_->Archives->NodeOf(notes));
  EXPECT_TRUE(ScriptDone());
  auto* fileViewer = qobject_cast<TFrameDataArchive*>(frame_->Viewers->CurrentViewer());
  ASSERT_NE(fileViewer, nullptr);
  Focus(frame_, frame_->Archives);
  ASSERT_TRUE(frame_->acArchRename->isEnabled());

  Outcome renamed;
  Script({Name(IDS_ARCH_RENAME_DATA, IDS_ARCH_RENAME_DATA_PROMPT, "notes.txt", QStringLiteral("todo.txt")),
          Download(&renamed)});
  frame_->acArchRename->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload"}));
  EXPECT_EQ(renamed.state, 0);
  EXPECT_FALSE(renamed.closedItself);
  EXPECT_EQ(Files(data_), (Medium{{"log.csv", log_}, {"dump.bin", dump_}, {"todo.txt", notes_}}));
  EXPECT_EQ(notes->Name, "todo.txt");
  EXPECT_EQ(frame_->Archives->NodeOf(notes)->text(0), QStringLiteral("todo.txt"));
  EXPECT_EQ(fileViewer->lbTitle->text(), QStringLiteral("todo.txt"));

  // Delete from the tree: the question, then the dialog until closed; the list node is left.
  Focus(frame_, frame_->Archives);
  ASSERT_TRUE(frame_->acArchDel->isEnabled());
  Outcome deleted;
  // The tree then selects a remaining file, whose content is read for its viewer.
  Script({Press(QMessageBox::Yes), Download(&deleted), Upload()});
  frame_->acArchDel->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"QMessageBox", "kv::TFormDownload", "kv::TFormUpload"}));
  EXPECT_EQ(deleted.state, 0);
  EXPECT_FALSE(deleted.closedItself);
  EXPECT_EQ(Files(data_), (Medium{{"log.csv", log_}, {"dump.bin", dump_}}));
  EXPECT_EQ(ItemNames(), (QStringList{"dump.bin", "log.csv"}));
  EXPECT_EQ(TreeNames(), (QStringList{"dump.bin", "log.csv"}));
  TKVArchItem* shown = frame_->Archives->SelectedItem();
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->Name == "dump.bin" || shown->Name == "log.csv") << shown->Name;
  fileViewer = qobject_cast<TFrameDataArchive*>(frame_->Viewers->CurrentViewer());
  ASSERT_NE(fileViewer, nullptr);
  EXPECT_EQ(fileViewer->lbTitle->text(), QString::fromStdString(shown->Name));
}

// An empty file is listed with size 0; its copy on the device is listed the same way.
TEST_F(ArchiveEditData, TheCopyOfAnEmptyArchiveIsListed) {
  WriteFile(data_ / "empty.dat", {});
  ExpectSelfClosingUpload();
  frame_->acDataUpload->trigger();
  ASSERT_EQ(list_, dynamic_cast<TKVArchDataList*>(frame_->Root()->FindKind(kArchKindDataList)));
  ASSERT_EQ(list_->Count, 4);
  viewer_ = qobject_cast<TFrameDataArchives*>(frame_->Viewers->CurrentViewer());
  ASSERT_NE(viewer_, nullptr);

  SelectRows({"empty.dat"});
  Outcome copied;
  // Only the copy's information is read back: there is no content to read.
  Script({Name(IDS_ARCH_COPY_DATA, IDS_ARCH_COPY_DATA_PROMPT, QString(), QStringLiteral("empty2.dat")),
          Download(&copied), Upload()});
  frame_->acArchCopy->trigger();
  EXPECT_TRUE(ScriptDone());
  EXPECT_EQ(dialogs_, (QStringList{"kv::TFormInputQuery", "kv::TFormDownload", "kv::TFormUpload"}));
  EXPECT_EQ(copied.state, 0);
  EXPECT_TRUE(copied.closedItself);
  EXPECT_TRUE(fs::exists(data_ / "empty2.dat"));
  const QStringList names{"dump.bin", "empty.dat", "empty2.dat", "log.csv", "notes.txt"};
  EXPECT_EQ(ItemNames(), names);
  EXPECT_EQ(TreeNames(), names);
  EXPECT_EQ(RowNames(viewer_->lvDataArchs), names);
  QTreeWidgetItem* row = Row(viewer_->lvDataArchs, "empty2.dat");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->text(TFrameDataArchives::kColSize), QStringLiteral("0"));
  const int index = list_->IndexOfName("empty2.dat");
  ASSERT_GE(index, 0);
  EXPECT_FALSE(list_->Data(index)->HasContent());
  EXPECT_FALSE(list_->Data(index)->CanExport());
}

}  // namespace
