// The trend archive viewer and the export dialogs as widgets on the
// offscreen platform, over projects made by kv-pfbuild: the graph of a trend
// in sample order, the dialogs' choices, language list and preview, the save
// dialog's filters and extension rule, and files equal to the builders'
// output byte for byte.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "archives/ArchMessages.h"
#include "archives/ArchTrends.h"
#include "archives/tests/ArchTestSupport.h"
#include "archives/ui/ArchViewerPanel.h"
#include "archives/ui/ExportDialogs.h"
#include "archives/ui/FrameTrendArchive.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "runtime/recipes/RecordFile.h"
#include "runtime/recipes/tests/RecipeTestProject.h"

namespace kv {
namespace {

using test::TrendFileBytes;
using test::TrendSlot;

QApplication* App() {
  static int argc = 1;
  static char name[] = "archives_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// kRecord is the byte size of one sample in the generated trend files. Slot(i) is the file offset
// of sample slot i; for example Slot(2) = kArchiveDataStart + 28.
constexpr uint8_t kRecord = 14;
constexpr uint32_t Slot(int i) { return uint32_t(trends::kArchiveDataStart + size_t(i) * kRecord); }

// Reads the whole file. A missing file reads as an empty vector, so a comparison fails instead of
// throwing.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The bytes a dialog must write for this text, made by the same encoder the builders use.
std::vector<uint8_t> Encoded(const std::u16string& text) {
  const std::string e = archives::EncodeExportText(text);
  return std::vector<uint8_t>(e.begin(), e.end());
}

// The memo shows the lines without their CR.
QString Shown(const std::u16string& text) {
  // Previews are then compared with builder text whose CRLF pairs become LF.
  QString s = QString::fromStdU16String(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// The save dialog the test plays: records what was asked and answers.
struct ScriptedSave {
  // With ok false the hook reports a cancelled save dialog. path and filter are the scripted
  // answer. asked keeps a copy of each request as the dialog filled it, taken before the answer is
  // written back.
  bool ok = true;
  QString path;
  int filter = 1;
  std::vector<TKVSaveRequest> asked;
};

class TrendExportViews : public test::ArchFixture {
 protected:
  void SetUp() override {
    App();
    ArchFixture::SetUp();
    if (test::PfBuildPath().empty()) GTEST_SKIP() << "kv-pfbuild is not built (KV_TOOLS=OFF)";
    ASSERT_TRUE(Load(test::TrendProject(), "trend-views"));
    // Language 1033 makes the captions and labels the expectations below use in English.
    rt_->SetLanguage(1033);
    folder_ = Folder("set");
    // Tank: a wrapped ring whose oldest sample is in slot 2.
    ASSERT_TRUE(test::WriteBytes(folder_ + "/trend_3.bin",
                                 TrendFileBytes(3, 1, kRecord, 4, 4, Slot(2),
                                                {{0x10, {100}}, {0x11, {-5}}, {0x12, {123456789}}, {0x13, {50000}}}, 4)));
    // Trend 5: not full, two channels.
    ASSERT_TRUE(test::WriteBytes(folder_ + "/trend_5.bin",
                                 TrendFileBytes(5, 2, kRecord, 4, 3, Slot(3),
                                                {{1, {10, -10}}, {2, {20, 1000}}, {3, {30, -1000}}}, 2)));
    // The hooks replace the real file and folder dialogs. saveFile copies the request before
    // answering, so asked shows the dialog's own proposal. browseFolder records the caption id and
    // answers browseTo_.
    InstallExportDialogs();
    TKVExportHooks hooks;
    hooks.saveFile = [this](QWidget*, TKVSaveRequest& r) {
      save_.asked.push_back(r);
      if (!save_.ok) return false;
      r.fileName = save_.path;
      r.filterIndex = save_.filter;
      return true;
    };
    hooks.browseFolder = [this](int captionId, QString& folder, QWidget*) {
      browsed_.push_back(captionId);
      folder = QString::fromStdString(browseTo_);
      return true;
    };
    SetExportHooks(hooks);
  }
  void TearDown() override {
    // The hooks capture this, so they and the dialog registrations are cleared before the fixture
    // is gone.
    SetExportHooks({});
    TKVArchMessages::SetExportDialog(nullptr);
    TKVTrend::SetExportDialog(nullptr);
    TKVTrends::SetFolderExportDialog(nullptr);
    ArchFixture::TearDown();
  }
  // Options as the dialogs fill them, for the builders' side of a comparison.
  static archives::ExportOptions Options(archives::Delimiter d, archives::Separator s,
                                         std::vector<archives::ExportLanguage> languages = {}) {
    // languages defaults to empty, as for a trend, whose dialog has no language list.
    archives::ExportOptions o;
    o.delimiter = d;
    o.separator = s;
    o.languages = std::move(languages);
    o.dates = SystemDateTimeTexts();
    return o;
  }
  // A click on the indicator: a short caption leaves the middle of a wide
  // button outside the part that reacts.
  static void ClickIndicator(QWidget* button) {
    // The point is 6 pixels from the left edge at mid-height.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
  static QRadioButton* Radio(QWidget* group, int index) {
    // Direct child buttons in creation order. The tests use delimiter 0 as semicolon, 1 as comma,
    // 2 as tab and 3 as space, and separator 0 and 1 as double and single quote.
    return group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly).at(index);
  }

  std::string folder_;
  ScriptedSave save_;
  std::vector<int> browsed_;
  std::string browseTo_;
};

TEST_F(TrendExportViews, ViewerDrawsTheSamplesOldestFirstWithTheProjectsAxes) {
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder_, false), kArchOk);
  TKVArchViewerPanel panel;
  panel.resize(600, 400);
  panel.show();

  struct Expect {
    int trend;
    std::vector<QString> labels;
    std::vector<QColor> colors;
    std::vector<int> seconds;
    std::vector<std::vector<int32_t>> values;
  };
  // Tank's ring is read from slot 2 onward and wraps, giving seconds 0x12, 0x13, then 0x10, 0x11.
  // Trend 5 fills three of four slots, in written order.
  const Expect expects[] = {
      {0, {"Level"}, {QColor(248, 0, 0)}, {0x12, 0x13, 0x10, 0x11}, {{123456789}, {50000}, {100}, {-5}}},
      {1, {"Speed", "Load"}, {QColor(0, 252, 0), QColor(0, 0, 248)}, {1, 2, 3}, {{10, -10}, {20, 1000}, {30, -1000}}},
  };
  for (const Expect& e : expects) {
    SCOPED_TRACE(e.trend);
    TKVTrend& trend = *list.Trend(e.trend);
    trend.ShowViewer(panel);
    auto* frame = qobject_cast<TFrameTrendArchive*>(panel.CurrentViewer());
    ASSERT_NE(frame, nullptr);
    TPFTrendGraph* graph = frame->Graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->isVisible());
    ASSERT_EQ(graph->GetAxisCount(), int(e.labels.size()));
    // Each axis's minimum, maximum and decimals come from its channel in the definition, and the
    // data type from the trend.
    const auto def = trend.Definition();
    for (int i = 0; i < graph->GetAxisCount(); ++i) {
      EXPECT_EQ(graph->GetAxisLabel(i), e.labels[size_t(i)]);
      EXPECT_EQ(graph->GetAxisColor(i), e.colors[size_t(i)]);
      EXPECT_EQ(graph->GetAxis(i, TPFTrendGraph::kAxisMinimum), def->channels[size_t(i)].lower);
      EXPECT_EQ(graph->GetAxis(i, TPFTrendGraph::kAxisMaximum), def->channels[size_t(i)].upper);
      EXPECT_EQ(graph->GetAxis(i, TPFTrendGraph::kAxisDecimals), def->channels[size_t(i)].decimals);
      EXPECT_EQ(graph->GetAxis(i, TPFTrendGraph::kAxisDataType), def->dataType);
    }
    // XSamples equals the sample count and XStart is 0, so the whole file is in view.
    ASSERT_EQ(graph->GetSamples(), int(e.seconds.size()));
    EXPECT_EQ(graph->XSamples(), int(e.seconds.size()));
    EXPECT_EQ(graph->XStart(), 0);
    for (int i = 0; i < graph->GetSamples(); ++i) {
      EXPECT_EQ(graph->GetSample(i)->stamp[5], e.seconds[size_t(i)]);
      EXPECT_EQ(graph->GetSample(i)->values, e.values[size_t(i)]);
    }
    EXPECT_EQ(graph->trendId, trend.TrendId);
    EXPECT_EQ(graph->trendName, QString::fromStdString(trend.Name));
    EXPECT_EQ(graph->interval, 60u);
    // Hiding the trend leaves the panel with no viewer.
    trend.HideViewer();
    EXPECT_EQ(panel.CurrentViewer(), nullptr);
  }

  // The curve is there in the channel's colour.
  TKVTrend& tank = *list.Trend(0);
  tank.ShowViewer(panel);
  auto* frame = qobject_cast<TFrameTrendArchive*>(panel.CurrentViewer());
  ASSERT_NE(frame, nullptr);
  // Counts pixels of exactly the channel colour in the grabbed graph; more than 20 means a curve
  // was drawn in that colour.
  const QImage image = frame->Graph()->grab().toImage();
  int red = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) red += image.pixelColor(x, y) == QColor(248, 0, 0);
  EXPECT_GT(red, 20);

