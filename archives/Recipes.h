#pragma once
// The recipe records of the archive tree: "Recipes" lists the project's
// recipes, each recipe lists its record files (<record>.rec in a folder named
// after the recipe, on the PC or on the device), and each record is edited
// element by element in the project's current layout.
//
// Names from folder and device listings and from the user are checked before
// they become part of a path, so nothing outside a recipe's folder is ever
// read, written, renamed or deleted on either side.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archives/ArchItem.h"
#include "archives/TextExport.h"
#include "runtime/recipes/RecipeTable.h"

namespace kv {

class TKVRecipe;

class TKVRecord : public TKVArchItem {
 public:
  // `name` is the file name with ".rec".
  explicit TKVRecord(TKVPictoformRT* runtime, std::string name);
  ~TKVRecord() override;

  std::optional<std::vector<uint8_t>> RawData;     // the file as loaded or last saved
  std::optional<std::vector<uint8_t>> WorkRecord;  // the project's layout, edited in place
  std::optional<std::vector<std::u16string>> ElementTexts;
  std::optional<recipes::Recipe> ElementTable;     // the project's recipe (elements, defaults)
  int64_t CreatedAt = 0;   // local wall-clock seconds since 1970
  int64_t ModifiedAt = 0;
  int32_t FileSize = 0;

  bool Changed() const { return changed_; }
  // Clearing keeps the edits: the work record becomes the saved data.
  void SetChanged(bool on);

  // The name without ".rec".
  std::string GetName() const override;
  TKVRecipe* Recipe() const;
  // Edits when there are any, else the data as loaded.
  const std::vector<uint8_t>* CurrentData() const;
  // The file on the PC ("" when the record is not from a folder or its name is not safe).
  std::string FilePath() const;

  int OpenFile(const std::string& folder, bool showErrors) override;
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  int LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) override;
  int SaveToFolder(const std::string& folder, bool showErrors) override;
  // Fetches the content from the device when there is none yet; true when content exists.
  bool FetchContent();
  void ClearData();

  void ShowViewer(TKVViewerPanel& panel) override;
  void RefreshView() override;
  // Builds WorkRecord, ElementTexts and ElementTable; false without content or recipe.
  bool BuildWorkRecord();

  // Element access of the editor.
  int ElementCount() const;
  std::u16string ElementText(int index) const;
  std::u16string ElementValueText(int index) const;
  void SetElementValueText(int index, const std::u16string& text);
  int ElementDataType(int index) const;
  int ElementDecimals(int index) const;
  // The editor's key filter: the character to insert for `ch`, or 0 to refuse it.
  char16_t FilterKey(int index, char16_t ch) const;

  bool CanExport() const override;
  int DoExport() override;
  bool CanSave() const override;
  int DoSave() override;
  bool CanDelete() const override { return true; }
  int DoDelete() override;
  bool CanRename() const override { return !changed_; }
  int DoRename() override;
  bool CanCopy() const override { return !changed_; }
  int DoCopy() override;
  bool CanDownload() const override { return CurrentData() != nullptr; }
  int DoDownload() override;

  // The record export dialog lives in the user interface; the program installs it.
  using ExportDialog = int (*)(TKVRecord& record);
  static void SetExportDialog(ExportDialog dialog);

 private:
  void SetIconsByState();
  bool changed_ = false;
};

class TKVRecipe : public TKVArchives {
 public:
  TKVRecipe(TKVPictoformRT* runtime, std::string name);

  int RecipeId() const;
  TKVRecord* Record(int index) const;
  TKVRecord* FindRecord(const std::string& fileName) const;

  int OpenFile(const std::string& folder, bool showErrors) override;
  // Decodes the device's listing of the recipe's folder.
  int LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) override;
  int SaveToFolder(const std::string& folder, bool showErrors) override;

  bool CanExport() const override;
  int DoExport() override;
  bool CanSave() const override;
  int DoSave() override;
  bool CanNew() const override { return SourceKind != kArchSourceNone; }
  int DoNew() override;
  bool CanDelete() const override { return Count > 0 && SourceKind != kArchSourceNone; }
  int DoDelete() override;
  bool CanDownload() const override { return Count > 0 && SourceKind != kArchSourceNone; }
  int DoDownload() override;

  // Operations on given records (the viewer's selection).
  int DeleteRecords(const std::vector<TKVRecord*>& records, bool wholeRecipe);
  int CopyRecord(TKVRecord& record);
  int DownloadRecords(const std::vector<TKVRecord*>& records, bool wholeRecipe);
  int ExportRecords(const std::vector<TKVRecord*>& records);
  // Adds the record `fileName` after it was made on the PC or the device; 0 or -1.
  int AddNewRecord(const std::string& fileName, bool showErrors);

  // Several records into one folder: the program installs the dialog that
  // asks for the options and the folder (true on OK).
  using MultiExportDialog = bool (*)(TKVPictoformRT* runtime, archives::ExportOptions& options, std::string& folder);
  static void SetMultiExportDialog(MultiExportDialog dialog);
  // The records the recipe's export acts on: set by the viewer while its list
  // has the focus (its selected rows); otherwise every record.
  std::function<std::vector<TKVRecord*>()> ViewerSelection;
  std::vector<TKVRecord*> Records() const;

 private:
  void RefillViewer();
  mutable int recipeId_ = -1;
  mutable std::string idName_;
  mutable TKVPictoformRT* idRuntime_ = nullptr;
};

class TKVRecList : public TKVArchives {
 public:
  explicit TKVRecList(TKVPictoformRT* runtime);

  TKVRecipe* Recipe(int index) const;
  TKVRecipe* FindRecipe(const std::string& name) const;

  int OpenFile(const std::string& folder, bool showErrors) override;
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  bool CanSave() const override { return Count > 0 && SourceKind != kArchSourceNone; }
  int DoSave() override;
  void ReloadTexts() override;

  // Registers the list with the archive root (kind 4).
  static void Register();
};

// --- names and texts -----------------------------------------------------------------
// A record file name: a safe record name plus ".rec".
bool IsRecordFileName(const std::string& fileName);
// "Recipes\<recipe>\<record>.rec" in 8-bit text for the device's file
// services; empty when a name is not safe or has no 8-bit code.
std::string RecordDevicePath(const std::string& recipe, const std::string& record);

// Parses an element's value text into `value` (the stored 32-bit exchange
// value, before the limits). False when the text leaves the value unchanged.
bool ParseElementText(const recipes::RecipeElement& e, const std::u16string& text, int32_t* value);
// The key filter of the value column by data type and decimals.
char16_t FilterElementKey(uint8_t type, int decimals, char16_t ch);

// The record's export text (values as loaded or saved, not the edits).
std::u16string RecordExportText(const TKVRecord& record, const archives::ExportOptions& options);
// Writes the text into `folder` under the record's name with ".csv"; false
// (with the message shown) when that fails.
bool WriteRecordTextFile(const TKVRecord& record, const archives::ExportOptions& options, const std::string& folder);

}  // namespace kv
