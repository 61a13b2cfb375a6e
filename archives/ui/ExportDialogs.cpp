/*
 * Provides the export dialogs of the archive items and the file and folder choosers they use.
 * AskSaveFile and AskFolder go through hooks set with SetExportHooks, else through QFileDialog.
 * TFormExportBase builds the shared dialog: delimiter and quote choices, an optional language
 * list, folder row and preview. It also turns the dialog's state into ExportOptions, while
 * subclasses supply the text through BuildText and the default file name. UpdatePreview stores the
 * text that SaveWithDialog later writes. InstallExportDialogs hands these dialogs to the archive
 * item classes as the functions their exports call.
 */
#include "archives/ui/ExportDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextDocument>
#include <QTime>
#include <QVBoxLayout>

#include "archives/ArchMessages.h"
#include "archives/ArchTrends.h"
#include "archives/DataArchives.h"
#include "archives/Recipes.h"
#include "archives/ui/ArchTimeText.h"
#include "archives/ui/ArchiveFrameHost.h"
#include "components/PFLocales.h"
#include "components/PFText.h"
#include "platform/Text.h"
#include "resources/StringTable.h"
#include "runtime/TKVPictoformRT.h"
#include "runtime/recipes/RecordFile.h"

namespace kv {

namespace {

TKVExportHooks& Hooks() {
  // A function-local static, so the hooks exist before any SetExportHooks call, whatever the order
  // of static initialization.
  static TKVExportHooks hooks;
  return hooks;
}

constexpr int kLcidRole = Qt::UserRole;
constexpr int kCheckedRole = Qt::UserRole + 1;  // the row's state while the list shows no check boxes

bool QtSaveFile(QWidget* owner, TKVSaveRequest& r) {
  QFileDialog dialog(owner, r.caption);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(r.filters);
  // filterIndex is 1-based; values out of range leave Qt's default filter selected.
  if (r.filterIndex >= 1 && r.filterIndex <= r.filters.size()) dialog.selectNameFilter(r.filters[r.filterIndex - 1]);
  dialog.selectFile(r.fileName);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.confirmOverwrite);
  for (;;) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString path = dialog.selectedFiles().first();
    // A path whose folder is missing reopens the dialog instead of failing. Only Cancel or an
    // empty selection ends the loop with false.
    if (r.folderMustExist && !QFileInfo(path).absoluteDir().exists()) continue;
    r.fileName = path;
    // indexOf gives -1 for a filter not in the list, so the stored index falls back to 1.
    r.filterIndex = int(r.filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (r.filterIndex < 1) r.filterIndex = 1;
    return true;
  }
}

bool QtBrowseFolder(int captionId, QString& folder, QWidget* owner) {
  const QString chosen = QFileDialog::getExistingDirectory(owner, LoadText(captionId), folder);
  // Cancel gives an empty path and leaves `folder` unchanged.
  if (chosen.isEmpty()) return false;
  folder = chosen;
  return true;
}


struct LanguageCollector {
  // Gathers the ids the runtime's callback reports through its void* data pointer.
  std::vector<uint16_t> ids;
};

}  // namespace

void SetExportHooks(TKVExportHooks hooks) { Hooks() = std::move(hooks); }
const TKVExportHooks& ExportHooks() { return Hooks(); }

bool AskSaveFile(QWidget* owner, TKVSaveRequest& request) {
  return Hooks().saveFile ? Hooks().saveFile(owner, request) : QtSaveFile(owner, request);
}

bool AskFolder(int captionId, QString& folder, QWidget* owner) {
  return Hooks().browseFolder ? Hooks().browseFolder(captionId, folder, owner) : QtBrowseFolder(captionId, folder, owner);
}

QString LanguageDisplayName(uint16_t lcid) {
  const TPFLocale* known = FindLocaleById(lcid);
  // An id missing from the locale table is shown as its decimal number.
  if (!known) return QString::number(lcid);
  const QLocale l(QString::fromLatin1(known->qtName));
  return QLocale::languageToString(l.language()) + QStringLiteral(" (") + QLocale::territoryToString(l.territory()) +
         QLatin1Char(')');
}

archives::DateTimeTexts SystemDateTimeTexts() {
  // The formats are read once here and copied into both lambdas, so every exported row reuses
  // them.
  const TKVArchTimeText texts;
  archives::DateTimeTexts t;
  t.date = [texts](const DateTime& d) { return texts.Date(d).toStdU16String(); };
  t.time = [texts](const DateTime& d) { return texts.Time(d).toStdU16String(); };
  return t;
}

