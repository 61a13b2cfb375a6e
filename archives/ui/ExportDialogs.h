#pragma once
// The dialogs of the text exports: one archive, trend or record with a live
// preview and a save dialog (TFormMsgExport, TFormTrdExport, TFormRecExport),
// and the choices for writing several items into a folder (TFormExportCSV).
// The file written is the preview's text as the shared builders made it.
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "archives/TextExport.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace kv {

class TKVArchMessages;
class TKVPictoformRT;
class TKVTrend;

// A save dialog as the export dialogs ask for it.
struct TKVSaveRequest {
  QString caption;
  QStringList filters;   // Qt name filters, in order
  int filterIndex = 1;   // 1-based; in: the one selected, out: the one chosen
  QString fileName;      // in: the default name, out: the chosen path
  bool confirmOverwrite = false;
  bool folderMustExist = false;
};

// What the dialogs need of the program around them; the program installs its
// own (flags of its image list, its folder browser). Empty members use plain
// Qt dialogs and no flags.
struct TKVExportHooks {
  std::function<bool(QWidget* owner, TKVSaveRequest& request)> saveFile;
  std::function<bool(int captionId, QString& folder, QWidget* owner)> browseFolder;
  std::function<QPixmap(int lcid)> flag;
};
void SetExportHooks(TKVExportHooks hooks);
const TKVExportHooks& ExportHooks();
// The save dialog and folder browser through the installed hooks (plain Qt
// dialogs without them); every file choice of the archive mode goes here.
bool AskSaveFile(QWidget* owner, TKVSaveRequest& request);
bool AskFolder(int captionId, QString& folder, QWidget* owner);

// The name of a language as the language lists show it (for example
// "German (Germany)"); the locale id in decimal when it is unknown.
QString LanguageDisplayName(uint16_t lcid);
// The system's short date and long time for the export texts.
archives::DateTimeTexts SystemDateTimeTexts();
// "text|pattern|text|pattern" as Qt name filters ("text (pattern)" unless
// the text already shows its pattern; "*.*" is every file).
QStringList NameFilters(const QString& pairs);

// Makes the archive items use these dialogs and registers the trend, recipe
// and data archive lists with the archive tree.
void InstallExportDialogs();

// The parts every export dialog has: a bold title, the field delimiter and
// the text separator, and (where wanted) the language list, the preview and
// the target folder.
class TFormExportBase : public QDialog {
  Q_OBJECT
 public:
  struct Parts {
    bool languages = false;
    bool preview = false;
    bool folder = false;
  };

  archives::Delimiter Delimiter() const;
  archives::Separator Separator() const;
  // The checked rows in list order; with `allWithoutChecks`, every row when
  // the list shows no check boxes.
  std::vector<archives::ExportLanguage> CheckedLanguages(bool allWithoutChecks) const;
  // Delimiter, separator, the languages this dialog exports and the dates.
  virtual archives::ExportOptions Options() const;

  // The text of the last preview, as it will be written.
  const std::u16string& PreviewText() const { return text_; }
  // The file written by OK; empty when none was.
  const std::string& WrittenPath() const { return written_; }

  QLabel* lbTitle = nullptr;
  QGroupBox* rgDelimiter = nullptr;
  QGroupBox* rgSeperator = nullptr;
  QListWidget* lvLanguages = nullptr;
  QCheckBox* cbSelectAll = nullptr;
  QPlainTextEdit* mmPreview = nullptr;
  QLineEdit* edPath = nullptr;
  QPushButton* btnBrowse = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  TFormExportBase(const QString& title, Parts parts, TKVPictoformRT* runtime, QWidget* parent);
  // The text the preview shows and OK writes.
  virtual std::u16string BuildText(const archives::ExportOptions&) const { return {}; }
  void UpdatePreview();
  // OK of a single-item dialog: the save dialog, then the file.
  void SaveWithDialog(const QString& defaultName, bool confirmOverwrite, bool folderMustExist);
  void showEvent(QShowEvent* e) override;
  TKVPictoformRT* runtime_ = nullptr;

 private:
  void FillLanguages();
  void SelectAll(bool on);
  QButtonGroup* delimiters_ = nullptr;
  QButtonGroup* separators_ = nullptr;
  std::u16string text_;
  std::string written_;
  bool checks_ = false;
};

class TFormMsgExport final : public TFormExportBase {
  Q_OBJECT
 public:
  TFormMsgExport(TKVArchMessages& archive, QWidget* parent = nullptr);
  archives::ExportOptions Options() const override;

 protected:
  std::u16string BuildText(const archives::ExportOptions& options) const override;

 private:
  TKVArchMessages& archive_;
};

class TFormTrdExport final : public TFormExportBase {
  Q_OBJECT
 public:
  TFormTrdExport(TKVTrend& trend, QWidget* parent = nullptr);

 protected:
  std::u16string BuildText(const archives::ExportOptions& options) const override;

 private:
  TKVTrend& trend_;
};

// One recipe record: what the record builder needs, the record's name for
// the file, and the runtime for the language list.
class TFormRecExport final : public TFormExportBase {
  Q_OBJECT
 public:
  TFormRecExport(archives::RecordExport source, const QString& recordName, TKVPictoformRT* runtime,
                 QWidget* parent = nullptr);

 protected:
  std::u16string BuildText(const archives::ExportOptions& options) const override;

 private:
  archives::RecordExport source_;
};

// Several records or trends into one folder; the caller reads the choices.
class TFormExportCSV final : public TFormExportBase {
  Q_OBJECT
 public:
  explicit TFormExportCSV(TKVPictoformRT* runtime, QWidget* parent = nullptr);
  // The checked languages (every row without check boxes) and the folder.
  archives::ExportOptions Options() const override;
  std::string Folder() const;
};

}  // namespace kv