  // A new text language relabels the same graph; a delete empties the frame.
  TPFTrendGraph* before = frame->Graph();
  // With language 1031, RefreshView must keep the same graph object and only change its labels.
  rt_->SetLanguage(1031);
  tank.RefreshView();
  EXPECT_EQ(frame->Graph(), before);
  EXPECT_EQ(before->GetAxisLabel(0), QStringLiteral("Füllstand"));
  // The scripted yes confirms the delete; the frame stays but loses its graph.
  ui_.answer = kArchAnswerYes;
  ASSERT_EQ(tank.DoDelete(), kArchOk);
  EXPECT_EQ(frame->Graph(), nullptr);
  // Read again from another folder the frame draws the new file.
  const std::string other = Folder("other");
  // A file in another folder with a single sample.
  ASSERT_TRUE(test::WriteBytes(other + "/trend_3.bin", TrendFileBytes(3, 1, kRecord, 4, 1, Slot(1), {{0x42, {7}}}, 4)));
  ASSERT_EQ(tank.OpenFile(other, false), kArchOk);
  ASSERT_NE(frame->Graph(), nullptr);
  EXPECT_EQ(frame->Graph()->GetSamples(), 1);
  // A header that does not fit the project leaves the frame without graph.
  ASSERT_TRUE(test::WriteBytes(other + "/trend_3.bin", TrendFileBytes(3, 2, kRecord, 4, 1, Slot(1), {{0x42, {7}}}, 4)));
  // The open fails with 1 and not kArchOk.
  EXPECT_EQ(tank.OpenFile(other, false), 1);
  EXPECT_EQ(frame->Graph(), nullptr);
  tank.HideViewer();
}

TEST_F(TrendExportViews, ChannelColoursSpreadTheFiveSixFiveBits) {
  const struct {
    uint16_t rgb;
    QColor color;
  } cases[] = {{0x0000, QColor(0, 0, 0)},       {0xFFFF, QColor(248, 252, 248)}, {0xF800, QColor(248, 0, 0)},
               {0x07E0, QColor(0, 252, 0)},     {0x001F, QColor(0, 0, 248)},     {0x8410, QColor(128, 128, 128)},
               {0x0821, QColor(8, 4, 8)}};
  // Each field is shifted up to 8 bits without filling the low bits: red and blue by 3, green by
  // 2. 0x0821 has 1 in every field and gives 8, 4, 8; 0xFFFF gives 248, 252, 248, not white.
  for (const auto& c : cases) EXPECT_EQ(TFrameTrendArchive::ChannelColor(c.rgb), c.color) << c.rgb;
}

TEST_F(TrendExportViews, TrendDialogPreviewsAndWritesTheBuildersText) {
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder_, false), kArchOk);
  TKVTrend& tank = *list.Trend(0);
  TFormTrdExport dialog(tank);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Export trend archive");
  EXPECT_TRUE(dialog.lbTitle->font().bold());
  // The trend dialog has no language list; both choices start at their first button.
  EXPECT_EQ(dialog.lvLanguages, nullptr);
  EXPECT_TRUE(Radio(dialog.rgDelimiter, 0)->isChecked());
  EXPECT_TRUE(Radio(dialog.rgSeperator, 0)->isChecked());
  using D = archives::Delimiter;
  using S = archives::Separator;
  // The builder's text for the same choices. The stored 123456789 appears as "1234567.89".
  const std::u16string semicolon = tank.ExportText(Options(D::kSemicolon, S::kDoubleQuote));
  EXPECT_NE(semicolon.find(u"\"1234567.89\""), std::u16string::npos);
  EXPECT_EQ(dialog.PreviewText(), semicolon);
  EXPECT_EQ(dialog.mmPreview->toPlainText(), Shown(semicolon));

  // Each choice builds the preview again.
  ClickIndicator(Radio(dialog.rgDelimiter, 2));
  ClickIndicator(Radio(dialog.rgSeperator, 1));
  const std::u16string tabs = tank.ExportText(Options(D::kTab, S::kSingleQuote));
  EXPECT_NE(tabs.find(u"'No'\t'Date'\t'Time'\t'Level'\r\n"), std::u16string::npos);
  EXPECT_EQ(dialog.PreviewText(), tabs);
  EXPECT_EQ(dialog.mmPreview->toPlainText(), Shown(tabs));

  // The second filter makes a typed ".csv" a ".txt".
  const std::string out = Folder("out");
  // The scripted user types tank.csv but picks the second filter.
  save_.path = QString::fromStdString(out + "/tank.csv");
  save_.filter = 2;
  QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  ASSERT_EQ(save_.asked.size(), 1u);
  const TKVSaveRequest& asked = save_.asked[0];
  // Two filters are offered with the first selected, and the proposal is the trend's name
  // "Tank.csv". Neither an overwrite prompt nor an existing folder is requested.
  EXPECT_EQ(asked.filters, (QStringList{"Text files (*.csv)", "Text files (*.txt)"}));
  EXPECT_EQ(asked.filterIndex, 1);
  EXPECT_EQ(asked.fileName, "Tank.csv");
  EXPECT_FALSE(asked.confirmOverwrite);
  EXPECT_FALSE(asked.folderMustExist);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.WrittenPath(), out + "/tank.txt");
  EXPECT_FALSE(std::filesystem::exists(out + "/tank.csv"));
  // The file is the encoded preview. It starts with FF FE, the UTF-16 little-endian byte order
  // mark, and has two bytes per UTF-16 unit, so its size is 2 + 2 × length.
  const auto bytes = ReadFile(out + "/tank.txt");
  EXPECT_EQ(bytes, Encoded(tabs));
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  EXPECT_EQ(bytes.size(), 2 + 2 * tabs.size());
}