// The input alternates text and pattern, split at '|', and a trailing text without a pattern is
// dropped. For example, "CSV (*.csv)|*.csv|All (*.*)|*.*" gives "CSV (*.csv)" unchanged and "All
// (*.*) (*)", because the second pattern was rewritten.
QStringList NameFilters(const QString& pairs) {
  const QStringList parts = pairs.split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& text = parts[i];
    // Qt reads the last brackets of a filter: "*.*" would miss names without
    // a dot, and patterns are separated by spaces there.
    QString pattern = parts[i + 1];
    pattern.replace(QStringLiteral("*.*"), QStringLiteral("*"));
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    // The text is kept as it is only when it already has brackets and its pattern needed no
    // rewrite. Otherwise the Qt pattern is appended: "Text" with "*.txt;*.log" becomes "Text
    // (*.txt *.log)".
    const bool shown = text.contains(QLatin1Char('(')) && pattern == parts[i + 1];
    out << (shown ? text : text + QStringLiteral(" (") + pattern + QLatin1Char(')'));
  }
  return out;
}

// ---- TFormExportBase ----

TFormExportBase::TFormExportBase(const QString& title, Parts parts, TKVPictoformRT* runtime, QWidget* parent)
    : QDialog(parent), runtime_(runtime) {
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  lbTitle = new QLabel(title, this);
  lbTitle->setObjectName(QStringLiteral("lbTitle"));
  QFont bold = lbTitle->font();
  bold.setBold(true);
  lbTitle->setFont(bold);
  layout->addWidget(lbTitle);

  auto* choices = new QHBoxLayout;
  rgDelimiter = new QGroupBox(tr("Field delimiters"), this);
  rgDelimiter->setObjectName(QStringLiteral("rgDelimiter"));
  delimiters_ = new QButtonGroup(this);
  auto* dl = new QVBoxLayout(rgDelimiter);
  const QString delimiterTexts[] = {tr("Semicolon"), tr("Comma"), tr("Tab"), tr("Space")};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(delimiterTexts[i], rgDelimiter);
    // Button ids 0 to 3 follow the order of the texts; Delimiter turns the checked id into
    // archives::Delimiter.
    delimiters_->addButton(b, i);
    dl->addWidget(b);
  }
  // A default choice is checked, so Delimiter and Separator have a value from the start.
  delimiters_->button(0)->setChecked(true);
  dl->addStretch();
  choices->addWidget(rgDelimiter);

  rgSeperator = new QGroupBox(tr("Text seperator"), this);
  rgSeperator->setObjectName(QStringLiteral("rgSeperator"));
  separators_ = new QButtonGroup(this);
  auto* sl = new QVBoxLayout(rgSeperator);
  const QString separatorTexts[] = {QStringLiteral("\""), QStringLiteral("'")};
  for (int i = 0; i < 2; ++i) {
    auto* b = new QRadioButton(separatorTexts[i], rgSeperator);
    // Ids 0 and 1 follow the quote characters' order and are read back by Separator.
    separators_->addButton(b, i);
    sl->addWidget(b);
  }
  separators_->button(0)->setChecked(true);
  sl->addStretch();
  choices->addWidget(rgSeperator);

  if (parts.languages) {
    auto* langs = new QVBoxLayout;
    lvLanguages = new QListWidget(this);
    lvLanguages->setObjectName(QStringLiteral("lvLanguages"));
    lvLanguages->setIconSize(QSize(22, 16));
    langs->addWidget(lvLanguages);
    cbSelectAll = new QCheckBox(tr("Select all"), this);
    cbSelectAll->setObjectName(QStringLiteral("cbSelectAll"));
    langs->addWidget(cbSelectAll);
    choices->addLayout(langs, 1);
  }
  layout->addLayout(choices);

  if (parts.folder) {
    auto* row = new QHBoxLayout;
    edPath = new QLineEdit(this);
    edPath->setObjectName(QStringLiteral("edPath"));
    btnBrowse = new QPushButton(QStringLiteral("..."), this);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    row->addWidget(edPath, 1);
    row->addWidget(btnBrowse);
    layout->addLayout(row);
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
      QString folder = edPath->text();
      // The line edit changes only when a folder was chosen.
      if (AskFolder(IDS_ARCH_SELECT_FOLDER, folder, this)) edPath->setText(folder);
    });
  }
  if (parts.preview) {
    mmPreview = new QPlainTextEdit(this);
    mmPreview->setObjectName(QStringLiteral("mmPreview"));
    mmPreview->setReadOnly(true);
    mmPreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(mmPreview, 1);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOk = new QPushButton(tr("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(tr("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // The languages are filled before the itemChanged connection below, so filling them starts no
  // previews.
  if (lvLanguages) FillLanguages();
  if (parts.preview) {
    // The preview follows each choice. In dialogs without a preview these choices are read only
    // after the dialog is accepted.
    connect(delimiters_, &QButtonGroup::idClicked, this, [this] { UpdatePreview(); });
    connect(separators_, &QButtonGroup::idClicked, this, [this] { UpdatePreview(); });
    if (lvLanguages) connect(lvLanguages, &QListWidget::itemChanged, this, [this] { UpdatePreview(); });
  }
  // Uses clicked rather than toggled, so setChecked in FillLanguages does not run SelectAll.
  if (cbSelectAll) connect(cbSelectAll, &QCheckBox::clicked, this, [this](bool on) { SelectAll(on); });
}

void TFormExportBase::FillLanguages() {
  LanguageCollector found;
  if (runtime_)
    runtime_->EnumTextLanguages(
        [](uint16_t lcid, void* data) {
          auto& ids = static_cast<LanguageCollector*>(data)->ids;
          // A language the runtime reports twice is listed once.
          if (std::find(ids.begin(), ids.end(), lcid) == ids.end()) ids.push_back(lcid);
        },
        &found);
  // Without a runtime there are no languages: the list stays empty and Select all is hidden.
  const uint16_t current = runtime_ ? runtime_->GetLanguage() : 0;
  // Check boxes appear only with two or more languages. With one, kCheckedRole records whether it
  // is the current language.
  checks_ = found.ids.size() > 1;
  for (uint16_t lcid : found.ids) {
    auto* item = new QListWidgetItem(LanguageDisplayName(lcid));
    item->setData(kLcidRole, int(lcid));
    item->setData(kCheckedRole, lcid == current);
    if (Hooks().flag) item->setIcon(QIcon(Hooks().flag(lcid)));
    if (checks_)
      item->setCheckState(lcid == current ? Qt::Checked : Qt::Unchecked);
    else
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);  // a single row has no check box
    lvLanguages->addItem(item);
  }
  cbSelectAll->setChecked(false);
  cbSelectAll->setVisible(checks_);
}

void TFormExportBase::SelectAll(bool on) {
  if (!lvLanguages || !checks_) return;
  {
    // Signals are blocked so that checking each row does not rebuild the preview once per row; a
    // single update follows.
    const QSignalBlocker quiet(lvLanguages);
    for (int i = 0; i < lvLanguages->count(); ++i) lvLanguages->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  if (mmPreview) UpdatePreview();
}

archives::Delimiter TFormExportBase::Delimiter() const {
  // checkedId is -1 when nothing is checked, and clamping maps that to the first choice.
  return archives::Delimiter(std::clamp(delimiters_->checkedId(), 0, 3));
}

archives::Separator TFormExportBase::Separator() const {
  return archives::Separator(std::clamp(separators_->checkedId(), 0, 1));
}

std::vector<archives::ExportLanguage> TFormExportBase::CheckedLanguages(bool allWithoutChecks) const {
  std::vector<archives::ExportLanguage> out;
  if (!lvLanguages) return out;
  for (int i = 0; i < lvLanguages->count(); ++i) {
    const QListWidgetItem* item = lvLanguages->item(i);
    // With check boxes, the user's ticks decide. Without them, allWithoutChecks takes every row,
    // and otherwise only the row of the current language counts.
    const bool on = checks_ ? item->checkState() == Qt::Checked : (allWithoutChecks || item->data(kCheckedRole).toBool());
    if (on) out.push_back({uint16_t(item->data(kLcidRole).toInt()), item->text().toStdU16String()});
  }
  return out;
}

archives::ExportOptions TFormExportBase::Options() const {
  archives::ExportOptions o;
  o.delimiter = Delimiter();
  o.separator = Separator();
  // The base passes false, so a single language that is not current leaves the list empty. The
  // message and archive-folder dialogs override this with true.
  o.languages = CheckedLanguages(false);
  o.dates = SystemDateTimeTexts();
  return o;
}

void TFormExportBase::UpdatePreview() {
  if (!mmPreview) return;
  // Restores the cursor however the function is left, including an exception from BuildText.
  struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  } wait;
  // text_ is what SaveWithDialog writes, so the saved file holds the text of the last preview and
  // is not rebuilt at save time.
  text_ = BuildText(Options());
  QString shown = QString::fromStdU16String(text_);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  mmPreview->setPlainText(shown);
  // Wide enough for the longest line, up to half the screen.
  const QFontMetrics fm(mmPreview->font());
  int widest = 0;
  for (const QStringView line : QStringView(shown).split(QLatin1Char('\n')))
    widest = std::max(widest, fm.horizontalAdvance(line.toString()));
  const int chrome = 2 * mmPreview->frameWidth() + 2 * int(mmPreview->document()->documentMargin()) +
                     mmPreview->verticalScrollBar()->sizeHint().width();
  const QScreen* screen = this->screen();
  // Without a screen there is no cap. Example: the widest line is 600 and chrome is 30 on a
  // 1920-wide screen, so the limit is 960 and the minimum becomes 630. The minimum only grows,
  // never shrinks.
  const int limit = screen ? screen->availableGeometry().width() / 2 : widest + chrome;
  mmPreview->setMinimumWidth(std::max(mmPreview->minimumWidth(), std::min(widest + chrome, limit)));
}

void TFormExportBase::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The first preview is built when the dialog shows, after the subclass is fully constructed, so
  // the virtual BuildText reaches the subclass.
  UpdatePreview();
}

