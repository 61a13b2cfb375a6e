#pragma once
// The trend archives of the archive tree: one item per trend the project
// defines, holding its "trend_<id>.bin" once the file passed the checks
// against the project and against its own size.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archives/ArchItem.h"
#include "archives/TextExport.h"
#include "platform/S7DateTime.h"
#include "runtime/trends/TrendArchive.h"
#include "runtime/trends/TrendTable.h"

namespace kv {

class TKVTrends;

class TKVTrend final : public TKVArchItem {
 public:
  TKVTrend(TKVPictoformRT* runtime, int32_t trendId, std::string name);
  ~TKVTrend() override;

  DateTime CreatedAt;   // local time; cleared (year 0) when not known
  DateTime ModifiedAt;
  int32_t FileSize = 0;
  int32_t TrendId = 0;
  std::string FileName;  // "trend_<id>.bin"

  // The whole file once it passed the checks; null otherwise.
  const std::vector<uint8_t>* Data() const { return data_ ? &data_->bytes : nullptr; }
  // The header and the records in sample order (oldest first); null without data.
  const trends::ArchiveContents* Contents() const { return data_ ? &data_->contents : nullptr; }
  // Counts every change of the data, so a viewer tells a new file from a
  // change of the text language.
  uint64_t DataGeneration() const { return generation_; }
  std::optional<trends::TrendDefinition> Definition() const;
  TKVTrends* Trends() const;

  // `path` is the folder; the file is FileName in it.
  int OpenFile(const std::string& folder, bool showErrors) override;
  // Reads in the whole trends list from the device (one dialog for all).
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  int LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) override;

  bool CanExport() const override;
  int DoExport() override;
  bool CanDelete() const override { return data_ != nullptr; }
  int DoDelete() override;

  // The export text in the current text language (empty without data,
  // runtime or definition).
  std::u16string ExportText(const archives::ExportOptions& options) const;
  // Writes the export text into `folder` as Name with ".csv" appended; a failure is
  // shown in an error box and gives false.
  bool WriteTextFile(const archives::ExportOptions& options, const std::string& folder) const;

  // The trend export dialog is not part of this library; the program
  // installs it (returns the dialog's result).
  using ExportDialog = int (*)(TKVTrend& trend);
  static void SetExportDialog(ExportDialog dialog);

  // Forgets the data and the file's facts and re-draws the viewer.
  void ClearData();

 private:
  struct Loaded {
    std::vector<uint8_t> bytes;
    trends::ArchiveContents contents;  // views into `bytes`
  };
  std::unique_ptr<Loaded> data_;
  uint64_t generation_ = 0;
};

// The "Trends" node: one TKVTrend per trend definition of the project.
class TKVTrends final : public TKVArchives {
 public:
  explicit TKVTrends(TKVPictoformRT* runtime);
  ~TKVTrends() override;

  TKVTrend* Trend(int32_t index) const { return static_cast<TKVTrend*>(Item(index)); }
  // The trend whose FileName is exactly `fileName`; null when none.
  TKVTrend* FindFile(const std::string& fileName) const;

  int OpenFile(const std::string& folder, bool showErrors) override;
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  void ReloadTexts() override;

  bool CanExport() const override;
  int DoExport() override;

  void ShowViewer(TKVViewerPanel& panel) override;
  void HideViewer() override;
  void CloseViewer() override;
  bool Selected() const { return selected_; }

  // The multi-export dialog: fills delimiter, separator, languages, date
  // texts and the folder; false when cancelled.
  using FolderExportDialog = bool (*)(TKVPictoformRT* runtime, archives::ExportOptions& options, std::string& folder);
  static void SetFolderExportDialog(FolderExportDialog dialog);

  // Registers this list for kind 3 with the root.
  static void Register();

 private:
  bool selected_ = false;
};

}  // namespace kv