TEST_F(TrendExportViews, AWriteErrorKeepsTheDialogOpenAndACancelledSaveClosesIt) {
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder_, false), kArchOk);
  TFormTrdExport dialog(*list.Trend(1));
  dialog.show();
  // A path inside a missing folder makes the write fail: one error box, the dialog stays open and
  // no path is recorded.
  save_.path = QString::fromStdString(folder_ + "/no such folder/x.csv");
  QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  ASSERT_EQ(ui_.boxes.size(), 1u);
  EXPECT_EQ(ui_.boxes[0].second, kArchBoxError);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.WrittenPath().empty());

  // A cancelled save dialog closes the export dialog with an Accepted result but writes nothing.
  save_.ok = false;
  QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.WrittenPath().empty());
  EXPECT_EQ(save_.asked.size(), 2u);
  // The first request proposed the trend's name with ".csv".
  EXPECT_EQ(save_.asked[0].fileName, "Trend 5.csv");

  // A trend's name is no file name: a dot in it stays, ".csv" is appended.
  list.Trend(1)->Name = "Mixer 2.1";
  TFormTrdExport dotted(*list.Trend(1));
  dotted.show();
  QTest::mouseClick(dotted.btnOk, Qt::LeftButton);
  ASSERT_EQ(save_.asked.size(), 3u);
  EXPECT_EQ(save_.asked[2].fileName, "Mixer 2.1.csv");
}