void TFormExportBase::SaveWithDialog(const QString& defaultName, bool confirmOverwrite, bool folderMustExist) {
  TKVSaveRequest request;
  request.caption = windowTitle();
  request.filters = NameFilters(LoadText(IDS_EXPORT_CSV_FILTER));
  request.filterIndex = 1;
  request.fileName = defaultName;
  request.confirmOverwrite = confirmOverwrite;
  request.folderMustExist = folderMustExist;
  if (!AskSaveFile(this, request)) {
    accept();  // a cancelled save dialog ends the export
    return;
  }
  const std::string path = archives::ForceExportExtension(request.fileName.toStdString(), request.filterIndex);
  std::string error;
  if (!archives::WriteExportFile(path, text_, &error)) {
    ArchMessageBox(error, kArchBoxError);  // the dialog stays open for another try
    return;
  }
  // written_ is set only after the file was written.
  written_ = path;
  accept();
}

// ---- the single-item dialogs ----

TFormMsgExport::TFormMsgExport(TKVArchMessages& archive, QWidget* parent)
    : TFormExportBase(tr("Export messages"), {true, true, false}, archive.Runtime, parent), archive_(archive) {
  setObjectName(QStringLiteral("FormMsgExport"));
  connect(btnOk, &QPushButton::clicked, this, [this] {
    // Alarm archives default to "alarm.csv" and the others to "event.csv". This save asks before
    // overwriting and requires an existing folder.
    SaveWithDialog(archive_.IsAlarms() ? QStringLiteral("alarm.csv") : QStringLiteral("event.csv"), true, true);
  });
}

