#pragma once
// The alarm and event archives of the archive tree: alarm.bin / event.bin
// decoded through the runtime's message archive reader into entries, checked
// against the project, and turned into the rows of the message list.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archives/ArchItem.h"
#include "platform/S7DateTime.h"

namespace kv {

// One decoded archive entry.
struct TKVMsgItem {
  uint16_t Number = 0;
  uint8_t StatusFlags = 0;             // bits 0..2: came, went, acknowledged
  uint32_t Value = 0;                  // always 0 for events
  DateTime TimeStamp;                  // local time, whole seconds
  std::array<char16_t, 3> StatusChars{};  // the project's letters for bits 0, 1, 2

  // The time stamp as one number that sorts like the time (yyyymmddhhmmss).
  int64_t TimeKey() const;
  // The letters of the set bits, in bit order.
  std::u16string StatusText() const;
};

// One row of the message list.
struct TKVMsgRow {
  const TKVMsgItem* entry = nullptr;
  std::u16string text;  // the message text in the current language
};

// Columns of the message list, which are also its sort keys.
enum TKVMsgColumn : int { kMsgColTime = 0, kMsgColId = 1, kMsgColStatus = 2, kMsgColText = 3 };
// Sorts the rows by a column: time stamp, number, flag byte, or the text in
// logical order. Rows with equal keys keep their order; descending reverses
// the comparison only.
void SortMsgRows(std::vector<TKVMsgRow>& rows, int column, bool descending);

class TKVArchMessages : public TKVArchItem {
 public:
  ~TKVArchMessages() override;

  const std::vector<std::unique_ptr<TKVMsgItem>>& Entries() const { return entries_; }
  int32_t EntryCount() const { return int32_t(entries_.size()); }

  int OpenFile(const std::string& path, bool showErrors) override;
  int ReadIn(const std::string& address, int port, bool showErrors) override;
  // An empty or missing stream is an empty archive.
  int LoadFromStream(const std::vector<uint8_t>* stream, bool showErrors) override;

  // The rows in entry order (oldest first) with texts in the runtime's current
  // language; false and no rows without a runtime.
  bool FillList(std::vector<TKVMsgRow>& rows) const;
  // The message text of the entry's number in `lcid`; empty without runtime
  // or entry.
  bool GetMessageText(const TKVMsgItem* entry, uint16_t lcid, std::u16string& text) const;

  bool CanExport() const override;
  int DoExport() override;
  bool CanDelete() const override { return !entries_.empty(); }
  int DoDelete() override;

  void ReloadTexts() override;

  // The message export dialog is not part of this library; the program
  // installs it (returns the dialog's result).
  using ExportDialog = int (*)(TKVArchMessages& archive);
  static void SetExportDialog(ExportDialog dialog);

  bool IsAlarms() const { return Kind == kArchKindAlarms; }

 protected:
  explicit TKVArchMessages(TKVPictoformRT* runtime, int32_t kind);

 private:
  void ClearEntries();
  int Decode(const std::vector<uint8_t>& stream);
  std::vector<std::unique_ptr<TKVMsgItem>> entries_;
};

class TKVArchAlarms final : public TKVArchMessages {
 public:
  explicit TKVArchAlarms(TKVPictoformRT* runtime);
};

class TKVArchEvents final : public TKVArchMessages {
 public:
  explicit TKVArchEvents(TKVPictoformRT* runtime);
};

}  // namespace kv