TEST_F(TrendExportViews, MessageDialogLanguagesSelectAllAndTheFile) {
  using alarms::ArchiveSignature;
  const auto bytes = test::ArchiveBytes(ArchiveSignature(alarms::MessageKind::kAlarm, 2), 8, 3, 16 + 3 * 16,
                                        {test::Record(1, 1, 7), test::Record(3, 5, uint32_t(-2), 0x24, 0x09),
                                         test::Record(2, 2, 0, 0x24, 0x10)},
                                        2);
  TKVArchAlarms alarms(rt_.get());
  // The archive holds three records. The dialog lists both project languages, with only the
  // current one, 1033, checked.
  ASSERT_EQ(alarms.LoadFromStream(&bytes, false), kArchOk);
  TFormMsgExport dialog(alarms);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Export messages");
  ASSERT_EQ(dialog.lvLanguages->count(), 2);
  const QString english = LanguageDisplayName(1033), german = LanguageDisplayName(1031);
  EXPECT_EQ(english, "English (United States)");
  EXPECT_EQ(german, "German (Germany)");
  EXPECT_EQ(dialog.lvLanguages->item(0)->text(), english);
  EXPECT_EQ(dialog.lvLanguages->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog.lvLanguages->item(1)->text(), german);
  EXPECT_EQ(dialog.lvLanguages->item(1)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(dialog.cbSelectAll->isVisible());
  EXPECT_FALSE(dialog.cbSelectAll->isChecked());

  using D = archives::Delimiter;
  using S = archives::Separator;
  // Each language pairs its id with its display name. The header's last column is "1033 English
  // (United States)".
  const archives::ExportLanguage en{1033, english.toStdU16String()}, de{1031, german.toStdU16String()};
  const std::u16string one = alarms.ExportText(Options(D::kSemicolon, S::kDoubleQuote, {en}));
  EXPECT_EQ(one.substr(0, one.find(u"\r\n")),
            u"\"Id\";\"Status\";\"Time stamp\";\"Value\";\"1033 English (United States)\"");
  EXPECT_EQ(dialog.PreviewText(), one);

  // Select all checks the German row, and the preview gains the German texts.
  ClickIndicator(dialog.cbSelectAll);
  EXPECT_EQ(dialog.lvLanguages->item(1)->checkState(), Qt::Checked);
  const std::u16string both = alarms.ExportText(Options(D::kSemicolon, S::kDoubleQuote, {en, de}));
  EXPECT_NE(both.find(u"\"Pumpe überlastet\""), std::u16string::npos);
  EXPECT_EQ(dialog.PreviewText(), both);
  EXPECT_EQ(dialog.mmPreview->toPlainText(), Shown(both));

  // A click in the check box of the first row unchecks it.
  {
    QListWidget* lv = dialog.lvLanguages;
    // The check indicator's rectangle comes from the list's own style, so the click hits the box
    // of row 0 whatever style is active.
    QStyleOptionViewItem opt;
    opt.initFrom(lv);
    opt.rect = lv->visualItemRect(lv->item(0));
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = lv->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, lv);
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(lv->item(0)->checkState(), Qt::Unchecked);
  }
  const std::u16string germanOnly = alarms.ExportText(Options(D::kSemicolon, S::kDoubleQuote, {de}));
  EXPECT_EQ(dialog.PreviewText(), germanOnly);

  const std::string out = Folder("out");
  // A path without an extension gets ".csv". Message export asks for an overwrite prompt and an
  // existing folder and proposes "alarm.csv".
  save_.path = QString::fromStdString(out + "/alarms");
  QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  ASSERT_EQ(save_.asked.size(), 1u);
  EXPECT_EQ(save_.asked[0].fileName, "alarm.csv");
  EXPECT_TRUE(save_.asked[0].confirmOverwrite);
  EXPECT_TRUE(save_.asked[0].folderMustExist);
  EXPECT_EQ(dialog.WrittenPath(), out + "/alarms.csv");
  EXPECT_EQ(ReadFile(out + "/alarms.csv"), Encoded(germanOnly));

  // The archive's export action opens this dialog.
  QTimer::singleShot(0, [] {
    auto* modal = qobject_cast<TFormMsgExport*>(QApplication::activeModalWidget());
    if (modal) modal->btnCancel->click();
  });
  EXPECT_EQ(alarms.DoExport(), kArchRefused);
}