archives::ExportOptions TFormMsgExport::Options() const {
  archives::ExportOptions o = TFormExportBase::Options();
  // With true, a single listed language is exported even when it is not the current one.
  o.languages = CheckedLanguages(true);
  return o;
}

std::u16string TFormMsgExport::BuildText(const archives::ExportOptions& options) const {
  return archive_.ExportText(options);
}

TFormTrdExport::TFormTrdExport(TKVTrend& trend, QWidget* parent)
    : TFormExportBase(tr("Export trend archive"), {false, true, false}, trend.Runtime, parent), trend_(trend) {
  setObjectName(QStringLiteral("FormTrdExport"));
  connect(btnOk, &QPushButton::clicked, this, [this] {
    // The trend's name becomes the default file name; this save neither confirms overwriting nor
    // checks the folder.
    const std::string name = archives::ExportFileName(Utf8ToUtf16(trend_.Name), archives::NameExtension::kAppend);
    SaveWithDialog(QString::fromStdString(name), false, false);
  });
}

std::u16string TFormTrdExport::BuildText(const archives::ExportOptions& options) const {
  return trend_.ExportText(options);
}

TFormRecExport::TFormRecExport(archives::RecordExport source, const QString& recordName, TKVPictoformRT* runtime,
                               QWidget* parent)
    : TFormExportBase(tr("Export recipe record"), {true, true, false}, runtime, parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("FormRecExport"));
  const QString name = QString::fromStdString(archives::ExportFileName(recordName.toStdU16String()));
  connect(btnOk, &QPushButton::clicked, this, [this, name] { SaveWithDialog(name, false, false); });
}

std::u16string TFormRecExport::BuildText(const archives::ExportOptions& options) const {
  return archives::RecordText(source_, options);
}

// ---- TFormExportCSV ----

TFormExportCSV::TFormExportCSV(TKVPictoformRT* runtime, QWidget* parent)
    : TFormExportBase(tr("Export archives"), {true, false, true}, runtime, parent) {
  setObjectName(QStringLiteral("FormExportCSV"));
  // Prefilled with the project file's folder when the runtime has a project file and that folder
  // exists; otherwise edPath stays empty.
  if (runtime && !runtime->projectFileName().empty()) {
    const QString folder = QFileInfo(QString::fromStdString(runtime->projectFileName())).absolutePath();
    if (QDir(folder).exists()) edPath->setText(folder);
  }
  // OK only closes the dialog. The caller reads Options and Folder after exec, and nothing is
  // written here.
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

archives::ExportOptions TFormExportCSV::Options() const {
  archives::ExportOptions o = TFormExportBase::Options();
  o.languages = CheckedLanguages(true);
  return o;
}

std::string TFormExportCSV::Folder() const { return edPath->text().toStdString(); }

// ---- installation ----

namespace {

// Shown the way the program shows its modal dialogs.
int Modal(QDialog& dialog) { return ArchiveFrameHost().ExecModal(&dialog); }

// The record as loaded or saved, with its recipe and texts from the project.
int ExportRecord(TKVRecord& record) {
  TKVPictoformRT* rt = record.Runtime;
  TKVRecipe* recipe = record.Recipe();
  // A record without a runtime, a recipe or loaded data is refused before any dialog opens.
  if (!rt || !recipe || !record.RawData) return kArchRefused;
  const int id = recipe->RecipeId();
  const auto project = rt->GetRecipe(id);
  recipes::RecordFile file;
  // The record is also refused when the project lacks the recipe or the data does not parse as a
  // record of this recipe id.
  if (!project || recipes::ParseRecordFile(*record.RawData, id, &file) != recipes::RecordCheck::kOk)
    return kArchRefused;
  archives::RecordExport source;
  // source points at the locals project and file, which stay alive until the modal dialog below
  // has closed.
  source.recipe = &*project;
  source.file = &file;
  source.name = [rt, id](int element) { return rt->GetRecipeElementName(id, element); };
  source.text = [rt, id](int element, uint16_t lcid) {
    // Reading a text in another language makes that language current; keep the user's.
    const uint16_t keep = rt->GetLanguage();
    std::u16string t = rt->GetRecipeElementText(id, element, lcid);
    rt->SetLanguage(keep);
    return t;
  };
  TFormRecExport dialog(std::move(source), QString::fromStdString(record.Name), rt, QApplication::activeWindow());
  // An accepted dialog gives kArchOk, and this includes one whose save dialog was cancelled.
  return Modal(dialog) == QDialog::Accepted ? kArchOk : kArchRefused;
}

bool ExportFolder(TKVPictoformRT* runtime, archives::ExportOptions& options, std::string& folder) {
  TFormExportCSV dialog(runtime, QApplication::activeWindow());
  // Options and Folder are read only after acceptance; on refusal both outputs are left untouched.
  if (Modal(dialog) != QDialog::Accepted) return false;
  options = dialog.Options();
  folder = dialog.Folder();
  return true;
}

}  // namespace

void InstallExportDialogs() {
  // Each archive kind gets the dialog its export calls. Recipes and trends share ExportFolder for
  // exports into a folder.
  TKVTrends::Register();
  TKVRecList::Register();
  TKVArchDataList::Register();
  TKVRecord::SetExportDialog(ExportRecord);
  TKVRecipe::SetMultiExportDialog(ExportFolder);
  TKVArchMessages::SetExportDialog([](TKVArchMessages& archive) -> int {
    TFormMsgExport dialog(archive, QApplication::activeWindow());
    return Modal(dialog) == QDialog::Accepted ? kArchOk : kArchRefused;
  });
  TKVTrend::SetExportDialog([](TKVTrend& trend) -> int {
    TFormTrdExport dialog(trend, QApplication::activeWindow());
    return Modal(dialog) == QDialog::Accepted ? kArchOk : kArchRefused;
  });
  TKVTrends::SetFolderExportDialog(ExportFolder);
}

}  // namespace kv