TEST_F(TrendExportViews, OneLanguageShowsNoCheckBoxesAndExportsThatLanguage) {
  test::Json p = test::ArchProject({2, 1, 8, 0});
  // Dropping every 1031 text leaves the project with one language.
  for (auto& m : p["alarms"]["messages"]) m["text"].erase("1031");
  ASSERT_TRUE(Load(p, "one-language"));
  rt_->SetLanguage(1033);
  const auto bytes = test::ArchiveBytes(alarms::ArchiveSignature(alarms::MessageKind::kAlarm, 2), 8, 1, 32,
                                        {test::Record(1, 1, 7)}, 2);
  TKVArchAlarms alarms(rt_.get());
  ASSERT_EQ(alarms.LoadFromStream(&bytes, false), kArchOk);
  // The rows carry the flag the program gives for their locale.
  TKVExportHooks hooks = ExportHooks();
  std::vector<int> flagsAsked;
  hooks.flag = [&](int lcid) {
    flagsAsked.push_back(lcid);
    QPixmap flag(22, 16);
    flag.fill(Qt::red);
    return flag;
  };
  SetExportHooks(hooks);
  TFormMsgExport dialog(alarms);
  dialog.show();
  // One flag request, for 1033. The only row has an icon but no check box, and Select all is
  // hidden.
  EXPECT_EQ(flagsAsked, std::vector<int>{1033});
  ASSERT_EQ(dialog.lvLanguages->count(), 1);
  EXPECT_FALSE(dialog.lvLanguages->item(0)->icon().isNull());
  EXPECT_FALSE(dialog.lvLanguages->item(0)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(dialog.cbSelectAll->isVisible());
  EXPECT_EQ(dialog.PreviewText(),
            alarms.ExportText(Options(archives::Delimiter::kSemicolon, archives::Separator::kDoubleQuote,
                                      {{1033, LanguageDisplayName(1033).toStdU16String()}})));
}

TEST_F(TrendExportViews, RecordDialogTakesWhatTheRecordBuilderNeeds) {
  ASSERT_TRUE(Load(test::RecipeProject(), "records"));
  const auto recipe = rt_->GetRecipe(test::kBreadId);
  ASSERT_TRUE(recipe.has_value());
  const std::string path = Folder("rec") + "/Monday.rec";
  ASSERT_TRUE(test::WriteBytes(path, test::RecordFileBytes(test::kBreadId, {{2, 1}, {2, 1}, {2, 1}, {4, 2}, {5, 2}},
                                                           test::RecBytes().U8(1).U8(77).U8(9).U16(60000).U16(5).b)));
  std::vector<uint8_t> raw;
  recipes::RecordFile rec;
  // Loads the record file into raw bytes and a parsed record. The export source points at the
  // recipe and that record, with callbacks for element names and per-language texts.
  ASSERT_EQ(recipes::LoadRecordFile(path, test::kBreadId, &raw, &rec), recipes::FileResult::kOk);
  archives::RecordExport src;
  src.recipe = &*recipe;
  src.file = &rec;
  src.name = [&](int i) { return rt_->GetRecipeElementName(test::kBreadId, i); };
  src.text = [&](int i, uint16_t lcid) { return rt_->GetRecipeElementText(test::kBreadId, i, lcid); };
  rt_->SetLanguage(1033);

  TFormRecExport dialog(src, "Monday.rec", rt_.get());
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Export recipe record");
  ASSERT_GE(dialog.lvLanguages->count(), 1);
  // Button 1 makes the delimiter a comma, as the builder's options below assume.
  ClickIndicator(Radio(dialog.rgDelimiter, 1));
  // Only the current language, 1033, is checked.
  const auto languages = dialog.CheckedLanguages(false);
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages[0].lcid, 1033);
  const std::u16string expected =
      archives::RecordText(src, Options(archives::Delimiter::kComma, archives::Separator::kDoubleQuote, languages));
  EXPECT_NE(expected.find(u"4,\"Speed\",4,\"60000\""), std::u16string::npos);
  EXPECT_EQ(dialog.PreviewText(), expected);

  const std::string out = Folder("out");
  save_.path = QString::fromStdString(out + "/Monday.txt");
  // Filter 1 turns the typed ".txt" into ".csv".
  save_.filter = 1;
  QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
  ASSERT_EQ(save_.asked.size(), 1u);
  EXPECT_EQ(save_.asked[0].fileName, "Monday.csv");
  EXPECT_EQ(dialog.WrittenPath(), out + "/Monday.csv");
  EXPECT_EQ(ReadFile(out + "/Monday.csv"), Encoded(expected));
}

TEST_F(TrendExportViews, SeveralTrendsGoIntoTheFolderChosenInTheExportDialog) {
  TKVTrends list(rt_.get());
  ASSERT_EQ(list.OpenFile(folder_, false), kArchOk);
  {
    // This dialog has no preview. Its folder starts as the project file's folder, and Browse goes
    // through the folder hook with the IDS_ARCH_SELECT_FOLDER caption.
    TFormExportCSV dialog(rt_.get());
    EXPECT_EQ(dialog.windowTitle(), "Export archives");
    EXPECT_EQ(dialog.mmPreview, nullptr);
    // The project file's folder, as long as it exists.
    EXPECT_EQ(dialog.Folder(), std::filesystem::path(rt_->projectFileName()).parent_path().string());
    browseTo_ = "/chosen";
    QTest::mouseClick(dialog.btnBrowse, Qt::LeftButton);
    EXPECT_EQ(browsed_, std::vector<int>{IDS_ARCH_SELECT_FOLDER});
    EXPECT_EQ(dialog.Folder(), "/chosen");
  }

  const std::string out = Folder("out");
  // A panel that makes no viewer, so the list can be shown and exported without a viewer widget.
  struct Viewerless final : TKVViewerPanel {
    std::unique_ptr<TKVViewer> CreateViewer(TKVArchItem&) override { return nullptr; }
  } panel;
  list.ShowViewer(panel);
  ASSERT_TRUE(list.CanExport());
  // Picks delimiter button 3, a space, sets the output folder and confirms. Each trend is then
  // written as its name plus ".csv".
  QTimer::singleShot(0, [&] {
    auto* modal = qobject_cast<TFormExportCSV*>(QApplication::activeModalWidget());
    ASSERT_NE(modal, nullptr);
    ClickIndicator(Radio(modal->rgDelimiter, 3));
    modal->edPath->setText(QString::fromStdString(out));
    modal->btnOk->click();
  });
  EXPECT_EQ(list.DoExport(), kArchOk);
  using D = archives::Delimiter;
  using S = archives::Separator;
  EXPECT_EQ(ReadFile(out + "/Tank.csv"), Encoded(list.Trend(0)->ExportText(Options(D::kSpace, S::kDoubleQuote))));
  EXPECT_EQ(ReadFile(out + "/Trend 5.csv"), Encoded(list.Trend(1)->ExportText(Options(D::kSpace, S::kDoubleQuote))));

  // Cancelled: nothing written.
  std::filesystem::remove(out + "/Tank.csv");
  QTimer::singleShot(0, [] {
    if (auto* modal = qobject_cast<TFormExportCSV*>(QApplication::activeModalWidget())) modal->btnCancel->click();
  });
  EXPECT_EQ(list.DoExport(), kArchOk);
  EXPECT_FALSE(std::filesystem::exists(out + "/Tank.csv"));
  list.HideViewer();
}

}  // namespace
}  // namespace kv
